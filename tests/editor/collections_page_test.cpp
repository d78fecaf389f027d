// The "Variables en collections" page through its real controls: the
// chooser, the spin box left by a click elsewhere, the slider and its
// buttons, typing into Memo2; and the whole editor from end to end.
#include <memory>
#include <string>
#include <vector>

#include <QTabBar>
#include <QTemporaryDir>
#include <QTest>

#include "document/variable_document.h"
#include "pages_testing.h"
#include "runtime/messages.h"
#include "toolkit/list_controls.h"

using namespace pages_testing;
using Strings = std::vector<std::string>;

namespace {

// The header and `count` empty items of a collection, as the writer puts them.
std::string EmptyCollection(const std::string& name, int count) {
    // Builds the header, then numbers the items from 1: ("a", 2) gives "amax=2&a1=&a2=". A count
    // of 0 gives the header alone.
    std::string text = name + "max=" + std::to_string(count);
    for (int k = 1; k <= count; ++k) text += "&" + name + std::to_string(k) + "=";
    return text;
}

// Everything both pages show, and the document.
struct PagesState {
    // Now() fills the members by position, so their order here must match its initialiser list.
    // Two neighbours of the same type, such as names and values, could be swapped without a
    // compile error.
    Strings names, values, chooser, slotNumbers;
    int nameIndex, chosen;
    std::string name, value, spin, memo2;
    int min, max, position;
    QString label3;
    bool memo2ReadOnly;
    document::VariableDocument document;
    // Compares member by member, so a new member joins the comparison by itself. It must also be
    // read in Now(), or it holds the same default on both sides and detects nothing.
    bool operator==(const PagesState&) const = default;

    static PagesState Now() {
        return {Items(Form1->ListBox1),       Items(Form1->ListBox3),
                Items(Form1->ComboBox1),      Items(Form1->ListBox4),
                Form1->ListBox1->ItemIndex(), Form1->ComboBox1->ItemIndex(),
                Form1->Edit1->Text(),         Form1->Memo1->Text(),
                Form1->SpinEdit1->Text(),     Form1->Memo2->Text(),
                Form1->TrackBar1->Min(),      Form1->TrackBar1->Max(),
                Form1->TrackBar1->Position(), Form1->Label3->Caption(),
                Form1->Memo2->isReadOnly(),   Form1->Document};
    }
};

}  // namespace

// Qt Test calls init() and cleanup() around each test and around each row of a data-driven one, so
// every case starts from new forms, a new desktop and an empty folder. A slot ending in _data
// supplies the rows for the test of the same name.
class CollectionsPageTest : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void typicalUseEndToEnd();
    void startsWithNothingChosen();
    void newCollectionHolds101Values();
    void spinBoxCountOnLeaving_data();
    void spinBoxCountOnLeaving();
    void choosingPullsTheSliderDown();
    void stepButtonsStayWithinTheRange();
    void valuesAboveTheCountStayInTheSlot();
    void removingTheFirstOfThreeThenChoosingTheNewFirst();
    void collectionWithoutValuesIsShownEmptyAndReadOnly();
    void failingOpenLeavesEveryPageAsItWas_data();
    void failingOpenLeavesEveryPageAsItWas();

private:
    void ShowCollectionsPage();
    void Press(toolkit::Button* button, int times = 1);

    std::unique_ptr<toolkit::ScriptedDesktop> desktop_;
    std::unique_ptr<QTemporaryDir> dir_;
};

void CollectionsPageTest::init() {
    desktop_ = std::make_unique<toolkit::ScriptedDesktop>();
    dir_ = std::make_unique<QTemporaryDir>();
    QVERIFY(StartForms());
    ShowCollectionsPage();
}

void CollectionsPageTest::cleanup() {
    // The forms go first, while the desktop they were started under and the folder still exist.
    DestroyForms();
    desktop_.reset();
    dir_.reset();
}

