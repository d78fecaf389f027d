// The editor on large documents: one keystroke in Memo1, Edit1 and Memo2,
// one slider step, selecting an entry, plus then minus at the end of the
// list, each with the introduction's small document loaded and with the
// maximal one, 800 MB of simple variables and 25 million short pairs, and
// by the length of one long value (the memo's capacity); plus alone at the
// end, with what it adds to the process's peak; the first entry selected
// then minus (and, with the two largest, the middle one); the processor
// time of the quarter second after a click, which must not grow with the
// document; and
// opening those files through "Ouvrir" beside OpenVariablesFile alone, and
// through `ondrelle FILE` beside `ondrelle-cli check`; "Enregistrer" of the
// 800 MB document beside `ondrelle-cli build`. Offscreen, through the real
// widgets and real key and mouse events; repaints included.
//
// Run with --start-up FILE, the program is the editor's start-up as
// `ondrelle FILE` runs it, then the window manager's close request once the
// window shows; it prints its peak resident size in KiB.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QTabBar>
#include <QTest>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <ctime>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "bench/processes.h"
#include "bench/side_by_side.h"
#include "bench/workloads.h"
#include "document/variables_file.h"
#include "editor/Project1.h"
#include "editor/Unit1.h"
#include "pages_testing.h"
#include "toolkit/application.h"
#include "toolkit/desktop.h"
#include "toolkit/text_controls.h"

namespace {

using document::VariableDocument;

struct Files {
    bench::ScratchFile small{"small.flv"};
    bench::ScratchFile maximal{"maximal.flv"};
    Files() {
        std::ofstream(small.path(), std::ios::binary)
            << document::BuildVariablesText(bench::SmallDocument(), document::TextEncoding::Windows1252).value();
        std::ofstream(maximal.path(), std::ios::binary)
            << document::BuildVariablesText(bench::MaximalDocument(), document::TextEncoding::Windows1252).value();
    }
};
Files* files = nullptr;
toolkit::ScriptedDesktop* desktop = nullptr;

enum class Loaded { None, Small, Maximal, SimpleVariables, ShortPairs, LongValue };
Loaded loaded = Loaded::None;
// For Loaded::LongValue: the length of its one long value, the one loaded
// and the one asked.
size_t loadedValueLength = 0;
size_t valueLength = 0;

// The large files, written on first use: 800 MB of simple variables and
// 25 million of the shortest pairs (100 MB), after the small document's collection, so
// that the collections page has one to show (the writer puts collections
// first, and `ondrelle-cli check` wants the file as the writer writes it).
void WriteLargeFile(const std::string& path, void (*write)(const std::string&, size_t), size_t size) {
    const bench::ScratchFile pairs("pairs.flv");
    write(pairs.path(), size);
    std::ofstream out(path, std::ios::binary);
    out << "fruitsmax=2&fruits1=pomme&fruits2=poire&" << std::ifstream(pairs.path(), std::ios::binary).rdbuf();
}

const std::string& LargeFile(Loaded which) {
    if (which == Loaded::SimpleVariables) {
        static const bench::ScratchFile file("simple-variables.flv");
        static const bool written =
            (WriteLargeFile(file.path(), bench::WriteSimpleVariablesFile, size_t{800'000'000}), true);
        (void)written;
        return file.path();
    }
    static const bench::ScratchFile file("short-pairs.flv");
    // "a=b&" is four bytes: 25 million pairs.
    static const bool written = (WriteLargeFile(file.path(), bench::WriteShortPairsFile, size_t{100'000'000}), true);
    (void)written;
    return file.path();
}

// One simple variable whose value is `valueLength` bytes of words and
// spaces, one line, and the same value as the collection's first.
const std::string& LongValueFile() {
    static std::map<size_t, std::unique_ptr<bench::ScratchFile>> files;
    std::unique_ptr<bench::ScratchFile>& file = files[valueLength];
    if (!file) {
        file = std::make_unique<bench::ScratchFile>("long-value-" + std::to_string(valueLength) + ".flv");
        std::string value;
        value.reserve(valueLength + 16);
        while (value.size() < valueLength) value += "lorem ipsum dolor sit amet ";
        value.resize(valueLength);
        std::ofstream(file->path(), std::ios::binary) << "fruitsmax=1&fruits1=" << value << "&v=" << value;
    }
    return file->path();
}

const std::string& PathOf(Loaded which) {
    switch (which) {
        case Loaded::LongValue: return LongValueFile();
        case Loaded::Small: return files->small.path();
        case Loaded::Maximal: return files->maximal.path();
        default: return LargeFile(which);
    }
}

const char* DocumentName(Loaded which) {
    switch (which) {
        case Loaded::Small: return "small document";
        case Loaded::Maximal: return "maximal document";
        case Loaded::SimpleVariables: return "800 MB of simple variables";
        case Loaded::LongValue: {
            static std::map<size_t, std::string> names;
            std::string& name = names[valueLength];
            if (name.empty()) name = "one value of " + std::to_string(valueLength >> 10) + " KiB";
            return name.c_str();
        }
        default: return "25 million short pairs";
    }
}

// Runs what the action left for the event loop: layouts, repaints.
void Settle() {
    QCoreApplication::processEvents();
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
}

// "Ouvrir", answered with the file.
void PressOuvrir(const std::string& path) {
    desktop->ChooseFile(QString::fromStdString(path));
    QTest::mouseClick(Form1->Button2, Qt::LeftButton);
    Settle();
}

void ShowPage(int page) {
    QTabBar* tabs = Form1->PageControl1->tabBar();
    QTest::mouseClick(tabs, Qt::LeftButton, {}, tabs->tabRect(page).center());
    Settle();
}

// The document `which` open in the editor, its first simple variable
// clicked and its first collection chosen.
bool Load(Loaded which) {
    if (loaded != which || (which == Loaded::LongValue && loadedValueLength != valueLength)) {
        PressOuvrir(PathOf(which));
        loaded = which;
        loadedValueLength = valueLength;
    }
    ShowPage(0);
    pages_testing::ClickRow(Form1->ListBox1, 0);
    ShowPage(1);
    Form1->ComboBox1->showPopup();
    QAbstractItemView* view = Form1->ComboBox1->view();
    if (!QTest::qWaitFor([&] { return view->isVisible(); })) return false;
    const QModelIndex first = view->model()->index(0, 0);
    view->scrollTo(first);
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, view->visualRect(first).center());
    if (!QTest::qWaitFor([&] { return !view->isVisible(); })) return false;
    Settle();
    return Form1->ListBox1->ItemIndex() == 0 && Form1->ComboBox1->ItemIndex() == 0;
}

