// The controls' own rules: what runs their events, the refusal of characters
// outside Windows-1252, the list and slider properties, the spin edit's keys.
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <QAccessible>
#include <QPaintEvent>
#include <QPushButton>
#include <QScreen>
#include <QScrollBar>
#include <QTest>

#include "toolkit/ansi_text.h"
#include "toolkit/form.h"
#include "toolkit/list_controls.h"
#include "toolkit/text_controls.h"
#include "toolkit/text_list_model.h"
#include "toolkit_testing.h"

using runtime::Status;

namespace {

// Where the slider draws its thumb at `position`.
QRect ThumbAt(toolkit::TrackBar* bar, int position) {
    // The option is filled by hand instead of taken from the slider, so the place of the thumb can
    // be asked for at a position the slider is not at.
    QStyleOptionSlider option;
    option.initFrom(bar);
    // The groove keeps clear of the slider's ends.
    option.rect.adjust(toolkit::TrackBar::EndMargin, 0, -toolkit::TrackBar::EndMargin, 0);
    option.orientation = Qt::Horizontal;
    option.minimum = bar->Min();
    option.maximum = bar->Max();
    option.sliderPosition = option.sliderValue = position;
    return bar->style()->subControlRect(QStyle::CC_Slider, &option, QStyle::SC_SliderHandle, bar);
}

// A list of texts of its own, each change announced as a document's owner
// announces it.
class Texts final : public toolkit::TextSource {
public:
    explicit Texts(std::vector<std::string> texts = {}) : texts_(std::move(texts)) {}
    int Count() const override { return static_cast<int>(texts_.size()); }
    // There is no range check: the row must lie between 0 and Count() - 1.
    std::string Text(int row) const override { return texts_[static_cast<size_t>(row)]; }
    Status SetText(int row, std::string_view text) override {
        texts_[static_cast<size_t>(row)] = std::string(text);
        model.Changed(row);
        return {};
    }
    void Add(const std::string& text) {
        // Qt's models need the change announced before the data moves and closed after it. The new
        // row takes the index Count() has before the push: with three texts, row 3.
        model.BeginInsert(Count(), Count());
        texts_.push_back(text);
        model.EndInsert();
    }
    void Insert(int row, const std::string& text) {
        model.BeginInsert(row, row);
        texts_.insert(texts_.begin() + row, text);
        model.EndInsert();
    }
    void Delete(int row) {
        model.BeginRemove(row, row);
        texts_.erase(texts_.begin() + row);
        model.EndRemove();
    }
    void SetAll(std::vector<std::string> texts) {
        // A reset says nothing about which rows survive, so a list drops its selection even when
        // the same text comes back at the same row.
        model.BeginReset();
        texts_ = std::move(texts);
        model.EndReset();
    }

    toolkit::TextListModel model{*this, toolkit::TextConversion()};

private:
    std::vector<std::string> texts_;
};

// visualRect gives viewport coordinates, so the clicks made with this point go to
// list->viewport(), not to the list.
QPoint RowCentre(toolkit::ListBox* list, int row) { return list->visualRect(list->model()->index(row, 0)).center(); }

// `widget` as its window shows it on the screen.
QImage OnScreen(QWidget* widget) {
    // Takes the pixels already on the screen, where Drawn makes the widget paint again; a
    // difference between the two is an area the list failed to update. The grab goes through the
    // window, because a child widget need not have a native window of its own. Both images are
    // converted to one format so that they compare pixel by pixel.
    QWidget* window = widget->window();
    const QRect area(widget->mapTo(window, QPoint()), widget->size());
    return window->screen()
        ->grabWindow(window->winId(), area.x(), area.y(), area.width(), area.height())
        .toImage()
        .convertToFormat(QImage::Format_RGB32);
}

QStringList Changes(std::initializer_list<const char*> changes) {
    QStringList list;
    for (const char* change : changes) list << QString::fromLatin1(change);
    return list;
}

// `widget` drawn afresh, whole.
QImage Drawn(QWidget* widget) { return widget->grab().toImage().convertToFormat(QImage::Format_RGB32); }

}  // namespace

// Qt Test runs the private slots in the order they are declared. A slot ending in _data fills a
// table, and the slot of the same name without that ending runs once for each row of it.
class ControlsTest : public QObject {
    Q_OBJECT

private slots:
    void ansiTextRoundTripsEveryByte();
    void charactersOutsideTheCodePageAreRefused_data();
    void charactersOutsideTheCodePageAreRefused();
    void utf8ConversionHoldsEveryCharacter();
    void listBoxClicksComeFromTheUserOnly();
    void listBoxKeepsItsSelection_data();
    void listBoxKeepsItsSelection();
    void listBoxScreenReaderSelectionIsOneClick();
    void listBoxItemErrors();
    void listBoxShowsItsRowsAfterEachChange_data();
    void listBoxShowsItsRowsAfterEachChange();
    void listBoxMovesTheRowsItKeeps_data();
    void listBoxMovesTheRowsItKeeps();
    void comboBoxChangesOnlyWhenTheUserChooses();
    void trackBarChangesOnUserMovesOnly();
    void trackBarRefusesOutOfRange();
    void trackBarTicksSitUnderTheThumb();
    void spinEditKeyFilter_data();
    void spinEditKeyFilter();
    void spinEditArrowsStepWithoutExitHandler();
    void spinEditExitHandlerRunsOnFocusLoss();
};

