// The editor's command line: what it asks for, the real program's answers
// without a display, and a FILE opened at start-up exactly as "Ouvrir"
// opens the file chosen in its dialog.
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <unistd.h>

#include <QFile>
#include <QProcess>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>

#include "document/variable_document.h"
#include "editor/Project1.h"
#include "editor/Unit1.h"
#include "editor/Unit3.h"
#include "pages_testing.h"

using pages_testing::Items;
using pages_testing::WriteBytes;

// Lets a Request travel in a QVariant, which the "request" column of readsTheRequest_data() needs.
// The macro has to stand outside any namespace, hence its place above the unnamed one.
Q_DECLARE_METATYPE(CommandLine::Request)

namespace {

// One collection of two values and two simple variables, with "à" as its Latin-1 byte %E0. The
// tests that open it expect the simple names "titre" and "n".
const char* const kSample = "fruitsmax=2&fruits1=pomme&fruits2=poire&titre=Bonjour%20%E0%20tous&n=3";
// What the program writes to standard error after the reason, when it cannot accept its arguments.
// The text that --help prints starts with a different line.
const char* const kUsageLine = "Usage : ondrelle [FICHIER] | --help | --version\n";

// What the user sees of the editor after start-up and until the next
// "Ouvrir": the document, its lists, the boxes shown, and the name the open
// dialog proposes next.
struct Seen {
    document::VariableDocument document;
    // These are the strings as the program holds them, bytes included. shownNames holds the same
    // rows after conversion for display, so an error in either is seen.
    std::vector<std::string> simpleNames, simpleValues, collections, slotNumbers;
    QStringList shownNames;  // the simple names as ListBox1 shows them
    QStringList boxes;
    QString proposedName;

