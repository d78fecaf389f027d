// What a screen reader is told about the real forms, read through Qt's
// accessibility interfaces as the AT-SPI bridge reads them: each control's
// French name and role, the states that change (Memo2 read-only with nothing
// chosen), the slider's value as the number beside it, the glyph buttons'
// tooltips, the silent panel, and the message boxes announced as alerts.
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <QAccessible>
#include <QHelpEvent>
#include <QLabel>
#include <QMessageBox>
#include <QScrollBar>
#include <QTimer>
#include <QToolTip>

#include "editor/Unit3.h"
#include "editor/Unit4.h"
#include "pages_testing.h"
#include "runtime/messages.h"

using namespace pages_testing;

using ControlOf = std::function<QWidget*()>;
// QTest keeps row data as QVariant, so the function type has to be known to the meta-type system
// before addColumn<ControlOf> and QFETCH can carry it.
Q_DECLARE_METATYPE(ControlOf)

namespace {

// The interface belongs to Qt's accessibility cache, so callers keep a plain pointer and must not
// delete it. It goes away with its widget, which is why no test holds one past cleanup().
QAccessibleInterface* Accessible(QWidget* control) { return QAccessible::queryAccessibleInterface(control); }

// What a screen reader does to an entry of a list: Table.addRowSelection
// (selectRow, after Qt's clearing of the selection), an item's "Toggle"
// (its action), Table.removeRowSelection (unselectRow).
enum class EntryRequest { SelectRow, Toggle, UnselectRow };

// A failing QVERIFY returns from this helper only: the test is marked as failed, but its body
// carries on after the call. Code that follows a Request must therefore stand up to a request that
// was not carried out.
void Request(QAccessibleInterface* list, int row, EntryRequest request) {
    QAccessibleTableInterface* table = list->tableInterface();
    QVERIFY(table);
    switch (request) {
        // Selecting has to report success. The answer of unselectRow below is not looked at, since
        // what counts there is that the selection stays, which the caller checks.
        case EntryRequest::SelectRow: QVERIFY(table->selectRow(row)); break;
        case EntryRequest::Toggle: {
            QAccessibleInterface* cell = table->cellAt(row, 0);
            QVERIFY(cell && cell->actionInterface());
            // doAction returns nothing, so an action the cell does not offer would pass unnoticed.
            // Looking for its name first turns that into a failure.
            QVERIFY(cell->actionInterface()->actionNames().contains(QAccessibleActionInterface::toggleAction()));
            cell->actionInterface()->doAction(QAccessibleActionInterface::toggleAction());
            break;
        }
        case EntryRequest::UnselectRow: table->unselectRow(row); break;
    }
}

// The name a screen reader reads. A drop-down list's own name is its choice
// (Qt's convention on Linux, as GTK's); the label it is the buddy of names it.
QString SpokenName(QAccessibleInterface* control) {
    if (control->role() != QAccessible::ComboBox) return control->text(QAccessible::Name);
    // Each relation is a pair whose first part is the labelling interface. With no label the
    // result is an empty string, which everyFocusableControlIsNamed counts as a missing name; with
    // several, the first is used.
    const auto labels = control->relations(QAccessible::Label);
    return labels.isEmpty() ? QString() : labels.constFirst().first->text(QAccessible::Name);
}

// Whether `text` is the name of `window` or of something inside it, as a
// screen reader reads an alert: its caption, then the labels it holds.
bool Says(QAccessibleInterface* window, const QString& text) {
    // The match is on the whole name, not a part of it, and the search goes depth first through
    // the children, skipping null ones. A text is therefore found only if one element carries it
    // entire.
    if (window->text(QAccessible::Name) == text) return true;
    for (int i = 0; i < window->childCount(); ++i) {
        if (QAccessibleInterface* child = window->child(i); child && Says(child, text)) return true;
    }
    return false;
}

// This is the number as the user counts it, from 1, while TrackBar1's Position counts from 0: at
// Position 4 it returns 5.
int SliderValue() { return Accessible(Form1->TrackBar1)->valueInterface()->currentValue().toInt(); }

// What a screen reader is told of a message box: read once the next one is
// shown, which is then closed with its button.
struct Announcement {
    // NoRole remains if no box was ever met, so the role comparison in messageBoxesAreAlerts fails
    // instead of passing on defaults. An empty iconName likewise stands for a box with no visible
    // icon.
    QAccessible::Role role = QAccessible::NoRole;
    QString name;
    QString caption;
    bool saysText = false;
    QString iconName;
};

// A modal box blocks the code that opens it in a nested event loop. The listener's timer fires
// inside that loop, reads the box and clicks it away, which lets the opener return. It must exist
// before the box opens and stay alive until it is closed, or the test would hang there.
class BoxListener {
public:
    explicit BoxListener(const QString& text) {
        // The text is captured by value, as the caller's string need not outlive the constructor.
        // Capturing this is sound because the timer is a member: it dies with the listener, and
        // the callback with it.
        timer_.callOnTimeout([this, text] {
            // Until a message box is the active modal widget the cast gives null and the callback
            // leaves, to be called again 10 ms later.
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            if (!box) return;
            // Stopped before the wait below, which runs the event loop: a timer still going would
            // enter this callback again and read or click the same box twice.
            timer_.stop();
            // Clicked once it is on the screen, laid out and drawn.
            (void)QTest::qWaitForWindowExposed(box);
            QAccessibleInterface* alert = Accessible(box);
            heard_.role = alert->role();
            heard_.name = alert->text(QAccessible::Name);
            heard_.caption = box->windowTitle();
            heard_.saysText = Says(alert, text);
            // This is the object name QMessageBox itself gives its icon label; there is no public
            // accessor for the label. If it is not found, iconName stays empty and the error row
            // fails.
            auto* icon = box->findChild<QLabel*>(QStringLiteral("qt_msgboxex_icon_label"));
            if (icon && icon->isVisible()) heard_.iconName = Accessible(icon)->text(QAccessible::Name);
            // The click ends the box's nested loop, and the box may be gone soon after. Everything
            // taken from it has to be copied into heard_ before this line.
            QTest::mouseClick(box->buttons().constFirst(), Qt::LeftButton);
        });
        timer_.start(10);
    }
    const Announcement& heard() const { return heard_; }

private:
    QTimer timer_;
    Announcement heard_;
};

}  // namespace

