/*
 * Gives a plug-in access to the catalog: folder paths, filled-in templates, attribute texts,
 * product SQL, descriptions, ready-made queries and the opening of files. The methods returning
 * text share one shape: a local string is filled inside HostGuard, then handed out by SetKv, so
 * work that can throw stays out of the noexcept method body. Rows passed in are resolved by
 * OwnQuery through the plug-in's TDBQueryProvider, and new queries are handed to that same
 * provider. The free functions at the top hold the logic that needs no plug-in.
 */
#include "plugins/host/cataloghelper.h"

#include "app/config/appfolders.h"
#include "app/data/unativesql.h"
#include "app/routines.h"
#include "app/tableroutines.h"
#include "app/uattrsetup.h"
#include "catalog/data/ucategorysql.h"
#include "catalog/data/udbproducts.h"
#include "catalog/descr/htmlfilecontainer.h"
#include "plugins/host/dbqueryprovider.h"
#include "plugins/host/pluginmanager.h"

#include <QDesktopServices>
#include <QVariant>
#include <QFileInfo>
#include <QSet>
#include <QUrl>

#include <stdexcept>

namespace kv {

// Replaces each "[@NAME]" with that field's text from the row. Transliteration touches only the
// field values, but the case change covers the whole result: "[@NAME]-x" with the value "Ab" and
// caseMode 1 gives "AB-X".
QString ExpandFieldTemplate(const QString& text, TDBQuery* row, bool translit, int caseMode)
{
    QString result;
    result.reserve(text.size());
    qsizetype i = 0;
    while (i < text.size()) {
        if (text.at(i) == u'[' && i + 1 < text.size() && text.at(i + 1) == u'@') {
            // For "a[@NAME]b" i is 1 and end is 7, so the name is the four characters from
            // position 3 and reading goes on at 8. Without a closing bracket the rest of the text
            // is taken as the name.
            qsizetype end = text.indexOf(u']', i + 2);
            const QString name = text.mid(i + 2, (end < 0 ? text.size() : end) - i - 2);
            i = end < 0 ? text.size() : end + 1;
            const int index = row ? row->Query()->FieldIndex(name) : -1;
            // An unknown field, or no row at all, makes the placeholder vanish from the result.
            if (index < 0)
                continue;
            const QString value = row->FieldText(index);
            result += translit ? TranslitToLatin(value) : value;
            continue;
        }
        result += text.at(i++);
    }
    if (caseMode == 1)
        return result.toUpper();
    if (caseMode == 2)
        return result.toLower();
    return result;
}

// Kind 0 replaces unsuitable characters in the name, while kinds 1 and 2 use it unchanged and so
// answer an empty path when it holds a separator or "..": "a/b" gives nothing. ReadDescriptionText
// turns an empty path into an empty text.
QString DescriptionFileName(const TAppFolders& folders, int kind, const QString& name)
{
    const bool leaves = name.contains(u'/') || name.contains(u'\\') || name.contains(QLatin1String(".."));
    switch (kind) {
    case 0:
        return folders.ProductDescriptionsPath + ReplaceFileNameChars(name, u'-') + QStringLiteral(".zip");
    case 1:
        return leaves ? QString() : folders.CategoryDescriptionsPath + name + QStringLiteral(".zip");
    case 2:
        return leaves ? QString() : folders.ManufacturerDescriptionsPath + name + QStringLiteral(".zip");
    default:
        return {};
    }
}

QString ReadDescriptionText(const QString& zipFile, bool plainText)
{
    if (zipFile.isEmpty() || !QFileInfo(zipFile).isFile())
        return {};
    THtmlFileContainer container;
    container.LoadFromFile(zipFile, false);
    return plainText ? container.GetPlainText() : container.Html();
}

QString PictureListFileName(const QString& pictureList, int index)
{
    if (pictureList.trimmed().isEmpty() || !AppFolders)
        return {};
    return BuildProductImageFileName(*AppFolders, QString(), index, pictureList, false, false);
}

IUnknown* TCatalogHelper::OwnInterface(const KvGUID& iid)
{
    // Both ids give the same pointer, uncounted; QueryService adds the reference.
    // TBasicProvider::FromUnknown compares against the pointer given for IUnknown.
    return iid == IUnknown::IID || iid == ICatalogHelper::IID ? static_cast<ICatalogHelper*>(this) : nullptr;
}

// After Detach there is no plug-in to ask, so the call throws instead of returning null.
TDBQuery* TCatalogHelper::OwnQuery(IDBQuery* row)
{
    // A row must be one of the plug-in's own queries.
    if (!Plugin())
        throw std::runtime_error(kInvalidTypeCast);
    return TDBQueryProvider::Of(Plugin())->Find(row);
}

// The folder is chosen by a pointer to a member of TAppFolders, so the getters below differ only
// in that argument. Without AppFolders the path stays empty.
void TCatalogHelper::Folder(KvBSTR* result, QString TAppFolders::*field)
{
    QString path;
    HostGuard(Plugin(), [&] {
        if (AppFolders)
            path = AppFolders->*field;
    });
    SetKv(result, path);
}

void TCatalogHelper::GetDataFolder(KvBSTR* result) noexcept { Folder(result, &TAppFolders::BasePath); }
void TCatalogHelper::GetProductImagesFolder(KvBSTR* result) noexcept { Folder(result, &TAppFolders::ProductImagesPath); }
void TCatalogHelper::GetCategoryImagesFolder(KvBSTR* result) noexcept
{
    Folder(result, &TAppFolders::CategoryImagesPath);
}
void TCatalogHelper::GetCategoryDescriptionsFolder(KvBSTR* result) noexcept
{
    Folder(result, &TAppFolders::CategoryDescriptionsPath);
}
void TCatalogHelper::GetProductDescriptionsFolder(KvBSTR* result) noexcept
{
    Folder(result, &TAppFolders::ProductDescriptionsPath);
}
void TCatalogHelper::GetManufacturerImagesFolder(KvBSTR* result) noexcept
{
    Folder(result, &TAppFolders::ManufacturerImagesPath);
}
void TCatalogHelper::GetManufacturerDescriptionsFolder(KvBSTR* result) noexcept
{
    Folder(result, &TAppFolders::ManufacturerDescriptionsPath);
}
void TCatalogHelper::GetUserFolder(KvBSTR* result) noexcept { Folder(result, &TAppFolders::UserPath); }
void TCatalogHelper::GetTempFolder(KvBSTR* result) noexcept { Folder(result, &TAppFolders::TempPath); }

void TCatalogHelper::ExpandTemplate(KvBSTR* result, KvBSTR templateText, IDBQuery* row, KvBool translit,
                                    std::int32_t caseMode) noexcept
{
    QString text;
    HostGuard(Plugin(), [&] {
        // A null row is allowed here and drops the field placeholders, whereas
        // FormatProductAttributes passes its row to OwnQuery unconditionally.
        TDBQuery* query = row ? OwnQuery(row) : nullptr;
        // Only the low byte of a KvBool counts, here and in the other methods: 0x100 is false,
        // 0x101 is true.
        text = ExpandFieldTemplate(FromKv(templateText), query, (translit & 0xFF) != 0, caseMode);
    });
    SetKv(result, text);
}

void TCatalogHelper::FormatProductAttributes(KvBSTR* result, IDBQuery* row, KvBSTR attrIDs,
                                             KvBSTR nameValueSeparator, KvBSTR itemSeparator) noexcept
{
    QString text;
    HostGuard(Plugin(), [&] {
        // Also covers a detached service: OwnQuery throws without a plug-in, so Plugin() can be
        // used below without a check.
        TDBQuery* query = OwnQuery(row);
        QSet<QString> wanted;
        // Ids are compared as text, so blanks around them are trimmed: "3, 12" matches attributes
        // 3 and 12, but "012" would match nothing.
        for (const QString& id : FromKv(attrIDs).split(u',', Qt::SkipEmptyParts))
            wanted.insert(id.trimmed());
        const QString nameValue = FromKv(nameValueSeparator), between = FromKv(itemSeparator);
        TNativeConnection* connection = Plugin()->Manager()->Connection();
        const TAttrSetupListPtr attributes = GetAttrSetupList(connection);
        // The product's group attributes with their values.
        TAttrSetupList product;
        product.LoadFromAttrList(connection,
                                 query->FieldText(query->Query()->FieldIndex(QStringLiteral("FATTRLISTXML"))));
        // The output follows the order of the setup list, not the order of attrIDs.
        for (int i = 0; attributes && i < attributes->Count(); ++i) {
            const TAttrSetupItem* attr = attributes->GetItem(i);
            if (!wanted.contains(QString::number(attr->ID)))
                continue;
            QString value;
            bool empty = false;
            // A column of the row takes precedence; the product's own attribute list is asked only
            // when the row has no such column. Found in neither, the value stays blank and is
            // dropped below.
            const int column = query->Query()->FieldIndex(attr->FieldName);
            if (column >= 0) {
                value = query->FieldText(column);
                empty = IsAttrValueEmpty(attr->DataType, QVariant(value));
            } else if (const TAttrSetupItem* own = product.FindByID(attr->ID)) {
                value = own->ValueText;
                empty = own->IsValueEmpty();
            }
            // With VisibleEmpty 1 an attribute is skipped when its value is empty, with 0 it
            // passes on, and with any other number it is skipped whatever its value.
            if (attr->VisibleEmpty == 1 ? empty : attr->VisibleEmpty != 0)
                continue;
            // Applies to attributes with VisibleEmpty 0 as well, so a title never appears without
            // a value.
            if (value.trimmed().isEmpty())
                continue;
            // The separator goes in front of every item but the first. With ": " and "; " a result
            // may read "Size: 5 cm; Color: red", where "cm" is the suffix.
            if (!text.isEmpty())
                text += between;
            text += attr->Title + nameValue + value;
            if (!attr->Suffix.isEmpty())
                text += QLatin1Char(' ') + attr->Suffix;
        }
    });
    SetKv(result, text);
}

void TCatalogHelper::GetProductsSQL(KvBSTR* result, std::int32_t viewPortID, KvBool withSEO, KvBool withPricing,
                                    KvBool withCheckState, KvBSTR extraFields, KvBSTR extraJoins) noexcept
{
    QString sql;
    HostGuard(Plugin(), [&] {
        // A detached service answers with an empty string and raises nothing.
        if (Plugin())
            BuildProductSelectSQL(sql, Plugin()->Manager()->Connection(), viewPortID, (withSEO & 0xFF) != 0,
                                  (withPricing & 0xFF) != 0, (withCheckState & 0xFF) != 0, FromKv(extraFields),
                                  FromKv(extraJoins));
    });
    SetKv(result, sql);
}

void TCatalogHelper::GetPictureFileName(KvBSTR* result, KvBSTR pictureList, std::int32_t index) noexcept
{
    QString name;
    HostGuard(Plugin(), [&] { name = PictureListFileName(FromKv(pictureList), index); });
    SetKv(result, name);
}

void TCatalogHelper::GetDescriptionText(KvBSTR* result, std::int32_t kind, KvBSTR name, KvBool plainText) noexcept
{
    QString text;
    HostGuard(Plugin(), [&] {
        if (AppFolders)
            text = ReadDescriptionText(DescriptionFileName(*AppFolders, kind, FromKv(name)), (plainText & 0xFF) != 0);
    });
    SetKv(result, text);
}

void TCatalogHelper::CreateCategoryTreeQuery(IDBQuery** result, std::int32_t catalogVariantID) noexcept
{
    // Cleared first, so the caller's variable does not keep an old pointer when the service is
    // detached or the work below fails.
    SetIface<IDBQuery>(result, nullptr);
    HostGuard(Plugin(), [&] {
        if (!Plugin())
            return;
        auto source = std::make_unique<TNativeQueryCategoryTree>(Plugin()->Manager()->Connection());
        source->CheckVariantID = catalogVariantID;
        // Ownership of the source passes to the plug-in's query service, which is also where
        // OwnQuery looks up rows. The query is therefore accepted later as a row by
        // ExpandTemplate.
        IDBQuery* query = TDBQueryProvider::Of(Plugin())->Adopt(std::move(source));
        if (result)
            *result = query;
    });
}

void TCatalogHelper::CreateAttrSetupQuery(IDBQuery** result) noexcept
{
    SetIface<IDBQuery>(result, nullptr);
    HostGuard(Plugin(), [&] {
        if (!Plugin())
            return;
        // Handed back like any query, through the plug-in's query service.
        auto source = std::make_unique<TNativeQueryAttrSetuplist>(Plugin()->Manager()->Connection());
        IDBQuery* query = TDBQueryProvider::Of(Plugin())->Adopt(std::move(source));
        if (result)
            *result = query;
    });
}

std::int32_t TCatalogHelper::ShellOpen(KvBSTR path) noexcept
{
    std::int32_t opened = 0;
    HostGuard(Plugin(), [&] {
        const QString target = FromKv(path);
        // Input without a scheme is taken as a local file and not guessed to be a web address.
        const QUrl url = QUrl::fromUserInput(target, QString(), QUrl::AssumeLocalFile);
        // Only local targets can be checked for existence; other addresses go straight to the
        // desktop.
        if (target.isEmpty() || (url.isLocalFile() && !QFileInfo::exists(url.toLocalFile())))
            return;
        // 1 means that the desktop accepted the request, not that the document was really shown.
        opened = QDesktopServices::openUrl(url) ? 1 : 0;
    });
    return opened;
}

} // namespace kv
