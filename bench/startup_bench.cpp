// The editor's start-up beside a bare Qt Widgets window of the same size and
// caption: each a new process, timed from its start to its first window
// shown (exposed), as a user waits for it; then where the editor's extra time
// goes, step by step, in one process. Run on the platform QT_QPA_PLATFORM
// names (offscreen in `make bench`; xcb on an X server, as a desktop has it).
//
// Run with --bare or --editor, the program is the child: it shows its window
// and writes one line to standard output once the window is exposed, then
// ends without tearing anything down. With --steps, it writes the time of
// each step of the editor's start-up, one "name microseconds" line each.
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <QApplication>
#include <QElapsedTimer>
#include <QFont>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QIcon>
#include <QWidget>
#include <QWindow>

#include <benchmark/benchmark.h>
#include <xcb/xcb.h>

#include "bench/side_by_side.h"
#include "editor/Project1.h"
#include "editor/Unit1.h"
#include "editor/Unit2.h"
#include "editor/Unit3.h"
#include "editor/Unit4.h"
#include "toolkit/accessibility.h"
#include "toolkit/application.h"

extern char** environ;

// The pictures, as CreateForms loads them (from the global namespace, where
// the resource's initialiser is).
static void LoadArtwork() {
    Q_INIT_RESOURCE(artwork);
    QApplication::setWindowIcon(QIcon(QStringLiteral(":/assets/ondrelle.png")));
}

namespace {

const char* const kCaption = "Créateur de variables externes Flash";
constexpr int kWidth = 490;
constexpr int kHeight = 291;

// Waits, in the event loop, until `window` is exposed.
void WaitExposed(QWidget* window) {
    while (!window->windowHandle() || !window->windowHandle()->isExposed()) {
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 10);
    }
}

// Says the window is shown and ends at once: what comes after is not the
// user's wait.
[[noreturn]] void Shown() {
    std::fputs("shown\n", stdout);
    std::fflush(stdout);
    ::_exit(0);
}

int BareChild(char* program) {
    int qtArgc = 1;
    char* qtArgv[] = {program, nullptr};
    QApplication application(qtArgc, qtArgv);
    QWidget window;
    window.setWindowTitle(QString::fromUtf8(kCaption));
    window.setFixedSize(kWidth, kHeight);
    window.show();
    WaitExposed(&window);
    Shown();
}

// As main() starts the editor.
int EditorChild(char* program) {
    if (!toolkit::Application::ChoosePlatform().ok()) return 1;
    int qtArgc = 1;
    char* qtArgv[] = {program, nullptr};
    QApplication application(qtArgc, qtArgv);
    StartUp(std::nullopt);
    WaitExposed(Form1);
    Shown();
}

// The steps of the editor's start-up (those of CreateForms, then the main
// window shown), each timed on its own.
int StepsChild(char* program) {
    QElapsedTimer clock;
    std::vector<std::pair<const char*, qint64>> steps;
    auto step = [&](const char* name, auto&& work) {
        clock.restart();
        work();
        steps.emplace_back(name, clock.nsecsElapsed() / 1000);
    };
    bool chosen = false;
    step("choice of the platform", [&] { chosen = toolkit::Application::ChoosePlatform().ok(); });
    if (!chosen) return 1;
    int qtArgc = 1;
    char* qtArgv[] = {program, nullptr};
    std::optional<QApplication> application;
    step("QApplication", [&] { application.emplace(qtArgc, qtArgv); });
    step("translations and fonts", [] { toolkit::Application::Initialize(); });
    step("artwork", [] { LoadArtwork(); });
    step("accessibility", [] { toolkit::InstallAccessibleInterfaces(); });
    step("the fonts' first use", [] {
        QFont form(QStringLiteral("MS Sans Serif"));
        form.setPixelSize(11);
        (void)QFontMetrics(form).horizontalAdvance(QStringLiteral("Ondrelle"));
    });
    toolkit::Application::SetTitle(QStringLiteral("Ondrelle"));
    step("Form1", [] { Form1 = new TForm1; });
    step("Form2", [] { Form2 = new TForm2; });
    step("Form3", [] { Form3 = new TForm3; });
    step("Form4", [] { Form4 = new TForm4; });
    step("Form1 shown", [] {
        Form1->Show();
        WaitExposed(Form1);
    });
    for (const auto& [name, microseconds] : steps) std::printf("%s %lld\n", name, static_cast<long long>(microseconds));
    std::fflush(stdout);
    ::_exit(0);
}

