// The editor's shell through its real windows: start-up, the file buttons,
// the debug view, the splash, the About box and quitting.
#include <memory>
#include <string>
#include <thread>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QContextMenuEvent>
#include <QMenu>
#include <QScreen>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include "document/variables_file.h"
#include "editor/Project1.h"
#include "editor/Unit1.h"
#include "editor/Unit2.h"
#include "editor/Unit3.h"
#include "editor/Unit4.h"
#include "pages_testing.h"
#include "runtime/messages.h"
#include "toolkit/ansi_text.h"
#include "toolkit/application.h"
#include "toolkit_testing.h"

using toolkit::BoxIcon;

namespace {

// Holds both kinds of variable. fruitsmax=2 announces the collection "fruits", whose values are
// fruits1 and fruits2; titre belongs to no collection and is a simple variable. Its value is
// escaped: %20 is a space and %E0 the ANSI byte of à. The open tests read this text, and
// saveShowsCollectionCountThenWritesTheFile() expects exactly these bytes back.
const char* const kSample = "fruitsmax=2&fruits1=pomme&fruits2=poire&titre=Bonjour%20%E0%20tous";

using pages_testing::ChoosePanelMenuItem;
using pages_testing::Items;
using pages_testing::ReadBytes;
using pages_testing::WriteBytes;

using pages_testing::Shown;

// Within the few pixels of a frame the platform adds once the window shows.
bool CentredOnScreen(const QWidget* window) {
    // manhattanLength() adds the horizontal and vertical distances, so an offset of (2, 2) passes
    // and (3, 2) does not.
    const QPoint off = window->frameGeometry().center() - window->screen()->availableGeometry().center();
    return off.manhattanLength() <= 4;
}

}  // namespace

// Starts the editor with StartUp() for each test and works its windows through clicks, keys and
// running timers. File dialogs and message boxes go to desktop_: a test sets the answer before it
// presses the button, then reads the recorded requests and boxes. Files are kept in a temporary
// folder made for the test. Start-up leaves the splash timers running, so a test that depends on
// the active window first calls ActivateWithoutSplash(), while the splash tests let the timers
// tick.
class ShellTest : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void startUpShowsTheMainWindowAlone();
    void mainWindowFrame();
    void openCancelledChangesNothing();
    void openFillsTheListsAndLeavesTheFields();
    void openFailureShowsErrorAndKeepsDocument_data();
    void openFailureShowsErrorAndKeepsDocument();
    void saveCancelledShowsNoBox();
    void saveShowsCollectionCountThenWritesTheFile();
    void saveEmptyDocumentShowsZero();
    void saveFailureShowsErrorAfterTheCount();
    void openAndSaveShowTheBusyCursorWhateverTheOutcome_data();
    void openAndSaveShowTheBusyCursorWhateverTheOutcome();
    void debugTogglesOuterHeight();
    void splashShownOnFirstTickAndHiddenByTimer1();
    void splashHiddenByPictureClickNotByLabel();
    void aboutFromButtonAndFromPanelMenu();
    void newCollectionDialogFrameAndKeys();
    void secondaryCloseBoxesOnlyHide();
    void quitEndsTheEventLoopWithoutQuestion_data();
    void quitEndsTheEventLoopWithoutQuestion();

private:
    // Stops the splash timers, whose window would take the activation on
    // some platforms, hides the splash if the first tick already showed it,
    // then shows `window` active.
    static bool ActivateWithoutSplash(QWidget& window) {
        // Stopped before the wait in ShowActive(), which processes events and would let a tick
        // bring the splash up.
        Form1->Timer1->SetEnabled(false);
        Form1->Timer2->SetEnabled(false);
        Form3->Hide();
        return toolkit_testing::ShowActive(window);
    }

    std::unique_ptr<toolkit::ScriptedDesktop> desktop_;
    // Removes the folder and its files when reset, so each test starts with an empty one.
    std::unique_ptr<QTemporaryDir> dir_;
    pages_testing::ListModelTesters modelTesters_;
};

