// Makes the file "a UTF-8 file saved by the editor" that the player test
// plays: the editor opens a UTF-8 file, the user types "é€" into the name
// and the value of its variable and into a new collection, and "Enregistrer"
// writes it to $ONDRELLE_EDITOR_FILE. Real forms, real key events and
// clicks, as in the editor's own tests; interop_test.js holds the variables
// a movie must see.
#include <memory>

#include <QTemporaryDir>
#include <QTest>

#include "pages_testing.h"

using namespace pages_testing;

class EditorSavedFile : public QObject {
    Q_OBJECT

private slots:
    void typedTextSavedAsUtf8();
};

void EditorSavedFile::typedTextSavedAsUtf8() {
    const QString out = qEnvironmentVariable("ONDRELLE_EDITOR_FILE");
    QVERIFY2(!out.isEmpty(), "ONDRELLE_EDITOR_FILE: where to save the file");
    toolkit::ScriptedDesktop desktop;
    QVERIFY(StartForms());
    QTemporaryDir dir;
    const QString opened = dir.filePath(QStringLiteral("ouvert.flv"));
    WriteBytes(opened, "titre=Bonjour%20%C3%A0%20tous");
    Open(desktop, opened);

    ClickRow(Form1->ListBox1, 0);
    QTest::mouseClick(Form1->Edit1, Qt::LeftButton);
    QTest::keyClick(Form1->Edit1, Qt::Key_End);
    TypeText(Form1->Edit1, QStringLiteral("é€"));
    QTest::mouseClick(Form1->Memo1->viewport(), Qt::LeftButton);
    QTest::keyClick(Form1->Memo1, Qt::Key_End);
    TypeText(Form1->Memo1, QStringLiteral(" é€"));

    Form1->PageControl1->setCurrentWidget(Form1->TabSheet2);
    AddCollection(QStringLiteral("fruits é€"));
    ChooseEntry(Form1->ComboBox1, 0);
    EnterSpinText(QStringLiteral("1"), Form1->Memo2->viewport());
    TypeText(Form1->Memo2, QStringLiteral("é€"));

    Save(desktop, out);
    QCOMPARE(desktop.beeps(), 0);
    QCOMPARE(desktop.boxes().size(), size_t{1});  // the number of collections
    QCOMPARE(desktop.boxes().front().text, QStringLiteral("1"));
    DestroyForms();
}

QTEST_MAIN(EditorSavedFile)
#include "editor_saved_file.moc"