    bool operator==(const Seen&) const = default;
};

// Reads what is seen, then presses "Ouvrir" and cancels its dialog.
Seen Look(toolkit::ScriptedDesktop& desktop) {
    QStringList shownNames;
    const QAbstractItemModel* names = Form1->ListBox1->model();
    // Asks the model for each row's display text, the same text the view paints.
    for (int row = 0; row < names->rowCount(); ++row) shownNames << names->index(row, 0).data().toString();
    Seen seen{Form1->Document,
              Items(Form1->ListBox1),
              Items(Form1->ListBox3),
              Items(Form1->ComboBox1),
              Items(Form1->ListBox4),
              shownNames,
              pages_testing::TakeBoxes(desktop),
              {}};
    // The answer is set before the click, because the dialog opens and is answered while the click
    // is being handled. The boxes have been taken by then, so this press adds nothing to them.
    desktop.CancelFileDialog();
    QTest::mouseClick(Form1->Button2, Qt::LeftButton);
    // The name is read when exactly one dialog was recorded. Otherwise it stays empty, and the
    // caller's check of the proposed name fails.
    if (desktop.fileDialogs().size() == 1) seen.proposedName = desktop.fileDialogs().front().fileName;
    desktop.Forget();
    return seen;
}

// The splash timers stopped and Form1 active, for the clicks that follow.
bool Settle() {
    // A timer left running could show or hide a form in the middle of the clicks. Form3 is hidden
    // before Form1 is made active, so it does not cover the form or hold the focus. Call this
    // after StartUp(), which creates the forms.
    Form1->Timer1->SetEnabled(false);
    Form1->Timer2->SetEnabled(false);
    Form3->Hide();
    return toolkit_testing::ShowActive(*Form1);
}

struct Run {
    // -1 stands for a run that gave no exit code: one that did not finish in time, could not be
    // started or crashed. No test expects it, so such a run fails the comparison.
    int exitCode = -1;
    QByteArray out, err;
};

// The real program, with no display to open a window on: any attempt to
// open one ends it with another code than the ones it gives. `display`, when
// given, is the X11 display named, and no platform is named for Qt.
Run RunEditor(const QStringList& arguments, const std::optional<QString>& display = std::nullopt) {
    // An absent `display` and an empty one are different cases. Absent, the xcb platform is
    // forced, so opening a window fails. Empty, neither platform nor display is named, and the
    // program has to find that out itself.
    QProcess process;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.remove(QStringLiteral("DISPLAY"));
    environment.remove(QStringLiteral("WAYLAND_DISPLAY"));
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    if (display) {
        environment.remove(QStringLiteral("QT_QPA_PLATFORM"));
        // An empty text leaves DISPLAY unset, as it was removed above, rather than set to nothing.
        if (!display->isEmpty()) environment.insert(QStringLiteral("DISPLAY"), *display);
    }
    process.setProcessEnvironment(environment);
    process.start(QStringLiteral(ONDRELLE_BIN_DIR "/ondrelle"), arguments);
    // Thirty seconds, so that a program which does open a window and waits for the user cannot
    // hang the tests. The second wait lets the killed process end before the QProcess is
    // destroyed.
    if (!process.waitForFinished(30000)) {
        process.kill();
        process.waitForFinished();
        return {};
    }
    // After a crash exitCode() means nothing, so the way the process ended is looked at first.
    return {process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1, process.readAllStandardOutput(),
            process.readAllStandardError()};
}

// An X server of its own that lets in only the holders of a cookie the
// editor is not given, as a session's server started with -auth refuses
// another user's programs: its socket listens, its connections are refused.
class RefusingXServer {
public:
    RefusingXServer() {
        // The cookie file: one entry (family, address, display, name and
        // data, each but the first a 16-bit big-endian length and bytes).
        QByteArray entry;
        auto field = [&entry](const QByteArray& bytes) {
            entry.append(char(bytes.size() >> 8)).append(char(bytes.size() & 0xff)).append(bytes);
        };
        entry.append(char(1)).append(char(0));  // FamilyLocal (256)
        field("localhost");
        field("0");
        field("MIT-MAGIC-COOKIE-1");
        field(QByteArray(16, '\x5a'));
        QFile cookies(dir_.filePath(QStringLiteral("cookies")));
        if (!cookies.open(QIODevice::WriteOnly) || cookies.write(entry) != entry.size()) return;
        cookies.close();
        server_.start(QStringLiteral("Xvfb"),
                      {QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-auth"), cookies.fileName(),
                       QStringLiteral("-nolisten"), QStringLiteral("tcp")});
        QByteArray number;
        while (!number.endsWith('\n') && server_.waitForReadyRead(20000)) number += server_.readAllStandardOutput();
        if (number.endsWith('\n')) display_ = QStringLiteral(":") + QString::fromLatin1(number.trimmed());
    }
    ~RefusingXServer() {
        server_.terminate();
        if (!server_.waitForFinished(5000)) server_.kill();
        server_.waitForFinished();
    }
    QString display() const { return display_; }  // empty: it did not start

private:
    QTemporaryDir dir_;
    QProcess server_;
    QString display_;
};

}  // namespace

class CommandLineTest : public QObject {
    Q_OBJECT

private slots:
    void cleanup();

    void readsTheRequest_data();
    void readsTheRequest();
    void keepsTheBytesOfTheFileName();
    void programAnswersWithoutAWindow_data();
    void programAnswersWithoutAWindow();
    void noDisplayIsSaidInFrench_data();
    void noDisplayIsSaidInFrench();
    void aWaylandSessionGetsTheWindowsOnX11();
    void fileOpensAsOuvrirOpensIt_data();
    void fileOpensAsOuvrirOpensIt();
    void fileShowsItsVariables();
    void noFileStartsEmpty();

private:
    // Made by the tests that start the forms inside this process. The others run the real program
    // or just read a command line, and need none.
    std::unique_ptr<toolkit::ScriptedDesktop> desktop_;
};

void CommandLineTest::cleanup() {
    // Runs after each test and data row, also after those that made no forms. The forms go first,
    // while the desktop they use still exists.
    DestroyForms();
    desktop_.reset();
}

