#pragma once

// The batch-processing window "Пакетная обработка": lists the products the current user has
// marked (in the view of the list it was opened from), shows the settings of one change and
// runs it through the batch worker, hiding the list behind a loading panel meanwhile. After a
// run it reloads its list; the other lists hear what the run wrote as it is announced.
// The menu of the five changes and the openers the catalog calls are here too.

#include "controls/fbasechildform.h"
#include "grid/loadingpanel.h"
#include "grid/uvtgrid.h"
#include "importexport/batch/batchprocessingthread.h"

#include <QPointer>

class QAction;
class QCheckBox;
class QListWidget;
class QMenu;

namespace kv {

class TEditButtonEx;
class TEditButtonPickList;
class TKVFloatSpinEdit;
class TKVPanelSwitcher;
class TsHtmlLabel;

class TfFormBatchProcessing : public TfBaseChildForm {
    Q_OBJECT
public:
    TfFormBatchProcessing(TChildDoc* doc, TNativeConnection* connection);
    ~TfFormBatchProcessing() override;

    // Keeps the list it works for (not owned), builds and loads its own list.
    void SetProductGrid(TVTGrid* callerGrid);
    // Keeps the mode and shows its panel.
    void SetMode(int mode);
    int Mode() const { return m_mode; }

    // The SELECT of the marked products of the current user.
    QString BuildMarkedProductsSQL();
    // What "Выполнить" hands the worker: the settings of the current mode.
    TBatchSettings CollectSettings() const;
    // «Изменить цены N помеченных позиций на +12,5 %?»
    QString MarkupQuestion(const TBatchSettings& settings) const;
    void UpdateActions();
    // Starts the run (after the rights and open-editor checks); false when it did not start.
    bool StartBatch();

    TVTGrid* Grid() const { return m_grid; }
    TKVPanelSwitcher* Switcher() const { return m_switcher; }
    TLoadingPanel* LoadingPanel() const { return m_loading; }

    QWidget* TOOLBARPANEL = nullptr;
    QWidget* PCONTAINER = nullptr;
    QWidget* PCLIENT = nullptr;
    QWidget* PPRODUCTS = nullptr;
    TsHtmlLabel* LabelStatusLeft = nullptr;
    QWidget* POPERATION = nullptr;
    QWidget* PEDITATTRVALUE = nullptr;
    QWidget* PMOVETOCATEGORY = nullptr;
    QWidget* PDELETEPRODUCTS = nullptr;
    QWidget* PCHANGEPRICE = nullptr;
    QWidget* PIMAGESERVICE = nullptr;
    TEditButtonPickList* EditAttrNumber = nullptr;
    TEditButtonPickList* EditAttrValue = nullptr;
    TAttrDataType EditAttrValueTag = adtString; // the chosen attribute's data type
    TEditButtonEx* EditProductCategory = nullptr;
    int EditProductCategoryTag = 0;
    QCheckBox* EditDeleteProducts = nullptr;
    QListWidget* EditPriceAttributes = nullptr;
    TEditButtonPickList* EditAttrPriceField = nullptr;
    TEditButtonPickList* EditChangePriceType = nullptr;
    QWidget* BPEditPriceValue = nullptr;
    TKVFloatSpinEdit* EditPriceValue = nullptr;
    QCheckBox* EditImageService = nullptr;
    QAction* aExecute = nullptr;
    QAction* aUnselectAll = nullptr;
    QAction* aEditProduct = nullptr;

    // Choosing an attribute of the attribute field; the category chosen for a move.
    void EditAttrNumberSelectItem();
    void SetCategory(int categoryId);
    void EditAttrPriceFieldSelectItem();

private:
    void BuildPanels();
    QWidget* AddRow(QWidget* panel, const QString& caption, QWidget* editor);
    void EditAttrNumberCreatePickListData(bool& result);
    void EditAttrValueCreatePickListData(bool& result);
    void EditAttrPriceFieldCreatePickListData(bool& result);
    void EditAttrValueAddAttrButtonClick();
    void EditProductCategoryButtonClick();
    void OnBatchThreadEvent(TThreadCommand* sender, int kind, const QString& text);
    void AfterLoad();
    bool Ready() const;
    bool ModeReady() const;
    void aUnselectAllExecute();
    void aEditProductExecute();

    QPointer<TVTGrid> m_grid;
    TKVPanelSwitcher* m_switcher = nullptr;
    QPointer<TLoadingPanel> m_loading;
    int m_mode = 0;
};

// What "Выполнить" reads of the list: the ids and the named fields of every row, in order
// (as numbers for a numeric snapshot).
TBatchSnapshot TakeBatchSnapshot(TVTGrid* grid, const QStringList& fields, bool numeric);

// The five changes into a menu (old items removed), each choosing its mode.
void FillBatchProcessingMenu(QMenu* menu, std::function<void(int mode)> onChoose);
// Brings the open batch window to the front; false when none is open.
bool ActivateBatchProcessing();
// Opens the window over the marked products of the grid's user in a child document (a new
// one, opened from the grid's, when none is given). Nullptr, after the denial message, without
// the right catalog_batchprocessing.
TfFormBatchProcessing* ShowBatchProcessing(QWidget* childDocument, TNativeConnection* connection, TVTGrid* grid,
                                           int mode);

} // namespace kv