// Load for a benchmark, which is skipped with the reason when it fails.
bool LoadFor(benchmark::State& state, Loaded which) {
    if (Load(which)) return true;
    state.SkipWithError("the document could not be loaded and chosen");
    return false;
}

// What a field edits in the document.
enum class Field { Name, Value, CollectionValue };

std::string Edited(Field field) {
    switch (field) {
        case Field::Name: return Form1->Document.SimpleName(0).value();
        case Field::Value: return Form1->Document.SimpleValue(0).value();
        case Field::CollectionValue: {
            const int slot = Form1->Document.SlotOf(Form1->ComboBox1->ItemIndex()).value();
            return Form1->Document.Value(slot, Form1->TrackBar1->Position() + 1).value();
        }
    }
    return {};
}

// One keystroke per iteration: a letter, then on the next iteration the
// backspace that takes it away, so the text keeps its length.
// With `hideLists`, ListBox1 and ListBox3 are hidden meanwhile: what a
// keystroke costs without the lists that show the edited entry.
void Keystrokes(benchmark::State& state, Loaded which, int page, QWidget* target, QWidget* clickTarget, Field field,
                bool hideLists = false) {
    if (!LoadFor(state, which)) return;
    ShowPage(page);
    QTest::mouseClick(clickTarget, Qt::LeftButton);
    if (hideLists) {
        Form1->ListBox1->hide();
        Form1->ListBox3->hide();
    }
    Settle();
    // The keys must reach the document.
    const std::string before = Edited(field);
    // The end of the text: in a memo, past its last wrapped line.
    QTest::keyClick(target, Qt::Key_End, field == Field::Name ? Qt::NoModifier : Qt::ControlModifier);
    QTest::keyClick(target, Qt::Key_A, Qt::NoModifier);
    Settle();
    const bool reached = Edited(field) == before + "a";
    QTest::keyClick(target, Qt::Key_Backspace);
    Settle();
    if (!reached || Edited(field) != before) {
        state.SkipWithError("the keys did not reach the document");
        return;
    }
    bool typed = false;
    for (auto _ : state) {
        if (typed) {
            QTest::keyClick(target, Qt::Key_Backspace);
        } else {
            QTest::keyClick(target, Qt::Key_A, Qt::NoModifier);
        }
        typed = !typed;
        Settle();
    }
    if (typed) {
        QTest::keyClick(target, Qt::Key_Backspace);
        Settle();
    }
    Form1->ListBox1->show();
    Form1->ListBox3->show();
}

