// The plain controls: buttons, labels, pictures, the panel and its context
// menu, the page control and the timer. Captions are the program's own texts
// (Qt text); the controls that carry document texts are in text_controls.h
// and list_controls.h.
#pragma once

#include <QAction>
#include <QFrame>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QTabWidget>
#include <QTimer>

#include "toolkit/application.h"

namespace toolkit {

class Button : public QPushButton {
public:
    explicit Button(QWidget* parent);
    void SetCaption(const QString& caption) { setText(caption); }
    Event OnClick;
};

// A button with a picture.
class BitBtn : public Button {
public:
    explicit BitBtn(QWidget* parent) : Button(parent) {}
    void SetGlyph(const QString& resource);
};

class Label : public QLabel {
public:
    // Transparent: a picture below shows through around the text. Sized to
    // its caption until SetBounds gives it a fixed size; a caption wider than
    // that size (a substitute font is wider than the one the layout was made
    // for) is drawn in a smaller size rather than cut.
    explicit Label(QWidget* parent);
    void SetCaption(const QString& caption);
    QString Caption() const { return text(); }
    void SetBounds(int left, int top, int width, int height);
    void SetFontHeight(int pixels);

private:
    void FitCaption();

    bool autoSize_ = true;
    int pixelSize_ = 0;  // the size asked for; 0 for the inherited one
};

// A picture box.
class Image : public QLabel {
public:
    explicit Image(QWidget* parent);
    // The picture is read when the image is first shown: a window made at
    // start and shown later does not delay the start.
    void SetPicture(const QString& resource);
    Event OnClick;

protected:
    void showEvent(QShowEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    QString picture_;
    bool loaded_ = true;
    bool pressed_ = false;
};

class MenuItem : public QAction {
public:
    MenuItem(const QString& caption, QObject* parent);
    Event OnClick;
};

class PopupMenu : public QMenu {
public:
    explicit PopupMenu(QWidget* parent) : QMenu(parent) {}
    MenuItem* AddItem(const QString& caption);
    void AddSeparator() { addSeparator(); }
};

// A panel without caption or bevel; its context menu opens on a right click.
class Panel : public QFrame {
public:
    explicit Panel(QWidget* parent);
    void SetPopupMenu(PopupMenu* menu) { popupMenu_ = menu; }

protected:
    void contextMenuEvent(QContextMenuEvent* event) override;

private:
    PopupMenu* popupMenu_ = nullptr;
};

class TabSheet : public QWidget {
public:
    explicit TabSheet(QWidget* parent = nullptr) : QWidget(parent) {}
};

class PageControl : public QTabWidget {
public:
    explicit PageControl(QWidget* parent);
    TabSheet* AddSheet(const QString& caption);
};

// A timer whose OnTimer runs on the user-interface thread, one tick at a
// time like any other event.
class Timer : public QObject {
public:
    explicit Timer(QObject* parent);
    void SetInterval(int milliseconds);
    int Interval() const { return timer_.interval(); }
    void SetEnabled(bool enabled);
    bool Enabled() const { return enabled_; }
    Event OnTimer;

private:
    QTimer timer_;
    bool enabled_ = false;
};

// The busy cursor over every window of the program for as long as it
// lives: for work that holds the event loop (reading or writing a large
// file), whatever its outcome.
class BusyCursor {
public:
    BusyCursor();
    ~BusyCursor();
    BusyCursor(const BusyCursor&) = delete;
    BusyCursor& operator=(const BusyCursor&) = delete;
};

}  // namespace toolkit
