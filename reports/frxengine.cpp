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

namespace {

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

int FrameBits(const QString& text)
{
    bool ok = false;
    const int v = text.toInt(&ok);
    if (ok)
        return v & 15;
    int bits = 0;
    if (text.contains(QLatin1String("ftLeft")))
        bits |= 1;
    if (text.contains(QLatin1String("ftRight")))
        bits |= 2;
    if (text.contains(QLatin1String("ftTop")))
        bits |= 4;
    if (text.contains(QLatin1String("ftBottom")))
        bits |= 8;
    return bits;
}

} // namespace

int AlignmentOf(const TfrxComponent& c)
{
    int a = 0;
    const QString h = c.Attr(QStringLiteral("HAlign"));
    if (h == QLatin1String("haRight"))
        a |= Qt::AlignRight;
    else if (h == QLatin1String("haCenter"))
        a |= Qt::AlignHCenter;
    else if (h == QLatin1String("haBlock"))
        a |= Qt::AlignJustify;
    else
        a |= Qt::AlignLeft;
    const QString v = c.Attr(QStringLiteral("VAlign"));
    if (v == QLatin1String("vaCenter"))
        a |= Qt::AlignVCenter;
    else if (v == QLatin1String("vaBottom"))
        a |= Qt::AlignBottom;
    else
        a |= Qt::AlignTop;
    return a;
}

TfrxPreparedItem BoxItem(const TfrxComponent& c)
{
    TfrxPreparedItem item;
    item.rect = QRectF(c.Left(), c.Top(), std::max(0.0, c.Width()), std::max(0.0, c.Height()));
    item.frameTyp = std::uint8_t(FrameBits(c.Attr(QStringLiteral("Frame.Typ"))));
    item.frameWidth = float(std::clamp(c.Number(QStringLiteral("Frame.Width"), 1), 0.0, 50.0));
    item.frameColor = ColorFromText(c.Attr(QStringLiteral("Frame.Color"), QStringLiteral("0")), Qt::black);
    QString fillText = c.Attr(QStringLiteral("Fill.BackColor"));
    if (fillText.isEmpty())
        fillText = c.Attr(QStringLiteral("Color"));
    item.fill = ColorFromText(fillText);
    return item;
}

const QStringList& ShapeNames()
{
    static const QStringList kShapes = {"skRectangle", "skRoundRectangle", "skEllipse", "skTriangle",
                                        "skDiagonal1", "skDiagonal2"};
    return kShapes;
}

namespace {

TfrxValue AttrValue(const QString& text)
{
    if (text.compare(QLatin1String("True"), Qt::CaseInsensitive) == 0)
        return TfrxValue::FromBool(true);
    if (text.compare(QLatin1String("False"), Qt::CaseInsensitive) == 0)
        return TfrxValue::FromBool(false);
    bool ok = false;
    const qint64 i = text.toLongLong(&ok);
    if (ok)
        return TfrxValue::FromInt(i);
    const double d = text.toDouble(&ok);
    if (ok && std::isfinite(d))
        return TfrxValue::FromFloat(d);
    return TfrxValue::FromText(text);
}

QString ValueAttrText(const TfrxValue& v)
{
    switch (v.kind()) {
    case TfrxValue::Bool:
        return v.ToBool() ? QStringLiteral("True") : QStringLiteral("False");
    case TfrxValue::Float:
        return QString::number(v.ToFloat(), 'g', 12);
    default:
        return v.ToText();
    }
}

void CollectCalls(const TfrxNode* node, std::vector<const TfrxNode*>& out)
{
    if (!node)
        return;
    if (node->kind == TfrxNode::Designator) {
        static const QStringList kAggs = {"SUM", "COUNT", "MIN", "MAX", "AVG"};
        if (!node->parts.empty() && node->parts[0].kind == TfrxDesignatorPart::Call && kAggs.contains(node->name.toUpper()))
            out.push_back(node);
        for (const auto& p : node->parts)
            for (const auto& a : p.args)
                CollectCalls(a.get(), out);
    }
    for (const auto& k : node->kids)
        CollectCalls(k.get(), out);
}

// The datasets an expression reads fields of (<ds."F">).
void CollectDataSets(const TfrxNode* node, QStringList& out)
{
    if (!node)
        return;
    if (node->kind == TfrxNode::DataRef && node->hasField && !out.contains(node->name, Qt::CaseInsensitive))
        out << node->name;
    for (const auto& p : node->parts)
        for (const auto& a : p.args)
            CollectDataSets(a.get(), out);
    for (const auto& k : node->kids)
        CollectDataSets(k.get(), out);
}

// A group's condition as an expression: a bare ds."F" is a field reference.
QString GroupConditionText(const TfrxBand& group)
{
    QString cond = group.Condition().trimmed();
    if (!cond.isEmpty() && !cond.contains(QLatin1Char('<')) && !cond.contains(QLatin1Char('(')) && cond.contains(QLatin1String(".\"")))
        cond = QLatin1Char('<') + cond + QLatin1Char('>');
    return cond;
}

} // namespace

class TfrxEngine::Impl : public TfrxScriptHost {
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

private:
    void RunPass(int pass, bool finalPass);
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
    // `dataRow`: the band prints a record of its dataset, which its totals add up where it prints.
    void PrintBand(TfrxBand* band, int childDepth = 0, bool dataRow = false);
    // The objects of a band, or of a page outside its bands, relative to their container.
    double BuildBand(TfrxComponent* container, std::vector<TfrxPreparedItem>& items, std::vector<TfrxSubreport*>& subs);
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
    std::vector<TAggregate> m_aggs;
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
    QHash<QString, int> m_anchors, m_prevAnchors;

    // flow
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
    double m_xBase = 0;
    bool m_pageOpen = false;
    // where the bands of the last finished page ended (a next page may go on there)
    double m_flowEnd = 0;
    bool m_inPageBand = false;
    // the report title waiting to print above the first page header
    TfrxBand* m_titleFirst = nullptr;
    // Headers of the data bands running now, by level (null: not repeated): those marked
    // ReprintOnNewPage print again under the page header of every new page.
    std::vector<TfrxBand*> m_reprint;
    int m_line = 0;
    TfrxComponent* m_current = nullptr;
    // The line of records a data band with Columns sets across the band: open until any other
    // band prints, which starts below the line's tallest record.
    struct TColumnLine {
        const TfrxBand* band = nullptr;
        int column = 0;
        double top = 0;
        double height = 0;
    } m_columnLine;
    void CloseColumnLine();
    // while the sub-reports of a record beside the first of its line print
    bool m_rowHeld = false;
    // The height of the band's child bands that KeepChild keeps with it (the first, and the next
    // while each asks for its own child).
    double ChildrenHeight(TfrxBand* band);
    // The next page column, or a new page after the last.
    void NextColumnOrPage();
    // Column header and footer bands: printed at the top and bottom of each page column.
    TfrxBand* ColumnBand(bool header) const;
    double ColumnFooterHeight() const;
    void PrintColumnBand(TfrxBand* band);
    double m_columnHeaderTop = 0;
    // AllowSplit: whether a line or an object of a built band fits in `room`; splits the band's
    // items at `cut` (band coordinates) into what prints above it and the rest, placed from the
    // cut (texts between their lines, other objects clipped in both parts); false when nothing
    // lies above the cut.
    bool FitsAbove(const std::vector<TfrxPreparedItem>& items, double room) const;
    bool SplitItems(std::vector<TfrxPreparedItem>& items, double cut, std::vector<TfrxPreparedItem>& rest, double& restHeight);
    // Page numbers start anew from the next page (or this one).
    void StartNumbering(bool currentPage = false);
    double m_lastBandTop = 0;
    qint64 m_placed = 0; // bands placed on pages so far in this pass
    struct THeldRecord {
        QStringList fields;
        std::vector<QVariant> values;
    };
    // Everything a run of bands changes, so that a run that breaks what the template keeps
    // together (KeepTogether, KeepHeader, KeepFooter) is undone and made again from a new page.
    struct TMark {
        size_t pages = 0;
        size_t items = 0;
        double y = 0, colTop = 0, breakTop = 0, limit = 0, flowEnd = 0, lastBandTop = 0;
        int col = 0;
        bool pageOpen = false;
        int pageBase = 0;
        std::vector<int> runEnds;
        TColumnLine columnLine;
        std::vector<TfrxBand*> reprint;
        int line = 0;
        QHash<const TfrxComponent*, QString> repeated;
        QHash<const TfrxDataSet*, THeldRecord> held;
        QSet<const TfrxDataSet*> holding, opened;
        std::vector<TAggregate> aggs;
        std::optional<TfrxInterpreter::TState> state;
        qint64 bands = 0, placed = 0;
        QHash<QString, int> anchors;
    };
    TMark Mark() const;
    void Rewind(const TMark& mark);
    // Where the flow is: the page and its column, as one number that grows.
    qint64 Where() const { return qint64(m_out->PageCount()) * 64 + m_col; }
    // Whether the last band placed (or the flow, when none was since `placed`) is at the top of its column.
    bool AtTop(qint64 placed) const { return (m_placed > placed ? m_lastBandTop : m_y) <= m_colTop + 0.01; }
    // The next column or page unless the flow is at the top of one.
    void MoveToFreshPlace();
    // page numbers count from the page after this one (a band with ResetPageNumbers starts anew)
    int m_pageBase = 0;
    // where each numbering run of the first pass ended: TotalPages# of the second pass reads it
    std::vector<int> m_runEnds, m_prevRunEnds;
    int PageNumber() const { return m_out->PageCount() - m_pageBase; }
    int TotalPagesNow() const;
    TfrxValue m_currentValue;
    // The last record a data band printed, per dataset: footers and the summary read it, so
    // every dataset keeps its last record at the end of data and a group footer shows its own
    // group's last record, not the next group's first.
    QHash<const TfrxDataSet*, THeldRecord> m_held;
    QSet<const TfrxDataSet*> m_holding;
    // detail datasets opened to see whether they are empty, for the current master record
    QSet<const TfrxDataSet*> m_opened;
    // the last text each memo marked SuppressRepeated printed on this page
    QHash<const TfrxComponent*, QString> m_repeated;
    void HoldRecord(const TfrxDataSet* ds);
    QVariant FieldValue(const TfrxDataSet* ds, const QString& field, bool* known);
};

// Faults ---------------------------------------------------------------------------------

void TfrxEngine::Impl::Fault(const TfrxComponent* object, const QString& message)
{
    const QString objectName = object ? (object->Name().isEmpty() ? object->Tag() : object->Name()) : QStringLiteral("отчет");
    const QString key = objectName + QLatin1Char('\n') + message;
    if (m_faultKeys.contains(key))
        return;
    m_faultKeys.insert(key);
    const QString line = QStringLiteral("Отчет \"%1\", объект %2: %3").arg(m_opt.templateName, objectName, message);
    m_faults << line;
    AppLog().Add(line);
}

// Preparation ------------------------------------------------------------------------------

bool TfrxEngine::Impl::Prepare(TfrxPreparedReport& out)
{
    m_out = &out;
    out.Clear();
    m_faultKeys.clear();
    m_reportedTags.clear();
    bool twoPasses = m_template.DoublePass();
    if (!twoPasses) {
        // a template that shows the page total needs the count of the first pass
        const_cast<TfrxReport&>(m_template).ForEach([&](TfrxComponent& c) {
            if (!twoPasses && c.Tag() != QLatin1String("TfrxReport")) {
                for (const auto& a : c.Attributes())
                    if (a.value.contains(QLatin1String("TotalPages"), Qt::CaseInsensitive)) {
                        twoPasses = true;
                        break;
                    }
            }
        });
        if (m_template.ScriptText().contains(QLatin1String("TotalPages"), Qt::CaseInsensitive))
            twoPasses = true;
    }
    if (m_opt.singlePass)
        twoPasses = false;
    try {
        if (twoPasses) {
            RunPass(1, false);
            m_totalPages = out.PageCount();
            m_prevAnchors = m_anchors;
            m_prevRunEnds = m_runEnds;
            m_prevRunEnds.push_back(m_totalPages);
            out.Clear();
            out.PdfInfo() = TfrxPdfInfo();
            RunPass(2, true);
        } else {
            RunPass(1, true);
            m_totalPages = out.PageCount();
        }
    } catch (const TCancelled&) {
        out.Clear();
        m_queries.clear();
        m_ownedDataSets.clear();
        m_interp.reset();
        return false;
    } catch (const TLimitReached&) {
        // the pages made so far stay
    }
    m_queries.clear();
    m_ownedDataSets.clear();
    m_interp.reset();
    return true;
}

