// The documents and texts the benchmarks run on, generated the same way on
// every run: a fixed seed and a generator whose output the C++ standard
// fixes (std::mt19937, used raw, never through a distribution).
#pragma once

#include <cstddef>
#include <string>

#include "document/variable_document.h"

namespace bench {

// French-like running text in Windows-1252: words with accented letters,
// punctuation, digits and a CR LF now and then. About a quarter of its bytes
// are escaped by EscapeText.
std::string FrenchText(size_t size, unsigned seed = 1);

// The share of a text's bytes that EscapeText escapes.
double EscapedShare(const std::string& text);

// The largest document the format allows: 1000 collections of 1000 values
// of about 40 bytes each, then 10 000 simple variables.
document::VariableDocument MaximalDocument();

// Simple variables only: 200 000 of them, named and valued as in the
// maximal document; the reader's search for "=" and "&" is all it does.
document::VariableDocument SimpleVariablesDocument();

// Files written straight, without a document in memory, `size` bytes or a
// pair more: simple variables named and valued as in SimpleVariablesDocument
// (about 60 bytes a pair, the same mix at every size), and the shortest
// pairs there are, "a=b" joined by "&".
void WriteSimpleVariablesFile(const std::string& path, size_t size);
void WriteShortPairsFile(const std::string& path, size_t size);

// The document of the introduction: "fruits" holding "pomme" and "poire",
// and "titre" = "Bonjour à tous".
document::VariableDocument SmallDocument();

// A file name in a fresh folder of its own under $TMPDIR (or /tmp), removed
// with the folder by the destructor. `inMemory`: under /dev/shm (tmpfs)
// where there is one, for a file a command writes, so that its figure holds
// no flush to disk, the disk's time rather than the program's.
class ScratchFile {
public:
    explicit ScratchFile(const std::string& name, bool inMemory = false);
    ~ScratchFile();
    ScratchFile(const ScratchFile&) = delete;
    ScratchFile& operator=(const ScratchFile&) = delete;
    const std::string& path() const { return path_; }

private:
    std::string folder_;
    std::string path_;
};

// The size of a file in bytes, or 0 when it cannot be read.
size_t FileSize(const std::string& path);

// A field of this process's /proc/self/status in KiB ("VmRSS", "VmHWM"), or -1.
long StatusKiB(const char* field);

}  // namespace bench
