#include "toolkit/accessibility.h"

#include <algorithm>
#include <vector>

#include <QAbstractButton>
#include <QAccessibleWidget>
#include <QLineEdit>
#include <QScopedValueRollback>
#include <QTabBar>

#include "toolkit/combo_box.h"
#include "toolkit/controls.h"
#include "toolkit/form.h"
#include "toolkit/list_box.h"
#include "toolkit/text_controls.h"
#include "toolkit/track_bar.h"

namespace toolkit {

namespace {

// The slider's value as the page numbers it: the position plus the track
// bar's offset, over the range moved by the same offset.
class TrackBarInterface final : public QAccessibleWidget, public QAccessibleValueInterface {
public:
    explicit TrackBarInterface(TrackBar* bar) : QAccessibleWidget(bar, QAccessible::Slider) {}

    void* interface_cast(QAccessible::InterfaceType type) override {
        if (type == QAccessible::ValueInterface) return static_cast<QAccessibleValueInterface*>(this);
        return QAccessibleWidget::interface_cast(type);
    }

    QString text(QAccessible::Text t) const override {
        if (t == QAccessible::Value) return QString::number(Shown(bar()->Position()));
        return QAccessibleWidget::text(t);
    }

    QVariant currentValue() const override { return Shown(bar()->Position()); }
    // A move asked for by the screen reader is a move by the user: it runs
    // the track bar's OnChange.
    void setCurrentValue(const QVariant& value) override { bar()->setValue(value.toInt() - bar()->AccessibleOffset()); }
    QVariant maximumValue() const override { return Shown(bar()->Max()); }
    QVariant minimumValue() const override { return Shown(bar()->Min()); }
    QVariant minimumStepSize() const override { return bar()->singleStep(); }

private:
    TrackBar* bar() const { return static_cast<TrackBar*>(widget()); }
    int Shown(int position) const { return position + bar()->AccessibleOffset(); }
};

// The spin edit as one number field; its text field and arrow buttons stay
// its children.
class SpinEditInterface final : public QAccessibleWidget, public QAccessibleValueInterface {
public:
    explicit SpinEditInterface(SpinEdit* spin) : QAccessibleWidget(spin, QAccessible::SpinBox) {}

    void* interface_cast(QAccessible::InterfaceType type) override {
        if (type == QAccessible::ValueInterface) return static_cast<QAccessibleValueInterface*>(this);
        return QAccessibleWidget::interface_cast(type);
    }

    QString text(QAccessible::Text t) const override {
        if (t == QAccessible::Value) return spin()->editor()->text();
        return QAccessibleWidget::text(t);
    }

    QVariant currentValue() const override { return spin()->Value(); }
    // Like the arrow buttons: the number is shown, OnExit waits for the
    // focus to leave.
    void setCurrentValue(const QVariant& value) override { spin()->SetValue(value.toInt()); }
    QVariant maximumValue() const override { return spin()->MaxValue(); }
    QVariant minimumValue() const override { return spin()->MinValue(); }
    QVariant minimumStepSize() const override { return 1; }

private:
    SpinEdit* spin() const { return static_cast<SpinEdit*>(widget()); }
};

// A panel without caption or bevel shows nothing and takes no focus: it is
// reported invisible, which keeps screen readers from announcing it.
class PanelInterface final : public QAccessibleWidget {
public:
    explicit PanelInterface(Panel* panel) : QAccessibleWidget(panel, QAccessible::Border) {}

    QAccessible::State state() const override {
        QAccessible::State state = QAccessibleWidget::state();
        state.invisible = true;
        return state;
    }
};

// A form is a window to the screen reader: the main window and the splash
// (which has no caption bar) a frame, the small captioned windows over the
// main window a dialog.
class FormInterface final : public QAccessibleWidget {
public:
    explicit FormInterface(Form* form) : QAccessibleWidget(form, QAccessible::Window) {}

    QAccessible::Role role() const override {
        const Qt::WindowType type = widget()->windowType();
        const bool captioned = !widget()->windowFlags().testFlag(Qt::FramelessWindowHint);
        return captioned && (type == Qt::Tool || type == Qt::Dialog) ? QAccessible::Dialog : QAccessible::Window;
    }
};

// Qt's own interface of a control, with some of its answers changed. Qt
// makes the interface it would have made (asked again for the same object
// while this one is being made), and this one answers in its place: the
// object maps to this one from then on, and Qt's goes with it.
class WrappedInterface : public QAccessibleInterface {
public:
    explicit WrappedInterface(QAccessibleInterface* qt) : qt_(qt), qtId_(QAccessible::uniqueId(qt)) {}
    ~WrappedInterface() override { QAccessible::deleteAccessibleInterface(qtId_); }

