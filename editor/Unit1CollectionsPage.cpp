// The "Variables en collections" page: the chooser, the number of values,
// the slider over their positions and the value at the slider's position.
#include "editor/Unit1.h"

using runtime::Status;

Status TForm1::BitBtn4Click() { return {}; }

Status TForm1::BitBtn3Click() { return {}; }

Status TForm1::ComboBox1Change() { return {}; }

Status TForm1::TrackBar1Change() { return {}; }

Status TForm1::Button5Click() { return {}; }

Status TForm1::Button6Click() { return {}; }

Status TForm1::Memo2Change() { return {}; }

Status TForm1::SpinEdit1Change() { return {}; }
