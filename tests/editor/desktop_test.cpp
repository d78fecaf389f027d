// The editor on a real desktop. Everywhere: nothing a user reads or clicks is
// clipped or covered, Tab follows the reading order, Qt's own texts are
// French, the debug view has its exact client heights, boxes sit over the
// window they belong to and shortcuts apply the count being typed. Under
// each window manager (openbox, xfwm4, kwin, mutter on X11 and on Wayland)
// also: real key presses and clicks through the X server go where the user
// expects them, the keyboard is where the window manager says it is, every window is
// framed with a close action and is offered only what it asks for (and what
// docs/desktops.md records of that window manager), minimised windows come
// back, and the start-up's error box stands above the splash. On Wayland
// without X11, the editor itself shows its main window.
#include <algorithm>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QContextMenuEvent>
#include <QDateTime>
#include <QElapsedTimer>
#include <QFileDialog>
#include <QHeaderView>
#include <QLabel>
#include <QMenu>
#include <QMessageBox>
#include <QProcess>
#include <QPushButton>
#include <QRegularExpression>
#include <QScreen>
#include <QStyleOptionButton>
#include <QTabBar>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QTreeView>

#include "editor/Unit3.h"
#include "editor/Unit4.h"
#include "pages_testing.h"

using namespace pages_testing;
using runtime::Status;

namespace {

const char* const kTypical = "fruitsmax=2&fruits1=pomme&fruits2=poire&titre=Bonjour%20%E0%20tous";

bool UnderWindowManager() {
    return qEnvironmentVariableIsSet("ONDRELLE_WINDOW_MANAGER") &&
           QGuiApplication::platformName() == QLatin1String("xcb");
}

// On Wayland the compositor places every window, where it likes.
bool CompositorPlaces() { return QGuiApplication::platformName().startsWith(QLatin1String("wayland")); }

#define REQUIRE_WINDOW_MANAGER()                                                                  \
    do {                                                                                          \
        if (!UnderWindowManager()) QSKIP("needs a window manager: the window manager runs only"); \
    } while (false)

// Real input through the X server (XTest), to whichever window the server
// gives it, as a user's keyboard and mouse would.
bool Xdo(const QStringList& arguments) {
    QProcess xdotool;
    // xdotool decodes the text it types with the locale's character set: in
    // the C locale of a bare machine, "à" would be refused.
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("LC_ALL"), QStringLiteral("C.UTF-8"));
    xdotool.setProcessEnvironment(environment);
    xdotool.start(QStringLiteral("xdotool"), arguments);
    return xdotool.waitForFinished(10000) && xdotool.exitStatus() == QProcess::NormalExit && xdotool.exitCode() == 0;
}

bool RealKeys(const QStringList& keys) {
    return Xdo(QStringList{QStringLiteral("key"), QStringLiteral("--delay"), QStringLiteral("40")} + keys);
}

bool RealType(const QString& text) {
    return Xdo({QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("40"), text});
}

bool RealClick(QWidget* control, QPoint where = {}) {
    // The pointer first, and the press once the program has seen it come
    // over the control; the release once a button is down, as a user's
    // finger is slower than xdotool's: a window manager that takes a press
    // to itself first (kwin) would keep a quick release. A window manager
    // busy with a window it has just mapped or activated (kwin, on a loaded
    // machine) may send no crossing for a move, or keep a press to itself:
    // the pointer is moved off and back until Qt has it over the control,
    // and a press that leaves a button up is released and made again, as a
    // user would click again, each for a bounded time. A control of a
    // blocked window hears of neither, and is clicked after the waits.
    auto* button = qobject_cast<QAbstractButton*>(control);
    for (int press = 0; press < 3; ++press) {
        for (int move = 0; move < 4; ++move) {
            const QPoint at = control->mapToGlobal(where.isNull() ? control->rect().center() : where);
            if (move > 0 &&
                !Xdo({QStringLiteral("mousemove"), QString::number(at.x() + 1), QString::number(at.y() + 1)})) {
                return false;
            }
            if (!Xdo({QStringLiteral("mousemove"), QString::number(at.x()), QString::number(at.y())})) return false;
            if (QTest::qWaitFor([control] { return control->underMouse(); }, 3000)) break;
        }
        if (!Xdo({QStringLiteral("mousedown"), QStringLiteral("1")})) return false;
        const QWidget* modal = QApplication::activeModalWidget();
        const bool blocked = modal && modal != control->window();
        const bool down =
            !button || !control->isEnabled() || blocked || QTest::qWaitFor([button] { return button->isDown(); }, 5000);
        if (!Xdo({QStringLiteral("mouseup"), QStringLiteral("1")})) return false;
        if (down) return true;
    }
    return true;
}

// The window manager's minimise on `window` (WM_CHANGE_STATE), as its
// minimise box or its window menu takes it. A window manager busy with a
// window just shown may let the first request
// go: it is sent again, for a bounded time, until the window is minimised.
bool Minimise(const QWidget* window) {
    for (int i = 0; window && i < 5; ++i) {
        if (!Xdo({QStringLiteral("windowminimize"), QString::number(window->winId())})) return false;
        if (QTest::qWaitFor([window] { return window->isMinimized(); }, 1000)) return true;
    }
    return false;
}

// The window manager's close action on `window` (_NET_CLOSE_WINDOW), as its
// close box or its window menu takes it.
bool CloseAction(const QWidget* window) {
    QProcess wmctrl;
    wmctrl.start(QStringLiteral("wmctrl"),
                 {QStringLiteral("-i"), QStringLiteral("-c"), QString::number(window->winId())});
    return wmctrl.waitForFinished(10000) && wmctrl.exitStatus() == QProcess::NormalExit && wmctrl.exitCode() == 0;
}

// What the window manager lets the user do with `window`.
QStringList AllowedActions(QWidget* window) {
    QProcess xprop;
    xprop.start(QStringLiteral("xprop"),
                {QStringLiteral("-id"), QString::number(window->winId()), QStringLiteral("_NET_WM_ALLOWED_ACTIONS")});
    if (!xprop.waitForFinished(5000)) return {};
    const QString out = QString::fromLatin1(xprop.readAllStandardOutput());
    QStringList actions;
    for (QString action : out.section(QLatin1Char('='), 1).split(QLatin1Char(','), Qt::SkipEmptyParts)) {
        actions << action.trimmed().remove(QStringLiteral("_NET_WM_ACTION_"));
    }
    return actions;
}

// What the X server holds in `property` of `window` (the root window when
// 0), as xprop prints it after "=" or ":".
QString XProperty(WId window, const char* property) {
    QProcess xprop;
    const QStringList where =
        window ? QStringList{QStringLiteral("-id"), QString::number(window)} : QStringList{QStringLiteral("-root")};
    xprop.start(QStringLiteral("xprop"), where + QStringList{QString::fromLatin1(property)});
    if (!xprop.waitForFinished(5000)) return {};
    const QString out = QString::fromLatin1(xprop.readAllStandardOutput()).trimmed();
    const qsizetype at = out.indexOf(QRegularExpression(QStringLiteral("[=:] ")));
    return at < 0 ? QString() : out.mid(at + 2);
}

