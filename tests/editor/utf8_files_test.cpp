// UTF-8 files through "Ouvrir", the fields of both pages, the new-collection
// dialog and "Enregistrer": a file the editor reads as UTF-8 is shown, edited
// with any character and saved as UTF-8; every other file and a new document
// stay Windows-1252.
#include <memory>
#include <string>
#include <vector>

#include <QTemporaryDir>
#include <QTest>

#include "pages_testing.h"
#include "tests/utf16_testing.h"

using namespace pages_testing;
using Strings = std::vector<std::string>;

namespace {

// What a list shows in row `row`.
QString ShownRow(const QAbstractItemModel* model, int row) {
    return model->data(model->index(row, 0), Qt::DisplayRole).toString();
}

// Clicks into the field, at the end of its text, and types `text`.
void TypeAtEnd(QWidget* field, QWidget* target, const QString& text) {
    QTest::mouseClick(target, Qt::LeftButton);
    QTest::keyClick(field, Qt::Key_End);
    TypeText(field, text);
}

// The collection "là" holding "à" and the simple variable "à" = "à", in the
// editor's UTF-8 form: what it writes for that document.
const std::string kEscaped = "l%C3%A0max=1&l%C3%A01=%C3%A0&%C3%A0=%C3%A0";

// `text` in UTF-16 of either byte order, after its mark.
std::string Utf16(const std::u16string& text, bool bigEndian) { return testing_utf16::File(text, bigEndian); }

}  // namespace

class Utf8FilesTest : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void aUtf8FileIsShownEditedAndSavedAsUtf8_data();
    void aUtf8FileIsShownEditedAndSavedAsUtf8();
    void windows1252DocumentsRefuseWhatTheCodePageCannotHold_data();
    void windows1252DocumentsRefuseWhatTheCodePageCannotHold();
    void eachOpenReadsInItsFilesEncodingAndTheFieldsFollow();
    void aUtf16FileIsReadAsItsCharactersAndSavedAsUtf8_data();
    void aUtf16FileIsReadAsItsCharactersAndSavedAsUtf8();
    void aFileThatIsNotUtf16TextIsRefusedWhole_data();
    void aFileThatIsNotUtf16TextIsRefusedWhole();
    void messagesQuoteTextsInTheFilesEncoding_data();
    void messagesQuoteTextsInTheFilesEncoding();

private:
    QString Path(const char* name) const { return dir_.filePath(QString::fromLatin1(name)); }
    void OpenBytes(const std::string& bytes) {
        WriteBytes(Path("ouvert.flv"), bytes);
        Open(*desktop_, Path("ouvert.flv"));
    }

    QTemporaryDir dir_;
    std::unique_ptr<toolkit::ScriptedDesktop> desktop_;
};

void Utf8FilesTest::init() {
    desktop_ = std::make_unique<toolkit::ScriptedDesktop>();
    QVERIFY(StartForms());
}

void Utf8FilesTest::cleanup() {
    DestroyForms();
    desktop_.reset();
}

void Utf8FilesTest::aUtf8FileIsShownEditedAndSavedAsUtf8_data() {
    QTest::addColumn<QByteArray>("file");
    QTest::newRow("escaped") << QByteArray::fromStdString(kEscaped);
    QTest::newRow("raw bytes") << QByteArray(
        "l\xC3\xA0max=1&l\xC3\xA0"
        "1=\xC3\xA0&\xC3\xA0=\xC3\xA0");
    QTest::newRow("byte-order mark") << QByteArray::fromStdString("\xEF\xBB\xBF" + kEscaped);
}

void Utf8FilesTest::aUtf8FileIsShownEditedAndSavedAsUtf8() {
    QFETCH(QByteArray, file);
    OpenBytes(file.toStdString());
    QCOMPARE(TakeBoxes(*desktop_), QStringList());

    // The lists, and the fields once an entry is chosen, show the text; the
    // mark is no part of the first name.
    QCOMPARE(Form1->Document.SimpleNames(), Strings{"\xC3\xA0"});
    QCOMPARE(Form1->Document.Slot(0).Name, std::string("l\xC3\xA0"));
    QCOMPARE(ShownRow(Form1->ListBox1->model(), 0), QStringLiteral("à"));
    QCOMPARE(ShownRow(Form1->ListBox3->model(), 0), QStringLiteral("à"));
    QCOMPARE(Form1->ComboBox1->itemText(0), QStringLiteral("là"));
    ClickRow(Form1->ListBox1, 0);
    QCOMPARE(Form1->Edit1->text(), QStringLiteral("à"));
    QCOMPARE(Form1->Memo1->toPlainText(), QStringLiteral("à"));

    // Saved at once: the UTF-8 form, without a mark, so an escaped file
    // comes back as the same bytes.
    QCOMPARE(Save(*desktop_, Path("tel.flv")), kEscaped);

    // Any character typed goes in, on both pages.
    TypeAtEnd(Form1->Edit1, Form1->Edit1, QStringLiteral("é€中"));
    Form1->PageControl1->setCurrentWidget(Form1->TabSheet2);
    ChooseEntry(Form1->ComboBox1, 0);
    QCOMPARE(Form1->Memo2->toPlainText(), QStringLiteral("à"));
    TypeAtEnd(Form1->Memo2, Form1->Memo2->viewport(), QStringLiteral("中"));
    QCOMPARE(desktop_->beeps(), 0);
    QCOMPARE(ShownRow(Form1->ListBox1->model(), 0), QStringLiteral("àé€中"));
    QCOMPARE(Save(*desktop_, Path("tape.flv")),
             "l%C3%A0max=1&l%C3%A01=%C3%A0%E4%B8%AD&%C3%A0%C3%A9%E2%82%AC%E4%B8%AD=%C3%A0");
    QCOMPARE(TakeBoxes(*desktop_), (QStringList{QStringLiteral("1"), QStringLiteral("1")}));
}

