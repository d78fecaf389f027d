// The splash window: the program's picture and its version, for about three
// seconds after start.
#pragma once

#include "toolkit/controls.h"
#include "toolkit/form.h"

class TForm3 : public toolkit::Form {
public:
    using Status = runtime::Status;

    TForm3();

    toolkit::Image* Image1;
    toolkit::Label* Label1;

    Status Image1Click();
};

extern TForm3* Form3;
