// The new-collection dialog through its real controls: opened by the plus
// button of the collections page, answered with "Ok", Enter or "Annuler".
#include <memory>
#include <string>
#include <vector>

#include <QApplication>
#include <QTemporaryDir>
#include <QTest>

#include "document/variable_document.h"
#include "pages_testing.h"
#include "runtime/messages.h"

using namespace pages_testing;
using Strings = std::vector<std::string>;

// Works the dialog Form2 from Form1's plus button with simulated clicks and keys, then compares
// the lists on screen with Form1->Document, so that the controls and the document behind them are
// checked together. The forms and the scripted desktop are made anew around every test, and
// message boxes land in desktop_, where a test either expects none or reads what was shown.
// OpenDialog() serves the tests that look at the dialog while it is open; AddCollection() makes
// the whole gesture where only the outcome matters.
class NewCollectionTest : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    // Caption, border, size and the keys are in the shell's tests.
    void dialogFrame();
    void shownWithoutBlockingAndEmptiedEachTime();
    void okCreatesAtTheEndWithoutChoosing_data();
    void okCreatesAtTheEndWithoutChoosing();
    void emptyDuplicateAndSpacedNamesAreAccepted();
    void refusesCharactersThatChangeTheFile_data();
    void refusesCharactersThatChangeTheFile();
    void refusesThe1001stCollection();

private:
    // Presses the plus button and waits for the dialog to take the keys.
    void OpenDialog();

    // Outlives the forms: init() makes it first and cleanup() drops it last.
    std::unique_ptr<toolkit::ScriptedDesktop> desktop_;
};

void NewCollectionTest::init() {
    desktop_ = std::make_unique<toolkit::ScriptedDesktop>();
    QVERIFY(StartForms());
    // Start-up leaves TabSheet1 in front, and the plus button has to be showing before it can be
    // clicked.
    Form1->PageControl1->setCurrentWidget(Form1->TabSheet2);
}

void NewCollectionTest::cleanup() {
    DestroyForms();
    desktop_.reset();
}

void NewCollectionTest::OpenDialog() {
    QTest::mouseClick(Form1->BitBtn4, Qt::LeftButton);
    QVERIFY(Form2->Visible());
    QVERIFY(toolkit_testing::ShowActive(*Form2));
    // The focus may come later than the activation, hence the polling. It also shows that the
    // field takes the keys without being clicked first.
    QTRY_VERIFY(Form2->Edit1->hasFocus());
}

void NewCollectionTest::dialogFrame() {
    OpenDialog();
    // pos() of a window is in screen coordinates, while the places of the label and the buttons
    // below are relative to the dialog.
    QCOMPARE(Form2->pos(), QPoint(353, 216));
    QCOMPARE(Form2->Label1->Caption(), QStringLiteral("Nom de la collection"));
    QCOMPARE(Form2->Label1->pos(), QPoint(16, 8));
    QCOMPARE(Form2->Button1->geometry(), QRect(48, 56, 89, 17));
    QCOMPARE(Form2->Button2->geometry(), QRect(168, 56, 89, 17));
}

// Opens the dialog twice with an abandoned entry in between: the text typed the first time must
// reach neither the document nor the second opening.
void NewCollectionTest::shownWithoutBlockingAndEmptiedEachTime() {
    OpenDialog();
    QVERIFY(!Form2->isModal());
    QCOMPARE(QApplication::activeModalWidget(), nullptr);
    TypeText(Form2->Edit1, QStringLiteral("abc"));

    // The main window still takes clicks meanwhile.
    QTest::mouseClick(Form1->Button6, Qt::LeftButton);
    QCOMPARE(Form1->Label3->Caption(), QStringLiteral("2"));
    QVERIFY(Form2->Visible());

    QTest::mouseClick(Form2->Button2, Qt::LeftButton);
    QVERIFY(!Form2->Visible());
    // Equal to a newly made document, so "Annuler" leaves no unnamed collection behind.
    QCOMPARE(Form1->Document, document::VariableDocument());
    QCOMPARE(Form1->ComboBox1->Count(), 0);

    OpenDialog();
    QCOMPARE(Form2->Edit1->Text(), std::string());
    QVERIFY(desktop_->boxes().empty());
}

