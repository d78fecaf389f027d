/*
 * Builds the About box and hides it again when its button is pressed. One object serves the whole
 * run: the main window shows it through Form4, from the button row and from the context menu, and
 * Ok leaves it ready for the next time.
 */
#include "editor/Unit4.h"

#include "toolkit/accessibility.h"

TForm4* Form4 = nullptr;

using runtime::Status;

TForm4::TForm4() {
    SetCaption(QStringLiteral("About"));
    SetBorder(Border::ToolWindow);
    SetStayOnTop(true);
    SetScreenCenter(true);
    SetClientSize(305, 107);

    Label1 = new toolkit::Label(this);
    Label1->SetBounds(72, 8, 210, 24);
    Label1->SetFontHeight(19);
    Label1->SetCaption(QStringLiteral("L'équipe Ondrelle"));

    Image1 = new toolkit::Image(this);
    Image1->setGeometry(16, 16, 33, 33);
    Image1->SetPicture(QStringLiteral(":/assets/about.png"));

    Label2 = new toolkit::Label(this);
    Label2->move(128, 48);
    Label2->SetCaption(QStringLiteral("ondrelle@example.org"));

    Label3 = new toolkit::Label(this);
    Label3->move(104, 64);
    Label3->SetCaption(QStringLiteral("https://ondrelle.example.org"));

    Button1 = new toolkit::Button(this);
    Button1->SetCaption(QStringLiteral("Ok"));
    Button1->setGeometry(112, 88, 97, 17);
    Button1->OnClick = [this] { return Button1Click(); };
    // Gives Ok the keyboard focus, so that the box can be dismissed without the mouse.
    SetActiveControl(Button1);

    // What a screen reader says of the window, in French whatever its
    // caption, and of the picture.
    toolkit::SetAccessibleTexts({
        {this, QStringLiteral("À propos d'Ondrelle")},
        {Image1, QStringLiteral("Logo d'Ondrelle")},
        {Button1, {}, QStringLiteral("Ferme la fenêtre À propos")},
    });
}

Status TForm4::Button1Click() {
    // Hidden and not destroyed, because the main window calls Form4->Show() without a null check.
    Hide();
    return {};
}
