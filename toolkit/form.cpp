#include "toolkit/form.h"

#include <QAbstractButton>
#include <QCloseEvent>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QScreen>

#include "toolkit/accessibility.h"
#include "toolkit/application.h"
#include "toolkit/controls.h"

namespace toolkit {

Form::Form() : QWidget(nullptr) {
    InstallAccessibleInterfaces();
    ApplyFlags();
}

void Form::ApplyFlags() {
    Qt::WindowFlags flags;
    switch (border_) {
    case Border::Dialog:
        flags = Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                Qt::WindowCloseButtonHint;
        break;
    case Border::ToolWindow:
        flags = Qt::Tool | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint;
        break;
    case Border::None:
        flags = Qt::Tool | Qt::FramelessWindowHint;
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

int Form::FrameHeight() const {
    // The offscreen platform reports a thin frame of its own that no window
    // manager draws.
    static const bool headless = QGuiApplication::platformName() == QLatin1String("offscreen") ||
                                 QGuiApplication::platformName() == QLatin1String("minimal");
    const int drawn = frameGeometry().height() - geometry().height();
    return drawn > 0 && !headless ? drawn : DefaultFrameHeight;
}

int Form::Height() const { return height() + FrameHeight(); }

void Form::SetHeight(int outerHeight) { setFixedHeight(outerHeight - FrameHeight()); }

void Form::Show() {
    if (screenCenter_) {
        if (QScreen* screen = this->screen()) {
            const QRect area = screen->availableGeometry();
            const QSize outer = frameGeometry().size();
            move(area.center() - QPoint(outer.width() / 2, outer.height() / 2));
        }
    }
    show();
    raise();
}

void Form::closeEvent(QCloseEvent* event) {
    if (closeAction_ == CloseAction::Terminate) {
        event->accept();
        Application::Terminate();
        return;
    }
    event->ignore();
    hide();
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

}  // namespace toolkit