void CollectionsPageTest::ShowCollectionsPage() {
    QTabBar* tabs = Form1->PageControl1->tabBar();
    // Clicks the middle of the second tab instead of setting the page, so the page change takes
    // the same path as a user's click. The check below returns from this helper only: on a
    // mismatch the failure is recorded but the caller carries on.
    QTest::mouseClick(tabs, Qt::LeftButton, {}, tabs->tabRect(1).center());
    QCOMPARE(Form1->PageControl1->currentWidget(), Form1->TabSheet2);
}

void CollectionsPageTest::Press(toolkit::Button* button, int times) {
    for (int i = 0; i < times; ++i) QTest::mouseClick(button, Qt::LeftButton);
}

void CollectionsPageTest::typicalUseEndToEnd() {
    QTabBar* tabs = Form1->PageControl1->tabBar();
    // init() leaves the collections page in front, so the test first goes back to the first tab to
    // enter a simple variable.
    QTest::mouseClick(tabs, Qt::LeftButton, {}, tabs->tabRect(0).center());
    QTest::mouseClick(Form1->BitBtn1, Qt::LeftButton);
    ClickRow(Form1->ListBox1, 0);
    QTest::mouseClick(Form1->Edit1, Qt::LeftButton);
    // With the whole name selected, the typed text replaces it instead of being added to it.
    Form1->Edit1->selectAll();
    TypeText(Form1->Edit1, QStringLiteral("titre"));
    QTest::mouseClick(Form1->Memo1->viewport(), Qt::LeftButton);
    TypeText(Form1->Memo1, QStringLiteral("Bonjour à tous"));

    ShowCollectionsPage();
    AddCollection(QStringLiteral("fruits"));
    ChooseEntry(Form1->ComboBox1, 0);
    // The click on Memo2 makes the focus leave the spin box, which is when the count is applied.
    // It also puts the caret where the next text is typed.
    EnterSpinText(QStringLiteral("2"), Form1->Memo2->viewport());
    TypeText(Form1->Memo2, QStringLiteral("pomme"));
    Press(Form1->Button6);
    TypeText(Form1->Memo2, QStringLiteral("poire"));
    QVERIFY(desktop_->boxes().empty());

    const QString path = dir_->filePath(QStringLiteral("fruits.flv"));
    const std::string bytes = Save(*desktop_, path);
    // Save raises one box, and its text follows the number of collections: "1" here, "2" in the
    // test that saves two. Taking it out leaves the list empty for the check after Open.
    QCOMPARE(TakeBoxes(*desktop_), QStringList{QStringLiteral("1")});
    // The collection comes before the simple variable although "titre" was entered first. The
    // accented letter is written as its single byte E0, not as the two bytes of UTF-8, and the
    // space as %20.
    QCOMPARE(bytes, std::string("fruitsmax=2&fruits1=pomme&fruits2=poire&titre=Bonjour%20%E0%20tous"));

    // "Ouvrir" on that file rebuilds a document that writes the same file.
    Open(*desktop_, path);
    QVERIFY(desktop_->boxes().empty());
    QCOMPARE(Items(Form1->ComboBox1), Strings{"fruits"});
    QCOMPARE(Items(Form1->ListBox1), Strings{"titre"});
    const QString again = dir_->filePath(QStringLiteral("again.flv"));
    QCOMPARE(Save(*desktop_, again), bytes);
}

void CollectionsPageTest::startsWithNothingChosen() {
    QCOMPARE(Form1->ComboBox1->ItemIndex(), -1);
    QCOMPARE(Form1->SpinEdit1->Text(), std::string("100"));
    // The slider counts from 0 and Label3 from 1: 100 values give a maximum of 99, and position 0
    // reads "1".
    QCOMPARE(Form1->TrackBar1->Max(), 99);
    QCOMPARE(Form1->Label3->Caption(), QStringLiteral("1"));
    QVERIFY(Form1->Memo2->isReadOnly());

    // Nothing is stored, but the slider and its buttons still move and
    // Label3 follows.
    QTest::mouseClick(Form1->Memo2->viewport(), Qt::LeftButton);
    TypeText(Form1->Memo2, QStringLiteral("perdu"));
    QCOMPARE(Form1->Memo2->Text(), std::string());
    // Two steps go from 0 to 2, shown as "3". Page Down then moves by two, to position 4, shown as
    // "5".
    Press(Form1->Button6, 2);
    QCOMPARE(Form1->Label3->Caption(), QStringLiteral("3"));
    Form1->TrackBar1->setFocus();
    QTest::keyClick(Form1->TrackBar1, Qt::Key_PageDown);
    QCOMPARE(Form1->TrackBar1->Position(), 4);
    QCOMPARE(Form1->Label3->Caption(), QStringLiteral("5"));
    QCOMPARE(Form1->Document, document::VariableDocument());
    QVERIFY(desktop_->boxes().empty());
}

