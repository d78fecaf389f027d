// Ondrelle: the start-up sequence, then the event loop until "Quitter".
#include <QApplication>

#include "editor/Project1.h"
#include "toolkit/application.h"

int main(int argc, char* argv[]) {
    QApplication application(argc, argv);
    StartUp();
    const int code = toolkit::Application::Run();
    DestroyForms();
    return code;
}
