/*
 * Builds the main window and handles its frame: the file buttons, the context menu, the debug
 * lists and the two timers that show and hide Form3. The constructor creates the controls, binds
 * the lists to Document and then starts the timers through FormCreate. Control events reach the
 * handlers through lambdas, and each handler returns a Status that carries a failure back to the
 * toolkit. OpenFile replaces the content of Document, then brings the fields' encoding and Memo2's
 * editable state in line with it.
 */
#include "editor/Unit1.h"

#include <string>

#include "editor/Unit2.h"
#include "editor/Unit3.h"
#include "editor/Unit4.h"
#include "toolkit/accessibility.h"
#include "toolkit/application.h"

// Still null while the constructor runs, since CreateForms assigns it only afterwards; code called
// from the constructor must work through this.
TForm1* Form1 = nullptr;

using runtime::Status;
using toolkit::Application;

namespace {

const char* const kPlusGlyph = ":/assets/plus.png";
const char* const kMinusGlyph = ":/assets/minus.png";

}  // namespace

TForm1::TForm1() {
    SetCaption(QStringLiteral("Créateur de variables externes Flash"));
    SetBorder(Border::Dialog);
    SetPosition(217, 214);
    // The button row ends at y 289 (264 + 25), inside the 291 pixels, while the debug lists start
    // at 296 and so stay out of sight.
    SetClientSize(490, 291);
    setWindowIcon(QIcon(QStringLiteral(":/assets/ondrelle.png")));
    SetCloseAction(CloseAction::Terminate);

    // CreateFrame comes first because it makes TabSheet1 and TabSheet2, the parents of the
    // controls on the two pages. All three calls must precede the rest of the constructor, which
    // follows control pointers that have no value until then.
    CreateFrame();
    CreateSimplePage();
    CreateCollectionsPage();
    // Tab goes through each page in reading order, then the button row.
    toolkit::SetTabOrder({BitBtn1, BitBtn2, ListBox1, Edit1, Memo1, BitBtn4, BitBtn3, ComboBox1, SpinEdit1, Button5,
                          Button6, TrackBar1, Memo2, Button2, Button1, Button4, Button3, ListBox4, ListBox3});
    NameControls();
    ShowDocument();
    // Last, once every control exists and the lists are bound. It goes through Dispatch because,
    // like the event handlers, it returns a Status.
    toolkit::Dispatch([this] { return FormCreate(); });
}

void TForm1::CreateFrame() {
    // TForm1 deletes none of its raw control pointers itself, so a new control needs a parent here
    // just as these have.
    PageControl1 = new toolkit::PageControl(this);
    PageControl1->setGeometry(0, 0, 489, 257);
    TabSheet1 = PageControl1->AddSheet(QStringLiteral("Variables simples"));
    TabSheet2 = PageControl1->AddSheet(QStringLiteral("Variables en collections"));

    Button2 = new toolkit::Button(this);
    Button2->SetCaption(QStringLiteral("Ouvrir"));
    Button2->setGeometry(0, 264, 89, 25);
    Button2->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_O));
    Button2->OnClick = [this] { return Button2Click(); };

    Button1 = new toolkit::Button(this);
    Button1->SetCaption(QStringLiteral("Enregistrer"));
    Button1->setGeometry(88, 264, 89, 25);
    Button1->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_S));
    Button1->OnClick = [this] { return EnregistrerSous1Click(); };

    Button4 = new toolkit::Button(this);
    Button4->SetCaption(QStringLiteral("A Propos"));
    Button4->setGeometry(184, 264, 73, 25);
    Button4->setCursor(Qt::WhatsThisCursor);
    Button4->OnClick = [this] { return Button4Click(); };

    Button3 = new toolkit::Button(this);
    Button3->SetCaption(QStringLiteral("Quitter"));
    Button3->setGeometry(400, 264, 89, 25);
    Button3->OnClick = [this] { return Button3Click(); };

    PopupMenu1 = new toolkit::PopupMenu(this);
    Debug1 = PopupMenu1->AddItem(QStringLiteral("Debug"));
    Debug1->OnClick = [this] { return Debug1Click(); };
    PopupMenu1->AddSeparator();
    Apropos1 = PopupMenu1->AddItem(QStringLiteral("A propos"));
    Apropos1->OnClick = [this] { return Apropos1Click(); };

    // Fills part of the gap between "A Propos", which ends at x 257, and "Quitter", which starts
    // at 400. Its context menu is what leads to Debug1Click.
    Panel1 = new toolkit::Panel(this);
    Panel1->setGeometry(344, 264, 49, 25);
    Panel1->SetPopupMenu(PopupMenu1);

    // Both debug lists span y 296 to 457, which the height of 488 set by Debug1Click uncovers.
    // They are bound to the document even while out of sight.
    ListBox4 = new toolkit::ListBox(this);
    ListBox4->setGeometry(8, 296, 217, 161);
    ListBox3 = new toolkit::ListBox(this);
    ListBox3->setGeometry(232, 296, 257, 161);

    const QString filter = QStringLiteral("Flash 4 Variables file|*.flv|Tous|*.*");
    SaveDialog1 = std::make_unique<toolkit::SaveDialog>(this);
    SaveDialog1->SetFilter(filter);
    SaveDialog1->SetDefaultExt(QStringLiteral(".flv"));
    OpenDialog1 = std::make_unique<toolkit::OpenDialog>(this);
    OpenDialog1->SetFilter(filter);
    OpenDialog1->SetDefaultExt(QStringLiteral(".flv"));

    Timer1 = new toolkit::Timer(this);
    // Timer2 shows Form3 after 1 ms and Timer1 hides it at 3000 ms, so it stays up for about three
    // seconds. Neither is enabled here; FormCreate does that.
    Timer1->SetInterval(3000);
    Timer1->OnTimer = [this] { return Timer1Timer(); };
    Timer2 = new toolkit::Timer(this);
    Timer2->SetInterval(1);
    Timer2->OnTimer = [this] { return Timer2Timer(); };
}