void ShellTest::init() {
    desktop_ = std::make_unique<toolkit::ScriptedDesktop>();
    dir_ = std::make_unique<QTemporaryDir>();
    // Unlike StartForms(), this leaves both splash timers enabled, as the start-up and splash
    // tests need.
    StartUp();
    modelTesters_ = pages_testing::TestListModels();
}

void ShellTest::cleanup() {
    // The testers watch models that belong to Form1->Document, so they go before the forms do.
    modelTesters_ = {};
    DestroyForms();
    desktop_.reset();
    dir_.reset();
}

void ShellTest::startUpShowsTheMainWindowAlone() {
    QCOMPARE(toolkit::Application::Title(), QStringLiteral("Ondrelle"));
    QVERIFY(Form1->Visible());
    QVERIFY(!Form2->Visible());
    QVERIFY(!Form3->Visible());
    QVERIFY(!Form4->Visible());
    QCOMPARE(Form1->Document, document::VariableDocument());
    QCOMPARE(Form1->Document.NextSlot(), 0);
    QVERIFY(Form1->Timer1->Enabled());
    QCOMPARE(Form1->Timer1->Interval(), 3000);
    QVERIFY(Form1->Timer2->Enabled());
    // Due after 1 ms, but a timer fires only while events are processed. These checks process
    // none, so the splash is still hidden above.
    QCOMPARE(Form1->Timer2->Interval(), 1);
    QCOMPARE(Form1->PageControl1->currentWidget(), Form1->TabSheet1);
    QVERIFY(desktop_->boxes().empty());
}

void ShellTest::mainWindowFrame() {
    QCOMPARE(Form1->Caption(), QStringLiteral("Créateur de variables externes Flash"));
    QCOMPARE(Form1->size(), QSize(490, 291));
    QCOMPARE(Form1->pos(), QPoint(217, 214));
    // Equal limits are what keep the user from resizing the window.
    QCOMPARE(Form1->minimumSize(), Form1->maximumSize());
    QVERIFY(!(Form1->windowFlags() & (Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint)));
    QCOMPARE(Form1->font().pixelSize(), 11);
    QVERIFY(!Form1->windowIcon().isNull());
    QCOMPARE(Form1->PageControl1->geometry(), QRect(0, 0, 489, 257));
    QCOMPARE(Form1->PageControl1->tabText(0), QStringLiteral("Variables simples"));
    QCOMPARE(Form1->PageControl1->tabText(1), QStringLiteral("Variables en collections"));

    const struct {
        toolkit::Button* button;
        QString caption;
        QRect bounds;
    } row[] = {{Form1->Button2, QStringLiteral("Ouvrir"), {0, 264, 89, 25}},
               {Form1->Button1, QStringLiteral("Enregistrer"), {88, 264, 89, 25}},
               {Form1->Button4, QStringLiteral("A Propos"), {184, 264, 73, 25}},
               {Form1->Button3, QStringLiteral("Quitter"), {400, 264, 89, 25}}};
    for (const auto& b : row) {
        QCOMPARE(b.button->text(), b.caption);
        QCOMPARE(b.button->geometry(), b.bounds);
    }
    QCOMPARE(Form1->Button4->cursor().shape(), Qt::WhatsThisCursor);
    QCOMPARE(Form1->Panel1->geometry(), QRect(344, 264, 49, 25));
    QCOMPARE(Form1->Panel1->frameShape(), QFrame::NoFrame);
    // Both lists start at 296, below the window's height of 291, so they stay out of sight until
    // the debug view makes the window taller.
    QCOMPARE(Form1->ListBox4->geometry(), QRect(8, 296, 217, 161));
    QCOMPARE(Form1->ListBox3->geometry(), QRect(232, 296, 257, 161));

    const QList<QAction*> menu = Form1->PopupMenu1->actions();
    QCOMPARE(menu.size(), qsizetype{3});
    QCOMPARE(menu[0]->text(), QStringLiteral("Debug"));
    QVERIFY(menu[1]->isSeparator());
    QCOMPARE(menu[2]->text(), QStringLiteral("A propos"));
}

