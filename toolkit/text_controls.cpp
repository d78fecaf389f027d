#include "toolkit/text_controls.h"

#include <algorithm>
#include <limits>

#include <QFocusEvent>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QLocale>
#include <QMimeData>
#include <QPainter>
#include <QStyleOptionFrame>
#include <QTextCursor>
#include <QTextDocument>
#include <QToolButton>
#include <QValidator>

#include "runtime/codepage.h"
#include "runtime/integer.h"
#include "toolkit/accessibility.h"

namespace toolkit {

namespace {

void Beep() { CurrentDesktop().Beep(); }

// Refuses an edit whose result holds a character outside the field's
// encoding.
class EncodingValidator final : public QValidator {
public:
    EncodingValidator(const TextConversion& conversion, QObject* parent)
        : QValidator(parent), conversion_(conversion) {}
    State validate(QString& input, int&) const override {
        if (conversion_.Holds(input)) return Acceptable;
        Beep();
        return Invalid;
    }

private:
    const TextConversion& conversion_;  // the field's, which owns this
};

// The fields only ever hold characters of their encoding, so this always
// converts.
std::string Bytes(const TextConversion& conversion, const QString& text) {
    return conversion.ToBytes(text).value_or(std::string());
}

}  // namespace

// --- Edit ------------------------------------------------------------------

Edit::Edit(QWidget* parent) : QLineEdit(parent) {
    // A name of any length is shown whole, never cut.
    setMaxLength(std::numeric_limits<int>::max());
    setValidator(new EncodingValidator(conversion_, this));
    // Not textEdited: an edit made through the accessibility interface (a
    // screen reader's or a dictation tool's) comes as setText, past the
    // validator, and is the user's edit all the same.
    connect(this, &QLineEdit::textChanged, this, [this] {
        if (setting_) return;
        // Refused, like typed text; the validator, which Qt asks about the
        // new text all the same, has beeped.
        if (!conversion_.Holds(text())) {
            Show(shown_);
            return;
        }
        shown_ = text();
        Dispatch(OnChange, this);
    });
}

std::string Edit::Text() const { return Bytes(conversion_, text()); }

void Edit::SetText(std::string_view newText) {
    // A text shown before the encoding changed may have no bytes in it, and
    // is then replaced whatever the new text.
    if (conversion_.ToBytes(text()) == newText) return;
    Show(conversion_.ToText(newText));
    Dispatch(OnChange, this);
}

void Edit::Show(const QString& newText) {
    const QString shown = newText;  // newText may be shown_ itself
    setting_ = true;
    setText(shown);
    setting_ = false;
    shown_ = shown;
}

// --- Memo ------------------------------------------------------------------

namespace {

// How many UTF-16 code units (Qt's characters) the character that starts
// with `lead` is in a UTF-8 text: two for the four bytes of one outside the
// basic plane.
int Utf8Units(unsigned char lead) { return lead >= 0xF0 ? 2 : 1; }
size_t Utf8Length(unsigned char lead) { return lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4; }

}  // namespace

Memo::Memo(QWidget* parent) : QPlainTextEdit(parent) {
    setLineWrapMode(QPlainTextEdit::WidgetWidth);
    setTabChangesFocus(true);
    // Qt's document reports each edit, then that its text changed.
    connect(document(), &QTextDocument::contentsChange, this, [this](int position, int removed, int added) {
        if (!setting_) Edited(position, removed, added);
    });
    connect(this, &QPlainTextEdit::textChanged, this, [this] {
        if (setting_) return;
        // What typing, pasting and dropping refuse can still come through the
        // accessibility interface.
        if (refused_) {
            refused_ = false;
            Beep();
            const std::string shown = bytes_;
            Show(shown);
            return;
        }
        // Qt also signals changes that leave the text as it was.
        if (!edited_) return;
        edited_ = false;
        Dispatch(OnChange, this);
    });
}

const std::string& Memo::Text() const {
    static const std::string none;
    return held_ ? bytes_ : none;
}

std::optional<std::string> Memo::DocumentBytes() const {
    // The raw text keeps no-break spaces, which plain text would turn into
    // spaces; its line breaks are paragraph or line separators.
    QString raw = document()->toRawText();
    raw.replace(QChar::ParagraphSeparator, QStringLiteral("\r\n"));
    raw.replace(QChar::LineSeparator, QStringLiteral("\r\n"));
    return conversion_.ToBytes(raw);
}

size_t Memo::ByteOf(int position) {
    const bool utf8 = conversion_.encoding() == TextConversion::Encoding::Utf8;
    int at = 0;
    size_t byte = 0;
    if (position >= anchorPosition_) {
        at = anchorPosition_;
        byte = anchorByte_;
    }
    while (at < position) {
        if (byte >= bytes_.size()) return std::string::npos;
        const auto c = static_cast<unsigned char>(bytes_[byte]);
        if (c == '\r' && byte + 1 < bytes_.size() && bytes_[byte + 1] == '\n') {
            byte += 2;
            ++at;
        } else if (utf8) {
            byte += Utf8Length(c);
            at += Utf8Units(c);
        } else {
            ++byte;
            ++at;
        }
    }
    // Within a character: no place in the bytes.
    if (at != position || byte > bytes_.size()) return std::string::npos;
    return byte;
}

void Memo::Edited(int position, int removed, int added) {
    const int length = document()->characterCount() - 1;  // without the end Qt counts
    const auto whole = [this, length] {
        std::optional<std::string> now = DocumentBytes();
        if (!now) {
            refused_ = true;
            return;
        }
        edited_ = edited_ || !held_ || *now != bytes_;
        bytes_ = std::move(*now);
        held_ = true;
        anchorPosition_ = 0;
        anchorByte_ = 0;
        length_ = length;
    };
    if (!held_) return whole();
    // Some edits count the document's end among the characters they
    // changed.
    removed = std::min(removed, length_ - position);
    added = std::min(added, length - position);
    if (position < 0 || removed < 0 || added < 0 || length_ - removed + added != length) return whole();
    const size_t begin = ByteOf(position);
    if (begin == std::string::npos) return whole();
    anchorPosition_ = position;
    anchorByte_ = begin;
    const size_t end = ByteOf(position + removed);
    if (end == std::string::npos) return whole();
    QTextCursor cursor(document());
    cursor.setPosition(position);
    cursor.setPosition(position + added, QTextCursor::KeepAnchor);
    // A line break of Qt's document reads as a paragraph separator.
    QString typed = cursor.selectedText();
    if (removed == added) {
        // Qt also reports a range laid out anew, its characters unchanged:
        // the characters it shows as line breaks are then no edit.
        QString before = conversion_.ToText(std::string_view(bytes_).substr(begin, end - begin));
        before.replace(QStringLiteral("\r\n"), QChar(QChar::ParagraphSeparator));
        for (const char16_t breaks : {u'\uFDD0', u'\uFDD1'}) before.replace(QChar(breaks), QChar::ParagraphSeparator);
        if (before == typed) {
            anchorPosition_ = position + added;
            anchorByte_ = end;
            return;
        }
    }
    typed.replace(QChar::ParagraphSeparator, QStringLiteral("\r\n"));
    std::optional<std::string> bytes = conversion_.ToBytes(typed);
    if (!bytes) {
        refused_ = true;
        return;
    }
    if (bytes_.compare(begin, end - begin, *bytes) != 0) {
        bytes_.replace(begin, end - begin, *bytes);
        edited_ = true;
    }
    anchorPosition_ = position + added;
    anchorByte_ = begin + bytes->size();
    length_ = length;
}

bool Memo::Refused(const QString& typed) const {
    if (typed.isEmpty() || conversion_.Holds(typed)) return false;
    Beep();
    return true;
}

void Memo::SetConversion(TextConversion conversion) {
    // The same characters, in the bytes of the new encoding.
    if (held_) {
        if (std::optional<std::string> moved = conversion.ToBytes(conversion_.ToText(bytes_))) {
            bytes_ = std::move(*moved);
        } else {
            held_ = false;
        }
    }
    conversion_ = conversion;
    anchorPosition_ = 0;
    anchorByte_ = 0;
}

void Memo::SetEditable(bool editable) {
    editable_ = editable;
    setReadOnly(!editable_ || tooLong_);
}

runtime::Status Memo::SetText(std::string_view newText) {
    if (newText.size() > kCapacity) {
        Show({});
        tooLong_ = true;
        SetEditable(editable_);
        return runtime::Status::Fail("Le texte dépasse la capacité du mémo");
    }
    if (tooLong_) {
        tooLong_ = false;
        SetEditable(editable_);
    }
    if (held_ && bytes_ == newText) return {};
    Show(newText);
    return Invoke(OnChange);
}

void Memo::Show(std::string_view text) {
    // Qt's document breaks its lines at LF; the bytes at CR LF.
    std::string lines, bytes;
    lines.reserve(text.size());
    bytes.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '\r' || c == '\n') {
            lines += '\n';
            bytes += "\r\n";
            if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
        } else {
            lines += c;
            bytes += c;
        }
    }
    setting_ = true;
    setPlainText(conversion_.ToText(lines));
    setting_ = false;
    bytes_ = std::move(bytes);
    held_ = true;
    refused_ = false;
    edited_ = false;
    anchorPosition_ = 0;
    anchorByte_ = 0;
    length_ = document()->characterCount() - 1;
    // Bytes that are not UTF-8 show as replacements (see TextConversion),
    // which are what the field then holds.
    if (conversion_.encoding() == TextConversion::Encoding::Utf8 && runtime::FindNonUtf8(bytes_) != std::string::npos) {
        held_ = false;
        Edited(0, 0, 0);
        edited_ = false;
    }
}

