// The editor under a long run of random user actions, all through real input
// events: clicks on every button, list row and chooser entry, typing and
// pasting into every field (characters the code page lacks, CR LF, "&", "="
// and "%" included), any text in the spin box, slider keys, saving and
// opening the files it wrote and a UTF-8 one, "Debug" and the About box.
//
// After every action the document keeps its invariants and the lists mirror
// it; after every save the file reads back to the same content and writes the
// same bytes again; the only boxes are the count before a save and the
// failures the editor defines. Anything else fails the test, which prints the
// seed and every action so far to replay the run.
//
// ONDRELLE_SOAK_ACTIONS (default 300) and ONDRELLE_SOAK_SEED (default fixed)
// set the run's length and its seed.
#include <functional>
#include <memory>
#include <random>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include <QContextMenuEvent>
#include <QFileInfo>
#include <QMenu>
#include <QRegularExpression>
#include <QTabBar>
#include <QTemporaryDir>
#include <QTest>

#include "document/text_encoding.h"
#include "document/variable_document.h"
#include "document/variables_file.h"
#include "editor/Unit4.h"
#include "pages_testing.h"
#include "runtime/messages.h"
#include "toolkit/list_controls.h"

using namespace pages_testing;
using document::VariableDocument;

namespace {

constexpr unsigned kDefaultSeed = 20261222;
constexpr int kDefaultActions = 300;

// An unset, empty or non-numeric variable leaves ok false and gives the fallback. The result is
// narrowed to int, yet a seed above the int range survives init()'s cast back to unsigned:
// 4294967295 becomes -1 here and 4294967295 again there, so the seed a replay prints can be passed
// back in.
int EnvironmentNumber(const char* name, long long fallback) {
    bool ok = false;
    const long long value = qEnvironmentVariable(name).toLongLong(&ok);
    return static_cast<int>(ok ? value : fallback);
}

// What a file keeps of a document: the simple variables that have a value,
// and the listed collections with their values in use, in order. Slot
// numbers, removed collections, values above a collection's count and values
// that belong to no name are not written.
struct Content {
    std::vector<std::string> names;
    std::vector<std::string> values;
    std::vector<std::tuple<std::string, int32_t, std::vector<std::string>>> collections;
    bool operator==(const Content&) const = default;
};

// Collections are taken in their listed order, not by slot, because the order is part of what the
// comparison after a save checks.
Content ContentOf(const VariableDocument& doc) {
    Content c;
    c.names = doc.SimpleNames().ToVector();
    c.values = doc.SimpleValues().ToVector();
    // Values past the last name belong to no name and are cut. A list of values shorter than the
    // names is left as it is, not padded.
    if (c.values.size() > c.names.size()) c.values.resize(c.names.size());
    for (const int slot : doc.CollectionOrder()) {
        const document::col& s = doc.Slot(slot);
        std::vector<std::string> values;
        // Value() is asked from 1 while LastIndex counts from 0: a LastIndex of 2 takes Value(1)
        // to Value(3), and a LastIndex of -1 takes none.
        for (int k = 1; k <= s.LastIndex + 1; ++k) values.push_back(s.Value(k));
        c.collections.emplace_back(s.Name, s.LastIndex, std::move(values));
    }
    return c;
}

// Line breaks are spelled out so that each logged step stays on one line of the replay, and a CR
// without its LF can be told apart.
QString Printable(const QString& text) {
    QString out;
    for (const QChar c : text) {
        if (c == u'\r') {
            out += QStringLiteral("\\r");
        } else if (c == u'\n') {
            out += QStringLiteral("\\n");
        } else {
            out += c;
        }
    }
    return out;
}

}  // namespace

// One test function drives the whole run: it draws a weighted action, the action logs itself and
// sends its input events, and CheckAfter() then judges the boxes and the document. All randomness
// comes from random_, so the seed and the order of the draws fix the sequence; adding, removing or
// reordering a draw changes what an old seed replays. Fail() marks the test failed but does not
// unwind its callers, which have to return by themselves.
class SoakTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void randomActionsKeepTheDocumentWhole();