void TfrxEngine::Impl::RunPass(int pass, bool finalPass)
{
    m_pass = pass;
    m_finalPass = finalPass;
    m_bands = 0;
    m_pageOpen = false;
    m_anchors.clear();
    m_work = m_template.Clone();
    m_report = static_cast<TfrxReport*>(m_work.get());
    m_variables = m_report->Variables();
    m_byName.clear();
    m_memoCache.clear();
    m_aggs.clear();
    m_aggByNode.clear();
    m_subPages.clear();
    m_held.clear();
    m_holding.clear();
    m_opened.clear();
    m_repeated.clear();
    m_reprint.clear();
    m_titleFirst = nullptr;
    m_columnLine = {};
    m_rowHeld = false;
    m_pageBase = 0;
    m_runEnds.clear();
    m_work->ForEach([&](TfrxComponent& c) {
        const QString n = c.Name().toUpper();
        if (!n.isEmpty() && !m_byName.contains(n))
            m_byName.insert(n, &c);
    });
    for (auto it = m_byName.cbegin(); it != m_byName.cend(); ++it)
        if ((*it)->Tag() == QLatin1String("TfrxSubreport"))
            if (TfrxComponent* target = Find(static_cast<TfrxSubreport*>(*it)->PageName()))
                m_subPages.insert(target);

    // datasets: the caller's first, then the template's queries
    m_datasets.Clear();
    m_queries.clear();
    m_ownedDataSets.clear();
    if (m_opt.registerDataSets)
        m_opt.registerDataSets(m_datasets);
    m_work->ForEach([&](TfrxComponent& c) {
        if (auto* q = dynamic_cast<TfrxCustomQuery*>(&c)) {
            auto ds = std::make_unique<TfrxQueryDataSet>(*q, m_connection, [this, q](const QString& expr) {
                return Evaluate(expr, q);
            });
            m_datasets.Add(ds.get());
            m_queries.push_back(std::move(ds));
        } else if (IsSqliteQuery(c.Tag())) {
            auto ds = std::make_unique<TfrxSqliteDataSet>(c, *m_work, [this, q = &c](const QString& expr) {
                return Evaluate(expr, q);
            });
            m_datasets.Add(ds.get());
            m_ownedDataSets.push_back(std::move(ds));
        } else if (!c.Known() && !IsAddinObject(c.Tag()) && !IsSqliteComponent(c.Tag()) && c.Tag() != QLatin1String("TfrxTableObject")
                   && c.Parent()
                   && (dynamic_cast<TfrxBand*>(c.Parent()) || c.Parent()->Tag() == QLatin1String("TfrxReportPage")
                       || c.Parent()->Tag() == QLatin1String("TfrxDataPage"))) {
            // each by its own name: a chart left out is one the reader can find
            Fault(&c, QStringLiteral("объект %1 не поддерживается, не напечатан, сохранен без изменений").arg(c.Tag()));
        }
        NameUnappliedOptions(c);
    });
    for (const auto& element : m_report->Children())
        if (element->Tag() == QLatin1String("TfrxDialogPage"))
            element->ForEach([&](TfrxComponent& control) {
                for (const TfrxAttribute& a : control.Attributes())
                    if (a.name.startsWith(QLatin1String("On")) && !a.value.isEmpty()) {
                        Fault(&control, QStringLiteral("обработчик %1 диалога не выполняется").arg(a.name));
                        break;
                    }
            });
    for (const auto& element : m_report->Children())
        if (element->Tag() == QLatin1String("TfrxDialogPage") && !m_opt.dialogsShown
            && !m_reportedTags.contains(element->Tag())) {
            // nobody to ask (command mode, a scheduled run): the controls keep their stored values
            m_reportedTags.insert(element->Tag());
            Fault(element.get(), QStringLiteral("диалог не показан, отчет построен по сохраненным значениям"));
        }

    // script
    m_interp.reset();
    m_scriptOk = false;
    try {
        m_program = ParseScript(m_report->ScriptText());
        for (const QString& error : m_program.errors)
            Fault(m_report, QStringLiteral("ошибка скрипта: %1").arg(error));
        m_interp = std::make_unique<TfrxInterpreter>(m_program, *this);
        m_interp->SetTotalStepBudget(kMaxScriptSteps);
        m_scriptOk = true;
        // As in the script language, the script's own names come first: a global of a report
        // variable's name is what a bare name reads; the report's variable stays <name>.
        const TfrxDataSet* qData = m_datasets.Find(QStringLiteral("qData"));
        for (const QString& global : m_program.globals) {
            const bool templateVariable = std::any_of(m_variables.begin(), m_variables.end(), [&](const auto& v) {
                return v.first.compare(global, Qt::CaseInsensitive) == 0;
            });
            if (templateVariable || (qData && qData->HasField(global)))
                Fault(m_report, QStringLiteral("переменная скрипта %1 скрывает переменную отчета с тем же именем: "
                                               "[%1] читает переменную скрипта, переменная отчета читается как <%1>")
                                    .arg(global));
        }
    } catch (const EfrxScriptError& e) {
        m_program = TfrxProgram();
        Fault(m_report, QStringLiteral("ошибка скрипта: %1").arg(e.Message()));
    }
    if (m_scriptOk) {
        // a failing statement costs only itself: the rest of the block still sets up the report
        try {
            m_interp->RunMain([this](int line, const std::exception& error) {
                const auto* db = dynamic_cast<const EDatabaseError*>(&error);
                Fault(m_report, QStringLiteral("%1: строка %2: %3, оператор пропущен")
                                    .arg(db ? QStringLiteral("ошибка запроса") : QStringLiteral("ошибка скрипта"))
                                    .arg(line)
                                    .arg(db ? db->Message() : QString::fromStdString(error.what())));
            });
        } catch (const EfrxScriptError& e) {
            Fault(m_report, QStringLiteral("ошибка скрипта: %1").arg(e.Message()));
        }
    }

    RunEvent(m_report, m_report->Attr(QStringLiteral("OnStartReport")));
    for (TfrxReportPage* page : m_report->Pages()) {
        if (!page->Visible() || m_subPages.contains(page))
            continue;
        RunPage(page, true);
    }
    RunEvent(m_report, m_report->Attr(QStringLiteral("OnStopReport")));
    if (m_out->Pages().empty())
        m_out->Pages().push_back(TfrxPreparedPage{QSizeF(210 * kPixelsPerMm, 297 * kPixelsPerMm), -1, {}});
}

TPageBands TfrxEngine::Impl::Analyse(TfrxReportPage* page)
{
    TPageBands result;
    std::vector<TfrxBand*> bands;
    for (const auto& c : page->Children())
        if (auto* b = dynamic_cast<TfrxBand*>(c.get()))
            bands.push_back(b);
    std::stable_sort(bands.begin(), bands.end(), [](TfrxBand* a, TfrxBand* b) { return a->Top() < b->Top(); });

    TfrxBand* pendingHeader = nullptr;
    std::vector<TfrxBand*> pendingGroups;
    TDataEntry* lastEntry = nullptr;
    std::vector<std::pair<int, TDataEntry*>> openLevels;
    // a page has one band of each of these kinds: the first one
    auto keepFirst = [](TfrxBand*& slot, TfrxBand* b) {
        if (!slot)
            slot = b;
    };
    for (TfrxBand* b : bands) {
        if (b->Flag(QStringLiteral("Vertical"))) {
            Fault(b, QStringLiteral("вертикальная полоса не поддерживается, не напечатана"));
            continue;
        }
        switch (b->Kind()) {
        case TfrxBandKind::ReportTitle:
            keepFirst(result.title, b);
            break;
        case TfrxBandKind::ReportSummary:
            keepFirst(result.summary, b);
            break;
        case TfrxBandKind::PageHeader:
            keepFirst(result.pageHeader, b);
            break;
        case TfrxBandKind::PageFooter:
            keepFirst(result.pageFooter, b);
            break;
        case TfrxBandKind::Header:
            pendingHeader = b;
            break;
        case TfrxBandKind::GroupHeader:
            pendingGroups.push_back(b);
            break;
        case TfrxBandKind::MasterData:
        case TfrxBandKind::DetailData:
        case TfrxBandKind::SubdetailData:
        case TfrxBandKind::DataBand4:
        case TfrxBandKind::DataBand5:
        case TfrxBandKind::DataBand6: {
            TDataEntry entry;
            entry.band = b;
            entry.header = pendingHeader;
            entry.groups = pendingGroups;
            entry.groupFooters.assign(pendingGroups.size(), nullptr);
            pendingHeader = nullptr;
            pendingGroups.clear();
            // a band of level n runs inside the latest band of level n-1 (a level with no band
            // above it runs at the top)
            const int level = b->DataLevel();
            while (!openLevels.empty() && openLevels.back().first >= level)
                openLevels.pop_back();
            std::vector<TDataEntry>& list = openLevels.empty() ? result.masters : openLevels.back().second->details;
            list.push_back(std::move(entry));
            lastEntry = &list.back();
            // the pointers above stay valid: a list only grows before the entries inside it
            openLevels.emplace_back(level, lastEntry);
            break;
        }
        case TfrxBandKind::Footer:
            if (lastEntry && !lastEntry->footer)
                lastEntry->footer = b;
            else if (!result.masters.empty() && !result.masters.back().footer)
                result.masters.back().footer = b;
            break;
        case TfrxBandKind::GroupFooter: {
            // innermost group of the latest data band still without its footer
            TDataEntry* target = lastEntry;
            bool placed = false;
            for (int pass = 0; pass < 2 && !placed; ++pass) {
                if (target)
                    for (int i = int(target->groups.size()) - 1; i >= 0; --i)
                        if (!target->groupFooters[size_t(i)]) {
                            target->groupFooters[size_t(i)] = b;
                            placed = true;
                            break;
                        }
                target = result.masters.empty() ? nullptr : &result.masters.back();
            }
            break;
        }
        case TfrxBandKind::ColumnHeader:
            keepFirst(result.columnHeader, b);
            break;
        case TfrxBandKind::ColumnFooter:
            keepFirst(result.columnFooter, b);
            break;
        case TfrxBandKind::Child:
            break;
        }
    }
    for (TDataEntry& m : result.masters)
        MoveGroupsToTheirData(m);
    std::function<void(const TDataEntry&)> map = [&](const TDataEntry& e) {
        result.entryOf.insert(e.band, &e);
        if (e.header)
            result.dataBandOf.insert(e.header, e.band);
        if (e.footer)
            result.dataBandOf.insert(e.footer, e.band);
        for (TfrxBand* g : e.groups)
            result.dataBandOf.insert(g, e.band);
        for (TfrxBand* g : e.groupFooters)
            if (g)
                result.dataBandOf.insert(g, e.band);
        for (const auto& d : e.details)
            map(d);
    };
    for (const auto& m : result.masters)
        map(m);
    return result;
}

bool TfrxEngine::Impl::Reads(const TfrxBand* band, const QStringList& dataSets) const
{
    const QString own = band->DataSetName();
    if (own.isEmpty())
        return false;
    const TfrxDataSet* ownSet = m_datasets.Find(own);
    for (const QString& name : dataSets)
        if (name.compare(own, Qt::CaseInsensitive) == 0 || (ownSet && m_datasets.Find(name) == ownSet))
            return true;
    return false;
}

void TfrxEngine::Impl::MoveGroupsToTheirData(TDataEntry& entry)
{
    // Group headers above a master band (often one of no height over a single record) whose
    // condition reads the records of a detail band group those records: kept on the master they
    // would compare, print and sum the detail's previous values.
    std::function<TDataEntry*(TDataEntry&, const QStringList&)> reader = [&](TDataEntry& e, const QStringList& sets) -> TDataEntry* {
        for (TDataEntry& d : e.details) {
            if (Reads(d.band, sets))
                return &d;
            if (TDataEntry* deeper = reader(d, sets))
                return deeper;
        }
        return nullptr;
    };
    for (size_t i = 0; i < entry.groups.size(); ++i) {
        QStringList sets;
        try {
            CollectDataSets(ParseExpression(GroupConditionText(*entry.groups[i])).get(), sets);
        } catch (const EfrxScriptError&) {
            continue; // named when the group runs
        }
        if (sets.isEmpty() || Reads(entry.band, sets))
            continue;
        TDataEntry* target = reader(entry, sets);
        if (!target)
            continue;
        // this group and those inside it go, outside the detail's own groups
        target->groups.insert(target->groups.begin(), entry.groups.begin() + qsizetype(i), entry.groups.end());
        target->groupFooters.insert(target->groupFooters.begin(), entry.groupFooters.begin() + qsizetype(i),
                                    entry.groupFooters.end());
        entry.groups.resize(i);
        entry.groupFooters.resize(i);
        break;
    }
    for (TDataEntry& d : entry.details)
        MoveGroupsToTheirData(d);
}

void TfrxEngine::Impl::RegisterAggregates(TfrxReportPage* page, const TPageBands& bands)
{
    TfrxBand* firstMaster = bands.masters.empty() ? nullptr : bands.masters.front().band;
    for (const auto& c : page->Children()) {
        auto* band = dynamic_cast<TfrxBand*>(c.get());
        if (!band)
            continue;
        for (const auto& o : band->Children()) {
            auto* memo = dynamic_cast<TfrxMemoView*>(o.get());
            if (!memo)
                continue;
            const TMemoParse& parse = ParseMemo(memo, memo->MemoText());
            for (const TSegment& s : parse.segments) {
                std::vector<const TfrxNode*> calls;
                CollectCalls(s.expr.get(), calls);
                for (const TfrxNode* call : calls) {
                    if (m_aggByNode.contains(call))
                        continue;
                    TAggregate agg;
                    agg.func = call->name.toUpper();
                    agg.resetBand = band;
                    const auto& args = call->parts[0].args;
                    const TfrxNode* bandArg = nullptr;
                    const TfrxNode* flagsArg = nullptr;
                    if (agg.func == QLatin1String("COUNT")) {
                        bandArg = args.empty() ? nullptr : args[0].get();
                        flagsArg = args.size() > 1 ? args[1].get() : nullptr;
                    } else {
                        agg.expr = args.empty() ? nullptr : args[0].get();
                        bandArg = args.size() > 1 ? args[1].get() : nullptr;
                        flagsArg = args.size() > 2 ? args[2].get() : nullptr;
                    }
                    if (flagsArg) {
                        if (flagsArg->kind == TfrxNode::Literal && flagsArg->value.IsNumeric())
                            agg.flags = int(flagsArg->value.ToInt()) & 3;
                        else
                            Fault(band, QStringLiteral("признаки итога %1 не число, не учтены").arg(agg.func));
                    }
                    if (bandArg && bandArg->kind == TfrxNode::Designator && bandArg->parts.empty())
                        agg.dataBand = dynamic_cast<TfrxBand*>(Find(bandArg->name));
                    if (!agg.dataBand) {
                        // without a band named: the band of the footer, or the deepest band under
                        // it whose records the expression reads (a sum of detail lines in a
                        // master's group footer adds up those lines, not the master's records)
                        agg.dataBand = bands.dataBandOf.value(band, firstMaster);
                        QStringList sets;
                        CollectDataSets(agg.expr, sets);
                        std::function<void(const TDataEntry&, int, int&)> deepest = [&](const TDataEntry& e, int depth, int& best) {
                            for (const TDataEntry& d : e.details) {
                                if (depth > best && Reads(d.band, sets)) {
                                    best = depth;
                                    agg.dataBand = d.band;
                                }
                                deepest(d, depth + 1, best);
                            }
                        };
                        if (const TDataEntry* entry = agg.dataBand ? bands.entryOf.value(agg.dataBand) : nullptr;
                            entry && !sets.isEmpty()) {
                            int best = 0;
                            deepest(*entry, 1, best);
                        }
                    }
                    m_aggByNode.insert(call, int(m_aggs.size()));
                    m_aggs.push_back(agg);
                }
            }
        }
    }
}

