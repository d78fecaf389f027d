#include "toolkit/list_controls.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QStyleOptionSlider>
#include <QStyledItemDelegate>
#include <algorithm>

#include "runtime/messages.h"
#include "toolkit/accessibility.h"
#include "toolkit/ansi_text.h"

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

QStringList ItemTexts(const std::vector<std::string>& texts) {
    QStringList items;
    items.reserve(static_cast<qsizetype>(texts.size()));
    for (const std::string& text : texts) items << FromAnsi(text);
    return items;
}

runtime::Status ListIndexError(int index) { return runtime::Status::Fail(runtime::ListIndexMessage(index)); }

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

ListBox::ListBox(QWidget* parent) : QListWidget(parent) {
    setSelectionMode(QAbstractItemView::SingleSelection);
    setUniformItemSizes(true);
    connect(this, &QListWidget::itemSelectionChanged, this, [this] {
        if (!fromCode_) Dispatch(OnClick, this);
    });
    connect(this, &QListWidget::itemDoubleClicked, this, [this] { Dispatch(OnDblClick, this); });
}

void ListBox::dataChanged(const QModelIndex& topLeft, const QModelIndex& bottomRight, const QList<int>& roles) {
    // Every row has one fixed height, so a changed text needs only its row
    // painted again. QListView would lay out every row of the list, which
    // makes the cost of a keystroke grow with the list.
    QAbstractItemView::dataChanged(topLeft, bottomRight, roles);
}

void ListBox::SetItemHeight(int pixels) { setItemDelegate(new FixedHeightDelegate(pixels, this)); }

void ListBox::Add(std::string_view text) { addItem(FromAnsi(text)); }

runtime::Status ListBox::Delete(int index) {
    if (index < 0 || index >= count()) return ListIndexError(index);
    FromCode(fromCode_, [&] {
        // Deleting the selected item leaves nothing selected.
        const bool selected = index == ItemIndex();
        delete takeItem(index);
        if (selected) SetItemIndex(-1);
    });
    return {};
}

runtime::Result<std::string> ListBox::Item(int index) const {
    if (index < 0 || index >= count()) return ListIndexError(index);
    return ToAnsi(item(index)->text()).value_or(std::string());
}

runtime::Status ListBox::SetItem(int index, std::string_view text) {
    if (index < 0 || index >= count()) return ListIndexError(index);
    item(index)->setText(FromAnsi(text));
    return {};
}

void ListBox::Clear() {
    FromCode(fromCode_, [&] { clear(); });
}

void ListBox::SetItems(const std::vector<std::string>& texts) {
    FromCode(fromCode_, [&] {
        clear();
        addItems(ItemTexts(texts));
    });
}

int ListBox::ItemIndex() const {
    const QList<QListWidgetItem*> selected = selectedItems();
    return selected.isEmpty() ? -1 : row(selected.front());
}

void ListBox::SetItemIndex(int index) {
    FromCode(fromCode_, [&] {
        if (index >= 0 && index < count()) {
            setCurrentRow(index, QItemSelectionModel::ClearAndSelect);
        } else {
            clearSelection();
            setCurrentRow(-1);
        }
    });
}

QItemSelectionModel::SelectionFlags ListBox::selectionCommand(const QModelIndex& index, const QEvent* event) const {
    // Once something is selected, the user can only move the selection, never
    // clear it: a click below the items, Ctrl+click or Ctrl+Space on the
    // selected item leave it as it is (only a removal or a refill, from code,
    // leave the list with nothing selected).
    if (!index.isValid()) return QItemSelectionModel::NoUpdate;
    const QItemSelectionModel::SelectionFlags flags = QListWidget::selectionCommand(index, event);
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
    if (arrow && event->modifiers() == Qt::NoModifier && ItemIndex() < 0 && count() > 0) {
        setCurrentRow(0, QItemSelectionModel::ClearAndSelect);
        event->accept();
        return;
    }
    QListWidget::keyPressEvent(event);
}

void ListBox::mousePressEvent(QMouseEvent* event) {
    // Only the left button selects.
    if (event->button() != Qt::LeftButton) {
        event->accept();
        return;
    }
    const int before = ItemIndex();
    const QModelIndex at = indexAt(event->position().toPoint());
    QListWidget::mousePressEvent(event);
    // A click on the selected item changes no selection but is still a click.
    if (event->button() == Qt::LeftButton && at.isValid() && at.row() == before && ItemIndex() == before) {
        Dispatch(OnClick, this);
    }
}

// --- ComboBox --------------------------------------------------------------

ComboBox::ComboBox(QWidget* parent) : QComboBox(parent) {
    setEditable(false);
    connect(this, &QComboBox::activated, this, [this] { Dispatch(OnChange, this); });
}

void ComboBox::SetItemHeight(int pixels) { view()->setItemDelegate(new FixedHeightDelegate(pixels, this)); }

void ComboBox::Add(std::string_view text) {
    // Qt selects the first item added to an empty list; this list does not.
    const int selected = currentIndex();
    addItem(FromAnsi(text));
    setCurrentIndex(selected);
}

runtime::Status ComboBox::Delete(int index) {
    if (index < 0 || index >= count()) return ListIndexError(index);
    const int selected = currentIndex();
    removeItem(index);
    if (selected == index) setCurrentIndex(-1);
    return {};
}

runtime::Result<std::string> ComboBox::Item(int index) const {
    if (index < 0 || index >= count()) return ListIndexError(index);
    return ToAnsi(itemText(index)).value_or(std::string());
}

void ComboBox::Clear() { clear(); }

void ComboBox::SetItems(const std::vector<std::string>& texts) {
    clear();
    addItems(ItemTexts(texts));
    setCurrentIndex(-1);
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