// QTest calls a _data function before init(), when the forms of the coming row do not exist yet.
// The rows therefore hold a function that looks the control up when the test body calls it. The
// lambda captures nothing, so form must be a global; control may be any member expression, such as
// SpinEdit1->editor().
#define CONTROL(form, control) ControlOf([] { return static_cast<QWidget*>(form->control); })
#define WINDOW(form) ControlOf([] { return static_cast<QWidget*>(form); })

// QTest finds the tests through the private slots. A slot named after another with _data added
// supplies its rows, and init() and cleanup() run around each row, so every row starts with new
// forms and nothing carries over from one to the next.
class AccessibilityTest : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void controlsHaveFrenchNamesAndRoles_data();
    void controlsHaveFrenchNamesAndRoles();
    void everyFocusableControlIsNamed();
    void labelsNameTheirFields();
    void memo2IsReadOnlyWithNothingChosen();
    void sliderReadsTheNumberBesideIt();
    void spinBoxIsOneNumberField();
    void glyphButtonsShowTheirNamesAsTooltips_data();
    void glyphButtonsShowTheirNamesAsTooltips();
    void debugListsSayWhatTheyMirror();
    void invisiblePanelIsNotAnnounced();
    void messageBoxesAreAlerts_data();
    void messageBoxesAreAlerts();
    void screenReaderEditsAreTheUsers_data();
    void screenReaderEditsAreTheUsers();
    void listRowsAreReadByName();
    void screenReaderSelectionIsAClick_data();
    void screenReaderSelectionIsAClick();
    void screenReaderChoosesInTheChooser_data();
    void screenReaderChoosesInTheChooser();
    void listsAndChooserTakeTheFocus_data();
    void listsAndChooserTakeTheFocus();
    void screenReaderEditsMeetTheKeyboardsRefusals_data();
    void screenReaderEditsMeetTheKeyboardsRefusals();
    void hiddenPartsAreNotListed();

private:
    // Beeps and message boxes are recorded here while it exists. messageBoxesAreAlerts drops it
    // early, so code shared by the tests, cleanup() included, has to allow for null.
    std::unique_ptr<toolkit::ScriptedDesktop> desktop_;
};

// The desktop comes first so that it is already in place for whatever the forms do while starting.
// If StartForms fails, QTest does not run the test body, which may thus use Form1 to Form4 without
// checking them.
void AccessibilityTest::init() {
    desktop_ = std::make_unique<toolkit::ScriptedDesktop>();
    QVERIFY(StartForms());
}

// The reverse order of init(): the forms go while the desktop is still there for them. Resetting a
// pointer that a test has already emptied does nothing.
void AccessibilityTest::cleanup() {
    DestroyForms();
    desktop_.reset();
}

