#include "editor/Unit3.h"

#include "editor/Unit1.h"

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
}

Status TForm3::Image1Click() {
    Hide();
    Form1->Timer1->SetEnabled(false);
    return {};
}