void TForm1::CreateSimplePage() {
    BitBtn1 = new toolkit::BitBtn(TabSheet1);
    BitBtn1->setGeometry(0, 0, 25, 25);
    BitBtn1->SetGlyph(QString::fromLatin1(kPlusGlyph));
    BitBtn1->OnClick = [this] { return BitBtn1Click(); };

    BitBtn2 = new toolkit::BitBtn(TabSheet1);
    BitBtn2->setGeometry(24, 0, 25, 25);
    BitBtn2->SetGlyph(QString::fromLatin1(kMinusGlyph));
    BitBtn2->OnClick = [this] { return BitBtn2Click(); };

    ListBox1 = new toolkit::ListBox(TabSheet1);
    ListBox1->setGeometry(0, 24, 201, 185);
    ListBox1->SetItemHeight(13);
    ListBox1->OnClick = [this] { return ListBox1Click(); };
    ListBox1->OnDblClick = [this] { return ListBox1DblClick(); };

    Edit1 = new toolkit::Edit(TabSheet1);
    // The edges are matched by hand: ListBox1 ends at y 209 (24 + 185), one pixel over the top of
    // Edit1, and Edit1 and Memo1 both end at 229. Moving one control means recomputing its
    // neighbours.
    Edit1->setGeometry(0, 208, 200, 21);
    // Also runs when code sets the text, not just on typing: BitBtn2Click expects a failure from
    // it when it empties the field with nothing selected.
    Edit1->OnChange = [this] { return Edit1Change(); };

    Memo1 = new toolkit::Memo(TabSheet1);
    Memo1->setGeometry(200, 24, 278, 205);
    Memo1->OnChange = [this] { return Memo1Change(); };
}