// The windows a property lists ("window id # 0x1, 0x2").
std::vector<WId> WindowList(WId window, const char* property) {
    std::vector<WId> windows;
    static const QRegularExpression hex(QStringLiteral("0x[0-9a-fA-F]+"));
    for (const QRegularExpressionMatch& match : hex.globalMatch(XProperty(window, property))) {
        windows.push_back(match.captured().toULongLong(nullptr, 16));
    }
    return windows;
}

// The keyboard is where the window manager says it is: its active window.
// A window not made yet has not got it (and asking for its id would make it
// before the program shows it).
bool KeyboardIn(const QWidget* window) {
    if (!window || !window->internalWinId()) return false;
    const std::vector<WId> active = WindowList(0, "_NET_ACTIVE_WINDOW");
    return !active.empty() && active.front() == window->internalWinId();
}

// Where the keyboard is and where `window` is, for a failure to say.
QString Whereabouts(const QWidget* window) {
    return QStringLiteral("active %1, the window %2 %3 %4 %5, Qt's active %6")
        .arg(XProperty(0, "_NET_ACTIVE_WINDOW"), QString::number(window->internalWinId(), 16),
             window->isVisible() ? QStringLiteral("shown") : QStringLiteral("hidden"),
             window->isMinimized() ? QStringLiteral("minimised") : QString(),
             XProperty(window->internalWinId(), "WM_STATE").section(QLatin1Char('\n'), 0, 0),
             QApplication::activeWindow() ? QApplication::activeWindow()->windowTitle() : QStringLiteral("none"));
}

// A busy machine delays the window manager's answers: the keyboard is given
// more time to arrive than a control's own state.
#define QTRY_KEYBOARD_IN(window) QTRY_VERIFY2_WITH_TIMEOUT(KeyboardIn(window), qPrintable(Whereabouts(window)), 10000)

// The frame the window manager draws: left, right, top, bottom.
std::vector<int> FrameExtents(const QWidget* window) {
    std::vector<int> extents;
    for (const QString& n : XProperty(window->winId(), "_NET_FRAME_EXTENTS").split(QLatin1Char(','))) {
        bool ok = false;
        const int value = n.trimmed().toInt(&ok);
        if (ok) extents.push_back(value);
    }
    return extents;
}

// The window with the frame the window manager reports drawing around it
// now (Qt may keep the frame it saw before the window manager framed it).
QRect Framed(const QWidget* window) {
    const std::vector<int> extents = UnderWindowManager() ? FrameExtents(window) : std::vector<int>{};
    if (extents.size() != 4) return window->frameGeometry();
    return window->geometry().adjusted(-extents[0], -extents[2], extents[1], extents[3]);
}

// True once Qt knows the frame the window manager reports around `window`.
bool FramedAsReported(const QWidget* window) {
    const std::vector<int> extents = FrameExtents(window);
    return extents.size() == 4 &&
           window->frameGeometry().topLeft() + QPoint(extents[0], extents[2]) == window->geometry().topLeft();
}

// Whether `upper` stands above `lower` in the window manager's stacking
// order (bottom first); false while it does not list both.
bool StandsAbove(const QWidget* upper, const QWidget* lower) {
    const std::vector<WId> stacking = WindowList(0, "_NET_CLIENT_LIST_STACKING");
    const auto top = std::find(stacking.begin(), stacking.end(), upper->winId());
    const auto bottom = std::find(stacking.begin(), stacking.end(), lower->winId());
    return top != stacking.end() && bottom != stacking.end() && top > bottom;
}

// What a window manager grants beyond what the windows ask, each as the
// docs/desktops.md records it: openbox offers minimise to
// every window (it draws no minimise box where the window asks for none),
// kwin to every window whatever it asks, openbox and xfwm4 offer full screen.
QStringList RecordedGrants() {
    const QString windowManager = qEnvironmentVariable("ONDRELLE_WINDOW_MANAGER");
    if (windowManager == QLatin1String("openbox")) return {QStringLiteral("MINIMIZE"), QStringLiteral("FULLSCREEN")};
    if (windowManager == QLatin1String("kwin")) return {QStringLiteral("MINIMIZE")};
    if (windowManager == QLatin1String("xfwm4")) return {QStringLiteral("FULLSCREEN")};
    return {};
}

// The caption without its keyboard accelerator and shortcut.
QString Plain(QString text) { return text.section(QLatin1Char('\t'), 0, 0).remove(QLatin1Char('&')); }

// Runs `look` on the next modal window once it is shown (and, under a window
// manager, active), then closes it; `look` runs at most once.
class ModalWatcher {
public:
    explicit ModalWatcher(std::function<void(QWidget*)> look) {
        timer_.callOnTimeout([this, look] {
            QWidget* modal = QApplication::activeModalWidget();
            if (!modal || !modal->isVisible()) return;
            // Under a window manager: once it has the keyboard and its frame.
            const bool framed = modal->frameGeometry().top() < modal->geometry().top();
            if (UnderWindowManager() && (QApplication::activeWindow() != modal || !framed) && ++waits_ < 200) return;
            timer_.stop();
            seen_ = true;
            look(modal);
            if (auto* dialog = qobject_cast<QDialog*>(modal)) dialog->reject();
        });
        timer_.start(10);
    }
    bool seen() const { return seen_; }

private:
    QTimer timer_;
    int waits_ = 0;
    bool seen_ = false;
};

// The steps a user takes as windows come up, run from a timer so that they
// also run while a modal window waits in its own event loop. A step whose
// window does not come within thirty seconds (a loaded machine's window
// manager can take seconds over one window) closes the modal windows, so
// that the test fails instead of waiting.
class RealUser {
public:
    RealUser() {
        timer_.callOnTimeout([this] {
            if (steps_.empty()) return;
            if (steps_.front().first()) {
                const std::function<void()> act = steps_.front().second;
                steps_.pop_front();
                since_.restart();
                act();
            } else if (since_.elapsed() > 30000) {
                steps_.clear();
                while (auto* modal = qobject_cast<QDialog*>(QApplication::activeModalWidget())) modal->reject();
            }
        });
        since_.start();
        timer_.start(20);
    }
    RealUser& When(std::function<bool()> ready, std::function<void()> act) {
        steps_.emplace_back(std::move(ready), std::move(act));
        return *this;
    }
    bool done() const { return steps_.empty(); }

private:
    std::deque<std::pair<std::function<bool()>, std::function<void()>>> steps_;
    QTimer timer_;
    QElapsedTimer since_;
};

// The active window, when it is a `Window` with the keyboard.
template <class Window>
Window* ActiveWindowIs() {
    return qobject_cast<Window*>(QApplication::activeWindow());
}

