#pragma once

// The list control of every list window: a QTreeView used as a flat list over a model of
// our own. Rows are TVTGridDataClass objects loaded from a query by a background thread and
// attached in the user-interface thread in one step; columns are bound to fields by name.
// Sorting works on the model's own row order (no proxy model), so walking the rows, the
// even-row tint and finding by id all see the order the user sees.

#include "app/rowmarks.h"
#include "controls/htmldrawing.h"
#include "controls/windowpart.h"
#include "grid/vtgridcolumn.h"
#include "grid/vtgriddataclass.h"

#include <QHash>
#include <QPointer>
#include <QStringList>
#include <QTreeView>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QPainter;
namespace kv {
class TIniFile;
class TNativeQuery;
} // namespace kv
class TLoadingPanel;
class TVTGridDataThread;
class TVTGridHeader;
class TVTGridModel;
class TVTGridEditLink;
class QTimer;
struct TVTGridLoadResult;
struct TVTGridLoadLink;

// A cell text without its markup: each tag masked by as many "^" as it has characters (so
// positions agree with the text), or dropped entirely with dropTags.
QString StripGridTags(const QString& text, bool dropTags);
// The text with the first occurrence of each upper-cased word (outside markup) marked by the
// quick-search highlight.
QString HighlightSearchWords(QString text, const QStringList& words);

using TVTGridFocusChange = std::function<void(TVTGrid* Sender, TVTGridDataClass* Data, int Column)>;
using TOnVTGridCreateNativeQuery = std::function<void(kv::TNativeQuery*& aNativeQuery)>;
using TOnVTGridRefreshNativeQuery = std::function<void(kv::TNativeQuery*& aNativeQuery, int aRefreshID)>;
using TOnVTGridControlCreate = std::function<void(TVTGrid* Sender, TVTGridColumn* Column, QWidget*& aControl)>;
using TOnVTGridGetColumnValues =
    std::function<void(TVTGrid* Sender, TVTGridColumn* Column, int GroupID, bool& aResult)>;
using TVTGridAfterModify = std::function<void(TVTGrid* Sender, TVTGridDataClass* Data, int Column)>;
using TVTGridDataImageIndex = std::function<void(TVTGrid* Sender, TVTGridDataClass* Data, int Column,
                                                 int& aImageIndex, kv::TImageList*& ImageList)>;
using TVTGridBeforeDataPaint = std::function<void(TVTGrid* Sender, std::uint32_t NodeIndex, TVTGridDataClass* Data,
                                                  int Column, QPainter* TargetCanvas, const QRect& CellRect)>;
using TVTGridPainTextData = std::function<void(TVTGrid* Sender, std::uint32_t NodeIndex, TVTGridDataClass* Data,
                                               int Column, QPainter* TargetCanvas)>;
using TVTGridNotifyEvent = std::function<void(TVTGrid* Sender)>;
using TOnVTGridCreateEditLink = std::function<void(TVTGrid* Sender, int Column, int& EditType)>;
using TNotifyEvent = std::function<void(QObject* Sender)>;
using TVTGridDataChange = std::function<void(TVTGrid* Sender, TVTGridDataClass* Data)>;
using TVTGridGetSQL = std::function<void(TVTGrid* Sender, QString& SQL)>;
using TVTGridChecking =
    std::function<void(TVTGrid* Sender, TVTGridDataClass* Data, Qt::CheckState& NewState, bool& Allowed)>;
using TVTGridLoadError = std::function<void(TVTGrid* Sender, const QString& Message)>;
using TVTGridKeyPress = std::function<void(TVTGrid* Sender, QString& UTF8Key)>;
using TVTGridEditing = std::function<void(TVTGrid* Sender, TVTGridDataClass* Data, int Column, bool& Allowed)>;
namespace kv {
class TVTGridViewport;
class TVTGridViewportColumn;
} // namespace kv
using TOnViewportGetFieldName =
    std::function<void(kv::TVTGridViewport* aViewport, kv::TVTGridViewportColumn* aColumn, QString& aFFieldName)>;
using TVTGridTypedTextRefused = std::function<bool(TVTGrid* Sender, TVTGridDataClass* Data, int Column,
                                                  const QString& Typed, const QString& Error)>;

// A grid event of one of the handler types above.
template <class F> struct TVTGridEventOf;
template <class R, class... A> struct TVTGridEventOf<std::function<R(A...)>> {
    using type = kv::TWindowEvent<R(A...)>;
};
template <class F> using TVTGridEvent = typename TVTGridEventOf<F>::type;

