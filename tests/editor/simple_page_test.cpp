// The "Variables simples" page through its real controls: the plus and minus
// buttons, clicks on the list, typing into the name and value fields.
#include <memory>
#include <string>
#include <vector>

#include <QTemporaryDir>
#include <QTest>

#include "document/variable_document.h"
#include "pages_testing.h"
#include "runtime/messages.h"

using namespace pages_testing;
using Strings = std::vector<std::string>;

// Drives the page for simple variables through real mouse and key events, then compares the
// document, the two lists and the two fields after each step. The document is the shared state:
// ListBox1 shows its names and ListBox3 its values, while Edit1 and Memo1 write to the entry whose
// index ListBox1 has selected. With no selection that index is -1, so a change in either field
// ends in an error box instead of an edit. Forms and desktop are built anew for every test and
// data row, and the boxes a step raises have to be taken before the next step's boxes can be
// compared.
class SimplePageTest : public QObject {
    Q_OBJECT

private slots:
    // QTest calls this before each test function and again before each data row, so no entries,
    // selection or boxes carry over. The desktop comes first, so that it is already there when the
    // forms start.
    void init();
    // QTest calls this even after a failed check. The order is the reverse of init(): the forms go
    // while the desktop still exists.
    void cleanup();

    void threePlusPressesAddThreeUnselectedEntries();
    void clickShowsAndEditsGoStraightIntoTheDocument();
    // QTest pairs a test with its rows by name: the slot called like the test plus _data runs
    // first and fills the table. Rename the two together, or QFETCH finds no data.
    void editingWithNothingSelectedFailsPerKeystroke_data();
    void editingWithNothingSelectedFailsPerKeystroke();
    void minusRemovesTheSelectedVariable();
    void minusWithNothingSelectedFailsPerNonEmptyField_data();
    void minusWithNothingSelectedFailsPerNonEmptyField();
    void aNameWithoutValueFailsToShowAndMinusRemovesIt();
    void aListOfMillionsOfEntries_data();
    void aListOfMillionsOfEntries();

private:
    // Presses the plus button `times` times.
    void Plus(int times);

    std::unique_ptr<toolkit::ScriptedDesktop> desktop_;
};

void SimplePageTest::init() {
    desktop_ = std::make_unique<toolkit::ScriptedDesktop>();
    QVERIFY(StartForms());
}

void SimplePageTest::cleanup() {
    DestroyForms();
    desktop_.reset();
}

// Each press is a real click on BitBtn1, so the entries come from the button's own handler and not
// from a call into the document.
void SimplePageTest::Plus(int times) {
    for (int i = 0; i < times; ++i) QTest::mouseClick(Form1->BitBtn1, Qt::LeftButton);
}

// Three entries of the same name must stay three: names are not unique, and an entry is known by
// its index. Adding leaves the index at -1, which is why Edit1 stays empty.
void SimplePageTest::threePlusPressesAddThreeUnselectedEntries() {
    Plus(3);
    const Strings names(3, "Nouvelle_Variable");
    QCOMPARE(Form1->Document.SimpleNames(), names);
    QCOMPARE(Form1->Document.SimpleValues(), Strings(3, ""));
    QCOMPARE(Items(Form1->ListBox1), names);
    QCOMPARE(Items(Form1->ListBox3), Strings(3, ""));
    QCOMPARE(Form1->ListBox1->ItemIndex(), -1);
    QCOMPARE(Form1->Edit1->Text(), std::string());
    QVERIFY(desktop_->boxes().empty());
}