void CollectionsPageTest::newCollectionHolds101Values() {
    AddCollection(QStringLiteral("a"));
    // Adding a collection does not choose it, so the tests here choose an entry before they set a
    // count or type a value.
    QCOMPARE(Form1->ComboBox1->ItemIndex(), -1);
    ChooseEntry(Form1->ComboBox1, 0);
    QCOMPARE(Form1->SpinEdit1->Text(), std::string("101"));
    QCOMPARE(Form1->TrackBar1->Min(), 0);
    // The maximum is the last index, one less than the 101 values.
    QCOMPARE(Form1->TrackBar1->Max(), 100);
    QVERIFY(!Form1->Memo2->isReadOnly());
    QCOMPARE(Save(*desktop_, dir_->filePath(QStringLiteral("a.flv"))), EmptyCollection("a", 101));
}

void CollectionsPageTest::spinBoxCountOnLeaving_data() {
    QTest::addColumn<QString>("typed");
    QTest::addColumn<bool>("pasted");
    QTest::addColumn<QString>("shownAfter");
    QTest::addColumn<int>("count");
    QTest::addColumn<QStringList>("boxes");
    QTest::newRow("5") << QStringLiteral("5") << false << QStringLiteral("5") << 5 << QStringList();
    QTest::newRow("999") << QStringLiteral("999") << false << QStringLiteral("999") << 999 << QStringList();
    // The text is read as 1 but stays on show as typed. Only choosing the collection again
    // replaces it with the number.
    QTest::newRow("letters pasted count as 1")
        << QStringLiteral("abc") << true << QStringLiteral("abc") << 1 << QStringList();
    // The box goes to 1 while the collection keeps its 101 values, so what is shown and what is
    // stored differ until the collection is chosen again.
    QTest::newRow("0 changes nothing") << QStringLiteral("0") << false << QStringLiteral("1") << 101 << QStringList();
    // A count of -3 would put the slider's maximum at -4, below its minimum of 0. The slider's
    // error box is shown, the stored count stays at 101 and the refused text remains in the spin
    // box.
    QTest::newRow("negative refused by the slider")
        << QStringLiteral("-3") << false << QStringLiteral("-3") << 101
        << QStringList{Shown(toolkit::PropertyOutOfRangeMessage("TTrackBar"))};
}

void CollectionsPageTest::spinBoxCountOnLeaving() {
    QFETCH(QString, typed);
    QFETCH(bool, pasted);
    QFETCH(QString, shownAfter);
    QFETCH(int, count);
    QFETCH(QStringList, boxes);
    AddCollection(QStringLiteral("a"));
    AddCollection(QStringLiteral("b"));
    ChooseEntry(Form1->ComboBox1, 0);

    EnterSpinText(typed, Form1->Memo2->viewport(), pasted);
    QCOMPARE(TakeBoxes(*desktop_), boxes);
    QCOMPARE(Ansi(Form1->SpinEdit1->Text()), shownAfter);
    QCOMPARE(Form1->TrackBar1->Max(), count - 1);
    QCOMPARE(Form1->Document.Slot(0).LastIndex, count - 1);
    // The second collection keeps its last index of 100, which shows that the count went to the
    // chosen slot only.
    QCOMPARE(Form1->Document.Slot(1).LastIndex, 100);
    QCOMPARE(Save(*desktop_, dir_->filePath(QStringLiteral("a.flv"))),
             EmptyCollection("a", count) + "&" + EmptyCollection("b", 101));

    // Choosing the collection again shows its count.
    ChooseEntry(Form1->ComboBox1, 1);
    ChooseEntry(Form1->ComboBox1, 0);
    // Compares the number, not the text: the rows with "abc" and "-3" must by now show 1 and 101.
    QCOMPARE(Form1->SpinEdit1->Value(), count);
    QCOMPARE(Form1->TrackBar1->Max(), count - 1);
}

