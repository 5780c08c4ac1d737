#pragma once

// One reference-table page of the settings window: a grid over one table with Add, Delete,
// an optional row editor and, on some pages, inline editing. The pages differ only in their
// table, statements, texts and editor, which a TReferencePageDef holds.

#include "settings/data/settingpages.h"

#include <QObject>
#include <QString>

#include <functional>
#include <vector>

class QAction;
class QWidget;
class TVTGrid;
class TVTGridDataClass;

namespace kv {

class TNativeConnection;
class TChildDoc;

struct TReferenceColumn {
    const char* Field;
    QString Caption;
    int Width;
    // The grid's own width key below "tables/<grid>/"; empty: the title column key.
    QString WidthKey;
};

struct TReferencePageDef {
    settings::TSettingPage PageId = settings::TSettingPage::None;
    QString GridName;
    QString Table;        // as the DELETE names it
    QString KeyField;
    QString SelectSQL;
    std::vector<TReferenceColumn> Columns;
    bool InlineEdit = false;
    int RowIcon = -1;
    QString NameField;    // the name the questions and refusals show
    QString DeleteQuestion;
    QString OpenEditorRefusal;   // empty: the page has no editor to check
    // Inserts a new row and fills the appended grid row; answers its key.
    std::function<int(TNativeConnection*, TVTGrid*)> Add;
    // Opens the row's editor; empty: no editor.
    std::function<void(TNativeConnection*, int key, TChildDoc* launcher)> Edit;
    std::function<bool(int key)> EditorOpen;
    // A refusal text when the row may not be deleted for a reason of its data, else empty.
    std::function<QString(TNativeConnection*, int key, const QString& name)> DeleteRefusal;
    // A refusal text when the row may not take the name typed into its name field, else empty;
    // the row then gets its stored name back.
    std::function<QString(TNativeConnection*, int key, const QString& name)> RenameRefusal;
    const char* AddName = nullptr;
    const char* DelName = nullptr;
    const char* EditName = nullptr;
    const char* CopyName = nullptr;   // set-group copy
};

// The definitions of pages 5, 8 to 14, 23 and 24, in the order the window builds them.
std::vector<TReferencePageDef> ReferencePageDefs();

class TReferencePage : public QObject {
    Q_OBJECT
public:
    TReferencePage(TReferencePageDef def, QWidget* window, TNativeConnection* connection, QObject* parent);

    void Build(QWidget* panel);
    const TReferencePageDef& Def() const { return m_def; }
    TVTGrid* Grid() const { return m_grid; }
    void SetCurrent(bool current);
    // Reads the list anew (F5, and each time the page is shown again), keeping the focused row.
    void Refresh();
    void UpdateActions();
    // The row's name field as stored, after a refused rename.
    void RestoreStoredName(TVTGridDataClass* row);

    QAction* aAdd = nullptr;
    QAction* aDel = nullptr;
    QAction* aEdit = nullptr;
    QAction* aCopy = nullptr;

    void AddExecute();
    void DelExecute();
    void EditExecute();
    void CopyExecute();

private:
    TChildDoc* Launcher() const;

    TReferencePageDef m_def;
    QWidget* m_window;
    TNativeConnection* m_connection;
    TVTGrid* m_grid = nullptr;
    bool m_current = false;
    bool m_shownBefore = false;
    bool m_canInsert = false;
    bool m_canModify = false;
};

} // namespace kv
