/*
 * Keeps the program's settings in the table tconst and a typed copy of the known ones in the
 * store's members. Load fills the members from the rows, then brings the schema up to date and
 * reads the base currency. Each write goes to the table first and then through SetValueFromText,
 * so members and rows follow the same parsing rules. The column fenc says per row whether its text
 * is enciphered, which lets plain and enciphered rows stand side by side. The Shown methods add a
 * comparison with the text the user was editing, so that another program's change is not
 * overwritten unnoticed.
 */
#include "app/config/appconst.h"

#include "app/config/applicationuser.h"
#include "app/data/unativesqlfirebird.h"
#include "app/start/schemaupgrade.h"
#include "app/uattrsetup.h"
#include "app/config/appcipher.h"
#include "app/data/guardedupdate.h"
#include "app/data/nativetransaction.h"
#include "app/data/recordchanges.h"

namespace kv {

namespace {

// Text that is no integer, the empty text included, gives the default: with default 15, "20" gives
// 20 and "abc" gives 15.
int ParseInteger(const QString& text, int parseDefault)
{
    bool ok = false;
    const int value = text.toInt(&ok);
    return ok ? value : parseDefault;
}

// A Boolean key is true exactly when its text is the integer 1.
bool ParseBool(const QString& text, bool parseDefault)
{
    // The default passes through the same comparison as 1 or 0. With default true, an empty text
    // is true, while "0" and "2" are both false because they are integers other than 1.
    return ParseInteger(text, parseDefault ? 1 : 0) == 1;
}

// The long-text key's row keeps an empty value beside its enciphered blob, and the empty
// text is no cipher text: it reads as empty instead of failing the whole load.
QString Decipher(const QString& text)
{
    return text.isEmpty() ? text : DecryptAppString(text);
}

// The keys Load takes into members. The list has to match the cases of SetValueFromText: a key
// with a case there but missing here would keep its initial value after a start, although its row
// exists.
bool IsCachedKey(int key)
{
    switch (key) {
    case kcSchemaVersion: case kcCatalogTitle: case kcCompanyName: case kcCompanyAddress:
    case kcCompanyPhone: case kcCompanyFax: case kcCompanyEmail: case kcCompanyWebSite: case kcConst22:
    case kcConst34: case kcProductMaxImages: case kcRelatedProducts: case kcOptionProducts:
    case kcRelatedModuleNames: case kcShowProductsCount: case kcPricingMode: case kcRelatedModulesCount:
    case kcSetProducts: case kcProductTypeSignField: case kcImageFileNameTranslit: case kcCurrencyAutoUpdate:
    case kcExchangeEnabled: case kcExchangeInterval: case kcExchangeNotifications: case kcDefaultPriceAttr:
        return true;
    default:
        return false;
    }
}

// Returns a reference to the one stored conversion, so SetLegacyConversion can assign through it.
// It is null until one is installed.
TLegacyConversion& LegacyConversion()
{
    static TLegacyConversion conversion = nullptr;
    return conversion;
}

// The database side of the upgrade, over the store's connection.
class StoreUpgradeTarget : public TUpgradeTarget {
public:
    explicit StoreUpgradeTarget(TAppConst& store) : m_store(store) {}

    void ExecUpgradeSQL(const QString& sql) override { m_store.ExecUpgradeSQL(sql); }

    std::optional<qint64> SelectInteger(const QString& sql) override
    {
        auto q = CreateNativeQuery(m_store.Connection);
        // Upgrade statements arrive as finished text with no values to bind, so parameter checking
        // is switched off before the text is set.
        q->SetParamCheck(false);
        q->SetSQL(sql);
        q->Open();
        // No row and an empty field both give nullopt, which keeps "nothing found" apart from a
        // stored 0.
        if (q->Eof() || q->GetFieldString(0).isEmpty())
            return std::nullopt;
        return q->GetFieldString(0).toLongLong();
    }

    qint64 NextValue(const QString& sequence) override { return m_store.Connection->GetNextValue(sequence); }

    int RegisterRight(const QString& name, const QString& title, int type) override
    {
        TApplicationUser user(m_store.Connection);
        return user.RegisterRight(name, title, type);
    }

