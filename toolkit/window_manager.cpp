#include "toolkit/window_manager.h"

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <thread>
#include <vector>

#include <QApplication>
#include <QWidget>
#include <QWindow>
#include <xcb/xcb.h>

namespace toolkit {

namespace {

// How long a window manager is given to say what frame it will draw around
// a window not shown yet; it answers at once, when it answers at all.
constexpr int kFrameExtentsPolls = 50;
constexpr std::chrono::milliseconds kFrameExtentsPoll{2};

xcb_connection_t* X11Connection() {
    auto* x11 = qApp ? qApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    return x11 ? x11->connection() : nullptr;
}

xcb_window_t Root(xcb_connection_t* connection) {
    const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(connection)).data;
    return screen ? screen->root : static_cast<xcb_window_t>(XCB_WINDOW_NONE);
}

xcb_atom_t Atom(xcb_connection_t* connection, const char* name) {
    xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(
        connection, xcb_intern_atom(connection, 0, static_cast<uint16_t>(std::strlen(name)), name), nullptr);
    const xcb_atom_t atom = reply ? reply->atom : static_cast<xcb_atom_t>(XCB_ATOM_NONE);
    std::free(reply);
    return atom;
}

// The 32-bit values of a property, or nothing when it is not set.
std::optional<std::vector<uint32_t>> Property(xcb_connection_t* connection, xcb_window_t window, const char* name,
                                              xcb_atom_t type) {
    xcb_get_property_reply_t* reply = xcb_get_property_reply(
        connection, xcb_get_property(connection, 0, window, Atom(connection, name), type, 0, 1024), nullptr);
    std::optional<std::vector<uint32_t>> values;
    if (reply && reply->format == 32 && reply->type == type) {
        const auto* data = static_cast<const uint32_t*>(xcb_get_property_value(reply));
        values.emplace(data, data + xcb_get_property_value_length(reply) / 4);
    }
    std::free(reply);
    return values;
}

// True when a window manager runs and announces `hint` among those it keeps.
bool Supported(xcb_connection_t* connection, const char* hint) {
    const xcb_window_t root = Root(connection);
    const auto check = Property(connection, root, "_NET_SUPPORTING_WM_CHECK", XCB_ATOM_WINDOW);
    if (!check || check->empty()) return false;
    const auto supported = Property(connection, root, "_NET_SUPPORTED", XCB_ATOM_ATOM);
    const xcb_atom_t atom = Atom(connection, hint);
    if (!supported) return false;
    for (const uint32_t value : *supported) {
        if (value == atom) return true;
    }
    return false;
}

// A request to the window manager about `window`, as EWMH sends them: a
// client message to the root window.
void SendToWindowManager(xcb_connection_t* connection, xcb_window_t window, const char* type,
                         std::initializer_list<uint32_t> data) {
    xcb_client_message_event_t event;
    std::memset(&event, 0, sizeof event);
    event.response_type = XCB_CLIENT_MESSAGE;
    event.format = 32;
    event.window = window;
    event.type = Atom(connection, type);
    int i = 0;
    for (const uint32_t value : data) event.data.data32[i++] = value;
    xcb_send_event(connection, 0, Root(connection),
                   XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                   reinterpret_cast<const char*>(&event));
    xcb_flush(connection);
}

std::optional<QMargins> FrameExtentsProperty(xcb_connection_t* connection, xcb_window_t window) {
    const auto extents = Property(connection, window, "_NET_FRAME_EXTENTS", XCB_ATOM_CARDINAL);
    if (!extents || extents->size() < 4) return std::nullopt;
    // left, right, top, bottom
    return QMargins(static_cast<int>((*extents)[0]), static_cast<int>((*extents)[2]),
                    static_cast<int>((*extents)[1]), static_cast<int>((*extents)[3]));
}

const char* TypeName(WindowKind kind) {
    switch (kind) {
    case WindowKind::Normal:
        return "_NET_WM_WINDOW_TYPE_NORMAL";
    case WindowKind::Dialog:
        return "_NET_WM_WINDOW_TYPE_DIALOG";
    case WindowKind::Splash:
        return "_NET_WM_WINDOW_TYPE_SPLASH";
    }
    return "_NET_WM_WINDOW_TYPE_NORMAL";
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
    // One type only: a window manager that does not know the first of a
    // list may take the next, and each must read the same kind.
    const xcb_atom_t type = Atom(connection, TypeName(kind));
    xcb_change_property(connection, XCB_PROP_MODE_REPLACE, id, Atom(connection, "_NET_WM_WINDOW_TYPE"),
                        XCB_ATOM_ATOM, 32, 1, &type);
    xcb_flush(connection);
}

bool ReportedActive(const QWidget* window) {
    if (!window) return false;
    xcb_connection_t* connection = X11Connection();
    if (!connection || !window->internalWinId() || !Supported(connection, "_NET_ACTIVE_WINDOW")) {
        return QApplication::activeWindow() == window;
    }
    const auto active = Property(connection, Root(connection), "_NET_ACTIVE_WINDOW", XCB_ATOM_WINDOW);
    return active && !active->empty() && active->front() == static_cast<uint32_t>(window->internalWinId());
}

QMargins FrameExtents(const QWidget* window) {
    xcb_connection_t* connection = X11Connection();
    // A window that asks for no frame gets none, whatever a window manager
    // answers for a window it has not framed yet.
    if (!connection || !window || (window->windowFlags() & Qt::FramelessWindowHint)) return {};
    const auto id = static_cast<xcb_window_t>(const_cast<QWidget*>(window)->winId());
    if (const auto known = FrameExtentsProperty(connection, id)) return *known;
    if (!Supported(connection, "_NET_REQUEST_FRAME_EXTENTS")) return {};
    // The window manager sets the property on the window, not shown yet,
    // with the frame it would draw.
    SendToWindowManager(connection, id, "_NET_REQUEST_FRAME_EXTENTS", {});
    for (int i = 0; i < kFrameExtentsPolls; ++i) {
        if (const auto answered = FrameExtentsProperty(connection, id)) return *answered;
        std::this_thread::sleep_for(kFrameExtentsPoll);
    }
    return {};
}

void KeepAbove(QWidget* window) {
    xcb_connection_t* connection = X11Connection();
    if (connection && window->isVisible() && Supported(connection, "_NET_WM_STATE_ABOVE")) {
        constexpr uint32_t kAdd = 1;
        constexpr uint32_t kFromApplication = 1;
        SendToWindowManager(connection, static_cast<xcb_window_t>(window->winId()), "_NET_WM_STATE",
                            {kAdd, Atom(connection, "_NET_WM_STATE_ABOVE"), 0, kFromApplication});
    }
    window->raise();
}

}  // namespace toolkit