// One slider step per iteration, right then back left.
void SliderSteps(benchmark::State& state, Loaded which) {
    if (!LoadFor(state, which)) return;
    ShowPage(1);
    QTest::mouseClick(Form1->TrackBar1, Qt::LeftButton, {}, QPoint(2, Form1->TrackBar1->height() / 2));
    Settle();
    const int start = Form1->TrackBar1->Position();
    bool right = start < Form1->TrackBar1->Max();
    QTest::keyClick(Form1->TrackBar1, right ? Qt::Key_Right : Qt::Key_Left);
    Settle();
    if (Form1->TrackBar1->Position() == start ||
        Form1->Label3->text() != QString::number(Form1->TrackBar1->Position() + 1)) {
        state.SkipWithError("the slider did not move");
        return;
    }
    right = !right;
    for (auto _ : state) {
        QTest::keyClick(Form1->TrackBar1, right ? Qt::Key_Right : Qt::Key_Left);
        right = !right;
        Settle();
    }
}

// One entry selected per iteration, the first and the second in turn, with a
// click. The small document is given a second entry first.
void SelectEntries(benchmark::State& state, Loaded which) {
    if (!LoadFor(state, which)) return;
    ShowPage(0);
    if (Form1->ListBox1->Count() < 2) QTest::mouseClick(Form1->BitBtn1, Qt::LeftButton);
    int row = 1;
    for (auto _ : state) {
        pages_testing::ClickRow(Form1->ListBox1, row);
        Settle();
        row = 1 - row;
    }
    if (Form1->ListBox1->ItemIndex() != 1 - row ||
        Form1->Edit1->Text() != Form1->Document.SimpleName(1 - row).value()) {
        state.SkipWithError("the click did not select the entry");
    }
}

// Per iteration: plus, the new last entry selected with the End key, minus.
void PlusMinusAtTheEnd(benchmark::State& state, Loaded which) {
    if (!LoadFor(state, which)) return;
    ShowPage(0);
    const int count = Form1->ListBox1->Count();
    for (auto _ : state) {
        QTest::mouseClick(Form1->BitBtn1, Qt::LeftButton);
        QTest::keyClick(Form1->ListBox1, Qt::Key_End);
        QTest::mouseClick(Form1->BitBtn2, Qt::LeftButton);
        Settle();
    }
    if (Form1->ListBox1->Count() != count || Form1->Document.SimpleNames().size() != size_t(count) ||
        !desktop->boxes().empty()) {
        state.SkipWithError("plus and minus did not leave the list as it was");
    }
}

// Plus alone per iteration, the list growing; the entries added are removed
// afterwards. "peak_growth_MiB": how far the process's peak rose meanwhile.
void PlusAtTheEnd(benchmark::State& state, Loaded which) {
    if (!LoadFor(state, which)) return;
    ShowPage(0);
    const int count = Form1->ListBox1->Count();
    const long peakBefore = bench::StatusKiB("VmHWM");
    // The first plus after the open is the one that finds the list full.
    const auto start = std::chrono::steady_clock::now();
    QTest::mouseClick(Form1->BitBtn1, Qt::LeftButton);
    Settle();
    state.counters["first_ms"] =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    for (auto _ : state) {
        QTest::mouseClick(Form1->BitBtn1, Qt::LeftButton);
        Settle();
    }
    state.counters["peak_growth_MiB"] = static_cast<double>(bench::StatusKiB("VmHWM") - peakBefore) / 1024;
    const bool added = Form1->ListBox1->Count() == count + 1 + static_cast<int>(state.iterations());
    while (Form1->ListBox1->Count() > count) (void)Form1->Document.RemoveSimpleVariable(Form1->ListBox1->Count() - 1);
    if (!added) state.SkipWithError("plus did not add the entries");
}

