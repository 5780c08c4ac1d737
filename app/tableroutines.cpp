/*
 * Answers small lookups for other code: schema facts and document-type view ids read through short
 * native queries, picture file names, panel titles and the open-file dialog. The functions keep no
 * state between calls, and a lookup that finds no row gives a fallback value instead of an error.
 * Stored texts, such as a product's file list or the panel names, are parsed afresh on each call.
 */
#include "app/tableroutines.h"

#include "app/config/appconst.h"
#include "app/config/appfolders.h"
#include "app/data/unativesqlfirebird.h"
#include "app/start/filesupdatepro.h"
#include "app/routines.h"

#include <QFileDialog>
#include <QFileInfo>

#include <stdexcept>

namespace kv {

// The column name is joined into the SQL because a parameter cannot stand for an identifier, so
// callers must pass a fixed name, as both do here. `missing` is returned only when no row has this
// id.
static int ReadDocTypeView(TNativeConnection* connection, const QString& field, int docType, int missing)
{
    auto query = CreateNativeQuery(connection);
    query->SetSQL(QStringLiteral("select first 1 ") + field + QStringLiteral(" from TADM_DOCTYPE where FID=")
                  + QString::number(docType));
    query->Open();
    const int result = query->Eof() ? missing : query->GetFieldInteger(0);
    query->Close();
    return result;
}

QStringList TableColumnNames(TNativeConnection* connection, const QString& table)
{
    QStringList names;
    auto q = CreateNativeQuery(connection);
    // Firebird pads system-table names with blanks and stores unquoted names in upper case, hence
    // the trim here and the toUpper on the parameter.
    q->SetSQL(QStringLiteral("select trim(RDB$FIELD_NAME) from RDB$RELATION_FIELDS where RDB$RELATION_NAME = :T"));
    q->SetParamString(0, table.toUpper());
    q->Open();
    while (!q->Eof()) {
        names << q->GetFieldString(0).toUpper();
        q->Next();
    }
    return names;
}

int TextColumnLength(TNativeConnection* connection, const QString& table, const QString& column)
{
    auto q = CreateNativeQuery(connection);
    // A column's type and length are kept in the RDB$FIELDS row its source names, hence the join.
    // The type filter leaves no row for a non-text column, which then gives 0 like a missing one.
    q->SetSQL(QStringLiteral("select F.RDB$CHARACTER_LENGTH from RDB$RELATION_FIELDS R "
                             "join RDB$FIELDS F on F.RDB$FIELD_NAME = R.RDB$FIELD_SOURCE "
                             "where R.RDB$RELATION_NAME = :T and R.RDB$FIELD_NAME = :C and F.RDB$FIELD_TYPE in (14, 37)"));
    q->SetParamString(0, table.toUpper());
    q->SetParamString(1, column.toUpper());
    q->Open();
    const int length = q->Eof() ? 0 : q->GetFieldInteger(0);
    q->Close();
    return length;
}

int GetDocTypeViewport(TNativeConnection* connection, int docType)
{
    return ReadDocTypeView(connection, QStringLiteral("FIDVIEWPORT"), docType, -1);
}

int GetDocTypeDetailViewport(TNativeConnection* connection, int docType)
{
    return ReadDocTypeView(connection, QStringLiteral("FIDVIEWPORT_DETAIL"), docType, 7);
}

// A stored name is a bare file name: no folder part, no "." or "..".
static bool IsPlainFileName(const QString& name)
{
    return !name.isEmpty() && name != QLatin1String(".") && name != QLatin1String("..")
           && !name.contains(QLatin1Char('/')) && !name.contains(QLatin1Char('\\'));
}

QString BuildProductImageFileName(const TAppFolders& folders, const QString& number, int n, const QString& fileList,
                                  bool withFolder, bool onlyExisting)
{
    const QString folder = folders.ProductImagesPath;
    // A non-empty list decides alone, with no fall back to names built from the number. `n` counts
    // only the names that pass the checks: with "a.jpg", "../b.jpg" and "c.jpg", n = 2 gives
    // "c.jpg".
    if (!fileList.isEmpty()) {
        TFilesUpdatePro list;
        list.LoadFromText(fileList);
        QStringList candidates;
        for (int i = 0; i < list.Count(); ++i) {
            const QString name = list.GetItem(i)->Name;
            if (!IsPlainFileName(name))
                continue;
            if (!onlyExisting || QFileInfo::exists(folder + name))
                candidates << name;
        }
        if (candidates.isEmpty() || n > candidates.size() || n < 1)
            return {};
        // The folder is joined without a separator, so ProductImagesPath must already end with
        // one.
        return withFolder ? folder + candidates[n - 1] : candidates[n - 1];
    }
    QString name = n <= 1 ? number + ImageFileExt : number + QLatin1Char('.') + QString::number(n - 1) + ImageFileExt;
    name = ReplaceFileNameChars(name, u'-');
    return withFolder ? folder + name : name;
}

bool UpdateFileListText(const QString& fileName, QString& fileListText)
{
    TFilesUpdatePro list;
    list.LoadFromText(fileListText);
    list.AddFile(fileName);
    const QString text = list.SaveToText();
    // The texts are compared, so a list that is merely written back differently also counts as
    // changed.
    const bool changed = text != fileListText;
    fileListText = text;
    return changed;
}

QString RelatedPanelTitle(const QString& storedNames, int index)
{
    const QString defaultTitle = QStringLiteral("Сопутсвующие товары ");
    QStringList items = storedNames.isEmpty() ? QStringList() : DelimitedTextToList(storedNames, u'~');
    // Each added title takes its number from its position: two stored names are followed by titles
    // 3, 4 and 5. More than five stored names all stay reachable.
    while (items.size() < 5)
        items << defaultTitle + QString::number(items.size() + 1);
    if (index < 0 || index >= items.size())
        throw std::out_of_range("List index out of bounds");
    return items[index];
}

QString GetRelatedPanelTitle(int index)
{
    return RelatedPanelTitle(AppConst().RelatedModuleNames, index);
}

bool ExecuteOpenDialog(const QString& title, const QString& filter, const QString& startPath, QString& fileName)
{
    // The filter text comes as description|pattern pairs.
    const QStringList parts = filter.split(QLatin1Char('|'));
    QStringList filters;
    // Qt expects patterns separated by blanks in brackets: "Images|*.png;*.jpg" becomes "Images
    // (*.png *.jpg)". A last part without a partner is dropped.
    for (int i = 0; i + 1 < parts.size(); i += 2)
        filters << parts[i] + QStringLiteral(" (") + QString(parts[i + 1]).replace(QLatin1Char(';'), QLatin1Char(' '))
                       + QLatin1Char(')');
    QFileDialog dialog(nullptr, title, QFileInfo(startPath).path());
    dialog.setNameFilters(filters);
    dialog.setFileMode(QFileDialog::ExistingFile);
    if (dialog.exec() == QDialog::Accepted && !dialog.selectedFiles().isEmpty()) {
        fileName = dialog.selectedFiles().first();
        return true;
    }
    // Cancelling also clears the name the caller passed in.
    fileName.clear();
    return false;
}

} // namespace kv
