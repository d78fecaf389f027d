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
#include <QTextDocument>
#include <QToolButton>
#include <QValidator>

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

Memo::Memo(QWidget* parent) : QPlainTextEdit(parent) {
    setLineWrapMode(QPlainTextEdit::WidgetWidth);
    setTabChangesFocus(true);
    connect(this, &QPlainTextEdit::textChanged, this, [this] {
        if (setting_) return;
        std::optional<std::string> now = Bytes();
        // What typing, pasting and dropping refuse can still come through the
        // accessibility interface.
        if (!now) {
            Beep();
            const std::string shown = shown_;
            Show(shown);
            return;
        }
        // Qt also signals changes that leave the text as it was.
        if (*now == shown_) return;
        shown_ = std::move(*now);
        Dispatch(OnChange, this);
    });
}

std::string Memo::Text() const { return Bytes().value_or(std::string()); }

std::optional<std::string> Memo::Bytes() const {
    // The raw text keeps no-break spaces, which plain text would turn into
    // spaces; its line breaks are paragraph or line separators.
    QString raw = document()->toRawText();
    raw.replace(QChar::ParagraphSeparator, QStringLiteral("\r\n"));
    raw.replace(QChar::LineSeparator, QStringLiteral("\r\n"));
    return conversion_.ToBytes(raw);
}

bool Memo::Refused(const QString& typed) const {
    if (typed.isEmpty() || conversion_.Holds(typed)) return false;
    Beep();
    return true;
}

void Memo::SetConversion(TextConversion conversion) {
    conversion_ = conversion;
    // So that a signal of Qt's that leaves the text as it was is still no
    // change.
    if (std::optional<std::string> now = Bytes()) shown_ = std::move(*now);
}

runtime::Status Memo::SetText(std::string_view newText) {
    if (Bytes() == newText) return {};
    Show(newText);
    return Invoke(OnChange);
}

void Memo::Show(std::string_view text) {
    std::string lines;
    lines.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '\r') {
            lines += '\n';
            if (i + 1 < text.size() && text[i + 1] == '\n') ++i;
        } else {
            lines += c;
        }
    }
    setting_ = true;
    setPlainText(conversion_.ToText(lines));
    setting_ = false;
    shown_ = Text();
}

void Memo::keyPressEvent(QKeyEvent* event) {
    if (Refused(event->text())) {
        event->accept();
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
    case Qt::Key_Up:
        StepBy(1);
        return true;
    case Qt::Key_Down:
        StepBy(-1);
        return true;
    default:
        break;
    }
    const QString typed = event->text();
    const bool enter = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
    if (typed.isEmpty() && !enter) return false;
    const char16_t c = typed.isEmpty() ? u'\r' : typed.front().unicode();
    // Ctrl+V and the like are control characters, whatever text the platform
    // gives them.
    const bool control = c < 0x20 || c == 0x7F || (event->modifiers() & Qt::ControlModifier);
    const bool allowed = !enter && (control || (c >= u'0' && c <= u'9') || c == u'+' || c == u'-' ||
                                    typed == QLocale().decimalPoint());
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