    void AddNewAttribute(const QString& title, TAttrDataType dataType, TAttrKind kind, const QString& fieldName) override
    {
        // The qualification is needed: inside this class the plain name would find this method,
        // not the free function.
        kv::AddNewAttribute(m_store.Connection, title, dataType, kind, fieldName);
    }

    // Goes through the store so that the row and the cached SchemaVersion move together; the row
    // is written enciphered.
    void StoreSchemaVersion(int version) override { m_store.WriteInteger(kcSchemaVersion, version, true); }

private:
    TAppConst& m_store;
};

} // namespace

void TAppConst::Load()
{
    {
        // The query lives in its own block, so it is gone before the upgrade below starts to
        // change the schema.
        auto q = CreateNativeQuery(Connection);
        q->SetSQL(QStringLiteral("select fid, fvalue, fenc from tconst order by fid"));
        q->Open();
        while (!q->Eof()) {
            // Rows of other keys are not deciphered: one that cannot be read must not stop the load.
            const int key = q->GetFieldInteger(0);
            if (IsCachedKey(key)) {
                const QString value = q->GetFieldString(1);
                SetValueFromText(key, q->GetFieldInteger(2) == 1 ? Decipher(value) : value);
            }
            q->Next();
        }
    }
    // Has to follow the loop, since the upgrade starts from the SchemaVersion just read. The
    // currency comes last and so reads its table in the upgraded state.
    UpgradeSchema();
    LoadBaseCurrency();
}

// The base currency is the one whose rate is 1. Without such a row the three members keep what
// they held.
void TAppConst::LoadBaseCurrency()
{
    auto q = CreateNativeQuery(Connection);
    q->SetSQL(QStringLiteral("select first 1 FID, FSHNAME, FCHARCODE from TCURRENCY WHERE FVALUE=1"));
    q->Open();
    if (!q->Eof()) {
        BaseCurrencyId = q->GetFieldInteger(0);
        BaseCurrencyShortName = q->GetFieldString(1);
        BaseCurrencyCode = q->GetFieldString(2);
    }
}

// One column of the key's row, deciphered when the row says so; '' without a row.
QString TAppConst::ReadColumn(int key, const char* column)
{
    auto q = CreateNativeQuery(Connection);
    // A column name cannot be a bound parameter, so it is put into the text; the callers pass only
    // the two literals "fvalue" and "fvalueblob". The key is bound.
    q->SetSQL(QStringLiteral("select first 1 fid, %1, fenc from tconst where fid=:pid").arg(QLatin1String(column)));
    q->SetParamIntegerByName(QStringLiteral("pid"), key);
    q->Open();
    if (q->Eof())
        return QString();
    const QString value = q->GetFieldString(1);
    return q->GetFieldInteger(2) == 1 ? Decipher(value) : value;
}

// Asks the database on each call and leaves the cached members as they are.
QString TAppConst::ReadValue(int key)
{
    return ReadColumn(key, "fvalue");
}

QString TAppConst::ReadBlob(int key)
{
    return ReadColumn(key, "fvalueblob");
}

// One statement replaces the row, so a failing write leaves the old value in place.
void TAppConst::Replace(int key, const QString& value, const QString* blob, bool enciphered)
{
    auto q = CreateNativeQuery(Connection);
    // A key holds either a short value or a blob: writing one blanks the other, so no outdated
    // text stays behind in the unused column. The single fenc flag then describes whichever column
    // is filled. When a blob is given, the value argument is ignored.
    if (blob) {
        q->SetSQL(QStringLiteral("UPDATE OR INSERT INTO tconst (fid, fvalue, fvalueblob, fenc) "
                                 "values (:pid, '', :pvalueblob, :penc) MATCHING (fid)"));
        q->SetParamStringByName(QStringLiteral("pvalueblob"), enciphered ? EncryptAppString(*blob) : *blob);
    } else {
        q->SetSQL(QStringLiteral("UPDATE OR INSERT INTO tconst (fid, fvalue, fvalueblob, fenc) "
                                 "values (:pid, :pvalue, NULL, :penc) MATCHING (fid)"));
        q->SetParamStringByName(QStringLiteral("pvalue"), enciphered ? EncryptAppString(value) : value);
    }
    q->SetParamIntegerByName(QStringLiteral("pid"), key);
    q->SetParamIntegerByName(QStringLiteral("penc"), enciphered ? 1 : 0);
    q->ExecSQL();
}

void TAppConst::WriteValue(int key, const QString& text, bool enciphered)
{
    // The row first, the member second: when the write throws, the member still agrees with the
    // table.
    Replace(key, text, nullptr, enciphered);
    SetValueFromText(key, text);
}

void TAppConst::WriteBool(int key, bool value, bool enciphered)
{
    WriteValue(key, value ? QStringLiteral("1") : QStringLiteral("0"), enciphered);
}

void TAppConst::WriteInteger(int key, int value, bool enciphered)
{
    WriteValue(key, QString::number(value), enciphered);
}

void TAppConst::WriteBlob(int key, const QString& text, bool enciphered)
{
    Replace(key, QString(), &text, enciphered);
    SetValueFromText(key, text);
}

// Starts each requested key with its cached text and Stored false, then overwrites those that have
// a row. A key without a row thus shows its current default, and WriteCompared can later tell
// "never stored" from "deleted meanwhile". The cached members are refreshed along the way.
std::map<int, TConstShown> TAppConst::ReadShown(const std::vector<int>& keys)
{
    std::map<int, TConstShown> shown;
    for (int key : keys)
        shown[key] = {CachedText(key), false};
    auto q = CreateNativeQuery(Connection);
    q->SetSQL(QStringLiteral("select fid, fvalue, fenc from tconst order by fid"));
    q->Open();
    for (; !q->Eof(); q->Next()) {
        const auto it = shown.find(q->GetFieldInteger(0));
        // Skipped before deciphering, so an unreadable row of a key nobody asked for cannot fail
        // the read.
        if (it == shown.end())
            continue;
        const QString value = q->GetFieldString(1);
        it->second = {q->GetFieldInteger(2) == 1 ? Decipher(value) : value, true};
        SetValueFromText(it->first, it->second.Text);
    }
    return shown;
}

void TAppConst::WriteShown(int key, TConstShown& shown, const QString& text, const QString& caption)
{
    WriteCompared(key, shown, text, caption, false);
}

// Unlike ReadShown it neither falls back to a cached text nor refreshes the members; a missing row
// gives an empty text with Stored false.
TConstShown TAppConst::ReadShownBlob(int key)
{
    auto q = CreateNativeQuery(Connection);
    q->SetSQL(QStringLiteral("select fvalueblob, fenc from tconst where fid=:pid"));
    q->SetParamIntegerByName(QStringLiteral("pid"), key);
    q->Open();
    if (q->Eof())
        return {QString(), false};
    const QString value = q->GetFieldString(0);
    return {q->GetFieldInteger(1) == 1 ? Decipher(value) : value, true};
}

void TAppConst::WriteShownBlob(int key, TConstShown& shown, const QString& text, const QString& caption)
{
    WriteCompared(key, shown, text, caption, true);
}

// Writes only if the row still holds what the user saw, or already holds the new text. With "3"
// shown and "7" entered, a stored "3" or "7" lets the write go on, while a stored "5" raises
// EEditConflict. A refusal throws before Commit and leaves shown unchanged, so the caller keeps
// the text it compared against.
void TAppConst::WriteCompared(int key, TConstShown& shown, const QString& text, const QString& caption, bool blob)
{
    TNativeTransaction scope(Connection);
    {
        // WITH LOCK: no other program changes the row between this look and the write.
        auto q = CreateNativeQuery(Connection);
        q->SetSQL(QStringLiteral("select %1, fenc from tconst where fid=:pid WITH LOCK")
                      .arg(blob ? QStringLiteral("fvalueblob") : QStringLiteral("fvalue")));
        q->SetParamIntegerByName(QStringLiteral("pid"), key);
        q->Open();
        // A write and a refusal are announced like a guarded record's: the pages showing the
        // setting read it again.
        if (q->Eof()) {
            // A missing row is a deletion only if one was there when the text was shown. Otherwise
            // the key was never stored, and Replace below inserts its first row.
            if (shown.Stored) {
                AnnounceRecordChange(QLatin1String(kConstTable), key, TRecordChange::Deleted);
                throw EEditedRecordDeleted();
            }
        } else {
            const QString value = q->GetFieldString(0);
            const QString stored = q->GetFieldInteger(1) == 1 ? Decipher(value) : value;
            // A key without a row showed its default: a row another program made since with
            // another text is its change as well.
            if (stored != shown.Text && stored != text) {
                AnnounceRecordChange(QLatin1String(kConstTable), key, TRecordChange::RefusedChangedByOther);
                throw EEditConflict({caption});
            }
        }
    }
    if (blob)
        Replace(key, QString(), &text, true);
    else
        Replace(key, text, nullptr, true);
    // Commit comes before the announcement because listeners read the setting again and must find
    // the new value. The member and shown change last, so a failed commit leaves both at the old
    // text; afterwards shown is the basis for the next comparison.
    scope.Commit();
    AnnounceRecordChange(QLatin1String(kConstTable), key, TRecordChange::Changed);
    SetValueFromText(key, text);
    shown = {text, true};
}

// The reverse of SetValueFromText: flags become "1" or "0" and numbers decimal text, so the result
// parses back to the same value. A key without a case gives an empty text.
QString TAppConst::CachedText(int key) const
{
    const auto flag = [](bool on) { return on ? QStringLiteral("1") : QStringLiteral("0"); };
    switch (key) {
    case kcCatalogTitle: return CatalogTitle;
    case kcCompanyName: return CompanyName;
    case kcCompanyAddress: return CompanyAddress;
    case kcCompanyPhone: return CompanyPhone;
    case kcCompanyFax: return CompanyFax;
    case kcCompanyEmail: return CompanyEmail;
    case kcCompanyWebSite: return CompanyWebSite;
    case kcProductMaxImages: return QString::number(ProductMaxImages);
    case kcRelatedModuleNames: return RelatedModuleNames;
    case kcRelatedProducts: return flag(RelatedProducts);
    case kcOptionProducts: return flag(OptionProducts);
    case kcShowProductsCount: return flag(ShowProductsCount);
    case kcPricingMode: return flag(PricingMode);
    case kcRelatedModulesCount: return QString::number(RelatedModulesCount);
    case kcSetProducts: return flag(SetProducts);
    case kcProductTypeSignField: return ProductTypeSignField;
    case kcImageFileNameTranslit: return flag(ImageFileNameTranslit);
    case kcCurrencyAutoUpdate: return flag(CurrencyAutoUpdate);
    case kcExchangeEnabled: return flag(ExchangeEnabled);
    case kcExchangeInterval: return QString::number(ExchangeInterval);
    case kcExchangeNotifications: return flag(ExchangeNotifications);
    case kcDefaultPriceAttr: return QString::number(DefaultPriceAttr);
    default: return QString();
    }
}

// The one place where text becomes a member. Numbers and flags that cannot be parsed fall back to
// the default given in their case; keys without a case are ignored, so the write methods may pass
// any key.
void TAppConst::SetValueFromText(int key, const QString& text)
{
    switch (key) {
    case kcSchemaVersion: SchemaVersion = ParseInteger(text, 800); break;
    case kcCatalogTitle: CatalogTitle = text; break;
    case kcCompanyName: CompanyName = text; break;
    case kcCompanyAddress: CompanyAddress = text; break;
    case kcCompanyPhone: CompanyPhone = text; break;
    case kcCompanyFax: CompanyFax = text; break;
    case kcCompanyEmail: CompanyEmail = text; break;
    case kcCompanyWebSite: CompanyWebSite = text; break;
    case kcConst22: Const22 = text; break;
    case kcConst34: Const34 = text; break;
    case kcProductMaxImages: ProductMaxImages = ParseInteger(text, 3); break;
    case kcRelatedProducts: RelatedProducts = ParseBool(text, false); break;
    case kcOptionProducts: OptionProducts = ParseBool(text, false); break;
    case kcRelatedModuleNames: RelatedModuleNames = text; break;
    case kcShowProductsCount: ShowProductsCount = ParseBool(text, true); break;
    case kcPricingMode: PricingMode = ParseBool(text, false); break;
    case kcRelatedModulesCount: RelatedModulesCount = ParseInteger(text, 1); break;
    case kcSetProducts: SetProducts = ParseBool(text, false); break;
    case kcProductTypeSignField: ProductTypeSignField = text; break;
    case kcImageFileNameTranslit: ImageFileNameTranslit = ParseBool(text, false); break;
    case kcCurrencyAutoUpdate: CurrencyAutoUpdate = ParseBool(text, false); break;
    case kcExchangeEnabled: ExchangeEnabled = ParseBool(text, true); break;
    case kcExchangeInterval: ExchangeInterval = ParseInteger(text, 15); break;
    case kcExchangeNotifications: ExchangeNotifications = ParseBool(text, true); break;
    case kcDefaultPriceAttr: DefaultPriceAttr = ParseInteger(text, 4); break;
    default: break;
    }
}

// Returns whether the upgrade reported a result. The lookup indexes are ensured in either case, so
// a database that needed no upgrade gets them too.
bool TAppConst::UpgradeSchema()
{
    const std::unique_ptr<TUpgradeTarget> target = UpgradeTarget();
    const bool upgraded = RunSchemaUpgrade(*target, SchemaVersion).has_value();
    EnsureLookupIndexes(*target);
    return upgraded;
}

std::unique_ptr<TUpgradeTarget> TAppConst::UpgradeTarget()
{
    return std::make_unique<StoreUpgradeTarget>(*this);
}

void TAppConst::ExecUpgradeSQL(const QString& sql)
{
    auto q = CreateNativeQuery(Connection);
    q->SetParamCheck(false);
    q->SetSQL(sql);
    q->ExecSQL();
}

int TAppConst::AddDefaultView(const QString& title, int docType, int docSubtype)
{
    StoreUpgradeTarget target(*this);
    // Qualified to reach the free function of the same name, which does the work through the
    // upgrade target.
    return kv::AddDefaultView(target, title, docType, docSubtype);
}

int TAppConst::AddDefaultViewColumn(int view, const QString& title, const QString& field, int width, int align,
                                    int filterColumn, int footerTotal)
{
    StoreUpgradeTarget target(*this);
    return kv::AddDefaultViewColumn(target, view, title, field, width, align, filterColumn, footerTotal);
}

bool TAppConst::NeedsFirstStartConversion()
{
    // Compares the stored text itself, because the cached SchemaVersion is a number and any text
    // that is no integer has become 800 there.
    return ReadValue(kcSchemaVersion) == QLatin1String(kPreparedForConversion);
}

void TAppConst::RunFirstStartConversion()
{
    // Without the conversion installed the database stays marked: it must not pass for
    // converted when nothing was converted.
    if (!LegacyConversion())
        return;
    // The version is written only after the conversion returns. If it throws, the mark stays and
    // NeedsFirstStartConversion still answers true at the next start.
    ConvertLegacyXmlValues(Connection);
    WriteValue(kcSchemaVersion, QStringLiteral("800"), false);
}

TAppConst& AppConst()
{
    // The initialiser runs once, on the first call, and sets the suffix before the store exists,
    // so nothing is deciphered through the store without it. A configured cipher key shorter than
    // 56 bytes does take in part of the suffix, so values stored under such a key depend on this
    // text staying the same.
    static TAppConst& store = []() -> TAppConst& {
        // The store's own suffix of the cipher key text; the key constant alone fills the
        // 56 key bytes, so it changes no enciphered value.
        SetAppCipherKeySuffix(QStringLiteral("kvr10const8"));
        static TAppConst instance;
        return instance;
    }();
    return store;
}

void SetLegacyConversion(TLegacyConversion conversion)
{
    LegacyConversion() = conversion;
}

// Does nothing when no conversion is installed; it leaves the version mark to
// RunFirstStartConversion.
void ConvertLegacyXmlValues(TNativeConnection* connection)
{
    if (LegacyConversion())
        LegacyConversion()(connection);
}

} // namespace kv