void SimplePageTest::clickShowsAndEditsGoStraightIntoTheDocument() {
    Plus(2);
    // Both entries have the same name here, so picking the second shows that edits follow the
    // index. A lookup by name would change the entry at 0.
    ClickRow(Form1->ListBox1, 1);
    QCOMPARE(Form1->Edit1->Text(), std::string("Nouvelle_Variable"));

    // Renaming: the list shows the new name at the same place, still selected.
    QTest::mouseClick(Form1->Edit1, Qt::LeftButton);
    // With the old name selected, the first key replaces it and the others append. Each key is an
    // edit of its own, so the name passes through "t", "ti" and so on up to "titre".
    Form1->Edit1->selectAll();
    QTest::keyClicks(Form1->Edit1, QStringLiteral("titre"));
    QCOMPARE(Form1->Document.SimpleNames(), (Strings{"Nouvelle_Variable", "titre"}));
    QCOMPARE(Items(Form1->ListBox1), (Strings{"Nouvelle_Variable", "titre"}));
    QCOMPARE(Form1->ListBox1->ItemIndex(), 1);

    // A value of several lines is stored with CR LF.
    QTest::mouseClick(Form1->Memo1->viewport(), Qt::LeftButton);
    TypeText(Form1->Memo1, QStringLiteral("Bonjour à"));
    QTest::keyClick(Form1->Memo1, Qt::Key_Return);
    QTest::keyClicks(Form1->Memo1, QStringLiteral("tous"));
    // In this document à is the single byte E0, and Enter adds two bytes: 9 for the first line, 2
    // for the break and 4 for "tous" make 15.
    const std::string value = "Bonjour \xE0\r\ntous";
    QCOMPARE(Form1->Document.SimpleValues(), (Strings{"", value}));
    QCOMPARE(Items(Form1->ListBox3), (Strings{"", value}));

    // Showing another entry, by click, by keyboard and by double-click,
    // leaves the document as it was.
    const document::VariableDocument edited = Form1->Document;
    ClickRow(Form1->ListBox1, 0);
    QCOMPARE(Form1->Edit1->Text(), std::string("Nouvelle_Variable"));
    QCOMPARE(Form1->Memo1->Text(), std::string());
    QTest::keyClick(Form1->ListBox1, Qt::Key_Down);
    QCOMPARE(Form1->ListBox1->ItemIndex(), 1);
    QCOMPARE(Form1->Edit1->Text(), std::string("titre"));
    QCOMPARE(Form1->Memo1->Text(), value);
    {
        // Without the blocker, clearing Edit1 would count as an edit and empty the name in the
        // document. The block ends with this scope, before the double-click. Row 1 is selected
        // already, so the refill cannot come from a change of selection.
        const QSignalBlocker stale(Form1->Edit1);  // a stale field, which the double-click refills
        Form1->Edit1->clear();
    }
    QTest::mouseDClick(Form1->ListBox1->viewport(), Qt::LeftButton, {}, RowCentre(Form1->ListBox1, 1));
    QCOMPARE(Form1->Edit1->Text(), std::string("titre"));
    QCOMPARE(Form1->Document, edited);

    // An emptied name stays an entry, with an empty name.
    QTest::mouseClick(Form1->Edit1, Qt::LeftButton);
    Form1->Edit1->selectAll();
    QTest::keyClick(Form1->Edit1, Qt::Key_Backspace);
    QCOMPARE(Items(Form1->ListBox1), (Strings{"Nouvelle_Variable", ""}));
    QCOMPARE(Form1->Document.SimpleNames(), (Strings{"Nouvelle_Variable", ""}));
    QCOMPARE(Form1->ListBox1->ItemIndex(), 1);
    QVERIFY(desktop_->boxes().empty());
}

// The four rows cross the two fields with the two ways of having no selection: an empty list, and
// a list of two entries with none chosen.
void SimplePageTest::editingWithNothingSelectedFailsPerKeystroke_data() {
    QTest::addColumn<bool>("memo");
    QTest::addColumn<bool>("withEntries");
    QTest::newRow("name, right after start") << false << false;
    QTest::newRow("value, right after start") << true << false;
    QTest::newRow("name, entries but none selected") << false << true;
    QTest::newRow("value, entries but none selected") << true << true;
}

void SimplePageTest::editingWithNothingSelectedFailsPerKeystroke() {
    QFETCH(bool, memo);
    QFETCH(bool, withEntries);
    if (withEntries) Plus(2);
    const document::VariableDocument before = Form1->Document;
    // The cast gives both branches of the conditional one type, as Memo1 and Edit1 have different
    // classes.
    QWidget* field = memo ? static_cast<QWidget*>(Form1->Memo1) : Form1->Edit1;
    // A memo takes mouse events on its viewport but keys on itself, so the click and the typing
    // below go to different widgets.
    QTest::mouseClick(memo ? Form1->Memo1->viewport() : field, Qt::LeftButton);
    QTest::keyClicks(field, QStringLiteral("abc"));

    const QString error = Shown(runtime::ListIndexMessage(-1));
    // Three keys give three boxes, each naming index -1. The typed text stays in the field
    // although nothing was stored, so field and document differ from here on.
    QCOMPARE(TakeBoxes(*desktop_), (QStringList{error, error, error}));
    QCOMPARE(desktop_->boxes().size(), size_t{0});
    QCOMPARE(Form1->Document, before);
    QCOMPARE(memo ? Form1->Memo1->Text() : Form1->Edit1->Text(), std::string("abc"));
    QCOMPARE(Items(Form1->ListBox1), before.SimpleNames());
}