TfrxBand* TfrxEngine::Impl::FindChildBand(TfrxBand* band)
{
    const QString name = band->ChildName();
    if (name.isEmpty())
        return nullptr;
    auto* child = dynamic_cast<TfrxBand*>(Find(name));
    if (!child || child->Kind() != TfrxBandKind::Child) {
        Fault(band, QStringLiteral("дочерняя полоса \"%1\" не найдена").arg(name));
        return nullptr;
    }
    return child;
}

void TfrxEngine::Impl::RunPage(TfrxReportPage* page, bool topLevel)
{
    TPageBands bands = Analyse(page);
    RegisterAggregates(page, bands);
    RunEvent(page, page->Attr(QStringLiteral("OnBeforePrint")));
    // a page printed on the previous one goes on below what that page printed last
    const bool onPrevious = topLevel && page->Flag(QStringLiteral("PrintOnPreviousPage")) && !m_out->Pages().empty() && !m_pageOpen
                            && m_page;
    if (onPrevious) {
        m_page = page;
        m_pageBands = &bands;
        m_pageOpen = true;
        m_titleFirst = nullptr;
        m_y = m_flowEnd;
        if (page->Flag(QStringLiteral("TitleBeforeHeader"), true))
            PrintBand(bands.title);
    } else if (topLevel) {
        if (m_pageOpen)
            FinishPage(false);
        m_page = page;
        m_pageBands = &bands;
        m_paperW = page->PaperWidth() * kPixelsPerMm;
        m_paperH = page->PaperHeight() * kPixelsPerMm;
        m_left = page->LeftMargin() * kPixelsPerMm;
        m_top = page->TopMargin() * kPixelsPerMm;
        m_right = m_paperW - page->RightMargin() * kPixelsPerMm;
        m_bottom = m_paperH - page->BottomMargin() * kPixelsPerMm;
        if (m_right <= m_left + 10)
            m_right = m_paperW;
        if (m_bottom <= m_top + 10)
            m_bottom = m_paperH;
        m_columns = std::clamp(page->Columns(), 1, 50);
        m_colWidth = page->ColumnWidth() > 0 ? page->ColumnWidth() * kPixelsPerMm : (m_right - m_left) / m_columns;
        m_xBase = 0;
        if (page->Flag(QStringLiteral("TitleBeforeHeader"), true))
            m_titleFirst = bands.title;
        StartPage();
    }
    // the title prints above the page header unless the page says otherwise
    const bool titleFirst = topLevel && page->Flag(QStringLiteral("TitleBeforeHeader"), true);
    if (!titleFirst)
        PrintBand(bands.title);
    for (const TDataEntry& m : bands.masters)
        RunData(m);
    PrintBand(bands.summary);
    if (topLevel) {
        FinishPage(true);
        m_pageBands = nullptr;
    }
}

void TfrxEngine::Impl::StartPage()
{
    if (int(m_out->Pages().size()) >= m_opt.maxPages) {
        Fault(m_report, QStringLiteral("превышено число страниц %1, подготовка остановлена").arg(m_opt.maxPages));
        throw TLimitReached();
    }
    TfrxPreparedPage page;
    page.size = QSizeF(m_paperW, m_paperH);
    const QByteArray back = m_page->BackPictureData();
    if (!back.isEmpty()) {
        page.backPicture = m_out->Pictures().AddData(back);
        if (page.backPicture < 0)
            Fault(m_page, QStringLiteral("фоновый рисунок не читается"));
    }
    m_out->Pages().push_back(std::move(page));
    m_pageOpen = true;
    m_col = 0;
    m_y = m_top;
    m_repeated.clear();
    PrintPageObjects();
    const double footer = m_pageBands && m_pageBands->pageFooter && m_pageBands->pageFooter->Visible()
                              ? m_pageBands->pageFooter->Height()
                              : 0;
    m_limit = m_bottom - footer - ColumnFooterHeight();
    double titleHeight = 0;
    if (TfrxBand* title = std::exchange(m_titleFirst, nullptr)) {
        m_colTop = m_breakTop = m_y;
        PrintBand(title);
        titleHeight = m_y - m_colTop;
    }
    if (m_pageBands && m_pageBands->pageHeader
        && (m_out->PageCount() > 1 || m_pageBands->pageHeader->Flag(QStringLiteral("PrintOnFirstPage"), true))) {
        m_inPageBand = true;
        const double saveX = m_xBase;
        m_xBase = 0;
        PrintBand(m_pageBands->pageHeader);
        m_xBase = saveX;
        m_inPageBand = false;
    }
    m_columnHeaderTop = m_y;
    PrintColumnBand(ColumnBand(true));
    m_colTop = m_breakTop = m_y;
    for (size_t i = 0; i < m_reprint.size(); ++i)
        if (TfrxBand* header = m_reprint[i])
            PrintBand(header);
    m_colTop = m_y;
    m_breakTop = m_y - titleHeight;
}

TfrxEngine::Impl::TMark TfrxEngine::Impl::Mark() const
{
    TMark m;
    m.pages = m_out->Pages().size();
    m.items = m.pages ? m_out->Pages().back().items.size() : 0;
    m.y = m_y;
    m.colTop = m_colTop;
    m.breakTop = m_breakTop;
    m.limit = m_limit;
    m.flowEnd = m_flowEnd;
    m.lastBandTop = m_lastBandTop;
    m.col = m_col;
    m.pageOpen = m_pageOpen;
    m.pageBase = m_pageBase;
    m.runEnds = m_runEnds;
    m.columnLine = m_columnLine;
    m.reprint = m_reprint;
    m.line = m_line;
    m.repeated = m_repeated;
    m.held = m_held;
    m.holding = m_holding;
    m.opened = m_opened;
    m.aggs = m_aggs;
    if (m_interp)
        m.state = m_interp->SaveState();
    m.bands = m_bands;
    m.placed = m_placed;
    m.anchors = m_anchors;
    return m;
}

void TfrxEngine::Impl::Rewind(const TMark& m)
{
    auto& pages = m_out->Pages();
    if (pages.size() > m.pages)
        pages.resize(m.pages);
    if (!pages.empty() && pages.back().items.size() > m.items)
        pages.back().items.resize(m.items);
    m_y = m.y;
    m_colTop = m.colTop;
    m_breakTop = m.breakTop;
    m_limit = m.limit;
    m_flowEnd = m.flowEnd;
    m_lastBandTop = m.lastBandTop;
    m_col = m.col;
    m_pageOpen = m.pageOpen;
    m_pageBase = m.pageBase;
    m_runEnds = m.runEnds;
    m_columnLine = m.columnLine;
    m_reprint = m.reprint;
    m_line = m.line;
    m_repeated = m.repeated;
    m_held = m.held;
    m_holding = m.holding;
    m_opened = m.opened;
    m_aggs = m.aggs;
    if (m_interp && m.state)
        m_interp->RestoreState(*m.state);
    m_placed = m.placed;
    m_anchors = m.anchors;
    // m_bands keeps counting: the limit against endless templates holds across the runs made again
}

double TfrxEngine::Impl::ChildrenHeight(TfrxBand* band)
{
    // built to be measured, then undone: they print (and run their handlers) where they go
    double total = 0;
    const std::optional<TfrxInterpreter::TState> state = m_interp ? std::optional(m_interp->SaveState()) : std::nullopt;
    const QHash<const TfrxComponent*, QString> repeated = m_repeated;
    int depth = 0;
    for (TfrxBand* child = FindChildBand(band); child && depth < 32; child = FindChildBand(child), ++depth) {
        if (!child->Visible())
            continue;
        std::vector<TfrxPreparedItem> items;
        std::vector<TfrxSubreport*> subs;
        total += BuildBand(child, items, subs);
        if (!child->Flag(QStringLiteral("KeepChild")))
            break;
    }
    if (state)
        m_interp->RestoreState(*state);
    m_repeated = repeated;
    return total;
}

void TfrxEngine::Impl::MoveToFreshPlace()
{
    CloseColumnLine();
    if (m_pageOpen && m_y > m_colTop + 0.01)
        NextColumnOrPage();
}

TfrxBand* TfrxEngine::Impl::ColumnBand(bool header) const
{
    if (!m_pageBands)
        return nullptr;
    TfrxBand* band = header ? m_pageBands->columnHeader : m_pageBands->columnFooter;
    return band && band->Visible() ? band : nullptr;
}

double TfrxEngine::Impl::ColumnFooterHeight() const
{
    const TfrxBand* footer = ColumnBand(false);
    return footer ? std::max(0.0, footer->Height()) : 0;
}

void TfrxEngine::Impl::PrintColumnBand(TfrxBand* band)
{
    // in the column's own place, outside the flow: a footer at the column's bottom, above the
    // page footer; it adds up the rows printed in its column
    if (!band || m_inPageBand)
        return;
    const double y = m_y;
    if (band->Kind() == TfrxBandKind::ColumnFooter)
        m_y = m_limit;
    m_inPageBand = true;
    PrintBand(band);
    m_inPageBand = false;
    if (band->Kind() == TfrxBandKind::ColumnFooter)
        m_y = y;
}

void TfrxEngine::Impl::NextColumnOrPage()
{
    if (m_col + 1 < m_columns) {
        CloseColumnLine();
        PrintColumnBand(ColumnBand(false));
        ++m_col;
        m_y = m_columnHeaderTop;
        PrintColumnBand(ColumnBand(true));
        m_y = m_breakTop = m_colTop;
    } else {
        FinishPage(false);
        StartPage();
    }
}

namespace {

// The lines a text item is set in: where each starts in the text and where it ends below the
// item's top.
struct TTextLine {
    int start;
    double bottom;
};

std::vector<TTextLine> TextLines(const TfrxPreparedItem& item, const QFont& font)
{
    std::vector<TTextLine> lines;
    QTextOption option;
    option.setWrapMode(item.wordWrap ? QTextOption::WordWrap : QTextOption::NoWrap);
    const double width = std::max(1.0, item.rect.width() - 2 * item.gapX);
    double y = item.gapY;
    int offset = 0;
    for (const QString& paragraph : item.text.split(QLatin1Char('\n'))) {
        QTextLayout layout(paragraph, font);
        layout.setTextOption(option);
        layout.beginLayout();
        bool first = true;
        for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
            line.setLineWidth(width);
            y += line.height();
            lines.push_back({offset + (first ? 0 : line.textStart()), y});
            first = false;
        }
        layout.endLayout();
        if (paragraph.isEmpty() && lines.empty())
            lines.push_back({offset, y});
        offset += int(paragraph.size()) + 1;
    }
    return lines;
}

} // namespace

bool TfrxEngine::Impl::FitsAbove(const std::vector<TfrxPreparedItem>& items, double room) const
{
    for (const TfrxPreparedItem& item : items) {
        const QRectF r = item.rect.normalized();
        if (r.bottom() <= room + 0.01)
            return true;
        if (item.kind == TfrxPreparedItem::Text && r.top() < room && item.font >= 0) {
            const std::vector<TTextLine> lines = TextLines(item, m_out->Font(item.font));
            if (!lines.empty() && r.top() + lines.front().bottom <= room + 0.01)
                return true;
        }
    }
    return false;
}

bool TfrxEngine::Impl::SplitItems(std::vector<TfrxPreparedItem>& items, double cut, std::vector<TfrxPreparedItem>& rest,
                                  double& restHeight)
{
    constexpr double kFar = 1e6;
    std::vector<TfrxPreparedItem> here;
    bool any = false;
    restHeight = 0;
    for (TfrxPreparedItem& item : items) {
        const QRectF r = item.rect.normalized();
        if (r.bottom() <= cut + 0.01) {
            any = true;
            here.push_back(std::move(item));
            continue;
        }
        if (r.top() >= cut - 0.01) {
            item.rect.translate(0, -cut);
            restHeight = std::max(restHeight, item.rect.normalized().bottom());
            rest.push_back(std::move(item));
            continue;
        }
        if (item.kind == TfrxPreparedItem::Text && item.font >= 0 && !item.text.isEmpty()) {
            const std::vector<TTextLine> lines = TextLines(item, m_out->Font(item.font));
            size_t keep = 0;
            while (keep < lines.size() && r.top() + lines[keep].bottom <= cut + 0.01)
                ++keep;
            if (keep == 0) {
                // not one line above the cut: the whole text goes on from the top of the next part
                item.rect.moveTop(0);
                restHeight = std::max(restHeight, item.rect.bottom());
                rest.push_back(std::move(item));
                continue;
            }
            any = true;
            TfrxPreparedItem next = item;
            item.rect.setBottom(cut);
            if (keep < lines.size()) {
                const int at = lines[keep].start;
                QString first = item.text.left(at);
                if (first.endsWith(QLatin1Char('\n')))
                    first.chop(1);
                next.text = item.text.mid(at);
                item.text = first;
                const double need = lines.back().bottom - lines[keep - 1].bottom + 2 * next.gapY;
                next.rect = QRectF(next.rect.left(), 0, next.rect.width(), std::max(r.bottom() - cut, need));
                restHeight = std::max(restHeight, next.rect.bottom());
                rest.push_back(std::move(next));
            }
            here.push_back(std::move(item));
            continue;
        }
        // a picture, shape or line across the cut: its upper part here, the lower there
        any = true;
        TfrxPreparedItem next = item;
        item.clip = QRectF(-kFar, -kFar, 2 * kFar, kFar + cut);
        next.rect.translate(0, -cut);
        next.clip = QRectF(-kFar, 0, 2 * kFar, kFar);
        restHeight = std::max(restHeight, next.rect.normalized().bottom());
        here.push_back(std::move(item));
        rest.push_back(std::move(next));
    }
    items = std::move(here);
    return any;
}

