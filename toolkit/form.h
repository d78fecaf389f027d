// A top-level window as the forms use it: caption, border style, position
// and client size in pixels, shown and hidden without blocking.
#pragma once

#include <initializer_list>

#include <QPointer>
#include <QWidget>

namespace toolkit {

class Button;

class Form : public QWidget {
public:
    enum class Border {
        Dialog,      // caption and close box; no resizing, no minimise or maximise
        ToolWindow,  // a dialog of the main form: caption and close box only; no resizing
        None,        // no border and no caption
    };
    enum class CloseAction { Hide, Terminate };

    // The outer height the program speaks of is the client area and this
    // nominal frame (a caption bar and the borders of a dialog window),
    // whatever frame the window manager really draws.
    static constexpr int DefaultFrameHeight = 27;

    // The first form created is the main form; every other one belongs to it
    // (the window manager keeps it over the main form and gives it the
    // keyboard when shown).
    Form();
    ~Form() override;
    static Form* MainForm();

    void SetCaption(const QString& caption) { setWindowTitle(caption); }
    QString Caption() const { return windowTitle(); }
    void SetBorder(Border border);
    void SetStayOnTop(bool onTop);
    // The outer top-left corner.
    void SetPosition(int left, int top);
    // Centred on the screen each time it is shown, with the frame the window
    // manager draws around it.
    void SetScreenCenter(bool centred) { screenCenter_ = centred; }
    void SetClientSize(int width, int height);
    // Outer height: the client area and the nominal frame around it.
    int Height() const;
    void SetHeight(int outerHeight);
    // The button Enter presses, wherever the focus is in the form.
    void SetDefaultButton(Button* button) { defaultButton_ = button; }
    // The control that has the keyboard each time the form is shown.
    void SetActiveControl(QWidget* control) { activeControl_ = control; }
    void SetCloseAction(CloseAction action) { closeAction_ = action; }

    // Shows the form raised and, unless it is shown without activating,
    // active, with the keyboard in its active control; a minimised form is
    // restored. A form that stays on
    // top and comes up while a box waits stays below the box.
    void Show();
    // Hides the form; the keyboard it had goes back to the main form.
    void Hide();
    bool Visible() const { return isVisible(); }

protected:
    void closeEvent(QCloseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void ApplyFlags();
    // Controls that lie outside the client area cannot be reached with Tab
    // until the window grows over them.
    void UpdateTabStops();

    Border border_ = Border::Dialog;
    bool stayOnTop_ = false;
    bool screenCenter_ = false;
    CloseAction closeAction_ = CloseAction::Hide;
    Button* defaultButton_ = nullptr;
    QPointer<QWidget> activeControl_;
};

// Makes `window` (a top-level window) active as soon as it is shown: raised,
// given the keyboard, and asked of the window manager again while another
// window of the program keeps the keyboard.
void Activate(QWidget* window);

// The order in which Tab goes through `controls`, first to last.
void SetTabOrder(std::initializer_list<QWidget*> controls);

}  // namespace toolkit