// A new document and a Windows-1252 file, escaped or raw, stay as they
// were: "中" is refused with a beep, and "é" is saved as "%E9".
void Utf8FilesTest::windows1252DocumentsRefuseWhatTheCodePageCannotHold_data() {
    QTest::addColumn<QByteArray>("file");  // empty: the new document
    QTest::addColumn<QByteArray>("saved");
    QTest::newRow("new document") << QByteArray() << QByteArray("Nouvelle_Variable%E9=");
    QTest::newRow("Windows-1252 file") << QByteArray("a%E0=x") << QByteArray("a%E0%E9=x");
    QTest::newRow("raw Windows-1252 file") << QByteArray("a\xE0=x") << QByteArray("a%E0%E9=x");
}

void Utf8FilesTest::windows1252DocumentsRefuseWhatTheCodePageCannotHold() {
    QFETCH(QByteArray, file);
    QFETCH(QByteArray, saved);
    if (file.isEmpty()) {
        QTest::mouseClick(Form1->BitBtn1, Qt::LeftButton);
    } else {
        OpenBytes(file.toStdString());
    }
    ClickRow(Form1->ListBox1, 0);
    TypeAtEnd(Form1->Edit1, Form1->Edit1, QStringLiteral("é中"));
    QCOMPARE(desktop_->beeps(), 1);
    QCOMPARE(Save(*desktop_, Path("tape.flv")), saved.toStdString());
    QCOMPARE(TakeBoxes(*desktop_), QStringList{QStringLiteral("0")});
}

// Each open reads in its own file's encoding, and the fields follow, the
// non-modal dialog's included; an open that fails keeps the encoding.
void Utf8FilesTest::eachOpenReadsInItsFilesEncodingAndTheFieldsFollow() {
    Form1->PageControl1->setCurrentWidget(Form1->TabSheet2);
    QTest::mouseClick(Form1->BitBtn4, Qt::LeftButton);
    TypeText(Form2->Edit1, QStringLiteral("é"));
    OpenBytes(kEscaped);
    OpenBytes("cmax=abc");
    QCOMPARE(TakeBoxes(*desktop_).size(), qsizetype{1});
    // "丁" is E4 B8 81 in UTF-8: its last byte is no control character.
    TypeText(Form2->Edit1, QStringLiteral("丁"));
    QTest::mouseClick(Form2->Button1, Qt::LeftButton);
    QCOMPARE(desktop_->beeps(), 0);
    QCOMPARE(TakeBoxes(*desktop_), QStringList());
    QCOMPARE(Form1->Document.Slot(1).Name, std::string("\xC3\xA9\xE4\xB8\x81"));
    QCOMPARE(Form1->ComboBox1->itemText(1), QStringLiteral("é丁"));

    // A Windows-1252 file: the fields, which showed "à中" before, show the
    // chosen entry's empty name and value, and refuse "中" again.
    Form1->PageControl1->setCurrentWidget(Form1->TabSheet1);
    ClickRow(Form1->ListBox1, 0);
    TypeAtEnd(Form1->Edit1, Form1->Edit1, QStringLiteral("中"));
    TypeAtEnd(Form1->Memo1, Form1->Memo1->viewport(), QStringLiteral("中"));
    QCOMPARE(Form1->Memo1->toPlainText(), QStringLiteral("à中"));
    OpenBytes("=");
    QCOMPARE(Form1->Edit1->text(), QStringLiteral("à中"));
    ClickRow(Form1->ListBox1, 0);
    QCOMPARE(Form1->Edit1->text(), QString());
    QCOMPARE(Form1->Memo1->toPlainText(), QString());
    TypeAtEnd(Form1->Edit1, Form1->Edit1, QStringLiteral("中"));
    QCOMPARE(desktop_->beeps(), 1);
    QCOMPARE(Form1->Document.SimpleNames(), Strings{""});
    QCOMPARE(TakeBoxes(*desktop_), QStringList());
}