// Empty when the frame of `box` is centred over the frame of `owner`, else
// where each is. Where the window manager draws no frame, the frame is the
// client area.
QString OffCentre(const QWidget* box, const QWidget* owner) {
    const QPoint off = Framed(box).center() - Framed(owner).center();
    if (off.manhattanLength() <= 4) return {};
    auto where = [](const QRect& r) {
        return QStringLiteral("%1,%2 %3x%4").arg(r.x()).arg(r.y()).arg(r.width()).arg(r.height());
    };
    return QStringLiteral("box frame %1 (client %2) over frame %3 (client %4)")
        .arg(where(Framed(box)), where(box->geometry()), where(Framed(owner)), where(owner->geometry()));
}

}  // namespace

class DesktopTest : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    // Everywhere
    void everyButtonIsPressedByAClickAtItsCentre();
    void noCaptionOrValueIsClippedOrCovered();
    void tabFollowsTheReadingOrderAndSkipsTheHiddenLists();
    void downWithNothingSelectedSelectsTheFirstEntry();
    void ctrlOAndCtrlSRunTheFileButtons();
    void debugTwiceGivesClientHeights461Then291();
    void qtFileDialogSpeaksFrench();
    void textFieldContextMenuSpeaksFrench();
    void boxesSitOverTheirOwnerAndShowTheirCaption();

    void shortcutsFirstApplyTheCountBeingTyped_data();
    void shortcutsFirstApplyTheCountBeingTyped();

    // Under a window manager
    void everyWindowIsFramedWithACloseActionAndNoMaximise();
    void closeActionHidesTheDialogsAndAnswersTheBoxes();
    void startUpErrorBoxStandsAboveTheCentredSplash();
    void typingGoesIntoTheDialogAfterPlus();
    void aboutBoxTakesEnter();
    void refusedNameGivesTheKeyboardBackToTheDialog();
    void typicalUseByKeyboardOnly();
    void minimisedWindowsComeBackWhereExpected();

    // On Wayland without X11
    void editorShowsItsWindowOnWaylandWithoutX11();

private:
    std::unique_ptr<QTemporaryDir> dir_;
};

void DesktopTest::init() {
    dir_ = std::make_unique<QTemporaryDir>();
    QVERIFY(StartForms());
    // Each test starts where a user starts: the main window framed where
    // the window manager put it (as Qt knows it, to aim the clicks), and the
    // keyboard in it, by the window manager's word.
    if (!UnderWindowManager()) return;
    QTRY_VERIFY(FramedAsReported(Form1));
    QTRY_KEYBOARD_IN(Form1);
}

void DesktopTest::cleanup() {
    DestroyForms();
    dir_.reset();
}

void DesktopTest::everyButtonIsPressedByAClickAtItsCentre() {
    struct Case {
        toolkit::Form* form;
        QWidget* page;  // nullptr: not on a page
        toolkit::Button* button;
    };
    const std::vector<Case> buttons = {
        {Form1, Form1->TabSheet1, Form1->BitBtn1}, {Form1, Form1->TabSheet1, Form1->BitBtn2},
        {Form1, Form1->TabSheet2, Form1->BitBtn4}, {Form1, Form1->TabSheet2, Form1->BitBtn3},
        {Form1, Form1->TabSheet2, Form1->Button5}, {Form1, Form1->TabSheet2, Form1->Button6},
        {Form1, nullptr, Form1->Button2},          {Form1, nullptr, Form1->Button1},
        {Form1, nullptr, Form1->Button4},          {Form1, nullptr, Form1->Button3},
        {Form2, nullptr, Form2->Button1},          {Form2, nullptr, Form2->Button2},
    };
    for (const Case& c : buttons) {
        if (c.page) Form1->PageControl1->setCurrentWidget(c.page);
        if (c.form == Form2 && !Form2->Visible()) {
            Form2->Show();
            QVERIFY(QTest::qWaitForWindowExposed(Form2));
        }
        int presses = 0;
        c.button->OnClick = [&presses] { return ++presses, Status(); };
        const QPoint centre = c.button->mapTo(c.form, c.button->rect().center());
        QVERIFY2(c.form->childAt(centre) == c.button, qPrintable(c.button->text() + QStringLiteral(" is covered")));
        if (UnderWindowManager()) {
            QVERIFY(RealClick(c.button));
        } else {
            QTest::mouseClick(c.form->windowHandle(), Qt::LeftButton, {}, centre);
        }
        QTRY_VERIFY2_WITH_TIMEOUT(
            presses == 1,
            qPrintable(c.button->objectName() + c.button->text() + QStringLiteral(" not pressed, ") +
                       (c.button->isDown() ? QStringLiteral("down") : QStringLiteral("up")) +
                       QStringLiteral(" under the pointer: ") + QString::number(c.button->underMouse()) +
                       Whereabouts(c.form)),
            2000);
        c.button->OnClick = nullptr;
    }
}

void DesktopTest::noCaptionOrValueIsClippedOrCovered() {
    Form2->Show();
    Form4->Show();
    // The caption of a control, and the rectangle (in its parent) it needs.
    auto covered = [](QWidget* control, const QRect& needed) -> QString {
        const QObjectList& siblings = control->parentWidget()->children();
        for (qsizetype i = siblings.indexOf(control) + 1; i < siblings.size(); ++i) {
            auto* above = qobject_cast<QWidget*>(siblings[i]);
            if (above && !above->isWindow() && above->isVisibleTo(control->parentWidget()) &&
                above->geometry().intersects(needed)) {
                return QString::fromLatin1(above->metaObject()->className());
            }
        }
        return {};
    };

    for (toolkit::Label* label :
         {Form1->Label1, Form1->Label2, Form1->Label3, Form2->Label1, Form4->Label1, Form4->Label2, Form4->Label3}) {
        const QFontMetrics metrics(label->font());
        // Label3 shows up to the thousandth position.
        const QString widest = label == Form1->Label3 ? QStringLiteral("1000") : label->text();
        const int width = metrics.horizontalAdvance(widest);
        QVERIFY2(width <= label->width(), qPrintable(label->text() + QStringLiteral(" is cut")));
        const QRect needed =
            QStyle::alignedRect(Qt::LeftToRight, label->alignment(), QSize(width, metrics.height()), label->geometry());
        const QString over = covered(label, needed);
        QVERIFY2(over.isEmpty(), qPrintable(label->text() + QStringLiteral(" is covered by ") + over));
    }

    for (QPushButton* button : Form1->findChildren<QPushButton*>() + Form2->findChildren<QPushButton*>() +
                                   Form4->findChildren<QPushButton*>()) {
        QStyleOptionButton option;
        option.initFrom(button);
        option.text = button->text();
        const QRect contents = button->style()->subElementRect(QStyle::SE_PushButtonContents, &option, button);
        const QFontMetrics metrics(button->font());
        QVERIFY2(metrics.horizontalAdvance(button->text()) <= contents.width(),
                 qPrintable(button->text() + QStringLiteral(" is cut")));
        QVERIFY2(metrics.height() <= button->height() - 2, qPrintable(button->text() + QStringLiteral(" is cut")));
        // The whole face but the border it may share with its neighbour.
        const QString over = covered(button, button->geometry().adjusted(1, 1, -1, -1));
        QVERIFY2(over.isEmpty(), qPrintable(button->text() + QStringLiteral(" is covered by ") + over));
    }

    // The spin box shows its three digits whole; Qt's line edit keeps 2
    // pixels each side of its text.
    QLineEdit* digits = Form1->SpinEdit1->editor();
    const QMargins margins = digits->textMargins();
    const int room = digits->contentsRect().width() - margins.left() - margins.right() - 2 * 2;
    for (const QString& value : {QStringLiteral("100"), QStringLiteral("999"), QStringLiteral("888")}) {
        QVERIFY2(QFontMetrics(digits->font()).horizontalAdvance(value) <= room, qPrintable(value));
    }

    // The slider's groove and thumb start right of the step buttons.
    QStyleOptionSlider slider;
    slider.initFrom(Form1->TrackBar1);
    slider.rect.adjust(toolkit::TrackBar::EndMargin, 0, -toolkit::TrackBar::EndMargin, 0);
    slider.orientation = Qt::Horizontal;
    slider.maximum = Form1->TrackBar1->Max();
    const QRect thumb = Form1->TrackBar1->style()
                            ->subControlRect(QStyle::CC_Slider, &slider, QStyle::SC_SliderHandle, Form1->TrackBar1)
                            .translated(Form1->TrackBar1->pos());
    QVERIFY(thumb.left() > Form1->Button6->geometry().right());
}