void ShellTest::openCancelledChangesNothing() {
    // With a variable present, an open that cleared the document before asking for the file would
    // be noticed.
    Form1->Document.AddSimpleVariable("a", "b");
    const document::VariableDocument before = Form1->Document;
    desktop_->CancelFileDialog();
    QTest::mouseClick(Form1->Button2, Qt::LeftButton);
    QCOMPARE(desktop_->fileDialogs().size(), size_t{1});
    const toolkit::FileDialogRequest& dialog = desktop_->fileDialogs().front();
    QCOMPARE(dialog.kind, toolkit::FileDialogKind::Open);
    QCOMPARE(dialog.filter, QStringLiteral("Flash 4 Variables file|*.flv|Tous|*.*"));
    QCOMPARE(dialog.defaultExt, QStringLiteral(".flv"));
    QCOMPARE(Form1->Document, before);
    QVERIFY(desktop_->boxes().empty());
}

void ShellTest::openFillsTheListsAndLeavesTheFields() {
    const QString path = dir_->filePath(QStringLiteral("exemple.flv"));
    WriteBytes(path, kSample);
    // What the fields' own handlers make of these texts is the pages' affair.
    Form1->Edit1->SetText("avant");
    (void)Form1->Memo2->SetText("valeur");
    // Drops any box the two fields may have caused, so that the check after the open sees the
    // open's own boxes alone.
    desktop_->Forget();
    desktop_->ChooseFile(path);
    QTest::mouseClick(Form1->Button2, Qt::LeftButton);

    QVERIFY(desktop_->boxes().empty());
    QCOMPARE(Form1->Document.SimpleNames(), std::vector<std::string>{"titre"});
    QCOMPARE(Items(Form1->ListBox1), std::vector<std::string>{"titre"});
    // The list shows the decoded value: %20 has become a space and %E0 one byte.
    QCOMPARE(Items(Form1->ListBox3), std::vector<std::string>{"Bonjour \xE0 tous"});
    QCOMPARE(Items(Form1->ListBox4), std::vector<std::string>{"0"});
    QCOMPARE(Form1->ComboBox1->Count(), 1);
    QCOMPARE(Form1->ComboBox1->Item(0).value(), std::string("fruits"));
    // -1 means that nothing is chosen. Opening fills the lists but picks no entry in them.
    QCOMPARE(Form1->ComboBox1->ItemIndex(), -1);
    QCOMPARE(Form1->ListBox1->ItemIndex(), -1);
    QCOMPARE(Form1->Edit1->Text(), std::string("avant"));
    QCOMPARE(Form1->Memo2->Text(), std::string("valeur"));
    // With no collection chosen, the count of 2 read from the file shows neither here nor in the
    // track bar.
    QCOMPARE(Form1->SpinEdit1->Value(), 100);
    QCOMPARE(Form1->TrackBar1->Max(), 99);
    QCOMPARE(Form1->Label3->Caption(), QStringLiteral("1"));
}

void ShellTest::openFailureShowsErrorAndKeepsDocument_data() {
    QTest::addColumn<QString>("file");
    QTest::addColumn<QByteArray>("content");  // nothing: the file does not exist
    QTest::addColumn<QString>("shown");
    QTest::newRow("missing file") << QStringLiteral("absent.flv") << QByteArray() << Shown(runtime::IoMessage(2));
    // x=1 is valid and comes before the bad count, so a reader that changed the document as it
    // went along would already have replaced it when it fails.
    QTest::newRow("count not a number") << QStringLiteral("faux.flv") << QByteArray("x=1&amax=deux&a1=b")
                                        << Shown(runtime::InvalidIntegerMessage("deux"));
}

