#pragma once

// The catalog search window: products of the whole catalog found by words (handed over from
// the catalog window's quick search or the main menu) or by a condition made in the condition
// builder, in a product grid with calculated prices and marks. Conditions can be kept as named
// templates in the user's "catalogsearch.prof". Only one such window exists.

#include "catalog/data/productsearch.h"
#include "catalog/filter/ffiltereditor.h"
#include "catalog/options/optionsui.h"

#include "grid/uvtgrid.h"

#include <QPointer>
#include <QStringList>

class QMenu;
class QTimer;

namespace kv {

class TsHtmlLabel;
class TKVSplitter;

class TfFormProductSearch : public TfKeyedChildForm {
    Q_OBJECT
public:
    TfFormProductSearch(TChildDoc* doc, TNativeConnection* connection);
    ~TfFormProductSearch() override;

    // A word search with the text (trimmed, cut at blanks).
    void SetSearchText(const QString& text);
    // Empties and reloads the result grid with the current words or condition.
    void StartSearch();
    // The SQL of the result grid for the words or the condition given; empty when the
    // condition is refused (`error` says why).
    QString BuildSearchSQL(const QStringList& words, const QString& condition, QString* error) const;
    void UpdateActions();

    QString SearchText() const { return m_searchText; }
    const QStringList& Words() const { return m_words; }
    int ViewID() const { return m_viewId; }
    void ChooseViewPort(int viewId);
    // The rows of the template grid, written over the user's templates file.
    void SaveTemplates();

    // Guarded: the controls live in the child document, which may go before the window.
    QPointer<TfFilterEditor> FilterEditor;
    QPointer<TVTGrid> Grid;    // "catalogsearchproducts"
    QPointer<TVTGrid> TplGrid; // "catalogsearchtpllist"
    TsHtmlLabel* LeftStatus = nullptr;
    TsHtmlLabel* GridStatus = nullptr;
    QWidget* PCONTAINER = nullptr;
    QPointer<QWidget> PLEFT;
    QWidget* PTOOLBAR = nullptr;
    TKVSplitter* LeftSplitter = nullptr;
    QMenu* PopupMenu = nullptr;
    QMenu* BatchProcessingMenu = nullptr;
    QMenu* ViewPortMenu = nullptr;

    QAction* aSearch = nullptr;
    QAction* aSearchClear = nullptr;
    QAction* aSelectAll = nullptr;
    QAction* aUnselectAll = nullptr;
    QAction* aSelectProduct = nullptr;
    QAction* aEditProduct = nullptr;
    QAction* aShowInCatalog = nullptr;
    QAction* aSelectViewPort = nullptr;
    QAction* aTPLSelect = nullptr;
    QAction* aTPLAdd = nullptr;
    QAction* aTPLDelete = nullptr;

protected:
    void ClosingWork() override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // Builds the grids, the builder and the toolbar; a non-empty text starts a word search.
    void InitForm(const QString& text);
    void BuildLeftPanel();
    void BuildResultGrid();
    void BuildTemplateGrid();
    void BuildActions();
    void aSearchExecute();
    void aTPLAddExecute();
    void aTPLSelectExecute();
    void aTPLDeleteExecute();
    void aEditProductExecute();
    void aShowInCatalogExecute();
    void MarkRows(bool mark, bool allRows);
    void FillViewPortMenu();
    void FillBatchProcessingMenu();
    void ShowFocusedPath();
    void OpenFocusedCategory();
    bool RefuseCondition(const QString& text);
    int FocusedInt(const char* field) const;
    std::vector<TProfileData> TemplateRows() const;
    TIDList SearchFields() const;

    QString m_searchText;
    QStringList m_words;
    int m_viewId = -1;
    int m_pathCategory = -1;
    QTimer* m_focusTimer = nullptr;
    bool m_reloadPending = false;
};

// The open search window brought to the front (a given text starts a word search there), or
// a new one in a new child document.
TfFormProductSearch* OpenProductSearch(TNativeConnection* connection, const QString& text = QString());

} // namespace kv