void CommandLineTest::readsTheRequest_data() {
    QTest::addColumn<QByteArrayList>("arguments");
    QTest::addColumn<CommandLine::Request>("request");
    // No row can expect an empty name, since readsTheRequest() turns an empty value into "no
    // file".
    QTest::addColumn<QByteArray>("fileName");  // empty for none
    QTest::addColumn<QByteArray>("reason");
    using R = CommandLine::Request;
    QTest::newRow("nothing") << QByteArrayList{} << R::Run << QByteArray() << QByteArray();
    QTest::newRow("a file") << QByteArrayList{"a.flv"} << R::Run << QByteArray("a.flv") << QByteArray();
    QTest::newRow("a path with spaces") << QByteArrayList{"/tmp/mes fichiers/é t.flv"} << R::Run
                                        << QByteArray("/tmp/mes fichiers/é t.flv") << QByteArray();
    QTest::newRow("a dash is a file") << QByteArrayList{"-"} << R::Run << QByteArray("-") << QByteArray();
    // "--" ends the options: what follows is taken as a file name whatever it starts with, and
    // "--" itself is not counted as a file.
    QTest::newRow("after --, an option is a file")
        << QByteArrayList{"--", "--help"} << R::Run << QByteArray("--help") << QByteArray();
    QTest::newRow("-- alone") << QByteArrayList{"--"} << R::Run << QByteArray() << QByteArray();
    QTest::newRow("--help") << QByteArrayList{"--help"} << R::Help << QByteArray() << QByteArray();
    QTest::newRow("-h") << QByteArrayList{"-h"} << R::Help << QByteArray() << QByteArray();
    // Once help is asked for the file is dropped, so the expected name is empty although "a.flv"
    // was given.
    QTest::newRow("--help wins over a file")
        << QByteArrayList{"a.flv", "--help"} << R::Help << QByteArray() << QByteArray();
    QTest::newRow("--version") << QByteArrayList{"--version"} << R::Version << QByteArray() << QByteArray();
    QTest::newRow("two files") << QByteArrayList{"a.flv", "b.flv"} << R::Usage << QByteArray()
                               << QByteArray("Un seul FICHIER à la fois");
    // Here "-b" is a second file and not an unknown option, which is why the reason speaks of
    // files.
    QTest::newRow("two files, one after --")
        << QByteArrayList{"a.flv", "--", "-b"} << R::Usage << QByteArray() << QByteArray("Un seul FICHIER à la fois");
    QTest::newRow("unknown long option") << QByteArrayList{"--bogus"} << R::Usage << QByteArray()
                                         << QByteArray("Option inconnue : --bogus");
    QTest::newRow("unknown short option")
        << QByteArrayList{"-x", "a.flv"} << R::Usage << QByteArray() << QByteArray("Option inconnue : -x");
    // The reason names the option without its value: "--bogus=1" is reported as "--bogus".
    QTest::newRow("unknown with a value")
        << QByteArrayList{"--bogus=1"} << R::Usage << QByteArray() << QByteArray("Option inconnue : --bogus");
    // "-hq" is not read as -h followed by -q. The whole argument is one unknown option and is
    // reported as such.
    QTest::newRow("no groups of short options")
        << QByteArrayList{"-hq"} << R::Usage << QByteArray() << QByteArray("Option inconnue : -hq");
    // The order does not help: --help comes first here, and the unknown option after it still
    // decides the answer.
    QTest::newRow("an unknown option beats --help")
        << QByteArrayList{"--help", "--bogus"} << R::Usage << QByteArray() << QByteArray("Option inconnue : --bogus");
    QTest::newRow("Qt's own options are not ours") << QByteArrayList{"-platform", "offscreen"} << R::Usage
                                                   << QByteArray() << QByteArray("Option inconnue : -platform");
}

void CommandLineTest::readsTheRequest() {
    QFETCH(QByteArrayList, arguments);
    QFETCH(CommandLine::Request, request);
    QFETCH(QByteArray, fileName);
    QFETCH(QByteArray, reason);
    std::vector<std::string> bytes{"ondrelle"};
    for (const QByteArray& argument : arguments) bytes.push_back(argument.toStdString());
    // The pointers are taken in a second loop, once `bytes` has stopped growing. Growing can move
    // the strings, and pointers taken earlier would then lead nowhere.
    std::vector<const char*> argv;
    for (const std::string& argument : bytes) argv.push_back(argument.c_str());

    // There is no null pointer after the last argument, unlike in main(), so the reader has to go
    // by the count it is given.
    const CommandLine line = ReadCommandLine(static_cast<int>(argv.size()), argv.data());
    QCOMPARE(line.request, request);
    QCOMPARE(line.fileName, fileName.isEmpty() ? std::nullopt : std::optional(fileName.toStdString()));
    QCOMPARE(QByteArray::fromStdString(line.reason), reason);
}