void TfrxEngine::Impl::CloseColumnLine()
{
    if (!m_columnLine.band)
        return;
    m_y = std::max(m_y, m_columnLine.top + m_columnLine.height);
    m_columnLine = {};
}

void TfrxEngine::Impl::StartNumbering(bool currentPage)
{
    const int base = m_out->PageCount() - (currentPage ? 1 : 0);
    if (base <= m_pageBase)
        return;
    m_runEnds.push_back(base);
    m_pageBase = base;
}

int TfrxEngine::Impl::TotalPagesNow() const
{
    const int page = m_out->PageCount();
    for (int end : m_prevRunEnds)
        if (end >= page)
            return std::max(0, end - m_pageBase);
    return std::max(0, m_totalPages - m_pageBase);
}

void TfrxEngine::Impl::PrintPageObjects()
{
    // Objects put on the page itself, outside every band (forms, letters, backgrounds): on each
    // page at their own place, beneath what the bands print.
    bool any = false;
    for (const auto& c : m_page->Children())
        if (!dynamic_cast<TfrxBand*>(c.get()) && (dynamic_cast<TfrxView*>(c.get()) || IsAddinObject(c->Tag()))) {
            any = true;
            break;
        }
    if (!any)
        return;
    std::vector<TfrxPreparedItem> items;
    std::vector<TfrxSubreport*> subs;
    BuildBand(m_page, items, subs);
    auto& page = m_out->Pages().back();
    for (TfrxPreparedItem& item : items) {
        item.rect.translate(m_left, m_top);
        page.items.push_back(std::move(item));
    }
    for (TfrxSubreport* sub : subs)
        Fault(sub, QStringLiteral("вложенный отчет вне полосы не печатается"));
}

void TfrxEngine::Impl::FinishPage(bool last)
{
    if (!m_pageOpen)
        return;
    CloseColumnLine();
    m_flowEnd = m_y;
    PrintColumnBand(ColumnBand(false));
    if (m_pageBands && m_pageBands->pageFooter) {
        TfrxBand* footer = m_pageBands->pageFooter;
        const bool print = !last || footer->Flag(QStringLiteral("PrintOnLastPage"), true);
        if (print) {
            m_inPageBand = true;
            const double saveX = m_xBase;
            const int saveCol = m_col;
            m_xBase = 0;
            m_col = 0;
            m_y = m_bottom - footer->Height();
            PrintBand(footer);
            m_xBase = saveX;
            m_col = saveCol;
            m_inPageBand = false;
        }
        ResetAggregates(footer);
    }
    m_pageOpen = false;
    const bool goOn = !m_opt.progress || m_opt.progress(m_out->PageCount(), m_pass);
    if (!goOn || (m_opt.cancel && m_opt.cancel->load()))
        throw TCancelled();
}

void TfrxEngine::Impl::RunData(const TDataEntry& entry)
{
    TfrxBand* band = entry.band;
    RunEvent(band, band->Attr(QStringLiteral("OnMasterDetail")));
    const QString dsName = band->DataSetName();
    TfrxDataSet* ds = nullptr;
    int rowCount = 0;
    if (dsName.isEmpty()) {
        rowCount = std::clamp(band->Integer(QStringLiteral("RowCount"), 0), 0, 100000);
        if (rowCount == 0)
            return;
    } else {
        ds = m_datasets.Find(dsName);
        if (!ds) {
            Fault(band, QStringLiteral("набор данных \"%1\" не найден").arg(dsName));
            return;
        }
        try {
            if (!m_opened.remove(ds))
                ds->Open();
        } catch (const EDatabaseError& e) {
            Fault(band, QStringLiteral("ошибка запроса \"%1\": %2").arg(dsName, e.Message()));
            return;
        }
        ds->First();
        m_held.remove(ds);
        if (ds->Eof())
            return;
    }

    // A group whose condition cannot be evaluated is left out, header and footer: printed, it
    // would show and sum the records of other groups as its own.
    std::vector<TfrxNodePtr> conditions;
    std::vector<bool> broken(entry.groups.size(), false);
    auto groupFault = [&](size_t i, const QString& message) {
        broken[i] = true;
        Fault(entry.groups[i], QStringLiteral("ошибка в условии группы: %1; группа не напечатана").arg(message));
    };
    for (size_t i = 0; i < entry.groups.size(); ++i) {
        const QString cond = GroupConditionText(*entry.groups[i]);
        TfrxNodePtr node;
        try {
            node = ParseExpression(cond.isEmpty() ? QStringLiteral("''") : cond);
        } catch (const EfrxScriptError& e) {
            groupFault(i, e.Message());
        }
        conditions.push_back(node);
    }

    const int savedLine = m_line;
    m_line = 0;
    auto groupValues = [&]() {
        std::vector<QString> values(entry.groups.size());
        for (size_t i = 0; i < conditions.size(); ++i) {
            if (!conditions[i] || broken[i])
                continue;
            try {
                values[i] = EvaluateNode(*conditions[i]).ToText();
            } catch (const EfrxScriptError& e) {
                groupFault(i, e.Message());
            }
        }
        return values;
    };
    const size_t groupCount = entry.groups.size();
    // a group's footer prints only where its header did (all its records may be left out)
    std::vector<bool> opened(groupCount, false);
    const size_t reprintBase = m_reprint.size();
    auto repeated = [](TfrxBand* b) { return b && b->Flag(QStringLiteral("ReprintOnNewPage")) ? b : nullptr; };
    std::vector<QString> values;
    // the first group level whose value changed since the last record printed
    size_t changed = 0;
    bool any = false;
    const bool skipEmpty = !entry.details.empty() && !band->Flag(QStringLiteral("PrintIfDetailEmpty"));
    values = groupValues();

    // What the template keeps together is printed, and when it breaks across a page (or page
    // column) where it would fit whole, undone and printed again from a new one: a group with
    // KeepTogether; the header and the group headers with the first record under them
    // (KeepHeader); the last record with the footers after it (KeepFooter); a record with its
    // detail records (KeepTogether of the data band). A group or record too long for a page
    // is printed again where it began, as it comes.
    struct TLoopMark {
        TMark engine;
        int row = 0;
        std::vector<QString> values;
        size_t changed = 0;
        std::vector<bool> opened;
        bool any = false;
        bool headerDone = false;
        int line = 0;
    };
    struct TKeep {
        std::shared_ptr<const TLoopMark> mark;
        qint64 where = -1; // where its first band printed
        bool atTop = false;
        int attempt = 0; // 1: made again from a new place; 2: made again as it comes
        int row = -1;    // the record it is made again from
    };
    auto flagOf = [](const TfrxBand* b, const char* name) { return b && b->Flag(QLatin1String(name)); };
    const bool keepHeader = flagOf(band, "KeepHeader") || flagOf(entry.header, "KeepHeader");
    const bool keepFooter = flagOf(band, "KeepFooter") || flagOf(entry.footer, "KeepFooter");
    const bool keepRecord = flagOf(band, "KeepTogether") && !entry.details.empty();
    std::vector<TKeep> groupKeep(groupCount);
    TKeep headerKeep, footerKeep, recordKeep;
    int row = 0;
    bool headerDone = false;
    auto forEachKeep = [&](const std::function<void(TKeep&)>& visit) {
        visit(headerKeep);
        visit(footerKeep);
        visit(recordKeep);
        for (TKeep& k : groupKeep)
            visit(k);
    };
    auto rewind = [&](const TLoopMark& mark) {
        Rewind(mark.engine);
        row = mark.row;
        values = mark.values;
        changed = mark.changed;
        opened = mark.opened;
        any = mark.any;
        headerDone = mark.headerDone;
        m_line = mark.line;
        if (ds) {
            ds->First();
            for (int i = 0; i < row && !ds->Eof(); ++i)
                ds->Next();
        }
        // runs begun after the mark begin again
        forEachKeep([&](TKeep& k) {
            if (k.mark && k.mark->row >= row) {
                k.mark.reset();
                k.where = -1;
            }
        });
    };
    // The run kept by `keep` has ended: false when it broke where it need not and is being
    // made again (the flow is back where it began).
    auto settle = [&](TKeep& keep, int attempts) {
        if (!keep.mark) {
            keep = TKeep();
            return true;
        }
        // from a new place a run is at the top by design: breaking there, it is too long for a page
        const bool broke = keep.where >= 0 && Where() != keep.where && (!keep.atTop || keep.attempt == 1);
        if (!broke || keep.attempt >= attempts) {
            keep = TKeep();
            return true;
        }
        const int attempt = keep.attempt + 1;
        const std::shared_ptr<const TLoopMark> mark = keep.mark;
        rewind(*mark);
        keep = TKeep();
        keep.attempt = attempt;
        keep.row = row;
        return false;
    };
    auto arm = [&](TKeep& keep, bool enabled, const std::shared_ptr<const TLoopMark>& mark, bool& fresh) {
        if (keep.attempt && keep.row != row)
            keep = TKeep();
        keep.where = -1;
        keep.mark.reset();
        if (!enabled || keep.attempt == 2)
            return; // as it comes
        fresh = fresh || keep.attempt == 1;
        keep.mark = mark;
    };
    // after the first band of a run printed (or was to print)
    auto started = [&](TKeep& keep, qint64 placedBefore) {
        if (keep.mark && keep.where < 0) {
            keep.where = Where();
            keep.atTop = AtTop(placedBefore);
        }
    };
    // a footer printed on another page (or column) than the last record before it
    auto footerAlone = [&]() {
        return footerKeep.mark && footerKeep.attempt == 0 && footerKeep.where >= 0 && Where() != footerKeep.where
               && !footerKeep.atTop;
    };
    // footers print while the record that ended their group is still the current one; false
    // when a kept run was undone
    auto printFooters = [&](size_t from) {
        if (ds)
            m_holding.insert(ds);
        bool ok = true;
        for (size_t k = groupCount; k-- > from;) {
            const bool wasOpen = opened[k];
            opened[k] = false;
            if (!broken[k] && wasOpen) {
                PrintBand(entry.groupFooters[k]);
                if (footerAlone()) {
                    ok = settle(footerKeep, 1); // alone on the next page: the last record goes with it
                    break;
                }
            }
            if (!settle(groupKeep[k], 2)) {
                ok = false;
                break;
            }
        }
        if (ds)
            m_holding.remove(ds);
        return ok;
    };

    for (;;) {
        if (ds ? ds->Eof() : row >= rowCount) {
            if (m_columnLine.band == band)
                CloseColumnLine(); // a line left unfilled
            m_reprint.resize(reprintBase);
            if (any && !printFooters(0))
                continue;
            PrintBand(entry.footer);
            if (footerAlone() && !settle(footerKeep, 1))
                continue;
            break;
        }
        const bool headers = !headerDone || changed < groupCount;
        bool groupKept = false;
        for (size_t k = changed; k < groupCount; ++k)
            groupKept = groupKept || flagOf(entry.groups[k], "KeepTogether");
        std::shared_ptr<const TLoopMark> mark;
        if (keepFooter || keepRecord || (headers && (keepHeader || groupKept)))
            mark = std::make_shared<const TLoopMark>(TLoopMark{Mark(), row, values, changed, opened, any, headerDone, m_line});
        bool fresh = false;
        arm(footerKeep, keepFooter, mark, fresh);
        arm(recordKeep, keepRecord, mark, fresh);
        if (headers)
            arm(headerKeep, keepHeader, mark, fresh);
        for (size_t k = changed; k < groupCount; ++k)
            arm(groupKeep[k], flagOf(entry.groups[k], "KeepTogether"), mark, fresh);
        if (fresh)
            MoveToFreshPlace();
        const qint64 placed = m_placed;
        if (!headerDone) {
            PrintBand(entry.header);
            started(headerKeep, placed);
            m_reprint.push_back(repeated(entry.header));
            m_reprint.resize(reprintBase + 1 + groupCount, nullptr);
            headerDone = true;
        }
        // a master record without detail records is neither printed nor counted
        const bool skip = skipEmpty && DetailsEmpty(entry);
        if (skip) {
            for (const TDataEntry& d : entry.details)
                if (const TfrxDataSet* detail = m_datasets.Find(d.band->DataSetName()))
                    m_opened.remove(detail);
        } else {
            for (size_t k = changed; k < groupCount; ++k) {
                if (broken[k])
                    continue;
                const qint64 groupPlaced = m_placed;
                m_reprint[reprintBase + 1 + k] = nullptr;
                PrintBand(entry.groups[k]);
                opened[k] = true;
                m_reprint[reprintBase + 1 + k] = repeated(entry.groups[k]);
                started(groupKeep[k], groupPlaced);
                started(headerKeep, placed);
            }
            if (changed < groupCount) {
                m_line = 0; // rows count anew in every group
                if (m_columnLine.band == band)
                    CloseColumnLine(); // and start in the first column
            }
            ++m_line;
            any = true;
            changed = groupCount;

            PrintBand(band, 0, true);
            started(recordKeep, placed);
            started(footerKeep, placed);
            started(headerKeep, placed);
            // the headers with the record under them
            if (headerKeep.mark && !settle(headerKeep, 1))
                continue;
            RunEvent(band, band->OnAfterData());
            for (const TDataEntry& d : entry.details)
                RunData(d);
            if (!settle(recordKeep, 2))
                continue;
            if (footerKeep.mark)
                footerKeep.where = Where(); // footers go where the record and its details ended
        }
        if (ds) {
            if (!skip)
                HoldRecord(ds);
            ds->Next();
        }
        ++row;
        if (ds ? ds->Eof() : row >= rowCount)
            continue;
        const std::vector<QString> next = groupValues();
        size_t now = groupCount;
        for (size_t i = 0; i < next.size(); ++i)
            if (next[i] != values[i]) {
                now = i;
                break;
            }
        values = next;
        changed = std::min(changed, now);
        if (now < groupCount)
            printFooters(now);
    }
    m_line = savedLine;
}

