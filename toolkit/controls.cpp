/*
 * Wires Qt widgets to the forms' Event fields and adds the sizing, lazy loading and cursor
 * handling the forms rely on. Each constructor that connects a Qt signal reads the field only when
 * the signal fires, so a handler may be assigned or replaced after construction. Handlers run
 * through Dispatch, which is given the widget the event belongs to. Label and Image keep what was
 * asked for apart from what Qt displays, and derive the latter again when needed.
 */
#include "toolkit/controls.h"

#include <QContextMenuEvent>
#include <QGuiApplication>
#include <QMouseEvent>

#include <xcb/xcb.h>

#include "toolkit/accessibility.h"

namespace toolkit {

Button::Button(QWidget* parent) : QPushButton(parent) {
    setAutoDefault(false);
    connect(this, &QPushButton::clicked, this, [this] { Dispatch(OnClick, this); });
}

void BitBtn::SetGlyph(const QString& resource) {
    const QPixmap glyph(resource);
    // Without the picture's own size, the style's icon size would scale a larger glyph down.
    setIcon(QIcon(glyph));
    setIconSize(glyph.size());
}

Label::Label(QWidget* parent) : QLabel(parent) { setAutoFillBackground(false); }

void Label::SetCaption(const QString& caption) {
    setText(caption);
    FitCaption();
}

// Ends automatic sizing for good: nothing sets autoSize_ back. The geometry comes first because
// FitCaption measures against width().
void Label::SetBounds(int left, int top, int width, int height) {
    autoSize_ = false;
    setGeometry(left, top, width, height);
    FitCaption();
}

void Label::SetFontHeight(int pixels) {
    pixelSize_ = pixels;
    FitCaption();
}

void Label::FitCaption() {
    // Starts from the parent's font, since the label's own may already have been shrunk; a shorter
    // caption can thus grow back.
    QFont captionFont = parentWidget() ? parentWidget()->font() : font();
    if (pixelSize_ > 0) captionFont.setPixelSize(pixelSize_);
    if (autoSize_) {
        setFont(captionFont);
        adjustSize();
        return;
    }
    // Tries one pixel less each time: if 12 and 11 px are too wide and 10 fits, 10 is kept. If
    // nothing fits, it ends at 8 px and the caption may still be cut.
    for (int size = QFontInfo(captionFont).pixelSize(); size > 7; --size) {
        captionFont.setPixelSize(size);
        if (QFontMetrics(captionFont).horizontalAdvance(text()) <= width()) break;
    }
    setFont(captionFont);
}

Image::Image(QWidget* parent) : QLabel(parent) { setAlignment(Qt::AlignLeft | Qt::AlignTop); }

void Image::SetPicture(const QString& resource) {
    picture_ = resource;
    if (isVisible()) {
        setPixmap(QPixmap(picture_));
        return;
    }
    // Until then a clear dot holds its place: the image is a picture for a
    // screen reader from the start.
    QPixmap placeholder(1, 1);
    placeholder.fill(Qt::transparent);
    setPixmap(placeholder);
    loaded_ = false;
}

void Image::showEvent(QShowEvent* event) {
    if (!loaded_) {
        setPixmap(QPixmap(picture_));
        loaded_ = true;
    }
    QLabel::showEvent(event);
}

void Image::mousePressEvent(QMouseEvent* event) {
    // Pressing another button while the left is held clears this, so that gesture is no click.
    pressed_ = event->button() == Qt::LeftButton;
    QLabel::mousePressEvent(event);
}

// A click is a press and a release of the left button over the picture.
void Image::mouseReleaseEvent(QMouseEvent* event) {
    const bool click = pressed_ && event->button() == Qt::LeftButton && rect().contains(event->position().toPoint());
    pressed_ = false;
    QLabel::mouseReleaseEvent(event);
    // Last, with the press already cleared, as the handler may open a modal box that runs its own
    // event loop.
    if (click) Dispatch(OnClick, this);
}

MenuItem::MenuItem(const QString& caption, QObject* parent) : QAction(caption, parent) {
    connect(this, &QAction::triggered, this, [this] { Dispatch(OnClick, qobject_cast<QWidget*>(this->parent())); });
}

MenuItem* PopupMenu::AddItem(const QString& caption) {
    auto* item = new MenuItem(caption, this);
    addAction(item);
    return item;
}

Panel::Panel(QWidget* parent) : QFrame(parent) {
    setFrameShape(QFrame::NoFrame);
    InstallAccessibleInterfaces();
}

void Panel::contextMenuEvent(QContextMenuEvent* event) {
    if (!popupMenu_) {
        QFrame::contextMenuEvent(event);
        return;
    }
    event->accept();
    // popup() returns at once, unlike exec().
    popupMenu_->popup(event->globalPos());
}

PageControl::PageControl(QWidget* parent) : QTabWidget(parent) {}

TabSheet* PageControl::AddSheet(const QString& caption) {
    auto* sheet = new TabSheet(this);
    // The page is named by its tab.
    sheet->setAccessibleName(caption);
    addTab(sheet, caption);
    return sheet;
}

Timer::Timer(QObject* parent) : QObject(parent) {
    timer_.setInterval(1000);
    connect(&timer_, &QTimer::timeout, this, [this] { Dispatch(OnTimer, qobject_cast<QWidget*>(this->parent())); });
}

void Timer::SetInterval(int milliseconds) {
    timer_.setInterval(milliseconds);
    // Starting a running timer begins a full new interval.
    if (enabled_) timer_.start();
}

void Timer::SetEnabled(bool enabled) {
    enabled_ = enabled;
    if (enabled) {
        timer_.start();
    } else {
        timer_.stop();
    }
}

// --- BusyCursor ------------------------------------------------------------

BusyCursor::BusyCursor() {
    // Override cursors stack, so nested instances each need their own restore.
    QGuiApplication::setOverrideCursor(Qt::WaitCursor);
    // The work ahead holds the event loop, which would send the X server
    // the new cursor only once the work is done.
    auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    // On a platform other than X11 the interface is null and nothing is flushed.
    if (xcb_connection_t* connection = x11 ? x11->connection() : nullptr) xcb_flush(connection);
}

BusyCursor::~BusyCursor() { QGuiApplication::restoreOverrideCursor(); }

}  // namespace toolkit
