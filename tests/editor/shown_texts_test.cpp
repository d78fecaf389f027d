// A text only shown is the same bytes: every class of character, in a name
// and in values of both pages, shown in its field (Edit1, Memo1, Memo2),
// with the cursor moved and a character typed and taken back, reads back
// and saves as it was, in a Windows-1252 and in a UTF-8 document. Only line
// breaks change, as the memos make every one CR LF.
#include <cstdio>
#include <memory>
#include <random>
#include <string>

#include <QTemporaryDir>
#include <QTest>
#include <QTextCursor>

#include "pages_testing.h"

using namespace pages_testing;

namespace {

// Every byte escaped, as a file from elsewhere may write it.
std::string Escaped(const std::string& text) {
    std::string out;
    for (const unsigned char c : text) {
        char code[4];
        std::snprintf(code, sizeof code, "%%%02X", c);
        out += code;
    }
    return out;
}

// Every Windows-1252 byte but the line breaks.
std::string EveryByte() {
    std::string bytes;
    for (int c = 0; c < 256; ++c) {
        if (c != '\r' && c != '\n') bytes += static_cast<char>(c);
    }
    return bytes;
}

// Every ASCII byte but the line breaks, and every C1 control, in UTF-8.
std::string EveryControlInUtf8() {
    std::string bytes;
    for (int c = 0; c < 0x80; ++c) {
        if (c != '\r' && c != '\n') bytes += static_cast<char>(c);
    }
    for (int c = 0x80; c < 0xA0; ++c) {
        bytes += static_cast<char>(0xC2);
        bytes += static_cast<char>(c);
    }
    return bytes;
}

}  // namespace

class ShownTextsTest : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void aTextOnlyShownIsTheSameBytes_data();
    void aTextOnlyShownIsTheSameBytes();
    void typedLineBreaksAreCrLfAndPastedCharactersStay();
    void editsAnywhereChangeOnlyWhatTheyChange();
    void aValueLongerThanTheMemoIsNotShownAndStaysAsItWas_data();
    void aValueLongerThanTheMemoIsNotShownAndStaysAsItWas();

private:
    QTemporaryDir dir_;
    std::unique_ptr<toolkit::ScriptedDesktop> desktop_;
};

void ShownTextsTest::init() {
    desktop_ = std::make_unique<toolkit::ScriptedDesktop>();
    QVERIFY(StartForms());
}

void ShownTextsTest::cleanup() {
    DestroyForms();
    desktop_.reset();
}

void ShownTextsTest::aTextOnlyShownIsTheSameBytes_data() {
    QTest::addColumn<bool>("utf8");
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QByteArray>("value");  // what the memos make of it
    const auto row = [](const char* name, bool utf8, const std::string& text, const std::string& value) {
        QTest::newRow(name) << utf8 << QByteArray::fromStdString(text) << QByteArray::fromStdString(value);
    };
    const auto same = [&](const char* name, bool utf8, const std::string& text) { row(name, utf8, text, text); };
    same("every Windows-1252 byte", false, EveryByte());
    same("Windows-1252 NUL, controls and no-break space", false, std::string("a\0b\x01\x1F\x7F\xA0\x81\x9D", 9));
    same("UTF-8 NUL, C0 and C1 controls", true, EveryControlInUtf8());
    same("line separator U+2028", true,
         "a\xE2\x80\xA8"
         "b");
    same("paragraph separator U+2029", true,
         "a\xE2\x80\xA9"
         "b");
    same("byte-order mark U+FEFF", true,
         "\xEF\xBB\xBF"
         "a\xEF\xBB\xBF");
    same("no-break spaces", true,
         "a\xC2\xA0"
         "b\xE2\x80\xAF"
         "c");
    same("noncharacters U+FDD0 U+FDD1 U+FFFE U+FFFF", true,
         "a\xEF\xB7\x90"
         "b\xEF\xB7\x91"
         "c\xEF\xBF\xBE\xEF\xBF\xBF");
    same("object replacement U+FFFC and U+FFFD", true, "\xEF\xBF\xBC\xEF\xBF\xBD");
    same("outside the basic plane", true,
         "\xF0\x9F\x98\x80"
         "a\xF4\x8F\xBF\xBF");
    same("combining marks and joiners", true, "e\xCC\x81\xE2\x80\x8D\xE2\x80\x8C");
    same("right-to-left and bidi controls", true,
         "\xD7\xA9\xD7\x9C\xE2\x80\x8F\xE2\x80\xAE"
         "x\xE2\x80\xAC");
    same("tabs and spaces", true, "\t a  \t");
    same("CR LF", true, "a\r\nb\r\n");
    row("lone LF and lone CR become CR LF (Windows-1252)", false, "a\nb\rc\r\r\nd", "a\r\nb\r\nc\r\n\r\nd");
    row("lone LF and lone CR become CR LF (UTF-8)", true, "\xE2\x80\xA8\n\xE2\x80\xA9\r",
        "\xE2\x80\xA8\r\n\xE2\x80\xA9\r\n");
}