void TfrxEngine::Impl::Accumulate(TfrxBand* dataBand)
{
    for (TAggregate& a : m_aggs) {
        if (a.dataBand != dataBand)
            continue;
        if (a.func == QLatin1String("COUNT")) {
            ++a.count;
            continue;
        }
        if (!a.expr)
            continue;
        TfrxValue v;
        try {
            v = EvaluateNode(*a.expr);
        } catch (const EfrxScriptError& e) {
            Fault(a.resetBand, QStringLiteral("ошибка в выражении итога: %1").arg(e.Message()));
            continue;
        }
        if (v.IsNull())
            continue;
        a.sum += v.ToFloat();
        ++a.count;
        if (!a.any || CompareValues(v, a.min) < 0)
            a.min = v;
        if (!a.any || CompareValues(v, a.max) > 0)
            a.max = v;
        a.any = true;
    }
}

void TfrxEngine::Impl::ResetAggregates(TfrxBand* band)
{
    for (TAggregate& a : m_aggs)
        if (a.resetBand == band && !(a.flags & 2))
            a.Reset();
}

TfrxEngine::Impl::TAggregateState TfrxEngine::Impl::SaveAggregates(const TfrxBand* dataBand) const
{
    TAggregateState state;
    for (size_t i = 0; i < m_aggs.size(); ++i)
        if (m_aggs[i].dataBand == dataBand)
            state.emplace_back(i, m_aggs[i]);
    return state;
}

void TfrxEngine::Impl::RestoreAggregates(const TAggregateState& state, bool keepCountingInvisible)
{
    for (const auto& [i, saved] : state)
        if (i < m_aggs.size() && !(keepCountingInvisible && (m_aggs[i].flags & 1)))
            m_aggs[i] = saved;
}

bool TfrxEngine::Impl::DetailsEmpty(const TDataEntry& entry)
{
    for (const TDataEntry& d : entry.details) {
        const QString name = d.band->DataSetName();
        if (name.isEmpty()) {
            if (d.band->Integer(QStringLiteral("RowCount"), 0) > 0)
                return false;
            continue;
        }
        TfrxDataSet* ds = m_datasets.Find(name);
        // a detail its handler prepares, or one that cannot open (named when it runs), is not judged here
        if (!ds || !d.band->Attr(QStringLiteral("OnMasterDetail")).isEmpty())
            return false;
        try {
            ds->Open();
        } catch (const EDatabaseError&) {
            return false;
        }
        m_opened.insert(ds);
        ds->First();
        if (!ds->Eof())
            return false;
    }
    return true;
}

void TfrxEngine::Impl::NameUnappliedOptions(TfrxComponent& c)
{
    // named by the objects that set them, once each: what prints differs from the designer there
    if (!c.Attr(QStringLiteral("OutlineText")).trimmed().isEmpty())
        Fault(&c, QStringLiteral("OutlineText не применяется: оглавление в PDF не строится"));
    if (c.Tag() == QLatin1String("TfrxBarcode2DView"))
        for (const char* name : {"Encoding", "BarProperties.Encoding"}) {
            const QString encoding = c.Attr(QLatin1String(name));
            if (!encoding.isEmpty() && encoding.compare(QLatin1String("qrAuto"), Qt::CaseInsensitive) != 0
                && encoding.compare(QLatin1String("qrUTF8"), Qt::CaseInsensitive) != 0)
                Fault(&c, QStringLiteral("кодировка %1 не применяется: текст кода записан в Юникоде").arg(encoding));
        }
    if (auto* band = dynamic_cast<TfrxBand*>(&c)) {
        if (band->Integer(QStringLiteral("ToNRows")) > 0)
            Fault(band, QStringLiteral("ToNRows не применяется: пустые строки до %1 не добавляются")
                            .arg(band->Integer(QStringLiteral("ToNRows"))));
        if (band->Flag(QStringLiteral("FooterAfterEach")))
            Fault(band, QStringLiteral("FooterAfterEach не применяется: подвал печатается один раз после всех записей"));
        if (band->Flag(QStringLiteral("PrintChildIfInvisible")))
            Fault(band, QStringLiteral("PrintChildIfInvisible не применяется: у скрытой полосы дочерняя не печатается"));
        if (band->Flag(QStringLiteral("DrillDown")))
            Fault(band, QStringLiteral("DrillDown не применяется: группа печатается развернутой"));
        return;
    }
    if (!dynamic_cast<TfrxView*>(&c))
        return;
    if (c.Flag(QStringLiteral("CanShrink")))
        Fault(&c, QStringLiteral("CanShrink не применяется: объект печатается своей высоты"));
    if (dynamic_cast<TfrxMemoView*>(&c)) {
        if (c.Integer(QStringLiteral("Rotation")) % 360 != 0)
            Fault(&c, QStringLiteral("поворот текста Rotation не применяется: текст напечатан без поворота"));
        const QString duplicates = c.Attr(QStringLiteral("Duplicates"));
        if (!duplicates.isEmpty() && duplicates != QLatin1String("dmShow"))
            Fault(&c, QStringLiteral("Duplicates=%1 не применяется: повторы напечатаны").arg(duplicates));
        for (const char* flag : {"AutoFontSize", "Underlines", "WordBreak", "RTLReading"})
            if (c.Flag(QLatin1String(flag)))
                Fault(&c, QStringLiteral("%1 не применяется").arg(QLatin1String(flag)));
        for (const char* number : {"CharSpacing", "ParagraphGap", "FirstParagraphOffset"})
            if (c.Number(QLatin1String(number)) != 0)
                Fault(&c, QStringLiteral("%1 не применяется").arg(QLatin1String(number)));
    }
    const QString shift = c.Attr(QStringLiteral("ShiftMode"));
    if (!shift.isEmpty() && shift != QLatin1String("smDontShift"))
        Fault(&c, QStringLiteral("ShiftMode %1 не применяется: объект не сдвигается за растянутыми").arg(shift));
}

bool TfrxEngine::Impl::RunEvent(TfrxComponent* component, const QString& handler, const QString& consequence)
{
    if (handler.isEmpty() || !m_scriptOk)
        return true;
    if (!m_interp->HasRoutine(handler)) {
        if (m_program.dropped.contains(handler.toUpper()))
            return true;
        Fault(component, QStringLiteral("нет процедуры %1").arg(handler));
        return true;
    }
    TfrxComponent* saved = m_current;
    m_current = component;
    bool ok = true;
    try {
        m_interp->CallRoutine(handler, {TfrxValue::FromObject(component->Name())});
    } catch (const EfrxScriptError& e) {
        Fault(component, QStringLiteral("ошибка в %1: %2%3").arg(handler, e.Message(), consequence));
        ok = false;
    } catch (const EDatabaseError& e) {
        Fault(component, QStringLiteral("ошибка запроса в %1: %2%3").arg(handler, e.Message(), consequence));
        ok = false;
    }
    m_current = saved;
    return ok;
}

void TfrxEngine::Impl::PrintBand(TfrxBand* band, int childDepth, bool dataRow)
{
    if (!band)
        return;
    if (++m_bands > kMaxBands) {
        Fault(band, QStringLiteral("напечатано более %1 полос, подготовка остановлена").arg(kMaxBands));
        throw TLimitReached();
    }
    // the row is in its totals while its band's handlers and texts run
    TAggregateState before;
    if (dataRow) {
        before = SaveAggregates(band);
        Accumulate(band);
    }
    // A failing handler may have left texts it sets from the previous record: the band is left
    // out rather than printed with them, and so is its row from the totals.
    if (!RunEvent(band, band->OnBeforePrint(), QStringLiteral("; полоса не напечатана"))) {
        RestoreAggregates(before);
        return;
    }
    if (!band->Visible()) {
        RestoreAggregates(before, true); // a hidden row counts only where a total asks for it
        return;
    }
    const bool columnBand = band->Kind() == TfrxBandKind::ColumnHeader || band->Kind() == TfrxBandKind::ColumnFooter;
    // page and column bands have their own place, outside the flow of the others
    const bool pageBand = band->Kind() == TfrxBandKind::PageHeader || band->Kind() == TfrxBandKind::PageFooter || columnBand;
    // A data band with Columns sets its records across the band; the next record of the same
    // band goes on in the line's next column, every other band starts below the line.
    const int bandColumns = dataRow ? std::clamp(band->Integer(QStringLiteral("Columns"), 1), 1, 50) : 1;
    bool sameRow = false;
    double columnX = 0;
    if (!pageBand) {
        sameRow = bandColumns > 1 && m_columnLine.band == band && m_columnLine.column < bandColumns && m_pageOpen;
        if (sameRow) {
            const double width = band->Number(QStringLiteral("ColumnWidth")) > 0 ? band->Number(QStringLiteral("ColumnWidth"))
                                                                                : band->Width() / bandColumns;
            columnX = m_columnLine.column * (width + std::max(0.0, band->Number(QStringLiteral("ColumnGap"))));
            m_y = m_columnLine.top;
        } else {
            CloseColumnLine();
        }
    }
    if (!pageBand && !m_pageOpen)
        StartPage();

    std::vector<TfrxPreparedItem> items;
    std::vector<TfrxSubreport*> subs;
    const std::optional<TfrxInterpreter::TState> state =
        m_interp && !pageBand ? std::optional(m_interp->SaveState()) : std::nullopt;
    const QHash<const TfrxComponent*, QString> repeatedBefore = m_repeated;
    double height = BuildBand(band, items, subs);
    // a record beside the first of its line stays on its line's page
    const bool held = sameRow || m_rowHeld;
    if (!pageBand) {
        // every kind of band but the page's own may ask for a page of its own
        const bool newPage = band->StartNewPage() && m_y > m_colTop + 0.01 && !held;
        // a band that may split prints here what fits (below), unless not one line of it does
        const bool splits = band->Flag(QStringLiteral("AllowSplit")) && !held && m_y + height > m_limit + 0.01
                            && FitsAbove(items, m_limit - m_y);
        // KeepChild: the band goes on with its child bands when together they fit a page
        double kept = height;
        if (band->Flag(QStringLiteral("KeepChild")) && !held && !splits && m_y + height <= m_limit + 0.01) {
            const double together = height + ChildrenHeight(band);
            if (together <= m_limit - m_breakTop + 0.01)
                kept = together;
        }
        if (newPage || (!held && !splits && m_y + kept > m_limit + 0.01 && m_y > m_breakTop + 0.01)) {
            // The band moves on: what its build did is undone, and it is built again where it
            // prints, so [Page#], Engine.CurY and its handlers see that page and place.
            items.clear();
            subs.clear();
            if (state)
                m_interp->RestoreState(*state);
            m_repeated = repeatedBefore;
            // the row is added where it prints: the page it leaves sums without it
            if (dataRow)
                RestoreAggregates(before);
            if (!newPage && m_col + 1 < m_columns) {
                NextColumnOrPage();
            } else {
                FinishPage(false);
                if (band->Flag(QStringLiteral("ResetPageNumbers")))
                    StartNumbering();
                StartPage();
            }
            if (dataRow) {
                before = SaveAggregates(band);
                Accumulate(band);
            }
            height = BuildBand(band, items, subs);
        }
    }
    if (!pageBand && band->Flag(QStringLiteral("ResetPageNumbers")) && m_out->PageCount() > 1 && m_y <= m_colTop + 0.01
        && m_col == 0 && m_pageBase != m_out->PageCount() - 1)
        StartNumbering(true); // at the top of a page it reached without a break of its own
    auto place = [&](std::vector<TfrxPreparedItem>& parts, const QRectF& clip) {
        const double x = m_xBase + m_left + (pageBand && !columnBand ? 0 : m_col * m_colWidth + columnX);
        auto& page = m_out->Pages().back();
        for (TfrxPreparedItem& item : parts) {
            item.rect.translate(x, m_y);
            if (!item.clip.isEmpty())
                item.clip.translate(x, m_y);
            if (!clip.isEmpty()) {
                if (item.rect.top() >= clip.bottom())
                    continue;
                item.clip = item.clip.isEmpty() ? clip : item.clip.intersected(clip);
            }
            page.items.push_back(std::move(item));
        }
    };
    if (!pageBand && !held && band->Flag(QStringLiteral("AllowSplit"))) {
        // what fits prints here, split between lines of its texts; the rest goes on in the next
        // column or page, as often as it takes
        while (m_y + height > m_limit + 0.01) {
            std::vector<TfrxPreparedItem> whole = items, rest;
            double restHeight = 0;
            const double room = m_limit - m_y;
            if (!SplitItems(items, room, rest, restHeight)) {
                items = std::move(whole);
                if (m_y <= m_breakTop + 0.01)
                    break; // not one line fits a whole page: cut below
            } else {
                place(items, QRectF());
                items = std::move(rest);
                height = std::max(restHeight, height - room);
            }
            m_y = m_limit;
            NextColumnOrPage();
        }
    }
    double advance = height;
    QRectF clip;
    if (!pageBand && m_y + height > m_limit + 0.01) {
        // taller than a whole page: printed once, cut at the page's end
        Fault(band, QStringLiteral("полоса выше страницы, напечатана обрезанной"));
        advance = std::max(0.0, m_limit - m_y);
        clip = QRectF(0, m_y, m_paperW, advance);
    }
    place(items, clip);
    const double bandTop = m_y;
    m_lastBandTop = m_y;
    ++m_placed;
    m_y += advance;
    const bool inLine = bandColumns > 1 && !pageBand;
    ResetAggregates(band);
    RunEvent(band, band->Attr(QStringLiteral("OnAfterPrint")));

    // sub-reports start at their own place in the band, side by side; the band's flow goes on
    // below the longest of them
    const size_t bandPage = m_out->Pages().size();
    double below = m_y;
    // A record in a line of columns: its sub-reports print in its column, as part of it; beside
    // the line's first record they do not break the page either.
    TColumnLine line;
    const bool rowHeld = m_rowHeld;
    if (inLine && !subs.empty()) {
        line = std::exchange(m_columnLine, {});
        m_xBase += columnX;
        m_rowHeld = sameRow;
    }
    for (TfrxSubreport* sub : subs) {
        auto* target = dynamic_cast<TfrxReportPage*>(Find(sub->PageName()));
        if (!target) {
            Fault(sub, QStringLiteral("страница \"%1\" не найдена").arg(sub->PageName()));
            continue;
        }
        if (std::find(m_subStack.begin(), m_subStack.end(), target) != m_subStack.end() || target == m_page
            || m_subStack.size() >= 16) {
            Fault(sub, QStringLiteral("вложенный отчет ссылается сам на себя, пропущен"));
            continue;
        }
        m_subStack.push_back(target);
        const double saveX = m_xBase;
        m_xBase += sub->Left();
        if (m_out->Pages().size() == bandPage)
            m_y = bandTop + sub->Top();
        RunPage(target, false);
        below = m_out->Pages().size() == bandPage ? std::max(below, m_y) : m_y;
        m_xBase = saveX;
        m_subStack.pop_back();
    }
    if (inLine) {
        double rowTop = bandTop;
        if (!subs.empty()) {
            m_xBase -= columnX;
            m_rowHeld = rowHeld;
            m_columnLine = line;
            if (m_out->Pages().size() != bandPage) {
                // it went on on a new page: the line goes on there, from its last band
                rowTop = m_lastBandTop;
                if (sameRow)
                    m_columnLine.top = rowTop, m_columnLine.height = 0;
            }
        }
        if (!sameRow)
            m_columnLine = {band, 0, rowTop, 0};
        m_columnLine.height = std::max(m_columnLine.height, (subs.empty() ? m_y : std::max(m_y, below)) - m_columnLine.top);
        if (++m_columnLine.column < bandColumns)
            m_y = m_columnLine.top;
        else
            CloseColumnLine();
    } else if (!subs.empty()) {
        m_y = below;
    }

    if (childDepth < 32)
        if (TfrxBand* child = FindChildBand(band))
            PrintBand(child, childDepth + 1);
}

