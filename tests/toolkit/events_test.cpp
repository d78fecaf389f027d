// The rules every handler runs under: the error box, the guard against
// exceptions, and the nested change events of the text fields.
#include <new>
#include <stdexcept>
#include <string>
#include <vector>

#include <QContextMenuEvent>
#include <QTest>

#include "toolkit/application.h"
#include "toolkit/controls.h"
#include "toolkit/form.h"
#include "toolkit/text_controls.h"

using runtime::Status;
using toolkit::BoxIcon;

// Drives toolkit controls with simulated clicks, keys and events and checks what becomes of the
// Status or exception their handlers end with. Tests that expect a box first declare a
// ScriptedDesktop, which records each box with its text and owner, so that nobody has to close
// one. They then build a form, hang lambdas on its controls and trigger them. The lambdas write to
// counters or traces in the test's own scope, which are compared afterwards. Rows from the _data
// methods reach their tests through QFETCH.
class EventsTest : public QObject {
    Q_OBJECT

private slots:
    // Qt Test runs this once before the first test; the title set here is the caption that
    // failingHandlerShowsErrorBoxAndProgramGoesOn expects.
    void initTestCase() { toolkit::Application::SetTitle(QStringLiteral("Ondrelle")); }

    void errorBoxAddsFullStopAboveDot_data();
    void errorBoxAddsFullStopAboveDot();
    void failingHandlerShowsErrorBoxAndProgramGoesOn();
    void exceptionsAreShownNotThrown_data();
    void exceptionsAreShownNotThrown();
    void settingSameTextRunsNoHandler();
    void settingNewTextRunsChangeHandlerNested();
    void failingEditHandlerIsShownAndOuterHandlerGoesOn();
    void failingMemoHandlerEndsOuterHandler();
    void memoLinesAreJoinedWithCrLf();
    void userEditsRunChangeHandler();
    void boxesBelongToTheWindowOfTheEvent();
};

// The last character decides: a full stop is added only if it sorts above '.' (0x2E). So '/'
// (0x2F) and '5' (0x35) get one, while ')' (0x29), '-' (0x2D) and '.' itself do not.
void EventsTest::errorBoxAddsFullStopAboveDot_data() {
    QTest::addColumn<QString>("message");
    QTest::addColumn<QString>("shown");
    QTest::newRow("letter") << QStringLiteral("Fichier introuvable") << QStringLiteral("Fichier introuvable.");
    QTest::newRow("closing parenthesis") << QStringLiteral("Index de liste hors limites (-1)")
                                         << QStringLiteral("Index de liste hors limites (-1)");
    QTest::newRow("full stop already") << QStringLiteral("Fin.") << QStringLiteral("Fin.");
    QTest::newRow("slash sorts above") << QStringLiteral("a/") << QStringLiteral("a/.");
    QTest::newRow("digit sorts above") << QStringLiteral("Erreur E/S 5") << QStringLiteral("Erreur E/S 5.");
    QTest::newRow("minus sorts below") << QStringLiteral("a-") << QStringLiteral("a-");
    // In UTF-8 this ends with byte 0xA9, which is negative as a signed char; a plain signed
    // comparison would place it below '.' and lose the full stop.
    QTest::newRow("accented letter") << QStringLiteral("Accès refusé") << QStringLiteral("Accès refusé.");
    // There is no last character to look at, and the text must stay empty rather than become a
    // lone full stop.
    QTest::newRow("empty") << QString() << QString();
}

void EventsTest::errorBoxAddsFullStopAboveDot() {
    QFETCH(QString, message);
    QFETCH(QString, shown);
    QCOMPARE(toolkit::ErrorBoxText(message.toStdString()), shown);
}

void EventsTest::failingHandlerShowsErrorBoxAndProgramGoesOn() {
    toolkit::ScriptedDesktop desktop;
    toolkit::Form form;
    auto* button = new toolkit::Button(&form);
    int runs = 0;
    button->OnClick = [&] {
        ++runs;
        return Status::Fail("Accès refusé");
    };
    QTest::mouseClick(button, Qt::LeftButton);
    // The second click proves that a failure leaves the handler attached and the button working.
    QTest::mouseClick(button, Qt::LeftButton);

    QCOMPARE(runs, 2);
    QCOMPARE(desktop.boxes().size(), size_t{2});
    const toolkit::BoxRecord& box = desktop.boxes().front();
    QCOMPARE(box.caption, QStringLiteral("Ondrelle"));
    QCOMPARE(box.icon, BoxIcon::Stop);
    QCOMPARE(box.text, QStringLiteral("Accès refusé."));
    QCOMPARE(box.buttons, QStringList{QStringLiteral("OK")});
}

