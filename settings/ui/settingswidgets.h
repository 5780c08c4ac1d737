#pragma once

// Small pieces the administration windows are built from: actions, button strips, labelled
// field rows, the grids' own attachments, and opening one window per record.

#include "controls/alignlayout.h"
#include "controls/fbasechildform.h"
#include "grid/uvtgrid.h"

#include <QMdiArea>

#include <functional>
#include <vector>
#include <utility>

class QAction;

namespace kv {

// An action with its object name and, for icon >= 0, that picture of the toolbar list.
QAction* NewSettingsAction(QObject* owner, const char* name, const QString& caption, int icon);
// A strip on top of `parent` with a flat captioned button per action; a button's name may be
// nullptr.
QWidget* NewButtonBar(QWidget* parent, const char* name, const std::vector<std::pair<QAction*, const char*>>& buttons);
// A row on top of `parent`: the caption (none when null) in labelWidth pixels, the editor
// filling the rest.
QWidget* NewFieldRow(QWidget* parent, const QString& caption, QWidget* editor, int labelWidth, int height = 23,
                     TBorderSpacing spacing = {6, 5, 6, 0});
// Brings the open window of class T for the id forward, or makes one in a new document
// (opened from `launcher`) and runs `load`; a load that answers false closes it again and
// nullptr is answered.
template <class T>
T* ShowChildWindow(TNativeConnection* connection, int id, TChildDoc* launcher, const std::function<bool(T*)>& load)
{
    if (auto* open = FindChildForm<T>(id, true, false))
        return open;
    TChildDoc* doc = MultiDocContainer ? NewChildDoc(id, launcher) : nullptr;
    auto* form = new T(doc, connection);
    if (!load(form)) {
        form->CloseChild();
        return nullptr;
    }
    form->ShowInTab();
    return form;
}

} // namespace kv