class TVTGrid : public QTreeView, public kv::IRowMarkGrid, public kv::IWindowPart {
    Q_OBJECT

public:
    explicit TVTGrid(QWidget* parent = nullptr);
    ~TVTGrid() override;

    // ---- Properties and defaults
    bool DataLoaded() const { return FDataLoaded; }
    bool CheckSupport() const { return FCheckSupport; }
    void SetCheckSupport(bool value);
    bool SortSupport() const { return FSortSupport; }
    void SetSortSupport(bool value) { FSortSupport = value; }
    bool Multilines() const { return FMultilines; }
    void SetMultilines(bool value);
    bool DelayOpen() const { return FDelayOpen; }
    void SetDelayOpen(bool value) { FDelayOpen = value; }
    // Fields a full load orders its rows by, ascending, before the columns' own sort applies:
    // a list query can leave its ORDER BY to the loading thread (the database sorts whole rows).
    const QStringList& LoadOrder() const { return FLoadOrder; }
    void SetLoadOrder(const QStringList& fields) { FLoadOrder = fields; }
    bool InlineEdit() const { return FInlineEdit; }
    void SetInlineEdit(bool value);
    bool FilterSupport() const { return FFilterSupport; }
    void SetFilterSupport(bool value) { FFilterSupport = value; }
    int LoadMoreLimit() const { return FLoadMoreLimit; }
    void SetLoadMoreLimit(int value) { FLoadMoreLimit = value; }
    bool SearchBeginLine() const { return FSearchBeginLine; }
    QString FloatFormat() const { return FFloatFormat; }
    void SetFloatFormat(const QString& format);
    int FloatDecimals() const { return FFloatDecimals; }
    void SetFloatDecimals(int value) { FFloatDecimals = value; }
    int IDViewPort() const { return FIDViewPort; }
    void SetIDViewPort(int id) { FIDViewPort = id; }
    // The per-user settings file the layout is kept in (section "config"); not owned. The
    // grid reads and writes nothing without one.
    kv::TIniFile* ConfigStore() const { return FConfigStore; }
    void SetConfigStore(kv::TIniFile* store) { FConfigStore = store; }
    // Pictures of cell templates and of the loading panel; not owned.
    kv::TImageList* TemplateImages() const { return FTemplateImages; }
    // The pictures cells show beside their text; OnDataImageIndex chooses one per cell.
    kv::TImageList* Images() const { return FImages; }
    void SetImages(kv::TImageList* images) { FImages = images; }
    // Pictures of the checked and mixed check boxes (the program's check list); the style's
    // boxes while none are set, and for unchecked rows. Not owned.
    kv::TImageList* CustomCheckImages() const { return FCustomCheckImages; }
    void SetCustomCheckImages(kv::TImageList* images) { FCustomCheckImages = images; }
    // The picture of a check state, null when the grid draws the style's box.
    QImage CheckImage(Qt::CheckState state) const;
    // The picture of a cell: asked of OnDataImageIndex while the data is loaded; null for none.
    QPixmap CellPicture(TVTGridDataClass* row, int column);
    void SetTemplateImages(kv::TImageList* images);
    kv::THTMLPictureCache* PictureCache() const { return FPictureCache.get(); }
    kv::TPictureContainer* PictureContainer() const { return FPictureContainer.get(); }
    bool Modified() const { return FModified; }
    void SetModified(bool value) { FModified = value; }
    QString GlobalFilterText() const { return FGlobalFilterText; }
    const QStringList& SpecialChars() const { return FSpecialChars; }
    bool Painting() const { return FPainting; }
    int DefaultNodeHeight() const { return FDefaultNodeHeight; }
    void SetDefaultNodeHeight(int height);
    TVTGridHeader* Header() const { return FHeader; }
    TLoadingPanel* LoadingPanel() const { return FLoadingPanel; }
    TVTGridDataThread* DataThread() const;
    QString SQLText() const { return FSQLText; }
    int Tag = 0; // the row count of the running load, updated with its progress

