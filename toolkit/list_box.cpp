#include "toolkit/list_box.h"

#include <QAccessible>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QScopedValueRollback>
#include <QScrollBar>
#include <algorithm>
#include <cstdlib>
#include <utility>
#include <vector>

#include "runtime/messages.h"
#include "toolkit/accessibility.h"
#include "toolkit/fixed_height_delegate.h"
#include "toolkit/list_scroll_bar.h"

namespace toolkit {

namespace {

runtime::Status ListIndexError(int index) { return runtime::Status::Fail(runtime::ListIndexMessage(index)); }

// The selection of a list the user can move but never clear, whoever asks:
// the view's own mouse and keyboard handling, or a screen reader, which
// clears the selection and then adds the row it selects (or toggles a row),
// each a separate call. Outside code (`fromCode`), a change that would
// leave nothing selected changes nothing, and one that selects a row
// selects that row alone and makes it the current row: one change, as a
// click on the row would make.
class ListSelectionModel final : public QItemSelectionModel {
public:
    ListSelectionModel(QAbstractItemModel* model, const bool& fromCode, QObject* parent)
        : QItemSelectionModel(model, parent), fromCode_(fromCode) {}

    using QItemSelectionModel::select;
    void select(const QItemSelection& selection, SelectionFlags command) override {
        if (fromCode_ || clearing_) {
            QItemSelectionModel::select(selection, command);
            return;
        }
        const QModelIndex row = selection.indexes().value(0);
        const bool selects = (command & Select) || ((command & Toggle) && !isSelected(row));
        if (!row.isValid() || !selects) return;
        QItemSelectionModel::select(QItemSelection(row, row), ClearAndSelect);
        if (currentIndex() != row) QItemSelectionModel::setCurrentIndex(row, NoUpdate);
    }