// Per iteration: the first entry selected with a click, then minus, which
// removes it from the start of the lists (the document shrinks by one entry
// an iteration). The small document, one entry, is given one with plus
// first, every iteration: "Nouvelle_Variable" with an empty value. The
// large ones' first entries have their own texts: a value of 36 to 44
// characters in Memo1 with the maximal document and 800 MB (Qt lays it out,
// shows it, then empties Memo1), "a" and "b" with the short pairs.
void MinusAtTheStart(benchmark::State& state, Loaded which) {
    if (!LoadFor(state, which)) return;
    ShowPage(0);
    for (int i = Form1->ListBox1->Count(); i < 2; ++i) QTest::mouseClick(Form1->BitBtn1, Qt::LeftButton);
    const int count = Form1->ListBox1->Count();
    int removed = 0;
    for (auto _ : state) {
        if (Form1->ListBox1->Count() < 2) QTest::mouseClick(Form1->BitBtn1, Qt::LeftButton), --removed;
        pages_testing::ClickRow(Form1->ListBox1, 0);
        QTest::mouseClick(Form1->BitBtn2, Qt::LeftButton);
        Settle();
        ++removed;
    }
    if (Form1->ListBox1->Count() != count - removed || !desktop->boxes().empty()) {
        state.SkipWithError("minus did not remove the first entry");
    }
}

// Per iteration: the entry in the middle of the list selected with a click,
// then minus, which moves the entries after it (or before it) in the lists.
// Its row is scrolled to first, outside the time.
void MinusInTheMiddle(benchmark::State& state, Loaded which) {
    if (!LoadFor(state, which)) return;
    ShowPage(0);
    const int count = Form1->ListBox1->Count();
    for (auto _ : state) {
        state.PauseTiming();
        const int row = Form1->ListBox1->Count() / 2;
        Form1->ListBox1->scrollTo(Form1->ListBox1->model()->index(row, 0), QAbstractItemView::PositionAtCenter);
        Settle();
        state.ResumeTiming();
        pages_testing::ClickRow(Form1->ListBox1, row);
        QTest::mouseClick(Form1->BitBtn2, Qt::LeftButton);
        Settle();
    }
    if (Form1->ListBox1->Count() != count - static_cast<int>(state.iterations()) || !desktop->boxes().empty()) {
        state.SkipWithError("minus did not remove the entries");
    }
    state.counters["cpu_ms"] = benchmark::Counter(static_cast<double>(state.iterations()) * 1e-3,
                                                  benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

// The processor time the whole process spends in the quarter second after
// a click, the click's own work done: a timer, a deferred layout, an idle
// handler would show here. "after_ms": per click. Clicks: one entry
// selected (the first and the second in turn), a page switch, and the first
// entry selected then minus (the large documents only, which have entries
// to spare).
enum class Click { Select, PageSwitch, Minus };

double ProcessSeconds() {
    timespec now{};
    ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

void ProcessorTimeAfter(benchmark::State& state, Loaded which, Click click) {
    if (!LoadFor(state, which)) return;
    ShowPage(0);
    if (Form1->ListBox1->Count() < 2) QTest::mouseClick(Form1->BitBtn1, Qt::LeftButton);
    Settle();
    int step = 0;
    double after = 0;
    for (auto _ : state) {
        switch (click) {
            case Click::Select: pages_testing::ClickRow(Form1->ListBox1, 1 - step % 2); break;
            case Click::PageSwitch: ShowPage(1 - step % 2); break;
            case Click::Minus:
                pages_testing::ClickRow(Form1->ListBox1, 0);
                QTest::mouseClick(Form1->BitBtn2, Qt::LeftButton);
                break;
        }
        ++step;
        Settle();
        // The event loop waits as the editor's does, woken only by what
        // the process itself has to do, and by the timer that ends it.
        const double start = ProcessSeconds();
        QEventLoop idle;
        QTimer::singleShot(250, &idle, &QEventLoop::quit);
        idle.exec();
        after += ProcessSeconds() - start;
    }
    ShowPage(0);
    state.counters["after_ms"] = after * 1e3 / static_cast<double>(state.iterations());
}

// One page switch per iteration, by a click on the other page's tab.
void PageSwitches(benchmark::State& state, Loaded which) {
    if (!LoadFor(state, which)) return;
    int page = 0;
    for (auto _ : state) {
        ShowPage(page);
        page = 1 - page;
    }
    if (Form1->PageControl1->currentIndex() != 1 - page) state.SkipWithError("the page did not switch");
}

void OpenInEditor(benchmark::State& state, Loaded which) {
    for (auto _ : state) PressOuvrir(PathOf(which));
    loaded = which;
    const document::VariableDocument& doc = Form1->Document;
    if (Form1->ListBox1->Count() != int(doc.SimpleNames().size()) || Form1->ListBox1->Count() < 10000 ||
        Form1->ListBox3->Count() != int(doc.SimpleValues().size()) ||
        Form1->ComboBox1->Count() != doc.CollectionCount() || Form1->ListBox4->Count() != doc.CollectionCount()) {
        state.SkipWithError("the lists do not show the document");
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bench::FileSize(PathOf(which))));
}

void OpenAlone(benchmark::State& state, Loaded which) {
    VariableDocument doc;
    for (auto _ : state) {
        if (auto opened = document::OpenVariablesFile(doc, PathOf(which), document::TextEncoding::Windows1252);
            !opened) {
            state.SkipWithError(opened.message().c_str());
            return;
        }
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bench::FileSize(PathOf(which))));
}

// --- whole processes ---------------------------------------------------------

// The median time of `runs` runs; with `peakFile`, the runs print their peak
// resident size there, and the highest is the counter "x_file_size", as a
// multiple of `file`'s size.
void ProgramBench(benchmark::State& state, const std::vector<std::string>& args, const std::string& file, int runs,
                  bool peak = false) {
    const bench::ScratchFile printed("peak.txt");
    long peakKiB = 0;
    for (auto _ : state) {
        std::vector<double> seconds;
        for (int i = 0; i < runs; ++i) {
            const bench::ProcessRun run = bench::Runner::Run(args, peak ? printed.path() : "/dev/null");
            if (!run.ok) {
                state.SkipWithError(("failed: " + args[0]).c_str());
                return;
            }
            seconds.push_back(run.seconds);
            if (peak) {
                long kib = 0;
                std::ifstream(printed.path()) >> kib;
                peakKiB = std::max(peakKiB, kib);
            }
        }
        std::sort(seconds.begin(), seconds.end());
        state.SetIterationTime(seconds[seconds.size() / 2]);
    }
    const double fileSize = static_cast<double>(bench::FileSize(file));
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * fileSize));
    if (peak) {
        state.counters["peak_MiB"] = static_cast<double>(peakKiB) / 1024;
        state.counters["x_file_size"] = static_cast<double>(peakKiB) * 1024.0 / fileSize;
    }
}

