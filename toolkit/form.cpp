#include "toolkit/form.h"

#include <memory>

#include <QAbstractButton>
#include <QApplication>
#include <QCloseEvent>
#include <QKeyEvent>
#include <QScreen>
#include <QShortcutEvent>
#include <QTimer>
#include <QWindow>

#include "toolkit/accessibility.h"
#include "toolkit/application.h"
#include "toolkit/controls.h"
#include "toolkit/window_manager.h"

namespace toolkit {

namespace {

Form* mainForm = nullptr;

// How often, and how long, a window that should be active is asked for
// again while the window manager leaves the keyboard elsewhere.
constexpr int kActivateRetryMs = 50;
constexpr int kActivateRetries = 100;

const char* const kTabStopProperty = "ondrelleTabStop";

// A button's shortcut presses it as a click does, and a click first takes
// the keyboard from the field being typed in: a field whose change is
// applied when it is left (the count of a collection) applies it, or refuses
// it, before the button acts. The keyboard then goes back to the field, where
// the user was typing.
class ShortcutsLeaveTheField final : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() != QEvent::Shortcut) return false;
        auto* button = qobject_cast<QAbstractButton*>(watched);
        if (!button || static_cast<QShortcutEvent*>(event)->isAmbiguous() || !button->isEnabled()) return false;
        const QPointer<QWidget> field = QApplication::focusWidget();
        if (!field || field == button || field->window() != button->window()) return false;
        const QPointer<QAbstractButton> pressed = button;
        button->setFocus(Qt::ShortcutFocusReason);
        if (pressed && pressed->isEnabled()) pressed->click();
        const bool stillThere = field && field->isVisible() && field->isEnabled();
        if (stillThere && (!pressed || QApplication::focusWidget() == pressed || !QApplication::focusWidget())) {
            field->setFocus(Qt::ShortcutFocusReason);
        }
        return true;
    }
};

// Once per application: the filter sees the shortcuts of every window.
void LeaveFieldsOnShortcuts() {
    static QPointer<QObject> filter;
    if (filter || !qApp) return;
    filter = new ShortcutsLeaveTheField(qApp);
    qApp->installEventFilter(filter);
}

// Raises `window` and asks for it to be active. Qt's Wayland platform asks
// with the token of the window that has the focus, and fails on one already
// gone (a box just closed): then only the retries of Activate ask, once Qt
// has moved the focus.
void RequestActivation(QWidget* window) {
    window->raise();
    if (const QWindow* focus = QGuiApplication::focusWindow(); focus && !focus->handle()) return;
    window->activateWindow();
}

// The modal window that waits for the user, forward with the keyboard and
// restored if it was minimised.
void ModalWindowForward() {
    QWidget* modal = QApplication::activeModalWidget();
    if (!modal) return;
    Unminimise(modal);
    Activate(modal);
}

// A window that comes back from minimised while a minimised modal window
// blocks it brings that one back too: a window manager that minimises the
// owner with its modal box may restore the owner alone.
class RestoreTheModalWindowToo final : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() != QEvent::WindowStateChange) return false;
        auto* window = qobject_cast<QWidget*>(watched);
        QWidget* modal = QApplication::activeModalWidget();
        if (window && window->isWindow() && modal && modal != window && !window->isMinimized() &&
            modal->isMinimized()) {
            QTimer::singleShot(0, this, [] { ModalWindowForward(); });
        }
        return false;
    }
};

// A click on a window blocked by a modal window, or its close box, brings
// the modal window forward, as the owner's return from minimised does.
void BringModalWindowsForward() {
    static QPointer<QObject> filter;
    if (filter || !qApp) return;
    filter = new RestoreTheModalWindowToo(qApp);
    qApp->installEventFilter(filter);
    OnBlockedWindowInput([](QWidget*) { ModalWindowForward(); });
}

}  // namespace

void Activate(QWidget* window) {
    if (!window) return;
    // The last window asked for is the one the user is after: the retries
    // for an earlier one stop, so that they do not take the keyboard back.
    static QPointer<QWidget> latest;
    latest = window;
    RequestActivation(window);
    // A window manager that prevents focus stealing may refuse the first
    // request (the window is not mapped yet, or its timestamp is older than
    // the user's last action elsewhere), and Qt may believe a window active
    // that the window manager did not activate: ask again for a short while,
    // until the window manager itself reports the window active.
    auto* retry = new QTimer(window);
    retry->setInterval(kActivateRetryMs);
    auto tries = std::make_shared<int>(0);
    QObject::connect(retry, &QTimer::timeout, window, [window, retry, tries] {
        const bool done = !window->isVisible() || latest != window || ReportedActive(window);
        if (done || ++*tries > kActivateRetries) {
            retry->deleteLater();
            return;
        }
        // Another window of the program (a modal box over this one) has the
        // keyboard on purpose.
        if (QApplication::activeModalWidget() && QApplication::activeModalWidget() != window) return;
        RequestActivation(window);
    });
    retry->start();
}

void SetTabOrder(std::initializer_list<QWidget*> controls) {
    QWidget* previous = nullptr;
    for (QWidget* control : controls) {
        if (previous) QWidget::setTabOrder(previous, control);
        previous = control;
    }
}