void NewCollectionTest::okCreatesAtTheEndWithoutChoosing_data() {
    QTest::addColumn<bool>("enter");
    QTest::newRow("Ok clicked") << false;
    QTest::newRow("Enter pressed") << true;
}

// Starts with collection "a" chosen and 4 in the spin box, so that a creation which moved the
// choice or reloaded the fields would show.
void NewCollectionTest::okCreatesAtTheEndWithoutChoosing() {
    QFETCH(bool, enter);
    AddCollection(QStringLiteral("a"));
    ChooseEntry(Form1->ComboBox1, 0);
    // Clicking Memo2 makes the spin box lose the focus here, before the dialog can take it away.
    EnterSpinText(QStringLiteral("4"), Form1->Memo2->viewport());

    OpenDialog();
    TypeText(Form2->Edit1, QStringLiteral("b"));
    // The key goes to the field and not to Button1; the dialog itself has to turn it into a press
    // of "Ok".
    if (enter) {
        QTest::keyClick(Form2->Edit1, Qt::Key_Return);
    } else {
        QTest::mouseClick(Form2->Button1, Qt::LeftButton);
    }
    QVERIFY(!Form2->Visible());
    QCOMPARE(Items(Form1->ComboBox1), (Strings{"a", "b"}));
    QCOMPARE(Items(Form1->ListBox4), (Strings{"0", "1"}));
    QCOMPARE(Form1->ComboBox1->ItemIndex(), 0);
    QCOMPARE(Form1->SpinEdit1->Text(), std::string("4"));
    const document::col& created = Form1->Document.Slot(1);
    QCOMPARE(created.Name, std::string("b"));
    // A new collection starts with 100; the 4 entered while "a" was chosen must not carry over.
    QCOMPARE(created.LastIndex, 100);
    QVERIFY(desktop_->boxes().empty());
}

// Slots tell collections apart, not names, so the empty name and the two equal ones each get a
// slot of their own.
void NewCollectionTest::emptyDuplicateAndSpacedNamesAreAccepted() {
    const QString names[] = {QString(), QStringLiteral("a"), QStringLiteral("a"), QStringLiteral("ma liste é")};
    for (const QString& name : names) AddCollection(name);
    // The document holds ANSI bytes, in which é is the single byte E9.
    const Strings expected{"", "a", "a", "ma liste \xE9"};
    QCOMPARE(Items(Form1->ComboBox1), expected);
    for (int slot = 0; slot < 4; ++slot) QCOMPARE(Form1->Document.Slot(slot).Name, expected[size_t(slot)]);
    QVERIFY(!Form2->Visible());
    QVERIFY(desktop_->boxes().empty());
}