void AccessibilityTest::controlsHaveFrenchNamesAndRoles_data() {
    QTest::addColumn<ControlOf>("control");
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("role");
    // The names are given as UTF-16 literals, so their accents do not depend on the compiler's
    // narrow character set. The role travels as an int and is compared as one. The order of the <<
    // operands must match that of the columns above.
    auto row = [](const char* label, const ControlOf& control, const char16_t* name, QAccessible::Role role) {
        QTest::newRow(label) << control << QString::fromUtf16(name) << int(role);
    };
    row("Form1", WINDOW(Form1), u"Créateur de variables externes Flash", QAccessible::Window);
    row("PageControl1", CONTROL(Form1, PageControl1), u"Pages des variables", QAccessible::Client);
    // The page and the list on it, ListBox1 below, carry the same name; only their roles, Client
    // and List, tell them apart.
    row("TabSheet1", CONTROL(Form1, TabSheet1), u"Variables simples", QAccessible::Client);
    row("TabSheet2", CONTROL(Form1, TabSheet2), u"Variables en collections", QAccessible::Client);
    row("Button2", CONTROL(Form1, Button2), u"Ouvrir", QAccessible::Button);
    row("Button1", CONTROL(Form1, Button1), u"Enregistrer", QAccessible::Button);
    row("Button4", CONTROL(Form1, Button4), u"A Propos", QAccessible::Button);
    row("Button3", CONTROL(Form1, Button3), u"Quitter", QAccessible::Button);
    row("ListBox4", CONTROL(Form1, ListBox4), u"Numéros d'emplacement des collections", QAccessible::List);
    row("ListBox3", CONTROL(Form1, ListBox3), u"Valeurs des variables simples", QAccessible::List);

    row("BitBtn1", CONTROL(Form1, BitBtn1), u"Ajouter une variable", QAccessible::Button);
    row("BitBtn2", CONTROL(Form1, BitBtn2), u"Supprimer la variable choisie", QAccessible::Button);
    row("ListBox1", CONTROL(Form1, ListBox1), u"Variables simples", QAccessible::List);
    row("Edit1", CONTROL(Form1, Edit1), u"Nom de la variable", QAccessible::EditableText);
    row("Memo1", CONTROL(Form1, Memo1), u"Valeur de la variable", QAccessible::EditableText);

    row("Label1", CONTROL(Form1, Label1), u"Nom de collection", QAccessible::StaticText);
    // The same name as Label1 on purpose of the lookup: SpokenName reads a drop-down list through
    // its label, so this row fails if Label1 stops being the buddy of ComboBox1, even if both
    // controls are otherwise unchanged.
    row("ComboBox1", CONTROL(Form1, ComboBox1), u"Nom de collection", QAccessible::ComboBox);
    row("SpinEdit1", CONTROL(Form1, SpinEdit1), u"Nombre de valeurs", QAccessible::SpinBox);
    // The spin box and the field inside it are separate accessible objects, and the focus can land
    // on the inner one, so both need the name; the roles differ.
    row("SpinEdit1's field", CONTROL(Form1, SpinEdit1->editor()), u"Nombre de valeurs", QAccessible::EditableText);
    row("BitBtn4", CONTROL(Form1, BitBtn4), u"Nouvelle collection", QAccessible::Button);
    row("BitBtn3", CONTROL(Form1, BitBtn3), u"Supprimer la collection choisie", QAccessible::Button);
    // Label3's name is its text, the slider's number. At the start Position is 0, shown as 1.
    row("Label3", CONTROL(Form1, Label3), u"1", QAccessible::StaticText);
    row("Button5", CONTROL(Form1, Button5), u"Valeur précédente", QAccessible::Button);
    row("Button6", CONTROL(Form1, Button6), u"Valeur suivante", QAccessible::Button);
    row("TrackBar1", CONTROL(Form1, TrackBar1), u"Position de la valeur", QAccessible::Slider);
    row("Memo2", CONTROL(Form1, Memo2), u"Valeur de la collection", QAccessible::EditableText);

    row("Form2", WINDOW(Form2), u"Nouvelle collection", QAccessible::Dialog);
    row("Form2.Edit1", CONTROL(Form2, Edit1), u"Nom de la collection", QAccessible::EditableText);
    row("Form2.Button1", CONTROL(Form2, Button1), u"Ok", QAccessible::Button);
    row("Form2.Button2", CONTROL(Form2, Button2), u"Annuler", QAccessible::Button);

    row("Form3", WINDOW(Form3), u"Ondrelle", QAccessible::Window);
    row("Form3.Image1", CONTROL(Form3, Image1), u"Ondrelle, éditeur de variables Flash", QAccessible::Graphic);
    row("Form3.Label1", CONTROL(Form3, Label1), u"Version1.0.0", QAccessible::StaticText);

    row("Form4", WINDOW(Form4), u"À propos d'Ondrelle", QAccessible::Dialog);
    row("Form4.Image1", CONTROL(Form4, Image1), u"Logo d'Ondrelle", QAccessible::Graphic);
    row("Form4.Button1", CONTROL(Form4, Button1), u"Ok", QAccessible::Button);
}

void AccessibilityTest::controlsHaveFrenchNamesAndRoles() {
    QFETCH(ControlOf, control);
    QFETCH(QString, name);
    QFETCH(int, role);
    // The control is looked up only here, once init() has built the forms for this row.
    QAccessibleInterface* accessible = Accessible(control());
    QVERIFY(accessible);
    QCOMPARE(SpokenName(accessible), name);
    QCOMPARE(int(accessible->role()), role);
}

// Every control the forms place that can take the focus, and the field that
// takes a control's focus for it.
void AccessibilityTest::everyFocusableControlIsNamed() {
    for (QWidget* form : {static_cast<QWidget*>(Form1), static_cast<QWidget*>(Form2), static_cast<QWidget*>(Form3),
                          static_cast<QWidget*>(Form4)}) {
        // findChildren goes down through all levels, so it also returns the inner parts of
        // controls, such as viewports and scroll bars. The test below keeps only what a form
        // places itself.
        for (QWidget* control : form->findChildren<QWidget*>()) {
            QWidget* parent = control->parentWidget();
            // Three cases count as placed: a direct child of the form, a child of a tab page, and
            // a widget its parent has made its focus proxy. The parent cannot be null, because a
            // widget found below a form has a widget as its parent.
            const bool placed =
                parent == form || dynamic_cast<toolkit::TabSheet*>(parent) || parent->focusProxy() == control;
            if (!placed || control->focusPolicy() == Qt::NoFocus) continue;
            // The loop has no data rows to name the culprit, so the message gives the control's
            // class and the caption of its form.
            QVERIFY2(
                !SpokenName(Accessible(control)).isEmpty(),
                qPrintable(QStringLiteral("%1 in %2")
                               .arg(QString::fromLatin1(control->metaObject()->className()), form->windowTitle())));
        }
    }
}

void AccessibilityTest::labelsNameTheirFields() {
    const std::pair<QLabel*, QWidget*> pairs[] = {
        {Form1->Label1, Form1->ComboBox1}, {Form1->Label2, Form1->SpinEdit1}, {Form2->Label1, Form2->Edit1}};
    for (const auto& [label, field] : pairs) {
        // The link is checked from both ends: the label's buddy, which Qt uses for the shortcut
        // key, and the relation a screen reader follows from the field back to the label.
        QCOMPARE(label->buddy(), field);
        const auto labels = Accessible(field)->relations(QAccessible::Label);
        // Exactly one, since SpokenName takes the first label and a second one would never be
        // read.
        QCOMPARE(labels.size(), 1);
        QCOMPARE(labels.constFirst().first->object(), label);
    }
    // The chooser's own name is its choice.
    AddCollection(QStringLiteral("fruits"));
    ChooseEntry(Form1->ComboBox1, 0);
    // This is the reason SpokenName goes round the combo box's own name: once an entry is chosen,
    // that name is the entry, here "fruits", and no longer says what the list is for.
    QCOMPARE(Accessible(Form1->ComboBox1)->text(QAccessible::Name), QStringLiteral("fruits"));
}

