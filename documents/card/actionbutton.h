#pragma once

// A small button beside an edit field, bound to an action: a click triggers the action and
// the button follows its enabled state, so a command that is not available never looks so.

class QAction;
class QToolButton;

namespace kv {

class TEditButtonEx;

// Adds the button after those already beside the field; its hint is the action's tool tip.
QToolButton* AddActionButton(TEditButtonEx* edit, int imageIndex, QAction* action);

} // namespace kv