void CollectionsPageTest::choosingPullsTheSliderDown() {
    AddCollection(QStringLiteral("cent"));
    AddCollection(QStringLiteral("dix"));
    ChooseEntry(Form1->ComboBox1, 1);
    EnterSpinText(QStringLiteral("10"), Form1->Memo2->viewport());
    // Nine steps from 0 reach position 9, the last of ten values.
    Press(Form1->Button6, 9);
    TypeText(Form1->Memo2, QStringLiteral("dixième"));

    ChooseEntry(Form1->ComboBox1, 0);
    QCOMPARE(Form1->TrackBar1->Position(), 9);  // within the new range: it stays
    Form1->TrackBar1->setFocus();
    // Home brings the slider to 0, and 25 Page Downs of two steps each bring it to 50, well beyond
    // the ten values of the other collection.
    QTest::keyClick(Form1->TrackBar1, Qt::Key_Home);
    for (int i = 0; i < 25; ++i) QTest::keyClick(Form1->TrackBar1, Qt::Key_PageDown);
    QCOMPARE(Form1->TrackBar1->Position(), 50);
    QCOMPARE(Form1->Label3->Caption(), QStringLiteral("51"));

    ChooseEntry(Form1->ComboBox1, 1);
    QCOMPARE(Form1->TrackBar1->Max(), 9);
    // Position 50 does not fit a maximum of 9, so the slider comes down to 9. Label3 and Memo2
    // must follow it to the tenth value.
    QCOMPARE(Form1->TrackBar1->Position(), 9);
    QCOMPARE(Form1->Label3->Caption(), QStringLiteral("10"));
    QCOMPARE(Form1->Memo2->Text(), std::string("dixi\xE8me"));
    QCOMPARE(Form1->SpinEdit1->Text(), std::string("10"));
    QVERIFY(desktop_->boxes().empty());
}

void CollectionsPageTest::stepButtonsStayWithinTheRange() {
    AddCollection(QStringLiteral("c"));
    ChooseEntry(Form1->ComboBox1, 0);
    EnterSpinText(QStringLiteral("3"), Form1->Memo2->viewport());

    Press(Form1->Button5);  // "<" at 0
    QCOMPARE(Form1->TrackBar1->Position(), 0);
    QCOMPARE(Form1->Label3->Caption(), QStringLiteral("1"));
    // Each value is typed before the step to the next. The third press comes at the maximum, so it
    // moves nothing and leaves "trois" on show.
    for (const char* value : {"un", "deux", "trois"}) {
        TypeText(Form1->Memo2, QString::fromLatin1(value));
        Press(Form1->Button6);
    }
    // ">" at the maximum stays there.
    QCOMPARE(Form1->TrackBar1->Position(), 2);
    QCOMPARE(Form1->Label3->Caption(), QStringLiteral("3"));
    QCOMPARE(Form1->Memo2->Text(), std::string("trois"));
    Press(Form1->Button5);
    QCOMPARE(Form1->Label3->Caption(), QStringLiteral("2"));
    QCOMPARE(Form1->Memo2->Text(), std::string("deux"));
    QCOMPARE(Save(*desktop_, dir_->filePath(QStringLiteral("c.flv"))), std::string("cmax=3&c1=un&c2=deux&c3=trois"));
}

