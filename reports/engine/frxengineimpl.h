#pragma once

// The report engine's inside, shared by its files (reports/frxengine.cpp and reports/engine/):
// the preparation's state and the steps it is made of. Not for use outside the engine.

#include "reports/frxengine.h"
#include "app/applog.h"
#include "app/config/appfolders.h"
#include "app/data/unativesql.h"
#include "app/data/unativesqlfirebird.h"
#include "reports/frxnativesql.h"
#include "reports/frxscript.h"
#include "reports/objects/frxaddins.h"
#include "reports/objects/frxsqlite.h"
#include "reports/reportfunctions.h"
#include <QFileInfo>
#include <QFontMetricsF>
#include <QHash>
#include <QRegularExpression>
#include <QSet>
#include <QTextLayout>
#include <algorithm>
#include <cmath>
#include <memory>
#include <optional>

namespace kv::report {

namespace engine {

struct TCancelled {};
// A limit of the run was reached: what was made so far is kept.
struct TLimitReached {};

// Against templates that would never end: bands printed in one pass, script steps in one pass.
constexpr qint64 kMaxBands = 2'000'000;
constexpr qint64 kMaxScriptSteps = 50'000'000;

struct TSegment {
    QString literal;
    TfrxNodePtr expr;
    QString exprText;
    QString error; // parse fault of this part
};

struct TMemoParse {
    std::vector<TSegment> segments;
    QString error; // unclosed bracket
};

// One data band with the bands that belong to it.
struct TDataEntry {
    TfrxBand* band = nullptr;
    TfrxBand* header = nullptr;
    TfrxBand* footer = nullptr;
    std::vector<TfrxBand*> groups;
    std::vector<TfrxBand*> groupFooters;
    std::vector<TDataEntry> details;
};

struct TPageBands {
    TfrxBand* title = nullptr;
    TfrxBand* summary = nullptr;
    TfrxBand* pageHeader = nullptr;
    TfrxBand* pageFooter = nullptr;
    TfrxBand* columnHeader = nullptr;
    TfrxBand* columnFooter = nullptr;
    std::vector<TDataEntry> masters;
    QHash<TfrxBand*, TfrxBand*> dataBandOf; // header/footer/group band → its data band
    QHash<const TfrxBand*, const TDataEntry*> entryOf; // data band → its entry
};

struct TAggregate {
    QString func;
    const TfrxNode* expr = nullptr;
    TfrxBand* dataBand = nullptr;
    TfrxBand* resetBand = nullptr;
    // 1: rows of a band hidden by its handler count too; 2: a running total, never reset
    int flags = 0;
    double sum = 0;
    qint64 count = 0;
    TfrxValue min, max;
    bool any = false;
    void Reset()
    {
        sum = 0;
        count = 0;
        min = max = TfrxValue();
        any = false;
    }
};

// The datasets an expression reads fields of (<ds."F">).
void CollectDataSets(const TfrxNode* node, QStringList& out);
// A group's condition as an expression: a bare ds."F" is a field reference.
QString GroupConditionText(const TfrxBand& group);


// The line of records a data band with Columns sets across the band: open until any other
// band prints, which starts below the line's tallest record.
struct TColumnLine {
    const TfrxBand* band = nullptr;
    int column = 0;
    double top = 0;
    double height = 0;
    int columns = 1;
    qint64 where = -1; // the page column the line is in
};

// A record in a line of columns whose child bands and details fit the column prints them in
// its column, under it: its cell, open from the record until its details are done. Bands of
// an open cell do not end the line; its end moves the line on to the next column.
struct TColumnCell {
    const TfrxBand* band = nullptr;
    double xBase = 0; // to return to at the cell's end
};

struct THeldRecord {
    QStringList fields;
    std::vector<QVariant> values;
};

// What the last finished page printed at its foot: a page printed on it stops above them,
// and its own page footer takes the place of that page's.
struct TPageFoot {
    // where its column footers are; both the page's bottom without one
    double columnFooterTop = 0, columnFooterBottom = 0;
    double footerTop = 0;          // the page's bottom without a page footer
    size_t footerFrom = 0, footerTo = 0; // the page footer's items on the last page
    bool shared = false; // the open page goes on on it: its foot adds to this one
};

// Where the output is and what it carries with it: everything a run of bands changes but the
// pages themselves and the script's variables. A mark copies it whole, so a run that breaks
// what the template keeps together is undone by setting it back; a field added here is wound
// back with the rest.
struct TFlow {
    TfrxReportPage* m_page = nullptr;
    const TPageBands* m_pageBands = nullptr;
    double m_left = 0, m_top = 0, m_right = 0, m_bottom = 0, m_paperW = 0, m_paperH = 0;
    double m_colWidth = 0;
    int m_columns = 1;
    int m_col = 0;
    double m_colTop = 0;
    // Below it a band that does not fit moves on (to the next column or page): the column's top
    // less a report title printed above the page header, which never moves with it.
    double m_breakTop = 0;
    double m_y = 0;
    double m_limit = 0;
    // where the page footer prints on the open page
    double m_footerTop = 0;
    double m_xBase = 0;
    bool m_pageOpen = false;
    // the page header of the open page is still to print: below its report title, or at the
    // foot of what the title printed when the title goes on to a new page
    bool m_headerDue = false;
    // where the bands of the last finished page ended (a next page may go on there)
    double m_flowEnd = 0;
    TPageFoot m_foot;
    bool m_inPageBand = false;
    // the report title waiting to print above the first page header
    TfrxBand* m_titleFirst = nullptr;
    // Headers of the data bands running now, by level (null: not repeated): those marked
    // ReprintOnNewPage print again under the page header of every new page.
    std::vector<TfrxBand*> m_reprint;
    int m_line = 0;
    TColumnLine m_columnLine;
    TColumnCell m_cell;
    // while the sub-reports of a record beside the first of its line print
    bool m_rowHeld = false;
    double m_columnHeaderTop = 0;
    // where each column's bands start below its header (below the page's earlier bands on a
    // page printed on an earlier one), and the lowest the flow reached in the page's columns
    double m_columnsTop = 0;
    double m_flowBottom = 0;
    // the open column's header printed (or it has none): its footer prints at its end
    bool m_columnStarted = false;
    double m_lastBandTop = 0;
    qint64 m_placed = 0; // bands placed on pages so far in this pass
    // page numbers count from the page after this one (a band with ResetPageNumbers starts anew)
    int m_pageBase = 0;
    // where each numbering run of the first pass ended: TotalPages# of the second pass reads it
    std::vector<int> m_runEnds;
    QHash<QString, int> m_anchors;
    std::vector<TAggregate> m_aggs;
    // The last record a data band printed, per dataset: footers and the summary read it, so
    // every dataset keeps its last record at the end of data and a group footer shows its own
    // group's last record, not the next group's first.
    QHash<const TfrxDataSet*, THeldRecord> m_held;
    QSet<const TfrxDataSet*> m_holding;
    // detail datasets opened to see whether they are empty, for the current master record
    QSet<const TfrxDataSet*> m_opened;
    // the last text each memo marked SuppressRepeated printed on this page
    QHash<const TfrxComponent*, QString> m_repeated;
};

} // namespace engine

class TfrxEngine::Impl : public TfrxScriptHost, private engine::TFlow {
    using TSegment = engine::TSegment;
    using TMemoParse = engine::TMemoParse;
    using TDataEntry = engine::TDataEntry;
    using TPageBands = engine::TPageBands;
    using TAggregate = engine::TAggregate;
    using TColumnLine = engine::TColumnLine;
    using TColumnCell = engine::TColumnCell;
    using THeldRecord = engine::THeldRecord;
    using TPageFoot = engine::TPageFoot;
    using TFlow = engine::TFlow;

public:
    Impl(const TfrxReport& report, TfrxPrepareOptions options, QStringList& faults)
        : m_template(report), m_opt(std::move(options)), m_faults(faults)
    {
        m_connection = m_opt.connection ? m_opt.connection : static_cast<TNativeConnection*>(AppConnection);
    }