// Waits until the X server, when there is one, has done with the child
// before (it frees what a client leaves behind after the client ends), so
// that no run starts with the previous one's cleanup.
void SyncWithServer() {
    if (qEnvironmentVariableIsEmpty("DISPLAY") || qgetenv("QT_QPA_PLATFORM") == "offscreen") return;
    xcb_connection_t* connection = xcb_connect(nullptr, nullptr);
    if (xcb_connection_has_error(connection) == 0) {
        std::free(xcb_get_input_focus_reply(connection, xcb_get_input_focus(connection), nullptr));
    }
    xcb_disconnect(connection);
}

// Runs this program with `mode`; its standard output, and the seconds from
// its start to its first line.
std::optional<std::pair<std::string, double>> RunChild(const char* mode) {
    SyncWithServer();
    int out[2];
    if (::pipe(out) != 0) return std::nullopt;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    std::string self = "/proc/self/exe";
    std::string flag = mode;
    char* argv[] = {self.data(), flag.data(), nullptr};
    const auto start = std::chrono::steady_clock::now();
    pid_t child = 0;
    const int spawned = posix_spawn(&child, "/proc/self/exe", &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(out[1]);
    if (spawned != 0) {
        ::close(out[0]);
        return std::nullopt;
    }
    std::string text;
    double seconds = 0;
    char buffer[4096];
    for (ssize_t n; (n = ::read(out[0], buffer, sizeof buffer)) > 0;) {
        if (text.empty()) {
            seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        }
        text.append(buffer, static_cast<size_t>(n));
    }
    ::close(out[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0 || text.empty()) return std::nullopt;
    return std::make_pair(text, seconds);
}

void StartUpBench(benchmark::State& state, const char* mode) {
    for (auto _ : state) {
        const auto run = RunChild(mode);
        if (!run) {
            state.SkipWithError("the child showed no window");
            return;
        }
        state.SetIterationTime(run->second);
    }
}

// The steps' times, averaged over `runs` processes, in milliseconds.
std::vector<std::pair<std::string, double>> StepTimes(int runs) {
    std::vector<std::string> order;
    std::map<std::string, double> total;
    for (int i = 0; i < runs; ++i) {
        const auto run = RunChild("--steps");
        if (!run) return {};
        char name[64];
        long long microseconds = 0;
        for (const char* line = run->first.c_str(); *line;) {
            const char* end = std::strchr(line, '\n');
            const std::string text(line, end ? static_cast<size_t>(end - line) : std::strlen(line));
            const size_t space = text.rfind(' ');
            if (space != std::string::npos && space < sizeof name) {
                std::snprintf(name, sizeof name, "%s", text.substr(0, space).c_str());
                microseconds = std::atoll(text.c_str() + space + 1);
                if (!total.count(name)) order.emplace_back(name);
                total[name] += static_cast<double>(microseconds) / 1000.0 / runs;
            }
            if (!end) break;
            line = end + 1;
        }
    }
    std::vector<std::pair<std::string, double>> times;
    for (const std::string& name : order) times.emplace_back(name, total[name]);
    return times;
}

}  // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") && qEnvironmentVariableIsEmpty("DISPLAY") &&
        qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    if (argc == 2 && std::strcmp(argv[1], "--bare") == 0) return BareChild(argv[0]);
    if (argc == 2 && std::strcmp(argv[1], "--editor") == 0) return EditorChild(argv[0]);
    if (argc == 2 && std::strcmp(argv[1], "--steps") == 0) return StepsChild(argv[0]);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    for (const auto& [name, mode] : {std::pair<const char*, const char*>{"bare Qt Widgets window: start-up", "--bare"},
                                     {"ondrelle: start-up to the main window", "--editor"}}) {
        benchmark::RegisterBenchmark(name, [mode = mode](benchmark::State& s) { StartUpBench(s, mode); })
            ->Iterations(20)
            ->UseManualTime()
            ->Unit(benchmark::kMillisecond);
    }
    bench::SideBySideReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);

    std::printf("\nWhere the editor's start-up goes (ms, mean of 10 processes, platform %s):\n",
                qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") ? "chosen by the editor"
                                                               : qgetenv("QT_QPA_PLATFORM").constData());
    for (const auto& [name, milliseconds] : StepTimes(10)) std::printf("  %-24s %8.2f\n", name.c_str(), milliseconds);

    using bench::Comparison;
    const std::vector<Comparison> comparisons = {{"ondrelle: start-up to the main window",
                                                  "bare Qt Widgets window: start-up",
                                                  Comparison::Figure::SecondsPerIteration, 2.0, true}};
    return bench::PrintSideBySide(reporter, "Start-up", comparisons, {}) == 0 ? 0 : 1;
}