void Memo::keyPressEvent(QKeyEvent* event) {
    if (Refused(event->text())) {
        event->accept();
        return;
    }
    // Shift+Enter breaks the line as Enter does, rather than putting a line
    // separator (U+2028) into the text.
    const bool enter = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
    if (enter && (event->modifiers() & Qt::ShiftModifier)) {
        QKeyEvent plain(event->type(), event->key(), event->modifiers() & ~Qt::ShiftModifier, event->text(),
                        event->isAutoRepeat(), static_cast<ushort>(event->count()));
        QPlainTextEdit::keyPressEvent(&plain);
        event->setAccepted(plain.isAccepted());
        return;
    }
    QPlainTextEdit::keyPressEvent(event);
}

void Memo::inputMethodEvent(QInputMethodEvent* event) {
    if (Refused(event->commitString())) {
        event->accept();
        return;
    }
    QPlainTextEdit::inputMethodEvent(event);
}

bool Memo::canInsertFromMimeData(const QMimeData* source) const {
    return source->hasText() && QPlainTextEdit::canInsertFromMimeData(source);
}

void Memo::insertFromMimeData(const QMimeData* source) {
    if (source->hasText() && Refused(source->text())) return;
    QPlainTextEdit::insertFromMimeData(source);
}

// --- SpinEdit --------------------------------------------------------------

