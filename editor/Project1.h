// The program's start-up: the command line, the application title, then the
// four windows in their order, the main window first.
#pragma once

#include <optional>
#include <string>

// What the command line asks for. It is read before any window exists, so
// that --help, --version and a usage error need no display.
struct CommandLine {
    enum class Request { Run, Help, Version, Usage };
    Request request = Request::Run;
    // With Run: the file to open at start-up, as the file system spells it
    // (the argument's own bytes).
    std::optional<std::string> fileName;
    // With Usage: why the command line is refused, in French.
    std::string reason;
};

// `ondrelle [FICHIER]`, `ondrelle --help`, `ondrelle --version`; "--" ends
// the options, so that a file name may start with "-".
CommandLine ReadCommandLine(int argc, const char* const argv[]);
// For every request but Run: prints the help or the version on standard
// output, or the reason and the usage line on standard error, and returns
// the exit code (0, or 2 for a usage error; 1 when the output fails).
int AnswerCommandLine(const CommandLine& line);

// Sets the title and creates Form1 (the main window, still hidden), then
// Form2, Form3 and Form4, all hidden. Needs a QApplication.
void CreateForms();
// Destroys the four windows (at the end of the run, or between tests).
void DestroyForms();
// The whole start-up but the event loop: CreateForms, then Form1 shown;
// then `fileName`, when given, opened as "Ouvrir" opens the file chosen in
// its dialog (a failure in the error box, the document left empty).
void StartUp(const std::optional<std::string>& fileName = std::nullopt);
