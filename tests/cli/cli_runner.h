// Runs the real ondrelle-cli in a child process: arguments and standard
// input in; exit code, standard output and standard error out.
#pragma once

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

extern char** environ;

namespace cli::testing {

struct Outcome {
    int exitCode = -1;
    std::string out;
    std::string err;
};

inline std::ostream& operator<<(std::ostream& os, const Outcome& o) {
    return os << "exit " << o.exitCode << "\nstdout: " << o.out << "\nstderr: " << o.err;
}

// How the child's surroundings differ from a plain run.
struct RunOptions {
    // The most address space the child may map (setrlimit RLIMIT_AS); 0: no
    // limit.
    size_t addressSpace = 0;
    // Standard output is a pipe whose reader has already gone.
    bool outputClosed = false;
    // Standard output goes to this file instead (for instance /dev/full).
    std::string outputFile;
    // Standard input and output are pipes in non-blocking mode, as a parent
    // may leave them.
    bool nonBlocking = false;
    // How long the parent waits before it writes standard input: a writer
    // that comes late.
    int inputDelayMs = 0;
};

inline Outcome RunCli(const std::vector<std::string>& args, std::string_view input = {},
                      const RunOptions& options = {}) {
    // The child may exit before reading all of its input.
    ::signal(SIGPIPE, SIG_IGN);
    const std::string program = std::string(ONDRELLE_BIN_DIR) + "/ondrelle-cli";
    std::vector<char*> argv{const_cast<char*>(program.c_str())};
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);

    int in[2], out[2], err[2];
    if (::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0 || ::pipe2(err, O_CLOEXEC) != 0) {
        ADD_FAILURE() << "pipe: " << std::strerror(errno);
        return {};
    }
    if (options.outputClosed) {
        ::close(out[0]);
        out[0] = -1;
    }
    if (!options.outputFile.empty()) {
        ::close(out[0]);
        ::close(out[1]);
        out[0] = -1;
        out[1] = ::open(options.outputFile.c_str(), O_WRONLY | O_CLOEXEC);
        if (out[1] < 0) {
            ADD_FAILURE() << options.outputFile << ": " << std::strerror(errno);
            return {};
        }
    }
    // A forked child rather than posix_spawn, for the limit; it calls only
    // what is safe between fork and exec.
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::dup2(in[0], STDIN_FILENO);
        ::dup2(out[1], STDOUT_FILENO);
        ::dup2(err[1], STDERR_FILENO);
        if (options.nonBlocking) {
            ::fcntl(STDIN_FILENO, F_SETFL, ::fcntl(STDIN_FILENO, F_GETFL) | O_NONBLOCK);
            ::fcntl(STDOUT_FILENO, F_SETFL, ::fcntl(STDOUT_FILENO, F_GETFL) | O_NONBLOCK);
        }
        if (options.addressSpace != 0) {
            const rlimit limit{options.addressSpace, options.addressSpace};
            if (::setrlimit(RLIMIT_AS, &limit) != 0) ::_exit(126);
        }
        ::execve(program.c_str(), argv.data(), environ);
        ::_exit(127);
    }
    ::close(in[0]);
    ::close(out[1]);
    ::close(err[1]);
    if (pid < 0) {
        ADD_FAILURE() << "fork " << program << ": " << std::strerror(errno);
        ::close(in[1]);
        if (out[0] >= 0) ::close(out[0]);
        ::close(err[0]);
        return {};
    }

    Outcome outcome;
    ::fcntl(in[1], F_SETFL, O_NONBLOCK);
    size_t written = 0;
    int inFd = in[1];
    if (input.empty()) {
        ::close(inFd);
        inFd = -1;
    }
    int outFd = out[0], errFd = err[0];
    const auto inputFrom = std::chrono::steady_clock::now() + std::chrono::milliseconds(options.inputDelayMs);
    while (inFd >= 0 || outFd >= 0 || errFd >= 0) {
        const auto now = std::chrono::steady_clock::now();
        const bool inputDue = now >= inputFrom;
        const int timeout =
            inputDue ? -1 : static_cast<int>(std::chrono::ceil<std::chrono::milliseconds>(inputFrom - now).count());
        pollfd fds[3] = {{inputDue ? inFd : -1, POLLOUT, 0}, {outFd, POLLIN, 0}, {errFd, POLLIN, 0}};
        if (::poll(fds, 3, timeout) < 0) {
            if (errno == EINTR) continue;
            ADD_FAILURE() << "poll: " << std::strerror(errno);
            break;
        }
        if (inFd >= 0 && fds[0].revents != 0) {
            const ssize_t n = ::write(inFd, input.data() + written, input.size() - written);
            if (n > 0) written += static_cast<size_t>(n);
            if ((n < 0 && errno != EAGAIN) || written == input.size()) {
                ::close(inFd);
                inFd = -1;
            }
        }
        std::string* sinks[] = {&outcome.out, &outcome.err};
        int* readFds[] = {&outFd, &errFd};
        for (int i = 0; i < 2; ++i) {
            if (*readFds[i] < 0 || fds[i + 1].revents == 0) continue;
            char buffer[65536];
            const ssize_t n = ::read(*readFds[i], buffer, sizeof buffer);
            if (n > 0) {
                sinks[i]->append(buffer, static_cast<size_t>(n));
            } else if (n == 0 || errno != EINTR) {
                ::close(*readFds[i]);
                *readFds[i] = -1;
            }
        }
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    outcome.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return outcome;
}

inline std::string ReadFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

inline void WriteFile(const std::filesystem::path& path, std::string_view bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    ASSERT_TRUE(out.good()) << path;
}

inline std::filesystem::path DataFile(const char* name) {
    return std::filesystem::path(ONDRELLE_TEST_DATA) / "cli" / name;
}

// A private folder for the files a test writes, removed afterwards.
class TempFolder {
public:
    TempFolder() {
        std::string pattern = (std::filesystem::temp_directory_path() / "ondrelle-cli-XXXXXX").string();
        if (::mkdtemp(pattern.data()) == nullptr) ADD_FAILURE() << "mkdtemp: " << std::strerror(errno);
        path_ = pattern;
    }
    ~TempFolder() {
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;

    std::filesystem::path operator/(std::string_view name) const { return path_ / name; }

private:
    std::filesystem::path path_;
};

// A gtest parameter name from a row name.
template <class Row>
std::string RowName(const ::testing::TestParamInfo<Row>& info) {
    return info.param.name;
}

}  // namespace cli::testing