double TfrxEngine::Impl::BuildBand(TfrxComponent* container, std::vector<TfrxPreparedItem>& items, std::vector<TfrxSubreport*>& subs)
{
    auto* band = dynamic_cast<TfrxBand*>(container);
    double height = std::max(0.0, container->Height());
    const bool stretched = band && band->Stretched();
    std::vector<size_t> toBandHeight; // objects of StretchMode smMaxHeight
    for (const auto& child : container->Children()) {
        TfrxComponent* c = child.get();
        if (c->Tag() == QLatin1String("TfrxTableObject")) {
            height = std::max(height, BuildTable(c, items, subs));
            continue;
        }
        if (!c->Known()) {
            if (IsAddinObject(c->Tag())) {
                const double bottom = BuildAddin(c, items);
                // a cross-tab takes the room its table needs, a 2D code that of its modules
                if (c->Tag() == QLatin1String("TfrxDBCrossView") || c->Tag() == QLatin1String("TfrxBarcode2DView"))
                    height = std::max(height, bottom);
            }
            continue;
        }
        auto* view = dynamic_cast<TfrxView*>(c);
        if (!view)
            continue;
        if (!RunEvent(view, view->OnBeforePrint(), QStringLiteral("; объект не напечатан")))
            continue; // not with what its handler left from the previous record
        if (!view->Visible())
            continue;
        if (view->HasAttr(QStringLiteral("URL")) || view->HasAttr(QStringLiteral("Hyperlink.Value")))
            Fault(view, QStringLiteral("ссылка объекта не переносится в PDF"));
        TfrxPreparedItem item = BoxItem(*view);

        if (auto* memo = dynamic_cast<TfrxMemoView*>(view)) {
            item.kind = TfrxPreparedItem::Text;
            TfrxValue value;
            QString text = memo->Flag(QStringLiteral("AllowExpressions"), true)
                               ? ExpandText(memo, memo->MemoText(), &value)
                               : memo->MemoText();
            text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
            if (memo->Flag(QStringLiteral("SuppressRepeated"))) {
                // a value as the one above it on this page prints once
                auto it = m_repeated.find(memo);
                if (it != m_repeated.end() && *it == text)
                    text.clear();
                else
                    m_repeated.insert(memo, text);
            }
            if (memo->Flag(QStringLiteral("AllowHTMLTags"))) {
                // the text prints without its tags rather than with them
                static const QRegularExpression kBreak(QStringLiteral("<br\\s*/?>"), QRegularExpression::CaseInsensitiveOption);
                static const QRegularExpression kTag(QStringLiteral("</?[A-Za-z][^<>]*>"));
                text.replace(kBreak, QStringLiteral("\n"));
                text.remove(kTag);
                text.replace(QStringLiteral("&lt;"), QStringLiteral("<")).replace(QStringLiteral("&gt;"), QStringLiteral(">"))
                    .replace(QStringLiteral("&amp;"), QStringLiteral("&"));
                Fault(memo, QStringLiteral("оформление HTML-тегами не поддерживается, текст напечатан без тегов"));
            }
            if (memo->HasAttr(QStringLiteral("LineSpacing")) && memo->Number(QStringLiteral("LineSpacing"), 2) != 2)
                Fault(memo, QStringLiteral("межстрочный интервал LineSpacing не поддерживается"));
            const TfrxComponent& fontOwner = FontOwner(*memo);
            QFont font = FontOf(fontOwner);
            item.color = ColorFromText(fontOwner.Attr(QStringLiteral("Font.Color"), QStringLiteral("0")), Qt::black);
            // highlight: the first condition that holds changes font colour, style and fill
            std::vector<const TfrxComponent*> highlights;
            if (memo->HasAttr(QStringLiteral("Highlight.Condition")))
                highlights.push_back(memo);
            if (TfrxComponent* list = memo->ChildByTag(QStringLiteral("Highlights")))
                for (const auto& h : list->Children())
                    highlights.push_back(h.get());
            for (const TfrxComponent* h : highlights) {
                const QString prefix = h == memo ? QStringLiteral("Highlight.") : QString();
                const QString cond = h->Attr(prefix + QStringLiteral("Condition"));
                if (cond.trimmed().isEmpty())
                    continue;
                m_currentValue = value;
                TfrxComponent* saved = m_current;
                m_current = memo;
                bool holds = false;
                try {
                    holds = Evaluate(cond, memo).ToBool();
                } catch (const EfrxScriptError& e) {
                    Fault(memo, QStringLiteral("ошибка в условии выделения: %1").arg(e.Message()));
                }
                m_current = saved;
                if (!holds)
                    continue;
                if (h->HasAttr(prefix + QStringLiteral("Font.Color")))
                    item.color = ColorFromText(h->Attr(prefix + QStringLiteral("Font.Color")), item.color);
                if (h->HasAttr(prefix + QStringLiteral("Font.Style"))) {
                    const int style = h->Integer(prefix + QStringLiteral("Font.Style"));
                    font.setBold(style & 1);
                    font.setItalic(style & 2);
                    font.setUnderline(style & 4);
                    font.setStrikeOut(style & 8);
                }
                QString hf = h->Attr(prefix + QStringLiteral("Fill.BackColor"));
                if (hf.isEmpty())
                    hf = h->Attr(prefix + QStringLiteral("Color"));
                if (!hf.isEmpty())
                    item.fill = ColorFromText(hf);
                break;
            }
            item.font = m_out->FontIndex(font);
            item.align = AlignmentOf(*memo);
            item.wordWrap = memo->Flag(QStringLiteral("WordWrap"), true);
            item.text = text;
            item.gapX = float(std::clamp(memo->Number(QStringLiteral("GapX"), 2), 0.0, 100.0));
            item.gapY = float(std::clamp(memo->Number(QStringLiteral("GapY"), 1), 0.0, 100.0));
            QFontMetricsF fm(font);
            if (memo->Flag(QStringLiteral("AutoWidth"))) {
                // as wide as its longest line; Align below places it
                double wide = 0;
                for (const QString& line : text.split(QLatin1Char('\n')))
                    wide = std::max(wide, fm.horizontalAdvance(line));
                item.rect.setWidth(std::ceil(wide) + 2 * item.gapX + 1);
            }
            const QString stretch = memo->Attr(QStringLiteral("StretchMode"));
            if (stretched && (stretch == QLatin1String("smActualHeight") || stretch == QLatin1String("smMaxHeight"))) {
                const QRectF need = fm.boundingRect(QRectF(0, 0, std::max(1.0, item.rect.width() - 2 * item.gapX), 1e6),
                                                    item.align | (item.wordWrap ? Qt::TextWordWrap : 0), text);
                const double h = need.height() + 2 * item.gapY;
                item.rect.setHeight(stretch == QLatin1String("smActualHeight") ? h : std::max(item.rect.height(), h));
            }
        } else if (auto* picture = dynamic_cast<TfrxPictureView*>(view)) {
            item.kind = TfrxPreparedItem::Picture;
            item.keepAspect = picture->Flag(QStringLiteral("KeepAspectRatio"), true);
            item.stretch = picture->Flag(QStringLiteral("Stretched"), true);
            item.center = picture->Flag(QStringLiteral("Center"), false);
            int id = -1;
            QString source;
            const QString field = picture->DataField();
            const QString link = picture->FileLink();
            if (!field.isEmpty()) {
                TfrxValue v;
                const QString dsName = picture->DataSetName();
                if (!DataValue(dsName, field, true, v)) {
                    Fault(picture, QStringLiteral("нет поля %1.\"%2\"").arg(dsName, field));
                } else if (!v.IsNull() && !v.ToText().isEmpty()) {
                    source = v.ToText();
                    id = m_out->Pictures().AddFile(source);
                }
            } else if (!link.isEmpty()) {
                source = link.contains(QLatin1Char('[')) ? ExpandText(picture, link, nullptr)
                                                          : (link.startsWith(QLatin1Char('<')) ? Evaluate(link, picture).ToText() : link);
                if (!source.isEmpty())
                    id = m_out->Pictures().AddFile(source);
            } else {
                const QByteArray data = picture->EmbeddedData();
                if (IsMetafile(data)) {
                    Fault(picture, QStringLiteral("рисунок-метафайл (WMF/EMF) не поддерживается, не напечатан"));
                } else if (!data.isEmpty()) {
                    source = QStringLiteral("(встроенный рисунок)");
                    id = m_out->Pictures().AddData(data);
                }
            }
            // a picture that cannot be read leaves its frame and fill only
            if (id < 0 && !source.isEmpty())
                Fault(picture, QStringLiteral("рисунок не читается: %1").arg(source));
            item.picture = id;
        } else if (dynamic_cast<TfrxShapeView*>(view)) {
            item.kind = TfrxPreparedItem::Shape;
            const QString shape = view->Attr(QStringLiteral("Shape"));
            item.shape = std::uint8_t(std::max<qsizetype>(0, ShapeNames().indexOf(shape)));
            item.color = item.frameColor;
        } else if (dynamic_cast<TfrxLineView*>(view)) {
            item.kind = TfrxPreparedItem::Line;
            item.rect = QRectF(view->Left(), view->Top(), view->Width(), view->Height()); // may be negative: a direction
            item.color = item.frameColor;
        } else if (auto* sub = dynamic_cast<TfrxSubreport*>(view)) {
            subs.push_back(sub);
            continue;
        } else {
            continue;
        }
        PlaceByAlign(*view, container, item);
        if (stretched && item.kind == TfrxPreparedItem::Text)
            height = std::max(height, item.rect.bottom());
        if (stretched && view->Attr(QStringLiteral("StretchMode")) == QLatin1String("smMaxHeight"))
            toBandHeight.push_back(items.size());
        items.push_back(std::move(item));
        RunEvent(view, view->Attr(QStringLiteral("OnAfterPrint")));
    }
    // they grow to the stretched band's height, so the frames of a row line up
    for (size_t i : toBandHeight)
        if (items[i].kind != TfrxPreparedItem::Line)
            items[i].rect.setBottom(std::max(items[i].rect.bottom(), height));
    return height;
}