void EventsTest::exceptionsAreShownNotThrown_data() {
    QTest::addColumn<int>("kind");
    QTest::addColumn<QString>("shown");
    QTest::newRow("std::exception") << 0 << QStringLiteral("Panne inattendue.");
    // bad_alloc derives from std::exception, so it has to be told apart first; otherwise its
    // what() would be shown instead of this text.
    QTest::newRow("bad_alloc") << 1 << QStringLiteral("Mémoire insuffisante.");
    QTest::newRow("anything else") << 2 << QStringLiteral("Erreur inconnue.");
}

void EventsTest::exceptionsAreShownNotThrown() {
    QFETCH(int, kind);
    QFETCH(QString, shown);
    toolkit::ScriptedDesktop desktop;
    toolkit::Form form;
    auto* button = new toolkit::Button(&form);
    // The return type is spelled out because the body only throws: it would be deduced as void,
    // which gives no Status.
    button->OnClick = [kind]() -> Status {
        if (kind == 0) throw std::runtime_error("Panne inattendue");
        if (kind == 1) throw std::bad_alloc();
        throw 42;
    };
    QTest::mouseClick(button, Qt::LeftButton);
    QCOMPARE(desktop.boxes().size(), size_t{1});
    QCOMPARE(desktop.boxes().front().text, shown);
}

void EventsTest::settingSameTextRunsNoHandler() {
    toolkit::ScriptedDesktop desktop;
    toolkit::Form form;
    auto* edit = new toolkit::Edit(&form);
    auto* memo = new toolkit::Memo(&form);
    edit->SetText("nom");
    QVERIFY(memo->SetText("ligne 1\r\nligne 2").ok());
    // The handlers are attached only after the first SetText calls, so the counters see nothing
    // but the repeated texts.
    int editRuns = 0;
    int memoRuns = 0;
    edit->OnChange = [&] { return ++editRuns, Status(); };
    memo->OnChange = [&] { return ++memoRuns, Status(); };

    edit->SetText("nom");
    QVERIFY(memo->SetText("ligne 1\r\nligne 2").ok());
    QCOMPARE(editRuns, 0);
    QCOMPARE(memoRuns, 0);
}

void EventsTest::settingNewTextRunsChangeHandlerNested() {
    toolkit::ScriptedDesktop desktop;
    toolkit::Form form;
    auto* button = new toolkit::Button(&form);
    auto* edit = new toolkit::Edit(&form);
    auto* memo = new toolkit::Memo(&form);
    std::vector<std::string> trace;
    // The comma expression records the text, then yields a default Status, which counts as
    // success.
    edit->OnChange = [&] { return trace.push_back("Edit:" + edit->Text()), Status(); };
    memo->OnChange = [&] { return trace.push_back("Memo:" + memo->Text()), Status(); };
    button->OnClick = [&] {
        trace.push_back("begin");
        edit->SetText("titre");
        RUNTIME_TRY(memo->SetText("Bonjour"));
        trace.push_back("end");
        return Status();
    };
    QTest::mouseClick(button, Qt::LeftButton);
    // Each change handler runs inside its SetText call; if the events were queued, "end" would
    // come before the two texts.
    QCOMPARE(trace, (std::vector<std::string>{"begin", "Edit:titre", "Memo:Bonjour", "end"}));
    QVERIFY(desktop.boxes().empty());
}

// The edit's SetText hands no Status back to its caller, so a failure in OnChange goes to a box of
// its own and the click handler cannot see it.
void EventsTest::failingEditHandlerIsShownAndOuterHandlerGoesOn() {
    toolkit::ScriptedDesktop desktop;
    toolkit::Form form;
    auto* button = new toolkit::Button(&form);
    auto* edit = new toolkit::Edit(&form);
    bool outerFinished = false;
    size_t boxesWhenOuterGoesOn = 0;
    edit->OnChange = [&] { return Status::Fail("Index de liste hors limites (-1)"); };
    button->OnClick = [&] {
        edit->SetText("titre");
        boxesWhenOuterGoesOn = desktop.boxes().size();
        outerFinished = true;
        return Status();
    };
    QTest::mouseClick(button, Qt::LeftButton);
    QVERIFY(outerFinished);
    // The box was shown at once, before the outer handler went on.
    QCOMPARE(boxesWhenOuterGoesOn, size_t{1});
    QCOMPARE(desktop.boxes().size(), size_t{1});
    QCOMPARE(desktop.boxes().front().text, QStringLiteral("Index de liste hors limites (-1)"));
    // The failure does not undo the change: the new text stays.
    QCOMPARE(edit->Text(), std::string("titre"));
}

