// The "Variables en collections" page: the chooser, the number of values,
// the slider over their positions and the value at the slider's position.
#include <algorithm>
#include <optional>
#include <string>

#include "editor/Unit1.h"
#include "editor/Unit2.h"

using runtime::Status;

std::optional<int> TForm1::EditedSlot() const {
    const runtime::Result<int> slot = Document.SlotOf(ComboBox1->ItemIndex());
    if (!slot.ok() || Document.Slot(slot.value()).LastIndex < 0) return std::nullopt;
    return slot.value();
}

void TForm1::FollowEditedSlot() { Memo2->SetEditable(EditedSlot().has_value()); }

Status TForm1::BitBtn4Click() {
    Form2->ShowEmpty();
    return {};
}

Status TForm1::BitBtn3Click() {
    const int position = ComboBox1->ItemIndex();
    if (position < 0) return {};
    // Leaves nothing chosen. The rest of the page goes on showing the
    // removed collection, which can no longer be edited.
    RUNTIME_TRY(Document.RemoveCollection(position));
    FollowEditedSlot();
    return {};
}

Status TForm1::ComboBox1Change() {
    const runtime::Result<int> slot = Document.SlotOf(ComboBox1->ItemIndex());
    if (!slot.ok()) return slot.status();
    const int32_t lastIndex = Document.Slot(slot.value()).LastIndex;
    // A count of 0 or less (read from a file) has no position to show: the
    // slider keeps its one position 0 and Memo2 stays empty until the spin
    // box gives the collection a count.
    FollowEditedSlot();
    if (lastIndex < 0) RUNTIME_TRY(Memo2->SetText(""));
    SpinEdit1->SetValue(lastIndex + 1);
    // Narrowing the range pulls the position down with it.
    RUNTIME_TRY(TrackBar1->SetMax(std::max(lastIndex, 0)));
    return TrackBar1Change();
}

Status TForm1::TrackBar1Change() {
    const int position = TrackBar1->Position();
    if (const std::optional<int> slot = EditedSlot()) {
        const runtime::Result<std::string> value = Document.Value(*slot, position + 1);
        if (!value.ok()) return value.status();
        RUNTIME_TRY(Memo2->SetText(value.value()));
    }
    Label3->SetCaption(QString::number(position + 1));
    return {};
}

Status TForm1::Button5Click() {
    RUNTIME_TRY(TrackBar1->SetPosition(std::max(TrackBar1->Position() - 1, TrackBar1->Min())));
    return TrackBar1Change();
}

Status TForm1::Button6Click() {
    RUNTIME_TRY(TrackBar1->SetPosition(std::min(TrackBar1->Position() + 1, TrackBar1->Max())));
    return TrackBar1Change();
}

Status TForm1::Memo2Change() {
    const std::optional<int> slot = EditedSlot();
    if (!slot) return {};
    return Document.SetValue(*slot, TrackBar1->Position() + 1, Memo2->Text());
}

Status TForm1::SpinEdit1Change() {
    // Text that is not a number counts as 1; 0 changes nothing.
    const int count = SpinEdit1->Value();
    if (count == 0) return {};
    const int position = TrackBar1->Position();
    // A negative count is refused here, before anything changed.
    RUNTIME_TRY(TrackBar1->SetMax(count - 1));
    if (position > TrackBar1->Max()) RUNTIME_TRY(TrackBar1Change());
    const runtime::Result<int> slot = Document.SlotOf(ComboBox1->ItemIndex());
    if (!slot.ok()) return {};
    RUNTIME_TRY(Document.SetLastIndex(slot.value(), count - 1));
    FollowEditedSlot();
    return {};
}
