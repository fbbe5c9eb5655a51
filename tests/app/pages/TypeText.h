#pragma once

// Typing any text into a widget as key presses carrying the characters (QTest's
// key clicks take ASCII only).

#include <QCoreApplication>
#include <QKeyEvent>
#include <QWidget>

namespace PagesTest {

inline void typeText(QWidget *widget, const QString &text)
{
    for (const QChar c : text) {
        const int key = c == u'\t' ? int(Qt::Key_Tab) : c.unicode() < 128 ? int(c.toUpper().unicode()) : 0;
        QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier, QString(c));
        QCoreApplication::sendEvent(widget, &press);
        QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier, QString(c));
        QCoreApplication::sendEvent(widget, &release);
    }
}

} // namespace PagesTest
