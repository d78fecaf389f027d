#include "toolkit/list_scroll_bar.h"

#include <QBackingStore>
#include <QCoreApplication>
#include <QPaintEvent>
#include <QPointer>
#include <QScrollBar>
#include <QStyleOptionSlider>
#include <array>
#include <optional>

namespace toolkit {

namespace {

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

}  // namespace

QScrollBar* NewListScrollBar(QWidget* parent) { return new ListScrollBar(parent); }

}  // namespace toolkit
