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

    Status Button1Click();
    Status Button2Click();
};

extern TForm2* Form2;
