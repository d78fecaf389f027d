#include "toolkit/list_controls.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QStyleOptionSlider>
#include <QStyledItemDelegate>
#include <algorithm>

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
    connect(model, &QAbstractItemModel::rowsRemoved, this, [this] {
        if (removedSelected_) selectionModel()->clear();
        removedSelected_ = false;
        fromCode_ = false;
    });
    auto changed = [this] { fromCode_ = false; };
    connect(model, &QAbstractItemModel::rowsInserted, this, changed);
    connect(model, &QAbstractItemModel::modelReset, this, changed);
}

void ListBox::dataChanged(const QModelIndex& topLeft, const QModelIndex& bottomRight, const QList<int>& roles) {
    // Every row has one fixed height, so a changed text needs only its row
    // painted again. QListView would lay out every row of the list, which
    // makes the cost of a keystroke grow with the list.
    QAbstractItemView::dataChanged(topLeft, bottomRight, roles);
}

void ListBox::SetItemHeight(int pixels) { setItemDelegate(new FixedHeightDelegate(pixels, this)); }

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