// Unlike the edit, the memo returns its handler's failure from SetText; RUNTIME_TRY then leaves
// the click handler with it.
void EventsTest::failingMemoHandlerEndsOuterHandler() {
    toolkit::ScriptedDesktop desktop;
    toolkit::Form form;
    auto* button = new toolkit::Button(&form);
    auto* memo = new toolkit::Memo(&form);
    bool outerFinished = false;
    memo->OnChange = [] { return Status::Fail("Le texte dépasse la capacité du mémo"); };
    button->OnClick = [&] {
        RUNTIME_TRY(memo->SetText("valeur"));
        outerFinished = true;
        return Status();
    };
    QTest::mouseClick(button, Qt::LeftButton);
    QVERIFY(!outerFinished);
    // One box, not two: the failure is shown when the click handler ends with it, and not by the
    // memo as well.
    QCOMPARE(desktop.boxes().size(), size_t{1});
    QCOMPARE(desktop.boxes().front().text, QStringLiteral("Le texte dépasse la capacité du mémo."));
}

void EventsTest::memoLinesAreJoinedWithCrLf() {
    toolkit::Form form;
    auto* memo = new toolkit::Memo(&form);
    int runs = 0;
    memo->OnChange = [&] { return ++runs, Status(); };
    // Every kind of line break reads back as CR LF; the text differs from
    // what is shown, so the handler runs.
    QVERIFY(memo->SetText("a\nb\rc\r\nd").ok());
    // The CR LF pair counts as one break, so "c" and "d" have no empty line between them.
    QCOMPARE(memo->Text(), std::string("a\r\nb\r\nc\r\nd"));
    // One assignment is one change, however many lines it brings.
    QCOMPARE(runs, 1);
    // A no-break space stays what it is.
    QVERIFY(memo->SetText("x\xA0y").ok());
    // Qt's toPlainText() turns no-break spaces into plain ones, which this comparison would catch.
    QCOMPARE(memo->Text(), std::string("x\xA0y"));
}

void EventsTest::userEditsRunChangeHandler() {
    toolkit::ScriptedDesktop desktop;
    toolkit::Form form;
    auto* edit = new toolkit::Edit(&form);
    auto* memo = new toolkit::Memo(&form);
    edit->setGeometry(0, 0, 100, 21);
    memo->setGeometry(0, 30, 100, 60);
    std::vector<std::string> edits;
    std::vector<std::string> memos;
    edit->OnChange = [&] { return edits.push_back(edit->Text()), Status(); };
    memo->OnChange = [&] { return memos.push_back(memo->Text()), Status(); };

    QTest::keyClicks(edit, QStringLiteral("ab"));
    QTest::keyClicks(memo, QStringLiteral("x"));
    QTest::keyClick(memo, Qt::Key_Return);
    QTest::keyClicks(memo, QStringLiteral("y"));
    QCOMPARE(edits, (std::vector<std::string>{"a", "ab"}));
    // Return alone is already a change, and the empty last line reads back as a trailing CR LF.
    QCOMPARE(memos, (std::vector<std::string>{"x", "x\r\n", "x\r\ny"}));
}

// A box belongs to the window whose control's event failed, whichever window
// is active: the dialog's refusal to the dialog, a context menu's item to the
// window the menu opened over, a timer's tick to its form.
void EventsTest::boxesBelongToTheWindowOfTheEvent() {
    toolkit::ScriptedDesktop desktop;
    toolkit::Form main;
    toolkit::Form dialog;
    const toolkit::Event fail = [] { return Status::Fail("Refus"); };
    auto* ok = new toolkit::Button(&dialog);
    ok->OnClick = fail;
    auto* panel = new toolkit::Panel(&main);
    auto* menu = new toolkit::PopupMenu(&main);
    panel->SetPopupMenu(menu);
    toolkit::MenuItem* item = menu->AddItem(QStringLiteral("Debug"));
    item->OnClick = fail;
    auto* timer = new toolkit::Timer(&main);
    timer->OnTimer = [timer] {
        // Stopping first keeps this to one tick; at an interval of 1 ms further boxes could push
        // the count past the three awaited below.
        timer->SetEnabled(false);
        return Status::Fail("Refus");
    };
    main.show();
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));

    QTest::mouseClick(ok, Qt::LeftButton);
    QContextMenuEvent opened(QContextMenuEvent::Mouse, QPoint(1, 1), panel->mapToGlobal(QPoint(1, 1)));
    QApplication::sendEvent(panel, &opened);
    QTRY_VERIFY(menu->isVisible());
    // actionGeometry() is in the menu's own coordinates, so the click lands in the middle of the
    // item.
    QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(item).center());
    timer->SetInterval(1);
    // Started last so that its box comes third; the owners are compared in order.
    timer->SetEnabled(true);
    // The tick needs a running event loop, which QTRY_COMPARE provides while it waits.
    QTRY_COMPARE(desktop.boxOwners().size(), size_t{3});
    QCOMPARE(desktop.boxOwners(), (std::vector<QWidget*>{&dialog, &main, &main}));
}

// Supplies main() with a QApplication; the moc output is included after it because the Q_OBJECT
// class is defined in a .cpp file.
QTEST_MAIN(EventsTest)
#include "events_test.moc"
