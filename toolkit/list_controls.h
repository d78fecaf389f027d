// The list box, the drop-down list and the track bar. The lists show a
// document's texts through a TextListModel. Their events run on what the
// user does only: changing the items, setting the selection or the position
// from code runs no handler.
#pragma once

#include <string>
#include <string_view>
#include <tuple>

#include <QComboBox>
#include <QListView>
#include <QPixmap>
#include <QSlider>

#include "toolkit/application.h"
#include "toolkit/text_list_model.h"

namespace toolkit {

// The failure of a property set outside its range: "Propriété %s hors
// limites", %s being the control's class name.
std::string PropertyOutOfRangeMessage(std::string_view className);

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

    // On every change of the selection by mouse or keyboard, and on a click
    // on the selected item; never on a change of the items.
    Event OnClick;
    Event OnDblClick;

    QRect visualRect(const QModelIndex& index) const override;
    QModelIndex indexAt(const QPoint& point) const override;
    void scrollTo(const QModelIndex& index, ScrollHint hint = EnsureVisible) override;
    void doItemsLayout() override;

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    QItemSelectionModel::SelectionFlags selectionCommand(const QModelIndex& index,
                                                         const QEvent* event) const override;
    void dataChanged(const QModelIndex& topLeft, const QModelIndex& bottomRight,
                     const QList<int>& roles) override;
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
    // The rows the viewport shows whole, at least one.
    int WholeRows() const;

    TextListModel* model_ = nullptr;
    bool fromCode_ = false;
    bool removedSelected_ = false;
    // The height of a row, as the delegate gives it for the first one;
    // 0 until asked with a first row to measure.
    mutable int rowHeight_ = 0;
};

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

    // When the user chooses an entry, by mouse or keyboard; never on a
    // change of the items.
    Event OnChange;

private:
    TextListModel* model_ = nullptr;
    int chosenBefore_ = -1;
};

// A horizontal slider with a tick at every position, below the groove. The
// groove and the thumb keep clear of the slider's ends, where the controls
// beside it may reach over it.
class TrackBar : public QSlider {
public:
    explicit TrackBar(QWidget* parent);

    int Min() const { return minimum(); }
    int Max() const { return maximum(); }
    int Position() const { return value(); }
    // Each fails with "Propriété TTrackBar hors limites" and changes nothing
    // when the range would be empty or the position outside it. Narrowing
    // the range below the position moves the position with it.
    runtime::Status SetMin(int value);
    runtime::Status SetMax(int value);
    runtime::Status SetPosition(int value);
    // A screen reader reads the position plus this offset: the number the
    // page shows for it, 1 for the first position when the page counts
    // from 1.
    void SetAccessibleOffset(int offset) { accessibleOffset_ = offset; }
    int AccessibleOffset() const { return accessibleOffset_; }

    // When the user moves the thumb (mouse or keyboard), and when the user
    // releases it, moved or not.
    Event OnChange;

    // The blank margin at each end.
    static constexpr int EndMargin = 12;

protected:
    void initStyleOption(QStyleOptionSlider* option) const override;
    void keyPressEvent(QKeyEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    bool fromCode_ = false;
    int accessibleOffset_ = 0;
    // The tick marks as last drawn, and what they were drawn for.
    QPixmap ticks_;
    std::tuple<QSize, int, int, int, qint64, qreal, bool> ticksKey_;
};

}  // namespace toolkit
