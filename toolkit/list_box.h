// The list box: a document's texts, one line per item. Its events run on
// what the user does only: changing the items or setting the selection from
// code runs no handler.
#pragma once

#include <string>
#include <string_view>

#include <QListView>

#include "toolkit/application.h"
#include "toolkit/text_list_model.h"

namespace toolkit {

// One line per item, single selection: a view of a TextListModel, whose
// owner changes the items and announces each change; the selection follows
// (an item removed with it selected leaves nothing selected, a refill leaves
// nothing selected). Rows are all of one height and placed by arithmetic,
// so that a list of millions of items costs nothing per item to lay out,
// to fill, or to grow at its end: QListView's own layout keeps two numbers
// a row and is made again, row by row, on every insertion or removal. The
// view stays a QListView for what a screen reader asks of a list.
class ListBox : public QListView {
public:
    explicit ListBox(QWidget* parent);
    void SetItemHeight(int pixels);
    // The items shown; `model` outlives the list, or the list shows nothing
    // once it is gone.
    void SetModel(TextListModel* model);

    int Count() const;
    // Fail with the list-index message when there is no such item.
    runtime::Result<std::string> Item(int index) const;
    // Replaces an item through the model's source.
    runtime::Status SetItem(int index, std::string_view text);

    // The selected item, or -1.
    int ItemIndex() const;
    // -1 (or any index that has no item) selects nothing.
    void SetItemIndex(int index);

    // On every change of the selection by mouse, keyboard or screen reader,
    // and on a click on the selected item; never on a change of the items.
    // Once something is selected, the user can only move the selection,
    // never clear it (a click below the items, Ctrl+click on the selected
    // item leave it as it is): only a removal or a refill, from code, leave
    // the list with nothing selected.
    Event OnClick;
    Event OnDblClick;

    QRect visualRect(const QModelIndex& index) const override;
    QModelIndex indexAt(const QPoint& point) const override;
    void scrollTo(const QModelIndex& index, ScrollHint hint = EnsureVisible) override;
    void doItemsLayout() override;

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void dataChanged(const QModelIndex& topLeft, const QModelIndex& bottomRight, const QList<int>& roles) override;
    void currentChanged(const QModelIndex& current, const QModelIndex& previous) override;
    // Rows inserted or removed move only the rows below them.
    void rowsInserted(const QModelIndex& parent, int first, int last) override;
    void rowsAboutToBeRemoved(const QModelIndex& parent, int first, int last) override;
    void selectionChanged(const QItemSelection& selected, const QItemSelection& deselected) override;

    // The layout by arithmetic: the top row is the scroll bar's value.
    QModelIndex moveCursor(CursorAction action, Qt::KeyboardModifiers modifiers) override;
    void setSelection(const QRect& rect, QItemSelectionModel::SelectionFlags flags) override;
    QRegion visualRegionForSelection(const QItemSelection& selection) const override;
    int horizontalOffset() const override { return 0; }
    int verticalOffset() const override;
    void updateGeometries() override;
    void scrollContentsBy(int dx, int dy) override;
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    int RowHeight() const;
    int TopRow() const;
    // Draws again the rows from `row` to the bottom of the viewport.
    void UpdateFrom(int row);
    // The rows from `row` on moved `rows` rows down (up when negative), as
    // rows inserted or removed at `row` move them: what of them stays in
    // view is moved on the screen, not drawn again; only the rows that come
    // into view are drawn. Removing the first of a screenful of rows draws
    // one row, not the screenful.
    void MoveRowsFrom(int row, int rows);
    // The rows the viewport shows whole, at least one.
    int WholeRows() const;

    TextListModel* model_ = nullptr;
    bool fromCode_ = false;
    bool removedSelected_ = false;
    // The height of a row, as the delegate gives it for the first one;
    // 0 until asked with a first row to measure.
    mutable int rowHeight_ = 0;
};

}  // namespace toolkit
