#pragma once

// Answers the message dialogs that show up and keeps what they said: the next one (DialogAnswer)
// or several in turn (DialogAnswers). Make it before the call that shows the dialog.

#include "controls/udialoghtml.h"
#include "controls/ushtmllabel.h"

#include <QAction>
#include <QApplication>
#include <QObject>
#include <QPointer>
#include <QStringList>
#include <QTimer>

#include <vector>

namespace kvtest {

// A message dialog's words (its title not included); empty for another window.
inline QString DialogWords(QWidget* dialog)
{
    auto* html = qobject_cast<kv::TfDialogHtml*>(dialog);
    return html ? html->Label()->Caption() : QString();
}

// The message dialogs that show up, answered in turn with the given actions ("aYes", "aNo",
// "aOK", "aCancel"), one each, and what each said.
struct DialogAnswers {
    explicit DialogAnswers(std::vector<const char*> actions) : m_actions(std::move(actions)) { Next(); }
    QStringList texts;

private:
    void Next()
    {
        QTimer::singleShot(20, &m_guard, [this] { Poll(); });
    }
    void Poll()
    {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* d = qobject_cast<kv::TfDialogHtml*>(w); d && d->isVisible() && d != m_last) {
                m_last = d;
                texts << DialogWords(d);
                if (auto* a = d->findChild<QAction*>(QString::fromLatin1(m_actions.at(size_t(texts.size() - 1)))))
                    a->trigger();
                break;
            }
        if (size_t(texts.size()) < m_actions.size())
            Next();
    }
    std::vector<const char*> m_actions;
    QPointer<QWidget> m_last;
    QObject m_guard;   // the polling stops when the answers go
};

// The next message dialog answered with `action`: whether it showed and what it said.
struct DialogAnswer {
    explicit DialogAnswer(const char* action)
    {
        QTimer::singleShot(20, &m_guard, [this, action] { Poll(action); });
    }
    bool shown = false;
    QString text;
    // Where the dialog is saved as the user sees it before the answer; nowhere when empty.
    QString screenshot;

private:
    void Poll(const char* action)
    {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* d = qobject_cast<kv::TfDialogHtml*>(w); d && d->isVisible()) {
                text = DialogWords(d);
                shown = true;
                if (!screenshot.isEmpty())
                    d->grab().save(screenshot);
                if (auto* a = d->findChild<QAction*>(QString::fromLatin1(action)))
                    a->trigger();
                return;
            }
        QTimer::singleShot(20, &m_guard, [this, action] { Poll(action); });
    }
    QObject m_guard;   // the polling stops when the answer goes
};

} // namespace kvtest
