#include "editor/Unit3.h"

#include "editor/Unit1.h"
#include "toolkit/accessibility.h"

TForm3* Form3 = nullptr;

using runtime::Status;

TForm3::TForm3() {
    SetBorder(Border::None);
    SetStayOnTop(true);
    SetScreenCenter(true);
    SetClientSize(483, 262);
    // A splash stands over the main window without taking its keyboard.
    setAttribute(Qt::WA_ShowWithoutActivating);

    Image1 = new toolkit::Image(this);
    Image1->setGeometry(0, 0, 484, 263);
    Image1->SetPicture(QStringLiteral(":/assets/splash.png"));
    Image1->OnClick = [this] { return Image1Click(); };

    // Over the picture, which shows through around the text; a click on it
    // is not a click on the picture.
    Label1 = new toolkit::Label(this);
    Label1->SetBounds(422, 224, 59, 13);
    Label1->setAlignment(Qt::AlignRight | Qt::AlignTop);
    Label1->SetCaption(QStringLiteral("Version1.0.0"));

    // What a screen reader says of the window, which has no caption, and of
    // the picture.
    toolkit::SetAccessibleTexts({
        {this, QStringLiteral("Ondrelle"),
         QStringLiteral("Présentation au démarrage, fermée après trois secondes ou par un clic sur l'image")},
        {Image1, QStringLiteral("Ondrelle, éditeur de variables Flash")},
    });
}

Status TForm3::Image1Click() {
    Hide();
    Form1->Timer1->SetEnabled(false);
    return {};
}