SpinEdit::SpinEdit(QWidget* parent) : QWidget(parent) {
    InstallAccessibleInterfaces();
    edit_ = new QLineEdit(this);
    // The frame is the spin edit's, around the text and the arrows, so that
    // three digits fit the narrow field.
    edit_->setFrame(false);
    edit_->setValidator(new EncodingValidator(conversion_, edit_));
    edit_->installEventFilter(this);
    setFocusProxy(edit_);
    setFocusPolicy(Qt::StrongFocus);
    auto arrow = [this](Qt::ArrowType type, int step, const QString& name) {
        auto* button = new QToolButton(this);
        button->setArrowType(type);
        button->setAccessibleName(name);
        button->setAutoRepeat(true);
        // Clicking an arrow leaves the focus where it is: no exit.
        button->setFocusPolicy(Qt::NoFocus);
        connect(button, &QToolButton::clicked, this, [this, step] { StepBy(step); });
        return button;
    };
    up_ = arrow(Qt::UpArrow, 1, QStringLiteral("Augmenter"));
    down_ = arrow(Qt::DownArrow, -1, QStringLiteral("Diminuer"));
}

namespace {
// The width of the arrow buttons.
constexpr int kArrowsWidth = 13;
}  // namespace

int SpinEdit::FrameWidth() const { return style()->pixelMetric(QStyle::PM_DefaultFrameWidth, nullptr, this); }

