#include "toolkit/window_manager.h"

#include <cstdlib>
#include <cstring>
#include <vector>

#include <QGuiApplication>
#include <QWidget>
#include <QWindow>
#include <xcb/xcb.h>

namespace toolkit {

namespace {

xcb_connection_t* X11Connection() {
    auto* x11 = qApp ? qApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    return x11 ? x11->connection() : nullptr;
}

xcb_atom_t Atom(xcb_connection_t* connection, const char* name) {
    xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(
        connection, xcb_intern_atom(connection, 0, static_cast<uint16_t>(std::strlen(name)), name), nullptr);
    const xcb_atom_t atom = reply ? reply->atom : static_cast<xcb_atom_t>(XCB_ATOM_NONE);
    std::free(reply);
    return atom;
}

// In order of preference, as window managers read them.
std::vector<const char*> TypeNames(WindowKind kind) {
    switch (kind) {
    case WindowKind::Normal:
        return {"_NET_WM_WINDOW_TYPE_NORMAL"};
    case WindowKind::ToolWindow:
    case WindowKind::MessageBox:
        // A torn-off tool bar: a caption with a close box, never minimised
        // or maximised on its own.
        return {"_NET_WM_WINDOW_TYPE_TOOLBAR", "_NET_WM_WINDOW_TYPE_UTILITY"};
    case WindowKind::Splash:
        return {"_NET_WM_WINDOW_TYPE_SPLASH"};
    }
    return {};
}

}  // namespace

void SetOwner(QWidget* window, QWidget* owner) {
    window->winId();
    owner->winId();
    if (window->windowHandle() && owner->windowHandle()) {
        window->windowHandle()->setTransientParent(owner->windowHandle());
    }
}

void SetWindowKind(QWidget* window, WindowKind kind) {
    xcb_connection_t* connection = X11Connection();
    if (!connection) return;
    const auto id = static_cast<xcb_window_t>(window->winId());
    std::vector<xcb_atom_t> types;
    for (const char* name : TypeNames(kind)) types.push_back(Atom(connection, name));
    xcb_change_property(connection, XCB_PROP_MODE_REPLACE, id, Atom(connection, "_NET_WM_WINDOW_TYPE"),
                        XCB_ATOM_ATOM, 32, static_cast<uint32_t>(types.size()), types.data());
    xcb_flush(connection);
}

}  // namespace toolkit
