// The fields that show document texts: the one-line edit, the memo and the
// spin edit. They take and give a document's bytes, read through the
// TextConversion they are given (Windows-1252 until then); a character the
// encoding cannot hold is refused where it is typed, pasted or dropped, with
// a beep, so what a field shows is always what the document holds.
//
// Setting a field's text from a handler runs its change handler at once,
// nested, and only when the new text differs from the one shown.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include <QAbstractButton>
#include <QLineEdit>
#include <QPlainTextEdit>

#include "toolkit/ansi_text.h"
#include "toolkit/application.h"

namespace toolkit {

class Edit : public QLineEdit {
public:
    explicit Edit(QWidget* parent);
    // How the bytes read; given before the field shows a document's text,
    // and again when the document's encoding changes: the text shown stays,
    // and reads in the new encoding.
    void SetConversion(TextConversion conversion) { conversion_ = conversion; }
    std::string Text() const;
    // A failure of the nested OnChange is shown at once and the caller goes
    // on, which is why nothing is returned.
    void SetText(std::string_view text);
    // Runs on every change the user makes (typed, or through the
    // accessibility interface) and on SetText.
    Event OnChange;

private:
    // Shows `text` without running OnChange.
    void Show(const QString& text);

    TextConversion conversion_;
    bool setting_ = false;
    QString shown_;
};

// Several lines, wrapped to the field's width for display only. The text is
// its lines joined by CR LF.
//
// The field keeps the bytes it was given, its line breaks made CR LF, and
// what the user changes is changed in them in place: a text only shown
// reads back as the same bytes whatever characters it holds (U+2028 and
// U+2029, which Qt would show as line breaks, NUL, controls, U+FEFF), and a
// keystroke costs what it changed, not the whole text.
//
// A text longer than kCapacity bytes is not shown: the field, empty, takes
// nothing typed until it is given a text it can show, and the text stays
// where it was, untouched.
class Memo : public QPlainTextEdit {
public:
    // The longest text the field shows, in bytes: a keystroke at the end of
    // it, one wrapped line, still answers within 50 ms, Qt laying the line
    // out anew (bench/editor_bench.cpp measured 46 ms here, 50 ms at 480
    // KiB; the margin is the figure's move from run to run).
    static constexpr size_t kCapacity = size_t{448} << 10;

    explicit Memo(QWidget* parent);
    // Whether the user may change the text; a field showing no text because
    // it was too long takes nothing in any case.
    void SetEditable(bool editable);
    // The text shown stays; from now on it reads in `conversion`.
    void SetConversion(TextConversion conversion);
    // The bytes shown; empty when the text shown has no bytes in the
    // encoding (it was shown before the encoding changed).
    const std::string& Text() const;
    // CR LF, a lone CR and a lone LF all break a line. A failure of the nested
    // OnChange is returned, so that it ends the caller too; a text longer
    // than kCapacity fails with "Le texte dépasse la capacité du mémo",
    // without OnChange.
    [[nodiscard]] runtime::Status SetText(std::string_view text);
    Event OnChange;

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void inputMethodEvent(QInputMethodEvent* event) override;
    bool canInsertFromMimeData(const QMimeData* source) const override;
    void insertFromMimeData(const QMimeData* source) override;

private:
    bool editable_ = true;
    bool tooLong_ = false;
    // Characters [position, position + removed) of the text shown became
    // `added` characters, as Qt's document reports an edit.
    void Edited(int position, int removed, int added);
    // The bytes of the text Qt's document shows, read whole; nothing when it
    // holds a character outside the encoding.
    std::optional<std::string> DocumentBytes() const;
    // The byte of bytes_ where character `position` of the text shown (in
    // UTF-16 code units, a line break one) starts.
    size_t ByteOf(int position);
    // Whether `typed` is refused (with a beep).
    bool Refused(const QString& typed) const;
    // Shows `text` without running OnChange.
    void Show(std::string_view text);

    TextConversion conversion_;
    bool setting_ = false;
    // The text shown, as bytes, and whether the text shown has bytes at all.
    std::string bytes_;
    bool held_ = true;
    // Set by an edit that brought a character outside the encoding.
    bool refused_ = false;
    bool edited_ = false;
    // Where the last edit was: a character position and its byte in bytes_,
    // from which the next one is found.
    int anchorPosition_ = 0;
    size_t anchorByte_ = 0;
    // The characters of the text shown, in UTF-16 code units, a line break
    // one.
    int length_ = 0;
};

// A number field with arrow buttons, both inside one frame. Its text may be
// anything typed or pasted (within MaxLength); Value reads it as a number.
class SpinEdit : public QWidget {
public:
    explicit SpinEdit(QWidget* parent);
    void SetConversion(TextConversion conversion) { conversion_ = conversion; }
    void SetRange(int minValue, int maxValue);
    int MinValue() const { return min_; }
    int MaxValue() const { return max_; }
    void SetMaxLength(int length) { edit_->setMaxLength(length); }
    // The text as an integer; text that is not a number counts as MinValue.
    int Value() const;
    // Shows `value` held to MinValue..MaxValue.
    void SetValue(int value);
    std::string Text() const;
    void SetText(std::string_view text);
    // Runs when the focus leaves the field for another control; afterwards a
    // value of 0 is shown as "1".
    Event OnExit;

    // The arrow keys and the arrow buttons: one step up or down, within
    // MinValue..MaxValue.
    void StepBy(int steps);

    QLineEdit* editor() const { return edit_; }
    QAbstractButton* upButton() const { return up_; }
    QAbstractButton* downButton() const { return down_; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    bool FilterKey(QKeyEvent* event);
    int FrameWidth() const;

    TextConversion conversion_;
    QLineEdit* edit_;
    QAbstractButton* up_;
    QAbstractButton* down_;
    int min_ = 0;
    int max_ = 100;
};

}  // namespace toolkit