    // ---- Events. Each is a connection (Connect) whose context is the window that sets it, so
    // it is dropped when that window goes, and with every other one when the window ends
    // (DisarmForWindowEnd). The two query events run in the loading thread, the others here.
    TVTGridEvent<TVTGridFocusChange> OnBeforeFocusChange{this};
    TVTGridEvent<TVTGridFocusChange> OnFocusChange{this};
    TVTGridEvent<TOnVTGridCreateNativeQuery> OnCreateNativeQuery{this};
    TVTGridEvent<TOnVTGridCreateNativeQuery> OnNativeQuerySetParams{this};
    TVTGridEvent<TOnVTGridRefreshNativeQuery> OnRefreshNativeQuery{this};
    TVTGridEvent<TOnVTGridControlCreate> OnHeaderControlCreate{this};
    TVTGridEvent<TOnVTGridControlCreate> OnFooterControlCreate{this};
    TVTGridEvent<TOnVTGridGetColumnValues> OnGetColumnValues{this};
    TVTGridEvent<TVTGridAfterModify> OnAfterModifyData{this};
    TVTGridEvent<TVTGridDataImageIndex> OnDataImageIndex{this};
    TVTGridEvent<TVTGridBeforeDataPaint> OnBeforeDataPaint{this};
    TVTGridEvent<TVTGridBeforeDataPaint> OnAfterDataPaint{this};
    TVTGridEvent<TVTGridPainTextData> OnPainTextData{this};
    TVTGridEvent<TVTGridNotifyEvent> OnLoadMoreData{this};
    TVTGridEvent<TVTGridNotifyEvent> OnAfterDataLoad{this};
    TVTGridEvent<TVTGridNotifyEvent> OnAfterDataDelete{this};
    // Asked before a cell is edited in place; a row may refuse it.
    TVTGridEvent<TVTGridEditing> OnEditing{this};
    // A typed text the cell's editor refused (`error` says why): answering true, the owner keeps
    // it its own way, in place of the grid's saying why and opening the cell again with it.
    TVTGridEvent<TVTGridTypedTextRefused> OnTypedTextRefused{this};
    TVTGridEvent<TOnVTGridCreateEditLink> OnBeforeCreateEdit{this};
    TVTGridEvent<TNotifyEvent> OnAfterCreateEdit{this};
    TVTGridEvent<TVTGridDataChange> OnNewRecord{this};
    TVTGridEvent<TVTGridGetSQL> OnGetSQL{this};
    TVTGridEvent<TVTGridNotifyEvent> OnDblClick{this};
    TVTGridEvent<TVTGridChecking> OnChecking{this};
    TVTGridEvent<TVTGridDataChange> OnChecked{this};
    // A load that failed; without a handler the failure goes to the program's log.
    TVTGridEvent<TVTGridLoadError> OnLoadError{this};
    // A character typed into the grid, after the quick search has seen it.
    TVTGridEvent<TVTGridKeyPress> OnUTF8KeyPress{this};
    TVTGridEvent<TOnViewportGetFieldName> OnViewportGetFieldName{this};

    // ---- Painting (vtgridpaint.cpp)
    // The focused row's cell text in column; empty unless loaded with a focused row.
    QString GetFocusedCellText(int column);
    void DrawHtmlCell(QPainter* painter, const QString& text, const QRect& rect);
    void DrawHtmlCell(QPainter* painter, const QString& text, const QRect& rect, const QColor& textColour);
    int MeasureHtmlCell(const QString& text, const QRect& rect);
    // The tool-tip text of a cell: its text without markup.
    QString GetCellHint(const TVTGridDataClass* row, int column);
    // True when the grid draws this cell itself as mini-HTML (template column or search match).
    bool DrawsCellItself(const TVTGridDataClass* row, int column) const;
    // Draws such a cell in the column's alignment; text without its own colour takes textColour.
    void PaintHtmlCell(QPainter* painter, const TVTGridDataClass* row, int column, const QRect& rect,
                       const QColor& textColour = QColor());
    int MeasureRowHeight(const TVTGridDataClass* row);
    bool HorzGridLines() const { return FHorzGridLines; }
    bool VertGridLines() const { return FVertGridLines; }
    void SetGridLines(bool horizontal, bool vertical);