private:
    using Action = std::function<void()>;

    // Both bounds of the distribution are inclusive, so the result is 0 to n - 1 and n must be at
    // least 1; callers check for an empty list first. The distribution's algorithm is left to the
    // standard library, so a seed repeats its run only with the same library.
    int Pick(int n) { return std::uniform_int_distribution<int>(0, n - 1)(random_); }
    // Chance(20) is true for the draws 0 to 19 out of 0 to 99.
    bool Chance(int percent) { return Pick(100) < percent; }
    // Random text from what users type: kept bytes, separators, accented
    // letters, characters the code page lacks; line breaks only in a memo.
    QString RandomText(int maxLength, bool lineBreaks);
    void TypeInto(QWidget* field, bool lineBreaks);
    // Actions log before they send input, so that an action which fails halfway is already in the
    // replay. CheckAfter() also reads the last entry to recognise a save.
    void Log(const QString& what) { log_ << what; }

    // The actions, each logging what it does.
    void ClickTab();
    void PlusSimple();
    void MinusSimple();
    void ClickName();
    void KeyInNames();
    void ClickDebugList();
    void TypeName();
    void TypeValue();
    void NewCollection();
    void MinusCollection();
    void ChooseCollection();
    void SpinText();
    void SpinArrows();
    void SlideKeys();
    void StepButtons();
    void TypeCollectionValue();
    void SaveFile();
    void OpenFile();
    void ToggleDebug();
    void AboutBox();

    // Checks the boxes of the last action (the count box `countBox`, when a
    // save showed it) and the invariants; fails with the replay on a fault.
    void CheckAfter(const QStringList& alsoAllowed);
    QString Invariants() const;
    void Fail(const QString& what);
    QString Replay() const;

    std::unique_ptr<toolkit::ScriptedDesktop> desktop_;
    std::unique_ptr<QTemporaryDir> dir_;
    // Released before the forms in cleanup(), as they were made while the forms existed.
    pages_testing::ListModelTesters modelTesters_;
    std::mt19937 random_;
    unsigned seed_ = kDefaultSeed;
    // Not one entry per action: typing into a field logs the field and then the input, and a click
    // on an empty debug list logs nothing. Entry numbers in the replay can therefore differ from
    // the action count.
    QStringList log_;
    // Sorted, so OpenFile() finds the files in the same order in a replay even though the
    // temporary directory has another name.
    std::set<QString> written_;  // files the run saved
    // Set before the action runs, so a replay of this many actions includes the one that failed.
    int actionsDone_ = 0;
    int savesReadBack_ = 0;
    int opens_ = 0;
    int errorBoxes_ = 0;
    // Tells a failure reported through Fail() from one raised by a bare QVERIFY or QTRY_VERIFY,
    // after which the main loop still has to print the replay.
    bool failed_ = false;  // Fail printed the replay
};

// The platform plugins warn about what they cannot do (raise a window, grab
// the keyboard) on every dialog; over a long run these warnings would reach
// Qt Test's limit and hide the replay of a failure.
QtMessageHandler g_testHandler = nullptr;

// Only warnings with this exact beginning are dropped; every other message goes on to the handler
// that was installed before.
void DropPlatformWarnings(QtMsgType type, const QMessageLogContext& context, const QString& message) {
    if (type == QtWarningMsg && message.startsWith(QLatin1String("This plugin does not support"))) return;
    g_testHandler(type, context, message);
}

// qInstallMessageHandler returns the previous handler, which DropPlatformWarnings needs to pass
// messages on.
void SoakTest::initTestCase() { g_testHandler = qInstallMessageHandler(DropPlatformWarnings); }

// The scripted desktop has to stand before the forms start, and the model testers come after them.
// Seeding here rather than in initTestCase() makes the sequence start afresh with the forms.
void SoakTest::init() {
    desktop_ = std::make_unique<toolkit::ScriptedDesktop>();
    dir_ = std::make_unique<QTemporaryDir>();
    QVERIFY(dir_->isValid());
    QVERIFY(StartForms());
    modelTesters_ = pages_testing::TestListModels();
    seed_ = static_cast<unsigned>(EnvironmentNumber("ONDRELLE_SOAK_SEED", kDefaultSeed));
    random_.seed(seed_);
    log_.clear();
    written_.clear();
    actionsDone_ = 0;
    savesReadBack_ = opens_ = errorBoxes_ = 0;
    failed_ = false;
    // The count "abc" is no integer, so this open must fail although the text before it is well
    // formed; OpenFile() then checks that nothing of the file reached the document.
    WriteBytes(dir_->filePath(QStringLiteral("bad.flv")), "amax=1&a1=x&cmax=abc&c1=x");
    // A UTF-8 document, in which every character typed goes in.
    WriteBytes(dir_->filePath(QStringLiteral("utf8.flv")), "l%C3%A0max=2&l%C3%A01=%C3%A0&l%C3%A02=&%C3%A0=%E4%B8%AD");
}

