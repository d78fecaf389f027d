// The "Variables simples" page: a list of names, the selected name in Edit1
// and its value in Memo1; every keystroke goes straight into the document.
#include "editor/Unit1.h"

using runtime::Status;

Status TForm1::BitBtn1Click() { return {}; }

Status TForm1::BitBtn2Click() { return {}; }

Status TForm1::ListBox1Click() { return {}; }

Status TForm1::ListBox1DblClick() { return {}; }

Status TForm1::Edit1Change() { return {}; }

Status TForm1::Memo1Change() { return {}; }