    // ---- Quick search and row filters (vtgridsearch.cpp)
    QString SearchText() const { return FSearchText; }
    const QStringList& SearchWords() const { return FSearchWords; }
    const QStringList& GlobalFilterWords() const { return FGlobalFilterWords; }
    TVTGridDataClass* SearchNode() const { return FSearchNode; }
    int SearchColumn() const { return FSearchColumn; }
    bool SearchClearPending() const;
    // The time after a failed keystroke until the typed text is forgotten (5 s), for every
    // grid; the interval of the pending forgetting, -1 when none is pending.
    static int SearchForgetMs();
    static void SetSearchForgetMs(int ms);
    int SearchClearIntervalMs() const;
    void SetSearchBeginLine(bool value);
    // One character typed into the grid (the quick search, then OnUTF8KeyPress).
    void SearchKeyPress(QString key);
    int FindStep(bool next);
    void ResetSearchMatch();
    int ApplyColumnFilter(int columnIndex, const QString& text, int mode);
    int ApplySearchText(const QString& text, bool specialChars);
    int FilterRows(const QString& text, int columnIndex, int mode, bool specialChars);
    void ClearFilters();
    bool IsRowVisible(const TVTGridDataClass* row) const;
    int VisibleRowCount() const;

    // ---- Layout keys and stored views (vtgridlayout.cpp)
    void LoadLayout(int viewID);
    int GetViewportRowHeight(int viewID);
    QString GetViewportOrderBy(int viewID);
    int AutoSizeColumn() const { return FAutoSizeColumn; }

    // ---- Inline editing (vtgrideditlink.cpp)
    QWidget* GetEditControl() const;
    TVTGridEditLink* EditLink() const { return FEditLink.get(); }
    // Starts editing a cell; false when the grid or the column does not allow it.
    bool EditCell(TVTGridDataClass* row, int column);
    // The same with the editor holding `typed` in place of the cell's value: a typed text that was
    // refused is given back to the user where it was typed.
    bool EditCell(TVTGridDataClass* row, int column, const QString& typed);
    // A row a command has just added takes the typing: it is focused, and its first editable cell
    // opens as F2 opens it (Enter stores the value, Escape leaves the row as added). False when the
    // grid or the row has no cell to edit.
    bool EditNewRow(TVTGridDataClass* row);
    // A cell holding a date: of a date field, or of a column marked as holding a date as text.
    bool IsDateCell(int column);
    // Writes an accepted edit into the row; false (nothing changed) when it cannot be taken.
    bool NewText(TVTGridDataClass* row, int column, const QString& text);

    // ---- Row operations (vtgridrows.cpp)
    TVTGridDataClass* FirstRow();
    TVTGridDataClass* NextRow();
    TVTGridDataClass* FindRowByID(int id) const;
    QString GetValueAsString(const QString& fieldName) const;
    int GetValueAsInteger(const QString& fieldName) const;
    double GetValueAsFloat(const QString& fieldName) const;
    void SetValueAsString(const QString& fieldName, const QString& text);
    void SetValueAsInteger(const QString& fieldName, int value);
    void SetValueAsFloat(const QString& fieldName, double value);
    // Re-reads a row (the focused one when none is given); false when the query no longer
    // returns it (the row is left as it was).
    bool RefreshRow(TVTGridDataClass* row);
    TVTGridDataClass* AppendRow(int id);
    void DeleteFocusedRow();
    // Takes a row out of the list; a focused row hands the focus to the next row, else the one before.
    void RemoveRow(TVTGridDataClass* row);
    void CopyCellToClipboard();
    // The list as ";"-separated text in Windows-1251, captions first; false when nothing
    // was written (no rows). Throws std::runtime_error when the file cannot be written.
    bool SaveToTextFile(const QString& fileName);

    // ---- Field definitions of the loaded data
    void AddFieldDef(const QString& name, int fieldType, std::uint8_t dateKind, bool isKey, int length = 0);
    void ClearFieldDefs();
    const TVTGridData_FieldDef& GetField(int index) const;
    int FieldIndexByName(const QString& name) const;
    int FieldCount() const { return static_cast<int>(FFieldDefs.size()); }

    // ---- Columns
    const std::vector<TVTGridColumn*>& Columns() const { return FColumns; }
    int ColumnCount() const { return static_cast<int>(FColumns.size()); }
    TVTGridColumn* AddColumn(const QString& caption, const QString& fieldName, Qt::Alignment alignment,
                             int defaultWidth, bool hidden);
    void CreateColumnsFromFields();
    void ClearColumns();
    int FieldIndexOfColumn(int columnIndex);
    void CalcColumnTotals();
    // Changes one row in place: the footer sums follow by the row's difference and only the row
    // and the footer's labels are redrawn (CalcColumnTotals reads every row).
    void ChangeRow(TVTGridDataClass* row, const std::function<void()>& change);
    bool FillColumnValues(int columnIndex, int groupID);
    void PlaceColumnControls();
    QString GetConfigPrefix() const;