// The reverse of init(): the testers go first, then the forms, then the desktop the forms ran on
// and last the directory with its files.
void SoakTest::cleanup() {
    modelTesters_ = {};
    DestroyForms();
    desktop_.reset();
    dir_.reset();
}

QString SoakTest::RandomText(int maxLength, bool lineBreaks) {
    // The pieces mix plain text, the separators and escape signs of the file format, an escape cut
    // short ("%4"), characters Windows-1252 holds (é, à, €, œ) and three it lacks (Ω, 中, ŝ).
    static const QString pieces[] = {
        QStringLiteral("a"),    QStringLiteral("Z"),    QStringLiteral("0"),    QStringLiteral("_"),
        QStringLiteral("max"),  QStringLiteral(" "),    QStringLiteral("&"),    QStringLiteral("="),
        QStringLiteral("%"),    QStringLiteral("+"),    QStringLiteral("%4"),   QStringLiteral("#"),
        QString(QChar(0xE9)),   QString(QChar(0xE0)),   QString(QChar(0x20AC)), QString(QChar(0x0153)),
        QString(QChar(0x03A9)), QString(QChar(0x4E2D)), QString(QChar(0x015D)),
    };
    QString text;
    // The length counts pieces, not characters: 0 to maxLength of them, so an empty text is
    // possible and five times "max" makes 15 characters. A line break counts as one piece.
    const int length = Pick(maxLength + 1);
    for (int i = 0; i < length; ++i) {
        if (lineBreaks && Chance(10)) {
            text += QStringLiteral("\r\n");
        } else {
            text += pieces[Pick(static_cast<int>(std::size(pieces)))];
        }
    }
    return text;
}

// One draw in ten pastes, one presses Backspace three times, and in a memo one presses Return. The
// rest type, so a single-line field, where a draw of 2 falls through, types in eight cases of ten
// and a memo in seven.
void SoakTest::TypeInto(QWidget* field, bool lineBreaks) {
    const int how = Pick(10);
    if (how == 0) {
        // Pasted text may hold CR LF whatever lineBreaks says, since the clipboard can bring line
        // breaks into a single-line field too.
        const QString text = RandomText(8, true);
        Log(QStringLiteral("paste \"%1\"").arg(Printable(text)));
        toolkit_testing::Paste(field, text);
        return;
    }
    if (how == 1) {
        Log(QStringLiteral("backspace x3"));
        for (int i = 0; i < 3; ++i) QTest::keyClick(field, Qt::Key_Backspace);
        return;
    }
    if (lineBreaks && how == 2) {
        Log(QStringLiteral("Return"));
        QTest::keyClick(field, Qt::Key_Return);
        return;
    }
    const QString text = RandomText(5, false);
    Log(QStringLiteral("type \"%1\"").arg(Printable(text)));
    TypeText(field, text);
}

// --- the actions ---------------------------------------------------------------

void SoakTest::ClickTab() {
    QTabBar* tabs = Form1->PageControl1->tabBar();
    const int tab = Pick(2);
    Log(QStringLiteral("tab %1").arg(tab));
    QTest::mouseClick(tabs, Qt::LeftButton, {}, tabs->tabRect(tab).center());
}

void SoakTest::PlusSimple() {
    Log(QStringLiteral("BitBtn1 (plus)"));
    QTest::mouseClick(Form1->BitBtn1, Qt::LeftButton);
}

void SoakTest::MinusSimple() {
    Log(QStringLiteral("BitBtn2 (minus)"));
    QTest::mouseClick(Form1->BitBtn2, Qt::LeftButton);
}

