// A top-level window as the forms use it: caption, border style, position
// and client size in pixels, shown and hidden without blocking.
#pragma once

#include <QWidget>

namespace toolkit {

class Button;

class Form : public QWidget {
public:
    enum class Border {
        Dialog,      // caption and close box; no resizing, no minimise or maximise
        ToolWindow,  // a small caption and close box; no resizing
        None,        // no border and no caption
    };
    enum class CloseAction { Hide, Terminate };

    // Where no window manager draws a frame (a bare X server, the offscreen
    // platform) the outer height counts this frame instead: a caption bar and
    // the borders of a dialog window.
    static constexpr int DefaultFrameHeight = 27;

    Form();

    void SetCaption(const QString& caption) { setWindowTitle(caption); }
    QString Caption() const { return windowTitle(); }
    void SetBorder(Border border);
    void SetStayOnTop(bool onTop);
    // The outer top-left corner.
    void SetPosition(int left, int top);
    // Centred on the screen each time it is shown.
    void SetScreenCenter(bool centred) { screenCenter_ = centred; }
    void SetClientSize(int width, int height);
    // Outer height: the client area and the frame around it.
    int Height() const;
    void SetHeight(int outerHeight);
    // The button Enter presses, wherever the focus is in the form.
    void SetDefaultButton(Button* button) { defaultButton_ = button; }
    void SetCloseAction(CloseAction action) { closeAction_ = action; }

    void Show();
    void Hide() { hide(); }
    bool Visible() const { return isVisible(); }

protected:
    void closeEvent(QCloseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    int FrameHeight() const;
    void ApplyFlags();

    Border border_ = Border::Dialog;
    bool stayOnTop_ = false;
    bool screenCenter_ = false;
    CloseAction closeAction_ = CloseAction::Hide;
    Button* defaultButton_ = nullptr;
};

}  // namespace toolkit