// `ondrelle FILE`: the start-up, then the close request the window manager
// sends once the window shows, which the editor handles once the file is
// open and the window drawn.
int StartUpChild(int argc, char** argv) {
    int qtArgc = 1;
    QApplication application(qtArgc, argv);
    StartUp(std::string(argv[argc - 1]));
    Settle();
    QTimer::singleShot(0, Form1, [] { Form1->close(); });
    const int code = toolkit::Application::Run();
    const bool opened = Form1->ListBox1->Count() > 0;
    DestroyForms();
    std::printf("%ld\n", bench::StatusKiB("VmHWM"));
    return code == 0 && opened ? 0 : 1;
}

// Saves go to memory (tmpfs) when there is one, so that no figure holds a
// flush to disk, the disk's time rather than the program's.
class SavedFolder {
public:
    SavedFolder() {
        std::string pattern = QDir(QStringLiteral("/dev/shm")).isReadable() ? "/dev/shm/ondrelle-bench-XXXXXX" : "";
        if (pattern.empty() || ::mkdtemp(pattern.data()) == nullptr) {
            scratch_ = std::make_unique<bench::ScratchFile>("saved.flv");
            folder_ = scratch_->path().substr(0, scratch_->path().rfind('/'));
        } else {
            folder_ = pattern;
        }
    }
    ~SavedFolder() {
        if (!scratch_) QDir(QString::fromStdString(folder_)).removeRecursively();
    }
    std::string Path(const char* name) const { return folder_ + "/" + name; }

private:
    std::unique_ptr<bench::ScratchFile> scratch_;
    std::string folder_;
};
SavedFolder* saved = nullptr;

// "Enregistrer", answered with a file name, the count box closed.
void SaveInEditor(benchmark::State& state, Loaded which) {
    if (!LoadFor(state, which)) return;
    const std::string path = saved->Path("editor.flv");
    for (auto _ : state) {
        desktop->ChooseFile(QString::fromStdString(path));
        QTest::mouseClick(Form1->Button1, Qt::LeftButton);
        Settle();
    }
    if (desktop->boxes().size() != size_t(state.iterations())) state.SkipWithError("the save failed");
    desktop->Forget();
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bench::FileSize(path)));
}