    // ---- Rows
    int RowCount() const;
    TVTGridDataClass* RowAt(int nodeIndex) const; // in the grid's row order, hidden rows included
    int NodeIndexOf(const TVTGridDataClass* row) const; // -1 when the row is not in the grid
    TVTGridDataClass* FocusedRow() const { return FFocusedRow; }
    TVTGridDataClass* FocusedNode() const { return FFocusedNode; }
    int FocusedColumnIndex() const;
    void FocusRow(TVTGridDataClass* row, bool centre);
    // No row focused (the one that was left the list under the user): a click chooses the next.
    void Unfocus();
    // Where the user is in the list: the focused row (itself and its key), the focused column,
    // both scroll positions.
    struct TPlace {
        const TVTGridDataClass* Row = nullptr;
        int RowID = -1;
        int Column = -1;
        int Horizontal = 0;
        int Vertical = 0;
    };
    TPlace Place() const;
    // Puts the user back at `place`: its row focused (the row itself while the list holds it, else
    // the row of its key) at its column, and the view scrolled as it was. A row no longer listed
    // leaves the focus where it is; the scroll goes back all the same.
    void RestorePlace(const TPlace& place);
    // A value typed into a cell was refused (it could not be read, or its write was refused): the
    // edit that ends with it does not move on to the next row.
    void NoteRefusedEdit() { ++FRefusedEdits; }
    int RefusedEdits() const { return FRefusedEdits; }
    QString GetCellText(const TVTGridDataClass* row, int column);
    int CalcTextRowHeight(bool raise);

    // ---- Loading
    TVTGridDataThread* LoadData(int selectID);
    // Loads the rows again by the list's own query, the user's place kept (RestorePlace once the
    // rows are there); nothing for a list that has no query of its own.
    void ReloadInPlace();
    TVTGridDataThread* LoadMoreData();
    // For a caller that needs the rows before it goes on: waits, the events going on (the rows
    // arrive through them), until no load of the grid is under way, done or failed (a failure
    // is said by OnLoadError as usual), or `limitMs` has passed. True when the rows are there.
    bool WaitForLoad(int limitMs);
    // The window that made the grid goes: its loads are cancelled and detached (a query event
    // running on a loading thread is waited for) and every event is dropped, whatever its context.
    void DisarmForWindowEnd() override;
    void ClearData() { ClearData(false); }
    void Clear();

    // ---- Sorting and check marks
    void HeaderClick(int column, Qt::KeyboardModifiers modifiers);
    void AddSortKey(int columnIndex);
    int SortKeyCount() const;
    std::vector<int> GetSortColumns() const;
    int CompareRows(const TVTGridDataClass* row1, const TVTGridDataClass* row2);
    void SortRows();
    Qt::CheckState GetCheckState(const TVTGridDataClass* row) const;
    void SetCheckState(TVTGridDataClass* row, Qt::CheckState state);

    // ---- Row marks: rows in the grid's order, hidden rows included.
    bool MarkCheckSupport() const override { return FCheckSupport; }
    int MarkRowCount() const override { return RowCount(); }
    int MarkFocusedRow() const override;
    int MarkRowID(int row) const override;
    TMarkState MarkRowState(int row) const override;
    void MarkSetRowChecked(int row, bool checked) override;
    void MarkBeginBulk() override;
    void MarkEndBulk() override;
    void MarkFocusRow(int row) override;

    // Used by the columns.
    void ColumnChanged(TVTGridColumn* column);
    void WriteColumnKey(TVTGridColumn* column, const QString& key, const QString& value, bool lowerAll);

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void scrollContentsBy(int dx, int dy) override;
    void focusInEvent(QFocusEvent* event) override;
    void currentChanged(const QModelIndex& current, const QModelIndex& previous) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    bool viewportEvent(QEvent* event) override;
    bool event(QEvent* event) override;

private:
    friend class TVTGridDataThread;
    friend class TVTGridModel;
    friend class TVTGridDelegate;
    friend class TVTGridEditLink;
    friend class TVTGridFilterWindow;