void DesktopTest::tabFollowsTheReadingOrderAndSkipsTheHiddenLists() {
    auto tabs = [](QWidget* from, int presses) {
        from->setFocus(Qt::TabFocusReason);
        std::vector<QWidget*> visited;
        for (int i = 0; i < presses; ++i) {
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
            visited.push_back(QApplication::focusWidget());
        }
        return visited;
    };
    QTabBar* tabBar = Form1->PageControl1->tabBar();
    QCOMPARE(tabs(Form1->BitBtn1, 10),
             (std::vector<QWidget*>{Form1->BitBtn2, Form1->ListBox1, Form1->Edit1, Form1->Memo1, Form1->Button2,
                                    Form1->Button1, Form1->Button4, Form1->Button3, tabBar, Form1->BitBtn1}));

    Form1->PageControl1->setCurrentWidget(Form1->TabSheet2);
    QCOMPARE(tabs(Form1->BitBtn4, 13),
             (std::vector<QWidget*>{Form1->BitBtn3, Form1->ComboBox1, Form1->SpinEdit1->editor(), Form1->Button5,
                                    Form1->Button6, Form1->TrackBar1, Form1->Memo2, Form1->Button2, Form1->Button1,
                                    Form1->Button4, Form1->Button3, tabBar, Form1->BitBtn4}));

    // With the debug strip shown, its lists come after the button row.
    ChoosePanelMenuItem(Form1->Debug1);
    QCOMPARE(tabs(Form1->Button3, 3), (std::vector<QWidget*>{Form1->ListBox4, Form1->ListBox3, tabBar}));
    ChoosePanelMenuItem(Form1->Debug1);
    QCOMPARE(tabs(Form1->Button3, 1), (std::vector<QWidget*>{tabBar}));
    // Nor does Ctrl+Tab from the list reach them.
    Form1->PageControl1->setCurrentWidget(Form1->TabSheet1);
    Form1->ListBox1->setFocus(Qt::TabFocusReason);
    QTest::keyClick(Form1->ListBox1, Qt::Key_Tab, Qt::ControlModifier);
    QVERIFY(QApplication::focusWidget() != Form1->ListBox3 && QApplication::focusWidget() != Form1->ListBox4);
}

void DesktopTest::downWithNothingSelectedSelectsTheFirstEntry() {
    toolkit::ScriptedDesktop desktop;
    for (int i = 0; i < 3; ++i) QTest::mouseClick(Form1->BitBtn1, Qt::LeftButton);
    QVERIFY(Form1->Document.SetSimpleName(0, "premier").ok());
    QVERIFY(Form1->ListBox1->SetItem(0, "premier").ok());
    Form1->ListBox1->setFocus();
    QTest::keyClick(Form1->ListBox1, Qt::Key_Down);
    QCOMPARE(Form1->ListBox1->ItemIndex(), 0);
    QCOMPARE(Form1->Edit1->Text(), std::string("premier"));
    QTest::keyClick(Form1->ListBox1, Qt::Key_Down);
    QCOMPARE(Form1->ListBox1->ItemIndex(), 1);
    QVERIFY(desktop.boxes().empty());
}

void DesktopTest::ctrlOAndCtrlSRunTheFileButtons() {
    toolkit::ScriptedDesktop desktop;
    const QString path = dir_->filePath(QStringLiteral("raccourci.flv"));
    desktop.ChooseFile(path);
    // A button's shortcut presses it as a click would.
    QTest::keyClick(Form1->windowHandle(), Qt::Key_S, Qt::ControlModifier);
    QTRY_COMPARE(desktop.fileDialogs().size(), size_t{1});
    QCOMPARE(desktop.fileDialogs()[0].kind, toolkit::FileDialogKind::Save);
    QCOMPARE(TakeBoxes(desktop), QStringList{QStringLiteral("0")});
    QVERIFY(QFile::exists(path));

    WriteBytes(path, kTypical);
    desktop.ChooseFile(path);
    QTest::keyClick(Form1->windowHandle(), Qt::Key_O, Qt::ControlModifier);
    QTRY_COMPARE(desktop.fileDialogs().size(), size_t{1});
    QCOMPARE(desktop.fileDialogs()[0].kind, toolkit::FileDialogKind::Open);
    QCOMPARE(Items(Form1->ListBox1), std::vector<std::string>{"titre"});
    QVERIFY(desktop.boxes().empty());
}

void DesktopTest::debugTwiceGivesClientHeights461Then291() {
    ChoosePanelMenuItem(Form1->Debug1);
    QTRY_COMPARE(Form1->geometry().height(), 461);
    QVERIFY(Form1->rect().contains(Form1->ListBox3->geometry()));
    QVERIFY(Form1->rect().contains(Form1->ListBox4->geometry()));
    ChoosePanelMenuItem(Form1->Debug1);
    QTRY_COMPARE(Form1->geometry().height(), 291);
    QCOMPARE(Form1->Height(), 318);
    // Whatever frame the window manager drew, nothing of the strip shows.
    QVERIFY(!Form1->rect().intersects(Form1->ListBox3->geometry()));
}