// `ondrelle-cli build` of the same document, from its `dump`.
void CliBuild(benchmark::State& state, Loaded which) {
    const std::string json = saved->Path("document.json");
    if (!bench::Runner::Run({ONDRELLE_CLI, "dump", PathOf(which)}, json).ok) {
        state.SkipWithError("ondrelle-cli dump failed");
        return;
    }
    ProgramBench(state, {ONDRELLE_CLI, "build", json, saved->Path("cli.flv")}, PathOf(which), 3);
    std::remove(json.c_str());
}

std::string NameOf(Loaded which, const char* action) { return std::string(DocumentName(which)) + ": " + action; }

const char* Name(Loaded which, const char* action) {
    static std::vector<std::unique_ptr<std::string>> names;
    names.push_back(std::make_unique<std::string>(NameOf(which, action)));
    return names.back()->c_str();
}

const Loaded kLarge[] = {Loaded::SimpleVariables, Loaded::ShortPairs};
// Up to the memo's capacity, which is the longest value whose keystroke
// still answers within 50 ms: longer ones are not shown.
const size_t kValueLengths[] = {size_t{64} << 10, size_t{256} << 10, size_t{384} << 10, toolkit::Memo::kCapacity};
const char* const kKeystrokes[] = {"keystroke in Memo1", "keystroke in Edit1", "keystroke in Memo2"};
const char* const kClicksAfter[] = {"processor time after selecting an entry", "processor time after a page switch",
                                    "processor time after selecting the first entry, then minus"};
const char* const kActions[] = {"keystroke in Memo1", "keystroke in Edit1", "keystroke in Memo2",
                                "slider step",        "selecting an entry", "plus, then minus at the end",
                                "page switch"};

