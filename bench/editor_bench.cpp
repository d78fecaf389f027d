// The editor on the largest document: one keystroke in Memo1, Edit1 and
// Memo2 and one slider step, each with the introduction's small document
// loaded and with the maximal one, and opening the maximal file through
// "Ouvrir" beside OpenVariablesFile alone. Offscreen, through the real
// widgets and real key and mouse events; repaints included.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QFile>
#include <QTabBar>
#include <QTest>

#include <fstream>
#include <memory>
#include <string>

#include "bench/side_by_side.h"
#include "bench/workloads.h"
#include "document/variables_file.h"
#include "editor/Project1.h"
#include "editor/Unit1.h"
#include "pages_testing.h"
#include "toolkit/desktop.h"

namespace {

using document::VariableDocument;

struct Files {
    bench::ScratchFile small{"small.flv"};
    bench::ScratchFile maximal{"maximal.flv"};
    Files() {
        std::ofstream(small.path(), std::ios::binary) << document::BuildVariablesText(bench::SmallDocument(), document::TextEncoding::Windows1252).value();
        std::ofstream(maximal.path(), std::ios::binary)
            << document::BuildVariablesText(bench::MaximalDocument(), document::TextEncoding::Windows1252).value();
    }
};
Files* files = nullptr;
toolkit::ScriptedDesktop* desktop = nullptr;

enum class Loaded { None, Small, Maximal };
Loaded loaded = Loaded::None;

const std::string& PathOf(Loaded which) { return which == Loaded::Small ? files->small.path() : files->maximal.path(); }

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
    if (loaded != which) {
        PressOuvrir(PathOf(which));
        loaded = which;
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

// What a field edits in the document.
enum class Field { Name, Value, CollectionValue };

std::string Edited(Field field) {
    switch (field) {
        case Field::Name:
            return Form1->Document.SimpleName(0).value();
        case Field::Value:
            return Form1->Document.SimpleValue(0).value();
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
    if (!Load(which)) {
        state.SkipWithError("the document could not be loaded and chosen");
        return;
    }
    ShowPage(page);
    QTest::mouseClick(clickTarget, Qt::LeftButton);
    if (hideLists) {
        Form1->ListBox1->hide();
        Form1->ListBox3->hide();
    }
    Settle();
    // The keys must reach the document.
    const std::string before = Edited(field);
    QTest::keyClick(target, Qt::Key_End);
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
    if (!Load(which)) {
        state.SkipWithError("the document could not be loaded and chosen");
        return;
    }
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

void OpenInEditor(benchmark::State& state) {
    for (auto _ : state) PressOuvrir(files->maximal.path());
    loaded = Loaded::Maximal;
    if (Form1->ListBox1->Count() != 10000 || Form1->ListBox3->Count() != 10000 || Form1->ComboBox1->Count() != 1000 ||
        Form1->ListBox4->Count() != 1000) {
        state.SkipWithError("the lists do not show the maximal document");
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bench::FileSize(files->maximal.path())));
}

void OpenAlone(benchmark::State& state) {
    VariableDocument doc;
    for (auto _ : state) {
        if (auto opened = document::OpenVariablesFile(doc, files->maximal.path(), document::TextEncoding::Windows1252); !opened) {
            state.SkipWithError(opened.message().c_str());
            return;
        }
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bench::FileSize(files->maximal.path())));
}

const char* Name(Loaded which, const char* action) {
    static std::vector<std::unique_ptr<std::string>> names;
    names.push_back(std::make_unique<std::string>(std::string(which == Loaded::Small ? "small" : "maximal") +
                                                  " document: " + action));
    return names.back()->c_str();
}

void Register() {
    for (Loaded which : {Loaded::Small, Loaded::Maximal}) {
        auto add = [](const char* name, auto&& fn) {
            benchmark::RegisterBenchmark(name, fn)->UseRealTime()->Unit(benchmark::kMicrosecond);
        };
        add(Name(which, "keystroke in Memo1"), [which](benchmark::State& s) {
            Keystrokes(s, which, 0, Form1->Memo1, Form1->Memo1->viewport(), Field::Value);
        });
        add(Name(which, "keystroke in Edit1"),
            [which](benchmark::State& s) { Keystrokes(s, which, 0, Form1->Edit1, Form1->Edit1, Field::Name); });
        add(Name(which, "keystroke in Memo2"), [which](benchmark::State& s) {
            Keystrokes(s, which, 1, Form1->Memo2, Form1->Memo2->viewport(), Field::CollectionValue);
        });
        add(Name(which, "slider step"), [which](benchmark::State& s) { SliderSteps(s, which); });
    }
    // For reference: the same keystrokes without the lists on screen.
    auto addHidden = [](const char* name, auto&& fn) {
        benchmark::RegisterBenchmark(name, fn)->UseRealTime()->Unit(benchmark::kMicrosecond);
    };
    addHidden("maximal document, ListBox1 and ListBox3 hidden: keystroke in Memo1", [](benchmark::State& s) {
        Keystrokes(s, Loaded::Maximal, 0, Form1->Memo1, Form1->Memo1->viewport(), Field::Value, true);
    });
    addHidden("maximal document, ListBox1 and ListBox3 hidden: keystroke in Edit1", [](benchmark::State& s) {
        Keystrokes(s, Loaded::Maximal, 0, Form1->Edit1, Form1->Edit1, Field::Name, true);
    });
    benchmark::RegisterBenchmark("maximal file: Ouvrir in the editor", OpenInEditor)
        ->UseRealTime()
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("maximal file: OpenVariablesFile alone", OpenAlone)
        ->UseRealTime()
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
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;

    Files scratch;
    files = &scratch;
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
    for (const char* action : {"keystroke in Memo1", "keystroke in Edit1", "keystroke in Memo2", "slider step"}) {
        comparisons.push_back({std::string("maximal document: ") + action, std::string("small document: ") + action,
                               Figure::SecondsPerIteration, 1.5, true});
    }
    for (const char* action : {"keystroke in Memo1", "keystroke in Edit1"}) {
        comparisons.push_back({std::string("maximal document, ListBox1 and ListBox3 hidden: ") + action,
                               std::string("small document: ") + action, Figure::SecondsPerIteration, 0, true});
    }
    comparisons.push_back({"maximal file: Ouvrir in the editor", "maximal file: OpenVariablesFile alone",
                           Figure::SecondsPerIteration, 1.5, true});
    const int missed =
        bench::PrintSideBySide(reporter, "The editor: time per action, maximal beside small document", comparisons, {});
    std::printf("\n%d target(s) missed\n", missed);
    DestroyForms();
    benchmark::Shutdown();
    return 0;
}