void ControlsTest::ansiTextRoundTripsEveryByte() {
    std::string every;
    for (int b = 0; b < 256; ++b) every.push_back(static_cast<char>(b));
    const QString text = toolkit::FromAnsi(every);
    QCOMPARE(text.size(), qsizetype{256});
    // In Latin-1 the byte 0x80 would be U+0080. The euro sign shows that the conversion is
    // Windows-1252.
    QCOMPARE(text.at(0x80), QChar(0x20AC));  // the euro sign
    QCOMPARE(toolkit::ToAnsi(text), std::optional<std::string>(every));
    // A character without a byte gives an empty optional, not a "?" in its place. The next line
    // does the same with one that takes two UTF-16 units.
    QCOMPARE(toolkit::ToAnsi(QStringLiteral("Ω")), std::optional<std::string>());
    QCOMPARE(toolkit::ToAnsi(QString::fromUtf8("\xF0\x9F\x98\x80")), std::optional<std::string>());
}

void ControlsTest::charactersOutsideTheCodePageAreRefused_data() {
    QTest::addColumn<bool>("memo");
    QTest::addColumn<bool>("paste");
    QTest::addColumn<bool>("utf8");
    QTest::newRow("edit, typed") << false << false << false;
    QTest::newRow("edit, pasted") << false << true << false;
    QTest::newRow("memo, typed") << true << false << false;
    QTest::newRow("memo, pasted") << true << true << false;
    QTest::newRow("edit, typed, UTF-8") << false << false << true;
    QTest::newRow("memo, pasted, UTF-8") << true << true << true;
}

void ControlsTest::charactersOutsideTheCodePageAreRefused() {
    QFETCH(bool, memo);
    QFETCH(bool, paste);
    QFETCH(bool, utf8);
    toolkit::ScriptedDesktop desktop;
    toolkit::Form form;
    form.SetClientSize(200, 100);
    auto* edit = new toolkit::Edit(&form);
    auto* text = new toolkit::Memo(&form);
    if (utf8) {
        const toolkit::TextConversion conversion(toolkit::TextConversion::Encoding::Utf8);
        edit->SetConversion(conversion);
        text->SetConversion(conversion);
    }
    text->setGeometry(0, 30, 200, 60);
    // The two branches have different pointer types. The cast of one gives the expression a common
    // type.
    QWidget* field = memo ? static_cast<QWidget*>(text) : edit;
    auto shown = [&] { return memo ? text->Text() : edit->Text(); };
    int changes = 0;
    // Both fields share the counter, but only the one under test receives input. The comma
    // expression counts first and then returns the Status the event needs.
    edit->OnChange = text->OnChange = [&] { return ++changes, Status(); };
    QVERIFY(toolkit_testing::ShowActive(form));
    field->setFocus();

    // "€" and "é" are in the code page; "Ω" is not.
    auto type = [&](const QString& s) {
        if (paste) {
            toolkit_testing::Paste(field, s);
        } else {
            toolkit_testing::Type(field, s);
        }
    };
    type(QStringLiteral("€é"));
    // The same two characters are two bytes in Windows-1252 and five in UTF-8.
    QCOMPARE(shown(), std::string(utf8 ? "\xE2\x82\xAC\xC3\xA9" : "\x80\xE9"));
    // The count is kept, not checked, so what follows holds whether the two characters came as one
    // change or as two.
    const int accepted = changes;
    QCOMPARE(desktop.beeps(), 0);

    // UTF-8 holds every character.
    type(paste ? QStringLiteral("aΩb") : QStringLiteral("Ω"));
    if (utf8) {
        // The literals are cut around "a" and "b" because both are hex digits and would be read as
        // part of the \xA9 before them.
        QCOMPARE(shown(), std::string(paste ? "\xE2\x82\xAC\xC3\xA9"
                                              "a\xCE\xA9"
                                              "b"
                                            : "\xE2\x82\xAC\xC3\xA9\xCE\xA9"));
        QCOMPARE(desktop.beeps(), 0);
        QVERIFY(changes > accepted);
        return;
    }
    // One foreign character refuses the whole input: of the pasted "aΩb", neither "a" nor "b" gets
    // in. It makes one beep, and no change event runs.
    QCOMPARE(shown(), std::string("\x80\xE9"));
    QCOMPARE(desktop.beeps(), 1);
    QCOMPARE(changes, accepted);
}