Form::Form() : QWidget(nullptr) {
    InstallAccessibleInterfaces();
    LeaveFieldsOnShortcuts();
    BringModalWindowsForward();
    if (!mainForm) mainForm = this;
    // The platform's form font, which a form may change.
    QFont sansSerif(QStringLiteral("MS Sans Serif"));
    sansSerif.setStyleHint(QFont::SansSerif);
    sansSerif.setPixelSize(11);
    setFont(sansSerif);
    ApplyFlags();
}

Form::~Form() {
    if (mainForm == this) mainForm = nullptr;
}

Form* Form::MainForm() { return mainForm; }

void Form::ApplyFlags() {
    Qt::WindowFlags flags;
    switch (border_) {
        case Border::Dialog:
            flags = Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                    Qt::WindowCloseButtonHint;
            break;
        case Border::ToolWindow:
            // A dialog of the main window, whose caption bar has only a close
            // box: every window manager frames a dialog.
            flags = Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint;
            break;
        case Border::None:
            // Not a dialog, which would belong to a window: a splash stands on
            // its own, placed on the screen rather than over the main window.
            flags = Qt::Window | Qt::FramelessWindowHint;
            break;
    }
    if (stayOnTop_) flags |= Qt::WindowStaysOnTopHint;
    const bool shown = isVisible();
    setWindowFlags(flags);
    if (shown) show();
}

void Form::SetBorder(Border border) {
    border_ = border;
    ApplyFlags();
}

void Form::SetStayOnTop(bool onTop) {
    stayOnTop_ = onTop;
    ApplyFlags();
}

void Form::SetPosition(int left, int top) { move(left, top); }

void Form::SetClientSize(int width, int height) { setFixedSize(width, height); }

int Form::Height() const { return height() + DefaultFrameHeight; }

void Form::SetHeight(int outerHeight) { setFixedHeight(outerHeight - DefaultFrameHeight); }

void Form::Show() {
    switch (border_) {
        case Border::Dialog: SetWindowKind(this, WindowKind::Normal); break;
        case Border::ToolWindow: SetWindowKind(this, WindowKind::Dialog); break;
        case Border::None: SetWindowKind(this, WindowKind::Splash); break;
    }
    if (mainForm && mainForm != this && border_ != Border::None) SetOwner(this, mainForm);
    Placement centred;
    if (QScreen* screen = this->screen(); screenCenter_ && screen) {
        // Centred with the frame the window manager draws around it; the
        // client's own position, which the window manager keeps.
        centred = [this, area = screen->availableGeometry()](const QMargins& frame) {
            const QSize outer = size().grownBy(frame);
            const QPoint corner = area.center() - QPoint(outer.width() / 2, outer.height() / 2);
            return corner + QPoint(frame.left(), frame.top());
        };
    }
    // A window shown already stays where it is, minimised or not.
    const bool shown = isVisible();
    Unminimise(this);
    if (!shown) PlaceWithFrame(this, centred);
    show();
    if (activeControl_) activeControl_->setFocus(Qt::ActiveWindowFocusReason);
    if (testAttribute(Qt::WA_ShowWithoutActivating)) {
        raise();
    } else {
        Activate(this);
    }
    // A window that stays on top and comes up while a box waits for the
    // user (the splash over the error box of the start-up) goes below it.
    QWidget* box = QApplication::activeModalWidget();
    if (stayOnTop_ && box && box != this && box->isVisible()) KeepAbove(box);
}

void Form::Hide() {
    const bool hadKeyboard = isActiveWindow();
    hide();
    if (hadKeyboard && mainForm && mainForm != this && mainForm->isVisible()) Activate(mainForm);
}

void Form::closeEvent(QCloseEvent* event) {
    if (closeAction_ == CloseAction::Terminate) {
        event->accept();
        Application::Terminate();
        return;
    }
    event->ignore();
    Hide();
}

void Form::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        // Enter presses the button that has the focus; from any other
        // control, the default button.
        auto* focused = qobject_cast<QAbstractButton*>(focusWidget());
        QAbstractButton* pressed = focused ? focused : defaultButton_;
        if (pressed && pressed->isEnabled()) {
            pressed->click();
            return;
        }
    }
    // Esc closes nothing: the event goes no further.
    QWidget::keyPressEvent(event);
}

void Form::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    UpdateTabStops();
}

void Form::UpdateTabStops() {
    for (QWidget* control : findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
        if (control->isWindow()) continue;
        const QVariant saved = control->property(kTabStopProperty);
        const bool outside = !rect().intersects(control->geometry());
        if (outside && !saved.isValid()) {
            if (control->focusPolicy() == Qt::NoFocus) continue;
            control->setProperty(kTabStopProperty, static_cast<int>(control->focusPolicy()));
            if (control->hasFocus()) focusNextChild();
            control->setFocusPolicy(Qt::NoFocus);
        } else if (!outside && saved.isValid()) {
            control->setFocusPolicy(static_cast<Qt::FocusPolicy>(saved.toInt()));
            control->setProperty(kTabStopProperty, QVariant());
        }
    }
}

}  // namespace toolkit