void SimplePageTest::minusRemovesTheSelectedVariable() {
    Plus(3);
    ClickRow(Form1->ListBox1, 1);
    // The three entries start out alike, so entry 1 is marked with a "2" and the value "deux". If
    // minus took a neighbour instead, the mark would still be in the lists.
    QTest::mouseClick(Form1->Edit1, Qt::LeftButton);
    QTest::keyClicks(Form1->Edit1, QStringLiteral("2"));
    QTest::mouseClick(Form1->Memo1->viewport(), Qt::LeftButton);
    QTest::keyClicks(Form1->Memo1, QStringLiteral("deux"));

    QTest::mouseClick(Form1->BitBtn2, Qt::LeftButton);
    const Strings names(2, "Nouvelle_Variable");
    QCOMPARE(Form1->Document.SimpleNames(), names);
    QCOMPARE(Form1->Document.SimpleValues(), Strings(2, ""));
    QCOMPARE(Items(Form1->ListBox1), names);
    QCOMPARE(Items(Form1->ListBox3), Strings(2, ""));
    QCOMPARE(Form1->ListBox1->ItemIndex(), -1);
    QCOMPARE(Form1->Edit1->Text(), std::string());
    QCOMPARE(Form1->Memo1->Text(), std::string());
    QVERIFY(desktop_->boxes().empty());

    // The last one too: both lists end empty.
    for (int left = 2; left > 0; --left) {
        // Minus leaves nothing selected, so each round has to select again. Row 0 is valid both
        // times, with two entries left and then with one.
        ClickRow(Form1->ListBox1, 0);
        QTest::mouseClick(Form1->BitBtn2, Qt::LeftButton);
    }
    QCOMPARE(Form1->Document, document::VariableDocument());
    QCOMPARE(Form1->ListBox1->Count(), 0);
    QCOMPARE(Form1->ListBox3->Count(), 0);
    QVERIFY(desktop_->boxes().empty());
}

// The expected count is the number of fields that hold text: emptying such a field is a change
// that has no entry to go to, while an empty field does not change. Hence 0, 1, 1 and 2.
void SimplePageTest::minusWithNothingSelectedFailsPerNonEmptyField_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("value");
    QTest::addColumn<int>("errors");
    QTest::newRow("both fields empty") << QString() << QString() << 0;
    QTest::newRow("name only") << QStringLiteral("n") << QString() << 1;
    QTest::newRow("value only") << QString() << QStringLiteral("v") << 1;
    QTest::newRow("both fields") << QStringLiteral("n") << QStringLiteral("v") << 2;
}

void SimplePageTest::minusWithNothingSelectedFailsPerNonEmptyField() {
    QFETCH(QString, name);
    QFETCH(QString, value);
    QFETCH(int, errors);
    Plus(1);
    QTest::keyClicks(Form1->Edit1, name);
    QTest::keyClicks(Form1->Memo1, value);
    // Typing with nothing selected has already raised a box per key. They are dropped here so that
    // the boxes counted below come from the minus button.
    desktop_->Forget();
    const document::VariableDocument before = Form1->Document;

    QTest::mouseClick(Form1->BitBtn2, Qt::LeftButton);
    // The list constructor repeats the message: errors = 2 gives two equal texts, and 0 gives an
    // empty list.
    QCOMPARE(TakeBoxes(*desktop_), QStringList(errors, Shown(runtime::ListIndexMessage(-1))));
    QCOMPARE(Form1->Document, before);
    QCOMPARE(Items(Form1->ListBox1), Strings{"Nouvelle_Variable"});
    QCOMPARE(Form1->Edit1->Text(), std::string());
    QCOMPARE(Form1->Memo1->Text(), std::string());
}

