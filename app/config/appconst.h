#pragma once

// The settings store: the key/value table TCONST of the database, its cache fields, and the
// schema upgrade that runs when it loads.

#include <QString>

#include <map>
#include <memory>
#include <vector>

namespace kv {

class TNativeConnection;
class TUpgradeTarget;

// Keys of TCONST.
enum TAppConstKey : int {
    kcSchemaVersion = -100,
    kcCatalogTitle = 11,
    kcCompanyName = 16,
    kcCompanyAddress = 17,
    kcCompanyPhone = 18,
    kcCompanyFax = 19,
    kcCompanyEmail = 20,
    kcCompanyWebSite = 21,
    kcConst22 = 22,
    kcConst34 = 34,
    kcProductMaxImages = 55,
    kcRelatedProducts = 124,
    kcOptionProducts = 129,
    kcRelatedModuleNames = 130,
    kcShowProductsCount = 301,
    kcPricingMode = 404,
    kcSiteProfiles = 700, // long text, not cached
    kcRelatedModulesCount = 987,
    kcSetProducts = 989,
    kcProductTypeSignField = 990,
    kcImageFileNameTranslit = 992,
    kcCurrencyAutoUpdate = 3001,
    kcExchangeEnabled = 3002,
    kcExchangeInterval = 3003,
    kcExchangeNotifications = 3004,
    kcDefaultPriceAttr = 3005,
};

// The marker of a database prepared by the previous generation of the program, which is
// converted once before the store loads.
inline constexpr const char* kPreparedForConversion = "prepared_for_v8";

// The settings' table, as its writes are announced (recordchanges.h) keyed by the setting's number.
inline constexpr const char* kConstTable = "TCONST";

// What a window showed of a key: the text, and whether the table held a row for it then.
struct TConstShown {
    QString Text;
    bool Stored = false;
};

class TAppConst {
public:
    explicit TAppConst(TNativeConnection* connection = nullptr) : Connection(connection) {}

    // Reads every row into the cache, runs the schema upgrade, reads the base currency.
    void Load();
    // The key's text straight from the table ('' when there is no row), deciphered as needed.
    QString ReadValue(int key);
    QString ReadBlob(int key);
    // Replaces the key's row (atomically: a failing write keeps the old value) and then
    // updates the cache field.
    void WriteValue(int key, const QString& text, bool enciphered);
    void WriteBool(int key, bool value, bool enciphered);
    void WriteInteger(int key, int value, bool enciphered);
    void WriteBlob(int key, const QString& text, bool enciphered);
    // The keys' rows as the table holds them now (deciphered; a key without a row shows as its
    // cached value); the cache takes them, so that the window shows what is stored.
    std::map<int, TConstShown> ReadShown(const std::vector<int>& keys);
    // The one write of a window (enciphered): in one transaction the key's row is locked and its
    // stored text compared with what the window showed. Raises EEditConflict naming `caption`
    // when another program stored another text since (unless the very text typed), or
    // EEditedRecordDeleted when it deleted the row, with nothing written; once written, `shown`
    // is the new text.
    void WriteShown(int key, TConstShown& shown, const QString& text, const QString& caption);
    // The key's long text as it is stored now (ReadBlob), for a window that writes it whole.
    TConstShown ReadShownBlob(int key);
    // WriteShown of a key's long text: compared with what the window read (ReadShownBlob).
    void WriteShownBlob(int key, TConstShown& shown, const QString& text, const QString& caption);
    // Stores a text in the key's cache field (integers and Booleans by their parse rules);
    // other keys are ignored.
    void SetValueFromText(int key, const QString& text);
    void LoadBaseCurrency();

private:
    // WriteShown of the key's value or of its long text (`blob`).
    void WriteCompared(int key, TConstShown& shown, const QString& text, const QString& caption, bool blob);

public:

    // Runs the due steps from SchemaVersion over UpgradeTarget(); true when at least one step ran.
    bool UpgradeSchema();
    // The database side of the schema upgrade, over this store's connection.
    std::unique_ptr<TUpgradeTarget> UpgradeTarget();
    void ExecUpgradeSQL(const QString& sql);
    int AddDefaultView(const QString& title, int docType, int docSubtype);
    int AddDefaultViewColumn(int view, const QString& title, const QString& field, int width, int align,
                             int filterColumn, int footerTotal);

    // True when key -100 holds the conversion marker.
    bool NeedsFirstStartConversion();
    // Runs the installed one-time conversion of older value texts and then sets the version to
    // 800 (plain); without a conversion installed the marker stays.
    void RunFirstStartConversion();

    TNativeConnection* Connection = nullptr;
    bool ExchangeEnabled = true;
    int ExchangeInterval = 15;
    bool ExchangeNotifications = true;
    bool AddToCartOption = false; // nothing sets it; the add-to-cart dialog reads it
    int BaseCurrencyId = 0;
    QString BaseCurrencyShortName = QStringLiteral("₽");
    QString BaseCurrencyCode = QStringLiteral("RUB");
    int SchemaVersion = 0;
    int MemberId = 0;
    QString CompanyName;
    QString CompanyAddress;
    QString CompanyPhone;
    QString CompanyFax;
    QString CompanyEmail;
    QString CompanyWebSite;
    QString Const22;
    QString CatalogTitle;
    int ProductMaxImages = 3;
    bool ImageFileNameTranslit = false;
    bool ShowProductsCount = false;
    bool OptionProducts = false;
    bool SetProducts = false;
    QString ProductTypeSignField = QStringLiteral("None");
    bool RelatedProducts = false;
    QString RelatedModuleNames;
    int RelatedModulesCount = 0;
    bool PricingMode = false;
    QString ProductDetailTemplate = QStringLiteral("[@FNAME]");
    int DefaultPriceAttr = 4;
    int ProductViewportId = 7;
    bool CurrencyAutoUpdate = false;
    QString Const34;

private:
    QString ReadColumn(int key, const char* column);
    void Replace(int key, const QString& value, const QString* blob, bool enciphered);

public:
    // The key's cached value as a window's control holds it: a flag "1" or "0", a number in
    // digits, a text as it is; empty for a key the cache does not keep.
    QString CachedText(int key) const;
};

// The store of the process, without connection until the main window gives it one.
TAppConst& AppConst();

// The one-time conversion of older attribute-list and price texts. The catalog installs it;
// until then it does nothing.
using TLegacyConversion = void (*)(TNativeConnection* connection);
void SetLegacyConversion(TLegacyConversion conversion);
void ConvertLegacyXmlValues(TNativeConnection* connection);

} // namespace kv
