// Saves a document as the editor does, in a process of its own, with the
// process's own threads: for tests that kill a save, or hold it within a
// memory limit.
//
//   save_variables_file [--memory-beyond BYTES] [--open FILE] PATH NAME FILL COUNT
//
// The document holds one simple variable NAME whose value is COUNT bytes
// FILL. --memory-beyond gives the process at most BYTES of address space
// beyond what it has mapped once the document is made (exit 77 where that
// cannot be); --open reads FILE into a document of its own first and prints
// "open: " and its message, then "kept" or "changed" for that document. Then
// it saves PATH and prints "save: " and its message, one line each.
#include <sys/resource.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>

#include "document/variable_document.h"
#include "document/variables_file.h"

namespace {

constexpr int kCannotLimit = 77;

bool LimitAddressSpace(size_t more) {
#if defined(__SANITIZE_ADDRESS__)
    (void)more;
    return false;  // AddressSanitizer maps far more address space than any limit
#else
    std::ifstream statm("/proc/self/statm");
    size_t pages = 0;
    statm >> pages;
    const rlim_t limit = pages * static_cast<size_t>(::sysconf(_SC_PAGESIZE)) + more;
    const rlimit rl{limit, limit};
    return pages != 0 && ::setrlimit(RLIMIT_AS, &rl) == 0;
#endif
}

}  // namespace

int main(int argc, char** argv) {
    size_t beyond = 0;
    const char* open = nullptr;
    int at = 1;
    for (; at + 1 < argc && std::strncmp(argv[at], "--", 2) == 0; at += 2) {
        if (std::strcmp(argv[at], "--memory-beyond") == 0) {
            beyond = std::strtoull(argv[at + 1], nullptr, 10);
        } else if (std::strcmp(argv[at], "--open") == 0) {
            open = argv[at + 1];
        } else {
            return 2;
        }
    }
    if (argc - at != 4 || std::strlen(argv[at + 2]) != 1) return 2;
    const std::string path = argv[at];
    document::VariableDocument doc;
    doc.AddSimpleVariable(argv[at + 1], std::string(std::strtoull(argv[at + 3], nullptr, 10), argv[at + 2][0]));
    if (beyond && !LimitAddressSpace(beyond)) return kCannotLimit;
    if (open) {
        document::VariableDocument read;
        read.AddSimpleVariable("avant", "1");
        const document::VariableDocument before = read;
        const auto opened = document::OpenVariablesFile(read, open, document::TextEncoding::Windows1252);
        std::printf("open: %s\n%s\n", opened.message().c_str(), read == before ? "kept" : "changed");
    }
    const auto saved = document::SaveVariablesFile(doc, path, document::TextEncoding::Windows1252);
    std::printf("save: %s\n", saved.message().c_str());
    return saved.ok() ? 0 : 1;
}