// Opens a good file first, so that there are a document and filled lists to lose when the second
// open fails.
void ShellTest::openFailureShowsErrorAndKeepsDocument() {
    QFETCH(QString, file);
    QFETCH(QByteArray, content);
    QFETCH(QString, shown);
    const QString good = dir_->filePath(QStringLiteral("exemple.flv"));
    WriteBytes(good, kSample);
    desktop_->ChooseFile(good);
    QTest::mouseClick(Form1->Button2, Qt::LeftButton);
    const document::VariableDocument before = Form1->Document;

    const QString bad = dir_->filePath(file);
    // Empty content means the file is not made at all, which is the "missing file" row.
    if (!content.isEmpty()) WriteBytes(bad, content.toStdString());
    desktop_->ChooseFile(bad);
    QTest::mouseClick(Form1->Button2, Qt::LeftButton);

    QCOMPARE(desktop_->boxes().size(), size_t{1});
    const toolkit::BoxRecord& box = desktop_->boxes().front();
    QCOMPARE(box.caption, QStringLiteral("Ondrelle"));
    QCOMPARE(box.icon, BoxIcon::Stop);
    QCOMPARE(box.text, shown);
    QCOMPARE(box.buttons, QStringList{QStringLiteral("OK")});
    QCOMPARE(Form1->Document, before);
    // The lists are compared too, since they could have been emptied although the document was
    // kept.
    QCOMPARE(Items(Form1->ListBox1), std::vector<std::string>{"titre"});
    QCOMPARE(Items(Form1->ListBox4), std::vector<std::string>{"0"});
}

void ShellTest::saveCancelledShowsNoBox() {
    desktop_->CancelFileDialog();
    QTest::mouseClick(Form1->Button1, Qt::LeftButton);
    QCOMPARE(desktop_->fileDialogs().size(), size_t{1});
    QCOMPARE(desktop_->fileDialogs().front().kind, toolkit::FileDialogKind::Save);
    QCOMPARE(desktop_->fileDialogs().front().filter, QStringLiteral("Flash 4 Variables file|*.flv|Tous|*.*"));
    QCOMPARE(desktop_->fileDialogs().front().defaultExt, QStringLiteral(".flv"));
    QVERIFY(desktop_->boxes().empty());
    // Not even an empty file may be left behind. The folder is new for this test, so anything in
    // it would come from the save.
    QVERIFY(QDir(dir_->path()).isEmpty());
}

void ShellTest::saveShowsCollectionCountThenWritesTheFile() {
    DocumentModel& doc = Form1->Document;
    const int slot = doc.CreateCollection("fruits").value();
    // The last index is one less than the count in the file: 1 here is written as fruitsmax=2, and
    // values 1 and 2 become fruits1 and fruits2.
    QVERIFY(doc.SetLastIndex(slot, 1).ok());
    QVERIFY(doc.SetValue(slot, 1, "pomme").ok());
    QVERIFY(doc.SetValue(slot, 2, "poire").ok());
    // The document takes plain bytes; the escapes %20 and %E0 come in when the file is written.
    doc.AddSimpleVariable("titre", "Bonjour \xE0 tous");
    const QString path = dir_->filePath(QStringLiteral("sortie.flv"));
    desktop_->ChooseFile(path);
    QTest::mouseClick(Form1->Button1, Qt::LeftButton);

    QCOMPARE(desktop_->boxes().size(), size_t{1});
    const toolkit::BoxRecord& box = desktop_->boxes().front();
    QCOMPARE(box.caption, QStringLiteral("Ondrelle"));
    // A count box has no icon, whereas an error box has the Stop icon.
    QCOMPARE(box.icon, BoxIcon::None);
    QCOMPARE(box.text, QStringLiteral("1"));
    QCOMPARE(box.buttons, QStringList{QStringLiteral("OK")});
    // Comparing whole files also fixes the order, with the collection before the simple variable,
    // and the absence of a line end.
    QCOMPARE(ReadBytes(path), std::string(kSample));
}

void ShellTest::saveEmptyDocumentShowsZero() {
    const QString path = dir_->filePath(QStringLiteral("vide.flv"));
    desktop_->ChooseFile(path);
    QTest::mouseClick(Form1->Button1, Qt::LeftButton);
    QCOMPARE(desktop_->boxes().size(), size_t{1});
    QCOMPARE(desktop_->boxes().front().text, QStringLiteral("0"));
    // Checked separately because ReadBytes() returns an empty string for a missing file too.
    QVERIFY(QFile::exists(path));
    QCOMPARE(ReadBytes(path), std::string());
}