void TfrxEngine::Impl::PlaceByAlign(const TfrxComponent& view, const TfrxComponent* container, TfrxPreparedItem& item)
{
    const QString align = view.Attr(QStringLiteral("Align"));
    if (align.isEmpty() || align == QLatin1String("baNone") || !container)
        return;
    const double width = container == m_page ? m_right - m_left : container->Width();
    const double height = container == m_page ? m_bottom - m_top : container->Height();
    QRectF& r = item.rect;
    if (align == QLatin1String("baLeft"))
        r.moveLeft(0);
    else if (align == QLatin1String("baRight"))
        r.moveLeft(width - r.width());
    else if (align == QLatin1String("baCenter"))
        r.moveLeft((width - r.width()) / 2);
    else if (align == QLatin1String("baWidth"))
        r = QRectF(0, r.top(), width, r.height());
    else if (align == QLatin1String("baClient"))
        r = QRectF(0, 0, width, height);
    else if (align == QLatin1String("baBottom"))
        r.moveTop(height - r.height());
    else
        Fault(&view, QStringLiteral("выравнивание Align=%1 не поддерживается").arg(align));
}

double TfrxEngine::Impl::BuildTable(TfrxComponent* table, std::vector<TfrxPreparedItem>& items, std::vector<TfrxSubreport*>& subs)
{
    if (!table->Visible())
        return 0;
    std::vector<double> columnX{table->Left()};
    std::vector<TfrxComponent*> rows;
    for (const auto& part : table->Children()) {
        if (part->Tag() == QLatin1String("TfrxTableColumn"))
            columnX.push_back(columnX.back() + std::max(0.0, part->Width()));
        else if (part->Tag() == QLatin1String("TfrxTableRow"))
            rows.push_back(part.get());
    }
    double y = table->Top();
    std::vector<double> rowY{y};
    for (TfrxComponent* row : rows)
        rowY.push_back(rowY.back() + std::max(0.0, row->Height()));
    const int columns = int(columnX.size()) - 1;
    // cells covered by the span of another print nothing
    std::vector<std::vector<bool>> covered(rows.size(), std::vector<bool>(size_t(std::max(0, columns)), false));
    for (size_t r = 0; r < rows.size(); ++r) {
        int col = 0;
        for (const auto& cellPtr : rows[r]->Children()) {
            TfrxComponent* cell = cellPtr.get();
            if (col >= columns) {
                Fault(cell, QStringLiteral("ячейка вне столбцов таблицы не напечатана"));
                break;
            }
            if (covered[r][size_t(col)]) {
                cell->SetAttr(QStringLiteral("Visible"), QStringLiteral("False"));
                ++col;
                continue;
            }
            const int colSpan = std::clamp(cell->Integer(QStringLiteral("ColSpan"), 1), 1, columns - col);
            const int rowSpan = std::clamp(cell->Integer(QStringLiteral("RowSpan"), 1), 1, int(rows.size() - r));
            for (int rr = 0; rr < rowSpan; ++rr)
                for (int cc = 0; cc < colSpan; ++cc)
                    covered[r + size_t(rr)][size_t(col + cc)] = true;
            cell->SetNumber(QStringLiteral("Left"), columnX[size_t(col)]);
            cell->SetNumber(QStringLiteral("Top"), rowY[r]);
            cell->SetNumber(QStringLiteral("Width"), columnX[size_t(col + colSpan)] - columnX[size_t(col)]);
            cell->SetNumber(QStringLiteral("Height"), rowY[r + size_t(rowSpan)] - rowY[r]);
            ++col; // a row keeps one cell for each column, those under a span included
        }
        BuildBand(rows[r], items, subs);
    }
    return rowY.back();
}

double TfrxEngine::Impl::BuildAddin(TfrxComponent* c, std::vector<TfrxPreparedItem>& items)
{
    if (!c->Visible())
        return 0;
    TfrxPreparedItem item = BoxItem(*c);
    TfrxAddinContext context;
    context.out = m_out;
    context.evaluate = [&](const QString& expression) {
        try {
            return Evaluate(expression, c);
        } catch (const EfrxScriptError& e) {
            Fault(c, QStringLiteral("ошибка в выражении: %1").arg(e.Message()));
            return TfrxValue();
        }
    };
    context.dataValue = [&](const QString& dataSet, const QString& field, TfrxValue& value) {
        return DataValue(dataSet, field, true, value);
    };
    context.dataSet = [&](const QString& name) { return m_datasets.Find(name); };
    context.fault = [&](const QString& fault) { Fault(c, fault); };
    context.format = [&](const TfrxComponent& memo, const TfrxValue& value) { return FormatValue(memo, value); };
    return BuildAddinObject(*c, context, item, items);
}

// Texts and values ------------------------------------------------------------------------

const TMemoParse& TfrxEngine::Impl::ParseMemo(const TfrxComponent* memo, const QString& text)
{
    const auto key = qMakePair(memo, text);
    auto it = m_memoCache.constFind(key);
    if (it != m_memoCache.constEnd())
        return **it;
    auto parse = std::make_shared<TMemoParse>();
    QString delims = memo->Attr(QStringLiteral("ExpressionDelimiters"), QStringLiteral("[,]"));
    QString open = delims.section(QLatin1Char(','), 0, 0), close = delims.section(QLatin1Char(','), 1, 1);
    if (open.isEmpty() || close.isEmpty()) {
        open = QStringLiteral("[");
        close = QStringLiteral("]");
    }
    int i = 0;
    const int n = text.size();
    QString literal;
    while (i < n) {
        const int start = text.indexOf(open, i);
        if (start < 0) {
            literal += text.mid(i);
            break;
        }
        literal += text.mid(i, start - i);
        int j = start + open.size();
        int depth = 1;
        QChar quote;
        while (j < n) {
            const QChar c = text[j];
            if (!quote.isNull()) {
                if (c == quote)
                    quote = QChar();
                ++j;
                continue;
            }
            if (c == QLatin1Char('\'') || c == QLatin1Char('"')) {
                quote = c;
                ++j;
                continue;
            }
            if (text.mid(j, open.size()) == open && open != close) {
                ++depth;
                j += open.size();
                continue;
            }
            if (text.mid(j, close.size()) == close) {
                if (--depth == 0)
                    break;
                j += close.size();
                continue;
            }
            ++j;
        }
        if (j >= n) {
            parse->error = QStringLiteral("не закрыта скобка выражения: %1").arg(text.mid(start, 40));
            break;
        }
        if (!literal.isEmpty()) {
            parse->segments.push_back({literal, nullptr, {}, {}});
            literal.clear();
        }
        TSegment seg;
        seg.exprText = text.mid(start + open.size(), j - start - open.size());
        if (seg.exprText.trimmed().isEmpty()) {
            seg.literal = open + seg.exprText + close;
        } else {
            try {
                seg.expr = ParseExpression(seg.exprText);
            } catch (const EfrxScriptError& e) {
                seg.error = e.Message();
            }
        }
        parse->segments.push_back(std::move(seg));
        i = j + close.size();
    }
    if (!literal.isEmpty())
        parse->segments.push_back({literal, nullptr, {}, {}});
    m_memoCache.insert(key, parse);
    return *parse;
}

QString TfrxEngine::Impl::ExpandText(TfrxComponent* memo, const QString& text, TfrxValue* lastValue)
{
    if (!text.contains(QLatin1Char('[')) && !memo->HasAttr(QStringLiteral("ExpressionDelimiters")))
        return text;
    const TMemoParse& parse = ParseMemo(memo, text);
    if (!parse.error.isEmpty())
        Fault(memo, parse.error);
    QString out;
    TfrxComponent* saved = m_current;
    m_current = memo;
    for (const TSegment& s : parse.segments) {
        if (!s.expr) {
            if (!s.error.isEmpty())
                Fault(memo, QStringLiteral("ошибка в выражении [%1]: %2").arg(s.exprText, s.error));
            else
                out += s.literal;
            continue;
        }
        try {
            const TfrxValue v = EvaluateNode(*s.expr);
            if (lastValue)
                *lastValue = v;
            out += FormatValue(*memo, v);
        } catch (const EfrxScriptError& e) {
            Fault(memo, QStringLiteral("ошибка в выражении [%1]: %2").arg(s.exprText, e.Message()));
        } catch (const EDatabaseError& e) {
            Fault(memo, QStringLiteral("ошибка запроса в выражении [%1]: %2").arg(s.exprText, e.Message()));
        }
    }
    m_current = saved;
    return out;
}

QString TfrxEngine::Impl::FormatValue(const TfrxComponent& memo, const TfrxValue& value)
{
    if (memo.Flag(QStringLiteral("HideZeros")) && value.IsNumeric() && value.ToFloat() == 0)
        return {};
    const QString kind = memo.Attr(QStringLiteral("DisplayFormat.Kind"));
    const QString format = memo.Attr(QStringLiteral("DisplayFormat.FormatStr"));
    if (format.isEmpty() || value.IsNull())
        return value.ToText();
    if (kind == QLatin1String("fkNumeric") || (kind.isEmpty() && format.contains(QLatin1Char('%')))) {
        double v = 0;
        if (!value.IsNumeric() && !TryTextToFloat(value.ToText(), v))
            return value.ToText();
        v = value.IsNumeric() ? value.ToFloat() : v;
        QString text = format.contains(QLatin1Char('%')) ? FormatValues(format, {TfrxValue::FromFloat(v)})
                                                         : FormatFloatText(format, v);
        const QString sep = memo.Attr(QStringLiteral("DisplayFormat.DecimalSeparator"));
        if (!sep.isEmpty() && sep != QLatin1String(","))
            text.replace(QLatin1Char(','), sep);
        return text;
    }
    if (kind == QLatin1String("fkDateTime")) {
        if (value.IsDateLike() || value.IsNumeric())
            return FormatDateTimeText(format, value.ToDate());
        return value.ToText();
    }
    if (kind == QLatin1String("fkBoolean")) {
        const QStringList parts = format.split(QLatin1Char(','));
        if (parts.size() == 2)
            return value.ToBool() ? parts[1] : parts[0];
    }
    return value.ToText();
}

TfrxValue TfrxEngine::Impl::Evaluate(const QString& expression, const TfrxComponent* context)
{
    auto it = m_exprCache.constFind(expression);
    TfrxNodePtr node;
    if (it != m_exprCache.constEnd()) {
        node = *it;
    } else {
        node = ParseExpression(expression);
        m_exprCache.insert(expression, node);
    }
    Q_UNUSED(context);
    return EvaluateNode(*node);
}

TfrxValue TfrxEngine::Impl::EvaluateNode(const TfrxNode& node)
{
    if (!m_interp) {
        static const TfrxProgram kEmpty;
        TfrxInterpreter interp(kEmpty, *this);
        return interp.Evaluate(node);
    }
    return m_interp->Evaluate(node);
}

// Script host --------------------------------------------------------------------------------

bool TfrxEngine::Impl::DataValue(const QString& dataset, const QString& field, bool hasField, TfrxValue& out)
{
    if (hasField) {
        TfrxDataSet* ds = m_datasets.Find(dataset);
        if (!ds)
            return false;
        bool known = false;
        const QVariant v = FieldValue(ds, field, &known);
        if (!known)
            return false;
        out = TfrxValue::FromVariant(v);
        return true;
    }
    if (NameValue(dataset, out))
        return true;
    return false;
}

void TfrxEngine::Impl::HoldRecord(const TfrxDataSet* ds)
{
    THeldRecord& held = m_held[ds];
    held.fields = ds->FieldNames();
    held.values.resize(size_t(held.fields.size()));
    for (qsizetype i = 0; i < held.fields.size(); ++i)
        held.values[size_t(i)] = ds->GetValue(held.fields[i]);
}

QVariant TfrxEngine::Impl::FieldValue(const TfrxDataSet* ds, const QString& field, bool* known)
{
    if (m_holding.contains(ds) || ds->Eof()) {
        const auto it = m_held.constFind(ds);
        if (it != m_held.constEnd())
            for (qsizetype i = 0; i < it->fields.size(); ++i)
                if (it->fields[i].compare(field, Qt::CaseInsensitive) == 0) {
                    *known = true;
                    return it->values[size_t(i)];
                }
    }
    const QVariant v = ds->GetValue(field);
    *known = v.isValid() || ds->HasField(field);
    return v;
}