void CommandLineTest::keepsTheBytesOfTheFileName() {
    // "café.flv" in Latin-1: not UTF-8, so no QString holds it.
    const char* argv[] = {"ondrelle", "caf\xe9.flv"};
    // Compared as std::string, byte by byte. A pass through QString on the way would have replaced
    // the E9.
    QCOMPARE(ReadCommandLine(2, argv).fileName, std::optional<std::string>("caf\xe9.flv"));
}

void CommandLineTest::programAnswersWithoutAWindow_data() {
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QByteArray>("out");  // its start
    QTest::addColumn<QByteArray>("err");
    // Standard output is compared by its start, as the help goes on after this line. Standard
    // error is compared whole in every row.
    QTest::newRow("--help") << QStringList{QStringLiteral("--help")} << 0 << QByteArray("Usage : ondrelle [FICHIER]\n")
                            << QByteArray();
    QTest::newRow("--version") << QStringList{QStringLiteral("--version")} << 0
                               << QByteArray("ondrelle " ONDRELLE_VERSION "\n") << QByteArray();
    // Arguments that cannot be accepted end with code 2 and write to standard error alone. The
    // missing display of noDisplayIsSaidInFrench() ends with code 1.
    QTest::newRow("two files") << QStringList{QStringLiteral("a.flv"), QStringLiteral("b.flv")} << 2 << QByteArray()
                               << QByteArray("Un seul FICHIER à la fois\n") + kUsageLine;
    QTest::newRow("unknown option") << QStringList{QStringLiteral("--bogus"), QStringLiteral("a.flv")} << 2
                                    << QByteArray() << QByteArray("Option inconnue : --bogus\n") + kUsageLine;
}

void CommandLineTest::programAnswersWithoutAWindow() {
    QFETCH(QStringList, arguments);
    QFETCH(int, exitCode);
    QFETCH(QByteArray, out);
    QFETCH(QByteArray, err);
    const Run run = RunEditor(arguments);
    QCOMPARE(run.exitCode, exitCode);
    QVERIFY2(run.out.startsWith(out), run.out.constData());
    // Any output starts with an empty text, so the check above would let stray output pass in the
    // rows that expect none.
    if (out.isEmpty()) QCOMPARE(run.out, QByteArray());
    QCOMPARE(run.err, err);
}

void CommandLineTest::noDisplayIsSaidInFrench_data() {
    QTest::addColumn<QString>("display");  // empty: none
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QByteArray>("err");
    QTest::newRow("no display") << QString() << QStringList()
                                << QByteArray("Aucun affichage : ni DISPLAY ni WAYLAND_DISPLAY n'est défini");
    QTest::newRow("no display, a file") << QString() << QStringList{QStringLiteral("a.flv")}
                                        << QByteArray("Aucun affichage : ni DISPLAY ni WAYLAND_DISPLAY n'est défini");
    QTest::newRow("a display that does not answer")
        << QStringLiteral(":59999") << QStringList()
        << QByteArray("Aucun affichage : le serveur X11 de l'affichage :59999 ne répond pas");
    // The display of a RefusingXServer, whose number is known once it runs.
    QTest::newRow("a display that refuses the connection")
        << QStringLiteral("refusing") << QStringList()
        << QByteArray("Aucun affichage : le serveur X11 de l'affichage %1 refuse la connexion");
}

void CommandLineTest::noDisplayIsSaidInFrench() {
    QFETCH(QString, display);
    QFETCH(QStringList, arguments);
    QFETCH(QByteArray, err);
    std::optional<RefusingXServer> refusing;
    if (display == QLatin1String("refusing")) {
        display = refusing.emplace().display();
        QVERIFY(!display.isEmpty());
        err.replace("%1", display.toLatin1());
    }
    const Run run = RunEditor(arguments, display);
    QCOMPARE(run.exitCode, 1);
    QCOMPARE(run.out, QByteArray());
    QVERIFY2(run.err.startsWith(err) && run.err.endsWith(".\n") && run.err.count('\n') == 1, run.err.constData());
}