// UTF-8 bytes as text and back: every character, a fault shown as U+FFFD
// and never refused; only half of a surrogate pair has no bytes.
void ControlsTest::utf8ConversionHoldsEveryCharacter() {
    const toolkit::TextConversion utf8(toolkit::TextConversion::Encoding::Utf8);
    // Characters of two, three, three and four bytes, then a NUL added by its count because a
    // literal would end there: 13 bytes, which make 6 UTF-16 units.
    const std::string bytes = "\xC3\xA9\xE2\x82\xAC\xE4\xB8\xAD\xF0\x9F\x98\x80" + std::string(1, '\0');
    const QString text = QStringLiteral("é€中") + QString::fromUcs4(U"\U0001F600", 1) + QChar(0);
    QCOMPARE(utf8.ToText(bytes), text);
    QCOMPARE(utf8.ToBytes(text), std::optional<std::string>(bytes));
    // C3 is followed by "b" instead of a continuation byte and becomes one U+FFFD, while "b" is
    // kept. E9 is cut short by F0 and gives another, and F0 9F, cut short by "c", gives a single
    // one for its two bytes.
    QCOMPARE(utf8.ToText("a\xC3"
                         "b\xE9\xF0\x9F"
                         "c"),
             QStringLiteral("a\uFFFDb\uFFFD\uFFFDc"));
    // U+FFFD is a character like the others on the way back, so a faulty byte shown as text and
    // converted again becomes EF BF BD, not the byte it was.
    QCOMPARE(utf8.ToBytes(QStringLiteral("a\uFFFD")), std::optional<std::string>("a\xEF\xBF\xBD"));
    // A high half alone, a low half before a letter, and a high half after one: none is a whole
    // pair.
    for (const QString& half : {QString(QChar(0xD83D)), QString(QChar(0xDE00)) + QLatin1Char('a'),
                                QLatin1Char('a') + QString(QChar(0xD83D))}) {
        QVERIFY(!utf8.Holds(half));
    }
    QVERIFY(!toolkit::TextConversion().Holds(QStringLiteral("中")));
}

void ControlsTest::listBoxClicksComeFromTheUserOnly() {
    toolkit::Form form;
    form.SetClientSize(200, 200);
    auto* list = new toolkit::ListBox(&form);
    list->setGeometry(0, 0, 200, 185);
    list->SetItemHeight(13);
    std::vector<int> clicks;
    int doubleClicks = 0;
    // The handler records ItemIndex() as it runs, so the test also sees that the index is already
    // the new one at that moment.
    list->OnClick = [&] { return clicks.push_back(list->ItemIndex()), Status(); };
    list->OnDblClick = [&] { return ++doubleClicks, Status(); };
    Texts texts({"un", "deux", "trois", "quatre"});
    list->SetModel(&texts.model);
    list->SetItemIndex(2);
    // Removing an item before the selected one moves the selection with it;
    // removing the selected one leaves nothing selected.
    texts.Delete(0);
    // The selected "trois" moves from row 2 to row 1. Deleting row 1 next removes "trois" itself.
    QCOMPARE(list->ItemIndex(), 1);
    texts.Delete(1);
    QCOMPARE(list->ItemIndex(), -1);
    texts.Add("cinq");
    list->SetItemIndex(0);
    // "un" would be at the selected row 0 again, yet the reset leaves nothing selected.
    texts.SetAll({"un", "deux", "trois"});
    QCOMPARE(list->ItemIndex(), -1);
    // Selecting from code, deleting, adding and resetting have run no OnClick so far.
    QVERIFY(clicks.empty());

    QVERIFY(toolkit_testing::ShowActive(form));
    list->setFocus();
    const QPoint second = RowCentre(list, 1);
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, second);
    QCOMPARE(clicks, (std::vector<int>{1}));
    // Clicking the selected item again is a click too.
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, second);
    QCOMPARE(clicks, (std::vector<int>{1, 1}));
    // Moving the selection with a key counts as a click, as the mouse does.
    QTest::keyClick(list, Qt::Key_Down);
    QCOMPARE(clicks, (std::vector<int>{1, 1, 2}));
    // A double click is a press, a release, a second press seen as a double
    // click, and a release.
    const QPoint first = RowCentre(list, 0);
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, first);
    QTest::mouseDClick(list->viewport(), Qt::LeftButton, {}, first);
    QTest::mouseRelease(list->viewport(), Qt::LeftButton, {}, first);
    QCOMPARE(doubleClicks, 1);
    QCOMPARE(list->ItemIndex(), 0);
    QCOMPARE(list->visualRect(list->model()->index(2, 0)).height(), 13);
}

void ControlsTest::listBoxKeepsItsSelection_data() {
    QTest::addColumn<QString>("gesture");
    QTest::newRow("click below the items") << QStringLiteral("blank");
    QTest::newRow("Ctrl+click on the selected item") << QStringLiteral("ctrl-click");
    QTest::newRow("Ctrl+Space") << QStringLiteral("ctrl-space");
    QTest::newRow("right click on another item") << QStringLiteral("right-click");
    QTest::newRow("screen reader: Table.removeRowSelection") << QStringLiteral("unselect-row");
    QTest::newRow("screen reader: Toggle on the selected item") << QStringLiteral("toggle");
}

