#include "toolkit/list_controls.h"

#include <QAccessible>
#include <QBackingStore>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QScrollBar>
#include <QStyleOptionSlider>
#include <QStyledItemDelegate>
#include <algorithm>
#include <array>
#include <cstdlib>
#include <optional>
#include <utility>
#include <vector>

#include "runtime/messages.h"
#include "toolkit/accessibility.h"

namespace toolkit {

namespace {

class FixedHeightDelegate final : public QStyledItemDelegate {
public:
    FixedHeightDelegate(int height, QObject* parent) : QStyledItemDelegate(parent), height_(height) {}
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        return {QStyledItemDelegate::sizeHint(option, index).width(), height_};
    }

private:
    int height_;
};

runtime::Status ListIndexError(int index) { return runtime::Status::Fail(runtime::ListIndexMessage(index)); }

// A list's scroll bar, drawn again only when it would look otherwise. One
// row more or less in a list of thousands moves the slider by less than a
// pixel; Qt draws the whole bar again on every change of its range or value,
// and with it the window behind it, which costs more than the row itself.
// Whether the look changed is decided just before the window is next drawn
// (a row appended and then scrolled to brings the slider back where it was
// drawn), so that what is drawn is always the bar as it stands.
class ListScrollBar final : public QScrollBar {
public:
    explicit ListScrollBar(QWidget* parent) : QScrollBar(Qt::Vertical, parent) {}

protected:
    void sliderChange(SliderChange change) override {
        if (change == SliderOrientationChange || !drawn_ || Transient()) {
            drawn_.reset();
            QScrollBar::sliderChange(change);
            return;
        }
        if (checking_) return;
        // Just before the window is next drawn: when the event loop comes
        // to draw it, as it would have for Qt's own update, or when a
        // control asks to be drawn at once (a button pressed).
        checking_ = true;
        watched_ = window();
        watched_->installEventFilter(this);
        QCoreApplication::postEvent(watched_, new QEvent(QEvent::UpdateRequest), Qt::LowEventPriority);
    }

    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::UpdateRequest) Check();
        return QScrollBar::eventFilter(watched, event);
    }

    void paintEvent(QPaintEvent* event) override {
        QScrollBar::paintEvent(event);
        // Only a drawing of the whole bar into the window says how all of it
        // looks on the screen; a picture taken of the bar says nothing.
        QBackingStore* store = backingStore();
        QPoint offset;
        if (!store || redirected(&offset) != store->paintDevice()) return;
        if (event->region().contains(rect())) {
            drawn_ = LookNow();
        } else if (drawn_ && !(LookNow() == *drawn_)) {
            drawn_.reset();
        }
    }

private:
    // What the style draws a scroll bar from: the option but for the
    // numbers, which count only through where the parts are and whether the
    // slider is at an end.
    struct Look {
        QRect rect;
        QStyle::State state;
        QStyle::SubControls subControls;
        QStyle::SubControls activeSubControls;
        Qt::LayoutDirection direction;
        bool upsideDown;
        qint64 palette;
        const QStyle* style;
        bool empty, atMinimum, atMaximum;
        std::array<QRect, 8> parts;
        bool operator==(const Look&) const = default;
    };

    Look LookNow() const {
        QStyleOptionSlider option;
        initStyleOption(&option);
        Look look{option.rect,
                  option.state,
                  option.subControls,
                  option.activeSubControls,
                  option.direction,
                  option.upsideDown,
                  option.palette.cacheKey(),
                  style(),
                  option.minimum == option.maximum,
                  option.sliderPosition == option.minimum || option.sliderValue == option.minimum,
                  option.sliderPosition == option.maximum || option.sliderValue == option.maximum,
                  {}};
        const QStyle::SubControl parts[] = {QStyle::SC_ScrollBarSubLine, QStyle::SC_ScrollBarAddLine,
                                            QStyle::SC_ScrollBarSubPage, QStyle::SC_ScrollBarAddPage,
                                            QStyle::SC_ScrollBarFirst,   QStyle::SC_ScrollBarLast,
                                            QStyle::SC_ScrollBarSlider,  QStyle::SC_ScrollBarGroove};
        for (size_t i = 0; i < look.parts.size(); ++i) {
            look.parts[i] = style()->subControlRect(QStyle::CC_ScrollBar, &option, parts[i], this);
        }
        return look;
    }

    // A bar that fades and comes back on each move shows the move itself.
    bool Transient() const {
        QStyleOptionSlider option;
        initStyleOption(&option);
        return style()->styleHint(QStyle::SH_ScrollBar_Transient, &option, this) != 0;
    }

    void Check() {
        if (!checking_) return;
        checking_ = false;
        if (watched_) watched_->removeEventFilter(this);
        if (!drawn_ || !(LookNow() == *drawn_)) update();
    }

    std::optional<Look> drawn_;
    bool checking_ = false;
    QPointer<QWidget> watched_;
};