void DesktopTest::qtFileDialogSpeaksFrench() {
    QStringList texts;
    QStringList headers;
    QString title;
    QString dateColumn;  // how the date column fits, when it does not
    ModalWatcher watcher([&](QWidget* modal) {
        auto* dialog = qobject_cast<QFileDialog*>(modal);
        if (!dialog) return;
        title = dialog->windowTitle();
        for (QLabel* label : dialog->findChildren<QLabel*>()) texts << Plain(label->text());
        for (QPushButton* button : dialog->findChildren<QPushButton*>()) texts << Plain(button->text());
        auto* tree = dialog->findChild<QTreeView*>();
        QAbstractItemModel* model = tree ? tree->model() : nullptr;
        for (int column = 0; model && column < model->columnCount(); ++column) {
            headers << model->headerData(column, Qt::Horizontal).toString();
        }
        // The last column shows its whole title and a whole French date
        // without scrolling.
        if (!tree || !model || model->columnCount() != 4) return;
        QHeaderView* header = tree->header();
        const QString date = QLocale().toString(QDateTime(QDate(2026, 12, 22), QTime(10, 39)), QLocale::ShortFormat);
        const int margin = 2 * header->style()->pixelMetric(QStyle::PM_HeaderMargin, nullptr, header);
        const int needed = std::max(header->fontMetrics().horizontalAdvance(headers.last()),
                                    tree->fontMetrics().horizontalAdvance(date)) +
                           margin;
        const int right = header->sectionViewportPosition(3) + header->sectionSize(3);
        if (header->sectionSize(3) < needed || right > header->viewport()->width()) {
            dateColumn = QStringLiteral("%1 px from %2 to %3 in %4, for %5")
                             .arg(header->sectionSize(3))
                             .arg(header->sectionViewportPosition(3))
                             .arg(right)
                             .arg(header->viewport()->width())
                             .arg(needed);
        }
    });
    QTest::mouseClick(Form1->Button2, Qt::LeftButton);
    QVERIFY(watcher.seen());
    QCOMPARE(title, QStringLiteral("Ouvrir"));
    for (const QString& french :
         {QStringLiteral("Nom de fichier :"), QStringLiteral("Fichiers de type :"), QStringLiteral("Annuler")}) {
        QVERIFY2(texts.contains(french), qPrintable(texts.join(QStringLiteral(" | "))));
    }
    QCOMPARE(headers, (QStringList{QStringLiteral("Nom"), QStringLiteral("Taille"), QStringLiteral("Type"),
                                   QStringLiteral("Dernière modification")}));
    // Dates are written the French way, as the rest of the program's locale.
    QCOMPARE(QLocale().language(), QLocale::French);
    QVERIFY2(dateColumn.isEmpty(), qPrintable(dateColumn));
}

void DesktopTest::textFieldContextMenuSpeaksFrench() {
    const QStringList french = {QStringLiteral("Annuler"),          QStringLiteral("Rétablir"),
                                QStringLiteral("Couper"),           QStringLiteral("Copier"),
                                QStringLiteral("Coller"),           QStringLiteral("Supprimer"),
                                QStringLiteral("Tout sélectionner")};
    for (QWidget* field : {static_cast<QWidget*>(Form1->Edit1), static_cast<QWidget*>(Form1->Memo1->viewport())}) {
        const QPoint at = field->rect().center();
        QContextMenuEvent event(QContextMenuEvent::Mouse, at, field->mapToGlobal(at));
        QApplication::sendEvent(field, &event);
        QMenu* menu = nullptr;
        QTRY_VERIFY((menu = qobject_cast<QMenu*>(QApplication::activePopupWidget())));
        QStringList shown;
        for (QAction* action : menu->actions()) {
            if (!action->isSeparator()) shown << Plain(action->text());
        }
        menu->close();
        QCOMPARE(shown, french);
    }
}

void DesktopTest::boxesSitOverTheirOwnerAndShowTheirCaption() {
    // The About box sits in the middle of the screen, its frame counted,
    // from the first time it is shown.
    Form4->Show();
    QVERIFY(QTest::qWaitForWindowExposed(Form4));
    auto aboutOffCentre = [] {
        return (Framed(Form4).center() - Form4->screen()->availableGeometry().center()).manhattanLength();
    };
    if (!CompositorPlaces()) QTRY_VERIFY2(aboutOffCentre() <= 4, qPrintable(QString::number(aboutOffCentre())));
    Form4->Hide();

    // The refusal of a name is the dialog's box; the count is the main
    // window's.
    Form2->Show();
    QVERIFY(QTest::qWaitForWindowExposed(Form2));
    Form2->Edit1->SetText("a&b");
    QString offCentre = QStringLiteral("not seen");
    int width = 0;
    ModalWatcher refusal([&](QWidget* box) {
        offCentre = OffCentre(box, Form2);
        width = box->width();
    });
    // A window manager that prevents focus stealing gives the keyboard to
    // what the user's own input brings up.
    if (UnderWindowManager()) {
        QVERIFY(RealClick(Form2->Button1));
        QTRY_VERIFY_WITH_TIMEOUT(refusal.seen(), 5000);
    } else {
        QTest::mouseClick(Form2->Button1, Qt::LeftButton);
    }
    QVERIFY(refusal.seen());
    if (!CompositorPlaces()) QVERIFY2(offCentre.isEmpty(), qPrintable(offCentre));
    QFont bold = Form2->font();
    bold.setBold(true);
    const int caption = QFontMetrics(bold).horizontalAdvance(QStringLiteral("Ondrelle"));
    QVERIFY(width >= caption + 2 * 20);
    Form2->Hide();

    // The count box of "Enregistrer" holds one digit, and is still as wide
    // as its caption.
    offCentre = QStringLiteral("not seen");
    width = 0;
    ModalWatcher count([&](QWidget* box) {
        offCentre = OffCentre(box, Form1);
        width = box->width();
    });
    if (UnderWindowManager()) {
        QVERIFY(RealClick(Form1->Panel1));
        QTRY_VERIFY(Form1->Panel1->underMouse());
    }
    toolkit::Dispatch(
        [] {
            toolkit::Application::MessageBox(QStringLiteral("1"), toolkit::Application::Title());
            return Status();
        },
        Form1->Button1);
    QVERIFY(count.seen());
    if (!CompositorPlaces()) QVERIFY2(offCentre.isEmpty(), qPrintable(offCentre));
    QVERIFY(width >= caption + 2 * 20);
}

void DesktopTest::shortcutsFirstApplyTheCountBeingTyped_data() {
    QTest::addColumn<int>("key");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<int>("lastIndex");  // of the chosen collection, then
    QTest::addColumn<QStringList>("boxes");
    const QStringList none;
    const QStringList refused{Shown("Propriété TTrackBar hors limites")};
    QTest::newRow("Ctrl+S, 5") << int(Qt::Key_S) << QStringLiteral("5") << 4 << QStringList{QStringLiteral("1")};
    QTest::newRow("Ctrl+O, 5") << int(Qt::Key_O) << QStringLiteral("5") << 4 << none;
    QTest::newRow("Ctrl+S, 0 changes nothing")
        << int(Qt::Key_S) << QStringLiteral("0") << 100 << QStringList{QStringLiteral("1")};
    QTest::newRow("Ctrl+S, a negative count is refused")
        << int(Qt::Key_S) << QStringLiteral("-3") << 100 << (refused + QStringList{QStringLiteral("1")});
    QTest::newRow("Ctrl+O, a negative count is refused") << int(Qt::Key_O) << QStringLiteral("-3") << 100 << refused;
}