    void ClearData(bool destroying);
    // Clear, the rows' storage going to `spare` for a load's new rows.
    void ClearRows(std::shared_ptr<TVTGridSpareStorage> spare);
    void ReleasePendingSpare();
    void HandleLoadProgress(TVTGridLoadResult& note);
    void AttachRows(TVTGridLoadResult& note);
    void SyncHeaderSection(TVTGridColumn* column);
    void RenumberColumns();
    void AfterCellPaint(TVTGridDataClass* row, int column);
    void CheckStateChanged(TVTGridDataClass* row, Qt::CheckState state);
    void ApplyColours();
    void CancelLoads(bool detach);
    bool IsNodeVisible(int node) const;
    // Columns summed in the footer whose field is known, their totals set to 0 when `reset`.
    std::vector<int> SummedColumns(bool reset);
    double FooterValue(const TVTGridDataClass* row, int columnIndex);
    void ShowColumnTotals(const std::vector<int>& summed);
    void SearchFocusMoved(TVTGridDataClass* row, int column, TVTGridDataClass* previous);
    void SearchWordsSplit();
    bool CellMatchesSearch(const QString& cell) const;
    void FocusAfterFilter(TVTGridDataClass* focused);
    void ColumnResized(int index, int newSize);
    QString PassCellText(const TVTGridDataClass* row, int column, int field, bool plain);
    bool PlainColumn(int column) const;
    QString TemplateCellText(const TVTGridDataClass* row, int column, const QString& value);

    TVTGridModel* FModel = nullptr;
    TVTGridHeader* FHeader = nullptr;
    TLoadingPanel* FLoadingPanel = nullptr;

    bool FDataLoaded = false;
    bool FCheckSupport = false;
    QString FFloatFormat = QStringLiteral("0.00");
    int FFloatDecimals = 2;
    TVTGridDataClass* FFocusedRow = nullptr;
    TVTGridDataClass* FFocusedNode = nullptr;
    kv::TIniFile* FConfigStore = nullptr;
    QPointer<kv::TImageList> FTemplateImages;
    QPointer<kv::TImageList> FImages;
    QPointer<kv::TImageList> FCustomCheckImages;
    int FMarkBulk = 0; // OnChecked stays quiet while a walk of the marks writes them
    std::unique_ptr<kv::THTMLPictureCache> FPictureCache;
    std::unique_ptr<kv::TPictureContainer> FPictureContainer;
    bool FDelayOpen = true;
    QStringList FLoadOrder;
    bool FFilterSupport = false;
    QString FGlobalFilterText;
    int FIDViewPort = -1;
    bool FInlineEdit = false;
    int FLoadMoreLimit = 10;
    bool FModified = false;
    bool FMultilines = false;
    bool FPainting = false;
    // OnLoadMoreData fires once per page: the appended page arms it again, an empty one ends it.
    bool FLoadMoreArmed = true;
    bool FLoadMoreAsked = false;
    bool FSearchBeginLine = false;
    bool FSortSupport = false;
    bool FRestoringLayout = false;
    std::vector<TVTGridData_FieldDef> FFieldDefs;
    QHash<QString, int> FFieldNames; // Latin letters lowered
    QString FSQLText;
    QStringList FGlobalFilterWords;
    QStringList FSearchWords;
    QStringList FSpecialChars;
    QPointer<TVTGridDataThread> FDataThread;
    std::vector<TVTGridColumn*> FColumns;
    int FDefaultNodeHeight = 18;
    std::uint64_t FLoadGeneration = 0;
    std::vector<std::shared_ptr<TVTGridLoadLink>> FLoads; // every load not yet finished
    std::shared_ptr<TVTGridSpareStorage> FPendingSpare; // cleared rows' storage, for the next load
    std::optional<TPlace> FPlaceAfterLoad; // the place a reload in place goes back to
    int FRefusedEdits = 0;
    bool FDestroying = false;

    // Quick search and filters.
    QString FSearchText;
    bool FUnmatchedTyped = false; // a typed key matched nothing and the search has not forgotten it
    QString FSavedSearchText;
    TVTGridDataClass* FSearchNode = nullptr;
    int FSearchColumn = -1;
    QTimer* FSearchClearTimer = nullptr;
    // Layout.
    bool FHorzGridLines = true;
    bool FVertGridLines = true;
    int FAutoSizeColumn = -1;
    // Row walking and editing.
    int FWalkNode = -1;
    std::unique_ptr<TVTGridEditLink> FEditLink;
};
