#pragma once

// Table views: the list of the views of a document type (or of the catalog) and the editor
// of one view with its columns. Every change is written at once and announced; the list and
// the editor show what is stored as they hear it.

#include "app/data/guardedupdate.h"
#include "controls/fbasechildform.h"
#include "controls/uframebase.h"

#include <QSet>

#include <vector>

class QAction;
class QCheckBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QRadioButton;
class TVTGrid;

namespace kv {

class TShownRecordBar;
class TTabbedPanel;
struct TRecordNews;

class TfFrameTableList : public TfFrameBase {
    Q_OBJECT
public:
    TfFrameTableList(QWidget* owner, TNativeConnection* connection, int docType, int docSubType);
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
    int m_docType, m_docSubType;
    bool m_canInsert = false;
};

TfFrameTableList* CreateTableListFrame(QWidget* owner, TNativeConnection* connection, int docType, int docSubType);

class TfCatalogTableEdit : public TfBaseChildForm {
    Q_OBJECT
public:
    TfCatalogTableEdit(TChildDoc* doc, TNativeConnection* connection);
    ~TfCatalogTableEdit() override;

    void LoadView(int id);
    int ViewID() const { return m_id; }
    bool Modified() const { return m_modified; }

    // Along the top: the view gone, or its options kept beside those another program stored.
    TShownRecordBar* StoredBar = nullptr;
    TTabbedPanel* Tabs = nullptr;
    QWidget* PANEL_MAIN = nullptr;
    QWidget* PANEL_SETTINGS = nullptr;
    QWidget* PANEL_TABLELIST = nullptr;
    QWidget* PATTRDATA = nullptr;
    QLineEdit* EditTitle = nullptr;
    QLineEdit* EditTableLineHeight = nullptr;
    QCheckBox* EditTableHorizontalLine = nullptr;
    QCheckBox* EditTableVerticalLine = nullptr;
    QCheckBox* EditTableChangeSort = nullptr;
    TVTGrid* ColumnGrid = nullptr;
    QLineEdit* EditAttrTitle = nullptr;
    QRadioButton* EditAlignLeft = nullptr;
    QRadioButton* EditAlignCenter = nullptr;
    QRadioButton* EditAlignRight = nullptr;
    QCheckBox* EditISHtmlFormat = nullptr;
    QPlainTextEdit* EditHtmlFormat = nullptr;
    QCheckBox* EditFilter = nullptr;
    QCheckBox* EditCalcTotal = nullptr;
    QRadioButton* EditWidthFixed = nullptr;
    QRadioButton* EditWidthAuto = nullptr;
    QLineEdit* EditWidthFixedValue = nullptr;
    QLabel* LabelAttrIntFieldName = nullptr;
    QLineEdit* EditAttrIntFieldName = nullptr;
    TfFrameTableList* TableList = nullptr;
    QAction* aAttrAdd = nullptr;
    QAction* aAttrDel = nullptr;
    QAction* aAttrUp = nullptr;
    QAction* aAttrDown = nullptr;
    QAction* aSortOrder = nullptr;
    QAction* aClose = nullptr;

    void UpdateActions();
    void ShowColumn();
    void SaveColumn();
    void SaveViewOptions();
    // Appends a column for a column source entry's field name (what the pick list hands over).
    void AddColumn(const QString& fieldName);
    void aAttrAddExecute();
    void aAttrDelExecute();
    void MoveColumn(int delta);
    void aSortOrderExecute();
    // Shows a tab: 0 main options, 1 columns, 2 the type's views.
    void SelectTab(int index);

protected:
    // A number typed and not yet ended is written; one that is no number keeps the window open.
    void FormClosing() override;

private:
    // The view's options read again on their announcement: those the user left alone take what
    // is stored, one the user changed keeps the user's value (beside the stored one when another
    // program changed it too); a view gone is said.
    void ShowStoredOptions(const std::vector<TRecordNews>& news);
    // The tab chosen again after another: another program's writes reach the window nowhere
    // else, so the options and the columns are read as stored.
    void ShowStored();
    void ColumnValue(const char* field, const QString& value);
    // The view's options as the controls hold them, in the order of the guarded row's columns.
    QVariantList ViewOptionValues() const;
    // The row height the field holds, or the stored one while its text is no number.
    QVariant HeightValue() const;
    // A height or width field holding a text that is no number is framed and says why.
    void MarkTypedNumber(QLineEdit* field, int maximum);
    // The focused column's width as typed, written when it is a number the field takes.
    void WriteTypedWidth();

    QWidget* m_panel;
    int m_id = 0;
    int m_docType = -1, m_docSubType = 0;
    bool m_modified = false;
    // The view's row as the window read it (or last wrote it): the baseline of its options' save.
    TGuardedRow m_viewRow;
    bool m_viewRefused = false;
    // The columns (by key) whose save was refused: not written again while the window is open.
    QSet<int> m_refusedColumns;
};

TfCatalogTableEdit* ShowCatalogTableEdit(TNativeConnection* connection, int id);

} // namespace kv