void ShownTextsTest::aTextOnlyShownIsTheSameBytes() {
    QFETCH(bool, utf8);
    QFETCH(QByteArray, text);
    QFETCH(QByteArray, value);
    const std::string bytes = text.toStdString();
    const std::string escaped = Escaped(bytes);
    const QString path = dir_.filePath(QStringLiteral("f.flv"));
    WriteBytes(path,
               (utf8 ? "\xEF\xBB\xBF" : "") + std::string("cmax=1&c1=") + escaped + "&" + escaped + "=" + escaped);
    Open(*desktop_, path);
    QCOMPARE(TakeBoxes(*desktop_), QStringList());
    QCOMPARE(Form1->Document.Encoding(), utf8 ? document::TextEncoding::Utf8 : document::TextEncoding::Windows1252);

    // Shown, the cursor moved through the text, a character typed at its end
    // and taken back.
    const auto lookAndTakeBack = [](toolkit::Memo* memo) {
        QTest::mouseClick(memo->viewport(), Qt::LeftButton);
        QTest::keyClick(memo, Qt::Key_Home, Qt::ControlModifier);
        QTest::keyClick(memo, Qt::Key_Right, Qt::ShiftModifier);
        QTest::keyClick(memo, Qt::Key_End, Qt::ControlModifier);
        QTest::keyClick(memo, Qt::Key_X);
        QTest::keyClick(memo, Qt::Key_Backspace);
        // A change of format, which Qt reports as characters replaced by
        // themselves.
        QTextCursor all(memo->document());
        all.select(QTextCursor::Document);
        QTextCharFormat format;
        format.setFontWeight(QFont::Bold);
        all.mergeCharFormat(format);
    };
    ClickRow(Form1->ListBox1, 0);
    QTest::mouseClick(Form1->Edit1, Qt::LeftButton);
    QTest::keyClick(Form1->Edit1, Qt::Key_End);
    QTest::keyClick(Form1->Edit1, Qt::Key_X);
    QTest::keyClick(Form1->Edit1, Qt::Key_Backspace);
    lookAndTakeBack(Form1->Memo1);
    Form1->PageControl1->setCurrentWidget(Form1->TabSheet2);
    ChooseEntry(Form1->ComboBox1, 0);
    lookAndTakeBack(Form1->Memo2);

    QCOMPARE(TakeBoxes(*desktop_), QStringList());
    QCOMPARE(desktop_->beeps(), 0);
    QCOMPARE(Form1->Document.SimpleNames()[0], bytes);
    QCOMPARE(Form1->Document.SimpleValues()[0], value.toStdString());
    QCOMPARE(Form1->Document.Slot(0).ValueText(1), value.toStdString());
    QCOMPARE(Form1->Edit1->Text(), bytes);
    QCOMPARE(Form1->Memo1->Text(), value.toStdString());
    QCOMPARE(Form1->Memo2->Text(), value.toStdString());
}

// Enter and Shift+Enter break the line with CR LF; a line separator pasted
// is a character the user put there, in a UTF-8 document.
void ShownTextsTest::typedLineBreaksAreCrLfAndPastedCharactersStay() {
    const QString path = dir_.filePath(QStringLiteral("f.flv"));
    WriteBytes(path,
               "\xEF\xBB\xBF"
               "a=b");
    Open(*desktop_, path);
    ClickRow(Form1->ListBox1, 0);
    QTest::mouseClick(Form1->Memo1->viewport(), Qt::LeftButton);
    QTest::keyClick(Form1->Memo1, Qt::Key_End, Qt::ControlModifier);
    QTest::keyClick(Form1->Memo1, Qt::Key_Return);
    QTest::keyClick(Form1->Memo1, Qt::Key_C);
    QTest::keyClick(Form1->Memo1, Qt::Key_Return, Qt::ShiftModifier);
    toolkit_testing::Paste(Form1->Memo1, QStringLiteral("d\u2028e\nf"));
    QCOMPARE(Form1->Document.SimpleValues()[0], std::string("b\r\nc\r\nd\xE2\x80\xA8"
                                                            "e\r\nf"));
    QCOMPARE(desktop_->beeps(), 0);
}