bool TfrxEngine::Impl::NameValue(const QString& name, TfrxValue& out)
{
    const QString upper = name.toUpper();
    if (upper == QLatin1String("PAGE#") || upper == QLatin1String("PAGE")) {
        out = TfrxValue::FromInt(PageNumber());
        return true;
    }
    if (upper == QLatin1String("TOTALPAGES#") || upper == QLatin1String("TOTALPAGES")) {
        out = TfrxValue::FromInt(TotalPagesNow());
        return true;
    }
    if (upper == QLatin1String("LINE#") || upper == QLatin1String("LINE")) {
        out = TfrxValue::FromInt(m_line);
        return true;
    }
    if (upper == QLatin1String("VALUE")) {
        out = m_currentValue;
        return true;
    }
    if (upper == QLatin1String("FSBOLD") || upper == QLatin1String("FSITALIC") || upper == QLatin1String("FSUNDERLINE")
        || upper == QLatin1String("FSSTRIKEOUT")) {
        out = TfrxValue::FromInt(upper == QLatin1String("FSBOLD") ? 1 : upper == QLatin1String("FSITALIC") ? 2
                                 : upper == QLatin1String("FSUNDERLINE") ? 4 : 8);
        return true;
    }
    if (upper.startsWith(QLatin1String("CL"))) {
        const QColor c = ColorFromText(name, QColor());
        if (upper == QLatin1String("CLNONE")) {
            out = TfrxValue::FromInt(536870911);
            return true;
        }
        if (c.isValid()) {
            out = TfrxValue::FromInt(c.red() | (c.green() << 8) | (c.blue() << 16));
            return true;
        }
    }
    // frame sides as the bits Frame.Typ keeps; the other enumerations as the names templates store
    static const QStringList kFrameSides = {"FTLEFT", "FTRIGHT", "FTTOP", "FTBOTTOM"};
    if (const qsizetype side = kFrameSides.indexOf(upper); side >= 0) {
        out = TfrxValue::FromInt(1 << side);
        return true;
    }
    static const QStringList kNamed = {"haLeft", "haRight", "haCenter", "haBlock", "vaTop", "vaBottom", "vaCenter",
                                       "fsSolid", "fsDash", "fsDot", "fsDashDot", "fsDashDotDot", "fsDouble", "fsAltDot",
                                       "fsSquare", "baNone", "baLeft", "baRight", "baCenter", "baWidth", "baBottom",
                                       "baClient", "baTop", "skRectangle", "skRoundRectangle", "skEllipse", "skTriangle",
                                       "skDiagonal1", "skDiagonal2", "smDontStretch", "smActualHeight", "smMaxHeight"};
    for (const QString& a : kNamed)
        if (a.compare(name, Qt::CaseInsensitive) == 0) {
            out = TfrxValue::FromText(a);
            return true;
        }
    // variables of the report (their value is an expression), then those of "qData"
    if (m_report && m_variableDepth < 16)
        for (const auto& [vname, expr] : m_variables)
            if (vname.compare(name, Qt::CaseInsensitive) == 0) {
                ++m_variableDepth;
                struct Down {
                    int& d;
                    ~Down() { --d; }
                } down{m_variableDepth};
                out = expr.trimmed().isEmpty() ? TfrxValue() : Evaluate(expr, nullptr);
                return true;
            }
    if (TfrxDataSet* data = m_datasets.Find(QStringLiteral("qData")))
        if (data->HasField(name)) {
            out = TfrxValue::FromVariant(data->GetValue(name));
            return true;
        }
    if (Find(name) || m_datasets.Find(name) || upper == QLatin1String("ENGINE") || upper == QLatin1String("PDFEXPORT")
        || upper == QLatin1String("REPORT")) {
        out = TfrxValue::FromObject(name);
        return true;
    }
    return false;
}

bool TfrxEngine::Impl::CallFunction(const QString& name, QList<TfrxValue>& args, const TfrxNode* node, TfrxValue& out)
{
    const auto agg = m_aggByNode.constFind(node);
    if (agg != m_aggByNode.constEnd()) {
        const TAggregate& a = m_aggs[size_t(*agg)];
        if (a.func == QLatin1String("SUM"))
            out = TfrxValue::FromFloat(a.sum);
        else if (a.func == QLatin1String("COUNT"))
            out = TfrxValue::FromInt(a.count);
        else if (a.func == QLatin1String("AVG"))
            out = TfrxValue::FromFloat(a.count ? a.sum / double(a.count) : 0);
        else if (a.func == QLatin1String("MIN"))
            out = a.min;
        else
            out = a.max;
        return true;
    }
    if (CallReportFunction(name, args, out, m_connection))
        return true;
    // procedures and functions of engine objects called bare
    if (name.compare(QLatin1String("ShowMessage"), Qt::CaseInsensitive) == 0) {
        Fault(m_current, QStringLiteral("сообщение скрипта: %1").arg(args.value(0).ToText()));
        return true;
    }
    return false;
}

bool TfrxEngine::Impl::GetMember(const QString& object, const QStringList& path, const QList<TfrxValue>* args, TfrxValue& out)
{
    const QString upper = object.toUpper();
    const QString member = path.join(QLatin1Char('.'));
    const QString m = member.toUpper();
    if (upper == QLatin1String("ENGINE")) {
        if (m == QLatin1String("ADDANCHOR")) {
            if (args && !args->isEmpty())
                m_anchors.insert(args->at(0).ToText().toUpper(), m_out->PageCount());
            out = TfrxValue();
            return true;
        }
        if (m == QLatin1String("GETANCHORPAGE")) {
            const QString key = args && !args->isEmpty() ? args->at(0).ToText().toUpper() : QString();
            out = TfrxValue::FromInt(m_prevAnchors.contains(key) ? m_prevAnchors.value(key) : m_anchors.value(key));
            return true;
        }
        if (m == QLatin1String("FINALPASS")) {
            out = TfrxValue::FromBool(m_finalPass);
            return true;
        }
        if (m == QLatin1String("PAGENO")) {
            out = TfrxValue::FromInt(PageNumber());
            return true;
        }
        if (m == QLatin1String("TOTALPAGES")) {
            out = TfrxValue::FromInt(TotalPagesNow());
            return true;
        }
        if (m == QLatin1String("CURY")) {
            out = TfrxValue::FromFloat(m_y - m_top);
            return true;
        }
        if (m == QLatin1String("NEWPAGE")) {
            if (!m_inPageBand && m_pageOpen) {
                FinishPage(false);
                StartPage();
            }
            return true;
        }
        return false;
    }
    if (upper == QLatin1String("PDFEXPORT")) {
        const TfrxPdfInfo& info = m_out->PdfInfo();
        const QString* field = m == QLatin1String("AUTHOR") ? &info.author : m == QLatin1String("SUBJECT") ? &info.subject
                             : m == QLatin1String("TITLE") ? &info.title : m == QLatin1String("KEYWORDS") ? &info.keywords
                             : m == QLatin1String("CREATOR") ? &info.creator : m == QLatin1String("PRODUCER") ? &info.producer
                                                             : nullptr;
        out = field ? TfrxValue::FromText(*field) : TfrxValue();
        return true;
    }
    if (TfrxDataSet* ds = m_datasets.Find(object)) {
        if (m == QLatin1String("VALUE") && args && !args->isEmpty()) {
            const QString field = args->at(0).ToText();
            bool known = false;
            const QVariant v = FieldValue(ds, field, &known);
            if (!known)
                throw EfrxScriptError(QStringLiteral("Неизвестное поле: %1.\"%2\"").arg(object, field));
            out = TfrxValue::FromVariant(v);
            return true;
        }
        if (m == QLatin1String("EOF")) {
            out = TfrxValue::FromBool(ds->Eof());
            return true;
        }
        if (m == QLatin1String("RECORDCOUNT")) {
            out = TfrxValue::FromInt(ds->RecordCount());
            return true;
        }
        for (const auto& q : m_queries)
            if (q.get() == ds && path.size() == 1 && q->CallMember(path[0], out))
                return true;
        if (path.size() == 1 && m == QLatin1String("OPEN")) {
            ds->Open();
            return true;
        }
    }
    TfrxComponent* c = Find(object);
    if (!c)
        return false;
    if (auto* conn = dynamic_cast<TfrxLazNativeSQLConnection*>(c)) {
        out = AttrValue(conn->Property(member));
        return true;
    }
    if (auto* memo = dynamic_cast<TfrxMemoView*>(c);
        memo && (m == QLatin1String("TEXT") || m == QLatin1String("MEMO") || m == QLatin1String("MEMO.TEXT"))) {
        out = TfrxValue::FromText(memo->MemoText());
        return true;
    }
    if (m == QLatin1String("NAME")) {
        out = TfrxValue::FromText(c->Name());
        return true;
    }
    if (m == QLatin1String("VISIBLE")) {
        out = TfrxValue::FromBool(c->Visible());
        return true;
    }
    if (m == QLatin1String("FONT.SIZE")) {
        out = TfrxValue::FromInt(std::lround(FontOf(*c).pixelSize() * 72.0 / 96.0));
        return true;
    }
    out = AttrValue(c->Attr(member));
    return true;
}

bool TfrxEngine::Impl::SetMember(const QString& object, const QStringList& path, const TfrxValue& value)
{
    const QString upper = object.toUpper();
    const QString member = path.join(QLatin1Char('.'));
    const QString m = member.toUpper();
    if (upper == QLatin1String("PDFEXPORT")) {
        TfrxPdfInfo& info = m_out->PdfInfo();
        QString* field = m == QLatin1String("AUTHOR") ? &info.author : m == QLatin1String("SUBJECT") ? &info.subject
                       : m == QLatin1String("TITLE") ? &info.title : m == QLatin1String("KEYWORDS") ? &info.keywords
                       : m == QLatin1String("CREATOR") ? &info.creator : m == QLatin1String("PRODUCER") ? &info.producer
                                                       : nullptr;
        if (field)
            *field = value.ToText();
        return true; // other export options are accepted and have no effect here
    }
    TfrxComponent* c = Find(object);
    if (!c)
        return false;
    if (auto* conn = dynamic_cast<TfrxLazNativeSQLConnection*>(c)) {
        conn->SetProperty(member, ValueAttrText(value), [this](TfrxLazNativeSQLConnection& comp, bool connected) {
            if (m_opt.beforeConnect)
                m_opt.beforeConnect(comp.Name(), connected);
        });
        return true;
    }
    if (auto* memo = dynamic_cast<TfrxMemoView*>(c);
        memo && (m == QLatin1String("TEXT") || m == QLatin1String("MEMO") || m == QLatin1String("MEMO.TEXT"))) {
        memo->SetMemoText(value.ToText());
        return true;
    }
    if (auto* query = dynamic_cast<TfrxCustomQuery*>(c); query && (m == QLatin1String("SQL") || m == QLatin1String("SQL.TEXT"))) {
        query->SetSQLText(value.ToText());
        return true;
    }
    if (m == QLatin1String("FONT.SIZE")) {
        c->SetAttr(QStringLiteral("Font.Height"), QString::number(-std::lround(value.ToFloat() * 96.0 / 72.0)));
        c->RemoveAttr(QStringLiteral("Font.Size"));
        return true;
    }
    if (m == QLatin1String("COLOR") && c->HasAttr(QStringLiteral("Fill.BackColor"))) {
        c->SetAttr(QStringLiteral("Fill.BackColor"), ValueAttrText(value));
        return true;
    }
    c->SetAttr(member, ValueAttrText(value));
    return true;
}

// Engine ---------------------------------------------------------------------------------------

TfrxEngine::TfrxEngine(const TfrxReport& report, TfrxPrepareOptions options)
    : m_impl(std::make_unique<Impl>(report, std::move(options), m_faults))
{
}

TfrxEngine::~TfrxEngine() = default;

bool TfrxEngine::Prepare(TfrxPreparedReport& out)
{
    m_faults.clear();
    return m_impl->Prepare(out);
}

void BuildDesignItems(const TfrxComponent& band, TfrxPreparedReport& out, std::vector<TfrxPreparedItem>& items)
{
    for (const auto& child : band.Children()) {
        const TfrxComponent& c = *child;
        const bool addin = IsAddinObject(c.Tag());
        if (!addin && !dynamic_cast<const TfrxView*>(&c))
            continue;
        TfrxPreparedItem item = BoxItem(c);
        item.color = Qt::black;
        if (auto* memo = dynamic_cast<const TfrxMemoView*>(&c)) {
            item.kind = TfrxPreparedItem::Text;
            item.text = memo->MemoText().replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
            item.font = out.FontIndex(FontOf(FontOwner(*memo)));
            item.color = ColorFromText(FontOwner(*memo).Attr(QStringLiteral("Font.Color"), QStringLiteral("0")), Qt::black);
            item.align = AlignmentOf(*memo);
            item.wordWrap = memo->Flag(QStringLiteral("WordWrap"), true);
        } else if (auto* picture = dynamic_cast<const TfrxPictureView*>(&c)) {
            item.kind = TfrxPreparedItem::Picture;
            item.keepAspect = picture->Flag(QStringLiteral("KeepAspectRatio"), true);
            item.stretch = picture->Flag(QStringLiteral("Stretched"), true);
            item.center = picture->Flag(QStringLiteral("Center"), false);
            const QString link = picture->FileLink();
            // a link made of expressions or a data field has no picture before preparation
            if (!picture->DataField().isEmpty() || link.contains(QLatin1Char('[')) || link.startsWith(QLatin1Char('<')))
                item.picture = -1;
            else if (!link.isEmpty())
                item.picture = out.Pictures().AddFile(link);
            else
                item.picture = out.Pictures().AddData(picture->EmbeddedData());
            if (item.picture < 0) {
                item.kind = TfrxPreparedItem::Text;
                item.text = picture->DataField().isEmpty() ? link : picture->DataSetName() + QStringLiteral(".\"") +
                                                                         picture->DataField() + QLatin1Char('"');
                item.font = out.FontIndex(QFont(QStringLiteral("Arial"), 8));
                item.align = Qt::AlignCenter;
                item.frameTyp = 15;
            }
        } else if (dynamic_cast<const TfrxShapeView*>(&c)) {
            item.kind = TfrxPreparedItem::Shape;
            item.shape = std::uint8_t(std::max<qsizetype>(0, ShapeNames().indexOf(c.Attr(QStringLiteral("Shape")))));
            item.color = item.frameColor;
        } else if (dynamic_cast<const TfrxLineView*>(&c)) {
            item.kind = TfrxPreparedItem::Line;
            item.rect = QRectF(c.Left(), c.Top(), c.Width(), c.Height());
            item.color = item.frameColor;
        } else {
            // add-ins and sub-reports draw only when prepared: a framed caption stands for them
            item.kind = TfrxPreparedItem::Text;
            item.text = c.Tag().mid(4) + QLatin1Char(' ') + c.Name();
            item.font = out.FontIndex(QFont(QStringLiteral("Arial"), 8));
            item.align = Qt::AlignCenter;
            item.frameTyp = 15;
            item.color = Qt::darkGray;
        }
        items.push_back(std::move(item));
    }
}

} // namespace kv::report