void AccessibilityTest::memo2IsReadOnlyWithNothingChosen() {
    // The page has to be in front for the mouse click on BitBtn3 further down to reach a visible
    // button.
    Form1->PageControl1->setCurrentWidget(Form1->TabSheet2);
    // A State is a copy of the flags at the moment of the call, so each check asks for a new one
    // instead of keeping the first.
    auto state = [] { return Accessible(Form1->Memo2)->state(); };
    QVERIFY(state().readOnly);
    QVERIFY(!state().editable);

    AddCollection(QStringLiteral("fruits"));
    // Adding a collection does not choose it, so Memo2 still has nothing to write to. Only
    // ChooseEntry below opens it for editing.
    QVERIFY(state().readOnly);
    ChooseEntry(Form1->ComboBox1, 0);
    QVERIFY(!state().readOnly);
    QVERIFY(state().editable);
    QVERIFY(state().multiLine);

    // Deleting the chosen collection leaves no choice, and the memo has to fall back to read-only
    // rather than stay editable with no value behind it.
    QTest::mouseClick(Form1->BitBtn3, Qt::LeftButton);
    QVERIFY(state().readOnly);
}

// Through every way the position changes: the keys, the buttons beside the
// slider, a narrower range, and a move asked for by the screen reader.
void AccessibilityTest::sliderReadsTheNumberBesideIt() {
    Form1->PageControl1->setCurrentWidget(Form1->TabSheet2);
    QAccessibleInterface* slider = Accessible(Form1->TrackBar1);
    QAccessibleValueInterface* value = slider->valueInterface();
    QVERIFY(value);
    // The range is the one the user sees, 1 to 100, not the slider's own positions, which start at
    // 0.
    QCOMPARE(value->minimumValue().toInt(), 1);
    QCOMPARE(value->maximumValue().toInt(), 100);
    QCOMPARE(value->minimumStepSize().toInt(), 1);
    // Compares three views of one position: the spoken text with Label3, the spoken number with
    // Label3, and the number with Position plus 1. A failure inside the lambda leaves the lambda
    // only, so the steps after it still run.
    auto follows = [&] {
        QCOMPARE(slider->text(QAccessible::Value), Form1->Label3->Caption());
        QCOMPARE(SliderValue(), Form1->Label3->Caption().toInt());
        QCOMPARE(SliderValue(), Form1->TrackBar1->Position() + 1);
    };
    follows();
    QCOMPARE(SliderValue(), 1);

    Form1->TrackBar1->setFocus();
    QTest::keyClick(Form1->TrackBar1, Qt::Key_Right);
    follows();
    QTest::keyClick(Form1->TrackBar1, Qt::Key_PageDown);
    follows();
    // One Right and one PageDown together lead from 1 to 4.
    QCOMPARE(SliderValue(), 4);
    QTest::keyClick(Form1->TrackBar1, Qt::Key_End);
    follows();
    QCOMPARE(SliderValue(), 100);
    QTest::mouseClick(Form1->Button5, Qt::LeftButton);
    follows();
    // Button5 goes back by one from the end, 100 to 99; Button6 then goes forward again.
    QCOMPARE(SliderValue(), 99);
    QTest::mouseClick(Form1->Button6, Qt::LeftButton);
    follows();

    EnterSpinText(QStringLiteral("5"), Form1->Memo2);
    // Five values leave the numbers 1 to 5. The slider stood beyond that, so it is pulled back to
    // the new end: it reads 5, and its Position is 4.
    QCOMPARE(value->maximumValue().toInt(), 5);
    follows();
    QCOMPARE(SliderValue(), 5);

    // The screen reader's move is the user's: Label3 follows.
    value->setCurrentValue(2);
    // The value set is the spoken one, so 2 has to arrive as Position 1. Without the shift by one
    // in the interface the slider would land on the third value.
    QCOMPARE(Form1->TrackBar1->Position(), 1);
    follows();
}

void AccessibilityTest::spinBoxIsOneNumberField() {
    QAccessibleValueInterface* value = Accessible(Form1->SpinEdit1)->valueInterface();
    QVERIFY(value);
    // The value interface is asked again after the edit below and must then give 42: it reads the
    // live control and keeps no copy of the starting 100.
    QCOMPARE(value->currentValue().toInt(), 100);
    QCOMPARE(value->minimumValue().toInt(), 1);
    QCOMPARE(value->maximumValue().toInt(), 999);
    QCOMPARE(Accessible(Form1->SpinEdit1)->text(QAccessible::Value), QStringLiteral("100"));
    EnterSpinText(QStringLiteral("42"), Form1->Memo2);
    QCOMPARE(value->currentValue().toInt(), 42);
    // The two arrow buttons are objects of their own and need their own names, as they show no
    // text that could serve as one.
    QCOMPARE(Accessible(Form1->SpinEdit1->upButton())->text(QAccessible::Name), QStringLiteral("Augmenter"));
    QCOMPARE(Accessible(Form1->SpinEdit1->downButton())->text(QAccessible::Name), QStringLiteral("Diminuer"));
}

// Two kinds of button share this test: the BitBtn ones show a picture and no caption, Button5 and
// Button6 show a single character and no picture. In neither case does the face of the button say
// what it does, so the spoken name cannot be taken from it.
void AccessibilityTest::glyphButtonsShowTheirNamesAsTooltips_data() {
    QTest::addColumn<ControlOf>("control");
    QTest::addColumn<QString>("caption");
    QTest::addColumn<bool>("picture");
    QTest::newRow("BitBtn1") << CONTROL(Form1, BitBtn1) << QString() << true;
    QTest::newRow("BitBtn2") << CONTROL(Form1, BitBtn2) << QString() << true;
    QTest::newRow("BitBtn4") << CONTROL(Form1, BitBtn4) << QString() << true;
    QTest::newRow("BitBtn3") << CONTROL(Form1, BitBtn3) << QString() << true;
    QTest::newRow("Button5") << CONTROL(Form1, Button5) << QStringLiteral("<") << false;
    QTest::newRow("Button6") << CONTROL(Form1, Button6) << QStringLiteral(">") << false;
}

