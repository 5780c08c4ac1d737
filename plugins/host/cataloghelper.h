#pragma once

// The catalog service: folders of the data folder, field templates over a query row, a
// product's attributes as text, picture file names, description texts and ready-made catalog
// queries, for plug-ins that turn catalog data into texts for a shop or a feed. One per
// plug-in, registered like the other services; the queries it makes belong to the plug-in's
// query service.

#include "plugins/host/basicprovider.h"

namespace kv {

class TAppFolders;
class TDBQuery;

class TCatalogHelper final : public ICatalogHelper, public TBasicProvider {
public:
    explicit TCatalogHelper(TPlugin* plugin) : TBasicProvider(plugin) {}

    KV_PROVIDER_UNKNOWN
    void GetDataFolder(KvBSTR* result) noexcept override;
    void GetProductImagesFolder(KvBSTR* result) noexcept override;
    void GetCategoryImagesFolder(KvBSTR* result) noexcept override;
    void GetCategoryDescriptionsFolder(KvBSTR* result) noexcept override;
    void GetProductDescriptionsFolder(KvBSTR* result) noexcept override;
    void GetManufacturerImagesFolder(KvBSTR* result) noexcept override;
    void GetManufacturerDescriptionsFolder(KvBSTR* result) noexcept override;
    void GetUserFolder(KvBSTR* result) noexcept override;
    void GetTempFolder(KvBSTR* result) noexcept override;
    void ExpandTemplate(KvBSTR* result, KvBSTR templateText, IDBQuery* row, KvBool translit,
                        std::int32_t caseMode) noexcept override;
    void FormatProductAttributes(KvBSTR* result, IDBQuery* row, KvBSTR attrIDs, KvBSTR nameValueSeparator,
                                 KvBSTR itemSeparator) noexcept override;
    void GetProductsSQL(KvBSTR* result, std::int32_t viewPortID, KvBool withSEO, KvBool withPricing,
                        KvBool withCheckState, KvBSTR extraFields, KvBSTR extraJoins) noexcept override;
    void GetPictureFileName(KvBSTR* result, KvBSTR pictureList, std::int32_t index) noexcept override;
    void GetDescriptionText(KvBSTR* result, std::int32_t kind, KvBSTR name, KvBool plainText) noexcept override;
    void CreateCategoryTreeQuery(IDBQuery** result, std::int32_t catalogVariantID) noexcept override;
    void CreateAttrSetupQuery(IDBQuery** result) noexcept override;
    std::int32_t ShellOpen(KvBSTR path) noexcept override;

protected:
    IUnknown* OwnInterface(const KvGUID& iid) override;
    void FreeMade() override {}

private:
    void Folder(KvBSTR* result, QString TAppFolders::*field);
    TDBQuery* OwnQuery(IDBQuery* row);
};

class TDBQuery;

// The operations behind the service, usable without a plug-in.

// "[@NAME]" placeholders replaced by the row's field texts (dropped when the row has no such
// field; transliterated when asked); case mode 1 upper, 2 lower, else unchanged.
QString ExpandFieldTemplate(const QString& text, TDBQuery* row, bool translit, int caseMode);
// The description file of a product (0), category (1) or manufacturer (2); empty for other
// kinds and for category or manufacturer names that would leave their folder.
QString DescriptionFileName(const TAppFolders& folders, int kind, const QString& name);
// The text of a description container, as stored or as the container's plain text; empty
// when the file is missing or holds no text.
QString ReadDescriptionText(const QString& zipFile, bool plainText);
// The N-th (from 1) file name of a picture-list text; empty for a blank list or a short one.
QString PictureListFileName(const QString& pictureList, int index);

} // namespace kv
