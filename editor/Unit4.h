// The About box.
#pragma once

#include "toolkit/controls.h"
#include "toolkit/form.h"

class TForm4 : public toolkit::Form {
public:
    using Status = runtime::Status;

    TForm4();

    toolkit::Label* Label1;
    toolkit::Image* Image1;
    toolkit::Label* Label2;
    toolkit::Label* Label3;
    toolkit::Button* Button1;

    // Hides the window and keeps the object, so that the same box can be shown again through
    // Form4.
    Status Button1Click();
};

extern TForm4* Form4;