void AccessibilityTest::glyphButtonsShowTheirNamesAsTooltips() {
    QFETCH(ControlOf, control);
    QFETCH(QString, caption);
    QFETCH(bool, picture);
    // An unchecked cast: a row may only name controls that derive from toolkit::Button, or the
    // calls below are undefined.
    auto* button = static_cast<toolkit::Button*>(control());
    QAccessibleInterface* accessible = Accessible(button);
    const QString name = accessible->text(QAccessible::Name);
    QVERIFY(!name.isEmpty());
    // What is seen stays as it was.
    QCOMPARE(button->text(), caption);
    QCOMPARE(!button->icon().isNull(), picture);
    // The description says more than the name.
    QVERIFY(!accessible->text(QAccessible::Description).isEmpty());
    QVERIFY(accessible->text(QAccessible::Description) != name);

    // The tooltip the mouse brings up.
    Form1->PageControl1->setCurrentWidget(static_cast<QWidget*>(button->parent()));
    // The event is sent straight to the button, without moving the mouse or waiting out the hover
    // delay. It needs the same point twice, in the button's coordinates and in the screen's.
    QHelpEvent hover(QEvent::ToolTip, button->rect().center(), button->mapToGlobal(button->rect().center()));
    QApplication::sendEvent(button, &hover);
    QTRY_VERIFY(QToolTip::isVisible());
    QCOMPARE(QToolTip::text(), name);
    // The tooltip is shared by the whole application, so it is put away here and not left over for
    // the next row.
    QToolTip::hideText();
}

// Each names, by its accessible name, the control it mirrors.
void AccessibilityTest::debugListsSayWhatTheyMirror() {
    const QString simpleValues = Accessible(Form1->ListBox3)->text(QAccessible::Description);
    // The description has to contain the mirrored list's name word for word, here "Variables
    // simples", and ListBox4's likewise that of ComboBox1, "Nom de collection". Renaming either
    // control therefore means changing the description that quotes it.
    QVERIFY2(simpleValues.contains(Accessible(Form1->ListBox1)->text(QAccessible::Name)), qPrintable(simpleValues));
    const QString slotNumbers = Accessible(Form1->ListBox4)->text(QAccessible::Description);
    QVERIFY2(slotNumbers.contains(SpokenName(Accessible(Form1->ComboBox1))), qPrintable(slotNumbers));
}

void AccessibilityTest::invisiblePanelIsNotAnnounced() {
    QVERIFY(Form1->Panel1->isVisible());  // still there for the right button
    QAccessibleInterface* panel = Accessible(Form1->Panel1);
    // The widget is visible to Qt, as just checked, while its accessible state says the opposite.
    // Hiding the widget itself would satisfy this line but lose the right button's target.
    QVERIFY(panel->state().invisible);
    QVERIFY(!panel->state().focusable);
    QCOMPARE(panel->text(QAccessible::Name), QString());
}

void AccessibilityTest::messageBoxesAreAlerts_data() {
    QTest::addColumn<bool>("error");
    QTest::addColumn<QString>("text");
    // -1 is the index of a list with nothing selected, which is what typing a name without a
    // variable runs into. The text is built by the same function the program uses, so the row does
    // not repeat its wording.
    QTest::newRow("error box: a keystroke with no variable") << true << Shown(runtime::ListIndexMessage(-1));
    QTest::newRow("count box") << false << QStringLiteral("2");
}

void AccessibilityTest::messageBoxesAreAlerts() {
    QFETCH(bool, error);
    QFETCH(QString, text);
    // While the scripted desktop exists it takes the boxes and none is shown. The test needs real
    // QMessageBox windows, so it gives the desktop up; cleanup() copes with the empty pointer.
    desktop_.reset();  // the real boxes
    // Has to stand before either branch, because both block until their box is closed, and the
    // listener is what closes it.
    BoxListener listener(text);
    if (error) {
        Form1->Edit1->setFocus();
        QTest::keyClick(Form1->Edit1, Qt::Key_A);
    } else {
        toolkit::Application::MessageBox(text, toolkit::Application::Title());
    }

    // By now the box has been closed, so the record is complete. If the keystroke had opened no
    // box, it would still hold its defaults and the role check would fail.
    const Announcement& heard = listener.heard();
    QCOMPARE(int(heard.role), int(QAccessible::AlertMessage));
    QCOMPARE(heard.name, QStringLiteral("Ondrelle"));
    QCOMPARE(heard.caption, QStringLiteral("Ondrelle"));
    QVERIFY(heard.saysText);
    // Only the error box shows an icon, and that icon needs a name of its own. For the count box
    // the listener finds no visible icon and leaves the string empty.
    QCOMPARE(heard.iconName, error ? QStringLiteral("Erreur") : QString());
}

// Text put into a field through its accessibility interface (a screen
// reader's or a dictation tool's edit) goes to the document like typed text,
// and a character the code page cannot hold is refused as when typed.
void AccessibilityTest::screenReaderEditsAreTheUsers_data() {
    QTest::addColumn<ControlOf>("control");
    QTest::addColumn<QString>("inserted");
    QTest::addColumn<bool>("accepted");
    QTest::newRow("name") << CONTROL(Form1, Edit1) << QStringLiteral("é") << true;
    QTest::newRow("name, outside the code page") << CONTROL(Form1, Edit1) << QStringLiteral("Ω") << false;
    QTest::newRow("value") << CONTROL(Form1, Memo1) << QStringLiteral("é\nà") << true;
    QTest::newRow("value, outside the code page") << CONTROL(Form1, Memo1) << QStringLiteral("Ω") << false;
}