void ShellTest::saveFailureShowsErrorAfterTheCount() {
    // The folder "absent" is never made, so the file cannot be created.
    const QString path = dir_->filePath(QStringLiteral("absent/sortie.flv"));
    desktop_->ChooseFile(path);
    QTest::mouseClick(Form1->Button1, Qt::LeftButton);
    // The count is shown before the outcome of the write is known, so a failed save gives two
    // boxes: the count, then the error.
    QCOMPARE(desktop_->boxes().size(), size_t{2});
    QCOMPARE(desktop_->boxes()[0].text, QStringLiteral("0"));
    QCOMPARE(desktop_->boxes()[1].icon, BoxIcon::Stop);
    QCOMPARE(desktop_->boxes()[1].text, Shown(runtime::IoMessage(3)));
}

void ShellTest::openAndSaveShowTheBusyCursorWhateverTheOutcome_data() {
    QTest::addColumn<QByteArray>("content");  // what the pipe carries
    QTest::addColumn<bool>("fails");
    QTest::newRow("open") << QByteArray(kSample) << false;
    // The pipe opens and delivers its bytes, and the count "deux" is refused only afterwards, so
    // the cursor has to be given back on the way out of an error.
    QTest::newRow("open that fails") << QByteArray("amax=deux") << true;
}

// The file is a named pipe whose other end a thread opens: the thread sees
// the cursor while the editor waits on the pipe, inside the open. A save
// gives the cursor back too, written or failed.
void ShellTest::openAndSaveShowTheBusyCursorWhateverTheOutcome() {
    QFETCH(QByteArray, content);
    QFETCH(bool, fails);
    const QByteArray pipe = QFile::encodeName(dir_->filePath(QStringLiteral("tube.flv")));
    QCOMPARE(::mkfifo(pipe.constData(), 0600), 0);
    // Set by the thread and read here after join(), which puts the two in order without a lock. It
    // starts as the arrow, so a thread that saw no override cursor makes the comparison fail.
    Qt::CursorShape during = Qt::ArrowCursor;
    std::thread writer([&] {
        // Opening the pipe waits for the editor to open its end.
        const int fd = ::open(pipe.constData(), O_WRONLY);
        // Leaves `during` as the arrow, and the comparison after join() reports it.
        if (fd < 0) return;
        // Read before anything is written: the editor is still waiting for the content, so its
        // open cannot have finished.
        const QCursor* cursor = QGuiApplication::overrideCursor();
        during = cursor ? cursor->shape() : Qt::ArrowCursor;
        (void)!::write(fd, content.constData(), size_t(content.size()));
        ::close(fd);
    });
    desktop_->ChooseFile(QFile::decodeName(pipe));
    QTest::mouseClick(Form1->Button2, Qt::LeftButton);
    writer.join();
    QCOMPARE(during, Qt::WaitCursor);
    // Override cursors form a stack. A null pointer means it is empty, so each cursor that was set
    // has been taken back.
    QCOMPARE(QGuiApplication::overrideCursor(), nullptr);
    QCOMPARE(desktop_->boxes().size(), fails ? size_t{1} : size_t{0});
    QCOMPARE(Form1->ComboBox1->Count(), fails ? 0 : 1);

    // The first path can be written; the second lies in a folder that does not exist.
    for (const QString& saved : {QStringLiteral("sortie.flv"), QStringLiteral("absent/sortie.flv")}) {
        desktop_->ChooseFile(dir_->filePath(saved));
        QTest::mouseClick(Form1->Button1, Qt::LeftButton);
        QCOMPARE(QGuiApplication::overrideCursor(), nullptr);
    }
    // After the failed open the document is still empty, and so is the saved file; after the good
    // one the file has content.
    QCOMPARE(ReadBytes(dir_->filePath(QStringLiteral("sortie.flv"))).empty(), fails);
}

void ShellTest::debugTogglesOuterHeight() {
    QVERIFY(ActivateWithoutSplash(*Form1));
    // Height() counts the window's frame and title: 318 outside for the 291 inside that size()
    // gives, a difference of 27.
    QCOMPARE(Form1->Height(), 318);
    ChoosePanelMenuItem(Form1->Debug1);
    // 170 more than before, which takes the inside from 291 to 461, enough for the lists that end
    // at 296 + 161 = 457.
    QCOMPARE(Form1->Height(), 488);
    // The strip with the two lists is inside the window now.
    QVERIFY(Form1->rect().contains(Form1->ListBox3->geometry()));
    QVERIFY(Form1->rect().contains(Form1->ListBox4->geometry()));
    ChoosePanelMenuItem(Form1->Debug1);
    QCOMPARE(Form1->Height(), 318);
    QCOMPARE(Form1->size(), QSize(490, 291));
}