    bool isValid() const override { return qt_->isValid(); }
    QObject* object() const override { return qt_->object(); }
    QWindow* window() const override { return qt_->window(); }
    QList<QPair<QAccessibleInterface*, QAccessible::Relation>> relations(QAccessible::Relation match) const override {
        return qt_->relations(match);
    }
    QAccessibleInterface* focusChild() const override { return qt_->focusChild(); }
    QAccessibleInterface* childAt(int x, int y) const override { return qt_->childAt(x, y); }
    QAccessibleInterface* parent() const override { return qt_->parent(); }
    QAccessibleInterface* child(int index) const override { return qt_->child(index); }
    int childCount() const override { return qt_->childCount(); }
    int indexOfChild(const QAccessibleInterface* child) const override { return qt_->indexOfChild(child); }
    QString text(QAccessible::Text t) const override { return qt_->text(t); }
    void setText(QAccessible::Text t, const QString& text) override { qt_->setText(t, text); }
    QRect rect() const override { return qt_->rect(); }
    QAccessible::Role role() const override { return qt_->role(); }
    QAccessible::State state() const override { return qt_->state(); }
    QColor foregroundColor() const override { return qt_->foregroundColor(); }
    QColor backgroundColor() const override { return qt_->backgroundColor(); }
    void* interface_cast(QAccessible::InterfaceType type) override { return qt_->interface_cast(type); }
    void virtual_hook(int id, void* data) override { qt_->virtual_hook(id, data); }

protected:
    QAccessibleInterface* qt() const { return qt_; }
    QWidget* widget() const { return static_cast<QWidget*>(qt_->object()); }

private:
    QAccessibleInterface* qt_;
    QAccessible::Id qtId_;
};

// A list or the drop-down list takes the focus when asked, as every other
// control that takes the keyboard does (Qt's offers no way to).
class FocusableInterface final : public WrappedInterface, public QAccessibleActionInterface {
public:
    using WrappedInterface::WrappedInterface;

    void* interface_cast(QAccessible::InterfaceType type) override {
        if (type == QAccessible::ActionInterface) return static_cast<QAccessibleActionInterface*>(this);
        return WrappedInterface::interface_cast(type);
    }

    QStringList actionNames() const override {
        QStringList names = QtActions() ? QtActions()->actionNames() : QStringList();
        const bool focusable = widget()->isEnabled() && widget()->focusPolicy() != Qt::NoFocus;
        if (focusable && !names.contains(setFocusAction())) names << setFocusAction();
        return names;
    }
    void doAction(const QString& name) override {
        if (name == setFocusAction()) {
            widget()->setFocus(Qt::OtherFocusReason);
        } else if (QtActions()) {
            QtActions()->doAction(name);
        }
    }
    QStringList keyBindingsForAction(const QString& name) const override {
        return QtActions() && name != setFocusAction() ? QtActions()->keyBindingsForAction(name) : QStringList();
    }

private:
    QAccessibleActionInterface* QtActions() const { return qt()->actionInterface(); }
};

// A control without the parts it keeps hidden (the tab bar's scroll
// buttons while every tab fits, a text field's scroll bars while its text
// fits): a screen reader lists only what is on the screen.
class ShownPartsInterface : public WrappedInterface {
public:
    using WrappedInterface::WrappedInterface;

    int childCount() const override { return static_cast<int>(Shown().size()); }
    QAccessibleInterface* child(int index) const override {
        const std::vector<QAccessibleInterface*> shown = Shown();
        return index >= 0 && index < static_cast<int>(shown.size()) ? shown[static_cast<size_t>(index)] : nullptr;
    }
    int indexOfChild(const QAccessibleInterface* child) const override {
        const std::vector<QAccessibleInterface*> shown = Shown();
        const auto found = std::find(shown.begin(), shown.end(), child);
        return found == shown.end() ? -1 : static_cast<int>(found - shown.begin());
    }
    QAccessibleInterface* childAt(int x, int y) const override {
        QAccessibleInterface* found = qt()->childAt(x, y);
        return found && !found->state().invisible ? found : nullptr;
    }

private:
    std::vector<QAccessibleInterface*> Shown() const {
        std::vector<QAccessibleInterface*> shown;
        for (int i = 0; i < qt()->childCount(); ++i) {
            QAccessibleInterface* child = qt()->child(i);
            if (child && !child->state().invisible) shown.push_back(child);
        }
        return shown;
    }
};

// A text field edited through its interface (a screen reader's or a
// dictation tool's edit) refuses what the keyboard cannot do: nothing goes
// into a read-only field, and the text ends at its first NUL, which no
// keyboard types and a bridge may add (AT-SPI's InsertText pads the text to
// the length it is given). The characters the document's encoding cannot
// hold are refused by the field itself, as when typed.
class TextFieldInterface final : public ShownPartsInterface, public QAccessibleEditableTextInterface {
public:
    using ShownPartsInterface::ShownPartsInterface;

