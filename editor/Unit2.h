// The new-collection dialog: asks for the name of a collection.
#pragma once

#include "toolkit/controls.h"
#include "toolkit/form.h"
#include "toolkit/text_controls.h"

class TForm2 : public toolkit::Form {
public:
    using Status = runtime::Status;

    TForm2();

    toolkit::Label* Label1;
    toolkit::Edit* Edit1;
    toolkit::Button* Button1;
    toolkit::Button* Button2;

    // Shows the dialog with its name field empty.
    void ShowEmpty();
    // "Ok": creates the collection named by Edit1 at the end of the chooser,
    // not chosen, and hides the dialog. A name holding "&", "=", "%", "+" or
    // a control character is refused and the dialog stays open with it.
    Status Button1Click();
    // "Annuler": hides the dialog.
    Status Button2Click();
};

extern TForm2* Form2;