void ShellTest::splashShownOnFirstTickAndHiddenByTimer1() {
    // The wait runs the event loop, and that is what lets Timer2 tick.
    QTRY_VERIFY(Form3->Visible());
    // Timer2 is stopped once it has shown the splash; otherwise it would go on ticking every
    // millisecond.
    QVERIFY(!Form1->Timer2->Enabled());
    QVERIFY(Form1->Timer1->Enabled());
    QCOMPARE(Form3->size(), QSize(483, 262));
    QVERIFY(Form3->windowFlags() & Qt::WindowStaysOnTopHint);
    QVERIFY(Form3->windowFlags() & Qt::FramelessWindowHint);
    QVERIFY(CentredOnScreen(Form3));
    // Timer1 ticks after 3000 ms, so this limit leaves twice that time.
    QTRY_VERIFY_WITH_TIMEOUT(!Form3->Visible(), 6000);
    QVERIFY(!Form1->Timer1->Enabled());
}

void ShellTest::splashHiddenByPictureClickNotByLabel() {
    QTRY_VERIFY(Form3->Visible());
    QCOMPARE(Form3->Label1->geometry(), QRect(422, 224, 59, 13));
    QCOMPARE(Form3->Label1->Caption(), QStringLiteral("Version1.0.0"));
    QVERIFY(Form3->Label1->alignment() & Qt::AlignRight);
    QVERIFY(!Form3->Label1->autoFillBackground());

    // The label keeps the click to itself: the splash stays, and Timer1 goes on running to hide it
    // later.
    QTest::mouseClick(Form3->Label1, Qt::LeftButton);
    QVERIFY(Form3->Visible());
    QVERIFY(Form1->Timer1->Enabled());

    // The point (100, 100) is well away from the label, which starts at x = 422.
    QTest::mouseClick(Form3->Image1, Qt::LeftButton, {}, QPoint(100, 100));
    QVERIFY(!Form3->Visible());
    // The click stops Timer1 too, as nothing is left for it to hide.
    QVERIFY(!Form1->Timer1->Enabled());
}

void ShellTest::aboutFromButtonAndFromPanelMenu() {
    QVERIFY(ActivateWithoutSplash(*Form1));
    QTest::mouseClick(Form1->Button4, Qt::LeftButton);
    QVERIFY(Form4->Visible());
    QCOMPARE(Form4->Caption(), QStringLiteral("About"));
    QCOMPARE(Form4->size(), QSize(305, 107));
    QVERIFY(Form4->windowFlags() & Qt::WindowStaysOnTopHint);
    QCOMPARE(Form4->Label1->font().pixelSize(), 19);
    QCOMPARE(Form4->Button1->geometry(), QRect(112, 88, 97, 17));
    QTRY_VERIFY(CentredOnScreen(Form4));  // once the window manager has framed it
    // Shown without blocking: the main window still takes clicks.
    QVERIFY(!QApplication::activeModalWidget());

    QTest::mouseClick(Form4->Button1, Qt::LeftButton);
    QVERIFY(!Form4->Visible());

    // Form4 was hidden just above, so it is the menu entry that brings it back.
    ChoosePanelMenuItem(Form1->Apropos1);
    QVERIFY(Form4->Visible());
}