void AccessibilityTest::screenReaderEditsAreTheUsers() {
    QFETCH(ControlOf, control);
    QFETCH(QString, inserted);
    QFETCH(bool, accepted);
    // An edit needs a variable to go to, so one is added and chosen first. Its value becomes "ab",
    // which gives the value rows an existing text to insert before.
    QTest::mouseClick(Form1->BitBtn1, Qt::LeftButton);
    ClickRow(Form1->ListBox1, 0);
    TypeText(Form1->Memo1, QStringLiteral("ab"));
    const bool name = control() == Form1->Edit1;
    auto stored = [name] {
        return Ansi(name ? Form1->Document.SimpleName(0).value() : Form1->Document.SimpleValue(0).value());
    };
    const QString before = stored();

    QAccessibleEditableTextInterface* editable = Accessible(control())->editableTextInterface();
    QVERIFY(editable);
    editable->insertText(0, inserted);
    // Worked through for the value row: "é", a line break and "à" go in front of "ab". The
    // document keeps line breaks as CR LF, so the expected text is "é\r\nàab". A refused insertion
    // leaves the text as it was.
    QString expected = accepted ? inserted + before : before;
    if (!name) expected.replace(QLatin1Char('\n'), QStringLiteral("\r\n"));
    QCOMPARE(stored(), expected);
    QCOMPARE(Ansi(name ? Form1->Edit1->Text() : Form1->Memo1->Text()), expected);
    // A refusal is one beep and no message box, and an accepted edit makes no sound.
    QCOMPARE(desktop_->beeps(), accepted ? 0 : 1);
    QCOMPARE(TakeBoxes(*desktop_), QStringList());
}

// Each row of a list is a cell named by its text, where it is on the
// screen, the rows scrolled out of view said to be invisible.
void AccessibilityTest::listRowsAreReadByName() {
    // Enough rows that, with row 39 in view, row 0 has scrolled out; the invisible check at the
    // end depends on it.
    for (int i = 0; i < 40; ++i) QTest::mouseClick(Form1->BitBtn1, Qt::LeftButton);
    ClickRow(Form1->ListBox1, 39);
    QTest::mouseClick(Form1->Edit1, Qt::LeftButton);
    // The click puts the caret wherever it lands in the text, so End is needed for the "é" to go
    // after the name.
    QTest::keyClick(Form1->Edit1, Qt::Key_End);
    TypeText(Form1->Edit1, QStringLiteral("é"));
    QAccessibleTableInterface* table = Accessible(Form1->ListBox1)->tableInterface();
    QVERIFY(table);
    QCOMPARE(table->rowCount(), 40);
    QAccessibleInterface* last = table->cellAt(39, 0);
    QVERIFY(last);
    QCOMPARE(last->text(QAccessible::Name), QStringLiteral("Nouvelle_Variableé"));
    QVERIFY(last->state().selected);
    const QRect shown = Form1->ListBox1->visualRect(Form1->ListBox1->model()->index(39, 0));
    // visualRect is in the viewport's coordinates and the interface answers in the screen's.
    // Mapping from the list instead of its viewport would be off by the frame.
    QCOMPARE(last->rect(), QRect(Form1->ListBox1->viewport()->mapToGlobal(shown.topLeft()), shown.size()));
    // The way back, from a point on the screen to the cell there. Comparing names is enough, as
    // only row 39 was given the "é".
    QCOMPARE(Accessible(Form1->ListBox1)
                 ->childAt(last->rect().center().x(), last->rect().center().y())
                 ->text(QAccessible::Name),
             last->text(QAccessible::Name));
    QVERIFY(table->cellAt(0, 0)->state().invisible);
    QCOMPARE(TakeBoxes(*desktop_), QStringList());
}

// Selecting an entry through the list's interface shows it, as a click
// does: no "nothing selected" step reaches the page's handler, which would
// show the list-index error; the current row follows, so that the arrow
// keys go on from there. Unselecting, which the mouse cannot do, changes
// nothing.
void AccessibilityTest::screenReaderSelectionIsAClick_data() {
    QTest::addColumn<int>("request");
    QTest::addColumn<int>("first");
    QTest::newRow("Table.addRowSelection") << int(EntryRequest::SelectRow) << 0;
    // A first of -1 means that no row is clicked beforehand, so the request meets a list without a
    // selection.
    QTest::newRow("Table.addRowSelection, nothing selected before") << int(EntryRequest::SelectRow) << -1;
    QTest::newRow("the item's Toggle") << int(EntryRequest::Toggle) << 0;
    QTest::newRow("the item's Toggle, nothing selected before") << int(EntryRequest::Toggle) << -1;
}

