/*
 * Builds the repeatable inputs the benchmarks run on, and offers small helpers for scratch files,
 * file sizes and memory figures. FrenchText is the root of the bulk data: ValueSource cuts its
 * values from one such text, and the large documents and the simple-variables file take their
 * values from a fresh ValueSource each. Because the seeds are fixed, the order of the random draws
 * is part of the result; an added or moved draw changes what follows it. Large files go through
 * FileFiller, which holds about a megabyte at a time instead of the whole content.
 */
#include "bench/workloads.h"

#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string_view>

#include "document/escaping.h"

namespace bench {

namespace {

// Windows-1252: \xE0 à, \xE2 â, \xE7 ç, \xE8 è, \xE9 é, \xEA ê, \xEB ë,
// \xEE î, \xEF ï, \xF4 ô, \xF9 ù, \xFB û, \x9C œ, \xC9 É, \xC0 À.
constexpr std::string_view kWords[] = {
    "le",
    "la",
    "les",
    "de",
    "des",
    "du",
    "et",
    "un",
    "une",
    "pour",
    "avec",
    "dans",
    "sur",
    "mais",
    "tout",
    "nous",
    "vous",
    "elle",
    "maison",
    "jardin",
    "pomme",
    "poire",
    "fromage",
    "Bonjour",
    "Paris",
    "Lyon",
    "Marseille",
    "variable",
    "collection",
    "texte",
    "information",
    "gouvernement",
    "administration",
    "environnement",
    "particulier",
    "exemple",
    "toujours",
    "beaucoup",
    "quelque",
    "chose",
    "rapport",
    "nouvelle",
    "village",
    "histoire",
    "semaine",
    "chocolat",
    "restaurant",
    "musique",
    "voiture",
    "boulangerie",
    "printemps",
    "automne",
    "\xE0",
    "o\xF9",
    "p\xE8re",
    "m\xE8re",
    "\xE9t\xE9",
    "caf\xE9",
    "for\xEAt",
    "gar\xE7on",
    "ch\xE2teau",
    "No\xEBl",
    "d\xE9j\xE0",
    "\xE9l\xE8ve",
    "fen\xEAtre",
    "biblioth\xE8que",
    "num\xE9ro",
    "ann\xE9"
    "e",
    "ma\xEEtre",
    "c\x9Cur",
    "soir\xE9"
    "e",
    "premi\xE8re",
    "fran\xE7"
    "ais",
    "h\xF4tel",
    "s\xFBr",
    "na\xEF"
    "f",
    "\xC9"
    "cole",
    "\xC0"
    "bient\xF4t",
    "2026",
    "42",
    "1789",
    "3,5",
    "12h30",
    "n\xB0"
    "7",
    "aujourd'hui",
    "l'\xE9t\xE9",
};

// What follows a word: mostly a space, sometimes punctuation or a line break.
constexpr std::string_view kJoins[] = {
    " ", " ", " ", " ", " ", " ", " ", " ", " ", " ", ", ", ". ", " ; ", " ! ", " ? ", ".\r\n",
};

}  // namespace

std::string FrenchText(size_t size, unsigned seed) {
    std::mt19937 random(seed);
    std::string text;
    // The loop can pass the size by at most 16 bytes (a 14-letter word and a 3-byte join added at
    // size - 1), so the spare 32 avoid a reallocation.
    text.reserve(size + 32);
    while (text.size() < size) {
        // Word and join are drawn in separate statements, which fixes the order of the two draws;
        // within one expression it could vary between compilers.
        text += kWords[random() % std::size(kWords)];
        text += kJoins[random() % std::size(kJoins)];
    }
    // The cut may fall inside a word or between CR and LF, but not inside a character, since each
    // is one byte.
    text.resize(size);
    return text;
}

double EscapedShare(const std::string& text) {
    size_t escaped = 0;
    // The unsigned loop variable holds 233 for \xE9, where a signed char would hold -23.
    for (unsigned char c : text) escaped += !document::IsKeptByte(c);
    return text.empty() ? 0.0 : static_cast<double>(escaped) / static_cast<double>(text.size());
}

namespace {

// Values cut from one running text, 36 to 44 bytes long.
class ValueSource {
public:
    // The text is generated once, and each new source starts the same sequence again, so value
    // number i is the same in SimpleVariablesDocument and WriteSimpleVariablesFile.
    ValueSource() : source_(FrenchText(1 << 20, 2)), random_(3) {}
    std::string Next() {
        const size_t length = 36 + random_() % 9;
        // The start stays below size - length, so substr has the full length to take and does not
        // return a shorter value.
        const size_t at = random_() % (source_.size() - length);
        return source_.substr(at, length);
    }

private:
    std::string source_;
    std::mt19937 random_;
};

}  // namespace

document::VariableDocument MaximalDocument() {
    using document::VariableDocument;
    ValueSource values;
    auto nextValue = [&] { return values.Next(); };
    VariableDocument doc;
    char name[32];
    for (int c = 0; c < VariableDocument::MaxSlots; ++c) {
        std::snprintf(name, sizeof name, "liste%03d", c);
        const int slot = doc.CreateCollection(name).value();
        (void)doc.SetLastIndex(slot, VariableDocument::MaxValues - 1);
        // Values are numbered from 1 while the last index is the count less one, hence the
        // inclusive bound here and the - 1 above.
        for (int k = 1; k <= VariableDocument::MaxValues; ++k) (void)doc.SetValue(slot, k, nextValue());
    }
    for (int i = 0; i < 10000; ++i) {
        std::snprintf(name, sizeof name, "variable_%05d_\xE9t\xE9", i);
        doc.AddSimpleVariable(name, nextValue());
    }
    return doc;
}

document::VariableDocument SimpleVariablesDocument() {
    ValueSource values;
    document::VariableDocument doc;
    char name[32];
    for (int i = 0; i < 200000; ++i) {
        // Six padded digits hold 0 to 199999, so the names are distinct and equally long.
        std::snprintf(name, sizeof name, "variable_%06d_\xE9t\xE9", i);
        doc.AddSimpleVariable(name, values.Next());
    }
    return doc;
}

namespace {

// Appends to a file a megabyte at a time.
class FileFiller {
public:
    // Opening with "wb" empties an existing file and leaves line ends untranslated. A failure ends
    // the process, so the other methods can rely on an open file.
    explicit FileFiller(const std::string& path) : file_(std::fopen(path.c_str(), "wb")) {
        if (!file_) {
            std::perror(path.c_str());
            std::exit(1);
        }
    }
    // Writes the remainder that never reached a megabyte; until the filler is destroyed, the file
    // on disk may be short.
    ~FileFiller() {
        Flush();
        std::fclose(file_);
    }
    std::string& text() { return text_; }
    // Counts the text still in the buffer as well, so the writers' loops stop at the right size
    // whatever has been flushed.
    size_t written() const { return written_ + text_.size(); }
    // Appending through text() does not flush by itself: callers must call this after each
    // addition to keep the buffer small.
    void FlushIfFull() {
        if (text_.size() >= (1u << 20)) Flush();
    }

private:
    void Flush() {
        if (std::fwrite(text_.data(), 1, text_.size(), file_) != text_.size()) {
            std::perror("fwrite");
            std::exit(1);
        }
        // The size must be added before the buffer is cleared, or these bytes would drop out of
        // written().
        written_ += text_.size();
        text_.clear();
    }
    std::FILE* file_;
    std::string text_;
    size_t written_ = 0;
};

}  // namespace

void WriteSimpleVariablesFile(const std::string& path, size_t size) {
    ValueSource values;
    FileFiller file(path);
    char name[48];
    for (size_t i = 0; file.written() < size; ++i) {
        // The separator goes before each pair but the first, so the file does not end in "&".
        if (i > 0) file.text() += '&';
        // The name is written with its escapes already in place (%%E9 prints %E9); only the value
        // needs AppendEscapedText.
        std::snprintf(name, sizeof name, "variable_%08zu_%%E9t%%E9=", i);
        file.text() += name;
        document::AppendEscapedText(file.text(), values.Next());
        file.FlushIfFull();
    }
}

void WriteShortPairsFile(const std::string& path, size_t size) {
    FileFiller file(path);
    // The first pair is written whatever the size. For size 10 the length goes 3, 7, 11 and stops
    // there.
    file.text() = "a=b";
    while (file.written() < size) {
        file.text() += "&a=b";
        file.FlushIfFull();
    }
}

document::VariableDocument SmallDocument() {
    document::VariableDocument doc;
    // Last index 1 means two values, numbered 1 and 2.
    const int slot = doc.CreateCollection("fruits").value();
    (void)doc.SetLastIndex(slot, 1);
    (void)doc.SetValue(slot, 1, "pomme");
    (void)doc.SetValue(slot, 2, "poire");
    doc.AddSimpleVariable("titre", "Bonjour \xE0 tous");
    return doc;
}

ScratchFile::ScratchFile(const std::string& name, bool inMemory) {
    const char* tmp = std::getenv("TMPDIR");
    std::string pattern = "/dev/shm/ondrelle-bench-XXXXXX";
    // mkdtemp replaces the X's in place, so the pattern must be a writable string. If the folder
    // cannot be made in memory, the temporary directory is used instead.
    if (!inMemory || ::mkdtemp(pattern.data()) == nullptr) {
        pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/ondrelle-bench-XXXXXX";
        if (::mkdtemp(pattern.data()) == nullptr) {
            std::perror("mkdtemp");
            std::exit(1);
        }
    }
    folder_ = pattern;
    // Only the folder exists at this point; creating the file is left to whoever uses the path.
    path_ = folder_ + "/" + name;
}

ScratchFile::~ScratchFile() {
    // With an error code, remove_all reports a failed removal there instead of throwing out of the
    // destructor.
    std::error_code ignored;
    std::filesystem::remove_all(folder_, ignored);
}

size_t FileSize(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 ? static_cast<size_t>(st.st_size) : 0;
}

long StatusKiB(const char* field) {
    std::ifstream status("/proc/self/status");
    std::string line;
    const size_t length = std::strlen(field);
    while (std::getline(status, line)) {
        // The colon check demands the whole field name: "Cpus_allowed" must not match
        // "Cpus_allowed_list:".
        if (line.compare(0, length, field) == 0 && line.size() > length && line[length] == ':') {
            // stol skips the leading blanks and stops before " kB", but throws if no number
            // follows, so the field must be a numeric one.
            return std::stol(line.substr(length + 1));
        }
    }
    return -1;
}

}  // namespace bench
