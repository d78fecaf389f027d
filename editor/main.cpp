// Ondrelle: the command line, the start-up sequence, then the event loop
// until "Quitter".
#include <cstdio>

#include <QApplication>

#include "editor/Project1.h"
#include "toolkit/application.h"

int main(int argc, char* argv[]) {
    const CommandLine line = ReadCommandLine(argc, argv);
    if (line.request != CommandLine::Request::Run) return AnswerCommandLine(line);
    if (const runtime::Status platform = toolkit::Application::ChoosePlatform(); !platform.ok()) {
        std::fprintf(stderr, "%s\n", platform.message().c_str());
        return 1;
    }
    // The command line is ours alone: Qt sees the program's name only, so
    // that no file name is taken for one of its options.
    int qtArgc = 1;
    QApplication application(qtArgc, argv);
    StartUp(line.fileName);
    const int code = toolkit::Application::Run();
    DestroyForms();
    return code;
}
