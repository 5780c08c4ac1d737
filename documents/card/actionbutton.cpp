/*
 * Ties a button to an action in both directions: clicks go to the action, its enabled state comes
 * back.
 */
#include "documents/card/actionbutton.h"

#include "controls/ueditbtnex.h"

#include <QAction>
#include <QToolButton>

namespace kv {

QToolButton* AddActionButton(TEditButtonEx* edit, int imageIndex, QAction* action)
{
    QToolButton* button = edit->AddExtraButton(imageIndex, action->toolTip());
    button->setObjectName(action->objectName());
    // The signal below reports later changes only, so the present state is copied.
    button->setEnabled(action->isEnabled());
    QObject::connect(button, &QToolButton::clicked, action, &QAction::trigger);
    QObject::connect(action, &QAction::enabledChanged, button, &QToolButton::setEnabled);
    return button;
}

} // namespace kv