void ControlsTest::listBoxKeepsItsSelection() {
    QFETCH(QString, gesture);
    toolkit::Form form;
    form.SetClientSize(200, 200);
    auto* list = new toolkit::ListBox(&form);
    list->setGeometry(0, 0, 200, 185);
    list->SetItemHeight(13);
    Texts texts({"un", "deux", "trois"});
    list->SetModel(&texts.model);
    int clicks = 0;
    list->OnClick = [&] { return ++clicks, Status(); };
    QVERIFY(toolkit_testing::ShowActive(form));
    list->setFocus();
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, RowCentre(list, 1));
    QCOMPARE(list->ItemIndex(), 1);
    // The click that selected row 1 ran the handler. The count starts again so that only the
    // gesture is measured.
    clicks = 0;

    if (gesture == QStringLiteral("blank")) {
        // Three rows of 13 pixels end at 39, so y = 150 is well below the last item.
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, QPoint(50, 150));
    } else if (gesture == QStringLiteral("ctrl-click")) {
        QTest::mouseClick(list->viewport(), Qt::LeftButton, Qt::ControlModifier, RowCentre(list, 1));
    } else if (gesture == QStringLiteral("ctrl-space")) {
        QTest::keyClick(list, Qt::Key_Space, Qt::ControlModifier);
    } else if (gesture == QStringLiteral("unselect-row")) {
        QAccessible::queryAccessibleInterface(list)->tableInterface()->unselectRow(1);
    } else if (gesture == QStringLiteral("toggle")) {
        // The selected row is toggled through its accessible cell, which for a plain list would
        // clear the selection.
        QAccessibleInterface* cell = QAccessible::queryAccessibleInterface(list)->tableInterface()->cellAt(1, 0);
        cell->actionInterface()->doAction(QAccessibleActionInterface::toggleAction());
    } else {
        QTest::mouseClick(list->viewport(), Qt::RightButton, {}, RowCentre(list, 2));
    }
    QCOMPARE(list->ItemIndex(), 1);
    QVERIFY(clicks <= 1);  // a click on the selected item is still a click
    // Ctrl+click may run the handler once. For the other gestures the count must be 0, since a 1
    // fails this comparison.
    if (clicks == 1) QCOMPARE(gesture, QStringLiteral("ctrl-click"));
}

// A screen reader selects a row by clearing the selection and adding the
// row, two calls: the list makes them one change, one click on that row,
// and the current row follows it.
void ControlsTest::listBoxScreenReaderSelectionIsOneClick() {
    toolkit::Form form;
    auto* list = new toolkit::ListBox(&form);
    Texts texts({"un", "deux", "trois"});
    list->SetModel(&texts.model);
    std::vector<int> clicks;
    list->OnClick = [&] { return clicks.push_back(list->ItemIndex()), Status(); };
    // The form is not shown in this test: the selection goes through the accessibility interface,
    // without mouse, keyboard or focus.
    QAccessibleTableInterface* table = QAccessible::queryAccessibleInterface(list)->tableInterface();
    QVERIFY(table);
    QVERIFY(table->selectRow(2));
    // The handler saw row 2, not the empty selection that exists between the two calls.
    QCOMPARE(clicks, (std::vector<int>{2}));
    QVERIFY(table->selectRow(0));
    QCOMPARE(clicks, (std::vector<int>{2, 0}));
    QCOMPARE(list->currentIndex().row(), 0);
    QCOMPARE(table->selectedRows(), QList<int>{0});
    // Toggling a row that is not selected selects it in place of row 0, and again counts as one
    // click.
    table->cellAt(1, 0)->actionInterface()->doAction(QAccessibleActionInterface::toggleAction());
    QCOMPARE(clicks, (std::vector<int>{2, 0, 1}));
    QCOMPARE(table->selectedRows(), QList<int>{1});
    // From code, as ever, nothing runs.
    list->SetItemIndex(-1);
    QCOMPARE(list->ItemIndex(), -1);
    QCOMPARE(clicks.size(), size_t{3});
}

void ControlsTest::listBoxItemErrors() {
    toolkit::Form form;
    auto* list = new toolkit::ListBox(&form);
    // No model is set yet, so even index 0 is out of range. The message carries the index as it
    // was asked for.
    QCOMPARE(list->Item(0).message(), std::string("Index de liste hors limites (0)"));
    Texts texts({"\xE9t\xE9"});
    list->SetModel(&texts.model);
    // Item gives the bytes as stored, where the model gives the view text: the byte E9 is "é" in
    // Windows-1252.
    QCOMPARE(list->Item(0).value(), std::string("\xE9t\xE9"));
    QCOMPARE(list->model()->index(0, 0).data().toString(), QStringLiteral("été"));
    QVERIFY(list->SetItem(0, "hiver").ok());
    QCOMPARE(list->Item(0).value(), std::string("hiver"));
    QCOMPARE(list->model()->index(0, 0).data().toString(), QStringLiteral("hiver"));
    QCOMPARE(list->Item(1).message(), std::string("Index de liste hors limites (1)"));
    QCOMPARE(list->SetItem(-1, "x").message(), std::string("Index de liste hors limites (-1)"));
}