void CollectionsPageTest::valuesAboveTheCountStayInTheSlot() {
    AddCollection(QStringLiteral("a"));
    ChooseEntry(Form1->ComboBox1, 0);
    QTest::mouseClick(Form1->Memo2->viewport(), Qt::LeftButton);
    TypeText(Form1->Memo2, QStringLiteral("un"));
    QTest::keyClick(Form1->Memo2, Qt::Key_Return);
    TypeText(Form1->Memo2, QStringLiteral("deux"));
    Form1->TrackBar1->setFocus();
    for (int i = 0; i < 9; ++i) QTest::keyClick(Form1->TrackBar1, Qt::Key_Right);
    TypeText(Form1->Memo2, QStringLiteral("dix"));

    // Five values: the slider comes down to 4 and shows the fifth value.
    EnterSpinText(QStringLiteral("5"), Form1->Memo2->viewport());
    QCOMPARE(Form1->TrackBar1->Position(), 4);
    QCOMPARE(Form1->Label3->Caption(), QStringLiteral("5"));
    QCOMPARE(Form1->Memo2->Text(), std::string());
    // Only the five counted values are written, so "dix" is absent from the file though the slot
    // still holds it. The line break typed with Return is written as CR LF, %0D%0A.
    QCOMPARE(Save(*desktop_, dir_->filePath(QStringLiteral("a.flv"))),
             std::string("amax=5&a1=un%0D%0Adeux&a2=&a3=&a4=&a5="));
    QCOMPARE(TakeBoxes(*desktop_), QStringList{QStringLiteral("1")});

    // Raised again, the tenth value is back.
    EnterSpinText(QStringLiteral("20"), Form1->Memo2->viewport());
    Form1->TrackBar1->setFocus();
    for (int i = 0; i < 5; ++i) QTest::keyClick(Form1->TrackBar1, Qt::Key_Right);
    QCOMPARE(Form1->Label3->Caption(), QStringLiteral("10"));
    QCOMPARE(Form1->Memo2->Text(), std::string("dix"));
    QVERIFY(desktop_->boxes().empty());
}

void CollectionsPageTest::removingTheFirstOfThreeThenChoosingTheNewFirst() {
    Press(Form1->BitBtn3);  // nothing chosen: nothing happens
    QVERIFY(desktop_->boxes().empty());
    for (const char* name : {"a", "b", "c"}) AddCollection(QString::fromLatin1(name));
    ChooseEntry(Form1->ComboBox1, 1);
    // The two collections get different counts and values, so the checks below can tell which slot
    // the page is showing.
    EnterSpinText(QStringLiteral("7"), Form1->Memo2->viewport());
    TypeText(Form1->Memo2, QStringLiteral("vb"));
    ChooseEntry(Form1->ComboBox1, 0);
    EnterSpinText(QStringLiteral("3"), Form1->Memo2->viewport());
    TypeText(Form1->Memo2, QStringLiteral("va"));

    Press(Form1->BitBtn3);
    QCOMPARE(Items(Form1->ComboBox1), (Strings{"b", "c"}));
    QCOMPARE(Items(Form1->ListBox4), (Strings{"1", "2"}));
    QCOMPARE(Form1->ComboBox1->ItemIndex(), -1);
    QCOMPARE(Form1->Document.CollectionOrder(), (std::vector<int>{1, 2}));
    // The remaining collections keep slots 1 and 2, and the freed slot 0 is not handed out next. A
    // position in the chooser is therefore not a slot number.
    QCOMPARE(Form1->Document.NextSlot(), 3);
    // The page goes on showing the removed collection, which can no longer
    // be edited.
    QCOMPARE(Form1->Memo2->Text(), std::string("va"));
    QCOMPARE(Form1->SpinEdit1->Text(), std::string("3"));
    QCOMPARE(Form1->TrackBar1->Max(), 2);
    QVERIFY(Form1->Memo2->isReadOnly());

    // Entry 0 now stands for slot 1. Using the position as the slot would bring back the removed
    // collection's 3 and "va".
    ChooseEntry(Form1->ComboBox1, 0);
    QCOMPARE(Form1->SpinEdit1->Text(), std::string("7"));
    QCOMPARE(Form1->TrackBar1->Max(), 6);
    QCOMPARE(Form1->Memo2->Text(), std::string("vb"));
    QVERIFY(!Form1->Memo2->isReadOnly());
    QVERIFY(desktop_->boxes().empty());
}

