#pragma once

// The generic reference-list window: the rows of one table, described entirely by SQL texts
// (list, insert, update, delete, one-row reload) and a generator for new keys. It lets the
// user pick a row for the opener, add, edit in place and delete, and performs only the
// statements its opener handed over (openers check the rights of their table).

#include "controls/fbasechildform.h"
#include "grid/uvtgrid.h"

#include <QString>
#include <QStringList>
#include <vector>

class QAction;
class QMenu;

using TVocabCreateQuery = std::function<void(kv::TNativeQuery*& query)>;
using TVocabEdit = std::function<void(kv::TNativeConnection* connection, int id)>;

class TfVocab : public kv::TfBaseChildForm {
    Q_OBJECT

public:
    TfVocab(kv::TChildDoc* doc, kv::TNativeConnection* connection, const QString& name, const QString& caption,
            const QString& selectSQL, const QString& insertSQL, const QString& updateSQL, const QString& deleteSQL,
            const QString& refreshSQL, const QString& generatorName, TVocabCreateQuery onCreateQuery);
    ~TfVocab() override;

    int InitialID = -1;
    bool Shown = false;
    TVocabCreateQuery OnCreateQuery;
    TVocabEdit OnEdit;
    QString ResultTitleField = QStringLiteral("title");
    QString ResultNameField = QStringLiteral("fieldname");
    QString ResultExtraField;
    QString ResultField4;
    QString SelectSQL, InsertSQL, UpdateSQL, DeleteSQL, RefreshSQL, GeneratorName;
    TVTGrid* Grid = nullptr;
    int SelectedID = -1;
    QString VocName;

    QAction* aSelect = nullptr;
    QAction* aAdd = nullptr;
    QAction* aDelete = nullptr;
    QAction* aClose = nullptr;
    QAction* aEdit = nullptr;
    QWidget* pClient = nullptr;
    QWidget* pColumnFilter = nullptr;

    bool ShowVocab(bool modal);
    TVTGridColumn* AddGridColumn(const QString& caption, const QString& fieldName, Qt::Alignment alignment, int width,
                                 const QString& defaultValue);
    void SetResultTitleField(const QString& v) { ResultTitleField = v; }
    void SetResultNameField(const QString& v) { ResultNameField = v; }
    void SetResultExtraField(const QString& v) { ResultExtraField = v; }

    // Refreshes the enabled state of the actions.
    void UpdateActions();
    // The actions' work; each does nothing while its action is disabled. A list with an edit
    // card of its own saves the card before handing the row over.
    virtual void Select();
    void Add();
    void Delete();
    void Edit();

    // Asked by Add and Delete once their action is enabled: a list whose rows need a right of
    // the user says so here (and tells the user when it is missing).
    virtual bool MayAdd() { return true; }
    virtual bool MayDelete() { return true; }

    virtual void DoAfterDataLoad() {}
    virtual void DoBeforeShow(QObject* sender, QWidget* clientPanel) {}
    virtual void DoFocusChange(TVTGrid* grid, TVTGridDataClass* row, int column) {}
    virtual void DoBeforeFocusChange(TVTGrid* grid, TVTGridDataClass* row, int column) {}
    virtual void DoCreateNativeQuery(kv::TNativeQuery*& query);

private:
    int Insert(int id);
    void InlineUpdate(TVTGridDataClass* row);
    void FooterControl(TVTGrid* grid, TVTGridColumn* column, QWidget*& control);
};

// The statements' parameters filled from a row: each by the loaded field of its name (ASCII
// letter case ignored). A parameter without such a field raises EDatabaseError.
void SetVocabParamsFromRow(kv::TNativeQuery& query, TVTGrid* grid, const TVTGridDataClass* row);

// What a list's update statement writes: its table, the columns it sets (each from the parameter
// of its own name, upper case) and the key it names the row by. False: a statement of another
// shape, which the list does not run.
struct TVocabUpdate {
    QString Table, Key;
    QStringList Columns;
};
bool ParseVocabUpdate(const QString& sql, TVocabUpdate& update);

TfVocab* CreateVocab(kv::TChildDoc* doc, kv::TNativeConnection* connection, const QString& name,
                     const QString& caption, const QString& selectSQL, const QString& insertSQL,
                     const QString& updateSQL, const QString& deleteSQL, const QString& refreshSQL,
                     const QString& generatorName, TVocabCreateQuery onCreateQuery);
TfVocab* OpenVocab(kv::TNativeConnection* connection, const QString& name, const QString& caption,
                   const QString& selectSQL, const QString& insertSQL, const QString& updateSQL,
                   const QString& deleteSQL, const QString& refreshSQL, const QString& generatorName,
                   TVocabCreateQuery onCreateQuery, int documentID);
TfVocab* OpenVocabSelect(kv::TNativeConnection* connection, const QString& name, const QString& caption,
                         const QString& selectSQL, const QString& insertSQL, const QString& updateSQL,
                         const QString& deleteSQL, const QString& refreshSQL, const QString& generatorName,
                         TVocabCreateQuery onCreateQuery, int documentID);
