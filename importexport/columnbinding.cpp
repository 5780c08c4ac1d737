/*
 * Turns the first row of a price sheet into links between its columns and the mapping rows, and
 * builds the cells such a row is made of. The row test and the linking both rely on
 * ParseColumnBinding, so they agree on which cells count. An import binds the columns first, which
 * gives unknown fields temporary ids, and those ids then tell CreateBoundAttributes which rows
 * need an attribute.
 */
#include "importexport/columnbinding.h"

#include "app/uattrsetup.h"

#include <QRegularExpression>

namespace kv::import {

namespace {

// Takes a Latin capital, then at most 30 capitals, digits or underscores. Lower case does not
// match, so the parser upper-cases the name first.
bool IsPlainFieldName(const QString& name)
{
    static const QRegularExpression plain(QStringLiteral("^[A-Z][A-Z0-9_]{0,30}$"));
    return plain.match(name).hasMatch();
}

TAttrDataType BindingDataType(const QString& type, bool* known)
{
    *known = true;
    // A cell with just a field name and a title has no type part and binds as text.
    if (type.isEmpty() || type == u"string")
        return adtString;
    if (type == u"int")
        return adtInteger;
    if (type == u"double")
        return adtFloat;
    // The export writes "date" for date attributes; read back so dates survive the round trip.
    if (type == u"date")
        return adtDate;
    *known = false;
    // A filler value: with known false the caller rejects the binding.
    return adtString;
}

} // namespace

TColumnBinding ParseColumnBinding(const QString& cell)
{
    TColumnBinding result;
    const QString lower = cell.toLower();
    const qsizetype open = lower.indexOf(QStringLiteral("<setup>"));
    const qsizetype close = lower.indexOf(QStringLiteral("</setup>"));
    if (open < 0 || close < 0 || open > close)
        return result;

    // The text after the first tag is cut at semicolons and ends at the next opening bracket:
    // fname;Name;int gives FNAME, Name and adtInteger. Parts after the third are ignored.
    enum { Outside, Tag, Content } state = Outside;
    QStringList parts;
    QString current;
    const auto endPart = [&] {
        parts << current;
        current.clear();
    };
    for (const QChar c : cell) {
        if (state == Content) {
            if (c == u';' || c == u'<') {
                endPart();
                if (c == u'<')
                    break;
                continue;
            }
            current += c;
        } else if (c == u'<') {
            state = Tag;
        } else if (c == u'>' && state == Tag) {
            state = Content;
        }
    }
    if (parts.size() >= 1)
        result.FieldName = parts[0].toUpper();
    if (parts.size() >= 2)
        result.Title = parts[1];
    const QString type = parts.size() >= 3 ? parts[2].toLower() : QString();
    bool known = false;
    result.DataType = BindingDataType(type, &known);
    // The field name later names a column or attribute in SQL: only plain names bind.
    result.Valid = known && !result.Title.isEmpty() && IsPlainFieldName(result.FieldName);
    return result;
}

QString TranslateBindingField(const QString& fieldName)
{
    static const std::pair<const char16_t*, const char16_t*> table[] = {
        {u"FMANUFACTURER", u"FIDMANUFACTURER"},
        {u"FMEASURE", u"FIDMEASURE"},
        {u"FCURSNAME", u"FIDCURRENCY"},
        {u"FCATEGORYNAME", u"FIDCATEGORY1"},
    };
    for (const auto& [from, to] : table)
        if (fieldName.compare(QStringView(from), Qt::CaseInsensitive) == 0)
            return QString::fromUtf16(to);
    return fieldName;
}

QString ColumnBindingCell(const QString& fieldName, const QString& title, const QString& typeName)
{
    // A semicolon would split the title and an opening bracket would end it early; a closing
    // bracket is plain text to the parser and stays.
    QString t = title;
    t.replace(u';', u',').replace(u'<', u'(');
    return QStringLiteral("<setup>") + fieldName + u';' + t + u';' + typeName + QStringLiteral("</setup>");
}

bool IsBindingRow(const QStringList& firstRow)
{
    return std::any_of(firstRow.begin(), firstRow.end(),
                       [](const QString& cell) { return ParseColumnBinding(cell).Valid; });
}

bool BindColumns(const QStringList& firstRow, std::vector<TAttrLinkData>& rows)
{
    if (!IsBindingRow(firstRow))
        return false;
    // Zero means no column, so links from an earlier mapping do not survive beside the new ones.
    for (TAttrLinkData& row : rows)
        if (!row.IsHeading())
            row.ColIndex = 0;
    int nextId = kFirstBoundRowId;
    for (qsizetype column = 0; column < firstRow.size(); ++column) {
        const TColumnBinding b = ParseColumnBinding(firstRow[column]);
        if (!b.Valid)
            continue;
        const QString field = TranslateBindingField(b.FieldName);
        const auto found = std::find_if(rows.begin(), rows.end(), [&](const TAttrLinkData& r) {
            return !r.IsHeading() && r.FieldName.compare(field, Qt::CaseInsensitive) == 0;
        });
        if (found != rows.end()) {
            // Columns count from 1 here: index 4 gives 5. When two columns name the same row, the
            // later one wins.
            found->ColIndex = int(column) + 1;
            continue;
        }
        TAttrLinkData row;
        row.ID = nextId++;
        row.Title = b.Title;
        // Keeps the name from the cell, not the translated one used for the search.
        row.FieldName = b.FieldName;
        row.DataType = b.DataType;
        row.ImageIndex = 10;
        row.ColIndex = int(column) + 1;
        row.Group = true;
        rows.push_back(row);
    }
    return true;
}

void CreateBoundAttributes(TNativeConnection* connection, std::vector<TAttrLinkData>& rows)
{
    for (TAttrLinkData& row : rows) {
        if (row.ID < kFirstBoundRowId)
            continue;
        const TAttrSetupItem* item = AddNewAttribute(connection, row.Title, row.DataType, atGroup, row.FieldName);
        // The real id replaces the temporary one, and name and length come from the created item,
        // not the cell.
        row.ID = item->ID;
        row.FieldName = item->FieldName;
        row.Length = item->Length;
    }
}

bool ApplyColumnBinding(TNativeConnection* connection, TImportJob& job)
{
    if (!job.Sheet || job.Sheet->empty() || !BindColumns(job.Sheet->front(), job.Rows))
        return false;
    // Row 1 holds the bindings. The links and this start row are already changed if creating an
    // attribute raises.
    job.Profile.StartRow = 2;
    CreateBoundAttributes(connection, job.Rows);
    return true;
}

} // namespace kv::import