void SimplePageTest::aNameWithoutValueFailsToShowAndMinusRemovesIt() {
    // "a=b=c" reads as the names "a" and "b" with the one value "c".
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("court.flv"));
    WriteBytes(path, "a=b=c");
    Open(*desktop_, path);
    QCOMPARE(Items(Form1->ListBox1), (Strings{"a", "b"}));

    ClickRow(Form1->ListBox1, 0);
    QCOMPARE(Form1->Memo1->Text(), std::string("c"));
    ClickRow(Form1->ListBox1, 1);
    // Index 1 is valid among the two names but not among the single value. Edit1 is filled before
    // the failure, so it shows "b" while Memo1 keeps the "c" of the entry shown before.
    QCOMPARE(TakeBoxes(*desktop_), QStringList{Shown(runtime::ListIndexMessage(1))});
    QCOMPARE(Form1->Edit1->Text(), std::string("b"));
    QCOMPARE(Form1->Memo1->Text(), std::string("c"));
    QCOMPARE(Form1->Document.SimpleValues(), Strings{"c"});

    // Minus: Memo1, on its way to empty, has no value to store and fails;
    // the name is removed all the same, and the document saves again.
    QTest::mouseClick(Form1->BitBtn2, Qt::LeftButton);
    QCOMPARE(TakeBoxes(*desktop_), QStringList{Shown(runtime::ListIndexMessage(1))});
    QCOMPARE(Form1->Document.SimpleNames(), Strings{"a"});
    QCOMPARE(Form1->Document.SimpleValues(), Strings{"c"});
    QCOMPARE(Items(Form1->ListBox1), Strings{"a"});
    QCOMPARE(Items(Form1->ListBox3), Strings{"c"});
    QCOMPARE(Form1->ListBox1->ItemIndex(), -1);
    QCOMPARE(Save(*desktop_, dir.filePath(QStringLiteral("sauve.flv"))), std::string("a=c"));
    // Takes the box left by the save, which would otherwise come first in the list compared after
    // the next click.
    QCOMPARE(TakeBoxes(*desktop_), QStringList{QStringLiteral("0")});

    // Selected straight after the open, with Memo1 empty, it goes without a
    // word.
    Open(*desktop_, path);
    // Same click and same error as before, but no value has been shown since the open. Memo1 has
    // nothing to empty, so minus raises no box this time.
    ClickRow(Form1->ListBox1, 1);
    QCOMPARE(TakeBoxes(*desktop_), QStringList{Shown(runtime::ListIndexMessage(1))});
    QTest::mouseClick(Form1->BitBtn2, Qt::LeftButton);
    QCOMPARE(TakeBoxes(*desktop_), QStringList());
    QCOMPARE(Items(Form1->ListBox1), Strings{"a"});
    QCOMPARE(Save(*desktop_, dir.filePath(QStringLiteral("sauve.flv"))), std::string("a=c"));
}

// Three ways to get to the last row: a jump, a direct click and a single step. Each must end on
// the same entry.
void SimplePageTest::aListOfMillionsOfEntries_data() {
    QTest::addColumn<QString>("reach");
    QTest::newRow("End key") << QStringLiteral("end");
    QTest::newRow("click on the last row") << QStringLiteral("click");
    QTest::newRow("Down from the entry before") << QStringLiteral("down");
}

