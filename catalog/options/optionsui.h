#pragma once

// Pieces shared by the option and set windows: grid queries on an attachment of their own,
// labelled fields, actions with toolbar pictures, and the child-document opening of an editor
// bound to one key.

#include "controls/fbasechildform.h"
#include "grid/uvtgrid.h"

#include <QIcon>
#include <QMdiArea>
#include <QString>

class QAction;

namespace kv {

class TEditButtonEx;
class TNativeConnection;
class TSpeedButtonEx;

// A grid's loading query: it runs in the grid's thread, so it gets an attachment of its own
// on the connection's database.
TOnVTGridCreateNativeQuery GridQueryOn(TNativeConnection* connection);

// A row on `parent` aligned to the top: a caption of fixed width and a field filling the rest.
TEditButtonEx* AddCaptionedField(QWidget* parent, const char* name, const QString& caption, int captionWidth);

// Shows the field's button as the opener of a pick list; the text is not typed.
void ShowPickButton(TEditButtonEx* field);

QAction* MakeAction(QObject* owner, const char* name, const QString& caption, const QIcon& icon = QIcon());
// A picture of the cell list of the program's icon set.
QIcon CellIcon(int index);

// A flat button bound to the action, placed from the left on a bar laid out by AlignChild.
TSpeedButtonEx* AddBarButton(QWidget* bar, QAction* action, bool showCaption);

// The base of the option and set windows: a window bound to one key. Editors write their
// fields in FormClosing, once, when the document closes (by its button, its tab or the
// program); a write refused keeps the window open.
class TfKeyedChildForm : public TfBaseChildForm {
    Q_OBJECT
public:
    TfKeyedChildForm(TChildDoc* doc, TNativeConnection* connection);

    int Key() const { return m_key; }
    void SetKey(int key) { m_key = key; }

private:
    int m_key = 0;
};

// The first open editor of that class that `match` accepts (brought to the front), or nullptr.
// A window found again is matched on everything it writes to.
template <class T, class Match> T* FindOpenEditor(Match match)
{
    for (TfBaseChildForm* form : TfBaseChildForm::OpenForms())
        if (auto* editor = qobject_cast<T*>(form); editor && editor->ChildDoc() && match(editor)) {
            ActivateChildDoc(editor->ChildDoc());
            return editor;
        }
    return nullptr;
}

// The open editor of that class for the key (brought to the front), or nullptr.
template <class T> T* FindKeyedEditor(int key)
{
    return FindOpenEditor<T>([key](const T* editor) { return editor->Key() == key; });
}

// The closing of a name editor: a name typed that differs from the loaded one and is not
// empty is written by `sql` (:fname, :fid) and announced by the broadcast `eventName` (key,
// name, empty text) to the windows of the launching document; loadedName takes it.
void WriteNameOnClose(TfKeyedChildForm* form, const QString& sql, const QString& eventName, const QString& name,
                      QString& loadedName);

// Shows the reference list `name` of rows (fid, fnumber, fname) for picking, reusing an open
// one of the document; a new list gets `onSelect` and one column "Наименование".
void ShowNamePicker(TNativeConnection* connection, const QString& name, const QString& caption, const QString& sql,
                    int documentId, TSelectEvent onSelect);

} // namespace kv
