/*
 * Builds the actions, button strips and captioned rows of the settings windows. Each strip or row
 * is a fixed-height widget docked to the top of its parent, with its own children docked inside
 * it, and Qt parenting ties their lifetime to it.
 */
#include "settings/ui/settingswidgets.h"

#include "controls/speedbuttonex.h"
#include "grid/gridroutines.h"

#include <QAction>
#include <QLabel>

namespace kv {

QAction* NewSettingsAction(QObject* owner, const char* name, const QString& caption, int icon)
{
    auto* action = new QAction(caption, owner);
    action->setObjectName(QLatin1String(name));
    if (icon >= 0)
        action->setIcon(ToolbarIcon(icon));
    return action;
}

QWidget* NewButtonBar(QWidget* parent, const char* name, const std::vector<std::pair<QAction*, const char*>>& buttons)
{
    auto* bar = new QWidget(parent);
    if (name)
        bar->setObjectName(QLatin1String(name));
    bar->setFixedHeight(28);
    AlignChild(bar, TAlign::alTop);
    for (const auto& [action, buttonName] : buttons) {
        auto* b = new TSpeedButtonEx(bar);
        if (buttonName)
            b->setObjectName(QLatin1String(buttonName));
        b->SetFlat(true);
        b->SetAction(action);
        b->SetShowCaption(true);
        b->SetAutoSize(true);
        AlignChild(b, TAlign::alLeft, {2, 2, 0, 2});
    }
    return bar;
}

QWidget* NewFieldRow(QWidget* parent, const QString& caption, QWidget* editor, int labelWidth, int height,
                     TBorderSpacing spacing)
{
    auto* row = new QWidget(parent);
    row->setFixedHeight(height);
    AlignChild(row, TAlign::alTop, spacing);
    // Tests for null, not empty: an empty but non-null caption still makes a label of labelWidth,
    // which keeps the editor in line with those of captioned rows.
    if (!caption.isNull()) {
        auto* label = new QLabel(caption, row);
        label->setFixedWidth(labelWidth);
        AlignChild(label, TAlign::alLeft);
    }
    // The editor may come with another parent, so it is moved into the row before being aligned
    // there; the row then owns it.
    editor->setParent(row);
    AlignChild(editor, TAlign::alClient);
    return row;
}

} // namespace kv