void SpinEdit::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    QStyleOptionFrame frame;
    frame.initFrom(this);
    frame.rect = rect();
    frame.lineWidth = FrameWidth();
    frame.midLineWidth = 0;
    frame.state |= QStyle::State_Sunken;
    if (edit_->hasFocus()) frame.state |= QStyle::State_HasFocus;
    style()->drawPrimitive(QStyle::PE_PanelLineEdit, &frame, &painter, this);
}

void SpinEdit::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    const QRect inside = rect().adjusted(FrameWidth(), FrameWidth(), -FrameWidth(), -FrameWidth());
    const int arrows = std::min(kArrowsWidth, inside.width() / 2);
    const int right = inside.right() + 1 - arrows;
    const int half = inside.height() / 2;
    edit_->setGeometry(inside.left(), inside.top(), right - inside.left(), inside.height());
    up_->setGeometry(right, inside.top(), arrows, half);
    down_->setGeometry(right, inside.top() + half, arrows, inside.height() - half);
}

void SpinEdit::SetRange(int minValue, int maxValue) {
    min_ = minValue;
    max_ = maxValue;
}

int SpinEdit::Value() const {
    const runtime::Result<int32_t> number = runtime::StrToInt(Text());
    return number.ok() ? number.value() : min_;
}

void SpinEdit::SetValue(int value) { edit_->setText(QString::number(std::clamp(value, min_, max_))); }

std::string SpinEdit::Text() const { return Bytes(conversion_, edit_->text()); }

void SpinEdit::SetText(std::string_view text) { edit_->setText(conversion_.ToText(text)); }

void SpinEdit::StepBy(int steps) {
    SetValue(Value() + (steps > 0 ? 1 : steps < 0 ? -1 : 0));
    edit_->selectAll();
}

// Digits, "+", "-", the decimal separator and control characters other than
// Enter; anything else is discarded with a beep.
bool SpinEdit::FilterKey(QKeyEvent* event) {
    switch (event->key()) {
        case Qt::Key_Up: StepBy(1); return true;
        case Qt::Key_Down: StepBy(-1); return true;
        default: break;
    }
    const QString typed = event->text();
    const bool enter = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
    if (typed.isEmpty() && !enter) return false;
    const char16_t c = typed.isEmpty() ? u'\r' : typed.front().unicode();
    // Ctrl+V and the like are control characters, whatever text the platform
    // gives them.
    const bool control = c < 0x20 || c == 0x7F || (event->modifiers() & Qt::ControlModifier);
    const bool allowed =
        !enter && (control || (c >= u'0' && c <= u'9') || c == u'+' || c == u'-' || typed == QLocale().decimalPoint());
    if (allowed) return false;
    Beep();
    return true;
}

bool SpinEdit::eventFilter(QObject* watched, QEvent* event) {
    if (watched == edit_ && event->type() == QEvent::KeyPress) return FilterKey(static_cast<QKeyEvent*>(event));
    if (watched == edit_ && (event->type() == QEvent::FocusIn || event->type() == QEvent::FocusOut)) update();
    if (watched == edit_ && event->type() == QEvent::FocusOut) {
        const Qt::FocusReason reason = static_cast<QFocusEvent*>(event)->reason();
        // Another window activated or a menu opened is not leaving the field.
        if (reason != Qt::ActiveWindowFocusReason && reason != Qt::PopupFocusReason) {
            Dispatch(OnExit, this);
            if (Value() == 0) SetText("1");
        }
    }
    return QWidget::eventFilter(watched, event);
}

}  // namespace toolkit