void SoakTest::ClickName() {
    // With no row to click, the turn adds a variable instead. This keeps Pick() from being called
    // with 0 and gets an empty document filled.
    if (Form1->ListBox1->Count() == 0) return PlusSimple();
    Form1->PageControl1->setCurrentIndex(0);
    const int row = Pick(Form1->ListBox1->Count());
    const bool twice = Chance(20);
    Log(QStringLiteral("%1 ListBox1 row %2")
            .arg(twice ? QStringLiteral("double-click") : QStringLiteral("click"))
            .arg(row));
    if (twice) {
        QTest::mouseDClick(Form1->ListBox1->viewport(), Qt::LeftButton, {}, RowCentre(Form1->ListBox1, row));
    } else {
        ClickRow(Form1->ListBox1, row);
    }
}

void SoakTest::ClickDebugList() {
    toolkit::ListBox* list = Chance(50) ? Form1->ListBox3 : Form1->ListBox4;
    // An empty list uses up the turn without an input or a log entry; the checks after it still
    // run.
    if (list->Count() == 0) return;
    const int row = Pick(list->Count());
    Log(QStringLiteral("click %1 row %2")
            .arg(list == Form1->ListBox3 ? QStringLiteral("ListBox3") : QStringLiteral("ListBox4"))
            .arg(row));
    ClickRow(list, row);
}

void SoakTest::KeyInNames() {
    Form1->PageControl1->setCurrentIndex(0);
    const Qt::Key key = Chance(50) ? Qt::Key_Down : Qt::Key_Up;
    Log(QStringLiteral("ListBox1 key %1").arg(key == Qt::Key_Down ? QStringLiteral("Down") : QStringLiteral("Up")));
    QTest::keyClick(Form1->ListBox1, key);
}

void SoakTest::TypeName() {
    Form1->PageControl1->setCurrentIndex(0);
    Log(QStringLiteral("Edit1:"));
    QTest::mouseClick(Form1->Edit1, Qt::LeftButton);
    TypeInto(Form1->Edit1, false);
}

void SoakTest::TypeValue() {
    Form1->PageControl1->setCurrentIndex(0);
    Log(QStringLiteral("Memo1:"));
    // The mouse goes to the viewport, the child widget that receives clicks in a scrolling text
    // field, while the keys that follow go to the field itself.
    QTest::mouseClick(Form1->Memo1->viewport(), Qt::LeftButton);
    TypeInto(Form1->Memo1, true);
}

void SoakTest::NewCollection() {
    Form1->PageControl1->setCurrentIndex(1);
    QString name = RandomText(4, false);
    // In about 70 of 100 cases the signs with a meaning in the file are stripped, so "a&%4"
    // becomes "a4" and "&" becomes an empty name. The others keep them, to try the dialog with
    // such names.
    if (Chance(70)) name.remove(QRegularExpression(QStringLiteral("[&=%+]")));
    const int how = Pick(10);
    // Both texts go into one arg() call, which replaces the two markers in a single pass. Chained
    // calls could take a "%" and digit inside the random name for a marker.
    Log(QStringLiteral("BitBtn4 (plus), name \"%1\", %2")
            .arg(Printable(name), how == 0   ? QStringLiteral("Annuler")
                                  : how == 1 ? QStringLiteral("Enter")
                                             : QStringLiteral("Ok")));
    // The click returns with the dialog still open, which is why the name can be typed and a
    // button pressed from here.
    QTest::mouseClick(Form1->BitBtn4, Qt::LeftButton);
    TypeText(Form2->Edit1, name);
    if (how == 0) {
        QTest::mouseClick(Form2->Button2, Qt::LeftButton);
    } else if (how == 1) {
        QTest::keyClick(Form2->Edit1, Qt::Key_Return);
    } else {
        QTest::mouseClick(Form2->Button1, Qt::LeftButton);
    }
    // A refused name leaves the dialog open; the user gives up on it.
    if (Form2->Visible()) QTest::mouseClick(Form2->Button2, Qt::LeftButton);
}

void SoakTest::MinusCollection() {
    Form1->PageControl1->setCurrentIndex(1);
    // Pressed without looking whether a collection exists or is chosen, so the button is tried in
    // those states as well.
    Log(QStringLiteral("BitBtn3 (minus)"));
    QTest::mouseClick(Form1->BitBtn3, Qt::LeftButton);
}

