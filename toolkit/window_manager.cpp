#include "toolkit/window_manager.h"

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <thread>
#include <vector>

#include <xcb/xcb.h>
#include <xcb/xinput.h>
#include <QAbstractNativeEventFilter>
#include <QApplication>
#include <QHash>
#include <QPointer>
#include <QTimer>
#include <QWidget>
#include <QWindow>

namespace toolkit {

namespace {

// How long a window manager is given to say what frame it will draw around
// a window not shown yet; it answers at once, when it answers at all.
constexpr int kFrameExtentsPolls = 50;
constexpr std::chrono::milliseconds kFrameExtentsPoll{2};

// How often, and for how long, a window just shown is watched for the frame
// the window manager draws once it maps it.
constexpr int kMappedPollMs = 20;
constexpr int kMappedPolls = 150;
// The window manager may still move a window just mapped: it is watched
// until it has stayed in place this many polls.
constexpr int kSettledPolls = 12;
// A window the window manager put elsewhere is placed again at most this
// often, so that a user who moves it at once is not fought.
constexpr int kReplacements = 2;

const char* const kKindProperty = "ondrelleWindowKind";

// The frame last drawn around a window of each kind, as the window manager
// reported it once mapped.
QHash<int, QMargins>& DrawnFrames() {
    static QHash<int, QMargins> frames;
    return frames;
}

int KindOf(const QWidget* window) {
    const QVariant kind = window->property(kKindProperty);
    return kind.isValid() ? kind.toInt() : static_cast<int>(WindowKind::Normal);
}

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
    return QMargins(static_cast<int>((*extents)[0]), static_cast<int>((*extents)[2]), static_cast<int>((*extents)[1]),
                    static_cast<int>((*extents)[3]));
}

// Where the client area of `window` really is on the screen, as the server
// has it: Qt learns of a move by the window manager only later.
std::optional<QPoint> ServerPosition(xcb_connection_t* connection, xcb_window_t window) {
    xcb_translate_coordinates_reply_t* reply = xcb_translate_coordinates_reply(
        connection, xcb_translate_coordinates(connection, window, Root(connection), 0, 0), nullptr);
    std::optional<QPoint> position;
    if (reply) position = QPoint(reply->dst_x, reply->dst_y);
    std::free(reply);
    return position;
}

const char* TypeName(WindowKind kind) {
    switch (kind) {
        case WindowKind::Normal: return "_NET_WM_WINDOW_TYPE_NORMAL";
        case WindowKind::Dialog: return "_NET_WM_WINDOW_TYPE_DIALOG";
        case WindowKind::Splash: return "_NET_WM_WINDOW_TYPE_SPLASH";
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
    xcb_change_property(connection, XCB_PROP_MODE_REPLACE, id, Atom(connection, "_NET_WM_WINDOW_TYPE"), XCB_ATOM_ATOM,
                        32, 1, &type);
    xcb_flush(connection);
    window->setProperty(kKindProperty, static_cast<int>(kind));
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
    if (!Supported(connection, "_NET_REQUEST_FRAME_EXTENTS")) {
        const QHash<int, QMargins>& drawn = DrawnFrames();
        if (const auto same = drawn.constFind(KindOf(window)); same != drawn.constEnd()) return *same;
        return drawn.isEmpty() ? QMargins() : *drawn.constBegin();
    }
    // The window manager sets the property on the window, not shown yet,
    // with the frame it would draw.
    SendToWindowManager(connection, id, "_NET_REQUEST_FRAME_EXTENTS", {});
    for (int i = 0; i < kFrameExtentsPolls; ++i) {
        if (const auto answered = FrameExtentsProperty(connection, id)) return *answered;
        std::this_thread::sleep_for(kFrameExtentsPoll);
    }
    return {};
}

void PlaceWithFrame(QWidget* window, const Placement& place) {
    if (place) window->setGeometry(QRect(place(FrameExtents(window)), window->size()));
    xcb_connection_t* connection = X11Connection();
    if (!connection) return;
    // Watched until mapped and framed, while it stays shown.
    auto* watch = new QTimer(window);
    watch->setInterval(kMappedPollMs);
    auto polls = std::make_shared<int>(0);
    auto replaced = std::make_shared<int>(0);
    auto settled = std::make_shared<int>(0);
    QObject::connect(watch, &QTimer::timeout, window, [window, watch, place, polls, replaced, settled, connection] {
        if (!window->isVisible() || ++*polls > kMappedPolls) {
            watch->deleteLater();
            return;
        }
        if (!window->windowHandle() || !window->windowHandle()->isExposed()) return;
        const bool frameless = window->windowFlags() & Qt::FramelessWindowHint;
        // A window manager may say nothing of a window it does not frame.
        const auto drawn = frameless ? std::optional<QMargins>(QMargins())
                                     : FrameExtentsProperty(connection, static_cast<xcb_window_t>(window->winId()));
        if (!drawn) return;
        if (!frameless) DrawnFrames().insert(KindOf(window), *drawn);
        const auto id = static_cast<xcb_window_t>(window->winId());
        const std::optional<QPoint> now = ServerPosition(connection, id);
        const QPoint wanted = place ? place(*drawn) : now.value_or(QPoint());
        if (!now || *replaced >= kReplacements || (*now == wanted && ++*settled >= kSettledPolls)) {
            watch->deleteLater();
            return;
        }
        if (*now == wanted) return;
        *settled = 0;
        ++*replaced;
        window->setGeometry(QRect(wanted, window->size()));
    });
    watch->start();
}

namespace {

// The window of the program that the pointer is over, on the screen.
QWidget* WindowUnderPointer(xcb_connection_t* connection) {
    xcb_query_pointer_reply_t* pointer =
        xcb_query_pointer_reply(connection, xcb_query_pointer(connection, Root(connection)), nullptr);
    if (!pointer) return nullptr;
    const QPoint at(pointer->root_x, pointer->root_y);
    std::free(pointer);
    for (QWidget* window : QApplication::topLevelWidgets()) {
        if (window->isVisible() && !window->isMinimized() && window->frameGeometry().contains(at)) return window;
    }
    return nullptr;
}

// Sees the X11 input Qt drops because a modal window blocks its window: a
// click, or the window manager's close request. A window manager may keep a
// click on a blocked window to itself (kwin does, while the modal window is
// minimised): the presses of the pointer anywhere (XInput 2 raw events,
// which every client listening on the root window gets) are seen too, and
// the one over a blocked window of the program counts as its click.
class BlockedInputFilter final : public QAbstractNativeEventFilter {
public:
    BlockedInputFilter(std::function<void(QWidget*)> handler, uint8_t inputOpcode)
        : handler_(std::move(handler)), inputOpcode_(inputOpcode) {}

    bool nativeEventFilter(const QByteArray& eventType, void* message, qintptr*) override {
        if (eventType != "xcb_generic_event_t" || !QApplication::activeModalWidget()) return false;
        const auto* event = static_cast<const xcb_generic_event_t*>(message);
        xcb_connection_t* connection = X11Connection();
        if (!connection) return false;
        QWidget* clicked = nullptr;
        switch (event->response_type & ~0x80) {
            case XCB_BUTTON_PRESS:
                clicked =
                    QWidget::find(static_cast<WId>(reinterpret_cast<const xcb_button_press_event_t*>(event)->event));
                break;
            case XCB_CLIENT_MESSAGE: {
                const auto* request = reinterpret_cast<const xcb_client_message_event_t*>(event);
                if (request->format == 32 && request->type == Atom(connection, "WM_PROTOCOLS") &&
                    request->data.data32[0] == Atom(connection, "WM_DELETE_WINDOW")) {
                    clicked = QWidget::find(static_cast<WId>(request->window));
                }
                break;
            }
            case XCB_GE_GENERIC: {
                const auto* generic = reinterpret_cast<const xcb_ge_generic_event_t*>(event);
                if (inputOpcode_ && generic->extension == inputOpcode_ &&
                    generic->event_type == XCB_INPUT_RAW_BUTTON_PRESS) {
                    clicked = WindowUnderPointer(connection);
                }
                break;
            }
            default: break;
        }
        QWidget* modal = QApplication::activeModalWidget();
        QWidget* window = clicked ? clicked->window() : nullptr;
        if (!window || window == modal || window->windowType() == Qt::Popup || window->windowType() == Qt::ToolTip) {
            return false;
        }
        // Qt handles the input once this returns: the modal window comes
        // forward from the event loop.
        const QPointer<QWidget> blocked = window;
        QTimer::singleShot(0, qApp, [this, blocked] {
            if (blocked && QApplication::activeModalWidget()) handler_(blocked);
        });
        return false;
    }

private:
    std::function<void(QWidget*)> handler_;
    uint8_t inputOpcode_;
};

// Asks the server for every press of the pointer's buttons (raw events, on
// the root window, for the master devices: Qt's own selection there, for
// all devices, is another entry and stays). The extension's opcode, or 0.
uint8_t SelectRawButtonPresses(xcb_connection_t* connection) {
    const char* const name = "XInputExtension";
    xcb_query_extension_reply_t* extension = xcb_query_extension_reply(
        connection, xcb_query_extension(connection, static_cast<uint16_t>(std::strlen(name)), name), nullptr);
    const uint8_t opcode = extension && extension->present ? extension->major_opcode : 0;
    std::free(extension);
    if (!opcode) return 0;
    struct {
        xcb_input_event_mask_t head;
        uint32_t mask;
    } selection = {{XCB_INPUT_DEVICE_ALL_MASTER, 1}, XCB_INPUT_XI_EVENT_MASK_RAW_BUTTON_PRESS};
    xcb_input_xi_select_events(connection, Root(connection), 1, &selection.head);
    xcb_flush(connection);
    return opcode;
}

}  // namespace

void OnBlockedWindowInput(std::function<void(QWidget* blocked)> handler) {
    static std::unique_ptr<BlockedInputFilter> filter;
    xcb_connection_t* connection = X11Connection();
    if (!qApp || !connection) return;
    if (filter) qApp->removeNativeEventFilter(filter.get());
    filter = std::make_unique<BlockedInputFilter>(std::move(handler), SelectRawButtonPresses(connection));
    qApp->installNativeEventFilter(filter.get());
}

void Unminimise(QWidget* window) {
    if (!window->isMinimized()) return;
    window->setWindowState(window->windowState() & ~Qt::WindowMinimized);
    // Qt believes an iconic window mapped and maps nothing: a client asks
    // for its window back by mapping it (ICCCM), and by asking for it to be
    // active (EWMH), which every window manager grants an iconic window.
    if (xcb_connection_t* connection = X11Connection(); connection && window->internalWinId()) {
        const auto id = static_cast<xcb_window_t>(window->internalWinId());
        xcb_map_window(connection, id);
        constexpr uint32_t kFromApplication = 1;
        SendToWindowManager(connection, id, "_NET_ACTIVE_WINDOW", {kFromApplication, XCB_CURRENT_TIME, 0});
    }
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
