#pragma once

// Answers the next input dialog that shows up: types the text and confirms it. Call it before
// the call that shows the dialog.

#include "grid/uinputdialog.h"

#include <QApplication>
#include <QTimer>

namespace kvtest {

inline void AnswerInput(const QString& text)
{
    QTimer::singleShot(10, [text] {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* d = qobject_cast<TfInputDialog*>(w); d && d->isVisible()) {
                d->EditValue->SetText(text);
                d->SetCanAccept(true);
                d->OK();
                return;
            }
        AnswerInput(text);
    });
}

} // namespace kvtest
