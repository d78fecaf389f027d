#include "toolkit/track_bar.h"

#include <QKeyEvent>
#include <QPainter>
#include <QScopedValueRollback>
#include <QStyleOptionSlider>

#include "toolkit/accessibility.h"

namespace toolkit {

std::string PropertyOutOfRangeMessage(std::string_view className) {
    return "Propriété " + std::string(className) + " hors limites";
}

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
    const QScopedValueRollback fromCode(fromCode_, true);
    setMinimum(newMin);
    return {};
}

runtime::Status TrackBar::SetMax(int newMax) {
    if (newMax < minimum()) return runtime::Status::Fail(PropertyOutOfRangeMessage(kTrackBarClass));
    const QScopedValueRollback fromCode(fromCode_, true);
    setMaximum(newMax);
    return {};
}

runtime::Status TrackBar::SetPosition(int position) {
    if (position < minimum() || position > maximum()) {
        return runtime::Status::Fail(PropertyOutOfRangeMessage(kTrackBarClass));
    }
    const QScopedValueRollback fromCode(fromCode_, true);
    setValue(position);
    return {};
}

// Left and Up move towards the minimum, Right and Down towards the maximum;
// Page Up and Page Down by two positions.
void TrackBar::keyPressEvent(QKeyEvent* event) {
    switch (event->key()) {
        case Qt::Key_Left:
        case Qt::Key_Up: triggerAction(SliderSingleStepSub); break;
        case Qt::Key_Right:
        case Qt::Key_Down: triggerAction(SliderSingleStepAdd); break;
        case Qt::Key_PageUp: triggerAction(SliderPageStepSub); break;
        case Qt::Key_PageDown: triggerAction(SliderPageStepAdd); break;
        case Qt::Key_Home: triggerAction(SliderToMinimum); break;
        case Qt::Key_End: triggerAction(SliderToMaximum); break;
        default: QSlider::keyPressEvent(event); return;
    }
    event->accept();
}

}  // namespace toolkit
