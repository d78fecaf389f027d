// The drop-down list: a document's texts, one of which may be chosen. Its
// event runs on what the user does only: changing the items or choosing
// from code runs no handler.
#pragma once

#include <string>

#include <QComboBox>

#include "toolkit/application.h"
#include "toolkit/text_list_model.h"

namespace toolkit {

// A list that drops down and cannot be typed into: a view of a
// TextListModel, like ListBox. Items added to an empty list leave nothing
// chosen, and so does a refill or the removal of the chosen item.
class ComboBox : public QComboBox {
public:
    explicit ComboBox(QWidget* parent);
    void SetItemHeight(int pixels);
    void SetModel(TextListModel* model);

    int Count() const { return count(); }
    runtime::Result<std::string> Item(int index) const;
    int ItemIndex() const { return currentIndex(); }
    void SetItemIndex(int index);

    // When the user chooses an entry, by mouse, keyboard or screen reader
    // (which selects an entry of the drop-down list); never on a change of
    // the items.
    Event OnChange;

private:
    TextListModel* model_ = nullptr;
    int chosenBefore_ = -1;
};

}  // namespace toolkit