// The list draws again only what a change alters: the rows it touches, the
// rows that come into view, the scroll bar when its slider moves. After
// each change the screen shows what the list would draw afresh. A change
// marked "!" is followed by another control drawn at once, as a button
// pressed draws itself, before the event loop runs.
void ControlsTest::listBoxShowsItsRowsAfterEachChange_data() {
    QTest::addColumn<int>("rows");
    QTest::addColumn<QStringList>("changes");
    QTest::newRow("a row appended below the rows shown") << 40 << Changes({"add"});
    QTest::newRow("a row appended, scrolled to, removed") << 40 << Changes({"add", "end", "remove-last"});
    QTest::newRow("a row removed among those shown") << 40 << Changes({"remove-second", "remove-second"});
    QTest::newRow("the first row, selected, removed")
        << 40 << Changes({"click-top", "remove-first", "click-top", "remove-first!", "click-top!", "remove-first"});
    QTest::newRow("a row inserted among those shown")
        << 40 << Changes({"click-top", "insert-second", "insert-second!"});
    QTest::newRow("rows inserted and removed above the rows shown")
        << 40 << Changes({"page-down", "insert-second", "remove-first", "remove-first!", "insert-second!"});
    QTest::newRow("the first row removed, the list scrolled to its end")
        << 40 << Changes({"end", "remove-first", "remove-first"});
    // 16 rows of 13 pixels take 208, more than the list's height of 185. After three removals, 13
    // rows take 169 and fit without a bar.
    QTest::newRow("rows removed until the scroll bar goes")
        << 16 << Changes({"end", "remove-last", "remove-last", "remove-last"});
    QTest::newRow("a page down, back to the top") << 40 << Changes({"page-down", "home"});
    QTest::newRow("a long list grows and shrinks at its end")
        << 10000 << Changes({"end", "add", "end", "remove-last", "add!", "end!", "remove-last!"});
    QTest::newRow("a short list grows at its end, drawn at once") << 20 << Changes({"end", "add!", "end!", "home!"});
}

void ControlsTest::listBoxShowsItsRowsAfterEachChange() {
    QFETCH(int, rows);
    QFETCH(QStringList, changes);
    toolkit::Form form;
    form.SetClientSize(260, 200);
    auto* list = new toolkit::ListBox(&form);
    list->setGeometry(0, 0, 200, 185);
    list->SetItemHeight(13);
    // Its only part is to be painted: repaint() on it stands for another control drawing itself
    // while the list still has updates waiting.
    auto* other = new QPushButton(QStringLiteral("autre"), &form);
    other->setGeometry(205, 0, 50, 25);
    std::vector<std::string> items;
    for (int i = 0; i < rows; ++i) items.push_back("ligne " + std::to_string(i));
    Texts texts(std::move(items));
    list->SetModel(&texts.model);
    QVERIFY(toolkit_testing::ShowActive(form));
    list->setFocus();
    // Lets the first full paint finish, so that the comparisons below are about the changes and
    // not about the opening of the window.
    QCoreApplication::processEvents();
    int added = 0;
    for (QString change : changes) {
        const bool atOnce = change.endsWith(u'!');
        // The mark is taken off before the name is compared with the branches below.
        if (atOnce) change.chop(1);
        if (change == QStringLiteral("add")) {
            texts.Add("nouvelle " + std::to_string(++added));
        } else if (change == QStringLiteral("remove-last")) {
            texts.Delete(texts.Count() - 1);
        } else if (change == QStringLiteral("remove-second")) {
            texts.Delete(1);
        } else if (change == QStringLiteral("remove-first")) {
            texts.Delete(0);
        } else if (change == QStringLiteral("insert-second")) {
            texts.Insert(1, "nouvelle " + std::to_string(++added));
        } else if (change == QStringLiteral("click-top")) {
            QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, QPoint(5, 5));
        } else if (change == QStringLiteral("end")) {
            QTest::keyClick(list, Qt::Key_End);
        } else if (change == QStringLiteral("home")) {
            QTest::keyClick(list, Qt::Key_Home);
        } else {
            // The last branch stands for "page-down", and a name that matches no other branch
            // lands here too.
            QTest::keyClick(list, Qt::Key_PageDown);
        }
        if (atOnce) {
            // repaint() draws at once, without the event loop, and the list is compared with no
            // event handled in between. What another control's paint brings to the screen must not
            // show the list half updated.
            other->repaint();
        } else {
            QCoreApplication::processEvents();
        }
        QVERIFY2(OnScreen(list->viewport()) == Drawn(list->viewport()),
                 qPrintable(QStringLiteral("rows after ") + change));
        QScrollBar* bar = list->verticalScrollBar();
        // The bar is hidden when the rows fit, as after the last removals from 16 rows, and there
        // is then nothing on the screen to compare.
        if (bar->isVisible()) {
            QVERIFY2(OnScreen(bar) == Drawn(bar), qPrintable(QStringLiteral("scroll bar after ") + change));
        }
    }
}

// A row inserted or removed moves the rows shown below it on the screen:
// what is drawn is the row that comes into view, and the row that takes the
// place of a removed current row (which becomes the current row), not the
// screenful of rows moved.
void ControlsTest::listBoxMovesTheRowsItKeeps_data() {
    // `top` is the scroll position, counted in rows; -1 in one of the other two columns means that
    // the row does no such change.
    QTest::addColumn<int>("top");
    QTest::addColumn<int>("removed");
    QTest::addColumn<int>("inserted");
    QTest::newRow("the first row removed, the current row") << 0 << 0 << -1;
    QTest::newRow("a row removed among those shown") << 0 << 1 << -1;
    QTest::newRow("a row inserted among those shown") << 0 << -1 << 1;
    QTest::newRow("a row removed above those shown") << 5 << 1 << -1;
    QTest::newRow("a row inserted above those shown") << 5 << -1 << 1;
}