    bool Prepare(TfrxPreparedReport& out);

    // TfrxScriptHost
    bool DataValue(const QString& dataset, const QString& field, bool hasField, TfrxValue& out) override;
    bool NameValue(const QString& name, TfrxValue& out) override;
    bool CallFunction(const QString& name, QList<TfrxValue>& args, const TfrxNode* node, TfrxValue& out) override;
    QList<int> VarParams(const QString& name) override { return ReportFunctionVarParams(name); }
    bool GetMember(const QString& object, const QStringList& path, const QList<TfrxValue>* args, TfrxValue& out) override;
    bool SetMember(const QString& object, const QStringList& path, const TfrxValue& value) override;
    // Engine.AddAnchor, GetAnchorPage, FinalPass, PageNo, TotalPages, CurY, NewPage.
    bool EngineMember(const QString& member, const QList<TfrxValue>* args, TfrxValue& out);
    // A dataset's Value, Eof, RecordCount, Open and a query's own members; false for others.
    bool DataSetMember(TfrxDataSet* ds, const QString& object, const QStringList& path, const QList<TfrxValue>* args,
                       TfrxValue& out);

private:
    void RunPass(int pass, bool finalPass);
    // The pass's datasets: the caller's first, then the template's queries; objects of classes
    // not supported named.
    void MakeDataSets();
    // Handlers of dialog pages, and dialogs not shown, named.
    void NameDialogPages();
    // The script parsed and its main block run.
    void StartScript();
    void Fault(const TfrxComponent* object, const QString& message);
    // A bar code, gradient, check box or cross-tab of a band as its page items; the bottom of them.
    double BuildAddin(TfrxComponent* c, std::vector<TfrxPreparedItem>& items);
    TfrxComponent* Find(const QString& name) const { return m_byName.value(name.toUpper()); }
    TPageBands Analyse(TfrxReportPage* page);
    // Whether the data band runs over one of the named datasets.
    bool Reads(const TfrxBand* band, const QStringList& dataSets) const;
    // Groups whose condition reads a detail band's records move to that band.
    void MoveGroupsToTheirData(TDataEntry& entry);
    void RegisterAggregates(TfrxReportPage* page, const TPageBands& bands);
    TfrxBand* FindChildBand(TfrxBand* band);

