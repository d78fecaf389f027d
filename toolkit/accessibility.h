// What a screen reader is told about the controls beyond what they show: a
// name and, where the name is not enough, a description for each control;
// and, for some controls, an interface of their own: a form is a window or a
// dialog, the track bar reads its value as the number its page shows for
// the position, the spin edit is one number field with its range, the
// panel, which draws nothing, is not announced at all, the lists and the
// drop-down list take the focus when asked, the text fields refuse through
// their interface what they refuse from the keyboard, and the tab bar shows
// no hidden scroll buttons.
#pragma once

#include <initializer_list>

#include <QString>

class QWidget;

namespace toolkit {

struct AccessibleText {
    QWidget* control;
    QString name;  // empty: the control's caption, or its label's, names it
    QString description = {};
};

// Gives each control its name and description. The field that takes a
// control's focus (the spin edit's) gets them too, since that is what the
// screen reader meets; a button whose caption holds no letter (a picture, or
// a sign such as "<") shows its name as its tooltip, the same words for the
// eye and the ear.
void SetAccessibleTexts(std::initializer_list<AccessibleText> texts);

// Makes the interfaces of the forms and controls above from then on; their
// constructors call it before anything asks for their interface, and the
// first call does the work.
void InstallAccessibleInterfaces();

}  // namespace toolkit