void ControlsTest::listBoxMovesTheRowsItKeeps() {
    QFETCH(int, top);
    QFETCH(int, removed);
    QFETCH(int, inserted);
    toolkit::Form form;
    form.SetClientSize(260, 200);
    auto* list = new toolkit::ListBox(&form);
    list->setGeometry(0, 0, 200, 185);
    list->SetItemHeight(13);
    std::vector<std::string> items;
    for (int i = 0; i < 40; ++i) items.push_back("ligne " + std::to_string(i));
    Texts texts(std::move(items));
    list->SetModel(&texts.model);
    QVERIFY(toolkit_testing::ShowActive(form));
    list->verticalScrollBar()->setValue(top);
    QCoreApplication::processEvents();
    // What the list draws from now on.
    class Painted final : public QObject {
    public:
        // A region joins the rectangles painted, so a place painted twice counts once in the area
        // below.
        QRegion region;
        bool eventFilter(QObject*, QEvent* event) override {
            if (event->type() == QEvent::Paint) region += static_cast<QPaintEvent*>(event)->region();
            // False lets the event go on to the viewport, which has to paint as usual for the
            // screen comparison at the end.
            return false;
        }
    } painted;
    // Installed after the first paint is done, and taken off before the fresh drawing at the end,
    // whose paint would otherwise be recorded.
    list->viewport()->installEventFilter(&painted);
    if (inserted >= 0) texts.Insert(inserted, "nouvelle");
    if (removed >= 0) texts.Delete(removed);
    QCoreApplication::processEvents();
    list->viewport()->removeEventFilter(&painted);
    // The scroll position keeps its number when a row above goes. At 5, with row 1 deleted, the
    // first row shown passes from "ligne 5" to "ligne 6", so the rows still move on the screen.
    QCOMPARE(list->verticalScrollBar()->value(), top);
    qint64 area = 0;
    for (const QRect& rect : painted.region) area += qint64{rect.width()} * rect.height();
    // The painted area in whole rows, rounded down. Two full rows give 2, and a repaint of the
    // whole viewport would give about 14.
    const int rows = static_cast<int>(area / (qint64{list->viewport()->width()} * 13));
    QVERIFY2(rows <= 2, qPrintable(QStringLiteral("%1 rows drawn").arg(rows)));
    QVERIFY(OnScreen(list->viewport()) == Drawn(list->viewport()));
}

void ControlsTest::comboBoxChangesOnlyWhenTheUserChooses() {
    toolkit::Form form;
    form.SetClientSize(200, 100);
    auto* combo = new toolkit::ComboBox(&form);
    combo->setGeometry(0, 0, 153, 22);
    std::vector<int> changes;
    combo->OnChange = [&] { return changes.push_back(combo->ItemIndex()), Status(); };
    Texts texts;
    combo->SetModel(&texts.model);
    // A plain QComboBox makes the first row inserted into an empty list its current one. Here the
    // index must stay at -1 until something is chosen.
    texts.Add("a");
    texts.Add("b");
    texts.Add("c");
    QCOMPARE(combo->ItemIndex(), -1);
    combo->SetItemIndex(2);
    texts.Delete(0);
    // The chosen "c" moves from 2 to 1 as "a" goes. Deleting row 1 then removes "c" itself and
    // leaves no choice.
    QCOMPARE(combo->ItemIndex(), 1);
    texts.Delete(1);
    QCOMPARE(combo->ItemIndex(), -1);
    combo->SetItemIndex(0);
    texts.SetAll({"x", "y"});
    QCOMPARE(combo->ItemIndex(), -1);
    QCOMPARE(combo->Item(1).value(), std::string("y"));
    QVERIFY(changes.empty());

    QVERIFY(toolkit_testing::ShowActive(form));
    combo->setFocus();
    // Nothing is chosen after the reset, so the first Down goes from -1 to row 0.
    QTest::keyClick(combo, Qt::Key_Down);
    QCOMPARE(changes, (std::vector<int>{0}));
    QTest::keyClick(combo, Qt::Key_Down);
    QCOMPARE(changes, (std::vector<int>{0, 1}));
    // The highlight moving in the shown list chooses nothing; a screen
    // reader selecting an entry of the list, shown or not, chooses it.
    combo->showPopup();
    QTRY_VERIFY(combo->view()->isVisible());
    // The highlight goes from row 1 to row 0 while the choice stays at 1, so no change is
    // recorded.
    QTest::keyClick(combo->view(), Qt::Key_Up);
    QCOMPARE(combo->view()->currentIndex().row(), 0);
    QCOMPARE(changes.size(), size_t{2});
    QAccessibleTableInterface* entries = QAccessible::queryAccessibleInterface(combo)->child(0)->tableInterface();
    QVERIFY(entries);
    // Row 1 is already the choice, yet selecting it counts as a change, and the shown list closes.
    // The change may come after the call returns, hence the comparison that waits.
    QVERIFY(entries->selectRow(1));
    QTRY_COMPARE(changes, (std::vector<int>{0, 1, 1}));
    QTRY_VERIFY(!combo->view()->isVisible());
    // The same selection with the list closed.
    QVERIFY(entries->selectRow(0));
    QTRY_COMPARE(changes, (std::vector<int>{0, 1, 1, 0}));
    QCOMPARE(combo->ItemIndex(), 0);
    // An emptied list that gets a row again chooses nothing either, and the user's four changes
    // remain the only ones.
    texts.SetAll({});
    texts.Add("z");
    QCOMPARE(combo->ItemIndex(), -1);
    QCOMPARE(changes.size(), size_t{4});
}

