// Saves a text as a user does, in a process of its own, for tests that run
// it as such or under another user's identity: save_text_file PATH TEXT
// prints the failure's message, if any, and exits 1 on failure.
// save_text_file --killed-at-rename PATH TEXT is killed by the kernel
// (SIGSYS) as the save calls the rename that puts its new file in the old
// one's place: what a save killed at the worst moment leaves. It exits 3
// where the kernel takes no such filter.
// save_text_file --ahead SIZE PATH TEXT begins the save ahead first, for a
// text of SIZE bytes (runtime::SaveAhead), and tells on standard error how
// many threads the process then has: "threads N".
#include <linux/audit.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <sys/prctl.h>
#include <sys/syscall.h>

#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <iterator>
#include <memory>
#include <vector>

#include "runtime/text_file.h"

namespace {

#if defined(__x86_64__)
constexpr unsigned kArch = AUDIT_ARCH_X86_64;
#elif defined(__aarch64__)
constexpr unsigned kArch = AUDIT_ARCH_AARCH64;
#else
constexpr unsigned kArch = 0;
#endif

// From here on, this process dies at its first rename.
bool KilledAtRename() {
    if (kArch == 0) return false;
    std::vector<sock_filter> program = {
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, arch)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, kArch, 1, 0),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
    };
    const long calls[] = {
#if defined(SYS_rename)
        SYS_rename,
#endif
        SYS_renameat,
        SYS_renameat2
    };
    for (const long call : calls) {
        program.push_back(BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, static_cast<unsigned>(call), 0, 1));
        program.push_back(BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_KILL_PROCESS));
    }
    program.push_back(BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW));
    const sock_fprog filter{static_cast<unsigned short>(program.size()), program.data()};
    return ::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0 && ::prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &filter) == 0;
}

}  // namespace

int main(int argc, char** argv) {
    const bool killed = argc == 4 && std::strcmp(argv[1], "--killed-at-rename") == 0;
    const bool ahead = argc == 5 && std::strcmp(argv[1], "--ahead") == 0;
    if (argc != 3 && !killed && !ahead) return 2;
    if (killed && !KilledAtRename()) return 3;
    std::unique_ptr<runtime::SaveAhead> begun;
    if (ahead) {
        begun = std::make_unique<runtime::SaveAhead>(argv[argc - 2], std::strtoull(argv[2], nullptr, 10));
        const auto threads = std::distance(std::filesystem::directory_iterator("/proc/self/task"), {});
        std::fprintf(stderr, "threads %ld\n", static_cast<long>(threads));
    }
    const runtime::Status saved = runtime::WriteTextFile(argv[argc - 2], argv[argc - 1]);
    std::fputs(saved.message().c_str(), stdout);
    return saved.ok() ? 0 : 1;
}