// Runs `change` as a change made by code: the control's events stay silent.
template <class Change>
void FromCode(bool& flag, Change&& change) {
    const bool outer = flag;
    flag = true;
    change();
    flag = outer;
}

}  // namespace

std::string PropertyOutOfRangeMessage(std::string_view className) {
    return "Propriété " + std::string(className) + " hors limites";
}

// --- ListBox ---------------------------------------------------------------

ListBox::ListBox(QWidget* parent) : QListView(parent) {
    // The view follows its scroll bar as it follows Qt's own.
    setVerticalScrollBar(new ListScrollBar(this));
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
    connect(selectionModel(), &QItemSelectionModel::selectionChanged, this, [this] {
        if (!fromCode_) Dispatch(OnClick, this);
    });
    // And these after it. Qt keeps an item selected when the selected one is
    // removed, by selecting its neighbour; this list keeps none.
    connect(model, &QAbstractItemModel::rowsRemoved, this, [this](const QModelIndex&, int first) {
        // The scroll bar first, which may move what stays in view, then the
        // rows that came up in place of the removed ones.
        updateGeometries();
        UpdateFrom(first);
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
    FromCode(fromCode_, [&] {
        if (index >= 0 && index < Count()) {
            selectionModel()->setCurrentIndex(model_->index(index), QItemSelectionModel::ClearAndSelect);
        } else {
            selectionModel()->clear();
        }
    });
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
    case PositionAtTop:
        top = row;
        break;
    case PositionAtBottom:
        top = row - rows + 1;
        break;
    case PositionAtCenter:
        top = row - rows / 2;
        break;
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

// Not QListView's, which lays every row out again and draws them all.
void ListBox::rowsInserted(const QModelIndex& parent, int first, int last) {
    QAbstractItemView::rowsInserted(parent, first, last);
    updateGeometries();
    UpdateFrom(first);
}

// The rows that come up in place of removed ones are drawn once the scroll
// bar has followed the count (SetModel).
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
    case MovePrevious:
        next = row - 1;
        break;
    case MoveDown:
    case MoveNext:
        next = row + 1;
        break;
    case MovePageUp:
        next = row - WholeRows();
        break;
    case MovePageDown:
        next = row + WholeRows();
        break;
    case MoveHome:
        next = 0;
        break;
    case MoveEnd:
        next = count - 1;
        break;
    case MoveLeft:
    case MoveRight:
        break;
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

QItemSelectionModel::SelectionFlags ListBox::selectionCommand(const QModelIndex& index, const QEvent* event) const {
    // Once something is selected, the user can only move the selection, never
    // clear it: a click below the items, Ctrl+click or Ctrl+Space on the
    // selected item leave it as it is (only a removal or a refill, from code,
    // leave the list with nothing selected).
    if (!index.isValid()) return QItemSelectionModel::NoUpdate;
    const QItemSelectionModel::SelectionFlags flags = QListView::selectionCommand(index, event);
    if (flags & QItemSelectionModel::Deselect) return QItemSelectionModel::NoUpdate;
    if ((flags & QItemSelectionModel::Toggle) && selectionModel()->isSelected(index)) {
        return QItemSelectionModel::NoUpdate;
    }
    return flags;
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

// --- ComboBox --------------------------------------------------------------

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
    if (!model_) return ListIndexError(index);
    return model_->Text(index);
}

void ComboBox::SetItemIndex(int index) { setCurrentIndex(index >= 0 && index < count() ? index : -1); }

// --- TrackBar --------------------------------------------------------------

namespace {
const char* const kTrackBarClass = "TTrackBar";
}

TrackBar::TrackBar(QWidget* parent) : QSlider(Qt::Horizontal, parent) {
    InstallAccessibleInterfaces();
    setTickPosition(QSlider::TicksBelow);
    setTickInterval(1);
    setSingleStep(1);
    setPageStep(2);
    setTracking(true);
    connect(this, &QSlider::valueChanged, this, [this] {
        if (!fromCode_) Dispatch(OnChange, this);
    });
    connect(this, &QSlider::sliderReleased, this, [this] { Dispatch(OnChange, this); });
}

void TrackBar::initStyleOption(QStyleOptionSlider* option) const {
    QSlider::initStyleOption(option);
    option->rect = rect().adjusted(EndMargin, 0, -EndMargin, 0);
}

void TrackBar::paintEvent(QPaintEvent*) {
    // A tick at every position: with up to a thousand positions, drawing
    // them costs more than the rest of the slider, so they are drawn once
    // into a picture that each paint reuses until the range, the size or the
    // look changes.
    QStyleOptionSlider option;
    initStyleOption(&option);
    const auto key = std::make_tuple(size(), minimum(), maximum(), tickInterval(), palette().cacheKey(),
                                     devicePixelRatio(), isEnabled());
    if (key != ticksKey_) {
        ticks_ = QPixmap(size() * devicePixelRatio());
        ticks_.setDevicePixelRatio(devicePixelRatio());
        ticks_.fill(Qt::transparent);
        QPainter tickPainter(&ticks_);
        // The style places the ticks from the left edge of the widget, not
        // of the inset groove: draw them in the groove's own coordinates so
        // that each one stands under the thumb at its position.
        QStyleOptionSlider tickOption = option;
        tickOption.rect.moveLeft(0);
        tickPainter.translate(option.rect.left(), 0);
        tickOption.subControls = QStyle::SC_SliderTickmarks;
        tickOption.activeSubControls = QStyle::SC_None;
        style()->drawComplexControl(QStyle::CC_Slider, &tickOption, &tickPainter, this);
        ticksKey_ = key;
    }
    QPainter painter(this);
    painter.drawPixmap(0, 0, ticks_);
    option.subControls = QStyle::SC_SliderGroove | QStyle::SC_SliderHandle;
    style()->drawComplexControl(QStyle::CC_Slider, &option, &painter, this);
}

runtime::Status TrackBar::SetMin(int newMin) {
    if (newMin > maximum()) return runtime::Status::Fail(PropertyOutOfRangeMessage(kTrackBarClass));
    FromCode(fromCode_, [&] { setMinimum(newMin); });
    return {};
}

runtime::Status TrackBar::SetMax(int newMax) {
    if (newMax < minimum()) return runtime::Status::Fail(PropertyOutOfRangeMessage(kTrackBarClass));
    FromCode(fromCode_, [&] { setMaximum(newMax); });
    return {};
}

runtime::Status TrackBar::SetPosition(int position) {
    if (position < minimum() || position > maximum()) {
        return runtime::Status::Fail(PropertyOutOfRangeMessage(kTrackBarClass));
    }
    FromCode(fromCode_, [&] { setValue(position); });
    return {};
}

// Left and Up move towards the minimum, Right and Down towards the maximum;
// Page Up and Page Down by two positions.
void TrackBar::keyPressEvent(QKeyEvent* event) {
    switch (event->key()) {
    case Qt::Key_Left:
    case Qt::Key_Up:
        triggerAction(SliderSingleStepSub);
        break;
    case Qt::Key_Right:
    case Qt::Key_Down:
        triggerAction(SliderSingleStepAdd);
        break;
    case Qt::Key_PageUp:
        triggerAction(SliderPageStepSub);
        break;
    case Qt::Key_PageDown:
        triggerAction(SliderPageStepAdd);
        break;
    case Qt::Key_Home:
        triggerAction(SliderToMinimum);
        break;
    case Qt::Key_End:
        triggerAction(SliderToMaximum);
        break;
    default:
        QSlider::keyPressEvent(event);
        return;
    }
    event->accept();
}

}  // namespace toolkit