// The count is applied when the spin box is left; a shortcut leaves it as a
// click on the button would, before the button acts.
void DesktopTest::shortcutsFirstApplyTheCountBeingTyped() {
    QFETCH(int, key);
    QFETCH(QString, typed);
    QFETCH(int, lastIndex);
    QFETCH(QStringList, boxes);
    toolkit::ScriptedDesktop desktop;
    Form1->PageControl1->setCurrentWidget(Form1->TabSheet2);
    AddCollection(QStringLiteral("a"));
    ChooseEntry(Form1->ComboBox1, 0);
    QLineEdit* editor = Form1->SpinEdit1->editor();
    QTest::mouseClick(editor, Qt::LeftButton);
    QTRY_VERIFY(editor->hasFocus());
    editor->selectAll();
    TypeText(editor, typed);
    const QString path = dir_->filePath(QStringLiteral("compte.flv"));
    if (key == Qt::Key_S) desktop.ChooseFile(path);  // Ctrl+O is cancelled
    desktop.Forget();
    QTest::keyClick(editor, Qt::Key(key), Qt::ControlModifier);
    QTRY_COMPARE(desktop.fileDialogs().size(), size_t{1});
    QCOMPARE(Form1->Document.Slot(0).LastIndex, lastIndex);
    QCOMPARE(TakeBoxes(desktop), boxes);
    if (key == Qt::Key_S) QCOMPARE(ReadBytes(path).substr(0, 6), lastIndex == 4 ? "amax=5" : "amax=1");
    // The keyboard is back where the user typed.
    QTRY_VERIFY(editor->hasFocus());
}

void DesktopTest::everyWindowIsFramedWithACloseActionAndNoMaximise() {
    REQUIRE_WINDOW_MANAGER();
    struct Seen {
        QString window;
        std::vector<int> extents;
        QStringList actions;
    };
    std::vector<Seen> seen;
    auto look = [&seen](QWidget* window, const QString& name) {
        seen.push_back({name, FrameExtents(window), AllowedActions(window)});
    };
    Form1->PageControl1->setCurrentWidget(Form1->TabSheet2);
    // One after the other, as a user sees each come up.
    QVERIFY(RealClick(Form1->Button4));
    QTRY_KEYBOARD_IN(Form4);
    QVERIFY(RealClick(Form1->BitBtn4));
    QTRY_KEYBOARD_IN(Form2);
    for (QWidget* window : {static_cast<QWidget*>(Form1), static_cast<QWidget*>(Form4), static_cast<QWidget*>(Form2)}) {
        QVERIFY(QTest::qWaitForWindowExposed(window));
        QTRY_VERIFY(FrameExtents(window).size() == 4);
        look(window, window->windowTitle());
    }
    // The dialog's error box and the main window's count box.
    Form2->Edit1->SetText("a&b");
    ModalWatcher refusal([&](QWidget* box) { look(box, QStringLiteral("error box")); });
    QVERIFY(RealClick(Form2->Button1));
    QTRY_VERIFY_WITH_TIMEOUT(refusal.seen(), 5000);
    Form2->Hide();
    ModalWatcher count([&](QWidget* box) { look(box, QStringLiteral("count box")); });
    toolkit::Dispatch(
        [] {
            toolkit::Application::MessageBox(QStringLiteral("1"), toolkit::Application::Title());
            return Status();
        },
        Form1->Button1);
    QVERIFY(count.seen());

    QCOMPARE(seen.size(), size_t{5});
    const QStringList grants = RecordedGrants();
    for (const Seen& window : seen) {
        const QString shown = window.window + QStringLiteral(": ") + window.actions.join(QLatin1Char(','));
        qInfo("%s", qPrintable(shown));  // what this window manager grants, for docs/desktops.md
        // A caption bar over the client, and a close action.
        QVERIFY2(window.extents.size() == 4 && window.extents[2] > 0, qPrintable(shown));
        QVERIFY2(window.actions.contains(QStringLiteral("CLOSE")), qPrintable(shown));
        for (const QString& refused :
             {QStringLiteral("MAXIMIZE_HORZ"), QStringLiteral("MAXIMIZE_VERT"), QStringLiteral("RESIZE"),
              QStringLiteral("MINIMIZE"), QStringLiteral("FULLSCREEN")}) {
            if (!grants.contains(refused)) QVERIFY2(!window.actions.contains(refused), qPrintable(shown));
        }
    }
}

void DesktopTest::closeActionHidesTheDialogsAndAnswersTheBoxes() {
    REQUIRE_WINDOW_MANAGER();
    Form1->PageControl1->setCurrentWidget(Form1->TabSheet2);
    // The About box and the dialog hide; the keyboard goes back to the main
    // window.
    for (const auto& [button, form] :
         {std::pair<QWidget*, QWidget*>{Form1->Button4, Form4}, std::pair<QWidget*, QWidget*>{Form1->BitBtn4, Form2}}) {
        QVERIFY(RealClick(button));
        QTRY_KEYBOARD_IN(form);
        QVERIFY(CloseAction(form));
        QTRY_VERIFY(!form->isVisible());
        QTRY_KEYBOARD_IN(Form1);
    }

    // The error box of a refused name closes as its OK does: the keyboard
    // back in the dialog, with the name to correct.
    QVERIFY(RealClick(Form1->BitBtn4));
    QTRY_KEYBOARD_IN(Form2);
    QVERIFY(RealType(QStringLiteral("a=b")));
    QTRY_COMPARE(Form2->Edit1->Text(), std::string("a=b"));
    auto boxHasTheKeyboard = [] {
        auto* box = ActiveWindowIs<QMessageBox>();
        return box && KeyboardIn(box);
    };
    RealUser refusal;
    refusal.When(boxHasTheKeyboard, [] { CloseAction(ActiveWindowIs<QMessageBox>()); });
    QVERIFY(RealKeys({QStringLiteral("Return")}));
    QTRY_VERIFY_WITH_TIMEOUT(refusal.done(), 60000);
    QTRY_VERIFY(!QApplication::activeModalWidget());
    QTRY_KEYBOARD_IN(Form2);
    QCOMPARE(Form2->Edit1->Text(), std::string("a=b"));
    QCOMPARE(Form1->ComboBox1->Count(), 0);
    QVERIFY(CloseAction(Form2));
    QTRY_VERIFY(!Form2->isVisible());

    // The count box of "Enregistrer" too: the save goes on.
    const QString path = dir_->filePath(QStringLiteral("ferme.flv"));
    RealUser save;
    save.When(ActiveWindowIs<QFileDialog>,
              [&] {
                  RealType(path);
                  RealKeys({QStringLiteral("Return")});
              })
        .When(boxHasTheKeyboard, [] { CloseAction(ActiveWindowIs<QMessageBox>()); });
    QTRY_KEYBOARD_IN(Form1);
    QVERIFY(RealKeys({QStringLiteral("ctrl+s")}));
    QTRY_VERIFY_WITH_TIMEOUT(save.done(), 60000);
    QTRY_VERIFY(QFile::exists(path));
    QTRY_KEYBOARD_IN(Form1);
    QVERIFY(Form1->isVisible());
    QVERIFY(!toolkit::Application::Terminated());
}

