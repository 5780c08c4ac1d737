#include "catalog/data/productsearch.h"
#include "app/data/attrdatatype.h"

#include "app/applog.h"
#include "app/config/appfolders.h"
#include "plugins/api/uprofilexml.h"
#include "app/uattrsetup.h"
#include "catalog/filter/ufiltereditor.h"

#include <QRegularExpression>

namespace kv {

QStringList SplitSearchWords(const QString& text)
{
    QStringList words;
    QString word;
    for (const QChar c : text.trimmed()) {
        if (c == u' ') {
            if (!word.isEmpty())
                words << word;
            word.clear();
        } else {
            word += c;
        }
    }
    if (!word.isEmpty())
        words << word;
    return words;
}

QString ProductSearchWordsSQL(const TAttrSetupList& attributes, int wordCount)
{
    if (wordCount <= 0)
        return QString();
    // The column name goes into the statement: only a plain name may.
    static const QRegularExpression plainName(QStringLiteral("^[A-Za-z_][A-Za-z0-9_]{0,30}$"));
    QStringList columns;
    for (int i = 0; i < attributes.Count(); ++i) {
        const TAttrSetupItem* item = attributes.GetItem(i);
        if ((item->DataType == adtNumber || item->DataType == adtName) && plainName.match(item->FieldName).hasMatch())
            columns << item->FieldName;
    }
    // Without a number or name attribute the words still look in the number and the name.
    if (columns.isEmpty())
        columns = {QStringLiteral("FNUMBER"), QStringLiteral("FNAME")};
    QString sql = QStringLiteral(" AND (");
    for (int c = 0; c < columns.size(); ++c) {
        if (c > 0)
            sql += QStringLiteral(" OR ");
        for (int w = 1; w <= wordCount; ++w) {
            if (w > 1)
                sql += QStringLiteral(" AND ");
            // The word is bound as a long text, not as the column's type: a word longer than a
            // column simply does not match it, where the column's length would refuse the value.
            sql += QStringLiteral(" ( p.") + columns[c] + QStringLiteral(" CONTAINING CAST(:pValue") + QString::number(w)
                   + QStringLiteral(" AS VARCHAR(%1)))").arg(kSearchWordLimit);
        }
    }
    return sql + QLatin1Char(')');
}

void SetProductSearchParams(TNativeQuery& query, const QStringList& words)
{
    // No column of the catalog is that long: a word cut there still matches nothing it would not.
    for (int i = 0; i < words.size(); ++i)
        query.SetParamStringByName(QStringLiteral("pValue") + QString::number(i + 1), words[i].left(kSearchWordLimit));
}

void FillProductSearchFields(TIDList& fields, const TAttrSetupList& attributes)
{
    FillProductConditionFields(fields, attributes, true);
}

QString SearchTemplatesFile()
{
    // Without the folders there is no user and so no file.
    return AppFolders ? AppFolders->UserPath + QStringLiteral("catalogsearch.prof") : QString();
}

std::vector<TProfileData> LoadSearchTemplates(const QString& fileName)
{
    std::vector<TProfileData> out;
    TProfileXML profiles;
    try {
        if (!profiles.LoadFromFile(fileName))
            return out;
    } catch (const EProfileXMLError& e) {
        // An unreadable file lists nothing; the next save writes a sound one.
        AppLog().Add(fileName + QStringLiteral(": ") + QString::fromUtf8(e.what()));
        return out;
    }
    for (int i = 0; i < profiles.Count(); ++i) {
        profiles.CurrentIndex = i;
        out.push_back({i, profiles.GetValue(QStringLiteral("title"), QString()),
                       profiles.GetValue(QStringLiteral("value"), QString())});
    }
    return out;
}

void SaveSearchTemplates(const QString& fileName, const std::vector<TProfileData>& templates)
{
    TProfileXML profiles;
    for (const TProfileData& t : templates) {
        profiles.CurrentIndex = profiles.AddProfile(QString(), 0) - 1;
        profiles.SetValue(QStringLiteral("mode"), QString(), true);
        profiles.SetValue(QStringLiteral("title"), t.Title);
        profiles.SetValue(QStringLiteral("value"), t.Value);
    }
    profiles.SaveToFile(fileName);
}

TNativeQueryProfilesList::TNativeQueryProfilesList(const QString& fileName)
    : TNativeQueryTextRows({QStringLiteral("_id"), QStringLiteral("title"), QStringLiteral("value")}, 0),
      m_fileName(fileName)
{
}

TNativeQueryProfilesList::~TNativeQueryProfilesList() = default;

void TNativeQueryProfilesList::Open()
{
    Close();
    for (const TProfileData& row : LoadSearchTemplates(m_fileName))
        m_rows.push_back({QString::number(row.Index), row.Title, row.Value});
}

} // namespace kv
