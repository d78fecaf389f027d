// The application object and the rules every event handler runs under.
//
// A handler returns a Status. Each one runs inside a guard: a failure (or an
// exception, which never crosses Qt's event loop) ends that handler, is shown
// in the error box, and the program goes on with whatever state the handler
// had reached.
#pragma once

#include <functional>
#include <string_view>

#include <QString>

#include "runtime/status.h"
#include "toolkit/desktop.h"

class QWidget;

namespace toolkit {

// An event handler of a form: `ListBox1->OnClick = [this] { return ListBox1Click(); };`
using Event = std::function<runtime::Status()>;

// Runs `event` (nothing when unassigned) and turns any exception into a
// failure. Does not show the failure.
runtime::Status Invoke(const Event& event) noexcept;

// Runs `event` as the outermost handler of an event of `source` (a control
// or a form): a failure is shown in the error box. The boxes the handler
// shows belong to the window of `source`.
void Dispatch(const Event& event, QWidget* source = nullptr) noexcept;

// The text of the error box: the message, with a full stop added when its
// last character sorts above "." (")" does not get one, "e" does).
QString ErrorBoxText(std::string_view utf8Message);

// Shows the error box for a failure: stop icon, the application title as
// caption, one OK button.
void ShowErrorBox(const runtime::Status& failure);

// The window the boxes shown now belong to: the window of the control whose
// event is being handled, else the active window, else the main form.
QWidget* BoxOwner();

class Application {
public:
    // Called before the QApplication is made: the editor places its windows,
    // which only X11 lets a program do, so Qt is asked for X11 wherever
    // there is an X11 display (XWayland in a Wayland session), and for
    // Wayland only where there is none; a platform the user names in
    // QT_QPA_PLATFORM is kept. Fails, saying so in French, when there is no
    // display at all.
    static runtime::Status ChoosePlatform();

    // Called once, before any window is made: Qt's own texts (file dialogs,
    // the context menu of text fields, dates) in French whatever the user's
    // locale, and the fonts the forms name mapped to the closest installed
    // ones.
    static void Initialize();

    // The title is the caption of every message box.
    static void SetTitle(const QString& title);
    static QString Title();

    // Shows a modal box and returns when the user has closed it.
    static void MessageBox(const QString& text, const QString& caption, BoxIcon icon = BoxIcon::None);

    // Ends the program at once: the event loop stops, nothing is asked.
    static void Terminate();
    static bool Terminated();

    // Runs the event loop until Terminate; returns the exit code.
    static int Run();
};

}  // namespace toolkit
