/*
 * Turns a report template into prepared pages. Prepare chooses one or two passes; each pass works
 * on a fresh clone of the template, builds the datasets, starts the script and then prints the
 * visible pages between the start and stop events. Analyse sorts a page's bands into a tree of
 * data bands that carry their headers, footers, groups and details. The maps and datasets built
 * for a pass point into its clone, so they have to be rebuilt whenever the clone is replaced.
 * Problems are collected through Fault and printing goes on. BuildDesignItems stands apart: it
 * draws a band's objects with no data or script.
 */
#include "reports/frxengine.h"

#include "reports/engine/frxengineimpl.h"

namespace kv::report {

namespace {

// Frame sides as bits: 1 left, 2 right, 4 top, 8 bottom. The text is either a number, of which the
// low four bits count (31 gives 15), or a list of names: "[ftLeft,ftTop]" gives 1 + 4 = 5. Empty
// text gives 0.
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

// Combines one horizontal and one vertical Qt flag. A missing or unknown value falls back to left
// and top, so the result has a flag for both directions.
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

// The part common to printed objects: place, frame and fill. The caller still has to set the kind
// and content. Negative sizes become 0 and the frame width is held within 0 to 50, with 1 when the
// template gives none.
TfrxPreparedItem BoxItem(const TfrxComponent& c)
{
    TfrxPreparedItem item;
    item.rect = QRectF(c.Left(), c.Top(), std::max(0.0, c.Width()), std::max(0.0, c.Height()));
    item.frameTyp = std::uint8_t(FrameBits(c.Attr(QStringLiteral("Frame.Typ"))));
    item.frameWidth = float(std::clamp(c.Number(QStringLiteral("Frame.Width"), 1), 0.0, 50.0));
    item.frameColor = ColorFromText(c.Attr(QStringLiteral("Frame.Color"), QStringLiteral("0")), Qt::black);
    // Fill.BackColor comes first; Color is read only when that is missing or empty.
    QString fillText = c.Attr(QStringLiteral("Fill.BackColor"));
    if (fillText.isEmpty())
        fillText = c.Attr(QStringLiteral("Color"));
    item.fill = ColorFromText(fillText);
    return item;
}

// The position in this list is the shape number stored in a prepared item, so the order must stay
// in step with the code that draws shapes.
const QStringList& ShapeNames()
{
    static const QStringList kShapes = {"skRectangle", "skRoundRectangle", "skEllipse", "skTriangle",
                                        "skDiagonal1", "skDiagonal2"};
    return kShapes;
}

// The datasets an expression reads fields of (<ds."F">).
void engine::CollectDataSets(const TfrxNode* node, QStringList& out)
{
    if (!node)
        return;
    // Only references that name a field count, and a dataset is listed once whatever its letter
    // case.
    if (node->kind == TfrxNode::DataRef && node->hasField && !out.contains(node->name, Qt::CaseInsensitive))
        out << node->name;
    // References can sit in the arguments of a part as well as in child nodes, so both branches
    // are walked.
    for (const auto& p : node->parts)
        for (const auto& a : p.args)
            engine::CollectDataSets(a.get(), out);
    for (const auto& k : node->kids)
        engine::CollectDataSets(k.get(), out);
}

// A group's condition as an expression: a bare ds."F" is a field reference.
QString engine::GroupConditionText(const TfrxBand& group)
{
    QString cond = group.Condition().trimmed();
    // qData."City" becomes <qData."City">. A condition that already holds "<" or "(" is taken as a
    // full expression and left alone, and an empty one stays empty.
    if (!cond.isEmpty() && !cond.contains(QLatin1Char('<')) && !cond.contains(QLatin1Char('(')) && cond.contains(QLatin1String(".\"")))
        cond = QLatin1Char('<') + cond + QLatin1Char('>');
    return cond;
}

// Preparation ------------------------------------------------------------------------------

void TfrxEngine::Impl::Fault(const TfrxComponent* object, const QString& message)
{
    // An object without a name is reported by its tag, and a null object stands for the report as
    // a whole.
    const QString objectName = object ? (object->Name().isEmpty() ? object->Tag() : object->Name()) : QStringLiteral("отчет");
    const QString key = objectName + QLatin1Char('\n') + message;
    // The same message for the same object is kept once. The keys are cleared in Prepare and not
    // in RunPass, so a second pass, or a handler failing on each record, does not repeat it.
    if (m_faultKeys.contains(key))
        return;
    m_faultKeys.insert(key);
    const QString line = QStringLiteral("Отчет \"%1\", объект %2: %3").arg(m_opt.templateName, objectName, message);
    m_faults << line;
    AppLog().Add(line);
}

// Returns false only when the run was cancelled, and then leaves no pages. A run stopped by a
// limit still returns true with the pages it has.
bool TfrxEngine::Impl::Prepare(TfrxPreparedReport& out)
{
    m_out = &out;
    out.Clear();
    m_faultKeys.clear();
    m_noticeKeys.clear();
    m_reportedTags.clear();
    bool twoPasses = m_template.DoublePass();
    if (!twoPasses) {
        // a template that shows the page total needs the count of the first pass
        const_cast<TfrxReport&>(m_template).ForEach([&](TfrxComponent& c) {
            // The root is passed over because its attributes include the script text, which is
            // tested separately below; its other attributes do not call for a second pass.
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
    // Comes last so that it overrides both the template's own setting and the search above.
    if (m_opt.singlePass)
        twoPasses = false;
    try {
        if (twoPasses) {
            RunPass(1, false);
            // The results of the first pass must be taken over before its pages are cleared:
            // PageCount read after Clear would no longer give the total.
            m_totalPages = out.PageCount();
            m_prevAnchors = m_anchors;
            m_prevRunEnds = m_runEnds;
            // The page total closes the list: one recorded end of 3 in a report of 8 pages becomes
            // {3, 8}.
            m_prevRunEnds.push_back(m_totalPages);
            out.Clear();
            // Starts the PDF information anew, so that nothing set during the first pass carries
            // over into the second.
            out.PdfInfo() = TfrxPdfInfo();
            RunPass(2, true);
        } else {
            // With one pass the total is known only when the pages are already made.
            RunPass(1, true);
            m_totalPages = out.PageCount();
        }
    } catch (const engine::TCancelled&) {
        out.Clear();
        m_queries.clear();
        m_ownedDataSets.clear();
        m_interp.reset();
        return false;
    } catch (const engine::TLimitReached&) {
        // the pages made so far stay
    }
    // m_datasets does not own its entries and still lists the ones freed here, so it must not be
    // searched again before MakeDataSets refills it.
    m_queries.clear();
    m_ownedDataSets.clear();
    m_interp.reset();
    return true;
}

// Builds the pages once from the template. The script and events work on the clone in m_work, so
// the template itself stays as loaded and a second pass starts from the same state as the first.
void TfrxEngine::Impl::RunPass(int pass, bool finalPass)
{
    m_pass = pass;
    m_finalPass = finalPass;
    m_bands = 0;
    // Assigns a new TFlow over the base part of this object, which resets the flow state in one
    // step. Members declared outside TFlow are not touched by it and have to be cleared by hand,
    // as below.
    static_cast<TFlow&>(*this) = TFlow();
    m_work = m_template.Clone();
    m_report = static_cast<TfrxReport*>(m_work.get());
    m_variables = m_report->Variables();
    // These maps may hold pointers into the previous clone, which the assignment to m_work has
    // just freed, so they are emptied before anything is looked up.
    m_byName.clear();
    m_memoCache.clear();
    m_aggByNode.clear();
    m_subPages.clear();
    m_cellColumns.clear();
    m_work->ForEach([&](TfrxComponent& c) {
        // Names are stored in upper case for lookup without regard to letter case. When two
        // elements share a name, the first one visited keeps it.
        const QString n = c.Name().toUpper();
        if (!n.isEmpty() && !m_byName.contains(n))
            m_byName.insert(n, &c);
    });
    // A page named by a sub-report is noted here so that the page loop below does not also print
    // it as a page of its own.
    for (auto it = m_byName.cbegin(); it != m_byName.cend(); ++it)
        if ((*it)->Tag() == QLatin1String("TfrxSubreport"))
            if (TfrxComponent* target = Find(static_cast<TfrxSubreport*>(*it)->PageName()))
                m_subPages.insert(target);

    // The order matters: the script check asks qData for its fields, the script's main block may
    // use the datasets, and OnStartReport needs the interpreter that StartScript makes.
    MakeDataSets();
    NameDialogPages();
    StartScript();
    RunEvent(m_report, m_report->Attr(QStringLiteral("OnStartReport")));
    for (TfrxReportPage* page : m_report->Pages()) {
        // Visible is read only when the page's turn comes, after OnStartReport and the earlier
        // pages have run.
        if (!page->Visible() || m_subPages.contains(page))
            continue;
        RunPage(page, true);
    }
    RunEvent(m_report, m_report->Attr(QStringLiteral("OnStopReport")));
    // A report that printed nothing still gets one blank A4 page: 210 x 297 mm is about 794 x 1123
    // template pixels.
    if (m_out->Pages().empty())
        m_out->Pages().push_back(TfrxPreparedPage{QSizeF(210 * kPixelsPerMm, 297 * kPixelsPerMm), -1, {}});
}

void TfrxEngine::Impl::MakeDataSets()
{
    // datasets: the caller's first, then the template's queries
    m_datasets.Clear();
    m_queries.clear();
    m_ownedDataSets.clear();
    // Find returns the first match, so a dataset registered by the caller takes the place of a
    // template query with the same name.
    if (m_opt.registerDataSets)
        m_opt.registerDataSets(m_datasets);
    m_work->ForEach([&](TfrxComponent& c) {
        if (auto* q = dynamic_cast<TfrxCustomQuery*>(&c)) {
            auto ds = std::make_unique<TfrxQueryDataSet>(*q, m_connection, [this, q](const QString& expr) {
                return Evaluate(expr, q);
            });
            // The list only borrows the pointer, which stays the same when the owning unique_ptr
            // moves into m_queries. The callback keeps q, an element of m_work, so the dataset is
            // usable only while that clone lives.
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
        // Called for supported and unsupported elements alike; on a second pass Fault drops the
        // repeats.
        NameUnappliedOptions(c);
    });
}

// Reports what is lost from dialog pages: first the handlers set on their controls, which do not
// run, then the dialog itself when it was not shown to the user.
void TfrxEngine::Impl::NameDialogPages()
{
    for (const auto& element : m_report->Children())
        if (element->Tag() == QLatin1String("TfrxDialogPage"))
            element->ForEach([&](TfrxComponent& control) {
                for (const TfrxAttribute& a : control.Attributes())
                    if (a.name.startsWith(QLatin1String("On")) && !a.value.isEmpty()) {
                        Fault(&control, QStringLiteral("обработчик %1 диалога не выполняется").arg(a.name));
                        // One message per control is enough: a control with several handlers is
                        // named by the first in file order.
                        break;
                    }
            });
    // The tag is the same for each dialog page, so only the first page is named even when the
    // template has several.
    for (const auto& element : m_report->Children())
        if (element->Tag() == QLatin1String("TfrxDialogPage") && !m_opt.dialogsShown
            && !m_reportedTags.contains(element->Tag())) {
            // nobody to ask (command mode, a scheduled run): the controls keep their stored values
            m_reportedTags.insert(element->Tag());
            Fault(element.get(), QStringLiteral("диалог не показан, отчет построен по сохраненным значениям"));
        }
}

// Parses the script, makes its interpreter and runs the main block. While m_scriptOk is false
// RunEvent does nothing, so a report whose script cannot be started still prints, without its
// handlers.
void TfrxEngine::Impl::StartScript()
{
    m_interp.reset();
    m_scriptOk = false;
    try {
        m_program = ParseScript(m_report->ScriptText());
        // Errors listed by the parser leave the rest of the program usable; a thrown
        // EfrxScriptError, caught below, gives up the whole script.
        for (const QString& error : m_program.errors)
            Fault(m_report, QStringLiteral("ошибка скрипта: %1").arg(error));
        m_interp = std::make_unique<TfrxInterpreter>(m_program, *this);
        // Set before the main block runs, so that its steps count against the budget too.
        m_interp->SetTotalStepBudget(engine::kMaxScriptSteps);
        m_scriptOk = true;
        // As in the script language, the script's own names come first: a global of a report
        // variable's name is what a bare name reads; the report's variable stays <name>.
        const TfrxDataSet* qData = m_datasets.Find(QStringLiteral("qData"));
        for (const QString& global : m_program.globals) {
            const bool templateVariable = std::any_of(m_variables.begin(), m_variables.end(), [&](const auto& v) {
                return v.first.compare(global, Qt::CaseInsensitive) == 0;
            });
            // Only a notice: the name keeps its meaning in the script, and the message tells how
            // to reach the report's value.
            if (templateVariable || (qData && qData->HasField(global)))
                Fault(m_report, QStringLiteral("переменная скрипта %1 скрывает переменную отчета с тем же именем: "
                                               "[%1] читает переменную скрипта, переменная отчета читается как <%1>")
                                    .arg(global));
        }
    } catch (const EfrxScriptError& e) {
        // Replaces whatever program an earlier pass or run left here, so later lookups in
        // m_program find nothing stale.
        m_program = TfrxProgram();
        Fault(m_report, QStringLiteral("ошибка скрипта: %1").arg(e.Message()));
    }
    if (m_scriptOk) {
        // a failing statement costs only itself: the rest of the block still sets up the report
        try {
            m_interp->RunMain([this](int line, const std::exception& error) {
                // Database errors carry their own message and are worded as query errors; for
                // other errors the text of what() is read as UTF-8.
                const auto* db = dynamic_cast<const EDatabaseError*>(&error);
                Fault(m_report, QStringLiteral("%1: строка %2: %3, оператор пропущен")
                                    .arg(db ? QStringLiteral("ошибка запроса") : QStringLiteral("ошибка скрипта"))
                                    .arg(line)
                                    .arg(db ? db->Message() : QString::fromStdString(error.what())));
            });
        } catch (const EfrxScriptError& e) {
            // m_scriptOk stays true here: the routines were parsed, so event handlers can still be
            // called after the main block broke off.
            Fault(m_report, QStringLiteral("ошибка скрипта: %1").arg(e.Message()));
        }
    }
}

namespace {

// A group footer goes to the innermost group of the latest data band still without its footer
// (or else of the last master).
void PlaceGroupFooter(engine::TPageBands& result, engine::TDataEntry* lastEntry, TfrxBand* b)
{
    // Groups run from outermost to innermost, so the search goes backwards: with groups A and B
    // the first footer goes to B and the second to A. A third one tries the last master, and when
    // that has no free place either, it is left out.
    engine::TDataEntry* target = lastEntry;
    for (int pass = 0; pass < 2; ++pass) {
        if (target)
            for (int i = int(target->groups.size()) - 1; i >= 0; --i)
                if (!target->groupFooters[size_t(i)]) {
                    target->groupFooters[size_t(i)] = b;
                    return;
                }
        target = result.masters.empty() ? nullptr : &result.masters.back();
    }
}

// The data band of each header, footer and group band of the entry and its details.
void MapEntry(engine::TPageBands& result, const engine::TDataEntry& e)
{
    // Stores the address of an entry inside the result's own vectors. Moving the result keeps
    // these addresses, but a copy would still point at the entries of the original.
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
        MapEntry(result, d);
}

} // namespace

// Reads the page from top to bottom. A header and group headers wait for the next data band and
// attach to it, while footers look back to the data bands already seen. Headers with no data band
// below them are left out.
engine::TPageBands TfrxEngine::Impl::Analyse(TfrxReportPage* page)
{
    TPageBands result;
    std::vector<TfrxBand*> bands;
    for (const auto& c : page->Children())
        if (auto* b = dynamic_cast<TfrxBand*>(c.get()))
            bands.push_back(b);
    // The order on the page decides the structure, not the order in the file; bands with equal Top
    // keep their file order.
    std::stable_sort(bands.begin(), bands.end(), [](TfrxBand* a, TfrxBand* b) { return a->Top() < b->Top(); });

    TfrxBand* pendingHeader = nullptr;
    std::vector<TfrxBand*> pendingGroups;
    TDataEntry* lastEntry = nullptr;
    // The chain of data bands that can still take details, outermost first, each with its level.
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
            // A later header replaces one still waiting, so the header nearest above the data band
            // is the one that prints.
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
            // groupFooters runs parallel to groups, with null where a group has no footer; the two
            // lists must keep the same length.
            entry.groupFooters.assign(pendingGroups.size(), nullptr);
            pendingHeader = nullptr;
            pendingGroups.clear();
            // a band of level n runs inside the latest band of level n-1 (a level with no band
            // above it runs at the top)
            const int level = b->DataLevel();
            // Drops the bands that cannot contain this one. For levels 1, 2, 3, 2 the last band
            // removes 3 and 2 and becomes a second detail of the band of level 1. A level 3
            // straight after a level 1 becomes its detail.
            while (!openLevels.empty() && openLevels.back().first >= level)
                openLevels.pop_back();
            std::vector<TDataEntry>& list = openLevels.empty() ? result.masters : openLevels.back().second->details;
            list.push_back(std::move(entry));
            // Growing the list may move its earlier entries, but those were taken off openLevels
            // above and lastEntry is set anew, so no old pointer is used.
            lastEntry = &list.back();
            // the pointers above stay valid: a list only grows before the entries inside it
            openLevels.emplace_back(level, lastEntry);
            break;
        }
        case TfrxBandKind::Footer:
            // With a master, its detail and then two footers, the first footer goes to the detail
            // and the second to the master. A footer that finds both places taken is left out.
            if (lastEntry && !lastEntry->footer)
                lastEntry->footer = b;
            else if (!result.masters.empty() && !result.masters.back().footer)
                result.masters.back().footer = b;
            break;
        case TfrxBandKind::GroupFooter:
            PlaceGroupFooter(result, lastEntry, b);
            break;
        case TfrxBandKind::ColumnHeader:
            keepFirst(result.columnHeader, b);
            break;
        case TfrxBandKind::ColumnFooter:
            keepFirst(result.columnFooter, b);
            break;
        // Not placed by position: a child band is found by name through FindChildBand.
        case TfrxBandKind::Child:
            break;
        }
    }
    // Groups move before the maps are filled, because MapEntry records the data band each group
    // ends up with.
    for (TDataEntry& m : result.masters)
        MoveGroupsToTheirData(m);
    for (const auto& m : result.masters)
        MapEntry(result, m);
    return result;
}

// Tells whether the band runs over one of the named datasets, either by name or because both names
// find the same dataset. A band without a dataset matches none.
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
        // Searches depth first and in band order, testing a detail before its own details, so the
        // nearest reader on the first matching branch is chosen.
        for (TDataEntry& d : e.details) {
            if (Reads(d.band, sets))
                return &d;
            if (TDataEntry* deeper = reader(d, sets))
                return deeper;
        }
        return nullptr;
    };
    // Goes from the outermost group inwards and stops at the first one that moves, since the
    // groups inside it move along.
    for (size_t i = 0; i < entry.groups.size(); ++i) {
        QStringList sets;
        try {
            engine::CollectDataSets(ParseExpression(engine::GroupConditionText(*entry.groups[i])).get(), sets);
        } catch (const EfrxScriptError&) {
            continue; // named when the group runs
        }
        // A condition that reads no dataset, or reads the master's own among others, stays on the
        // master.
        if (sets.isEmpty() || Reads(entry.band, sets))
            continue;
        TDataEntry* target = reader(entry, sets);
        if (!target)
            continue;
        // this group and those inside it go, outside the detail's own groups
        target->groups.insert(target->groups.begin(), entry.groups.begin() + qsizetype(i), entry.groups.end());
        // Footers move in step with their groups. With groups A, B, C on the master, where B reads
        // a detail that has group D, the detail ends with B, C, D and the master keeps A.
        target->groupFooters.insert(target->groupFooters.begin(), entry.groupFooters.begin() + qsizetype(i),
                                    entry.groupFooters.end());
        entry.groups.resize(i);
        entry.groupFooters.resize(i);
        break;
    }
    // The moved groups are looked at again on their new band, so an inner group that reads a still
    // deeper detail moves on to it.
    for (TDataEntry& d : entry.details)
        MoveGroupsToTheirData(d);
}

// Gives null without a message when the band names no child, and null with a fault when the name
// belongs to nothing or to an element that is not a child band.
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

void TfrxEngine::Impl::NameUnappliedOptions(TfrxComponent& c)
{
    // named by the objects that set them, once each: what prints differs from the designer there
    if (!c.Attr(QStringLiteral("OutlineText")).trimmed().isEmpty())
        Fault(&c, QStringLiteral("OutlineText не применяется: оглавление в PDF не строится"));
    // The setting may stand under either attribute name; when both hold the same value, Fault
    // keeps one message. Automatic and UTF-8 encoding need no notice.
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
        // The options below belong to views, so a band is finished here.
        return;
    }
    if (!dynamic_cast<TfrxView*>(&c))
        return;
    if (c.Flag(QStringLiteral("CanShrink")))
        Fault(&c, QStringLiteral("CanShrink не применяется: объект печатается своей высоты"));
    if (dynamic_cast<TfrxMemoView*>(&c)) {
        // Full turns count as no rotation: 360 and 720 give 0, while 90 and -90 are reported.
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
    // A missing ShiftMode is not reported; only an explicit value other than smDontShift is.
    if (!shift.isEmpty() && shift != QLatin1String("smDontShift"))
        Fault(&c, QStringLiteral("ShiftMode %1 не применяется: объект не сдвигается за растянутыми").arg(shift));
}

// Calls a script handler for a component. The result is false only when the handler was called and
// failed; with no handler, no running script or no such routine it is true, so the caller carries
// on. The consequence text is added to the failure message.
bool TfrxEngine::Impl::RunEvent(TfrxComponent* component, const QString& handler, const QString& consequence)
{
    if (handler.isEmpty() || !m_scriptOk)
        return true;
    if (!m_interp->HasRoutine(handler)) {
        // A routine listed as dropped is passed over without a message, unlike a name the script
        // does not have. The list is searched in upper case.
        if (m_program.dropped.contains(handler.toUpper()))
            return true;
        Fault(component, QStringLiteral("нет процедуры %1").arg(handler));
        return true;
    }
    // Handlers can run while another component is current, so the previous one is put back after
    // the call, including after the two kinds of error caught here.
    TfrxComponent* saved = m_current;
    m_current = component;
    bool ok = true;
    try {
        // The handler gets its component by name, not as a pointer.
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

// Engine ---------------------------------------------------------------------------------------

TfrxEngine::TfrxEngine(const TfrxReport& report, TfrxPrepareOptions options)
    : m_impl(std::make_unique<Impl>(report, std::move(options), m_faults))
{
}

// Defined here, where Impl is a complete type, as unique_ptr needs in order to delete it.
TfrxEngine::~TfrxEngine() = default;

bool TfrxEngine::Prepare(TfrxPreparedReport& out)
{
    // Impl adds to the fault list it was given at construction and does not empty it, so an
    // earlier run's faults are removed here.
    m_faults.clear();
    return m_impl->Prepare(out);
}

// Makes items for a band as it looks in the template, with expressions shown as their text. Fonts
// and pictures are stored in out and the items hold only their indexes, so the items belong with
// that same report. Positions stay relative to the band, and children that are neither views nor
// add-ins are passed over.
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
            // MemoText breaks lines with "\r\n", while prepared text uses a single "\n".
            item.text = memo->MemoText().replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
            // Font and text colour both come from FontOwner, so a memo that takes its parent's
            // font also takes that font's colour.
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
            // Without a picture a framed caption takes its place: the link, or the field it would
            // show, such as qProducts."Photo". With neither of them the caption is empty.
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
            // An unknown or missing shape gives -1 from indexOf and so becomes 0, the rectangle;
            // skEllipse gives 2.
            item.shape = std::uint8_t(std::max<qsizetype>(0, ShapeNames().indexOf(c.Attr(QStringLiteral("Shape")))));
            item.color = item.frameColor;
        } else if (dynamic_cast<const TfrxLineView*>(&c)) {
            item.kind = TfrxPreparedItem::Line;
            // Sets the rectangle again because BoxItem cuts negative sizes to 0, which would lose
            // the direction of a line drawn leftwards or upwards.
            item.rect = QRectF(c.Left(), c.Top(), c.Width(), c.Height());
            item.color = item.frameColor;
        } else {
            // add-ins and sub-reports draw only when prepared: a framed caption stands for them
            item.kind = TfrxPreparedItem::Text;
            // Cuts the four letters "Tfrx" from the tag: a TfrxSubreport named Sub1 is captioned
            // "Subreport Sub1".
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