void CollectionsPageTest::collectionWithoutValuesIsShownEmptyAndReadOnly() {
    const QString path = dir_->filePath(QStringLiteral("vide.flv"));
    WriteBytes(path, "dmax=2&d1=x&d2=y&cmax=0&a=1");
    Open(*desktop_, path);
    ChooseEntry(Form1->ComboBox1, 0);
    // Moves the slider off 0, so that choosing the empty collection has to bring it back.
    Press(Form1->Button6);
    QCOMPARE(Form1->Memo2->Text(), std::string("y"));

    ChooseEntry(Form1->ComboBox1, 1);
    // The slider and the spin box look the same as for a collection of one value. Only the
    // read-only Memo2 tells that there is no value to edit.
    QCOMPARE(Form1->TrackBar1->Max(), 0);
    QCOMPARE(Form1->TrackBar1->Position(), 0);
    QCOMPARE(Form1->Label3->Caption(), QStringLiteral("1"));
    QCOMPARE(Form1->SpinEdit1->Text(), std::string("1"));
    QCOMPARE(Form1->Memo2->Text(), std::string());
    QVERIFY(Form1->Memo2->isReadOnly());
    QVERIFY(desktop_->boxes().empty());

    // The spin box gives it a count, and then values.
    EnterSpinText(QStringLiteral("3"), Form1->Memo2->viewport());
    QVERIFY(!Form1->Memo2->isReadOnly());
    TypeText(Form1->Memo2, QStringLiteral("z"));
    QCOMPARE(Save(*desktop_, dir_->filePath(QStringLiteral("plein.flv"))),
             std::string("dmax=2&d1=x&d2=y&cmax=3&c1=z&c2=&c3=&a=1"));
    QCOMPARE(TakeBoxes(*desktop_), QStringList{QStringLiteral("2")});
}

void CollectionsPageTest::failingOpenLeavesEveryPageAsItWas_data() {
    QTest::addColumn<std::string>("bytes");  // empty: no such file
    QTest::addColumn<QString>("box");
    QTest::newRow("no such file") << std::string() << Shown(runtime::IoMessage(2));
    QTest::newRow("count not a number") << std::string("cmax=abc&c1=x") << Shown(runtime::InvalidIntegerMessage("abc"));
}

void CollectionsPageTest::failingOpenLeavesEveryPageAsItWas() {
    QFETCH(std::string, bytes);
    QFETCH(QString, box);
    AddCollection(QStringLiteral("a"));
    AddCollection(QStringLiteral("b"));
    ChooseEntry(Form1->ComboBox1, 1);
    // Count, slider position, chosen entry, selected row and both texts are all moved off their
    // starting values, so that a page reset by the failed opening would show in the comparison.
    EnterSpinText(QStringLiteral("12"), Form1->Memo2->viewport());
    Press(Form1->Button6, 3);
    TypeText(Form1->Memo2, QStringLiteral("quatre"));
    QTest::mouseClick(Form1->BitBtn1, Qt::LeftButton);
    QTest::mouseClick(Form1->BitBtn1, Qt::LeftButton);
    ClickRow(Form1->ListBox1, 1);
    TypeText(Form1->Memo1, QStringLiteral("valeur"));
    const PagesState before = PagesState::Now();

    const QString path = dir_->filePath(QStringLiteral("f.flv"));
    // Without bytes the file is not created, and Open gets a path to nothing.
    if (!bytes.empty()) WriteBytes(path, bytes);
    Open(*desktop_, path);
    QCOMPARE(TakeBoxes(*desktop_), QStringList{box});
    // Covers the document as well as the controls, so a partly read file must not leave a trace in
    // either. A failure here does not say which member differs.
    QVERIFY(PagesState::Now() == before);
}

QTEST_MAIN(CollectionsPageTest)
#include "collections_page_test.moc"
