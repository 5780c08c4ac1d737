/*
 * Checks links and sheet before an import run and builds the run's job, keeping nothing between
 * calls. CheckColumnMapping gives the first reason to refuse; SomeRowGetsCategory, FirstSections
 * and FirstCaptionsRow then read the sheet through the mapping RunMapping makes, judging rows by
 * the links the job will carry. Start rows and the row numbers given back count from 1, sheet
 * indexes from 0.
 */
#include "importexport/wizard/importwizardcore.h"

#include <algorithm>

namespace kv::import {

QString PreviewColumnsLeftOutText(const QString& fileName, int widest)
{
    return QStringLiteral("Файл «%1»: в строках до %2 столбцов; показаны, связываются и импортируются из окна "
                          "импорта первые %3.")
        .arg(fileName)
        .arg(widest)
        .arg(kPreviewMaxColumns);
}

QString CheckColumnMapping(const std::vector<TAttrLinkData>& rows, int fieldCount)
{
    bool anyLinked = false;
    const TAttrLinkData* key = nullptr;
    for (const TAttrLinkData& row : rows) {
        if (row.IsHeading())
            continue;
        // Field 0 is the row number, so a link to a column is 1 to fieldCount - 1: with 5 fields,
        // ColIndex 4 passes and 5 is refused. 0 or less counts as not linked.
        if (row.ColIndex >= fieldCount)
            return QString::fromUtf16(sLinkBeyondColumns);
        anyLinked = anyLinked || row.ColIndex > 0;
        if (row.Key == 1)
            key = &row;
    }
    if (!anyLinked)
        return QString::fromUtf16(sNoLinks);
    if (key && key->ColIndex <= 0)
        return QString::fromUtf16(sKeyNotLinked);
    if (!key)
        return QString::fromUtf16(sNoKey);
    return QString();
}

namespace {
// Drops the heading rows just as MakeWizardJob does; a different filter here would let the
// questions before a run disagree with the run.
TImportMapping RunMapping(const std::vector<TAttrLinkData>& rows)
{
    std::vector<TAttrLinkData> links;
    for (const TAttrLinkData& row : rows)
        if (!row.IsHeading())
            links.push_back(row);
    return TImportMapping(std::move(links));
}
} // namespace

bool SomeRowGetsCategory(int mode, const std::vector<TAttrLinkData>& rows, const TImportSheet& sheet)
{
    if (mode == cmAsk)
        return false;   // the run asks for no category in this mode: new rows have none
    if (mode != cmAuto)
        return true;
    const TImportMapping mapping = RunMapping(rows);
    bool linked = false;
    mapping.MapDataTypeSlot(slCategory, &linked);
    if (linked)
        return true;
    return std::any_of(sheet.begin(), sheet.end(), [&](const QStringList& cells) {
        return IsHeadingRow(mapping, cells) && !IsCaptionsRow(mapping, cells);
    });
}

QStringList FirstSections(int mode, const std::vector<TAttrLinkData>& rows, const TImportSheet& sheet, int startRow,
                          int limit)
{
    QStringList sections;
    if (mode != cmAuto && mode != cmCategories)
        return sections;
    const TImportMapping mapping = RunMapping(rows);
    bool linked = false;
    mapping.MapDataTypeSlot(slCategory, &linked);
    QStringList seen;
    const size_t first = size_t(std::max(1, startRow) - 1);
    for (size_t r = first; r < sheet.size() && sections.size() < limit; ++r) {
        const QStringList& cells = sheet[r];
        QString path;
        // With the category column linked only that column counts: a row that gives no value there
        // is passed over, even if it would pass as a heading.
        if (linked)
            path = MappedSlotValue(mapping, cells, slCategory);
        else if (IsHeadingRow(mapping, cells) && !IsCaptionsRow(mapping, cells))
            path = MappedSlotValue(mapping, cells, slName);
        if (path.isEmpty() || seen.contains(path))
            continue;
        // The bare path is remembered, because the texts in sections carry row numbers and would
        // not match for a repeated path.
        seen << path;
        sections << QStringLiteral("строка %1 «%2»").arg(r + 1).arg(path);
    }
    return sections;
}

int FirstCaptionsRow(int mode, const std::vector<TAttrLinkData>& rows, const TImportSheet& sheet, int startRow)
{
    // Every mode that stores products skips the captions row.
    (void)mode;
    const TImportMapping mapping = RunMapping(rows);
    for (size_t r = size_t(std::max(1, startRow) - 1); r < sheet.size(); ++r) {
        const QStringList& cells = sheet[r];
        // Must come before the product test: a captions row that is no heading has filled cells
        // too and would end the search with 0.
        if (IsCaptionsRow(mapping, cells))
            return int(r) + 1;
        // Titles and empty rows may stand above the captions; the first product ends the search.
        if (!IsHeadingRow(mapping, cells) && std::any_of(cells.begin(), cells.end(), [](const QString& c) {
                return !c.isEmpty();
            }))
            return 0;
    }
    return 0;
}

TImportSheet RowsFromStartRow(const TImportSheet& sheet, int startRow)
{
    // Start row 3 leaves out two rows, 0 or less counts as 1, and a start past the end gives an
    // empty sheet instead of an iterator out of range.
    const size_t first = std::min(sheet.size(), size_t(std::max(1, startRow) - 1));
    return TImportSheet(sheet.begin() + qsizetype(first), sheet.end());
}

char DelimiterOfIndex(int index)
{
    static const char delimiters[] = {';', ':', '\t', ',', ' '};
    return index >= 0 && index < 5 ? delimiters[index] : ';';
}

TImportJob MakeWizardJob(const TProfileXML& profile, const std::vector<TAttrLinkData>& rows,
                         std::shared_ptr<const TImportSheet> sheet)
{
    TImportJob job;
    job.Profile = ReadImportProfile(profile);
    job.Settings = TAttrLinkSettings::FromAppConst();
    for (const TAttrLinkData& row : rows)
        if (!row.IsHeading())
            job.Rows.push_back(row);
    job.Sheet = std::move(sheet);
    return job;
}

} // namespace kv::import
