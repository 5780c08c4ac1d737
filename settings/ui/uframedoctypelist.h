#pragma once

// Document types: the list of the settings page and the editor of one type with its extra
// fields. Adding and field changes need the settings right for inserting, deleting the one
// for deleting.

#include "controls/fbasechildform.h"
#include "controls/uframebase.h"

#include <memory>
#include <vector>

class QAction;
class QLineEdit;
class TVTGrid;

namespace kv {

class TDocTypeDataClass;
class TShownRecordBar;
class TShownRecords;
struct TRecordNews;

class TfFrameDocTypeList : public TfFrameBase {
    Q_OBJECT
public:
    TfFrameDocTypeList(QWidget* owner, TNativeConnection* connection);
    void Setup();
    // The list read again as stored, the user's place kept: the page is shown again.
    void ShowStored();

    TVTGrid* Grid = nullptr;
    QAction* aCatalogTableAdd = nullptr;
    QAction* aCatalogTableDel = nullptr;
    QAction* aCatalogTableEdit = nullptr;

    void UpdateActions();
    void aCatalogTableAddExecute();
    void aCatalogTableDelExecute();
    void aCatalogTableEditExecute();

private:
    TNativeConnection* m_connection;
    bool m_canInsert = false;
};

TfFrameDocTypeList* CreateDocTypeListFrame(QWidget* owner, TNativeConnection* connection);

class TfFormDocTypeEdit : public TfBaseChildForm {
    Q_OBJECT
public:
    TfFormDocTypeEdit(TChildDoc* doc, TNativeConnection* connection);
    ~TfFormDocTypeEdit() override;

    void SetupFieldGrid(int id);
    void LoadDocType(int id);
    int DocTypeID() const { return m_id; }

    // Along the top: the type gone.
    TShownRecordBar* StoredBar = nullptr;
    QLineEdit* LISTNAME = nullptr;
    QLineEdit* DOCNAME = nullptr;
    QLineEdit* EditVIEWPORT_DETAIL = nullptr;
    QLineEdit* EditVIEWPORT = nullptr;
    TVTGrid* FieldGrid = nullptr;
    QAction* aNewField = nullptr;
    QAction* aDelField = nullptr;

    void UpdateActions();
    void aNewFieldExecute();
    void aDelFieldExecute();
    // Adds a field with the given column name (what the name dialog hands over).
    void AddField(const QString& fieldName);

private:
    // The type's names and the titles of its views as stored (the fields only show them).
    void ShowDocType();
    void ShowStored(const std::vector<TRecordNews>& news);
    void ListenToViews();

    QWidget* m_panel;
    QWidget* m_fieldsPanel;
    TShownRecords* m_shown = nullptr;
    std::unique_ptr<TDocTypeDataClass> m_data;
    int m_id = -100;
    int m_viewport = 0, m_viewportDetail = 0;
    bool m_canInsert = false, m_canModify = false;
};

TfFormDocTypeEdit* ShowDocTypeEdit(TNativeConnection* connection, int id);

} // namespace kv
