#include "toolkit/accessibility.h"

#include <algorithm>

#include <QAbstractButton>
#include <QAccessibleWidget>
#include <QLineEdit>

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

// Asked once for each class of an object's hierarchy, most derived first;
// the controls here carry no meta-object of their own, so they are told
// apart by their C++ type.
QAccessibleInterface* MakeInterface(const QString&, QObject* object) {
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
