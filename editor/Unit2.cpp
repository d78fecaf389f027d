// The new-collection dialog's buttons.
#include "editor/Unit2.h"

#include "editor/Unit1.h"

using runtime::Status;

Status TForm2::Button1Click() { return {}; }

Status TForm2::Button2Click() { return {}; }