    // What only code and the model's own reset call.
    void clear() override {
        const QScopedValueRollback clearing(clearing_, true);
        QItemSelectionModel::clear();
    }
    void reset() override {
        const QScopedValueRollback clearing(clearing_, true);
        QItemSelectionModel::reset();
    }

private:
    const bool& fromCode_;
    bool clearing_ = false;
};

}  // namespace

ListBox::ListBox(QWidget* parent) : QListView(parent) {
    InstallAccessibleInterfaces();
    // The view follows its scroll bar as it follows Qt's own.
    setVerticalScrollBar(NewListScrollBar(this));
    connect(verticalScrollBar(), &QScrollBar::actionTriggered, this, &ListBox::verticalScrollbarAction);
    connect(verticalScrollBar(), &QScrollBar::valueChanged, this, &ListBox::verticalScrollbarValueChanged);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setUniformItemSizes(true);
    connect(this, &QListView::doubleClicked, this, [this] { Dispatch(OnDblClick, this); });
}

void ListBox::SetModel(TextListModel* model) {
    model_ = model;
    // A change of the items is the code's, not the user's: the selection it
    // moves runs no handler. These run before the view's own handling of
    // the change, which may move the selection.
    auto removing = [this](const QModelIndex&, int first, int last) {
        const int selected = ItemIndex();
        fromCode_ = true;
        removedSelected_ = selected >= first && selected <= last;
    };
    auto changing = [this] { fromCode_ = true; };
    connect(model, &QAbstractItemModel::rowsAboutToBeRemoved, this, removing);
    connect(model, &QAbstractItemModel::rowsAboutToBeInserted, this, changing);
    connect(model, &QAbstractItemModel::modelAboutToBeReset, this, changing);
    setModel(model);
    QItemSelectionModel* const made = selectionModel();
    setSelectionModel(new ListSelectionModel(model, fromCode_, this));
    delete made;
    connect(selectionModel(), &QItemSelectionModel::selectionChanged, this, [this] {
        if (!fromCode_) Dispatch(OnClick, this);
    });
    // And these after it. Qt keeps an item selected when the selected one is
    // removed, by selecting its neighbour; this list keeps none.
    connect(model, &QAbstractItemModel::rowsRemoved, this, [this](const QModelIndex&, int first, int last) {
        // The scroll bar first, which may move what stays in view, then the
        // rows that came up in place of the removed ones.
        const int top = TopRow();
        updateGeometries();
        if (TopRow() == top && first < Count()) {
            MoveRowsFrom(first, first - last - 1);
        } else {
            UpdateFrom(first);
        }
        if (removedSelected_) selectionModel()->clear();
        removedSelected_ = false;
        fromCode_ = false;
    });
    auto changed = [this] { fromCode_ = false; };
    connect(model, &QAbstractItemModel::rowsInserted, this, changed);
    connect(model, &QAbstractItemModel::modelReset, this, changed);
    // The first row measures the height of all; a list that had none has not
    // been measured yet.
    auto measure = [this] {
        if (model_->Count() == 0) rowHeight_ = 0;
    };
    connect(model, &QAbstractItemModel::modelReset, this, measure);
    connect(model, &QAbstractItemModel::rowsRemoved, this, measure);
}

void ListBox::dataChanged(const QModelIndex& topLeft, const QModelIndex& bottomRight, const QList<int>& roles) {
    // Every row has one fixed height, so a changed text needs only its row
    // painted again. QListView would lay out every row of the list, which
    // makes the cost of a keystroke grow with the list.
    QAbstractItemView::dataChanged(topLeft, bottomRight, roles);
}

void ListBox::SetItemHeight(int pixels) {
    setItemDelegate(new FixedHeightDelegate(pixels, this));
    rowHeight_ = 0;
    updateGeometries();
}

int ListBox::Count() const { return model_ ? model_->Count() : 0; }

runtime::Result<std::string> ListBox::Item(int index) const {
    if (!model_) return ListIndexError(index);
    return model_->Text(index);
}

runtime::Status ListBox::SetItem(int index, std::string_view text) {
    if (!model_) return ListIndexError(index);
    return model_->SetText(index, text);
}

int ListBox::ItemIndex() const {
    if (!selectionModel()) return -1;
    const QModelIndexList selected = selectionModel()->selectedIndexes();
    return selected.isEmpty() ? -1 : selected.front().row();
}

void ListBox::SetItemIndex(int index) {
    if (!model_) return;
    const QScopedValueRollback fromCode(fromCode_, true);
    if (index >= 0 && index < Count()) {
        selectionModel()->setCurrentIndex(model_->index(index), QItemSelectionModel::ClearAndSelect);
    } else {
        selectionModel()->clear();
    }
}

// --- the layout by arithmetic ----------------------------------------------

int ListBox::RowHeight() const {
    if (rowHeight_ > 0) return rowHeight_;
    QStyleOptionViewItem option;
    initViewItemOption(&option);
    const bool rows = model_ && model_->Count() > 0;
    const int height = std::max(1, itemDelegate()->sizeHint(option, rows ? model_->index(0) : QModelIndex()).height());
    if (rows) rowHeight_ = height;
    return height;
}

int ListBox::TopRow() const { return verticalScrollBar()->value(); }

int ListBox::WholeRows() const { return std::max(1, viewport()->height() / RowHeight()); }

QRect ListBox::visualRect(const QModelIndex& index) const {
    if (!index.isValid() || index.model() != model()) return {};
    const int height = RowHeight();
    return {0, (index.row() - TopRow()) * height, viewport()->width(), height};
}

QModelIndex ListBox::indexAt(const QPoint& point) const {
    if (!model_ || point.y() < 0) return {};
    const int row = TopRow() + point.y() / RowHeight();
    return row < Count() ? model_->index(row) : QModelIndex();
}

void ListBox::scrollTo(const QModelIndex& index, ScrollHint hint) {
    if (!index.isValid()) return;
    const int row = index.row();
    const int rows = WholeRows();
    int top = TopRow();
    switch (hint) {
        case PositionAtTop: top = row; break;
        case PositionAtBottom: top = row - rows + 1; break;
        case PositionAtCenter: top = row - rows / 2; break;
        case EnsureVisible:
            if (row < top) top = row;
            if (row >= top + rows) top = row - rows + 1;
            break;
    }
    verticalScrollBar()->setValue(top);
}

void ListBox::UpdateFrom(int row) {
    const int y = std::max(0, (row - TopRow()) * RowHeight());
    if (y < viewport()->height()) viewport()->update(0, y, viewport()->width(), viewport()->height() - y);
}

void ListBox::MoveRowsFrom(int row, int rows) {
    const int height = RowHeight();
    const int y = std::max(0, (row - TopRow()) * height);
    const QRect below(0, y, viewport()->width(), viewport()->height() - y);
    if (below.height() <= 0) return;
    // Qt moves what is still to be drawn there with it, and draws what it
    // cannot move (a part of the window drawn anew meanwhile).
    if (std::abs(rows) * height < below.height()) {
        viewport()->scroll(0, rows * height, below);
    } else {
        viewport()->update(below);
    }
}

// Not QListView's, which lays every row out again and draws them all.
void ListBox::rowsInserted(const QModelIndex& parent, int first, int last) {
    QAbstractItemView::rowsInserted(parent, first, last);
    updateGeometries();
    if (last + 1 < Count()) {
        MoveRowsFrom(first, last - first + 1);
    } else {
        UpdateFrom(first);
    }
}

// The rows below removed ones are moved up once the scroll bar has followed
// the count (SetModel).
void ListBox::rowsAboutToBeRemoved(const QModelIndex& parent, int first, int last) {
    QAbstractItemView::rowsAboutToBeRemoved(parent, first, last);
}

void ListBox::doItemsLayout() {
    // Nothing to lay out row by row: only the scroll bars follow the count.
    QAbstractItemView::doItemsLayout();
}

QModelIndex ListBox::moveCursor(CursorAction action, Qt::KeyboardModifiers) {
    const int count = Count();
    if (count == 0) return {};
    const QModelIndex current = currentIndex();
    const int row = current.isValid() ? current.row() : -1;
    int next = row;
    switch (action) {
        case MoveUp:
        case MovePrevious: next = row - 1; break;
        case MoveDown:
        case MoveNext: next = row + 1; break;
        case MovePageUp: next = row - WholeRows(); break;
        case MovePageDown: next = row + WholeRows(); break;
        case MoveHome: next = 0; break;
        case MoveEnd: next = count - 1; break;
        case MoveLeft:
        case MoveRight: break;
    }
    return model_->index(std::clamp(next, 0, count - 1));
}

void ListBox::setSelection(const QRect& rect, QItemSelectionModel::SelectionFlags flags) {
    const int count = Count();
    const QRect area = rect.normalized();
    const int height = RowHeight();
    const int first = std::max(0, TopRow() + std::max(0, area.top()) / height);
    const int last = std::min(count - 1, TopRow() + std::max(0, area.bottom()) / height);
    if (first > last) {
        selectionModel()->select(QItemSelection(), flags);
        return;
    }
    selectionModel()->select(QItemSelection(model_->index(first), model_->index(last)), flags);
}

QRegion ListBox::visualRegionForSelection(const QItemSelection& selection) const {
    QRegion region;
    const QRect shown = viewport()->rect();
    for (const QItemSelectionRange& range : selection) {
        if (!range.isValid()) continue;
        const QRect top = visualRect(range.topLeft());
        const QRect bottom = visualRect(range.bottomRight());
        region += top.united(bottom).intersected(shown);
    }
    return region;
}

int ListBox::verticalOffset() const { return TopRow() * RowHeight(); }

void ListBox::updateGeometries() {
    const int rows = WholeRows();
    verticalScrollBar()->setSingleStep(1);
    verticalScrollBar()->setPageStep(rows);
    verticalScrollBar()->setRange(0, std::max(0, Count() - rows));
    horizontalScrollBar()->setRange(0, 0);
    QAbstractItemView::updateGeometries();
}

void ListBox::scrollContentsBy(int, int rows) {
    // What stays in view moves; only the rows that come into view are drawn.
    if (std::abs(rows) < WholeRows()) {
        viewport()->scroll(0, rows * RowHeight());
    } else {
        viewport()->update();
    }
}

void ListBox::resizeEvent(QResizeEvent* event) {
    QAbstractItemView::resizeEvent(event);
    updateGeometries();
}

void ListBox::changeEvent(QEvent* event) {
    if (event->type() == QEvent::FontChange || event->type() == QEvent::StyleChange) rowHeight_ = 0;
    QListView::changeEvent(event);
}

void ListBox::paintEvent(QPaintEvent* event) {
    if (!model_) return;
    QPainter painter(viewport());
    const int height = RowHeight();
    // The rows under each part of the region, each row once: a row that
    // came into view at the top and one that changed at the bottom are two
    // rows drawn, not the screenful between them.
    std::vector<std::pair<int, int>> spans;
    for (const QRect& area : event->region()) {
        const int first = TopRow() + std::max(0, area.top()) / height;
        const int last = std::min(Count() - 1, TopRow() + std::max(0, area.bottom()) / height);
        if (first <= last) spans.emplace_back(first, last);
    }
    std::sort(spans.begin(), spans.end());
    QStyleOptionViewItem base;
    initViewItemOption(&base);
    const bool enabled = isEnabled();
    const bool active = window()->isActiveWindow();
    base.state &= ~(QStyle::State_Enabled | QStyle::State_Active | QStyle::State_HasFocus);
    if (enabled) base.state |= QStyle::State_Enabled;
    if (active) base.state |= QStyle::State_Active;
    base.palette.setCurrentColorGroup(!enabled ? QPalette::Disabled : active ? QPalette::Active : QPalette::Inactive);
    const QModelIndex current = currentIndex();
    int drawn = TopRow() - 1;
    for (const auto& [first, last] : spans) {
        for (int row = std::max(first, drawn + 1); row <= last; ++row) {
            drawn = row;
            const QModelIndex index = model_->index(row);
            QStyleOptionViewItem option = base;
            option.rect = visualRect(index);
            if (selectionModel()->isSelected(index)) option.state |= QStyle::State_Selected;
            if (index == current && hasFocus()) option.state |= QStyle::State_HasFocus;
            itemDelegate()->paint(&painter, option, index);
        }
    }
}

// A screen reader hears of the row by its number.
void ListBox::currentChanged(const QModelIndex& current, const QModelIndex& previous) {
    if (QAccessible::isActive() && current.isValid() && hasFocus()) {
        QAccessibleEvent focus(this, QAccessible::Focus);
        focus.setChild(current.row());
        QAccessible::updateAccessibility(&focus);
    }
    QAbstractItemView::currentChanged(current, previous);
}

void ListBox::selectionChanged(const QItemSelection& selected, const QItemSelection& deselected) {
    if (QAccessible::isActive()) {
        const QModelIndex added = selected.indexes().value(0);
        if (added.isValid()) {
            QAccessibleEvent event(this, QAccessible::SelectionAdd);
            event.setChild(added.row());
            QAccessible::updateAccessibility(&event);
        }
        const QModelIndex removed = deselected.indexes().value(0);
        if (removed.isValid()) {
            QAccessibleEvent event(this, QAccessible::SelectionRemove);
            event.setChild(removed.row());
            QAccessible::updateAccessibility(&event);
        }
    }
    QAbstractItemView::selectionChanged(selected, deselected);
}

void ListBox::keyPressEvent(QKeyEvent* event) {
    // With nothing selected, the first step of the arrow keys selects the
    // first item, wherever Qt's current row is.
    const bool arrow = event->key() == Qt::Key_Down || event->key() == Qt::Key_Up;
    if (arrow && event->modifiers() == Qt::NoModifier && ItemIndex() < 0 && Count() > 0) {
        selectionModel()->setCurrentIndex(model_->index(0), QItemSelectionModel::ClearAndSelect);
        event->accept();
        return;
    }
    QListView::keyPressEvent(event);
}

void ListBox::mousePressEvent(QMouseEvent* event) {
    // Only the left button selects.
    if (event->button() != Qt::LeftButton) {
        event->accept();
        return;
    }
    const int before = ItemIndex();
    const QModelIndex at = indexAt(event->position().toPoint());
    QListView::mousePressEvent(event);
    // A click on the selected item changes no selection but is still a click.
    if (at.isValid() && at.row() == before && ItemIndex() == before) Dispatch(OnClick, this);
}

}  // namespace toolkit