// The lists show the document where it lies: two million entries read,
// selected, edited and removed at the end as any other.
void SimplePageTest::aListOfMillionsOfEntries() {
    QFETCH(QString, reach);
    constexpr int kCount = 2'000'000;
    // Names and values carry their index, so a row shown at the wrong place is noticed: entry
    // 1999999 is "v1999999" with the value "x1999999".
    const auto nameOf = [](int i) { return "v" + std::to_string(i); };
    const auto valueOf = [](int i) { return "x" + std::to_string(i); };
    std::string text;
    // The separator goes before every pair but the first, so the text starts "v0=x0&v1=x1" and has
    // no empty entry at its end.
    for (int i = 0; i < kCount; ++i) text += (i ? "&" : "") + nameOf(i) + "=" + valueOf(i);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("grand.flv"));
    WriteBytes(path, text);
    Open(*desktop_, path);
    QCOMPARE(Form1->ListBox1->Count(), kCount);
    QCOMPARE(Form1->ListBox3->Count(), kCount);
    QCOMPARE(Form1->ListBox1->ItemIndex(), -1);
    constexpr int kLast = kCount - 1;

    // Down with nothing selected selects the first entry.
    Form1->ListBox1->setFocus();
    QTest::keyClick(Form1->ListBox1, Qt::Key_Down);
    QCOMPARE(Form1->ListBox1->ItemIndex(), 0);
    QCOMPARE(Form1->Edit1->Text(), nameOf(0));
    if (reach == QStringLiteral("end")) {
        QTest::keyClick(Form1->ListBox1, Qt::Key_End);
    } else if (reach == QStringLiteral("click")) {
        ClickRow(Form1->ListBox1, kLast);
    } else {
        ClickRow(Form1->ListBox1, kLast - 1);
        QCOMPARE(Form1->Edit1->Text(), nameOf(kLast - 1));
        QTest::keyClick(Form1->ListBox1, Qt::Key_Down);
    }
    QCOMPARE(Form1->ListBox1->ItemIndex(), kLast);
    QCOMPARE(Form1->Edit1->Text(), nameOf(kLast));
    QCOMPARE(Form1->Memo1->Text(), valueOf(kLast));
    // One step up and back: the value must follow to "x1999998", and End then puts all three rows
    // of the test on the last entry again before the edit.
    QTest::keyClick(Form1->ListBox1, Qt::Key_Up);
    QCOMPARE(Form1->Memo1->Text(), valueOf(kLast - 1));
    QTest::keyClick(Form1->ListBox1, Qt::Key_End);
    QCOMPARE(Form1->Edit1->Text(), nameOf(kLast));

    // Typing renames the last entry in the document and in the list.
    QTest::mouseClick(Form1->Edit1, Qt::LeftButton);
    // The click leaves the cursor wherever it landed in the name. End moves it behind the last
    // character, so that the result is "v1999999z".
    QTest::keyClick(Form1->Edit1, Qt::Key_End);
    QTest::keyClicks(Form1->Edit1, QStringLiteral("z"));
    QCOMPARE(Form1->ListBox1->Item(kLast).value(), nameOf(kLast) + "z");
    QCOMPARE(Form1->Document.SimpleName(kLast).value(), nameOf(kLast) + "z");
    QCOMPARE(Form1->ListBox1->ItemIndex(), kLast);

    // Minus at the end: one entry fewer in both lists, nothing selected.
    QTest::mouseClick(Form1->BitBtn2, Qt::LeftButton);
    QCOMPARE(Form1->ListBox1->Count(), kLast);
    QCOMPARE(Form1->ListBox3->Count(), kLast);
    QCOMPARE(Form1->ListBox1->ItemIndex(), -1);
    QCOMPARE(Form1->Edit1->Text(), std::string());
    QCOMPARE(Form1->Memo1->Text(), std::string());
    QCOMPARE(Form1->Document.SimpleNames().size(), size_t{kLast});
    // The entry before the removed one is now the last, at 1999998, and must have kept both its
    // name and its value.
    QCOMPARE(Form1->ListBox1->Item(kLast - 1).value(), nameOf(kLast - 1));
    QCOMPARE(Form1->ListBox3->Item(kLast - 1).value(), valueOf(kLast - 1));

    // Plus at the end, with nothing selected still.
    QTest::mouseClick(Form1->BitBtn1, Qt::LeftButton);
    // The new entry takes the index just freed, 1999999, which shows that plus appends and does
    // not insert elsewhere.
    QCOMPARE(Form1->ListBox1->Count(), kCount);
    QCOMPARE(Form1->ListBox1->Item(kLast).value(), std::string("Nouvelle_Variable"));
    QCOMPARE(Form1->ListBox1->ItemIndex(), -1);
    QVERIFY(desktop_->boxes().empty());
}

// Writes the main() that runs the test slots. The .moc include below is needed because a class
// with Q_OBJECT is defined in this .cpp and not in a header.
QTEST_MAIN(SimplePageTest)
#include "simple_page_test.moc"