// As in a Wayland session with XWayland: both displays named, no platform
// named for Qt. The editor must come up on the X11 one (Qt would end it at
// once on Wayland, whose plugin the package does not bring).
void CommandLineTest::aWaylandSessionGetsTheWindowsOnX11() {
    if (qEnvironmentVariableIsEmpty("DISPLAY")) QSKIP("needs an X11 display: the X runs only");
    QProcess editor;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.remove(QStringLiteral("QT_QPA_PLATFORM"));
    // The name belongs to no running Wayland server, so an editor that chose Wayland could not
    // connect and would end.
    environment.insert(QStringLiteral("WAYLAND_DISPLAY"), QStringLiteral("wayland-ondrelle-absent"));
    editor.setProcessEnvironment(environment);
    editor.start(QStringLiteral(ONDRELLE_BIN_DIR "/ondrelle"));
    QVERIFY(editor.waitForStarted());
    // Looks for the window by its title from outside, through the X server. If xdotool cannot be
    // started or takes more than five seconds, the window counts as not shown.
    auto windowShown = [] {
        QProcess search;
        search.start(QStringLiteral("xdotool"),
                     {QStringLiteral("search"), QStringLiteral("--name"), QStringLiteral("Créateur de variables")});
        return search.waitForFinished(5000) && search.exitCode() == 0;
    };
    // Waiting also stops when the editor has ended, so a failed start is reported at once instead
    // of after twenty seconds.
    QTRY_VERIFY_WITH_TIMEOUT(windowShown() || editor.state() == QProcess::NotRunning, 20000);
    // Read before kill(), after which the state would no longer tell whether the editor had stayed
    // up by itself.
    const bool running = editor.state() == QProcess::Running;
    editor.kill();
    editor.waitForFinished();
    QVERIFY2(running, editor.readAllStandardError().constData());
}

void CommandLineTest::fileOpensAsOuvrirOpensIt_data() {
    QTest::addColumn<QByteArray>("name");      // in the temporary folder
    // A null QByteArray means that no file is made, while QByteArray("") is empty but not null and
    // gives a file of zero bytes. The "missing" and "an empty file" rows rest on that difference.
    QTest::addColumn<QByteArray>("contents");  // nothing: no file
    QTest::addColumn<QString>("box");          // the error box, or none
    QTest::newRow("a file") << QByteArray("exemple.flv") << QByteArray(kSample) << QString();
    QTest::newRow("a name that is not UTF-8") << QByteArray("caf\xe9.flv") << QByteArray(kSample) << QString();
    // The byte order mark marks the file as UTF-8. %C3%A0 is then one letter, and the list must
    // show "titreà" rather than two Latin-1 characters.
    QTest::newRow("a UTF-8 file") << QByteArray("utf8.flv") << QByteArray("\xEF\xBB\xBFtitre%C3%A0=1") << QString();
    QTest::newRow("an empty file") << QByteArray("vide.flv") << QByteArray("") << QString();
    QTest::newRow("missing") << QByteArray("absent.flv") << QByteArray() << QStringLiteral("Fichier introuvable.");
    QTest::newRow("refused by the reader") << QByteArray("faux.flv") << QByteArray("fruitsmax=abc&titre=x")
                                           << QStringLiteral("'abc' n'est pas une valeur entière correcte.");
}

