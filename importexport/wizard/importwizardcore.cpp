#include "importexport/wizard/importwizardcore.h"

namespace kv::import {

QString CheckColumnMapping(const std::vector<TAttrLinkData>& rows, int fieldCount)
{
    bool anyLinked = false;
    const TAttrLinkData* key = nullptr;
    for (const TAttrLinkData& row : rows) {
        if (row.IsHeading())
            continue;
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