void SoakTest::ChooseCollection() {
    if (Form1->ComboBox1->Count() == 0) return NewCollection();
    Form1->PageControl1->setCurrentIndex(1);
    if (Chance(25)) {
        const Qt::Key key = Chance(50) ? Qt::Key_Down : Qt::Key_Up;
        Log(QStringLiteral("ComboBox1 key %1")
                .arg(key == Qt::Key_Down ? QStringLiteral("Down") : QStringLiteral("Up")));
        QTest::keyClick(Form1->ComboBox1, key);
        return;
    }
    const int entry = Pick(Form1->ComboBox1->Count());
    Log(QStringLiteral("ComboBox1 choose %1").arg(entry));
    ChooseEntry(Form1->ComboBox1, entry);
}

void SoakTest::SpinText() {
    Form1->PageControl1->setCurrentIndex(1);
    static const QString typed[] = {QStringLiteral("5"),   QStringLiteral("1"),  QStringLiteral("999"),
                                    QStringLiteral("0"),   QStringLiteral("-3"), QStringLiteral("12"),
                                    QStringLiteral("abc"), QStringLiteral("+7"), QStringLiteral("")};
    const bool paste = Chance(30);
    // Random text, line breaks included, comes only with a paste: 30 of 100 pastes, about 9 of 100
    // turns. All other turns use the fixed entries, among them negative, signed, empty and
    // non-numeric ones.
    const QString text = paste && Chance(30) ? RandomText(3, true) : typed[Pick(static_cast<int>(std::size(typed)))];
    Log(QStringLiteral("SpinEdit1 %1 \"%2\", leave")
            .arg(paste ? QStringLiteral("paste") : QStringLiteral("type"), Printable(text)));
    // The spin box stores its count when the focus leaves it, so Memo2 is handed over as the place
    // to go next.
    EnterSpinText(text, Form1->Memo2->viewport(), paste);
}

void SoakTest::SpinArrows() {
    Form1->PageControl1->setCurrentIndex(1);
    const bool up = Chance(50);
    Log(QStringLiteral("SpinEdit1 arrow %1").arg(up ? QStringLiteral("up") : QStringLiteral("down")));
    QTest::mouseClick(up ? Form1->SpinEdit1->upButton() : Form1->SpinEdit1->downButton(), Qt::LeftButton);
}

void SoakTest::SlideKeys() {
    Form1->PageControl1->setCurrentIndex(1);
    static const std::pair<Qt::Key, const char*> keys[] = {
        {Qt::Key_Right, "Right"},       {Qt::Key_Left, "Left"}, {Qt::Key_PageUp, "PageUp"},
        {Qt::Key_PageDown, "PageDown"}, {Qt::Key_Home, "Home"}, {Qt::Key_End, "End"},
    };
    const auto& [key, name] = keys[Pick(static_cast<int>(std::size(keys)))];
    Log(QStringLiteral("TrackBar1 key %1").arg(QLatin1String(name)));
    QTest::keyClick(Form1->TrackBar1, key);
}

void SoakTest::StepButtons() {
    Form1->PageControl1->setCurrentIndex(1);
    const bool up = Chance(50);
    Log(up ? QStringLiteral("Button6 (>)") : QStringLiteral("Button5 (<)"));
    QTest::mouseClick(up ? Form1->Button6 : Form1->Button5, Qt::LeftButton);
}

void SoakTest::TypeCollectionValue() {
    Form1->PageControl1->setCurrentIndex(1);
    Log(QStringLiteral("Memo2:"));
    QTest::mouseClick(Form1->Memo2->viewport(), Qt::LeftButton);
    TypeInto(Form1->Memo2, true);
}

