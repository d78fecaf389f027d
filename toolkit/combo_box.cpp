#include "toolkit/combo_box.h"

#include <functional>
#include <utility>

#include <QAbstractItemView>
#include <QItemSelectionModel>
#include <QTimer>

#include "runtime/messages.h"
#include "toolkit/accessibility.h"
#include "toolkit/fixed_height_delegate.h"

namespace toolkit {

namespace {

// The selection of the drop-down list's entries. Qt moves it as a highlight
// (the mouse over an entry, the arrow keys, the popup opening on the chosen
// entry), always replacing what was selected; a screen reader selects an
// entry by adding it to the selection (after clearing it, a separate call),
// which is the user choosing that entry: `choose` runs once the screen
// reader's call has returned, with the popup closed.
class PopupSelectionModel final : public QItemSelectionModel {
public:
    PopupSelectionModel(QAbstractItemModel* model, std::function<void(int)> choose, QObject* parent)
        : QItemSelectionModel(model, parent), choose_(std::move(choose)) {}

    using QItemSelectionModel::select;
    void select(const QItemSelection& selection, SelectionFlags command) override {
        const QModelIndex entry = selection.indexes().value(0);
        const bool added = (command & Select) && !(command & Clear);
        if (!added || !entry.isValid()) {
            QItemSelectionModel::select(selection, command);
            return;
        }
        QItemSelectionModel::select(QItemSelection(entry, entry), ClearAndSelect);
        QTimer::singleShot(0, this, [this, row = entry.row()] { choose_(row); });
    }

private:
    std::function<void(int)> choose_;
};

}  // namespace

ComboBox::ComboBox(QWidget* parent) : QComboBox(parent) {
    InstallAccessibleInterfaces();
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
    QItemSelectionModel* const made = view()->selectionModel();
    view()->setSelectionModel(new PopupSelectionModel(
        model,
        [this](int row) {
            if (row >= count()) return;
            hidePopup();
            setCurrentIndex(row);
            Dispatch(OnChange, this);
        },
        view()));
    delete made;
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