void AccessibilityTest::screenReaderSelectionIsAClick() {
    QFETCH(int, request);
    QFETCH(int, first);
    for (const char* name : {"alpha", "beta", "gamma"}) {
        // The variables go straight into the document, each with its name and "!" as its value, so
        // the fields show at once which row they were filled from.
        Form1->Document.AddSimpleVariable(name, std::string(name) + "!");
    }
    if (first >= 0) ClickRow(Form1->ListBox1, first);
    QAccessibleInterface* list = Accessible(Form1->ListBox1);

    Request(list, 1, EntryRequest(request));
    QCOMPARE(TakeBoxes(*desktop_), QStringList());
    QCOMPARE(Form1->ListBox1->ItemIndex(), 1);
    QCOMPARE(Form1->ListBox1->currentIndex().row(), 1);
    QCOMPARE(Form1->Edit1->Text(), std::string("beta"));
    QCOMPARE(Form1->Memo1->Text(), std::string("beta!"));
    QVERIFY(list->tableInterface()->isRowSelected(1));
    QCOMPARE(list->tableInterface()->selectedRowCount(), 1);

    // On a row already selected, Toggle is a request to unselect, so both requests ask for the
    // same thing here and both must leave row 1 selected.
    for (const EntryRequest clearing : {EntryRequest::UnselectRow, EntryRequest::Toggle}) {
        Request(list, 1, clearing);
        QCOMPARE(Form1->ListBox1->ItemIndex(), 1);
    }
    Form1->ListBox1->setFocus();
    // Shows that the keyboard position moved with the selection: from row 1, Down reaches "gamma".
    // Had the current row stayed at 0, where the first click left it, Down would stop at "beta".
    QTest::keyClick(Form1->ListBox1, Qt::Key_Down);
    QCOMPARE(Form1->Edit1->Text(), std::string("gamma"));
    QCOMPARE(TakeBoxes(*desktop_), QStringList());
}

// The chooser's entries are its drop-down list's: selecting one through
// that list's interface, with the list shown or not, chooses it, as a click
// on it does.
void AccessibilityTest::screenReaderChoosesInTheChooser_data() {
    QTest::addColumn<int>("request");
    QTest::addColumn<bool>("shown");
    QTest::newRow("Table.addRowSelection") << int(EntryRequest::SelectRow) << false;
    QTest::newRow("Table.addRowSelection, list shown") << int(EntryRequest::SelectRow) << true;
    QTest::newRow("the item's Toggle") << int(EntryRequest::Toggle) << false;
    QTest::newRow("the item's Toggle, list shown") << int(EntryRequest::Toggle) << true;
}

void AccessibilityTest::screenReaderChoosesInTheChooser() {
    QFETCH(int, request);
    QFETCH(bool, shown);
    Form1->PageControl1->setCurrentWidget(Form1->TabSheet2);
    AddCollection(QStringLiteral("fruits"));
    AddCollection(QStringLiteral("légumes"));
    // Puts a count in the spin box that belongs to neither collection, so the 101 checked later
    // can only come from the choice having refreshed it.
    EnterSpinText(QStringLiteral("7"), Form1->Memo2);
    QAccessibleInterface* chooser = Accessible(Form1->ComboBox1);
    // The first child of a combo box's interface is its drop-down list. It answers with its rows
    // even while it is not shown, which the rows with shown false rely on.
    QAccessibleInterface* entries = chooser->child(0);
    QVERIFY(entries);
    QCOMPARE(entries->tableInterface()->rowCount(), 2);
    if (shown) {
        chooser->actionInterface()->doAction(QAccessibleActionInterface::showMenuAction());
        QTRY_VERIFY(Form1->ComboBox1->view()->isVisible());
    }

    Request(entries, 1, EntryRequest(request));
    // Waited for, as the choice and the closing of the list may take a turn of the event loop. The
    // second wait also holds for a list that was never opened.
    QTRY_COMPARE(Form1->ComboBox1->ItemIndex(), 1);
    QTRY_VERIFY(!Form1->ComboBox1->view()->isVisible());
    // ComboBox1Change ran: the spin box shows the new collection's count.
    QCOMPARE(Form1->SpinEdit1->Value(), 101);
    QCOMPARE(chooser->text(QAccessible::Name), QStringLiteral("légumes"));
    QVERIFY(!Accessible(Form1->Memo2)->state().readOnly);
    QCOMPARE(TakeBoxes(*desktop_), QStringList());
}

void AccessibilityTest::listsAndChooserTakeTheFocus_data() {
    QTest::addColumn<ControlOf>("control");
    QTest::newRow("ListBox1") << CONTROL(Form1, ListBox1);
    QTest::newRow("ComboBox1") << CONTROL(Form1, ComboBox1);
    QTest::newRow("Edit1") << CONTROL(Form1, Edit1);
    QTest::newRow("Memo2") << CONTROL(Form1, Memo2);
}

void AccessibilityTest::listsAndChooserTakeTheFocus() {
    QFETCH(ControlOf, control);
    QWidget* widget = control();
    // A widget on a hidden page cannot take the focus, so the page that holds it is brought to the
    // front. Button1 gets the focus next, so that hasFocus at the end can only be the action's
    // doing.
    Form1->PageControl1->setCurrentWidget(static_cast<QWidget*>(widget->parent()));
    Form1->Button1->setFocus();
    QAccessibleActionInterface* actions = Accessible(widget)->actionInterface();
    QVERIFY(actions);
    QVERIFY(actions->actionNames().contains(QAccessibleActionInterface::setFocusAction()));
    actions->doAction(QAccessibleActionInterface::setFocusAction());
    QTRY_VERIFY(widget->hasFocus());
}