// A save is checked in three steps: the count box shown first, the document left unchanged, and
// the file read back and written again. The check of the file is skipped when the save itself
// reported a failure.
void SoakTest::SaveFile() {
    if (Chance(10)) {
        Log(QStringLiteral("Enregistrer, cancelled"));
        // The answer to the file dialog is set up before the click, because the dialog is asked
        // for during it.
        desktop_->CancelFileDialog();
        QTest::mouseClick(Form1->Button1, Qt::LeftButton);
        if (!desktop_->boxes().empty()) Fail(QStringLiteral("a cancelled save showed a box"));
        return;
    }
    // Only three names, so that later saves overwrite files of earlier ones, longer or shorter.
    const QString path = dir_->filePath(QStringLiteral("soak%1.flv").arg(Pick(3)));
    Log(QStringLiteral("Enregistrer %1").arg(QFileInfo(path).fileName()));
    // The press takes the focus first, which may end an edit (the spin box
    // stores its count on leaving); what is saved is the document after that.
    Form1->Button1->setFocus(Qt::MouseFocusReason);
    // A copy, not a reference: the comparison after the click would otherwise compare the document
    // with itself.
    const VariableDocument before = Form1->Document;
    const QString count = QString::number(before.CollectionCount());
    desktop_->ChooseFile(path);
    QTest::mouseClick(Form1->Button1, Qt::LeftButton);

    const auto& boxes = desktop_->boxes();
    // The first box belongs to this save only because CheckAfter() forgets the boxes of the action
    // before.
    if (boxes.empty() || boxes[0].text != count || boxes[0].icon != toolkit::BoxIcon::None) {
        return Fail(QStringLiteral("no box with the count %1 before the save").arg(count));
    }
    if (Form1->Document != before) return Fail(QStringLiteral("the save changed the document"));
    if (boxes.size() > 1) return;  // a failure, checked with the others
    written_.insert(path);

    // The file reads back to what the document holds and writes the same
    // bytes again.
    const std::string bytes = ReadBytes(path);
    VariableDocument back;
    // In the document's encoding, which a UTF-8 file it was opened from
    // keeps.
    const document::TextEncoding encoding = Form1->Document.Encoding();
    const runtime::Status opened = document::OpenVariablesFile(back, QFile::encodeName(path).toStdString(), encoding);
    if (!opened)
        return Fail(
            QStringLiteral("the saved file does not read back: %1").arg(QString::fromStdString(opened.message())));
    // Compared as Content, because whole documents may rightly differ: slot numbers and removed
    // collections are not in the file.
    if (!(ContentOf(back) == ContentOf(Form1->Document))) {
        return Fail(QStringLiteral("the saved file reads back to another document: \"%1\"").arg(Ansi(bytes)));
    }
    // Built from the document read back, not from the editor's own, so the comparison covers the
    // full circle from bytes to document to bytes.
    const auto again = document::BuildVariablesText(back, encoding);
    if (!again.ok() || again.value() != bytes) {
        return Fail(QStringLiteral("the saved file does not write back to its bytes: \"%1\"").arg(Ansi(bytes)));
    }
    ++savesReadBack_;
}

void SoakTest::OpenFile() {
    // The three fixed files make the list non-empty even before the first save. Nothing writes
    // "missing.flv", so choosing it tries an open that cannot succeed.
    std::vector<QString> choices(written_.begin(), written_.end());
    choices.push_back(dir_->filePath(QStringLiteral("bad.flv")));
    choices.push_back(dir_->filePath(QStringLiteral("utf8.flv")));
    choices.push_back(dir_->filePath(QStringLiteral("missing.flv")));
    const QString path = choices[static_cast<size_t>(Pick(static_cast<int>(choices.size())))];
    Log(QStringLiteral("Ouvrir %1").arg(QFileInfo(path).fileName()));
    // As in SaveFile(), the focus moves first, so that an edit ended by leaving a field is already
    // part of the copy a failed open must preserve.
    Form1->Button2->setFocus(Qt::MouseFocusReason);
    const VariableDocument before = Form1->Document;
    desktop_->ChooseFile(path);
    QTest::mouseClick(Form1->Button2, Qt::LeftButton);

    // In the encoding the file's bytes say, as "Ouvrir" reads it.
    VariableDocument expected;
    // The same file is read a second time without the forms, giving an independent answer to
    // compare the editor's document with.
    const runtime::Status read =
        document::OpenVariablesFileInItsEncoding(expected, QFile::encodeName(path).toStdString()).status();
    if (!read) expected = before;  // all or nothing
    if (Form1->Document != expected) return Fail(QStringLiteral("the open left another document than the file's"));
    // Counts refused opens too, as long as they left the document as it was.
    ++opens_;
}