void TForm1::CreateCollectionsPage() {
    Label1 = new toolkit::Label(TabSheet2);
    Label1->move(96, 18);
    Label1->SetFontHeight(13);
    Label1->SetCaption(QStringLiteral("Nom de collection"));

    ComboBox1 = new toolkit::ComboBox(TabSheet2);
    ComboBox1->setGeometry(208, 16, 153, 22);
    ComboBox1->SetItemHeight(16);
    ComboBox1->OnChange = [this] { return ComboBox1Change(); };

    Label2 = new toolkit::Label(TabSheet2);
    Label2->move(368, 18);
    Label2->SetFontHeight(13);
    Label2->SetCaption(QStringLiteral("max"));

    SpinEdit1 = new toolkit::SpinEdit(TabSheet2);
    SpinEdit1->setGeometry(400, 16, 41, 22);
    SpinEdit1->SetRange(1, 999);
    SpinEdit1->SetMaxLength(3);
    // Agrees with the slider's initial range below: 100 values are positions 0 to 99, shown to the
    // user as 1 to 100.
    SpinEdit1->SetValue(100);
    // Applied on leaving the field, not on each keystroke. Typing 250 passes through 2, and a
    // count of 2 would limit the slider to position 1 and shorten the chosen collection before the
    // number is complete.
    SpinEdit1->OnExit = [this] { return SpinEdit1Change(); };

    BitBtn4 = new toolkit::BitBtn(TabSheet2);
    BitBtn4->setGeometry(40, 14, 25, 25);
    BitBtn4->SetGlyph(QString::fromLatin1(kPlusGlyph));
    BitBtn4->OnClick = [this] { return BitBtn4Click(); };

    BitBtn3 = new toolkit::BitBtn(TabSheet2);
    BitBtn3->setGeometry(64, 14, 25, 25);
    BitBtn3->SetGlyph(QString::fromLatin1(kMinusGlyph));
    BitBtn3->OnClick = [this] { return BitBtn3Click(); };

    Label3 = new toolkit::Label(TabSheet2);
    Label3->SetBounds(0, 32, 33, 13);
    Label3->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    Label3->SetCaption(QStringLiteral("1"));

    Button5 = new toolkit::Button(TabSheet2);
    Button5->SetCaption(QStringLiteral("<"));
    Button5->setGeometry(0, 48, 17, 17);
    Button5->OnClick = [this] { return Button5Click(); };

    Button6 = new toolkit::Button(TabSheet2);
    Button6->SetCaption(QStringLiteral(">"));
    Button6->setGeometry(16, 48, 17, 17);
    Button6->OnClick = [this] { return Button6Click(); };

    TrackBar1 = new toolkit::TrackBar(TabSheet2);
    TrackBar1->setGeometry(24, 40, 457, 33);
    (void)TrackBar1->SetMin(0);
    (void)TrackBar1->SetMax(99);
    (void)TrackBar1->SetPosition(0);
    // Connected after the range and position are set, so those calls cannot run TrackBar1Change,
    // which may write to Memo2, created only further down.
    TrackBar1->OnChange = [this] { return TrackBar1Change(); };
    // The number and the step buttons reach over the slider's blank end and
    // stay above it.
    Label3->raise();
    // Button6 reaches x 33 (16 + 17) while TrackBar1 starts at 24, so they overlap by 9 pixels.
    Button5->raise();
    Button6->raise();

    Memo2 = new toolkit::Memo(TabSheet2);
    Memo2->setGeometry(0, 72, 481, 153);
    Memo2->OnChange = [this] { return Memo2Change(); };
    // Has to follow the creation of both ComboBox1, whose choice it reads, and Memo2, which it
    // makes read-only as long as no collection is chosen.
    FollowEditedSlot();
}

// --- what a screen reader says of each control ----------------------------
// A name where the caption does not say what the control holds, and a
// description where the name is not enough; the captions stay as shown.

void TForm1::NameControls() {
    // ComboBox1 has an empty name in the table below, so a screen reader takes this label's text
    // for it.
    Label1->setBuddy(ComboBox1);
    Label2->setBuddy(SpinEdit1);
    TrackBar1->SetAccessibleOffset(1);  // the number Label3 shows
    // Each entry is a control, its name and its description; an empty name leaves the caption or
    // label to speak. The texts restate behaviour set elsewhere, such as the 1 to 999 of
    // SpinEdit1's range, and must change with it.
    toolkit::SetAccessibleTexts({
        {PageControl1, QStringLiteral("Pages des variables")},
        {Button2, {}, QStringLiteral("Remplace le document par les variables d'un fichier .flv")},
        {Button1, {}, QStringLiteral("Montre le nombre de collections, puis écrit le document dans un fichier .flv")},
        {Button4, {}, QStringLiteral("Montre la fenêtre À propos")},
        {Button3, {}, QStringLiteral("Ferme l'éditeur sans rien demander ; ce qui n'est pas enregistré est perdu")},
        {ListBox4, QStringLiteral("Numéros d'emplacement des collections"),
         QStringLiteral("Liste de débogage, reflet de Nom de collection : le numéro d'emplacement de chaque "
                        "collection, dans l'ordre du choix")},
        {ListBox3, QStringLiteral("Valeurs des variables simples"),
         QStringLiteral("Liste de débogage, reflet de Variables simples : la valeur de chaque variable, dans "
                        "l'ordre de la liste")},

        {BitBtn1, QStringLiteral("Ajouter une variable"),
         QStringLiteral("Ajoute Nouvelle_Variable, vide, à la fin de la liste")},
        {BitBtn2, QStringLiteral("Supprimer la variable choisie"),
         QStringLiteral("Retire le nom et la valeur de la variable choisie, et vide les deux champs")},
        {ListBox1, QStringLiteral("Variables simples"),
         QStringLiteral("Les noms des variables ; choisir un nom montre la variable")},
        {Edit1, QStringLiteral("Nom de la variable"), QStringLiteral("Le nom de la variable choisie")},
        {Memo1, QStringLiteral("Valeur de la variable"),
         QStringLiteral("La valeur de la variable choisie, sur une ou plusieurs lignes")},

        {ComboBox1, {}, QStringLiteral("La collection que la page montre et modifie")},
        {SpinEdit1, QStringLiteral("Nombre de valeurs"),
         QStringLiteral("Le nombre de valeurs de la collection choisie, de 1 à 999, pris en compte en "
                        "quittant le champ")},
        {BitBtn4, QStringLiteral("Nouvelle collection"), QStringLiteral("Demande le nom d'une nouvelle collection")},
        {BitBtn3, QStringLiteral("Supprimer la collection choisie"),
         QStringLiteral("Retire la collection choisie du choix de collection")},
        {Label3, {}, QStringLiteral("Le numéro de la valeur montrée")},
        {Button5, QStringLiteral("Valeur précédente"), QStringLiteral("Recule le curseur d'une position")},
        {Button6, QStringLiteral("Valeur suivante"), QStringLiteral("Avance le curseur d'une position")},
        {TrackBar1, QStringLiteral("Position de la valeur"),
         QStringLiteral("Le numéro de la valeur montrée dans la collection choisie")},
        {Memo2, QStringLiteral("Valeur de la collection"),
         QStringLiteral("La valeur de la collection choisie à la position du curseur ; en lecture seule tant "
                        "qu'aucune collection n'est choisie")},
    });
}

