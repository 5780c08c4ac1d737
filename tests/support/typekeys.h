#pragma once

// Text typed into a widget key by key, as a keyboard delivers it: QTest maps only ASCII to keys,
// so a Russian letter goes as its text with no key code, as a keyboard layout sends it.

#include <QString>
#include <QTest>
#include <QWidget>

namespace kvtest {

inline void TypeKeys(QWidget* widget, const QString& text)
{
    for (const QChar c : text) {
        if (c.unicode() < 128)
            QTest::keyClick(widget, char(c.unicode()));
        else
            QTest::sendKeyEvent(QTest::Click, widget, Qt::Key_unknown, QString(c), Qt::NoModifier);
    }
}

} // namespace kvtest