void SoakTest::ToggleDebug() {
    Log(QStringLiteral("Panel1 menu: Debug"));
    const QPoint at = Form1->Panel1->rect().center();
    QContextMenuEvent event(QContextMenuEvent::Mouse, at, Form1->Panel1->mapToGlobal(at));
    // sendEvent delivers at once, which an event living on the stack requires.
    QApplication::sendEvent(Form1->Panel1, &event);
    QMenu* menu = Form1->PopupMenu1;
    // QTRY_VERIFY runs the event loop until the menu shows. On a timeout it fails and leaves this
    // function without going through Fail(), so the main loop prints the replay.
    QTRY_VERIFY(menu->isVisible());
    QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(Form1->Debug1).center());
    QTRY_VERIFY(!menu->isVisible());
}

void SoakTest::AboutBox() {
    Log(QStringLiteral("A Propos, then Ok"));
    QTest::mouseClick(Form1->Button4, Qt::LeftButton);
    QTest::mouseClick(Form4->Button1, Qt::LeftButton);
}

// --- the checks ------------------------------------------------------------------

QString SoakTest::Invariants() const {
    const VariableDocument& doc = Form1->Document;
    const std::vector<int>& order = doc.CollectionOrder();
    // Checked first, because the loop below runs to CollectionCount() and indexes the order with
    // it.
    if (doc.CollectionCount() != static_cast<int>(order.size())) return QStringLiteral("CollectionCount");
    std::set<int> seen;
    std::vector<std::string> names, slotNumbers;
    for (int p = 0; p < doc.CollectionCount(); ++p) {
        const int slot = order[static_cast<size_t>(p)];
        // Slots need not be consecutive: an order of 0 and 2 with a NextSlot of 3 passes, and
        // ListBox4 must then show "0" and "2".
        if (slot < 0 || slot >= doc.NextSlot()) return QStringLiteral("slot %1 not below NextSlot").arg(slot);
        if (!seen.insert(slot).second) return QStringLiteral("slot %1 twice in the collection order").arg(slot);
        names.push_back(doc.ChooserName(p));
        slotNumbers.push_back(std::to_string(slot));
    }
    if (Items(Form1->ComboBox1) != names) return QStringLiteral("ComboBox1 does not mirror the collections");
    if (Items(Form1->ListBox4) != slotNumbers) return QStringLiteral("ListBox4 does not mirror the collection order");
    if (Items(Form1->ListBox1) != doc.SimpleNames()) return QStringLiteral("ListBox1 does not mirror the names");
    if (Items(Form1->ListBox3) != doc.SimpleValues()) return QStringLiteral("ListBox3 does not mirror the values");
    return {};
}

// Boxes are judged before the invariants, and the first unexpected one ends the check.
void SoakTest::CheckAfter(const QStringList& alsoAllowed) {
    // The index may be negative, as in "(-1)"; the anchors keep a longer text with this one inside
    // it from passing.
    static const QRegularExpression listIndex(QStringLiteral("^Index de liste hors limites \\(-?\\d+\\)$"));
    const QString outOfRange = Shown(toolkit::PropertyOutOfRangeMessage("TTrackBar"));
    const auto& boxes = desktop_->boxes();
    for (size_t i = 0; i < boxes.size(); ++i) {
        const toolkit::BoxRecord& box = boxes[i];
        // Only the first box of a save may be without an icon; in any other place such a box is
        // unexpected.
        if (i == 0 && box.icon == toolkit::BoxIcon::None && log_.last().startsWith(QStringLiteral("Enregistrer"))) {
            continue;  // the count, checked by the save
        }
        // A failure box needs the Stop icon, the application's title and a known text, all three.
        // Texts passed in by the caller must match in full.
        const bool expected = box.icon == toolkit::BoxIcon::Stop && box.caption == toolkit::Application::Title() &&
                              (listIndex.match(box.text).hasMatch() || box.text == outOfRange ||
                               box.text.startsWith(QStringLiteral("Le caractère")) || alsoAllowed.contains(box.text));
        if (!expected) return Fail(QStringLiteral("unexpected box \"%1\"").arg(box.text));
        ++errorBoxes_;
    }
    // Without this the next action would be judged by old boxes, and SaveFile() would take one of
    // them for its count.
    desktop_->Forget();
    if (const QString broken = Invariants(); !broken.isEmpty()) Fail(QStringLiteral("invariant broken: ") + broken);
}

