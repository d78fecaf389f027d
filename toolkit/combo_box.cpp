#include "toolkit/combo_box.h"

#include <QAbstractItemView>

#include "runtime/messages.h"
#include "toolkit/fixed_height_delegate.h"

namespace toolkit {

ComboBox::ComboBox(QWidget* parent) : QComboBox(parent) {
    setEditable(false);
    connect(this, &QComboBox::activated, this, [this] { Dispatch(OnChange, this); });
}

void ComboBox::SetItemHeight(int pixels) { view()->setItemDelegate(new FixedHeightDelegate(pixels, this)); }

void ComboBox::SetModel(TextListModel* model) {
    model_ = model;
    // What was chosen before a change of the items, noted before Qt's own
    // handling of the change.
    auto noteChosen = [this] { chosenBefore_ = currentIndex(); };
    connect(model, &QAbstractItemModel::rowsAboutToBeInserted, this, noteChosen);
    connect(model, &QAbstractItemModel::rowsAboutToBeRemoved, this, noteChosen);
    setModel(model);
    // Qt chooses the first item of a list that gets its first items, and a
    // neighbour of a chosen item removed; this list chooses neither.
    connect(model, &QAbstractItemModel::rowsInserted, this, [this] {
        if (chosenBefore_ < 0) setCurrentIndex(-1);
    });
    connect(model, &QAbstractItemModel::rowsRemoved, this, [this](const QModelIndex&, int first, int last) {
        if (chosenBefore_ >= first && chosenBefore_ <= last) setCurrentIndex(-1);
    });
    connect(model, &QAbstractItemModel::modelReset, this, [this] { setCurrentIndex(-1); });
    setCurrentIndex(-1);
}

runtime::Result<std::string> ComboBox::Item(int index) const {
    if (!model_) return runtime::Status::Fail(runtime::ListIndexMessage(index));
    return model_->Text(index);
}

void ComboBox::SetItemIndex(int index) { setCurrentIndex(index >= 0 && index < count() ? index : -1); }

}  // namespace toolkit