// Through Qt's editable text interface, as AT-SPI's InsertText and
// SetTextContents reach it: a read-only Memo2 (nothing chosen) takes
// nothing, and a NUL a bridge pads the text with goes nowhere.
void AccessibilityTest::screenReaderEditsMeetTheKeyboardsRefusals_data() {
    QTest::addColumn<ControlOf>("control");
    QTest::addColumn<QString>("how");
    QTest::addColumn<QString>("given");
    QTest::addColumn<std::string>("stored");
    // The NULs are appended as QChar, making a string of length 4. Written inside an ordinary
    // literal they would be easily lost in a conversion that stops at the first one.
    const QString padded = QStringLiteral("ab") + QChar(u'\0') + QChar(u'\0');
    const QString insert = QStringLiteral("insert"), replace = QStringLiteral("replace");
    const QString value = QStringLiteral("value"), x = QStringLiteral("x");
    // Inserted at position 0 in front of the name a new variable gets, so "ab" and
    // "Nouvelle_Variable" join with no NUL between them.
    QTest::newRow("name, inserted, padded")
        << CONTROL(Form1, Edit1) << insert << padded << std::string("abNouvelle_Variable");
    QTest::newRow("name, set, padded") << CONTROL(Form1, Edit1) << replace << padded << std::string("ab");
    QTest::newRow("name, value set, padded") << CONTROL(Form1, Edit1) << value << padded << std::string("ab");
    QTest::newRow("value, inserted, padded") << CONTROL(Form1, Memo1) << insert << padded << std::string("ab");
    QTest::newRow("spin box, set, padded")
        << CONTROL(Form1, SpinEdit1->editor()) << replace << QStringLiteral("7") + QChar(u'\0') << std::string("7");
    QTest::newRow("read-only Memo2, inserted") << CONTROL(Form1, Memo2) << insert << x << std::string();
    QTest::newRow("read-only Memo2, set") << CONTROL(Form1, Memo2) << replace << x << std::string();
    QTest::newRow("read-only Memo2, value set") << CONTROL(Form1, Memo2) << value << x << std::string();
}

void AccessibilityTest::screenReaderEditsMeetTheKeyboardsRefusals() {
    QFETCH(ControlOf, control);
    QFETCH(QString, how);
    QFETCH(QString, given);
    QFETCH(std::string, stored);
    // A variable is chosen, so Edit1 and Memo1 accept edits. No collection is, which keeps Memo2
    // read-only for its three rows.
    QTest::mouseClick(Form1->BitBtn1, Qt::LeftButton);
    ClickRow(Form1->ListBox1, 0);
    QWidget* field = control();
    QAccessibleInterface* accessible = Accessible(field);
    QAccessibleEditableTextInterface* editable = accessible->editableTextInterface();
    QVERIFY(editable);
    if (how == QStringLiteral("replace")) {
        // The range covers the whole present text, so this replaces everything, as setting the
        // contents does. The other two ways go through setText and through an insertion at the
        // start.
        editable->replaceText(0, accessible->textInterface()->characterCount(), given);
    } else if (how == QStringLiteral("value")) {
        accessible->setText(QAccessible::Value, given);
    } else {
        editable->insertText(0, given);
    }
    // std::string compares its full length, so a NUL that slipped through would show: "ab" with
    // two NULs has length 4, not 2. For Edit1 and Memo1 the document is checked as well as the
    // field, since the two could differ.
    std::string shown;
    if (field == Form1->Edit1) {
        shown = Form1->Edit1->Text();
        QCOMPARE(Form1->Document.SimpleName(0).value(), stored);
    } else if (field == Form1->Memo1) {
        shown = Form1->Memo1->Text();
        QCOMPARE(Form1->Document.SimpleValue(0).value(), stored);
    } else if (field == Form1->Memo2) {
        shown = Form1->Memo2->Text();
    } else {
        shown = Form1->SpinEdit1->Text();
    }
    QCOMPARE(shown, stored);
    QCOMPARE(TakeBoxes(*desktop_), QStringList());
}

// With both tabs in view the tab bar hides its scroll buttons, and a memo
// whose text fits hides its scroll bars; a screen reader meets only what is
// shown.
void AccessibilityTest::hiddenPartsAreNotListed() {
    QAccessibleInterface* tabs = Accessible(Form1->PageControl1->tabBar());
    QCOMPARE(tabs->childCount(), 2);
    QCOMPARE(tabs->child(0)->text(QAccessible::Name), QStringLiteral("Variables simples"));
    QCOMPARE(tabs->child(1)->text(QAccessible::Name), QStringLiteral("Variables en collections"));
    QCOMPARE(tabs->indexOfChild(tabs->child(1)), 1);
    // An index past the last tab gives null, so a reader that counts too far does not meet a
    // hidden scroll button.
    QCOMPARE(tabs->child(2), nullptr);

    QTest::mouseClick(Form1->BitBtn1, Qt::LeftButton);
    ClickRow(Form1->ListBox1, 0);
    QAccessibleInterface* memo = Accessible(Form1->Memo1);
    // Collects the memo's children and returns an empty list as soon as one is null, invisible or
    // does not map back to its own index. Such a fault then fails the size checks below, which
    // expect at least one child and later one more.
    auto listed = [memo] {
        std::vector<QAccessibleInterface*> children;
        for (int i = 0; i < memo->childCount(); ++i) {
            QAccessibleInterface* child = memo->child(i);
            if (!child || child->state().invisible) return std::vector<QAccessibleInterface*>{};
            if (memo->indexOfChild(child) != i) return std::vector<QAccessibleInterface*>{};
            children.push_back(child);
        }
        return children;
    };
    const size_t fitting = listed().size();
    QVERIFY(fitting >= 1);  // the text area itself
    // The forty line breaks make the text taller than the memo, so the vertical scroll bar
    // appears. It is waited for, because the layout may follow later, and it must be the one child
    // added.
    QVERIFY(Form1->Memo1->SetText(std::string(60, 'x') + std::string(40, '\r')).ok());
    QTRY_VERIFY(Form1->Memo1->verticalScrollBar()->isVisible());
    QCOMPARE(listed().size(), fitting + 1);
}

// Supplies main() with a QApplication, which the widgets need. The moc include after it is
// required because the Q_OBJECT class is declared in a source file and not in a header.
QTEST_MAIN(AccessibilityTest)
#include "accessibility_test.moc"