void Utf8FilesTest::aUtf16FileIsReadAsItsCharactersAndSavedAsUtf8_data() {
    QTest::addColumn<bool>("bigEndian");
    QTest::newRow("little-endian") << false;
    QTest::newRow("big-endian") << true;
}

// "č" (U+010D) and "Ě" (U+011A) hold the bytes 0x0D and 0x1A, which end no
// line of a UTF-16 file: its line ends at the character U+000D.
void Utf8FilesTest::aUtf16FileIsReadAsItsCharactersAndSavedAsUtf8() {
    QFETCH(bool, bigEndian);
    OpenBytes(
        Utf16(u"jm\u00E9no=\u010Cern\u00FD&m\u011Bsto=Plze\u0148&p\u0159\u00EDjmen\u00ED=\u010D\u011A"
              u"&titre=fin\r\nreste=non",
              bigEndian));
    QCOMPARE(TakeBoxes(*desktop_), QStringList());
    QCOMPARE(Form1->Document.Encoding(), document::TextEncoding::Utf8);
    QCOMPARE(Form1->ListBox1->Count(), 4);
    QCOMPARE(ShownRow(Form1->ListBox1->model(), 0), QStringLiteral("jméno"));
    QCOMPARE(ShownRow(Form1->ListBox3->model(), 2), QStringLiteral("čĚ"));
    ClickRow(Form1->ListBox1, 1);
    QCOMPARE(Form1->Memo1->toPlainText(), QStringLiteral("Plzeň"));
    QCOMPARE(Save(*desktop_, Path("tel.flv")),
             "jm%C3%A9no=%C4%8Cern%C3%BD&m%C4%9Bsto=Plze%C5%88&p%C5%99%C3%ADjmen%C3%AD=%C4%8D%C4%9A&titre=fin");
    QCOMPARE(TakeBoxes(*desktop_), QStringList{QStringLiteral("0")});
}

void Utf8FilesTest::aFileThatIsNotUtf16TextIsRefusedWhole_data() {
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<QString>("message");
    QTest::newRow("odd length") << QByteArray::fromStdString(Utf16(u"a=1", false) + "x")
                                << QStringLiteral("un octet seul à l'octet 8");
    QTest::newRow("lone high surrogate") << QByteArray::fromStdString(Utf16(u"a=\xD83D"
                                                                            u"b",
                                                                            true))
                                         << QStringLiteral(
                                                "une première moitié de paire de substitution seule à "
                                                "l'octet 6");
    QTest::newRow("lone low surrogate") << QByteArray::fromStdString(Utf16(u"a=\xDE00", false))
                                        << QStringLiteral(
                                               "une seconde moitié de paire de substitution seule à "
                                               "l'octet 6");
}

void Utf8FilesTest::aFileThatIsNotUtf16TextIsRefusedWhole() {
    QFETCH(QByteArray, file);
    QFETCH(QString, message);
    QTest::mouseClick(Form1->BitBtn1, Qt::LeftButton);
    OpenBytes(file.toStdString());
    QCOMPARE(TakeBoxes(*desktop_), QStringList{QStringLiteral("Le fichier UTF-16 n'est pas du texte UTF-16 : ") +
                                               message + QStringLiteral(".")});
    QCOMPARE(Form1->Document.SimpleNames(), Strings{"Nouvelle_Variable"});
    QCOMPARE(Form1->Document.Encoding(), document::TextEncoding::Windows1252);
}

void Utf8FilesTest::messagesQuoteTextsInTheFilesEncoding_data() {
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<QString>("message");
    const QString count = QStringLiteral("'é' n'est pas une valeur entière correcte.");
    QTest::newRow("UTF-8 count") << QByteArray("prixmax=\xC3\xA9&a=\xC3\xA9") << count;
    QTest::newRow("UTF-8 count, marked") << QByteArray("\xEF\xBB\xBFprixmax=\xC3\xA9") << count;
    QTest::newRow("UTF-16 count") << QByteArray::fromStdString(Utf16(u"prixmax=\u00E9", false)) << count;
    QTest::newRow("Windows-1252 count") << QByteArray("prixmax=\xE9") << count;
    QTest::newRow("UTF-8 escape") << QByteArray(
                                         "\xEF\xBB\xBF"
                                         "a=%\xC3\xA9")
                                  << QStringLiteral("'$é' n'est pas une valeur entière correcte.");
    QTest::newRow("UTF-8 escape cutting a character")
        << QByteArray(
               "\xEF\xBB\xBF"
               "a=%a\xC3\xA9")
        << QStringLiteral("'$a\uFFFD' n'est pas une valeur entière correcte.");
}

void Utf8FilesTest::messagesQuoteTextsInTheFilesEncoding() {
    QFETCH(QByteArray, file);
    QFETCH(QString, message);
    OpenBytes(file.toStdString());
    QCOMPARE(TakeBoxes(*desktop_), QStringList{message});
}

QTEST_MAIN(Utf8FilesTest)
#include "utf8_files_test.moc"
