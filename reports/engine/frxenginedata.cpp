// The data loop: a data band over its dataset's records with its headers, groups, footers and
// details, runs kept together made again from a new page, the records held for footers.

#include "reports/engine/frxengineimpl.h"

namespace kv::report {

// One run of a data band over its records.
//
// What the template keeps together is printed, and when it breaks across a page (or page
// column) where it would fit whole, undone and printed again from a new one: a group with
// KeepTogether; the header and the group headers with the first record under them
// (KeepHeader); the last record with the footers after it (KeepFooter); a record with its
// detail records (KeepTogether of the data band). A group or record too long for a page
// is printed again where it began, as it comes.
class TfrxEngine::Impl::TDataRun {
public:
    TDataRun(Impl& engine, const TDataEntry& entry) : e(engine), entry(entry), band(entry.band) {}
    // The dataset opened at its first record; false when there is nothing to print.
    bool Open();
    void Run();

private:
    // where the loop was, to be made again from there
    struct TLoopMark {
        TMark engine;
        int row = 0;
        std::vector<QString> values;
        size_t changed = 0;
        std::vector<bool> opened;
        bool any = false;
        bool headerDone = false;
    };
    struct TKeep {
        std::shared_ptr<const TLoopMark> mark;
        qint64 where = -1; // where its first band printed
        bool atTop = false;
        int attempt = 0; // 1: made again from a new place; 2: made again as it comes
        int row = -1;    // the record it is made again from
    };

    void ParseConditions();
    void GroupFault(size_t i, const QString& message);
    std::vector<QString> GroupValues();
    bool AtEnd() const { return ds ? ds->Eof() : row >= rowCount; }
    std::shared_ptr<const TLoopMark> MarkHere() const;
    void RewindTo(const TLoopMark& mark);
    // The run kept by `keep` has ended: false when it broke where it need not and is being
    // made again (the flow is back where it began).
    bool Settle(TKeep& keep, int attempts);
    void Arm(TKeep& keep, bool enabled, const std::shared_ptr<const TLoopMark>& mark, bool& fresh);
    // after the first band of a run printed (or was to print)
    void Started(TKeep& keep, qint64 placedBefore);
    // a footer printed on another page (or column) than the last record before it
    bool FooterAlone() const;
    // footers print while the record that ended their group is still the current one; false
    // when a kept run was undone
    bool PrintFooters(size_t from);
    // After the last record: its footers; false when a kept run was undone.
    bool Finish();
    // The kept runs that begin at this record, armed; the flow moved to a fresh place where one
    // is made again from there.
    void ArmKeeps();
    void PrintGroupHeaders(qint64 placed);
    // The record with its details; false when a kept run was undone.
    bool PrintRecord(qint64 placed);
    // The next record, and the footers of the groups it ends.
    void NextRecord(bool printed);