void ControlsTest::trackBarChangesOnUserMovesOnly() {
    toolkit::Form form;
    form.SetClientSize(460, 40);
    auto* bar = new toolkit::TrackBar(&form);
    bar->setGeometry(0, 0, 457, 33);
    QVERIFY(bar->SetMax(99).ok());
    std::vector<int> changes;
    bar->OnChange = [&] { return changes.push_back(bar->Position()), Status(); };
    QVERIFY(bar->SetPosition(50).ok());
    QVERIFY(bar->SetMax(9).ok());  // the position follows the maximum down
    QCOMPARE(bar->Position(), 9);
    QVERIFY(bar->SetPosition(0).ok());
    QVERIFY(changes.empty());

    QVERIFY(toolkit_testing::ShowActive(form));
    bar->setFocus();
    // From 0, Right gives 1, Page Down adds 2 and gives 3, Left gives 2, and Page Up takes 2 off
    // and gives 0. Each key makes one change.
    QTest::keyClick(bar, Qt::Key_Right);
    QTest::keyClick(bar, Qt::Key_PageDown);
    QTest::keyClick(bar, Qt::Key_Left);
    QTest::keyClick(bar, Qt::Key_PageUp);
    QCOMPARE(changes, (std::vector<int>{1, 3, 2, 0}));

    // Pressing and releasing the thumb without moving it is a change too.
    changes.clear();
    // The click goes to the centre of the thumb as the style places it, because a click on the
    // groove could move the slider.
    QTest::mouseClick(bar, Qt::LeftButton, {}, ThumbAt(bar, bar->Position()).center());
    QCOMPARE(changes, (std::vector<int>{0}));
}

void ControlsTest::trackBarRefusesOutOfRange() {
    toolkit::Form form;
    auto* bar = new toolkit::TrackBar(&form);
    QVERIFY(bar->SetMax(10).ok());
    QVERIFY(bar->SetPosition(5).ok());
    const std::string refused = "Propriété TTrackBar hors limites";
    // A value out of range is refused, not brought back to the nearest bound. This differs from
    // lowering the maximum to a valid value, which takes the position down with it.
    QCOMPARE(bar->SetMax(-1).message(), refused);
    QCOMPARE(bar->SetPosition(11).message(), refused);
    QCOMPARE(bar->SetPosition(-1).message(), refused);
    QCOMPARE(bar->SetMin(11).message(), refused);
    // The four refusals have left both the maximum and the position as they were.
    QCOMPARE(bar->Max(), 10);
    QCOMPARE(bar->Position(), 5);
}

// Each tick mark stands under the centre of the thumb at its position, as
// drawn on the screen.
void ControlsTest::trackBarTicksSitUnderTheThumb() {
    toolkit::Form form;
    form.SetClientSize(460, 40);
    auto* bar = new toolkit::TrackBar(&form);
    bar->setGeometry(0, 0, 457, 33);
    QVERIFY(bar->SetMax(4).ok());
    // grab() paints the slider into an image, so the form does not have to be shown.
    const QImage drawn = bar->grab().toImage();
    // The tick marks reach the bottom rows, where nothing else is drawn;
    // column 0, inside the blank margin, shows the background.
    const int row = drawn.height() - 3;
    const QRgb background = drawn.pixel(0, row);
    std::vector<int> ticks;
    for (int x = 0; x < drawn.width(); ++x) {
        if (drawn.pixel(x, row) == background) continue;
        // A mark two pixels wide counts once, at its left column: with 100 recorded, column 101 is
        // passed over and column 103 would start another mark.
        if (ticks.empty() || x > ticks.back() + 1) ticks.push_back(x);
    }
    // A maximum of 4 gives positions 0 to 4, hence five marks. QCOMPARE leaves the function on a
    // mismatch, so the indexing below stays within the vector.
    QCOMPARE(ticks.size(), size_t{5});

    for (int position = 0; position <= 4; ++position) {
        const QRect thumb = ThumbAt(bar, position);
        const QString shown = QStringLiteral("position %1: tick at %2, thumb centre at %3")
                                  .arg(position)
                                  .arg(ticks[position])
                                  .arg(thumb.center().x());
        // One pixel of tolerance, because both the centre of the thumb and the column of the mark
        // are whole numbers.
        QVERIFY2(qAbs(ticks[position] - thumb.center().x()) <= 1, qPrintable(shown));
    }
}

void ControlsTest::spinEditKeyFilter_data() {
    QTest::addColumn<QTestEventList>("keys");
    QTest::addColumn<QString>("shown");
    QTest::addColumn<int>("beeps");
    auto typed = [](const QString& text) {
        QTestEventList keys;
        keys.addKeyClicks(text);
        return keys;
    };
    QTest::newRow("digits") << typed(QStringLiteral("42")) << QStringLiteral("42") << 0;
    QTest::newRow("signs") << typed(QStringLiteral("-5")) << QStringLiteral("-5") << 0;
    // The refused "a" costs one beep and stops nothing: the "2" after it is still taken.
    QTest::newRow("letters refused") << typed(QStringLiteral("4a2")) << QStringLiteral("42") << 1;
    // The length limit drops the fourth digit in silence, unlike the filter, which beeps.
    QTest::newRow("three characters at most") << typed(QStringLiteral("1234")) << QStringLiteral("123") << 0;
    QTestEventList enter = typed(QStringLiteral("7"));
    enter.addKeyClick(Qt::Key_Return);
    QTest::newRow("enter refused") << enter << QStringLiteral("7") << 1;
    QTestEventList backspace = typed(QStringLiteral("78"));
    backspace.addKeyClick(Qt::Key_Backspace);
    QTest::newRow("backspace") << backspace << QStringLiteral("7") << 0;
    // The separator comes from the locale the test runs in, for the input and for the expected
    // text alike. It passes the filter although the control's values are whole numbers.
    QTest::newRow("decimal separator") << typed(QStringLiteral("1") + QLocale().decimalPoint())
                                       << QStringLiteral("1") + QLocale().decimalPoint() << 0;
}