void DesktopTest::startUpErrorBoxStandsAboveTheCentredSplash() {
    REQUIRE_WINDOW_MANAGER();
    DestroyForms();
    // The splash comes up while the box waits; the box must stay over it,
    // with the keyboard.
    bool above = false;
    RealUser user;
    user.When(
        [] {
            auto* box = ActiveWindowIs<QMessageBox>();
            return box && Form3 && Form3->Visible() && StandsAbove(box, Form3) && KeyboardIn(box);
        },
        [&] {
            above = true;
            RealKeys({QStringLiteral("Return")});
        });
    StartUp(QFile::encodeName(dir_->filePath(QStringLiteral("absent.flv"))).toStdString());
    QTRY_VERIFY_WITH_TIMEOUT(user.done(), 60000);
    QVERIFY(above);
    QTRY_KEYBOARD_IN(Form1);
    // The splash is no one's window: centred on the screen, not over the
    // main window, once the window manager has placed it (kwin puts a
    // splash over the program's main window, and the program moves it).
    QVERIFY(!XProperty(Form3->winId(), "WM_TRANSIENT_FOR").contains(QStringLiteral("window id")));
    auto off = [] { return Framed(Form3).center() - Form3->screen()->availableGeometry().center(); };
    QTRY_VERIFY2(off().manhattanLength() <= 4, qPrintable(QStringLiteral("%1,%2").arg(off().x()).arg(off().y())));
}

void DesktopTest::typingGoesIntoTheDialogAfterPlus() {
    REQUIRE_WINDOW_MANAGER();
    Form1->PageControl1->setCurrentWidget(Form1->TabSheet2);
    QVERIFY(RealClick(Form1->BitBtn4));
    QTRY_KEYBOARD_IN(Form2);
    QTRY_VERIFY(Form2->Edit1->hasFocus());
    QVERIFY(RealType(QStringLiteral("fruits")));
    QTRY_COMPARE(Form2->Edit1->Text(), std::string("fruits"));
    QVERIFY(RealKeys({QStringLiteral("Return")}));
    QTRY_COMPARE(Items(Form1->ComboBox1), std::vector<std::string>{"fruits"});
    QVERIFY(!Form2->Visible());
    QTRY_KEYBOARD_IN(Form1);
}

void DesktopTest::aboutBoxTakesEnter() {
    REQUIRE_WINDOW_MANAGER();
    QVERIFY(RealClick(Form1->Button4));
    QTRY_KEYBOARD_IN(Form4);
    QTRY_VERIFY(Form4->Button1->hasFocus());
    QVERIFY(RealKeys({QStringLiteral("Return")}));
    QTRY_VERIFY(!Form4->Visible());
    QTRY_KEYBOARD_IN(Form1);
}

void DesktopTest::refusedNameGivesTheKeyboardBackToTheDialog() {
    REQUIRE_WINDOW_MANAGER();
    Form1->PageControl1->setCurrentWidget(Form1->TabSheet2);
    QVERIFY(RealClick(Form1->BitBtn4));
    QTRY_KEYBOARD_IN(Form2);
    QVERIFY(RealType(QStringLiteral("a=b")));
    QTRY_COMPARE(Form2->Edit1->Text(), std::string("a=b"));
    // Enter in the dialog, Enter again in the error box that refuses it.
    RealUser user;
    user.When([] { return ActiveWindowIs<QMessageBox>() && KeyboardIn(ActiveWindowIs<QMessageBox>()); },
              [] { RealKeys({QStringLiteral("Return")}); });
    QVERIFY(RealKeys({QStringLiteral("Return")}));
    QTRY_VERIFY_WITH_TIMEOUT(user.done(), 60000);
    QTRY_KEYBOARD_IN(Form2);
    QTRY_COMPARE(QApplication::activeWindow(), static_cast<QWidget*>(Form2));
    QVERIFY(Form2->Edit1->hasFocus());
    QVERIFY(RealKeys({QStringLiteral("BackSpace"), QStringLiteral("BackSpace")}));
    QTRY_COMPARE(Form2->Edit1->Text(), std::string("a"));
    QCOMPARE(Form1->ComboBox1->Count(), 0);
}

void DesktopTest::typicalUseByKeyboardOnly() {
    REQUIRE_WINDOW_MANAGER();
    const QString path = dir_->filePath(QStringLiteral("typique.flv"));
    auto focusIs = [](QWidget* expected) { return QApplication::focusWidget() == expected; };
    QTabBar* tabs = Form1->PageControl1->tabBar();
    QVERIFY(RealClick(tabs, tabs->tabRect(0).center()));  // the one click: the window is the user's
    QTRY_KEYBOARD_IN(Form1);
    QVERIFY(RealKeys({QStringLiteral("Tab")}));
    QTRY_VERIFY(focusIs(Form1->BitBtn1));

    // "Variables simples": plus, the new entry, its name and value.
    QVERIFY(RealKeys({QStringLiteral("space"), QStringLiteral("Tab"), QStringLiteral("Tab"), QStringLiteral("Down")}));
    QTRY_COMPARE(Form1->ListBox1->ItemIndex(), 0);
    QVERIFY(RealKeys({QStringLiteral("Tab"), QStringLiteral("ctrl+a")}));
    QVERIFY(RealType(QStringLiteral("titre")));
    QVERIFY(RealKeys({QStringLiteral("Tab")}));
    QVERIFY(RealType(QStringLiteral("Bonjour à tous")));
    QTRY_COMPARE(Ansi(Form1->Document.SimpleValue(0).value()), QStringLiteral("Bonjour à tous"));
    QCOMPARE(Form1->Document.SimpleName(0).value(), std::string("titre"));

    // "Variables en collections": plus, "Nouvelle collection", the chooser,
    // the two values either side of ">", then the count, left for Ctrl+S to
    // apply.
    QVERIFY(RealKeys({QStringLiteral("ctrl+Tab")}));
    QTRY_COMPARE(Form1->PageControl1->currentWidget(), static_cast<QWidget*>(Form1->TabSheet2));
    Form1->PageControl1->tabBar()->setFocus(Qt::TabFocusReason);
    QVERIFY(RealKeys({QStringLiteral("Tab")}));
    QTRY_VERIFY(focusIs(Form1->BitBtn4));
    QVERIFY(RealKeys({QStringLiteral("space")}));
    QTRY_KEYBOARD_IN(Form2);
    QTRY_VERIFY(focusIs(Form2->Edit1));
    QVERIFY(RealType(QStringLiteral("fruits")));
    QVERIFY(RealKeys({QStringLiteral("Return")}));
    QTRY_KEYBOARD_IN(Form1);
    QTRY_VERIFY(focusIs(Form1->BitBtn4));
    QVERIFY(RealKeys({QStringLiteral("Tab"), QStringLiteral("Tab"), QStringLiteral("Down")}));
    QTRY_COMPARE(Form1->ComboBox1->ItemIndex(), 0);
    QCOMPARE(Form1->SpinEdit1->Value(), 101);
    QVERIFY(RealKeys({QStringLiteral("Tab"), QStringLiteral("Tab"), QStringLiteral("Tab"), QStringLiteral("Tab"),
                      QStringLiteral("Tab")}));
    QTRY_VERIFY(focusIs(Form1->Memo2));
    QVERIFY(RealType(QStringLiteral("pomme")));
    QVERIFY(RealKeys({QStringLiteral("shift+Tab"), QStringLiteral("shift+Tab"), QStringLiteral("space")}));
    QTRY_COMPARE(Form1->Label3->Caption(), QStringLiteral("2"));
    QVERIFY(RealKeys({QStringLiteral("Tab"), QStringLiteral("Tab")}));
    QTRY_VERIFY(focusIs(Form1->Memo2));
    QVERIFY(RealType(QStringLiteral("poire")));
    QVERIFY(RealKeys({QStringLiteral("shift+Tab"), QStringLiteral("shift+Tab"), QStringLiteral("shift+Tab"),
                      QStringLiteral("shift+Tab"), QStringLiteral("ctrl+a"), QStringLiteral("2")}));
    QTRY_COMPARE(Form1->SpinEdit1->Text(), std::string("2"));
    QVERIFY(focusIs(Form1->SpinEdit1->editor()));

    // Ctrl+S from the count: the real save dialog, then the count box; the
    // keyboard back in the count after each.
    QString count;
    RealUser user;
    user.When(ActiveWindowIs<QFileDialog>,
              [&] {
                  RealType(path);
                  RealKeys({QStringLiteral("Return")});
              })
        .When([] { return ActiveWindowIs<QMessageBox>() && KeyboardIn(ActiveWindowIs<QMessageBox>()); },
              [&] {
                  count = ActiveWindowIs<QMessageBox>()->text();
                  RealKeys({QStringLiteral("Return")});
              });
    QVERIFY(RealKeys({QStringLiteral("ctrl+s")}));
    QTRY_VERIFY_WITH_TIMEOUT(user.done(), 60000);
    QCOMPARE(count, QStringLiteral("1"));
    QTRY_COMPARE(ReadBytes(path), std::string(kTypical));
    QTRY_KEYBOARD_IN(Form1);
    QTRY_VERIFY(focusIs(Form1->SpinEdit1->editor()));
}

