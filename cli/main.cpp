// ondrelle-cli: the variables document from the command line, read and
// written by the same routines as the editor's "Ouvrir" and "Enregistrer".
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <new>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "cli/convert.h"
#include "cli/json_document.h"
#include "cli/lint.h"
#include "cli/read_back.h"
#include "cli/repair.h"
#include "document/indexed_reader.h"
#include "document/variables_file.h"
#include "runtime/large_text.h"
#include "runtime/messages.h"
#include "runtime/text_file.h"

namespace {

using document::TextEncoding;
using runtime::Result;
using runtime::Status;

constexpr int kSuccess = 0;
constexpr int kFailure = 1;
constexpr int kUsage = 2;

constexpr const char* kUsageLine =
    "Usage : ondrelle-cli dump [--utf8] FICHIER | dump --movie N FICHIER | build [--utf8] JSON SORTIE |\n"
    "        check FICHIER | convert --utf8|--cp1252 ENTRÉE SORTIE | lint [--utf8] [--every] FICHIER... |\n"
    "        repair ENTRÉE SORTIE | --help | --version\n";

constexpr const char* kHelp =
    "Usage : ondrelle-cli dump [--utf8] FICHIER\n"
    "        ondrelle-cli dump --movie N FICHIER\n"
    "        ondrelle-cli build [--utf8] JSON SORTIE\n"
    "        ondrelle-cli check FICHIER\n"
    "        ondrelle-cli convert --utf8|--cp1252 ENTRÉE SORTIE\n"
    "        ondrelle-cli lint [--utf8] [--every] FICHIER...\n"
    "        ondrelle-cli repair ENTRÉE SORTIE\n"
    "        ondrelle-cli --help | --version\n"
    "\n"
    "Lit et écrit les fichiers de variables (.flv) comme l'éditeur Ondrelle.\n"
    "\n"
    "  dump FICHIER       lit FICHIER comme « Ouvrir » et écrit le document en JSON\n"
    "                     (UTF-8, un objet sur une ligne) sur la sortie standard.\n"
    "                     FICHIER « - » : l'entrée standard, lue jusqu'à sa fin ou\n"
    "                     au premier CR ou 0x1A, comme un tube ; de même pour check\n"
    "                     et l'ENTRÉE de convert (dump --movie, lint et repair la\n"
    "                     lisent jusqu'à sa fin, comme l'animation).\n"
    "  dump --movie N FICHIER\n"
    "                     écrit les variables qu'une animation faite pour Flash N\n"
    "                     (SWF N, de 5 à 255) liste après loadVariables de FICHIER,\n"
    "                     dans son ordre : {\"variables\": [[\"nom\", \"valeur\"], ...]}\n"
    "                     (UTF-8). L'animation lit tout le fichier, CR et 0x1A\n"
    "                     compris ; elle coupe les paires aux « & » et au premier\n"
    "                     « = » ; « + » y est une espace et %XX un octet, un « % »\n"
    "                     mal formé reste tel quel ; elle lit les octets en UTF-8\n"
    "                     (U+FFFD pour ce qui n'en est pas), les octets bruts en\n"
    "                     Windows-1252 jusqu'à Flash 5 ; un nom vide ou que le clip\n"
    "                     possède n'est pas une variable ; un nom redonné garde sa\n"
    "                     place et prend la dernière valeur ; jusqu'à Flash 6 les\n"
    "                     noms se comparent sans la casse. Tout fichier se lit.\n"
    "  build JSON SORTIE  lit un document JSON de même forme (JSON « - » : l'entrée\n"
    "                     standard) et écrit SORTIE comme « Enregistrer ». Refusé,\n"
    "                     SORTIE reste tel qu'il était.\n"
    "  check FICHIER      lit FICHIER, réécrit le document en mémoire et le compare\n"
    "                     à la première ligne du fichier (jusqu'au premier CR ou\n"
    "                     0x1A). Identique : « identique (N octets) » sur la sortie\n"
    "                     standard, code 0.\n"
    "                     Sinon : le premier octet qui diffère et ce que le document\n"
    "                     y tient, sur la sortie d'erreur, code 1.\n"
    "  convert --utf8 ENTRÉE SORTIE\n"
    "  convert --cp1252 ENTRÉE SORTIE\n"
    "                     réécrit ENTRÉE en UTF-8, ou dans le Windows-1252 de\n"
    "                     l'éditeur, sans marque d'ordre des octets, sans jamais\n"
    "                     encoder un texte deux fois : ENTRÉE est lu en UTF-16 s'il\n"
    "                     commence par une marque UTF-16 (FF FE ou FE FF), en UTF-8\n"
    "                     s'il commence par la marque UTF-8 ou si les octets de ses\n"
    "                     noms et valeurs, échappés ou bruts, en ont au moins un\n"
    "                     au-delà de 0x7F et forment tous de l'UTF-8 valide, en\n"
    "                     Windows-1252 sinon ; ce qui n'est pas Windows-1252 est dit\n"
    "                     sur la sortie d'erreur. Un fichier déjà dans la forme\n"
    "                     demandée est réécrit sous sa forme canonique. --cp1252\n"
    "                     refuse, code 1, le premier caractère que Windows-1252 n'a\n"
    "                     pas, en nommant sa variable. ENTRÉE peut être SORTIE ; en\n"
    "                     cas d'échec SORTIE reste tel qu'il était.\n"
    "  lint FICHIER...    compare la lecture de l'éditeur (comme « Ouvrir », dans\n"
    "                     l'encodage qu'il trouve au fichier) à celle des animations\n"
    "                     faites pour Flash 5, 6, 7, 8 et 10, et écrit sur la sortie\n"
    "                     standard chaque variable qu'une animation liste autrement\n"
    "                     que le document ne la tient, avec chaque raison et les\n"
    "                     versions qu'elle concerne : « NOM : raison (versions) ».\n"
    "                     Une raison que partagent beaucoup de variables tient en\n"
    "                     une ligne, leur nombre et leurs premiers noms ; --every\n"
    "                     les écrit toutes. Un fichier que l'éditeur refuse est un\n"
    "                     piège : sa raison, et ce que lit l'animation. Les noms et\n"
    "                     textes cités sont en UTF-8, caractères de commande, marque\n"
    "                     U+FEFF et octets qui ne sont pas de l'UTF-8 écrits comme\n"
    "                     leurs échappements (%0D%0A, %EF%BB%BF, %FF). Un piège au\n"
    "                     moins : code 1 ; aucun : rien et code 0. Avec plusieurs\n"
    "                     fichiers, chaque ligne commence par le nom du sien et\n"
    "                     « : » ; un fichier illisible est nommé avec son message\n"
    "                     sur la sortie d'erreur et compte comme un échec.\n"
    "  repair ENTRÉE SORTIE\n"
    "                     écrit SORTIE, dans la forme UTF-8, de sorte que l'éditeur\n"
    "                     y lise les variables qu'une animation reçoit d'ENTRÉE et\n"
    "                     que toutes les versions les lisent de même : octets bruts\n"
    "                     lus dans l'encodage d'ENTRÉE, et les règles de\n"
    "                     l'animation (dump --movie) ; une collection que\n"
    "                     l'animation ne voit pas comme l'éditeur l'écrit devient\n"
    "                     des variables simples. Un nom que le clip possède ou des\n"
    "                     noms qui ne diffèrent que par la casse restent tels quels\n"
    "                     (lint SORTIE les nomme). Dit sur la sortie d'erreur ce\n"
    "                     qu'il a changé. ENTRÉE peut être SORTIE ; en cas d'échec\n"
    "                     SORTIE reste tel qu'il était.\n"
    "  --utf8             (dump, build, lint) le fichier en UTF-8, la forme que\n"
    "                     lisent les lecteurs Flash 6 et suivants et Ruffle : les\n"
    "                     textes y sont des octets UTF-8 échappés, les noms de\n"
    "                     collection aussi, et tout texte Unicode s'écrit. Sans\n"
    "                     --utf8 : la forme de l'éditeur, en Windows-1252.\n"
    "\n"
    "Forme du JSON :\n"
    "  {\"collections\": [{\"name\": \"fruits\", \"lastIndex\": 1,\n"
    "                    \"values\": [\"pomme\", \"poire\"]}],\n"
    "   \"simpleNames\": [\"titre\"], \"simpleValues\": [\"Bonjour à tous\"]}\n"
    "  values : les valeurs 1..lastIndex+1 ; pour build, lastIndex est facultatif\n"
    "  (par défaut le nombre de valeurs moins 1), les valeurs manquantes sont vides\n"
    "  et celles au-delà de lastIndex+1 ne sont pas écrites, quel que soit leur\n"
    "  nombre : seul le nombre écrit, lastIndex+1, est limité à 1000 (sans\n"
    "  lastIndex, 1000 valeurs au plus). Une clé ne figure qu'une fois par objet et\n"
    "  rien ne suit le document. Les textes passent en Windows-1252 : chaque octet\n"
    "  a un caractère et un seul (0x81, 0x8D, 0x8F, 0x90 et 0x9D sont U+0081,\n"
    "  U+008D, U+008F, U+0090 et U+009D) ; avec --utf8, tels quels.\n"
    "\n"
    "Noms de collection : le fichier les écrit tels quels, sans échappement. build\n"
    "et convert --cp1252 n'en refusent que ce que le fichier ne peut pas relire\n"
    "sous le même nom : « & », « = », CR et 0x1A ; check et dump lisent tout\n"
    "fichier, de sorte que tout fichier lisible se réécrit. La fenêtre « Nouvelle\n"
    "collection » de l'éditeur refuse de plus « % » et « + », qu'une animation\n"
    "décode dans le nom, et les caractères de commande ; lint nomme ce qu'une\n"
    "animation lit autrement.\n"
    "\n"
    "Codes de sortie : 0 succès ; 1 échec, avec le message de l'éditeur sur la\n"
    "sortie d'erreur et rien sur la sortie standard (lint : 1 aussi quand il trouve\n"
    "un piège, écrit sur la sortie standard) ; 2 usage incorrect. dump --movie et\n"
    "repair réussissent pour tout fichier qu'une animation peut charger.\n";

// Writes all of `text` to a descriptor, NUL bytes included, allocating
// nothing; returns 0 or the errno of the failed write.
int WriteAll(int fd, std::string_view text) {
    while (!text.empty()) {
        const ssize_t n = ::write(fd, text.data(), text.size());
        if (n < 0 && (errno == EINTR || runtime::WaitedForDescriptor(fd, true))) continue;
        if (n <= 0) return n < 0 ? errno : ENOSPC;
        text.remove_prefix(static_cast<size_t>(n));
    }
    return 0;
}

// A message on its own line of standard error. Nothing is left to tell when
// standard error itself fails.
void Say(std::string_view message) {
    if (WriteAll(STDERR_FILENO, message) == 0) (void)WriteAll(STDERR_FILENO, "\n");
}

int Fail(std::string_view message) {
    Say(message);
    return kFailure;
}

int UsageError(const std::string& reason) {
    Say(reason);
    (void)WriteAll(STDERR_FILENO, kUsageLine);
    return kUsage;
}

int Fail(const Status& status) { return Fail(status.message()); }

// How a write to standard output that ended with `err` ends the command. A
// full disk is a failure like any other write; a reader that closed the pipe
// wants nothing more, not even a message.
int OutputResult(int err) {
    if (err == EPIPE) return kFailure;
    if (err != 0) return Fail(runtime::IoMessage(runtime::WindowsErrorCode(err)));
    return kSuccess;
}

// Writes the whole text on standard output.
int Print(std::string_view text) { return OutputResult(WriteAll(STDOUT_FILENO, text)); }

// A large regular file's `size` bytes, read by parts at once on the
// process's threads, each into its own part of the memory; nothing when the
// file is not that size any more.
Result<std::optional<runtime::LineBytes>> ReadFileInParts(int fd, size_t size) {
    runtime::LineBytes bytes;
    bytes.data = static_cast<char*>(runtime::AllocateLarge(size + 1));
    bytes.owner = std::shared_ptr<void>(bytes.data, [](void* p) { std::free(p); });
    bytes.size = size;
    int err = 0;
    if (runtime::ReadInParts(fd, size, bytes.data, err)) return std::optional<runtime::LineBytes>(std::move(bytes));
    if (err != 0) return Status::Fail(runtime::IoMessage(runtime::WindowsErrorCode(err)));
    return std::optional<runtime::LineBytes>();
}

// The whole content of a file, or of standard input for "-".
Result<runtime::LineBytes> ReadAll(const std::string& path) {
    const bool standardInput = path == "-";
    const int fd = standardInput ? STDIN_FILENO : ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return Status::Fail(runtime::IoMessage(runtime::WindowsErrorCode(errno)));
    auto text = std::make_shared<std::string>();
    // A file's size is room enough, taken once: the text is never copied as
    // it grows.
    struct stat st {};
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0) {
        const auto size = static_cast<size_t>(st.st_size);
        if (!standardInput && size >= (size_t{16} << 20)) {
            auto parts = ReadFileInParts(fd, size);
            if (!parts || parts.value()) {
                ::close(fd);
                if (!parts) return parts.status();
                return std::move(*std::move(parts).value());
            }
            // The file changed while it was read: once more, from its start.
            if (::lseek(fd, 0, SEEK_SET) < 0) {
                const int err = errno;
                ::close(fd);
                return Status::Fail(runtime::IoMessage(runtime::WindowsErrorCode(err)));
            }
        }
        runtime::ReserveLargeText(*text, size + 1);
    }
    char buffer[65536];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n == 0) break;
        if (n < 0) {
            if (errno == EINTR || runtime::WaitedForDescriptor(fd, false)) continue;
            const int err = errno;
            if (!standardInput) ::close(fd);
            return Status::Fail(runtime::IoMessage(runtime::WindowsErrorCode(err)));
        }
        text->append(buffer, static_cast<size_t>(n));
    }
    if (!standardInput) ::close(fd);
    return runtime::LineBytes{text, text->data(), text->size()};
}

