#include "toolkit/application.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <new>
#include <string>
#include <utility>

#include <xcb/xcb.h>
#include <QApplication>
#include <QFont>
#include <QLibraryInfo>
#include <QLocale>
#include <QPointer>
#include <QSettings>
#include <QTranslator>

#include "runtime/messages.h"
#include "toolkit/form.h"

namespace toolkit {

namespace {

QString title;
bool terminated = false;

const char* const kUnknownFailure = "Erreur inconnue";

// The window of the control whose event is being handled.
QPointer<QWidget> handlerWindow;

// The window a control belongs to; for a context menu, the window it opened
// over.
QWidget* WindowOf(QWidget* control) {
    QWidget* window = control ? control->window() : nullptr;
    while (window && window->windowType() == Qt::Popup && window->parentWidget()) {
        window = window->parentWidget()->window();
    }
    return window;
}

// The number of a display on this machine (":0", ":1.0", "unix:2"), or -1
// for another machine's or a name that is not one.
int LocalDisplayNumber(const QByteArray& display) {
    const qsizetype colon = display.lastIndexOf(':');
    if (colon < 0 || (colon > 0 && display.left(colon) != "unix")) return -1;
    const QByteArray number = display.mid(colon + 1).split('.').front();
    bool ok = false;
    const int n = number.toInt(&ok);
    return ok && n >= 0 ? n : -1;
}

// True when something listens on the socket `path` (abstract when it starts
// with a NUL).
bool Listens(const std::string& path) {
    const int probe = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (probe < 0) return false;
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const size_t length = std::min(path.size(), sizeof address.sun_path);
    std::memcpy(address.sun_path, path.data(), length);
    const bool listens = ::connect(probe, reinterpret_cast<const sockaddr*>(&address),
                                   static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + length)) == 0;
    ::close(probe);
    return listens;
}

// Whether the X server of `display` answers. A display of this machine is
// asked at its socket, which costs nothing of the server's; another is
// connected to.
bool X11Answers(const QByteArray& display) {
    if (const int n = LocalDisplayNumber(display); n >= 0) {
        const std::string path = "/tmp/.X11-unix/X" + std::to_string(n);
        return Listens(std::string(1, '\0') + path) || Listens(path);
    }
    xcb_connection_t* connection = xcb_connect(display.constData(), nullptr);
    const bool answers = xcb_connection_has_error(connection) == 0;
    xcb_disconnect(connection);
    return answers;
}

// A socket that listens does not say that its server lets this program in:
// an X server started with a cookie refuses a client without it, and Qt's
// platform then fails while the QApplication is made, with English lines
// (Xlib's and Qt's) and an abort. While it is made, what goes to the
// standard error is held in memory; a fatal message of Qt is replaced by
// `platformRefusal` alone and the program ends with 1, and once the
// platform is up what was held is written out and the standard error is
// itself again.
std::string platformRefusal;
QtMessageHandler handlerBeforePlatform = nullptr;
int heldError = -1;   // the memory that stands for the standard error
int savedError = -1;  // the standard error itself

void RestoreStandardError() {
    if (savedError < 0) return;
    ::dup2(savedError, STDERR_FILENO);
    ::close(savedError);
    savedError = -1;
}

void OnPlatformMessage(QtMsgType type, const QMessageLogContext& context, const QString& text) {
    if (type != QtFatalMsg) {
        if (handlerBeforePlatform) {
            handlerBeforePlatform(type, context, text);
        } else {
            std::fprintf(stderr, "%s\n", qPrintable(qFormatLogMessage(type, context, text)));
        }
        return;
    }
    RestoreStandardError();
    std::fprintf(stderr, "%s\n", platformRefusal.c_str());
    std::fflush(stderr);
    std::_Exit(1);
}

void PlatformIsUp() {
    qInstallMessageHandler(handlerBeforePlatform);
    if (savedError < 0) return;
    std::fflush(stderr);
    char buffer[4096];
    ssize_t got = 0;
    if (::lseek(heldError, 0, SEEK_SET) == 0) {
        while ((got = ::read(heldError, buffer, sizeof buffer)) > 0) {
            if (::write(savedError, buffer, static_cast<size_t>(got)) != got) break;
        }
    }
    RestoreStandardError();
    ::close(heldError);
    heldError = -1;
}

// Until the QApplication has its platform, a failure of the platform says
// `refusal` in place of Qt's abort.
void SayWhenPlatformFails(std::string refusal) {
    platformRefusal = std::move(refusal);
    static const bool installed = [] {
        std::fflush(stderr);
        heldError = ::memfd_create("ondrelle-stderr", MFD_CLOEXEC);
        savedError = heldError < 0 ? -1 : ::fcntl(STDERR_FILENO, F_DUPFD_CLOEXEC, 0);
        if (savedError >= 0) {
            ::dup2(heldError, STDERR_FILENO);
        } else if (heldError >= 0) {
            ::close(heldError);
            heldError = -1;
        }
        handlerBeforePlatform = qInstallMessageHandler(OnPlatformMessage);
        qAddPreRoutine(PlatformIsUp);
        return true;
    }();
    (void)installed;
}

}  // namespace