    // output
    void StartPage();
    void FinishPage(bool last);
    void RunPage(TfrxReportPage* page, bool topLevel);
    void RunData(const TDataEntry& entry);
    class TDataRun;
    // `dataRow`: the band prints a record of its dataset, which its totals add up where it prints.
    void PrintBand(TfrxBand* band, int childDepth = 0, bool dataRow = false);
    // The objects of a band, or of a page outside its bands, relative to their container.
    double BuildBand(TfrxComponent* container, std::vector<TfrxPreparedItem>& items, std::vector<TfrxSubreport*>& subs);
    // A memo's page item: its text expanded (and as SuppressRepeated and AllowHTMLTags have it),
    // font, highlight and the height it stretches to.
    void BuildMemo(TfrxMemoView* memo, bool stretched, TfrxPreparedItem& item);
    QString MemoPrintText(TfrxMemoView* memo, TfrxValue& value);
    static bool MemoCanGrow(const TfrxMemoView& memo);
    // Highlight: the first condition that holds changes font colour, style and fill.
    void ApplyHighlight(TfrxMemoView* memo, const TfrxValue& value, TfrxPreparedItem& item, QFont& font);
    // A picture's page item: from a field, a file link or its stored bytes.
    void BuildPicture(TfrxPictureView* picture, TfrxPreparedItem& item);
    // Align: an object set at its container's left, right, centre, width, bottom or whole.
    void PlaceByAlign(const TfrxComponent& view, const TfrxComponent* container, TfrxPreparedItem& item);
    void PrintPageObjects();
    // A table object: its cells as memos at their row and column; the table's bottom.
    double BuildTable(TfrxComponent* table, std::vector<TfrxPreparedItem>& items, std::vector<TfrxSubreport*>& subs);
    void Accumulate(TfrxBand* dataBand);
    void ResetAggregates(TfrxBand* band);
    // The totals a data band's row was added to, as they were before: a row that moves to the
    // next page is taken out before the page footer prints and added again where it prints.
    using TAggregateState = std::vector<std::pair<size_t, TAggregate>>;
    TAggregateState SaveAggregates(const TfrxBand* dataBand) const;
    void RestoreAggregates(const TAggregateState& state, bool keepCountingInvisible = false);
    // False when the handler failed (the fault is logged with `consequence` appended).
    bool RunEvent(TfrxComponent* component, const QString& handler, const QString& consequence = QString());
    // Whether every detail band under the entry has no record for the current master record
    // (a detail's dataset opened here is not opened again by its run).
    bool DetailsEmpty(const TDataEntry& entry);
    // Options of bands and objects this engine does not apply, named once each.
    void NameUnappliedOptions(TfrxComponent& c);

