// The new-collection dialog's frame and controls.
#include "editor/Unit2.h"

#include "editor/Unit1.h"
#include "toolkit/accessibility.h"

TForm2* Form2 = nullptr;

TForm2::TForm2() {
    SetCaption(QStringLiteral("Nouvelle collection"));
    SetBorder(Border::ToolWindow);
    SetStayOnTop(true);
    SetPosition(353, 216);
    SetClientSize(319, 77);

    Label1 = new toolkit::Label(this);
    Label1->move(16, 8);
    Label1->SetCaption(QStringLiteral("Nom de la collection"));

    Edit1 = new toolkit::Edit(this);
    Edit1->setGeometry(16, 24, 281, 21);
    // The name is a text of the main window's document.
    Edit1->SetConversion(Form1->Document.Conversion());
    SetActiveControl(Edit1);

    Button1 = new toolkit::Button(this);
    Button1->SetCaption(QStringLiteral("Ok"));
    Button1->setGeometry(48, 56, 89, 17);
    Button1->OnClick = [this] { return Button1Click(); };
    SetDefaultButton(Button1);

    Button2 = new toolkit::Button(this);
    Button2->SetCaption(QStringLiteral("Annuler"));
    Button2->setGeometry(168, 56, 89, 17);
    Button2->OnClick = [this] { return Button2Click(); };

    // What a screen reader says of each control; the field is named by its
    // label.
    Label1->setBuddy(Edit1);
    toolkit::SetAccessibleTexts({
        {Edit1, {}, QStringLiteral("Le nom de la collection à créer")},
        {Button1, {}, QStringLiteral("Crée la collection à la fin du choix de collection")},
        {Button2, {}, QStringLiteral("Ferme sans créer de collection")},
    });
}
