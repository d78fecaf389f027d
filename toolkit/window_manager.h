// What the window manager is told about a top-level window, and what it
// reports back, beyond Qt's own calls: the kind of window, whom it belongs
// to, the frame drawn around it and which window has the keyboard. Only the
// standard hints are used (EWMH and ICCCM), so that every window manager
// frames, places and focuses the windows its own way from the same
// announcements. Where there is no X11 display (the headless platform), or
// no window manager on it, the calls that ask do nothing and those that
// report take Qt's view.
#pragma once

#include <functional>

#include <QMargins>
#include <QPoint>

class QWidget;

namespace toolkit {

enum class WindowKind {
    Normal,  // the main window: a taskbar entry, a frame and a close box
    Dialog,  // a window of the main one: a frame with its caption and a close box
    Splash,  // no frame at all, not anyone's
};

// Kept over `owner` by the window manager (WM_TRANSIENT_FOR), which places
// and focuses it as the owner's.
void SetOwner(QWidget* window, QWidget* owner);

// Says what kind of window `window` is (_NET_WM_WINDOW_TYPE), before it is
// shown. Whether it may be minimised or maximised is asked through the Motif
// hints Qt sets from the window's flags; what a window manager grants beyond
// them is its own choice.
void SetWindowKind(QWidget* window, WindowKind kind);

// True when the window manager reports `window` as the active window
// (_NET_ACTIVE_WINDOW): the keyboard is there, whatever Qt believes. Without
// a window manager that keeps the report, Qt's active window.
bool ReportedActive(const QWidget* window);

// The frame the window manager draws around `window` (_NET_FRAME_EXTENTS),
// asked of it before the window is first shown when it has not drawn one
// yet (_NET_REQUEST_FRAME_EXTENTS). A window manager that does not answer
// that request is taken to draw the frame it drew around the last window of
// the program of the same kind (else of any kind) once mapped. Empty when no
// window manager frames it or none has said yet.
QMargins FrameExtents(const QWidget* window);

// Where a window's client area goes for the frame the window manager draws
// around it: the client's top-left corner on the screen.
using Placement = std::function<QPoint(const QMargins& frame)>;

// Places `window`, about to be shown, by `place` with the frame it will
// have; once the window manager has mapped it, notes the frame it drew for
// the windows shown later and places the window again if that frame, or the
// window manager's own placement, put it elsewhere. With no `place`, only
// notes the frame.
void PlaceWithFrame(QWidget* window, const Placement& place);

// Calls `handler` with the window of the program a user clicked, or asked
// the window manager to close, while a modal window blocks it: Qt drops
// that input, where the user expects the modal window to come forward.
void OnBlockedWindowInput(std::function<void(QWidget* blocked)> handler);

// Brings back `window` if it is minimised: the window manager maps it again
// (ICCCM), as it does from its task bar.
void Unminimise(QWidget* window);

// Puts a window that is shown in the layer of the windows kept above the
// others (_NET_WM_STATE_ABOVE), at its top.
void KeepAbove(QWidget* window);

}  // namespace toolkit
