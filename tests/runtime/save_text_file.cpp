// Saves a text as a user does, in a process of its own, for tests that run
// it as such or under another user's identity: save_text_file PATH TEXT
// prints the failure's message, if any, and exits 1 on failure.
#include <cstdio>

#include "runtime/text_file.h"

int main(int argc, char** argv) {
    if (argc != 3) return 2;
    const runtime::Status saved = runtime::WriteTextFile(argv[1], argv[2]);
    std::fputs(saved.message().c_str(), stdout);
    return saved.ok() ? 0 : 1;
}
