// What the toolkit and editor tests share: a window that really has the
// keyboard focus, and clipboard pasting.
#pragma once

#include <QApplication>
#include <QClipboard>
#include <QTest>
#include <QWidget>

namespace toolkit_testing {

// Shows `window` and waits until it is active, so that key events reach its
// focused control on every platform.
inline bool ShowActive(QWidget& window) {
    window.show();
    window.raise();
    window.activateWindow();
    QApplication::setActiveWindow(&window);
    // A Wayland compositor tells a client nothing of which window is active.
    if (QGuiApplication::platformName().startsWith(QLatin1String("wayland"))) {
        return QTest::qWaitForWindowExposed(&window);
    }
    return QTest::qWaitForWindowActive(&window);
}

// Types `text` one key at a time, whatever its characters (QTest::keyClicks
// takes Latin-1 only).
inline void Type(QWidget* target, const QString& text) {
    for (QChar c : text) QTest::sendKeyEvent(QTest::Click, target, Qt::Key_unknown, QString(c), Qt::NoModifier);
}

// Puts `text` on the clipboard and presses Ctrl+V in `target`.
inline void Paste(QWidget* target, const QString& text) {
    QApplication::clipboard()->setText(text);
    QTest::keyClick(target, Qt::Key_V, Qt::ControlModifier);
}

}  // namespace toolkit_testing