// The document a command reads, never destroyed: the end of the process
// gives its memory back at once, where freeing it would walk it piece by
// piece.
document::VariableDocument& ProcessDocument() {
    static auto* const doc = new document::VariableDocument;
    return *doc;
}

int Dump(const std::string& fileName, TextEncoding encoding) {
    auto line = cli::ReadFirstLineOf(fileName);
    if (!line) return Fail(line.status());
    // The JSON goes out as it is written, never whole in memory.
    int err = 0;
    const auto sink = [&](std::string_view piece) { return (err = WriteAll(STDOUT_FILENO, piece)) == 0; };
    bool written = false;
    // A line that is its own pairs is written from them, without a document.
    if (const std::string_view text(line.value().data, line.value().size); document::PairsInTurn(text, encoding)) {
        written = cli::WritePairsJson(text, sink, encoding);
    } else {
        document::VariableDocument& doc = ProcessDocument();
        const Status read = document::ReadVariablesLine(std::move(line).value(), doc, encoding);
        if (!read) return Fail(read);
        written = cli::WriteDocumentJson(doc, sink, encoding);
    }
    if (written) err = WriteAll(STDOUT_FILENO, "\n");
    return OutputResult(err);
}

// The variables a movie made for `version` lists from the whole file.
int DumpMovie(const std::string& fileName, int version) {
    auto bytes = ReadAll(fileName);
    if (!bytes) return Fail(bytes.status());
    const std::string_view text(bytes.value().data, bytes.value().size);
    return Print(cli::MovieReadingJson(document::MovieReading(text, version)));
}