runtime::Status Invoke(const Event& event) noexcept {
    if (!event) return {};
    try {
        return event();
    } catch (const std::bad_alloc&) {
        return runtime::Status::Fail(runtime::OutOfMemoryMessage());
    } catch (const std::exception& failure) {
        return runtime::Status::Fail(failure.what());
    } catch (...) {
        return runtime::Status::Fail(kUnknownFailure);
    }
}

void Dispatch(const Event& event, QWidget* source) noexcept {
    const QPointer<QWidget> outer = handlerWindow;
    if (QWidget* window = WindowOf(source)) handlerWindow = window;
    runtime::Status status = Invoke(event);
    if (!status.ok()) ShowErrorBox(status);
    handlerWindow = outer;
}

QWidget* BoxOwner() {
    if (handlerWindow && handlerWindow->isVisible()) return handlerWindow;
    if (QWidget* active = WindowOf(QApplication::activeWindow()); active && active->isVisible()) return active;
    return Form::MainForm();
}

QString ErrorBoxText(std::string_view utf8Message) {
    QString text = QString::fromUtf8(utf8Message.data(), static_cast<qsizetype>(utf8Message.size()));
    // Every character above "." in Windows-1252 is above it in Unicode too,
    // and every character outside the code page is far above it.
    if (!text.isEmpty() && text.back() > QLatin1Char('.')) text += QLatin1Char('.');
    return text;
}

void ShowErrorBox(const runtime::Status& failure) {
    try {
        CurrentDesktop().RunMessageBox(
            BoxRecord{Application::Title(), BoxIcon::Stop, ErrorBoxText(failure.message()), {QStringLiteral("OK")}},
            BoxOwner());
    } catch (...) {
        // Nothing is left to report with; the program goes on.
    }
}

runtime::Status Application::ChoosePlatform() {
    if (!qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) return {};
    const QByteArray display = qgetenv("DISPLAY");
    if (!display.isEmpty() && X11Answers(display)) {
        qputenv("QT_QPA_PLATFORM", "xcb");
        SayWhenPlatformFails("Aucun affichage : le serveur X11 de l'affichage " + display.toStdString() +
                             " refuse la connexion ; l'éditeur n'y est admis qu'avec l'autorisation de ce serveur "
                             "(XAUTHORITY).");
        return {};
    }
    if (const QByteArray wayland = qgetenv("WAYLAND_DISPLAY"); !wayland.isEmpty()) {
        qputenv("QT_QPA_PLATFORM", "wayland");
        SayWhenPlatformFails("Aucun affichage : le compositeur Wayland " + wayland.toStdString() +
                             " refuse la connexion.");
        return {};
    }
    if (!display.isEmpty()) {
        return runtime::Status::Fail("Aucun affichage : le serveur X11 de l'affichage " + display.toStdString() +
                                     " ne répond pas, et aucun affichage Wayland n'est indiqué (WAYLAND_DISPLAY).");
    }
    return runtime::Status::Fail(
        "Aucun affichage : ni DISPLAY ni WAYLAND_DISPLAY n'est défini ; l'éditeur s'ouvre dans une session "
        "graphique X11 ou Wayland.");
}

void Application::Initialize() {
    // Qt's dialogs speak French and show French dates and numbers.
    const QLocale french(QLocale::French, QLocale::France);
    QLocale::setDefault(french);
    static QTranslator qtTexts;
    if (qtTexts.isEmpty() && qtTexts.load(french, QStringLiteral("qtbase"), QStringLiteral("_"),
                                          QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
        QCoreApplication::installTranslator(&qtTexts);
    }
    // The forms are laid out for MS Sans Serif, which a Linux desktop does
    // not have; Liberation Sans has the closest widths among Debian's fonts
    // (DejaVu Sans, the usual fallback, is about a tenth wider).
    QFont::insertSubstitution(QStringLiteral("MS Sans Serif"), QStringLiteral("Liberation Sans"));
    // The program keeps no settings, but Qt's file dialogs save their folder,
    // history and column widths in the user's settings when they close and
    // start from them the next time. The user's settings are looked for
    // under a path that cannot be a folder, so they are neither read nor
    // written.
    for (const QSettings::Format format : {QSettings::NativeFormat, QSettings::IniFormat}) {
        QSettings::setPath(format, QSettings::UserScope, QStringLiteral("/dev/null"));
    }
}

void Application::SetTitle(const QString& newTitle) {
    title = newTitle;
    QCoreApplication::setApplicationName(newTitle);
}

QString Application::Title() { return title; }

void Application::MessageBox(const QString& text, const QString& caption, BoxIcon icon) {
    CurrentDesktop().RunMessageBox(BoxRecord{caption, icon, text, {QStringLiteral("OK")}}, BoxOwner());
}

void Application::Terminate() {
    terminated = true;
    QCoreApplication::exit(0);
}

bool Application::Terminated() { return terminated; }

int Application::Run() {
    terminated = false;
    // Closing a secondary window only hides it; the program ends through
    // Terminate alone.
    QApplication::setQuitOnLastWindowClosed(false);
    return QApplication::exec();
}

}  // namespace toolkit
