// What the window manager is told about a top-level window beyond Qt's
// flags: whom it belongs to and what kind of window it is, so that it draws
// the frame the window asks for.
#pragma once

class QWidget;

namespace toolkit {

enum class WindowKind {
    Normal,      // the main window: a taskbar entry and a close box
    ToolWindow,  // a tool window: a small caption and only a close box
    MessageBox,  // a box over its owner with only a close box
    Splash,      // no frame at all
};

// Kept over `owner` by the window manager, which gives it the keyboard when
// it is shown over its owner.
void SetOwner(QWidget* window, QWidget* owner);

// Says what kind of window `window` is, before it is shown. Some window
// managers (openbox among them) ignore the window's own request for no
// minimise box and draw one unless the kind of window rules it out: a tool
// window and a message box are announced as kinds that have none.
void SetWindowKind(QWidget* window, WindowKind kind);

}  // namespace toolkit