void ShellTest::newCollectionDialogFrameAndKeys() {
    QCOMPARE(Form2->Caption(), QStringLiteral("Nouvelle collection"));
    QCOMPARE(Form2->size(), QSize(319, 77));
    QVERIFY(Form2->windowFlags() & Qt::WindowStaysOnTopHint);
    // Window types share bits, and Qt::Tool includes those of Qt::Dialog. Comparing the masked
    // value tells them apart where a plain & test would not.
    QCOMPARE(Form2->windowFlags() & Qt::WindowType_Mask, Qt::Dialog);
    QCOMPARE(Form2->Edit1->geometry(), QRect(16, 24, 281, 21));
    QCOMPARE(Form2->Button1->text(), QStringLiteral("Ok"));
    QCOMPARE(Form2->Button2->text(), QStringLiteral("Annuler"));

    int presses = 0;
    // Replaces the dialog's own handler, so a press is counted and does nothing else; the dialog
    // therefore stays open after Enter. The counter is a local variable, so the button may be
    // pressed only while this function runs.
    Form2->Button1->OnClick = [&] { return ++presses, runtime::Status(); };
    QVERIFY(ActivateWithoutSplash(*Form2));
    Form2->Edit1->setFocus();
    QTest::keyClicks(Form2->Edit1, QStringLiteral("fruits"));
    QTest::keyClick(Form2->Edit1, Qt::Key_Return);
    QCOMPARE(presses, 1);
    // A Qt dialog normally closes on Escape; this one has to stay open and keep its text.
    QTest::keyClick(Form2->Edit1, Qt::Key_Escape);
    QVERIFY(Form2->Visible());
    QCOMPARE(Form2->Edit1->Text(), std::string("fruits"));
    // Enter on a button that has the focus presses that button.
    int cancels = 0;
    Form2->Button2->OnClick = [&] { return ++cancels, runtime::Status(); };
    Form2->Button2->setFocus();
    QTest::keyClick(Form2->Button2, Qt::Key_Return);
    QCOMPARE(cancels, 1);
    // Still 1: Enter went to the focused "Annuler" and did not press "Ok" as well.
    QCOMPARE(presses, 1);
}

void ShellTest::secondaryCloseBoxesOnlyHide() {
    // The close boxes are pressed inside the program's event loop, which
    // goes on: only the watchdog ends it.
    QTimer::singleShot(0, Form1, [] {
        // The casts give the list one element type, since the two pointers are of different
        // classes.
        for (toolkit::Form* form : {static_cast<toolkit::Form*>(Form2), static_cast<toolkit::Form*>(Form4)}) {
            form->Show();
            form->close();
        }
        // The 50 ms leave time for a quit caused by the closing to take effect first. Run() would
        // then return something other than 7, such as the 0 of a normal quit.
        QTimer::singleShot(50, [] { QCoreApplication::exit(7); });
    });
    QCOMPARE(toolkit::Application::Run(), 7);
    QVERIFY(!toolkit::Application::Terminated());
    QVERIFY(!Form2->Visible());
    QVERIFY(!Form4->Visible());
    QVERIFY(Form1->Visible());
}

void ShellTest::quitEndsTheEventLoopWithoutQuestion_data() {
    QTest::addColumn<bool>("closeBox");
    QTest::newRow("Quitter") << false;
    QTest::newRow("close box") << true;
}

void ShellTest::quitEndsTheEventLoopWithoutQuestion() {
    QFETCH(bool, closeBox);
    // An unsaved change, so that a question about saving would have a reason to appear.
    Form1->Document.AddSimpleVariable("non", "enregistré");
    // Waits for the event loop: the action runs once Run() below has started it, as it would for a
    // user.
    QTimer::singleShot(0, Form1, [closeBox] {
        if (closeBox) {
            Form1->close();
        } else {
            QTest::mouseClick(Form1->Button3, Qt::LeftButton);
        }
    });
    QTimer watchdog;
    // Should neither way of quitting end the loop, this does so after 5 seconds with code 1, so
    // the test fails instead of hanging.
    watchdog.callOnTimeout([] { QCoreApplication::exit(1); });
    watchdog.start(5000);
    QCOMPARE(toolkit::Application::Run(), 0);
    // Tells a real quit from a loop that merely ended: in secondaryCloseBoxesOnlyHide() the loop
    // ends as well, but Terminated() stays false.
    QVERIFY(toolkit::Application::Terminated());
    QVERIFY(desktop_->boxes().empty());
    // A save dialog opened on the way out would be a question too.
    QVERIFY(desktop_->fileDialogs().empty());
}

QTEST_MAIN(ShellTest)
#include "shell_test.moc"