    // texts
    const TMemoParse& ParseMemo(const TfrxComponent* memo, const QString& text);
    QString ExpandText(TfrxComponent* memo, const QString& text, TfrxValue* lastValue);
    QString FormatValue(const TfrxComponent& memo, const TfrxValue& value);
    TfrxValue Evaluate(const QString& expression, const TfrxComponent* context);
    TfrxValue EvaluateNode(const TfrxNode& node);

    const TfrxReport& m_template;
    TfrxPrepareOptions m_opt;
    QStringList& m_faults;
    QSet<QString> m_faultKeys;
    TNativeConnection* m_connection = nullptr;
    TfrxPreparedReport* m_out = nullptr;

    // one pass
    std::unique_ptr<TfrxComponent> m_work;
    TfrxReport* m_report = nullptr;
    QHash<QString, TfrxComponent*> m_byName;
    TfrxDataSetList m_datasets;
    std::vector<std::unique_ptr<TfrxQueryDataSet>> m_queries;
    std::vector<std::unique_ptr<TfrxDataSet>> m_ownedDataSets; // SQLite queries
    TfrxProgram m_program;
    std::unique_ptr<TfrxInterpreter> m_interp;
    bool m_scriptOk = false;
    QHash<QString, TfrxNodePtr> m_exprCache;
    QHash<QPair<const TfrxComponent*, QString>, std::shared_ptr<TMemoParse>> m_memoCache;
    QHash<const TfrxNode*, int> m_aggByNode;
    QSet<TfrxComponent*> m_subPages;
    std::vector<TfrxReportPage*> m_subStack;
    QSet<QString> m_reportedTags;
    std::vector<std::pair<QString, QString>> m_variables; // the template's, read once a pass
    int m_variableDepth = 0;
    qint64 m_bands = 0;

    int m_pass = 1;
    bool m_finalPass = true;
    int m_totalPages = 0;
    QHash<QString, int> m_prevAnchors;

    // flow (the fields are TFlow's)
    // The new page's flow goes on below what the last page printed, above what it keeps at its foot.
    void ContinueOnPreviousPage(const TPageBands& bands);
    // Where a page printed on the last one stops: above the page footer that prints there and
    // its own column footer. A page the last one's bands reach below it starts a page of its own.
    double PreviousPageLimit(const TPageBands& bands) const;
    // Where the new page's own footer prints on the last page: at the foot, or above the column
    // footer that page printed there.
    double PreviousPageFooterTop(const TfrxBand& footer) const;
    // The open page's header, once: with PrintOnFirstPage respected.
    void PrintPageHeader();
    // Paper, margins and columns of the page template, taken whenever a page of it starts,
    // also on an earlier page; the first column.
    void TakePageGeometry(const TfrxReportPage& page);
    static bool SamePaper(const QSizeF& a, const QSizeF& b);
    // A page column begins with its column header and ends with its footer.
    void StartColumn();
    // the first column of a page printed on an earlier one, below what is there
    void StartColumnsBelow();
    void EndColumn();
    TfrxComponent* m_current = nullptr;
    void CloseColumnLine();
    // Data bands whose records keep their columns with their child bands and details.
    QHash<const TfrxBand*, bool> m_cellColumns;
    QSet<QString> m_noticeKeys;
    // A notice in the log, once per key: what prints otherwise than the template says, not a fault.
    void Notice(const QString& key, const TfrxComponent* object, const QString& message);
    // Whether the child bands and details of a data band in columns fit its column; when they
    // do not, the log says once why the records are set one under the other.
    bool KeepsColumnCells(const TDataEntry& entry);
    void EndColumnCell(const TfrxBand* band);
    // The height of the band's child bands that KeepChild keeps with it (the first, and the next
    // while each asks for its own child).
    double ChildrenHeight(TfrxBand* band);
    // The next page column, or a new page after the last.
    void NextColumnOrPage();
    // Column header and footer bands: printed at the top and bottom of each page column.
    TfrxBand* ColumnBand(bool header) const;
    double ColumnFooterHeight() const;
    void PrintColumnBand(TfrxBand* band);
    // AllowSplit: whether a line or an object of a built band fits in `room`; splits the band's
    // items at `cut` (band coordinates) into what prints above it and the rest, placed from the
    // cut (texts between their lines, lines and objects taller than `pageRoom` clipped in both
    // parts, each part within the clip it had); false when nothing lies above the cut. A picture
    // or shape across the cut that fits `pageRoom` goes whole to the rest: the cut moves up to
    // its top (`cut` tells where it was made).
    bool FitsAbove(const std::vector<TfrxPreparedItem>& items, double room) const;
    bool SplitItems(std::vector<TfrxPreparedItem>& items, double& cut, double pageRoom, std::vector<TfrxPreparedItem>& rest,
                    double& restHeight);
    // A text cut by its clip keeps only the lines that show above the cut, so that no export
    // carries what the page hides.
    void DropHiddenLines(TfrxPreparedItem& item) const;
    // Page numbers start anew from the next page (or this one).
    void StartNumbering(bool currentPage = false);
    std::int32_t m_placements = 0; // numbers the placements of bands in the display list
    // Everything a run of bands changes, so that a run that breaks what the template keeps
    // together (KeepTogether, KeepHeader, KeepFooter) is undone and made again from a new page.
    struct TMark {
        size_t pages = 0;
        size_t items = 0;
        TFlow flow;
        std::optional<TfrxInterpreter::TState> state;
    };
    TMark Mark() const;
    void Rewind(const TMark& mark);
    // Where the flow is: the page and its column, as one number that grows.
    qint64 Where() const { return qint64(m_out->PageCount()) * 64 + m_col; }
    // Whether the last band placed (or the flow, when none was since `placed`) is at the top of its column.
    bool AtTop(qint64 placed) const { return (m_placed > placed ? m_lastBandTop : m_y) <= m_colTop + 0.01; }
    // The next column or page unless the flow is at the top of one.
    void MoveToFreshPlace();
    std::vector<int> m_prevRunEnds;
    int PageNumber() const { return m_out->PageCount() - m_pageBase; }
    int TotalPagesNow() const;
    TfrxValue m_currentValue;
    void HoldRecord(const TfrxDataSet* ds);
    QVariant FieldValue(const TfrxDataSet* ds, const QString& field, bool* known);