void NewCollectionTest::refusesCharactersThatChangeTheFile_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("box");
    // This text and the next open with the quote that closes the one in `character`, so the
    // refused character stands between quotes. The text for control characters has none, since its
    // rows give a code instead.
    const QString separator = QStringLiteral(
        "\" n'est pas permis dans un nom de collection : le nom est écrit tel quel dans le fichier, où \"&\" et "
        "\"=\" séparent les variables, et le fichier se relirait comme un autre document.");
    const QString decoded = QStringLiteral(
        "\" n'est pas permis dans un nom de collection : le nom est écrit tel quel dans le fichier, et "
        "l'animation Flash qui le charge y décode \"%\" et \"+\", elle verrait un autre nom.");
    const QString control = QStringLiteral(
        " n'est pas permis dans un nom de collection : le nom est écrit tel quel dans le fichier, qui tient sur "
        "une seule ligne de texte.");
    const QString character = QStringLiteral("Le caractère \"");
    QTest::newRow("&") << QStringLiteral("a&b") << character + QLatin1Char('&') + separator;
    QTest::newRow("=") << QStringLiteral("x=y") << character + QLatin1Char('=') + separator;
    QTest::newRow("%") << QStringLiteral("50%") << character + QLatin1Char('%') + decoded;
    QTest::newRow("+") << QStringLiteral("a+b") << character + QLatin1Char('+') + decoded;
    // Both + and & are refused; the box names the one that comes first in the name, whatever its
    // kind.
    QTest::newRow("the first one found") << QStringLiteral("a+b&c") << character + QLatin1Char('+') + decoded;
    QTest::newRow("tab") << QStringLiteral("a\tb") << QStringLiteral("Le caractère de contrôle de code 9") + control;
    // U+0081 lies above ASCII, so a check for codes under 32 alone would let it through. The box
    // gives the code in decimal: 0x81 is 129.
    QTest::newRow("C1 control") << QStringLiteral("a\u0081")
                                << QStringLiteral("Le caractère de contrôle de code 129") + control;
}

void NewCollectionTest::refusesCharactersThatChangeTheFile() {
    QFETCH(QString, name);
    QFETCH(QString, box);
    OpenDialog();
    // Pasted because a tab sent as a key would move the focus instead of entering a character.
    toolkit_testing::Paste(Form2->Edit1, name);
    // Had the field dropped or changed a character, the refusal below would be about another name.
    QCOMPARE(Ansi(Form2->Edit1->Text()), name);
    QTest::mouseClick(Form2->Button1, Qt::LeftButton);

    QCOMPARE(desktop_->boxes().size(), size_t{1});
    const toolkit::BoxRecord shown = desktop_->boxes().front();
    QCOMPARE(shown.text, box);
    QCOMPARE(shown.icon, toolkit::BoxIcon::Stop);
    QCOMPARE(shown.caption, QStringLiteral("Ondrelle"));
    QVERIFY(Form2->Visible());
    QCOMPARE(Ansi(Form2->Edit1->Text()), name);
    QCOMPARE(Form1->Document.CollectionCount(), 0);
    // A refused name must not use up a slot number either.
    QCOMPARE(Form1->Document.NextSlot(), 0);
    QCOMPARE(Form1->ComboBox1->Count(), 0);

    // Corrected, the name is taken.
    Form2->Edit1->selectAll();
    TypeText(Form2->Edit1, QStringLiteral("ok"));
    QTest::keyClick(Form2->Edit1, Qt::Key_Return);
    QVERIFY(!Form2->Visible());
    QCOMPARE(Items(Form1->ComboBox1), Strings{"ok"});
}

void NewCollectionTest::refusesThe1001stCollection() {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("mille.flv"));
    // The first collection is already in the string, so the loop starts at 1 and appends 999 more.
    // They all have the same name, which a file may repeat.
    std::string thousand = "cmax=0";
    for (int i = 1; i < document::VariableDocument::MaxSlots; ++i) thousand += "&cmax=0";
    WriteBytes(path, thousand);
    Open(*desktop_, path);
    QCOMPARE(Form1->ComboBox1->Count(), 1000);
    QVERIFY(desktop_->boxes().empty());
    const document::VariableDocument before = Form1->Document;

    AddCollection(QStringLiteral("encore"));
    // Comparing with a list of one text also proves that there was a single box.
    QCOMPARE(TakeBoxes(*desktop_), QStringList{Shown(runtime::TooManyCollectionsMessage())});
    QVERIFY(Form1->Document == before);
    QCOMPARE(Form1->ComboBox1->Count(), 1000);
    QCOMPARE(Form1->ListBox4->Count(), 1000);
}

QTEST_MAIN(NewCollectionTest)
#include "new_collection_test.moc"