// The SWF version of "--movie N": a decimal number from 5 to 255.
std::optional<int> MovieVersion(const std::string& text) {
    if (text.empty() || text.size() > 3 ||
        !std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; })) {
        return std::nullopt;
    }
    const int version = std::stoi(text);
    if (version < 5 || version > 255) return std::nullopt;
    return version;
}

// The size of the regular file an input names, a save's size hint; 0 for
// standard input or anything else.
size_t InputSize(const std::string& path) {
    struct stat st {};
    if (path == "-" || ::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return 0;
    return static_cast<size_t>(st.st_size);
}

int Build(const std::string& jsonName, const std::string& outName, TextEncoding encoding) {
    // The save's room is reserved while the JSON is read.
    const runtime::SaveAhead ahead(outName, InputSize(jsonName));
    auto json = ReadAll(jsonName);
    if (!json) return Fail(json.status());
    // The texts are decoded in the JSON's own memory, which the document keeps.
    auto doc = cli::DocumentFromJson(std::move(json).value(), encoding);
    if (!doc) return Fail(doc.status());
    // The save writes nothing when the document cannot be written and
    // replaces the old file only once the new one is whole.
    const Status saved = document::SaveVariablesFile(doc.value(), outName, encoding);
    if (!saved) return Fail(saved);
    return kSuccess;
}

int Check(const std::string& fileName) {
    auto result = cli::CheckReadBack(fileName, ProcessDocument());
    if (!result) return Fail(result.status());
    const cli::ReadBack& readBack = result.value();
    if (!readBack.identical) return Fail(readBack.description);
    // French takes the singular below two: "0 octet", "1 octet".
    return Print("identique (" + std::to_string(readBack.length) + (readBack.length < 2 ? " octet)\n" : " octets)\n"));
}

int Convert(const std::string& in, const std::string& out, TextEncoding to) {
    // The save's room is reserved while the input is read.
    const runtime::SaveAhead ahead(out, InputSize(in));
    const Status converted = cli::ConvertFile(in, out, to, [](const std::string& message) { Say(message); });
    if (!converted) return Fail(converted);
    return kSuccess;
}

int Lint(const std::vector<std::string>& fileNames, const cli::LintOptions& options) {
    // With several files, each line starts with the name of its file.
    std::string lines;
    bool failed = false;
    int printed = kSuccess;
    for (const std::string& fileName : fileNames) {
        const std::string prefix = fileNames.size() > 1 ? runtime::QuotedText(fileName) + ": " : "";
        auto bytes = ReadAll(fileName);
        if (!bytes) {
            // What was found so far goes out before the message, in order.
            if (printed == kSuccess) printed = Print(lines);
            lines.clear();
            Say(prefix + bytes.status().message());
            failed = true;
            continue;
        }
        const std::string_view text(bytes.value().data, bytes.value().size);
        const bool clean = cli::LintBytes(text, options, prefix, [&](std::string_view found) {
            if (lines.size() + found.size() < 65536) {
                lines += found;
                return;
            }
            // A large piece goes out as it is, after what was kept.
            if (printed == kSuccess) printed = Print(lines);
            if (printed == kSuccess) printed = Print(found);
            lines.clear();
        });
        failed = failed || !clean;
    }
    if (printed == kSuccess) printed = Print(lines);
    if (printed != kSuccess) return printed;
    return failed ? kFailure : kSuccess;
}

int Repair(const std::string& in, const std::string& out) {
    auto bytes = ReadAll(in);
    if (!bytes) return Fail(bytes.status());
    const Status repaired = cli::RepairBytes(std::string_view(bytes.value().data, bytes.value().size), out,
                                             [](const std::string& change) { Say(change); });
    if (!repaired) return Fail(repaired);
    return kSuccess;
}

int Run(const std::vector<std::string>& args) {
    if (args.empty()) return UsageError("Commande manquante");
    const std::string& command = args[0];
    const size_t operands = args.size() - 1;  // for --help and --version

    if (command == "--help" || command == "-h") {
        if (operands != 0) return UsageError("--help ne prend pas d'argument");
        return Print(kHelp);
    }
    if (command == "--version") {
        if (operands != 0) return UsageError("--version ne prend pas d'argument");
        return Print("ondrelle-cli " ONDRELLE_VERSION "\n");
    }

    struct Command {
        const char* name;
        size_t operands;
        bool utf8;    // takes --utf8
        bool cp1252;  // takes --cp1252
    };
    static constexpr Command kCommands[] = {{"dump", 1, true, false},   {"build", 2, true, false},
                                            {"check", 1, false, false}, {"convert", 2, true, true},
                                            {"lint", 1, true, false},   {"repair", 2, false, false}};
    for (const auto& known : kCommands) {
        if (command != known.name) continue;
        // Options may come anywhere after the command; "-" alone is an
        // operand (standard input).
        std::vector<std::string> files;
        bool utf8 = false, cp1252 = false;
        std::optional<int> movie;
        bool every = false;
        for (size_t i = 1; i < args.size(); ++i) {
            const std::string& arg = args[i];
            if (arg.size() < 2 || arg[0] != '-') {
                files.push_back(arg);
            } else if (arg == "--movie" && command == "dump") {
                if (i + 1 == args.size() || !(movie = MovieVersion(args[i + 1]))) {
                    return UsageError("--movie demande une version SWF, de 5 à 255");
                }
                ++i;
            } else if (arg == "--every" && command == "lint") {
                every = true;
            } else if (arg == "--utf8" && known.utf8) {
                utf8 = true;
            } else if (arg == "--cp1252" && known.cp1252) {
                cp1252 = true;
            } else {
                return UsageError("Option inconnue pour " + command + " : " + arg);
            }
        }
        // lint takes one file or more.
        const bool several = command == "lint" && !files.empty();
        if (files.size() != known.operands && !several) {
            return UsageError("Nombre d'arguments incorrect pour " + command);
        }
        const TextEncoding encoding = utf8 ? TextEncoding::Utf8 : TextEncoding::Windows1252;
        if (command == "dump" && movie) {
            if (utf8) return UsageError("dump --movie ne prend pas --utf8 : l'animation lit le fichier à sa façon");
            return DumpMovie(files[0], *movie);
        }
        if (command == "dump") return Dump(files[0], encoding);
        if (command == "build") return Build(files[0], files[1], encoding);
        if (command == "lint") return Lint(files, {utf8, every});
        if (command == "repair") return Repair(files[0], files[1]);
        if (command == "convert") {
            if (utf8 == cp1252) return UsageError("convert demande --utf8 ou --cp1252, l'un des deux");
            return Convert(files[0], files[1], encoding);
        }
        return Check(files[0]);
    }
    if (!command.empty() && command[0] == '-') return UsageError("Option inconnue : " + command);
    return UsageError("Commande inconnue : " + command);
}

}  // namespace

int main(int argc, char** argv) {
    // A closed output pipe is a failed write (EPIPE), not the end of the
    // program.
    ::signal(SIGPIPE, SIG_IGN);
    // Out of memory anywhere: the editor's message and exit 1. A file that
    // was being written is replaced only once whole, and dump and check print
    // only once the document is.
    try {
        return Run(std::vector<std::string>(argv + 1, argv + argc));
    } catch (const std::bad_alloc&) {
        return Fail(runtime::OutOfMemoryMessage());
    }
}