    // One band on its way to the page (PrintBand).
    struct TBandPrint {
        TfrxBand* band = nullptr;
        bool dataRow = false;
        bool pageBand = false, columnBand = false;
        int columns = 1;     // of the line of records it is in
        bool sameRow = false; // beside the first record of its line
        double columnX = 0;
        bool held = false;   // stays on its line's page
        bool split = false;  // AllowSplit printed parts of it on earlier pages or columns
        TAggregateState before;
        std::vector<TfrxPreparedItem> items;
        std::vector<TfrxSubreport*> subs;
        double height = 0;
        // what its build changed, to be undone when it moves on
        std::optional<TfrxInterpreter::TState> state;
        QHash<const TfrxComponent*, QString> repeatedBefore;
    };
    // Its handler ran and it is to print; its row is in its totals. Stops the run past the limit of bands.
    bool BeginBand(TBandPrint& p);
    // The line of records in columns it goes on (or ends), and the page it starts.
    void JoinColumnLine(TBandPrint& p);
    // StartNewPage, or a band that does not fit: to the next column or page, built again there.
    void MoveOnWhereItDoesNotFit(TBandPrint& p);
    void PlaceItems(const TBandPrint& p, std::vector<TfrxPreparedItem>& parts, const QRectF& clip);
    // An item placed on the page, cut at the paper's edge (`owner` named in the log); false when
    // nothing of it is on the paper.
    bool KeepOnPaper(TfrxPreparedItem& item, const TfrxComponent* owner);
    // AllowSplit: what fits here, the rest on the next columns or pages.
    void SplitOverPages(TBandPrint& p);
    // Its sub-reports, then the flow below it (or in its line of columns, or its cell).
    void PrintSubreportsAndGoOn(TBandPrint& p, double bandTop);
    // The bottom of the longest sub-report (or where the last one ended on a later page): each
    // at its place in the band from `bandTop`, or from `bandTop` itself when `belowBand` (the
    // band was split over pages and its sub-reports go on below its last part).
    double PrintSubreports(const std::vector<TfrxSubreport*>& subs, double bandTop, size_t bandPage, bool belowBand);
};

} // namespace kv::report
