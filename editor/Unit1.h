// The main window: its frame, the file buttons, the debug view, the splash
// timers, and the two pages (simple variables, collections).
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "editor/document_model.h"
#include "toolkit/controls.h"
#include "toolkit/file_dialogs.h"
#include "toolkit/form.h"
#include "toolkit/list_controls.h"
#include "toolkit/text_controls.h"

class TForm1 : public toolkit::Form {
public:
    using Status = runtime::Status;

    TForm1();

    // The one document of the run; the lists show it, and every change of
    // it goes through it.
    DocumentModel Document;

    toolkit::PageControl* PageControl1;
    toolkit::TabSheet* TabSheet1;
    toolkit::TabSheet* TabSheet2;

    // "Variables simples"
    toolkit::BitBtn* BitBtn1;
    toolkit::BitBtn* BitBtn2;
    toolkit::ListBox* ListBox1;
    toolkit::Edit* Edit1;
    toolkit::Memo* Memo1;

    // "Variables en collections"
    toolkit::Label* Label1;
    toolkit::ComboBox* ComboBox1;
    toolkit::Label* Label2;
    toolkit::SpinEdit* SpinEdit1;
    toolkit::BitBtn* BitBtn4;
    toolkit::BitBtn* BitBtn3;
    toolkit::Label* Label3;
    toolkit::Button* Button5;
    toolkit::Button* Button6;
    toolkit::TrackBar* TrackBar1;
    toolkit::Memo* Memo2;

    // The button row and the invisible panel with its context menu.
    toolkit::Button* Button2;
    toolkit::Button* Button1;
    toolkit::Button* Button4;
    toolkit::Button* Button3;
    toolkit::Panel* Panel1;
    toolkit::PopupMenu* PopupMenu1;
    toolkit::MenuItem* Debug1;
    toolkit::MenuItem* Apropos1;

    // The debug strip, below the client area until "Debug" enlarges it.
    toolkit::ListBox* ListBox4;
    toolkit::ListBox* ListBox3;

    std::unique_ptr<toolkit::SaveDialog> SaveDialog1;
    std::unique_ptr<toolkit::OpenDialog> OpenDialog1;
    toolkit::Timer* Timer1;
    toolkit::Timer* Timer2;

    // Frame (Unit1.cpp)
    Status FormCreate();
    Status Button2Click();
    Status EnregistrerSous1Click();
    Status Button4Click();
    Status Button3Click();
    Status Debug1Click();
    Status Apropos1Click();
    Status Timer1Timer();
    Status Timer2Timer();
    // What "Ouvrir" does once a file is chosen.
    Status OpenFile(const std::string& fileName);

    // "Variables simples" (Unit1SimplePage.cpp)
    Status BitBtn1Click();
    Status BitBtn2Click();
    Status ListBox1Click();
    Status ListBox1DblClick();
    Status Edit1Change();
    Status Memo1Change();

    // "Variables en collections" (Unit1CollectionsPage.cpp)
    Status BitBtn4Click();
    Status BitBtn3Click();
    Status ComboBox1Change();
    Status TrackBar1Change();
    Status Button5Click();
    Status Button6Click();
    Status Memo2Change();
    Status SpinEdit1Change();

private:
    void CreateFrame();
    void CreateSimplePage();
    void CreateCollectionsPage();
    // What a screen reader says of each control.
    void NameControls();
    // The lists and fields that show the document's texts: its lists, and
    // the conversion of its bytes.
    void ShowDocument();
    // The slot whose values Memo2 shows and edits: the chosen collection's,
    // when it has values. A collection read with a count of 0 or less has
    // none, and with nothing chosen what is typed could not be stored.
    std::optional<int> EditedSlot() const;
    // Memo2 takes what is typed exactly when there is an EditedSlot; run
    // after every change of the choice, of the chosen count or of the
    // document.
    void FollowEditedSlot();
    // Hands the document's conversion to every field that shows or takes
    // its texts, this window's and the new-collection dialog's.
    void ConvertFields();
};

extern TForm1* Form1;
