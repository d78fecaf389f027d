#include "editor/Project1.h"

#include <QApplication>
#include <QIcon>

#include "editor/Unit1.h"
#include "editor/Unit2.h"
#include "editor/Unit3.h"
#include "editor/Unit4.h"
#include "toolkit/application.h"

void CreateForms() {
    Q_INIT_RESOURCE(artwork);
    toolkit::Application::Initialize();
    toolkit::Application::SetTitle(QStringLiteral("Ondrelle"));
    QApplication::setWindowIcon(QIcon(QStringLiteral(":/assets/ondrelle.png")));
    Form1 = new TForm1;
    Form2 = new TForm2;
    Form3 = new TForm3;
    Form4 = new TForm4;
}

void DestroyForms() {
    delete Form4;
    delete Form3;
    delete Form2;
    delete Form1;
    Form4 = nullptr;
    Form3 = nullptr;
    Form2 = nullptr;
    Form1 = nullptr;
}

void StartUp() {
    CreateForms();
    Form1->Show();
}