void Register() {
    auto add = [](const char* name, auto&& fn) {
        benchmark::RegisterBenchmark(name, fn)->UseRealTime()->Unit(benchmark::kMicrosecond);
    };
    // Grouped by document, so that each is opened once for all of its
    // actions.
    for (Loaded which : {Loaded::Small, Loaded::Maximal, Loaded::SimpleVariables, Loaded::ShortPairs}) {
        add(Name(which, kKeystrokes[0]), [which](benchmark::State& s) {
            Keystrokes(s, which, 0, Form1->Memo1, Form1->Memo1->viewport(), Field::Value);
        });
        add(Name(which, kKeystrokes[1]),
            [which](benchmark::State& s) { Keystrokes(s, which, 0, Form1->Edit1, Form1->Edit1, Field::Name); });
        add(Name(which, kKeystrokes[2]), [which](benchmark::State& s) {
            Keystrokes(s, which, 1, Form1->Memo2, Form1->Memo2->viewport(), Field::CollectionValue);
        });
        add(Name(which, "slider step"), [which](benchmark::State& s) { SliderSteps(s, which); });
        add(Name(which, "selecting an entry"), [which](benchmark::State& s) { SelectEntries(s, which); });
        add(Name(which, "plus, then minus at the end"), [which](benchmark::State& s) { PlusMinusAtTheEnd(s, which); });
        add(Name(which, "page switch"), [which](benchmark::State& s) { PageSwitches(s, which); });
        add(Name(which, "plus at the end"), [which](benchmark::State& s) { PlusAtTheEnd(s, which); });
        const auto after = [which](Click click) {
            return [which, click](benchmark::State& s) { ProcessorTimeAfter(s, which, click); };
        };
        const auto addAfter = [](const char* name, auto&& fn) {
            benchmark::RegisterBenchmark(name, fn)->Iterations(8)->UseRealTime()->Unit(benchmark::kMillisecond);
        };
        addAfter(Name(which, kClicksAfter[0]), after(Click::Select));
        addAfter(Name(which, kClicksAfter[1]), after(Click::PageSwitch));
        // Last of the document's: they remove entries.
        if (which != Loaded::Small) addAfter(Name(which, kClicksAfter[2]), after(Click::Minus));
        add(Name(which, "selecting the first entry, then minus"),
            [which](benchmark::State& s) { MinusAtTheStart(s, which); });
        if (which == Loaded::SimpleVariables || which == Loaded::ShortPairs) {
            add(Name(which, "selecting the middle entry, then minus"),
                [which](benchmark::State& s) { MinusInTheMiddle(s, which); });
        }
        if (which == Loaded::SimpleVariables) {
            benchmark::RegisterBenchmark(Name(which, "Enregistrer"),
                                         [which](benchmark::State& s) { SaveInEditor(s, which); })
                ->Iterations(3)
                ->UseRealTime()
                ->Unit(benchmark::kMillisecond);
        }
    }
    // The memo's capacity: keystrokes at the end of one long value, and
    // selecting it (in turn with an empty entry), by the value's length.
    for (const size_t length : kValueLengths) {
        const auto at = [length](auto&& action) {
            return [length, action](benchmark::State& s) {
                valueLength = length;
                action(s);
                // The processor's time per action, which is its time on
                // screen here: one thread, no wait.
                s.counters["cpu_ms"] = benchmark::Counter(static_cast<double>(s.iterations()) * 1e-3,
                                                          benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
                desktop->Forget();
            };
        };
        valueLength = length;
        add(Name(Loaded::LongValue, kKeystrokes[0]), at([](benchmark::State& s) {
                Keystrokes(s, Loaded::LongValue, 0, Form1->Memo1, Form1->Memo1->viewport(), Field::Value);
            }));
        add(Name(Loaded::LongValue, kKeystrokes[2]), at([](benchmark::State& s) {
                Keystrokes(s, Loaded::LongValue, 1, Form1->Memo2, Form1->Memo2->viewport(), Field::CollectionValue);
            }));
        add(Name(Loaded::LongValue, "selecting an entry"),
            at([](benchmark::State& s) { SelectEntries(s, Loaded::LongValue); }));
    }
    // For reference: the same keystrokes without the lists on screen.
    add("maximal document, ListBox1 and ListBox3 hidden: keystroke in Memo1", [](benchmark::State& s) {
        Keystrokes(s, Loaded::Maximal, 0, Form1->Memo1, Form1->Memo1->viewport(), Field::Value, true);
    });
    add("maximal document, ListBox1 and ListBox3 hidden: keystroke in Edit1",
        [](benchmark::State& s) { Keystrokes(s, Loaded::Maximal, 0, Form1->Edit1, Form1->Edit1, Field::Name, true); });
    benchmark::RegisterBenchmark("maximal file: Ouvrir in the editor",
                                 [](benchmark::State& s) { OpenInEditor(s, Loaded::Maximal); })
        ->UseRealTime()
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("maximal file: OpenVariablesFile alone",
                                 [](benchmark::State& s) { OpenAlone(s, Loaded::Maximal); })
        ->UseRealTime()
        ->Unit(benchmark::kMillisecond);
    for (Loaded which : kLarge) {
        benchmark::RegisterBenchmark(Name(which, "Ouvrir in the editor"),
                                     [which](benchmark::State& s) { OpenInEditor(s, which); })
            ->Iterations(3)
            ->UseRealTime()
            ->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark(Name(which, "OpenVariablesFile alone"),
                                     [which](benchmark::State& s) { OpenAlone(s, which); })
            ->Iterations(3)
            ->UseRealTime()
            ->Unit(benchmark::kMillisecond);
        auto process = [](const char* name, auto&& fn) {
            benchmark::RegisterBenchmark(name, fn)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
        };
        process(Name(which, "ondrelle FILE"), [which](benchmark::State& s) {
            ProgramBench(s, {"/proc/self/exe", "--start-up", PathOf(which)}, PathOf(which), 3, true);
        });
        process(Name(which, "ondrelle-cli check"), [which](benchmark::State& s) {
            ProgramBench(s, {ONDRELLE_CLI, "check", PathOf(which)}, PathOf(which), 3);
        });
    }
    benchmark::RegisterBenchmark(Name(Loaded::SimpleVariables, "ondrelle-cli build"),
                                 [](benchmark::State& s) { CliBuild(s, Loaded::SimpleVariables); })
        ->Iterations(1)
        ->UseManualTime()
        ->Unit(benchmark::kMillisecond);
}

// The offscreen platform says, for every window shown, which window-manager
// requests it ignores; nothing else is silenced.
void QuietPlatform(QtMsgType type, const QMessageLogContext& context, const QString& message) {
    if (message.startsWith(QLatin1String("This plugin does not support"))) return;
    std::fprintf(stderr, "%s\n", qPrintable(qFormatLogMessage(type, context, message)));
}

}  // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    qInstallMessageHandler(QuietPlatform);
    if (argc == 3 && std::strcmp(argv[1], "--start-up") == 0) return StartUpChild(argc, argv);
    bench::Runner::Start();
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;

    Files scratch;
    files = &scratch;
    SavedFolder savedFolder;
    saved = &savedFolder;
    toolkit::ScriptedDesktop scripted;
    desktop = &scripted;
    if (!pages_testing::StartForms()) {
        std::fprintf(stderr, "the main window did not become active\n");
        return 1;
    }
    Register();
    bench::SideBySideReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    if (!scripted.boxes().empty()) {
        std::fprintf(stderr, "a message box was shown: %s\n", scripted.boxes().front().text.toStdString().c_str());
    }

    using bench::Comparison;
    using Figure = Comparison::Figure;
    std::vector<Comparison> comparisons;
    for (Loaded which : {Loaded::Maximal, Loaded::SimpleVariables, Loaded::ShortPairs}) {
        for (const char* action : kActions) {
            comparisons.push_back(
                {NameOf(which, action), NameOf(Loaded::Small, action), Figure::SecondsPerIteration, 1.5, true});
        }
    }
    for (const char* action : {"keystroke in Memo1", "keystroke in Edit1"}) {
        comparisons.push_back({std::string("maximal document, ListBox1 and ListBox3 hidden: ") + action,
                               NameOf(Loaded::Small, action), Figure::SecondsPerIteration, 0, true});
    }
    comparisons.push_back({"maximal file: Ouvrir in the editor", "maximal file: OpenVariablesFile alone",
                           Figure::SecondsPerIteration, 1.5, true});
    std::vector<bench::Threshold> thresholds;
    for (Loaded which : kLarge) {
        comparisons.push_back({NameOf(which, "Ouvrir in the editor"), NameOf(which, "OpenVariablesFile alone"),
                               Figure::SecondsPerIteration, 2, true});
        comparisons.push_back({NameOf(which, "ondrelle FILE"), NameOf(which, "OpenVariablesFile alone"),
                               Figure::SecondsPerIteration, 2, true});
        comparisons.push_back({NameOf(which, "ondrelle FILE"), NameOf(which, "ondrelle-cli check"),
                               Figure::SecondsPerIteration, 3, true});
        thresholds.push_back({NameOf(which, "ondrelle FILE, peak memory x file size"), NameOf(which, "ondrelle FILE"),
                              "x_file_size", 3, true});
    }
    comparisons.push_back({NameOf(Loaded::SimpleVariables, "Enregistrer"),
                           NameOf(Loaded::SimpleVariables, "ondrelle-cli build"), Figure::SecondsPerIteration, 1.5,
                           true});
    for (Loaded which : {Loaded::Maximal, Loaded::SimpleVariables, Loaded::ShortPairs}) {
        comparisons.push_back({NameOf(which, "plus at the end"), NameOf(Loaded::Small, "plus at the end"),
                               Figure::SecondsPerIteration, 1.5, true});
        comparisons.push_back({NameOf(which, "selecting the first entry, then minus"),
                               NameOf(Loaded::Small, "selecting the first entry, then minus"),
                               Figure::SecondsPerIteration, 1.5, true});
        thresholds.push_back(
            {NameOf(which, "the first plus at the end, ms"), NameOf(which, "plus at the end"), "first_ms", 50, true});
        thresholds.push_back({NameOf(which, "plus at the end, peak growth MiB"), NameOf(which, "plus at the end"),
                              "peak_growth_MiB", 0, false});
    }
    for (Loaded which : {Loaded::Small, Loaded::Maximal, Loaded::SimpleVariables, Loaded::ShortPairs}) {
        for (const char* click : kClicksAfter) {
            const std::string name = NameOf(which, click);
            if (which != Loaded::Small || name.find("minus") == std::string::npos) {
                thresholds.push_back({name + ", ms", name, "after_ms", 1, true});
            }
        }
    }
    for (Loaded which : kLarge) {
        thresholds.push_back({NameOf(which, "selecting the middle entry, then minus") + ", ms",
                              NameOf(which, "selecting the middle entry, then minus"), "cpu_ms", 0, false});
    }
    valueLength = toolkit::Memo::kCapacity;
    for (const char* action : {"keystroke in Memo1", "keystroke in Memo2"}) {
        thresholds.push_back(
            {NameOf(Loaded::LongValue, action) + ", ms", NameOf(Loaded::LongValue, action), "cpu_ms", 50, true});
    }
    thresholds.push_back({NameOf(Loaded::LongValue, "selecting it and an empty entry in turn") + ", ms",
                          NameOf(Loaded::LongValue, "selecting an entry"), "cpu_ms", 200, true});
    const int missed = bench::PrintSideBySide(reporter, "The editor: time per action, large beside small document",
                                              comparisons, thresholds);
    std::printf("\n%d target(s) missed\n", missed);
    DestroyForms();
    benchmark::Shutdown();
    return 0;
}