// Where a window manager lets the user minimise a dialog or a box whatever it
// asks: the dialog comes back when asked for again, and a modal box when
// the user goes back to the window it blocks, with the keyboard each time.
void DesktopTest::minimisedWindowsComeBackWhereExpected() {
    REQUIRE_WINDOW_MANAGER();
    if (!RecordedGrants().contains(QStringLiteral("MINIMIZE"))) QSKIP("this window manager minimises no dialog");
    Form1->PageControl1->setCurrentWidget(Form1->TabSheet2);
    QVERIFY(RealClick(Form1->BitBtn4));
    QTRY_KEYBOARD_IN(Form2);
    QVERIFY(Minimise(Form2));
    // A window manager may minimise the main window with it (openbox does);
    // the user brings it back from the task bar (_NET_ACTIVE_WINDOW from a
    // pager).
    if (QTest::qWaitFor([] { return Form1->isMinimized(); }, 500)) {
        QVERIFY(Xdo({QStringLiteral("windowactivate"), QString::number(Form1->winId())}));
        QTRY_VERIFY(!Form1->isMinimized());
    }
    QVERIFY(RealClick(Form1->BitBtn4));
    QTRY_VERIFY(!Form2->isMinimized());
    QTRY_KEYBOARD_IN(Form2);
    QVERIFY(RealType(QStringLiteral("fruits")));
    QTRY_COMPARE(Form2->Edit1->Text(), std::string("fruits"));
    QVERIFY(RealKeys({QStringLiteral("Return")}));
    QTRY_COMPARE(Items(Form1->ComboBox1), std::vector<std::string>{"fruits"});
    QTRY_KEYBOARD_IN(Form1);

    // The count box, minimised; the window manager may minimise the main
    // window with it (kwin does). The user then clicks the main window, or
    // brings it back from the task bar (_NET_ACTIVE_WINDOW from a pager).
    auto box = [] { return qobject_cast<QMessageBox*>(QApplication::activeModalWidget()); };
    bool back = false;
    RealUser user;
    user.When([&] { return box() && KeyboardIn(box()); }, [&] { Minimise(box()); })
        .When([&] { return box() && box()->isMinimized(); },
              [] {
                  if (Form1->isMinimized()) {
                      Xdo({QStringLiteral("windowactivate"), QString::number(Form1->winId())});
                  } else {
                      RealClick(Form1->Panel1);
                  }
              })
        .When([&] { return box() && !box()->isMinimized() && KeyboardIn(box()); },
              [&] {
                  back = true;
                  RealKeys({QStringLiteral("Return")});
              });
    toolkit::Dispatch(
        [] {
            toolkit::Application::MessageBox(QStringLiteral("1"), toolkit::Application::Title());
            return Status();
        },
        Form1->Button1);
    QVERIFY(back);
    QTRY_VERIFY(!Form1->isMinimized());
    QTRY_KEYBOARD_IN(Form1);
}

// The editor itself, started as a Wayland session without X11 starts it (no
// DISPLAY, no platform named): its main window comes up as a Wayland
// window with its caption, as the compositor's protocol log shows.
void DesktopTest::editorShowsItsWindowOnWaylandWithoutX11() {
    if (qEnvironmentVariable("ONDRELLE_WINDOW_MANAGER") != QLatin1String("wayland-only")) {
        QSKIP("needs a Wayland compositor without X11: the wayland-only run only");
    }
    QProcess editor;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.remove(QStringLiteral("DISPLAY"));
    environment.remove(QStringLiteral("QT_QPA_PLATFORM"));
    environment.insert(QStringLiteral("WAYLAND_DEBUG"), QStringLiteral("client"));
    editor.setProcessEnvironment(environment);
    editor.setProcessChannelMode(QProcess::MergedChannels);
    editor.start(QStringLiteral(ONDRELLE_BIN_DIR "/ondrelle"), QStringList{});
    QVERIFY(editor.waitForStarted(10000));
    QByteArray log;
    auto shown = [&] {
        log += editor.readAll();
        static const QRegularExpression title(
            QStringLiteral("xdg_toplevel@[0-9]+\\.set_title\\(\"Créateur de variables externes Flash\"\\)"));
        return title.match(QString::fromUtf8(log)).hasMatch() || editor.state() == QProcess::NotRunning;
    };
    QTRY_VERIFY_WITH_TIMEOUT(shown(), 20000);
    const bool running = editor.state() == QProcess::Running;
    editor.kill();
    editor.waitForFinished(10000);
    QVERIFY2(running, log.right(2000).constData());
}

QTEST_MAIN(DesktopTest)
#include "desktop_test.moc"