// --- the lists and fields that show the document -----------------------

void TForm1::ShowDocument() {
    // The lists are bound only here and OpenFile does not bind them again, so Document has to keep
    // the same list objects when it opens another file.
    ListBox1->SetModel(Document.SimpleNamesList());
    ListBox3->SetModel(Document.SimpleValuesList());
    ComboBox1->SetModel(Document.CollectionNamesList());
    ListBox4->SetModel(Document.SlotNumbersList());
    ConvertFields();
}

void TForm1::ConvertFields() {
    // Run at construction and again after each successful open, as the encoding may differ from
    // file to file. A field left out would go on converting its text with the earlier encoding.
    const toolkit::TextConversion& conversion = Document.Conversion();
    Edit1->SetConversion(conversion);
    Memo1->SetConversion(conversion);
    Memo2->SetConversion(conversion);
    SpinEdit1->SetConversion(conversion);
    // The dialog's name is a text of the document too; the dialog, which
    // does not block this window, may be open with a name typed. At start
    // it is not made yet and takes the conversion when it is.
    if (Form2) Form2->Edit1->SetConversion(conversion);
}

// --- the frame's handlers --------------------------------------------------

Status TForm1::FormCreate() {
    // The document starts empty, NextSlot at 0.
    Timer1->SetEnabled(true);
    Timer2->SetEnabled(true);
    return {};
}

Status TForm1::Button2Click() {
    // Cancelling returns a plain success, so no error is reported and the document is untouched.
    if (!OpenDialog1->Execute()) return {};
    return OpenFile(OpenDialog1->FileName());
}

Status TForm1::OpenFile(const std::string& fileName) {
    // All or nothing: a failed open leaves the document, and so the lists,
    // as they were.
    {
        // The inner block ends the busy cursor as soon as reading is over. On failure RUNTIME_TRY
        // returns from inside it, so the cursor is restored before the caller handles the error,
        // and the fields keep the encoding of the document that stays.
        const toolkit::BusyCursor busy;
        RUNTIME_TRY(Document.Open(fileName));
    }
    // The fields go on showing what they showed, now in the encoding of the
    // file's texts (UTF-8, or Windows-1252).
    ConvertFields();
    FollowEditedSlot();  // nothing is chosen any more
    return {};
}

Status TForm1::EnregistrerSous1Click() {
    if (!SaveDialog1->Execute()) return {};
    Application::MessageBox(QString::number(Document.CollectionCount()), Application::Title());
    // Created after the message box, so that the pointer is not busy while the user reads the
    // count; it lasts until Save has returned.
    const toolkit::BusyCursor busy;
    return Document.Save(SaveDialog1->FileName());
}

Status TForm1::Button4Click() {
    Form4->Show();
    return {};
}

// Ends the program without asking about unsaved changes, as the button's accessible description
// says.
Status TForm1::Button3Click() {
    Application::Terminate();
    return {};
}

Status TForm1::Debug1Click() {
    // A toggle on the exact height: 488 goes to 318, and any other value goes to 488.
    if (Height() == 488) {
        SetHeight(318);
    } else {
        SetHeight(488);
    }
    return {};
}

Status TForm1::Apropos1Click() {
    Form4->Show();
    return {};
}

Status TForm1::Timer1Timer() {
    Form3->Hide();
    // Makes the timer act once; otherwise Form3 would be hidden again every three seconds.
    Timer1->SetEnabled(false);
    return {};
}

Status TForm1::Timer2Timer() {
    Form3->Show();
    // Left enabled, this 1 ms timer would show Form3 again right after Timer1Timer hides it.
    Timer2->SetEnabled(false);
    return {};
}