void CommandLineTest::fileOpensAsOuvrirOpensIt() {
    QFETCH(QByteArray, name);
    QFETCH(QByteArray, contents);
    QFETCH(QString, box);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    // Joined from bytes, not through QDir or QString, so that the E9 of the Latin-1 name reaches
    // the file system unchanged.
    const std::string path = QFile::encodeName(dir.path()).toStdString() + "/" + name.toStdString();
    if (!contents.isNull()) {
        // By its bytes: QFile::decodeName is lossy for a name that is not
        // UTF-8.
        std::FILE* file = std::fopen(path.c_str(), "wb");
        QVERIFY(file != nullptr);
        std::fwrite(contents.constData(), 1, static_cast<size_t>(contents.size()), file);
        // Buffered bytes may be written only at closing, so a failure there would leave a short
        // file.
        QCOMPARE(std::fclose(file), 0);
    }
    // Removed by its bytes too: the folder's own removal goes through Qt's
    // names and would leave it, and so the folder, behind.
    const auto removeFile = qScopeGuard([&] { ::unlink(path.c_str()); });

    desktop_ = std::make_unique<toolkit::ScriptedDesktop>();
    StartUp(path);
    QVERIFY(Settle());
    const Seen fromCommandLine = Look(*desktop_);
    // The second start needs new forms: the first ones hold the document, and their dialog already
    // has the name. The desktop stays, its boxes taken by Look().
    DestroyForms();

    StartUp();
    QVERIFY(Settle());
    // A start without a file shows no box, so those found by the second Look() come from "Ouvrir"
    // alone.
    QVERIFY(pages_testing::TakeBoxes(*desktop_).isEmpty());
    // The name "Ouvrir" is given as the dialog would give it: the command
    // line's bytes, as Qt reads them.
    desktop_->ChooseFile(QFile::decodeName(path.c_str()));
    QTest::mouseClick(Form1->Button2, Qt::LeftButton);
    const Seen fromOuvrir = Look(*desktop_);

    QCOMPARE(fromCommandLine.boxes, box.isNull() ? QStringList() : QStringList{box});
    // Checked in every row, so the dialog proposes the given name next time even when the file was
    // missing or refused.
    QCOMPARE(fromCommandLine.proposedName, QFile::decodeName(path.c_str()));
    // A file that fails leaves the document as new: in "faux.flv" the valid "titre=x" after the
    // bad count is not kept either.
    if (!box.isNull()) QCOMPARE(fromCommandLine.document, document::VariableDocument());
    if (contents == kSample) QCOMPARE(fromCommandLine.simpleNames, (std::vector<std::string>{"titre", "n"}));
    if (name == "utf8.flv") QCOMPARE(fromCommandLine.shownNames, QStringList{QStringLiteral("titreà")});
    // Qt's names are UTF-8: "Ouvrir" cannot reach the Latin-1 name at all.
    if (!name.contains('\xe9')) QVERIFY(fromCommandLine == fromOuvrir);
}

void CommandLineTest::fileShowsItsVariables() {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("exemple.flv"));
    WriteBytes(path, kSample);
    desktop_ = std::make_unique<toolkit::ScriptedDesktop>();
    // Settle() is not called here, since nothing is clicked. Form1 must be visible as soon as
    // StartUp() returns.
    StartUp(QFile::encodeName(path).toStdString());
    QVERIFY(Form1->Visible());
    QCOMPARE(Items(Form1->ListBox1), (std::vector<std::string>{"titre", "n"}));
    QCOMPARE(Items(Form1->ListBox3), (std::vector<std::string>{"Bonjour \xe0 tous", "3"}));
    QCOMPARE(Items(Form1->ComboBox1), (std::vector<std::string>{"fruits"}));
    // ListBox4 holds the slot number of the chooser's row: the first collection read sits in slot
    // 0.
    QCOMPARE(Items(Form1->ListBox4), (std::vector<std::string>{"0"}));
    QVERIFY(desktop_->boxes().empty());
    // The file is read without showing the open dialog, although the result is the same as with
    // "Ouvrir".
    QVERIFY(desktop_->fileDialogs().empty());
}

void CommandLineTest::noFileStartsEmpty() {
    desktop_ = std::make_unique<toolkit::ScriptedDesktop>();
    StartUp(std::nullopt);
    QVERIFY(Form1->Visible());
    QCOMPARE(Form1->Document, document::VariableDocument());
    QVERIFY(desktop_->boxes().empty());
    QVERIFY(desktop_->fileDialogs().empty());
    // With no file given, the open dialog has no name to propose.
    QCOMPARE(Form1->OpenDialog1->FileName(), std::string());
}

QTEST_MAIN(CommandLineTest)
#include "command_line_test.moc"
