// What the page tests share: the forms started without the splash, and the
// user's gestures on the pages' controls (clicks on list rows and chooser
// entries, typing into a field and leaving it).
#pragma once

#include <array>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include <QAbstractItemModelTester>
#include <QAbstractItemView>
#include <QContextMenuEvent>
#include <QFile>
#include <QLineEdit>
#include <QMenu>
#include <QTest>

#include "editor/Project1.h"
#include "editor/Unit1.h"
#include "editor/Unit2.h"
#include "toolkit/ansi_text.h"
#include "toolkit/application.h"
#include "toolkit/desktop.h"
#include "toolkit_testing.h"

namespace pages_testing {

// The four windows, Form1 shown and active; the splash timers are stopped so
// that no window comes over Form1 during a test.
inline bool StartForms() {
    CreateForms();
    Form1->Timer1->SetEnabled(false);
    Form1->Timer2->SetEnabled(false);
    return toolkit_testing::ShowActive(*Form1);
}

// Qt's own checks of a model, run on every change of Form1's four lists
// (names and values of the simple variables, collection names, slot
// numbers) for as long as the testers live: a change announced otherwise
// than it was made fails the test that made it. Made after StartForms,
// dropped before DestroyForms.
using ListModelTesters = std::array<std::unique_ptr<QAbstractItemModelTester>, 4>;

inline ListModelTesters TestListModels() {
    const DocumentModel& document = Form1->Document;
    ListModelTesters testers;
    QAbstractItemModel* const models[] = {document.SimpleNamesList(), document.SimpleValuesList(),
                                          document.CollectionNamesList(), document.SlotNumbersList()};
    for (size_t i = 0; i < testers.size(); ++i) testers[i] = std::make_unique<QAbstractItemModelTester>(models[i]);
    return testers;
}

inline std::vector<std::string> Items(const toolkit::ListBox* list) {
    std::vector<std::string> items;
    for (int i = 0; i < list->Count(); ++i) items.push_back(list->Item(i).value());
    return items;
}

inline std::vector<std::string> Items(const toolkit::ComboBox* chooser) {
    std::vector<std::string> items;
    for (int i = 0; i < chooser->Count(); ++i) items.push_back(chooser->Item(i).value());
    return items;
}

// The texts of the boxes shown so far, then forgets them.
inline QStringList TakeBoxes(toolkit::ScriptedDesktop& desktop) {
    QStringList texts;
    for (const toolkit::BoxRecord& box : desktop.boxes()) texts << box.text;
    desktop.Forget();
    return texts;
}

// The error box's text for a core message.
inline QString Shown(const std::string& utf8Message) { return toolkit::ErrorBoxText(utf8Message); }

inline QString Ansi(const std::string& bytes) { return toolkit::FromAnsi(bytes); }

// Types `text` key by key, accented letters included (QTest::keyClicks takes
// ASCII only).
inline void TypeText(QWidget* widget, const QString& text) {
    for (const QChar c : text) {
        if (c.unicode() < 0x80) {
            QTest::keyClick(widget, c.toLatin1());
            continue;
        }
        const QChar upper = c.toUpper();
        const auto key = upper.unicode() < 0x100 ? Qt::Key(upper.unicode()) : Qt::Key_unknown;
        QTest::sendKeyEvent(QTest::Press, widget, key, QString(c), Qt::NoModifier);
        QTest::sendKeyEvent(QTest::Release, widget, key, QString(c), Qt::NoModifier);
    }
}

// Where row `row` of the list is on screen, scrolled into view first.
inline QPoint RowCentre(toolkit::ListBox* list, int row) {
    const QModelIndex item = list->model()->index(row, 0);
    list->scrollTo(item);
    return list->visualRect(item).center();
}

inline void ClickRow(toolkit::ListBox* list, int row) {
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, RowCentre(list, row));
}

// Drops the chooser's list down and clicks entry `index`.
inline void ChooseEntry(toolkit::ComboBox* chooser, int index) {
    chooser->showPopup();
    QAbstractItemView* view = chooser->view();
    QTRY_VERIFY(view->isVisible());
    const QModelIndex entry = view->model()->index(index, 0);
    view->scrollTo(entry);
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, view->visualRect(entry).center());
    QTRY_VERIFY(!view->isVisible());
}

// Clicks into the spin box, replaces its text by typing `typed` (pasting it
// when `paste`), then leaves the box by clicking `next`.
inline void EnterSpinText(const QString& typed, QWidget* next, bool paste = false) {
    QLineEdit* editor = Form1->SpinEdit1->editor();
    QTest::mouseClick(editor, Qt::LeftButton);
    QTRY_VERIFY(editor->hasFocus());
    editor->selectAll();
    QTest::keyClick(editor, Qt::Key_Delete);
    if (paste) {
        toolkit_testing::Paste(editor, typed);
    } else {
        TypeText(editor, typed);
    }
    QTest::mouseClick(next, Qt::LeftButton);
    QTRY_VERIFY(!editor->hasFocus());
}

// Opens Panel1's context menu as a right click would, and picks `item`.
inline void ChoosePanelMenuItem(toolkit::MenuItem* item) {
    const QPoint at = Form1->Panel1->rect().center();
    QContextMenuEvent event(QContextMenuEvent::Mouse, at, Form1->Panel1->mapToGlobal(at));
    QApplication::sendEvent(Form1->Panel1, &event);
    QMenu* menu = Form1->PopupMenu1;
    QTRY_VERIFY(menu->isVisible());
    QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(item).center());
    QTRY_VERIFY(!menu->isVisible());
}

// Presses the collections page's plus button, types `name` into the dialog
// and presses "Ok".
inline void AddCollection(const QString& name) {
    QTest::mouseClick(Form1->BitBtn4, Qt::LeftButton);
    TypeText(Form2->Edit1, name);
    QTest::mouseClick(Form2->Button1, Qt::LeftButton);
}

inline std::string ReadBytes(const QString& path) {
    std::ifstream in(QFile::encodeName(path).toStdString(), std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

inline void WriteBytes(const QString& path, const std::string& bytes) {
    std::ofstream out(QFile::encodeName(path).toStdString(), std::ios::binary);
    out << bytes;
}

// Answers the open dialog with `path` and presses "Ouvrir".
inline void Open(toolkit::ScriptedDesktop& desktop, const QString& path) {
    desktop.ChooseFile(path);
    QTest::mouseClick(Form1->Button2, Qt::LeftButton);
}

// Answers the save dialog with `path`, presses "Enregistrer" and returns the
// file's bytes.
inline std::string Save(toolkit::ScriptedDesktop& desktop, const QString& path) {
    desktop.ChooseFile(path);
    QTest::mouseClick(Form1->Button1, Qt::LeftButton);
    return ReadBytes(path);
}

}  // namespace pages_testing