    Impl& e;
    const TDataEntry& entry;
    TfrxBand* band;
    TfrxDataSet* ds = nullptr;
    int rowCount = 0;
    // A group whose condition cannot be evaluated is left out, header and footer: printed, it
    // would show and sum the records of other groups as its own.
    std::vector<TfrxNodePtr> conditions;
    std::vector<bool> broken;
    size_t groupCount = 0;
    // a group's footer prints only where its header did (all its records may be left out)
    std::vector<bool> opened;
    size_t reprintBase = 0;
    std::vector<QString> values;
    // the first group level whose value changed since the last record printed
    size_t changed = 0;
    bool any = false;
    bool skipEmpty = false;
    bool keepHeader = false, keepFooter = false, keepRecord = false;
    std::vector<TKeep> groupKeep;
    TKeep headerKeep, footerKeep, recordKeep;
    int row = 0;
    bool headerDone = false;
    // Records in columns with their child bands and details under each: a record beside the
    // first of its line whose cell does not end where it began is made again on a line of its own.
    bool cells = false;
    int ownLineRow = -1;
    std::shared_ptr<const TLoopMark> cellMark;
    qint64 cellWhere = -1;
};

namespace {

bool FlagOf(const TfrxBand* b, const char* name)
{
    return b && b->Flag(QLatin1String(name));
}

TfrxBand* Repeated(TfrxBand* b)
{
    return b && b->Flag(QStringLiteral("ReprintOnNewPage")) ? b : nullptr;
}

} // namespace

void TfrxEngine::Impl::RunData(const TDataEntry& entry)
{
    TfrxBand* band = entry.band;
    RunEvent(band, band->Attr(QStringLiteral("OnMasterDetail")));
    TDataRun run(*this, entry);
    if (!run.Open())
        return;
    const int savedLine = m_line;
    m_line = 0;
    run.Run();
    m_line = savedLine;
}

bool TfrxEngine::Impl::TDataRun::Open()
{
    const QString dsName = band->DataSetName();
    if (dsName.isEmpty()) {
        rowCount = std::clamp(band->Integer(QStringLiteral("RowCount"), 0), 0, 100000);
        if (rowCount == 0)
            return false;
    } else {
        ds = e.m_datasets.Find(dsName);
        if (!ds) {
            e.Fault(band, QStringLiteral("набор данных \"%1\" не найден").arg(dsName));
            return false;
        }
        try {
            if (!e.m_opened.remove(ds))
                ds->Open();
        } catch (const EDatabaseError& error) {
            e.Fault(band, QStringLiteral("ошибка запроса \"%1\": %2").arg(dsName, error.Message()));
            return false;
        }
        ds->First();
        e.m_held.remove(ds);
        if (ds->Eof())
            return false;
    }
    ParseConditions();
    return true;
}

void TfrxEngine::Impl::TDataRun::ParseConditions()
{
    broken.assign(entry.groups.size(), false);
    for (size_t i = 0; i < entry.groups.size(); ++i) {
        const QString cond = engine::GroupConditionText(*entry.groups[i]);
        TfrxNodePtr node;
        try {
            node = ParseExpression(cond.isEmpty() ? QStringLiteral("''") : cond);
        } catch (const EfrxScriptError& error) {
            GroupFault(i, error.Message());
        }
        conditions.push_back(node);
    }
}

void TfrxEngine::Impl::TDataRun::GroupFault(size_t i, const QString& message)
{
    broken[i] = true;
    e.Fault(entry.groups[i], QStringLiteral("ошибка в условии группы: %1; группа не напечатана").arg(message));
}

std::vector<QString> TfrxEngine::Impl::TDataRun::GroupValues()
{
    std::vector<QString> result(entry.groups.size());
    for (size_t i = 0; i < conditions.size(); ++i) {
        if (!conditions[i] || broken[i])
            continue;
        try {
            result[i] = e.EvaluateNode(*conditions[i]).ToText();
        } catch (const EfrxScriptError& error) {
            GroupFault(i, error.Message());
        }
    }
    return result;
}

void TfrxEngine::Impl::TDataRun::Run()
{
    groupCount = entry.groups.size();
    opened.assign(groupCount, false);
    reprintBase = e.m_reprint.size();
    skipEmpty = !entry.details.empty() && !band->Flag(QStringLiteral("PrintIfDetailEmpty"));
    values = GroupValues();
    keepHeader = FlagOf(band, "KeepHeader") || FlagOf(entry.header, "KeepHeader");
    keepFooter = FlagOf(band, "KeepFooter") || FlagOf(entry.footer, "KeepFooter");
    keepRecord = FlagOf(band, "KeepTogether") && !entry.details.empty();
    groupKeep.assign(groupCount, TKeep());
    cells = band->Integer(QStringLiteral("Columns"), 1) > 1 && e.KeepsColumnCells(entry);

    for (;;) {
        if (AtEnd()) {
            if (Finish())
                break;
            continue;
        }
        ArmKeeps();
        const qint64 placed = e.m_placed;
        if (!headerDone) {
            e.PrintBand(entry.header);
            Started(headerKeep, placed);
            e.m_reprint.push_back(Repeated(entry.header));
            e.m_reprint.resize(reprintBase + 1 + groupCount, nullptr);
            headerDone = true;
        }
        // a master record without detail records is neither printed nor counted
        const bool skip = skipEmpty && e.DetailsEmpty(entry);
        if (skip) {
            for (const TDataEntry& d : entry.details)
                if (const TfrxDataSet* detail = e.m_datasets.Find(d.band->DataSetName()))
                    e.m_opened.remove(detail);
        } else {
            PrintGroupHeaders(placed);
            if (!PrintRecord(placed))
                continue;
        }
        NextRecord(!skip);
    }
}

bool TfrxEngine::Impl::TDataRun::Finish()
{
    if (e.m_columnLine.band == band)
        e.CloseColumnLine(); // a line left unfilled
    e.m_reprint.resize(reprintBase);
    if (any && !PrintFooters(0))
        return false;
    e.PrintBand(entry.footer);
    return !(FooterAlone() && !Settle(footerKeep, 1));
}

std::shared_ptr<const TfrxEngine::Impl::TDataRun::TLoopMark> TfrxEngine::Impl::TDataRun::MarkHere() const
{
    return std::make_shared<const TLoopMark>(TLoopMark{e.Mark(), row, values, changed, opened, any, headerDone});
}

void TfrxEngine::Impl::TDataRun::RewindTo(const TLoopMark& mark)
{
    e.Rewind(mark.engine);
    row = mark.row;
    values = mark.values;
    changed = mark.changed;
    opened = mark.opened;
    any = mark.any;
    headerDone = mark.headerDone;
    if (ds) {
        ds->First();
        for (int i = 0; i < row && !ds->Eof(); ++i)
            ds->Next();
    }
    // runs begun after the mark begin again
    for (TKeep* k : {&headerKeep, &footerKeep, &recordKeep})
        if (k->mark && k->mark->row >= row)
            k->mark.reset(), k->where = -1;
    for (TKeep& k : groupKeep)
        if (k.mark && k.mark->row >= row)
            k.mark.reset(), k.where = -1;
}

bool TfrxEngine::Impl::TDataRun::Settle(TKeep& keep, int attempts)
{
    if (!keep.mark) {
        keep = TKeep();
        return true;
    }
    // from a new place a run is at the top by design: breaking there, it is too long for a page
    const bool broke = keep.where >= 0 && e.Where() != keep.where && (!keep.atTop || keep.attempt == 1);
    if (!broke || keep.attempt >= attempts) {
        keep = TKeep();
        return true;
    }
    const int attempt = keep.attempt + 1;
    const std::shared_ptr<const TLoopMark> mark = keep.mark;
    RewindTo(*mark);
    keep = TKeep();
    keep.attempt = attempt;
    keep.row = row;
    return false;
}

void TfrxEngine::Impl::TDataRun::Arm(TKeep& keep, bool enabled, const std::shared_ptr<const TLoopMark>& mark, bool& fresh)
{
    if (keep.attempt && keep.row != row)
        keep = TKeep();
    keep.where = -1;
    keep.mark.reset();
    if (!enabled || keep.attempt == 2)
        return; // as it comes
    fresh = fresh || keep.attempt == 1;
    keep.mark = mark;
}

void TfrxEngine::Impl::TDataRun::Started(TKeep& keep, qint64 placedBefore)
{
    if (keep.mark && keep.where < 0) {
        keep.where = e.Where();
        keep.atTop = e.AtTop(placedBefore);
    }
}

bool TfrxEngine::Impl::TDataRun::FooterAlone() const
{
    return footerKeep.mark && footerKeep.attempt == 0 && footerKeep.where >= 0 && e.Where() != footerKeep.where
           && !footerKeep.atTop;
}

bool TfrxEngine::Impl::TDataRun::PrintFooters(size_t from)
{
    if (ds)
        e.m_holding.insert(ds);
    bool ok = true;
    for (size_t k = groupCount; k-- > from;) {
        const bool wasOpen = opened[k];
        opened[k] = false;
        if (!broken[k] && wasOpen) {
            e.PrintBand(entry.groupFooters[k]);
            if (FooterAlone()) {
                ok = Settle(footerKeep, 1); // alone on the next page: the last record goes with it
                break;
            }
        }
        if (!Settle(groupKeep[k], 2)) {
            ok = false;
            break;
        }
    }
    if (ds)
        e.m_holding.remove(ds);
    return ok;
}

void TfrxEngine::Impl::TDataRun::ArmKeeps()
{
    const bool headers = !headerDone || changed < groupCount;
    bool groupKept = false;
    for (size_t k = changed; k < groupCount; ++k)
        groupKept = groupKept || FlagOf(entry.groups[k], "KeepTogether");
    std::shared_ptr<const TLoopMark> mark;
    if (keepFooter || keepRecord || (headers && (keepHeader || groupKept)))
        mark = MarkHere();
    // The headers of the groups that begin here print with their first record: a move to a
    // fresh place must not reprint the ended groups' headers (with this record's values) above them.
    for (size_t k = changed; k < groupCount && reprintBase + 1 + k < e.m_reprint.size(); ++k)
        e.m_reprint[reprintBase + 1 + k] = nullptr;
    bool fresh = false;
    Arm(footerKeep, keepFooter, mark, fresh);
    Arm(recordKeep, keepRecord, mark, fresh);
    if (headers)
        Arm(headerKeep, keepHeader, mark, fresh);
    for (size_t k = changed; k < groupCount; ++k)
        Arm(groupKeep[k], FlagOf(entry.groups[k], "KeepTogether"), mark, fresh);
    if (fresh)
        e.MoveToFreshPlace();
    cellMark.reset();
    cellWhere = -1;
    if (cells && row == ownLineRow && e.m_columnLine.band == band) {
        e.CloseColumnLine();
    } else if (cells && e.m_columnLine.band == band && e.m_columnLine.column > 0) {
        cellMark = MarkHere();
        cellWhere = e.Where();
    }
}

void TfrxEngine::Impl::TDataRun::PrintGroupHeaders(qint64 placed)
{
    for (size_t k = changed; k < groupCount; ++k) {
        if (broken[k])
            continue;
        const qint64 groupPlaced = e.m_placed;
        e.PrintBand(entry.groups[k]);
        opened[k] = true;
        e.m_reprint[reprintBase + 1 + k] = Repeated(entry.groups[k]);
        Started(groupKeep[k], groupPlaced);
        Started(headerKeep, placed);
    }
    if (changed < groupCount) {
        e.m_line = 0; // rows count anew in every group
        if (e.m_columnLine.band == band)
            e.CloseColumnLine(); // and start in the first column
    }
}

bool TfrxEngine::Impl::TDataRun::PrintRecord(qint64 placed)
{
    ++e.m_line;
    any = true;
    changed = groupCount;

    e.PrintBand(band, 0, true);
    Started(recordKeep, placed);
    Started(footerKeep, placed);
    Started(headerKeep, placed);
    // the headers with the record under them
    if (headerKeep.mark && !Settle(headerKeep, 1))
        return false;
    e.RunEvent(band, band->OnAfterData());
    for (const TDataEntry& d : entry.details)
        e.RunData(d);
    e.EndColumnCell(band);
    if (cellMark && e.Where() != cellWhere) {
        // beside the first of its line it would go on on the next page, out of its line: it
        // starts a line of its own, the rest of this line stays empty
        e.Notice(QStringLiteral("own line"), band,
                 QStringLiteral("запись, чьи подчиненные полосы не помещаются в колонке до конца страницы, начинает "
                                "новую строку колонок"));
        ownLineRow = row;
        const std::shared_ptr<const TLoopMark> mark = cellMark;
        RewindTo(*mark);
        return false;
    }
    if (!Settle(recordKeep, 2))
        return false;
    if (footerKeep.mark)
        footerKeep.where = e.Where(); // footers go where the record and its details ended
    return true;
}

void TfrxEngine::Impl::TDataRun::NextRecord(bool printed)
{
    if (ds) {
        if (printed)
            e.HoldRecord(ds);
        ds->Next();
    }
    ++row;
    if (AtEnd())
        return;
    const std::vector<QString> next = GroupValues();
    size_t now = groupCount;
    for (size_t i = 0; i < next.size(); ++i)
        if (next[i] != values[i]) {
            now = i;
            break;
        }
    values = next;
    changed = std::min(changed, now);
    if (now < groupCount)
        PrintFooters(now);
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

} // namespace kv::report
