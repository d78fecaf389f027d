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

class SimplePageTest : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void threePlusPressesAddThreeUnselectedEntries();
    void clickShowsAndEditsGoStraightIntoTheDocument();
    void editingWithNothingSelectedFailsPerKeystroke_data();
    void editingWithNothingSelectedFailsPerKeystroke();
    void minusRemovesTheSelectedVariable();
    void minusWithNothingSelectedFailsPerNonEmptyField_data();
    void minusWithNothingSelectedFailsPerNonEmptyField();
    void showingANameWithoutValueFails();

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

void SimplePageTest::Plus(int times) {
    for (int i = 0; i < times; ++i) QTest::mouseClick(Form1->BitBtn1, Qt::LeftButton);
}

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
    ClickRow(Form1->ListBox1, 1);
    QCOMPARE(Form1->Edit1->Text(), std::string("Nouvelle_Variable"));

    // Renaming: the list shows the new name at the same place, still selected.
    QTest::mouseClick(Form1->Edit1, Qt::LeftButton);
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
        const QSignalBlocker stale(Form1->Edit1);  // a stale field, which the double-click refills
        Form1->Edit1->clear();
    }
    QTest::mouseDClick(Form1->ListBox1->viewport(), Qt::LeftButton, {},
                       RowCentre(Form1->ListBox1, 1));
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
    QWidget* field = memo ? static_cast<QWidget*>(Form1->Memo1) : Form1->Edit1;
    QTest::mouseClick(memo ? Form1->Memo1->viewport() : field, Qt::LeftButton);
    QTest::keyClicks(field, QStringLiteral("abc"));

    const QString error = Shown(runtime::ListIndexMessage(-1));
    QCOMPARE(TakeBoxes(*desktop_), (QStringList{error, error, error}));
    QCOMPARE(desktop_->boxes().size(), size_t{0});
    QCOMPARE(Form1->Document, before);
    QCOMPARE(memo ? Form1->Memo1->Text() : Form1->Edit1->Text(), std::string("abc"));
    QCOMPARE(Items(Form1->ListBox1), before.SimpleNames());
}

void SimplePageTest::minusRemovesTheSelectedVariable() {
    Plus(3);
    ClickRow(Form1->ListBox1, 1);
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
        ClickRow(Form1->ListBox1, 0);
        QTest::mouseClick(Form1->BitBtn2, Qt::LeftButton);
    }
    QCOMPARE(Form1->Document, document::VariableDocument());
    QCOMPARE(Form1->ListBox1->Count(), 0);
    QCOMPARE(Form1->ListBox3->Count(), 0);
    QVERIFY(desktop_->boxes().empty());
}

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
    desktop_->Forget();
    const document::VariableDocument before = Form1->Document;

    QTest::mouseClick(Form1->BitBtn2, Qt::LeftButton);
    QCOMPARE(TakeBoxes(*desktop_), QStringList(errors, Shown(runtime::ListIndexMessage(-1))));
    QCOMPARE(Form1->Document, before);
    QCOMPARE(Items(Form1->ListBox1), Strings{"Nouvelle_Variable"});
    QCOMPARE(Form1->Edit1->Text(), std::string());
    QCOMPARE(Form1->Memo1->Text(), std::string());
}

void SimplePageTest::showingANameWithoutValueFails() {
    // "a=b=c" reads as the names "a" and "b" with the one value "c".
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("court.flv"));
    WriteBytes(path, "a=b=c");
    Open(*desktop_, path);
    QCOMPARE(Items(Form1->ListBox1), (Strings{"a", "b"}));

    ClickRow(Form1->ListBox1, 0);
    QCOMPARE(Form1->Memo1->Text(), std::string("c"));
    ClickRow(Form1->ListBox1, 1);
    QCOMPARE(TakeBoxes(*desktop_), QStringList{Shown(runtime::ListIndexMessage(1))});
    QCOMPARE(Form1->Edit1->Text(), std::string("b"));
    QCOMPARE(Form1->Memo1->Text(), std::string("c"));
    QCOMPARE(Form1->Document.SimpleValues(), Strings{"c"});
}

QTEST_MAIN(SimplePageTest)
#include "simple_page_test.moc"
