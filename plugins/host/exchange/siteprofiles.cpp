/*
 * Gives access by key to the settings of the current site profile, and loads, stores and deletes
 * entries of the whole list, which is kept as one text in the application's constants. Reads of a
 * single value meet in SiteProfileValue, which supplies the default from a fixed table when the
 * profile lacks the key. The record filled in by LoadSiteProfiles has to travel with the list to
 * the next store or delete, because the write is compared with it. Both writing calls signal
 * Stored last, so a listener that reloads finds the new list.
 */
#include "plugins/host/exchange/siteprofiles.h"

#include "app/config/appconst.h"
#include "plugins/api/uprofilexml.h"
#include "app/data/nativetransaction.h"
#include "app/routines.h"
#include "plugins/host/pluginoptions.h"

#include <QHash>

namespace kv {

namespace {

const QHash<QString, QString>& Defaults()
{
    static const QHash<QString, QString> defaults = [] {
        QHash<QString, QString> d{
            {QStringLiteral("script-addr"), QString::fromUtf16(kDefaultScriptPath)},
            {QStringLiteral("upload-record-count"), QStringLiteral("1000")},
            {QStringLiteral("upload-delay"), QStringLiteral("0")},
            {QStringLiteral("download-orders"), QStringLiteral("1")},
            {QStringLiteral("download-clients"), QStringLiteral("0")},
            {QStringLiteral("client-search-key-field"), QStringLiteral("0")},
            {QStringLiteral("attr-number"), QStringLiteral("FNUMBER")},
            {QStringLiteral("attr-currency"), QStringLiteral("0")},
            {QStringLiteral("attr-price"), QStringLiteral("FPRICE")},
            {QStringLiteral("attr-state"), QStringLiteral("FSTATE")},
            {QStringLiteral("visible-all-products"), QStringLiteral("1")},
            {QStringLiteral("visible-all-products-day"), QStringLiteral("0")},
            {QStringLiteral("relatedproducts-upload"), QStringLiteral("0")},
            {QStringLiteral("images-upload"), QStringLiteral("1")},
            {QStringLiteral("images-upload-state"), QStringLiteral("0")},
            {QStringLiteral("seo-word-type"), QStringLiteral("0")},
            {QStringLiteral("seo-url-product"), QStringLiteral("product-[@FID]")},
            {QStringLiteral("seo-url-category"), QStringLiteral("category-[@FID]")},
            {QStringLiteral("seo-url-manufacturer"), QStringLiteral("manufacturer-[@FID]")},
            {QStringLiteral("subcategory-add-toparent"), QStringLiteral("0")},
            {QStringLiteral("category-state"), QStringLiteral("0")},
            {QStringLiteral("update-multifilter"), QStringLiteral("0")},
            {QStringLiteral("update_multifilter_price"), QStringLiteral("0")},
        };
        // These keys name attribute columns, and "None" stands for no attribute chosen. Without an
        // entry here their default would be an empty text.
        const QString none = QString::fromUtf16(kNoAttrColumn);
        for (const char* key : {"attr-brand", "attr-length", "attr-width", "attr-height", "attr-weight",
                                "attr-price-spec", "attr-price-spec-2"})
            d.insert(QLatin1String(key), none);
        // Makes the keys attr-price-level-1 to attr-price-level-5 and the same five for
        // attr-state-level.
        for (int level = 1; level <= 5; ++level) {
            d.insert(QStringLiteral("attr-price-level-%1").arg(level), none);
            d.insert(QStringLiteral("attr-state-level-%1").arg(level), none);
        }
        return d;
    }();
    return defaults;
}

} // namespace

QString SiteProfileDefault(const QString& key)
{
    return Defaults().value(key);
}

QString SiteProfileValue(const TProfileXML& profiles, const QString& key)
{
    return profiles.GetValue(key, SiteProfileDefault(key));
}

bool SiteProfileFlag(const TProfileXML& profiles, const QString& key)
{
    return SiteProfileValue(profiles, key) == QLatin1String("1");
}

int SiteProfileNumber(const TProfileXML& profiles, const QString& key)
{
    bool ok = false;
    // A text such as "abc" or an empty one fails to convert, so upload-record-count then gives
    // 1000. A key whose default is no number either gives 0.
    const int value = SiteProfileValue(profiles, key).toInt(&ok);
    return ok ? value : SiteProfileDefault(key).toInt();
}

void SetSiteProfileFlag(TProfileXML& profiles, const QString& key, bool on)
{
    // Off is written as "0" and not left out: a missing images-upload would read as its default
    // "1" and be on again.
    profiles.SetValue(key, on ? QStringLiteral("1") : QStringLiteral("0"));
}

QString WriteCommaList(const QStringList& items)
{
    return ListToDelimitedText(items, QLatin1Char(','));
}

QStringList ReadCommaList(const QString& text)
{
    return DelimitedTextToList(text, QLatin1Char(','));
}

QString CommaListValue(const QStringList& items, const QString& name)
{
    // The equals sign belongs to the prefix, so looking for "price" does not hit "price2=5". Case
    // counts, the first match wins, and "a=b=c" gives "b=c" for "a".
    const QString prefix = name + QLatin1Char('=');
    for (const QString& item : items)
        if (item.startsWith(prefix))
            return item.mid(prefix.size());
    return QString();
}

void LoadSiteProfiles(TNativeConnection* connection, TProfileXML& profiles, TConstShown* shown)
{
    const TConstShown stored = TAppConst(connection).ReadShownBlob(kcSiteProfiles);
    // Handed out before the text is parsed, so the caller has the stored text even when
    // LoadFromText raises.
    if (shown)
        *shown = stored;
    profiles.LoadFromText(stored.Text);
}

namespace {

void WriteSiteProfiles(TNativeConnection* connection, const TProfileXML& profiles, TConstShown& shown)
{
    // An empty list is stored as an empty text, which LoadSiteProfiles reads back as no profiles.
    TAppConst(connection).WriteShownBlob(kcSiteProfiles, shown,
                                         profiles.Count() == 0 ? QString() : profiles.SaveToText(),
                                         QString::fromUtf16(sSiteProfilesCaption));
}

} // namespace

TSiteProfilesNotifier& SiteProfilesNotifier()
{
    static TSiteProfilesNotifier notifier;
    return notifier;
}

void StoreSiteProfiles(TNativeConnection* connection, const TProfileXML& profiles, TConstShown& shown)
{
    // A refused write raises here, so no Stored signal goes out for a list that was not saved.
    WriteSiteProfiles(connection, profiles, shown);
    emit SiteProfilesNotifier().Stored();
}

void DeleteSiteProfile(TNativeConnection* connection, TProfileXML& profiles, int index, TConstShown& shown)
{
    // An index outside the list is ignored: nothing is written and no signal is sent.
    if (index < 0 || index >= profiles.Count())
        return;
    // The window's list and what it read change only once the stored list lost the profile.
    TProfileXML remaining;
    // The copy is made through the text form, so the deletion can be tried without touching the
    // caller's list.
    remaining.LoadFromText(profiles.SaveToText());
    remaining.DeleteProfile(index);
    TConstShown written = shown;
    // The list and the options numbered by profile position change in one transaction. With only
    // one of them saved, options would belong to the wrong profile.
    TNativeTransaction tx(connection);
    WriteSiteProfiles(connection, remaining, written);
    RenumberPluginProfileOptions(connection, index);
    tx.Commit();
    // Reached only after the commit. An exception earlier leaves both the caller's list and its
    // comparison text as they were.
    shown = written;
    profiles.DeleteProfile(index);
    emit SiteProfilesNotifier().Stored();
}

} // namespace kv
