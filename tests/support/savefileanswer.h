#pragma once

// Answers the next save-file dialog of the program as a user does: waits for the toolkit's own
// dialog to show (at most `limitMs` of events), keeps what it showed, types the file's path into
// its name line and presses Enter. Make it before the action that opens the dialog. The path is
// typed key by key (TypeKeys). With `screenshot` the dialog is saved there as shown.

#include <QApplication>
#include <QDeadlineTimer>
#include <QFileDialog>
#include <QLineEdit>
#include <QTest>
#include <QTimer>

#include "tests/support/typekeys.h"

#include <memory>

namespace kvtest {

// A path typed into an open file dialog's name line as the user does, and Enter: the user is in
// the dialog first (typed into a dialog without the focus, the name leaves the folders it passed
// through chosen in its list). Answers whether the dialog took it and went; one that did not, or
// that never took the focus, is cancelled.
inline bool TypeIntoFileDialog(QWidget* dialog, const QString& path)
{
    dialog->activateWindow();
    auto* name = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
    if (!name || !QTest::qWaitFor([dialog] { return QApplication::activeWindow() == dialog; }, 5000)) {
        QTest::keyClick(dialog, Qt::Key_Escape);
        return false;
    }
    name->setFocus(Qt::MouseFocusReason);
    QTest::keyClick(name, Qt::Key_A, Qt::ControlModifier);
    TypeKeys(name, path);
    QTest::keyClick(name, Qt::Key_Return);
    if (dialog->isVisible()) {
        QTest::keyClick(dialog, Qt::Key_Escape);
        return false;
    }
    return true;
}

class SaveFileAnswer {
public:
    struct Seen {
        bool shown = false;     // a save dialog came up
        bool accepted = false;  // it took the typed path and went
        QString caption;
        QString proposed;       // the file it offered: its folder and the name in its line
    };

    explicit SaveFileAnswer(const QString& path, const QString& screenshot = QString(), int limitMs = 10000)
        : m_seen(std::make_shared<Seen>())
    {
        auto* timer = new QTimer;
        timer->setInterval(20);
        QObject::connect(timer, &QTimer::timeout, timer,
                         [timer, seen = m_seen, path, screenshot, deadline = QDeadlineTimer(limitMs)] {
                             auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
                             if (!dialog || !dialog->isVisible()) {
                                 if (deadline.hasExpired())
                                     timer->deleteLater();
                                 return;
                             }
                             timer->stop();
                             timer->deleteLater();
                             if (!screenshot.isEmpty())
                                 dialog->grab().save(screenshot);
                             Answer(dialog, path, *seen);
                         });
        timer->start();
    }

    const Seen& operator*() const { return *m_seen; }
    const Seen* operator->() const { return m_seen.get(); }

private:
    static void Answer(QFileDialog* dialog, const QString& path, Seen& seen)
    {
        seen.shown = true;
        seen.caption = dialog->windowTitle();
        seen.proposed = dialog->selectedFiles().value(0);
        if (dialog->acceptMode() != QFileDialog::AcceptSave) {
            QTest::keyClick(dialog, Qt::Key_Escape);
            return;
        }
        seen.accepted = TypeIntoFileDialog(dialog, path);
    }

    std::shared_ptr<Seen> m_seen;
};

} // namespace kvtest