QString SoakTest::Replay() const {
    QString replay = QStringLiteral("seed %1 (ONDRELLE_SOAK_SEED=%1 ONDRELLE_SOAK_ACTIONS=%2 replay it); actions:\n")
                         .arg(seed_)
                         .arg(actionsDone_);
    // The log text is inserted last, so a "%4" typed by the run stays as it is and is not taken
    // for a marker.
    for (int i = 0; i < log_.size(); ++i) replay += QStringLiteral("  %1. %2\n").arg(i + 1).arg(log_[i]);
    return replay;
}

void SoakTest::Fail(const QString& what) {
    failed_ = true;
    // QFAIL returns from this function only, so failed_ is set before it and callers use "return
    // Fail(...)" where nothing more may run.
    QFAIL(qPrintable(what + QStringLiteral("\n") + Replay()));
}

void SoakTest::randomActionsKeepTheDocumentWhole() {
    const int actions = EnvironmentNumber("ONDRELLE_SOAK_ACTIONS", kDefaultActions);
    // The failures that opening the prepared files may show; the "abc" is the count written into
    // "bad.flv" by init().
    const QStringList fileFailures = {
        Shown(runtime::IoMessage(2)),
        Shown(runtime::InvalidIntegerMessage("abc")),
    };
    // Action and weight.
    const std::vector<std::pair<void (SoakTest::*)(), int>> table = {
        {&SoakTest::ClickTab, 4},         {&SoakTest::PlusSimple, 6},     {&SoakTest::MinusSimple, 3},
        {&SoakTest::ClickName, 9},        {&SoakTest::KeyInNames, 3},     {&SoakTest::TypeName, 9},
        {&SoakTest::TypeValue, 7},        {&SoakTest::NewCollection, 5},  {&SoakTest::MinusCollection, 2},
        {&SoakTest::ChooseCollection, 8}, {&SoakTest::SpinText, 5},       {&SoakTest::SpinArrows, 2},
        {&SoakTest::SlideKeys, 6},        {&SoakTest::StepButtons, 5},    {&SoakTest::TypeCollectionValue, 7},
        {&SoakTest::SaveFile, 4},         {&SoakTest::OpenFile, 2},       {&SoakTest::ToggleDebug, 1},
        {&SoakTest::AboutBox, 1},         {&SoakTest::ClickDebugList, 1},
    };
    int total = 0;
    for (const auto& entry : table) total += entry.second;

    // Printed at the start, so the seed is known even if the process dies before a replay can be
    // written.
    qInfo("soak: seed %u, %d actions", seed_, actions);
    for (int n = 0; n < actions; ++n) {
        actionsDone_ = n + 1;
        // The draw is reduced by each weight until it falls below zero. The weights add up to 90;
        // a draw of 11 goes to 7, 1 and then -2, which picks MinusSimple, the owner of the draws
        // 10 to 12. A save comes up 4 times in 90, about 13 times in 300 actions.
        int pick = Pick(total);
        for (const auto& [action, weight] : table) {
            if ((pick -= weight) < 0) {
                (this->*action)();
                break;
            }
        }
        // A failure inside an action returns only from the action, so the test's state has to be
        // asked here; checking further after it would add a second, misleading failure.
        if (!QTest::currentTestFailed()) CheckAfter(fileFailures);
        if (QTest::currentTestFailed()) {
            // The replay is passed as an argument, not as the format, because its text may contain
            // "%".
            if (!failed_) qWarning("%s", qPrintable(Replay()));
            return;
        }
    }
    const VariableDocument& doc = Form1->Document;
    // Reached only when every action passed. The counts show how much the run really exercised,
    // since a seed may draw few saves or opens.
    qInfo(
        "soak: %d saves read back, %d opens, %d error boxes; at the end %zu simple names, %d collections "
        "(NextSlot %d)",
        savesReadBack_, opens_, errorBoxes_, doc.SimpleNames().size(), doc.CollectionCount(), doc.NextSlot());
}

QTEST_MAIN(SoakTest)
#include "soak_test.moc"