    void* interface_cast(QAccessible::InterfaceType type) override {
        if (type == QAccessible::EditableTextInterface && QtEditable()) {
            return static_cast<QAccessibleEditableTextInterface*>(this);
        }
        return ShownPartsInterface::interface_cast(type);
    }

    // The value set as a whole, as some bridges do.
    void setText(QAccessible::Text t, const QString& text) override {
        if (t != QAccessible::Value) {
            ShownPartsInterface::setText(t, text);
        } else if (!ReadOnly()) {
            ShownPartsInterface::setText(t, UpToNul(text));
        }
    }
    void deleteText(int startOffset, int endOffset) override {
        if (!ReadOnly()) QtEditable()->deleteText(startOffset, endOffset);
    }
    void insertText(int offset, const QString& text) override {
        if (!ReadOnly()) QtEditable()->insertText(offset, UpToNul(text));
    }
    void replaceText(int startOffset, int endOffset, const QString& text) override {
        if (!ReadOnly()) QtEditable()->replaceText(startOffset, endOffset, UpToNul(text));
    }

private:
    QAccessibleEditableTextInterface* QtEditable() const { return qt()->editableTextInterface(); }
    bool ReadOnly() const { return qt()->state().readOnly; }
    static QString UpToNul(const QString& text) {
        const qsizetype nul = text.indexOf(QChar(u'\0'));
        return nul < 0 ? text : text.left(nul);
    }
};

// The object whose Qt interface is being made, for which MakeInterface
// steps aside.
QObject* makingQtInterfaceOf = nullptr;

template <class Interface>
QAccessibleInterface* Wrap(QObject* object) {
    QAccessibleInterface* qt = nullptr;
    {
        const QScopedValueRollback making(makingQtInterfaceOf, object);
        qt = QAccessible::queryAccessibleInterface(object);
    }
    return qt ? new Interface(qt) : nullptr;
}

// Asked once for each class of an object's hierarchy, most derived first;
// the controls here carry no meta-object of their own, so they are told
// apart by their C++ type.
QAccessibleInterface* MakeInterface(const QString&, QObject* object) {
    if (object == makingQtInterfaceOf) return nullptr;
    if (dynamic_cast<ListBox*>(object) || dynamic_cast<ComboBox*>(object)) return Wrap<FocusableInterface>(object);
    const bool spinField = qobject_cast<QLineEdit*>(object) && dynamic_cast<SpinEdit*>(object->parent());
    if (dynamic_cast<Edit*>(object) || dynamic_cast<Memo*>(object) || spinField) {
        return Wrap<TextFieldInterface>(object);
    }
    if (qobject_cast<QTabBar*>(object)) return Wrap<ShownPartsInterface>(object);
    if (auto* bar = dynamic_cast<TrackBar*>(object)) return new TrackBarInterface(bar);
    if (auto* spin = dynamic_cast<SpinEdit*>(object)) return new SpinEditInterface(spin);
    if (auto* panel = dynamic_cast<Panel*>(object)) return new PanelInterface(panel);
    if (auto* form = dynamic_cast<Form*>(object)) return new FormInterface(form);
    return nullptr;
}

bool HasLetter(const QString& text) {
    return std::any_of(text.begin(), text.end(), [](QChar c) { return c.isLetter(); });
}

}  // namespace

void SetAccessibleTexts(std::initializer_list<AccessibleText> texts) {
    for (const AccessibleText& text : texts) {
        for (QWidget* target : {text.control, text.control->focusProxy()}) {
            if (!target) continue;
            if (!text.name.isEmpty()) target->setAccessibleName(text.name);
            if (!text.description.isEmpty()) target->setAccessibleDescription(text.description);
        }
        auto* button = qobject_cast<QAbstractButton*>(text.control);
        if (button && !text.name.isEmpty() && !HasLetter(button->text())) button->setToolTip(text.name);
    }
}

void InstallAccessibleInterfaces() {
    static const bool installed = [] {
        QAccessible::installFactory(MakeInterface);
        return true;
    }();
    (void)installed;
}

}  // namespace toolkit
