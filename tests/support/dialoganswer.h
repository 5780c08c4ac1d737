#pragma once

// Answers the next message dialog that shows up with one of its actions ("aYes", "aNo",
// "aOK") and keeps what it said. Make it before the call that shows the dialog.

#include "controls/udialoghtml.h"
#include "controls/ushtmllabel.h"

#include <QAction>
#include <QApplication>
#include <QTimer>

namespace kvtest {

struct DialogAnswer {
    explicit DialogAnswer(const char* action)
    {
        QTimer::singleShot(20, [this, action] { Poll(action); });
    }
    void Poll(const char* action)
    {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* d = qobject_cast<kv::TfDialogHtml*>(w); d && d->isVisible()) {
                text = d->Label()->Caption();
                shown = true;
                if (!screenshot.isEmpty())
                    d->grab().save(screenshot);
                if (auto* a = d->findChild<QAction*>(QString::fromLatin1(action)))
                    a->trigger();
                return;
            }
        QTimer::singleShot(20, [this, action] { Poll(action); });
    }
    bool shown = false;
    QString text;
    // Where the dialog is saved as the user sees it before the answer; nowhere when empty.
    QString screenshot;
};

} // namespace kvtest