// Random edits through the keyboard, the clipboard and undo in a UTF-8
// value of lines, characters outside the basic plane, line separators and
// NULs: the value is always what Qt's field shows, each line break CR LF.
void ShownTextsTest::editsAnywhereChangeOnlyWhatTheyChange() {
    const QString path = dir_.filePath(QStringLiteral("f.flv"));
    WriteBytes(path,
               "\xEF\xBB\xBF"
               "a=" +
                   Escaped("d\xC3\xA9"
                           "but\r\n\xF0\x9F\x98\x80x\xE2\x80\xA8y" +
                           std::string("\0z", 2) + "\r\n\r\nfin"));
    Open(*desktop_, path);
    ClickRow(Form1->ListBox1, 0);
    toolkit::Memo* memo = Form1->Memo1;
    QTest::mouseClick(memo->viewport(), Qt::LeftButton);
    const auto shown = [memo] {
        QString raw = memo->document()->toRawText();
        raw.replace(QChar::ParagraphSeparator, QStringLiteral("\r\n"));
        return raw.toUtf8().toStdString();
    };
    const Qt::Key moves[] = {Qt::Key_Left, Qt::Key_Right, Qt::Key_Up, Qt::Key_Down, Qt::Key_Home, Qt::Key_End};
    std::mt19937 random(11);
    for (int step = 0; step < 300; ++step) {
        switch (random() % 9) {
            case 0:
            case 1:
                QTest::keyClick(memo, moves[random() % 6], random() % 3 == 0 ? Qt::ShiftModifier : Qt::NoModifier);
                break;
            case 2: TypeText(memo, QStringLiteral("é\U0001F600")); break;
            case 3: QTest::keyClick(memo, Qt::Key_Return); break;
            case 4: QTest::keyClick(memo, Qt::Key_Backspace); break;
            case 5: QTest::keyClick(memo, Qt::Key_Delete); break;
            case 6: toolkit_testing::Paste(memo, QStringLiteral("p\u2028q\nr")); break;
            case 7: QTest::keyClick(memo, Qt::Key_Z, Qt::ControlModifier); break;
            default: TypeText(memo, QStringLiteral("k")); break;
        }
        QCOMPARE(memo->Text(), shown());
        QCOMPARE(Form1->Document.SimpleValues()[0], shown());
    }
    QCOMPARE(TakeBoxes(*desktop_), QStringList());
}

void ShownTextsTest::aValueLongerThanTheMemoIsNotShownAndStaysAsItWas_data() {
    QTest::addColumn<int>("length");
    QTest::addColumn<bool>("shown");
    QTest::newRow("at the capacity") << int(toolkit::Memo::kCapacity) << true;
    QTest::newRow("one byte more") << int(toolkit::Memo::kCapacity + 1) << false;
}

// Memo1 and Memo2 given a value longer than they hold: the error box, the
// field empty and deaf to typing, the value saved as it was; the next value
// that fits is shown and edited again.
void ShownTextsTest::aValueLongerThanTheMemoIsNotShownAndStaysAsItWas() {
    QFETCH(int, length);
    QFETCH(bool, shown);
    // Short lines, which Qt lays out quickly.
    std::string value(static_cast<size_t>(length), 'v');
    for (size_t i = 62; i + 2 < value.size(); i += 64) value.replace(i, 2, "\r\n");
    std::string written;
    for (const char c : value) written += c == '\r' ? "%0D" : c == '\n' ? "%0A" : std::string(1, c);
    const std::string file = "cmax=2&c1=" + written + "&c2=court&a=" + written + "&b=court";
    const QString path = dir_.filePath(QStringLiteral("f.flv"));
    WriteBytes(path, file);
    Open(*desktop_, path);
    const QStringList box =
        shown ? QStringList() : QStringList{QStringLiteral("Le texte dépasse la capacité du mémo.")};
    const auto typeAtEnd = [](toolkit::Memo* memo) {
        QTest::mouseClick(memo->viewport(), Qt::LeftButton);
        QTest::keyClick(memo, Qt::Key_End, Qt::ControlModifier);
        QTest::keyClick(memo, Qt::Key_X);
    };

    ClickRow(Form1->ListBox1, 0);
    QCOMPARE(TakeBoxes(*desktop_), box);
    QCOMPARE(Form1->Edit1->Text(), std::string("a"));
    QCOMPARE(Form1->Memo1->Text().size(), shown ? value.size() : 0);
    QCOMPARE(Form1->Memo1->toPlainText().isEmpty(), !shown);
    typeAtEnd(Form1->Memo1);
    Form1->PageControl1->setCurrentWidget(Form1->TabSheet2);
    ChooseEntry(Form1->ComboBox1, 0);
    QCOMPARE(TakeBoxes(*desktop_), box);
    QCOMPARE(Form1->Memo2->isReadOnly(), !shown);
    typeAtEnd(Form1->Memo2);
    QCOMPARE(desktop_->beeps(), 0);
    const std::string typed = shown ? value + "x" : value;
    QCOMPARE(Form1->Document.SimpleValues()[0], typed);
    QCOMPARE(Form1->Document.Slot(0).ValueText(1), typed);
    if (!shown) QCOMPARE(Save(*desktop_, dir_.filePath(QStringLiteral("tel.flv"))), file);

    // The next value, which fits, is shown and takes what is typed.
    QTest::mouseClick(Form1->Button6, Qt::LeftButton);
    QVERIFY(!Form1->Memo2->isReadOnly());
    typeAtEnd(Form1->Memo2);
    QCOMPARE(Form1->Document.Slot(0).ValueText(2), std::string("courtx"));
    Form1->PageControl1->setCurrentWidget(Form1->TabSheet1);
    ClickRow(Form1->ListBox1, 1);
    typeAtEnd(Form1->Memo1);
    QCOMPARE(Form1->Document.SimpleValues()[1], std::string("courtx"));
    QCOMPARE(TakeBoxes(*desktop_), shown ? QStringList() : QStringList{QStringLiteral("1")});
}

QTEST_MAIN(ShownTextsTest)
#include "shown_texts_test.moc"
