#pragma once

// Pieces shared by the option and set windows: grid queries on an attachment of their own,
// labelled fields, actions with toolbar pictures, and the child-document opening of an editor
// bound to one key.

#include "app/data/guardedupdate.h"
#include "controls/fbasechildform.h"
#include "grid/uvtgrid.h"

#include <QIcon>
#include <QMdiArea>
#include <QString>

#include <functional>
#include <memory>
#include <vector>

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

// For a window that writes its edits when it closes, without a question: a write refused (the
// failure said, the window kept with the edits) makes the next close ask «Сохранить изменения?»,
// so that the user may leave edits that cannot be written (a record another program changed or
// deleted) instead of being kept in the window.
class TWriteOnClose {
public:
    // In the close question: false keeps the window. `changed`: there are edits to write.
    bool MayClose(bool changed);
    // In the close work: runs `write` unless the user chose to leave the edits; a failure is
    // remembered and passes on (the close sequence says it and keeps the window).
    void Write(const std::function<void()>& write);

private:
    bool m_refused = false;
    bool m_leave = false;
};

// A field of a keyed window's record: the column it edits (as text) and whether an empty text is
// written (otherwise an empty field leaves the stored value).
struct TRecordField {
    TEditButtonEx* Edit;
    TGuardedColumnDef Column;
    bool WriteEmpty;
};

// The base of the option and set windows: a window bound to one key, whose record's fields are
// written once, when the document closes (by its button, its tab or the program), through the
// guarded save: only the fields the user changed, none over another program's change since the
// window read them. A refused write (a conflict, a deleted row, any database failure) keeps the
// window open with the edits; the next close asks whether to save them. A window declares its
// record (SetRecord) and reads it (LoadRecord); its own close work goes into ClosingWork.
class TfKeyedChildForm : public TfBaseChildForm {
    Q_OBJECT
public:
    TfKeyedChildForm(TChildDoc* doc, TNativeConnection* connection);
    ~TfKeyedChildForm() override;

    int Key() const { return m_key; }
    void SetKey(int key) { m_key = key; }
    // Sets the key and reads its row into the record's fields (a missing row leaves them as
    // they are, compared with empty texts).
    void LoadRecord(int key);
    // The field's column as read or last written.
    QString ReadText(int field) const;
    // Some field differs from what was read.
    bool RecordChanged() const;

    bool CloseQuery() override;

protected:
    // The record: its table (key column FID) and its fields. The guarded save announces its write
    // or refusal: whatever lists the record reads it again, so nobody is told here.
    void SetRecord(const QString& table, std::vector<TRecordField> fields);
    void FormClosing() final;
    virtual void ClosingWork() {}

private:
    QVariantList FieldValues() const;
    void WriteRecord();

    int m_key = 0;
    std::unique_ptr<TGuardedRow> m_row;
    std::vector<TRecordField> m_fields;
    TWriteOnClose m_closeWrite;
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

// Shows the reference list `name` of rows (fid, fnumber, fname) for picking, reusing an open
// one of the document; a new list gets `onSelect` and one column "Наименование".
void ShowNamePicker(TNativeConnection* connection, const QString& name, const QString& caption, const QString& sql,
                    int documentId, TSelectEvent onSelect);

} // namespace kv
