/*
 * Turns the command line into a CommandLine value, answers the requests that need no window, and
 * creates and destroys the program's windows. ReadCommandLine settles on one request:
 * AnswerCommandLine is for all but Run and returns the exit code, while StartUp serves Run and
 * takes the file name it may carry. The windows are shared through the global pointers Form1 to
 * Form4, which CreateForms fills and DestroyForms resets.
 */
#include "editor/Project1.h"

#include <cstdio>
#include <utility>

#include <QApplication>
#include <QCommandLineParser>
#include <QFile>
#include <QIcon>
#include <QStringList>

#include "editor/Unit1.h"
#include "editor/Unit2.h"
#include "editor/Unit3.h"
#include "editor/Unit4.h"
#include "toolkit/application.h"

namespace {

constexpr int kSuccess = 0;
constexpr int kFailure = 1;
constexpr int kUsage = 2;

constexpr const char* kUsageLine = "Usage : ondrelle [FICHIER] | --help | --version\n";

constexpr const char* kHelp =
    "Usage : ondrelle [FICHIER]\n"
    "        ondrelle --help | --version\n"
    "\n"
    "Éditeur des fichiers de variables externes Flash 4 (.flv).\n"
    "\n"
    "  FICHIER      ouvre FICHIER au démarrage, comme « Ouvrir » après l'avoir\n"
    "               choisi. S'il ne peut être lu, la boîte d'erreur le dit et le\n"
    "               document reste vide.\n"
    "  -h, --help   affiche cette aide et quitte.\n"
    "  --version    affiche la version et quitte.\n"
    "  --           la suite est un nom de fichier, même s'il commence par « - ».\n"
    "\n"
    "Codes de sortie : 0 à la fin normale ; 2 usage incorrect (plus d'un\n"
    "FICHIER, option inconnue), sans ouvrir de fenêtre.\n";

// stdio buffers what is written, so an error such as a full disk may show only at fflush; both
// steps must succeed.
bool Print(std::FILE* stream, const std::string& text) {
    return std::fwrite(text.data(), 1, text.size(), stream) == text.size() && std::fflush(stream) == 0;
}

CommandLine Usage(std::string reason) {
    CommandLine line;
    line.request = CommandLine::Request::Usage;
    line.reason = std::move(reason);
    return line;
}

}  // namespace

CommandLine ReadCommandLine(int argc, const char* const argv[]) {
    QStringList arguments;
    // The program name stays at index 0 because parse() skips it, and so that arguments[i] and
    // argv[i] remain the same argument for the search below.
    for (int i = 0; i < argc; ++i) arguments << QString::fromLocal8Bit(argv[i]);
    QCommandLineParser parser;
    const QCommandLineOption help(QStringList{QStringLiteral("h"), QStringLiteral("help")});
    const QCommandLineOption version(QStringLiteral("version"));
    parser.addOption(help);
    parser.addOption(version);
    // "-platform" is one unknown option, not "-p", "-l"...
    parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
    if (!parser.parse(arguments)) {
        const QStringList unknown = parser.unknownOptionNames();
        if (unknown.isEmpty()) return Usage(parser.errorText().toStdString());
        // Named as it was typed, with its dashes.
        QString typed = unknown.front();
        // Qt gives the unknown name without dashes or value. For "--foo=3" it is "foo"; the loop
        // cuts the argument down to "--foo", which the message then names. What follows "--" is no
        // option, so the search ends there.
        for (const QString& argument : arguments.mid(1)) {
            if (argument == QLatin1String("--")) break;
            const QString option = argument.section(QLatin1Char('='), 0, 0);
            if (option == QLatin1Char('-') + typed || option == QLatin1String("--") + typed) {
                typed = option;
                break;
            }
        }
        return Usage("Option inconnue : " + typed.toStdString());
    }
    const QStringList files = parser.positionalArguments();
    // Errors are settled before help and version, so "--help a b" is a usage error, while "--help
    // a" prints the help and ignores the file.
    if (files.size() > 1) return Usage("Un seul FICHIER à la fois");
    CommandLine line;
    if (parser.isSet(help)) {
        line.request = CommandLine::Request::Help;
    } else if (parser.isSet(version)) {
        line.request = CommandLine::Request::Version;
    } else if (!files.isEmpty()) {
        // The argument's own bytes, not their decoding, so that a name that
        // is not valid UTF-8 opens too: the last argument that reads as the
        // operand (an earlier one can only be an option before "--").
        for (int i = argc - 1; i > 0; --i) {
            if (arguments[i] == files.front()) {
                line.fileName = std::string(argv[i]);
                break;
            }
        }
    }
    return line;
}

int AnswerCommandLine(const CommandLine& line) {
    switch (line.request) {
        case CommandLine::Request::Help: return Print(stdout, kHelp) ? kSuccess : kFailure;
        case CommandLine::Request::Version:
            return Print(stdout, "ondrelle " ONDRELLE_VERSION "\n") ? kSuccess : kFailure;
        case CommandLine::Request::Usage: Print(stderr, line.reason + "\n" + kUsageLine); return kUsage;
        case CommandLine::Request::Run: break;
    }
    return kSuccess;
}

void CreateForms() {
    // Registers the embedded files before any ":/assets/" path is used. The macro cannot be
    // expanded inside a namespace, so this function must stay outside one.
    Q_INIT_RESOURCE(artwork);
    toolkit::Application::Initialize();
    toolkit::Application::SetTitle(QStringLiteral("Ondrelle"));
    // The desktop entry's name, so that the desktop shows the window with
    // its menu entry and icon.
    QGuiApplication::setDesktopFileName(QStringLiteral(ONDRELLE_APP_ID));
    QApplication::setWindowIcon(QIcon(QStringLiteral(":/assets/ondrelle.png")));
    // Form1's constructor enables Timer2, whose handler shows Form3, so Form3 must exist before
    // that timer fires.
    Form1 = new TForm1;
    Form2 = new TForm2;
    Form3 = new TForm3;
    Form4 = new TForm4;
}

void DestroyForms() {
    delete Form4;
    delete Form3;
    delete Form2;
    delete Form1;
    // Without the reset, a later CreateForms would build a Form1 whose ConvertFields takes the old
    // Form2 pointer for a live dialog.
    Form4 = nullptr;
    Form3 = nullptr;
    Form2 = nullptr;
    Form1 = nullptr;
}

void StartUp(const std::optional<std::string>& fileName) {
    CreateForms();
    Form1->Show();
    if (!fileName) return;
    // As if the user had chosen the file in "Ouvrir": the dialog proposes
    // it next time, and the same step reads it.
    Form1->OpenDialog1->SetFileName(QFile::decodeName(fileName->c_str()));
    // OpenFile gets the original bytes, not the decoded name given to the dialog. The lambda holds
    // fileName by reference, so it must run before StartUp returns.
    toolkit::Dispatch([&] { return Form1->OpenFile(*fileName); });
}