void ControlsTest::spinEditKeyFilter() {
    QFETCH(QTestEventList, keys);
    QFETCH(QString, shown);
    QFETCH(int, beeps);
    // Counts the beeps. It is made before the form, so it is already there when the keys are sent.
    toolkit::ScriptedDesktop desktop;
    toolkit::Form form;
    auto* spin = new toolkit::SpinEdit(&form);
    spin->SetRange(1, 999);
    spin->SetMaxLength(3);
    QVERIFY(toolkit_testing::ShowActive(form));
    spin->setFocus();
    // The keys go to the inner editor, which is the widget that holds the text.
    keys.simulate(spin->editor());
    QCOMPARE(toolkit::FromAnsi(spin->Text()), shown);
    QCOMPARE(desktop.beeps(), beeps);
}

void ControlsTest::spinEditArrowsStepWithoutExitHandler() {
    toolkit::Form form;
    form.SetClientSize(100, 40);
    auto* spin = new toolkit::SpinEdit(&form);
    spin->setGeometry(0, 0, 41, 22);
    spin->SetRange(1, 999);
    spin->SetValue(998);
    int exits = 0;
    spin->OnExit = [&] { return ++exits, Status(); };
    QVERIFY(toolkit_testing::ShowActive(form));
    spin->setFocus();
    QTest::keyClick(spin->editor(), Qt::Key_Up);
    // The second Up is at the maximum: 998 becomes 999 and stays there. The two Downs below go
    // from 2 to 1 and stop in the same way.
    QTest::keyClick(spin->editor(), Qt::Key_Up);
    QCOMPARE(spin->Value(), 999);
    spin->SetValue(2);
    QTest::keyClick(spin->editor(), Qt::Key_Down);
    QTest::keyClick(spin->editor(), Qt::Key_Down);
    QCOMPARE(spin->Value(), 1);
    QTest::mouseClick(spin->upButton(), Qt::LeftButton);
    QTest::mouseClick(spin->upButton(), Qt::LeftButton);
    QTest::mouseClick(spin->downButton(), Qt::LeftButton);
    // From 1, two clicks up and one down: 2, 3, 2.
    QCOMPARE(spin->Value(), 2);
    // The buttons leave the focus in the editor, which is why stepping with them does not run
    // OnExit.
    QVERIFY(spin->editor()->hasFocus());
    QCOMPARE(exits, 0);
}

void ControlsTest::spinEditExitHandlerRunsOnFocusLoss() {
    toolkit::ScriptedDesktop desktop;
    toolkit::Form form;
    form.SetClientSize(200, 60);
    auto* spin = new toolkit::SpinEdit(&form);
    spin->SetRange(1, 999);
    spin->SetMaxLength(3);
    auto* other = new toolkit::Edit(&form);
    other->setGeometry(0, 30, 100, 21);
    std::vector<int> values;
    spin->OnExit = [&] { return values.push_back(spin->Value()), Status(); };
    QVERIFY(toolkit_testing::ShowActive(form));

    struct Case {
        QString typed;
        int value;
        QString shownAfter;
    };
    // Text that is not a number counts as the minimum and stays shown; 0 is
    // shown as 1 once the handler has run.
    const Case cases[] = {{QStringLiteral("5"), 5, QStringLiteral("5")},
                          {QStringLiteral("0"), 0, QStringLiteral("1")},
                          {QStringLiteral("abc"), 1, QStringLiteral("abc")},
                          {QStringLiteral("-3"), -3, QStringLiteral("-3")}};
    for (const Case& c : cases) {
        spin->setFocus(Qt::TabFocusReason);
        QTRY_VERIFY(spin->hasFocus());
        spin->SetText("");
        // Pasted and not typed, because the key filter refuses letters and "abc" would not get in.
        toolkit_testing::Paste(spin->editor(), c.typed);
        // Tab gives the focus to `other`, the next field, and that loss of focus runs OnExit.
        QTest::keyClick(spin->editor(), Qt::Key_Tab);
        QTRY_VERIFY(other->hasFocus());
        QCOMPARE(values.back(), c.value);
        QCOMPARE(toolkit::FromAnsi(spin->Text()), c.shownAfter);
    }
    // One run for each loss of focus: clearing the text and pasting have not run the handler.
    QCOMPARE(values.size(), std::size(cases));
}

// Makes the main function with the Qt application the widgets need. The .moc include after it is
// needed because a class with Q_OBJECT is defined in this source file and not in a header.
QTEST_MAIN(ControlsTest)
#include "controls_test.moc"
