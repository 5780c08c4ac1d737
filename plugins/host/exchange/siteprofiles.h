#pragma once

// The site profiles: one shop site (or catalog application) each, all kept as one enciphered
// profile-list text under settings key 700. Keys, their defaults and the comma lists some of
// them hold; reading and writing the whole list.

#include <QObject>
#include <QString>
#include <QStringList>

namespace kv {

class TNativeConnection;
class TProfileXML;
struct TConstShown;

// Profile kinds (the attribute "mode"), fixed when the profile is made.
enum TSiteProfileMode : int { spmShopSite = 0, spmAndroid = 1, spmCrossPlatform = 2 };

// The script path after the site address when the profile names none.
inline constexpr const char16_t* kDefaultScriptPath = u"index.php?route=update/catalog";
// The column value of a pick list that names no attribute.
inline constexpr const char16_t* kNoAttrColumn = u"None";

// A key's default: the listed default of the profile keys, "" for any other key.
QString SiteProfileDefault(const QString& key);
// The current profile's value of the key, its default when missing.
QString SiteProfileValue(const TProfileXML& profiles, const QString& key);
// A flag counts as set exactly when its text is "1".
bool SiteProfileFlag(const TProfileXML& profiles, const QString& key);
// A number key; its default when the text does not convert.
int SiteProfileNumber(const TProfileXML& profiles, const QString& key);
void SetSiteProfileFlag(TProfileXML& profiles, const QString& key, bool on);

// Comma texts: items joined by ","; an item holding a blank, a comma or a double quote is put
// in double quotes with inner quotes doubled. Reading also ends an unquoted item at a blank.
QString WriteCommaList(const QStringList& items);
QStringList ReadCommaList(const QString& text);
// The value of "name=value" items of a comma list; "" when none holds the name.
QString CommaListValue(const QStringList& items, const QString& name);

// Loads key 700 (deciphered) into `profiles`; an empty key is an empty list. A text that is no
// profile list raises EProfileXMLError. `shown`, when given, takes the stored text: what the
// list's writes are compared with.
void LoadSiteProfiles(TNativeConnection* connection, TProfileXML& profiles, TConstShown* shown = nullptr);
// Writes the list to key 700 enciphered (no profile stores an empty text) through the guarded
// save: refused (EEditConflict, nothing written) when another program stored another list since
// `shown` was read, unless the very list written; once written, `shown` is the new text.
void StoreSiteProfiles(TNativeConnection* connection, const TProfileXML& profiles, TConstShown& shown);
// Removes the profile and stores the list at once, compared as StoreSiteProfiles; the plug-in
// options kept under the profiles' positions move down with them in the same transaction.
void DeleteSiteProfile(TNativeConnection* connection, TProfileXML& profiles, int index, TConstShown& shown);
// The caption a refusal names.
inline constexpr const char16_t* sSiteProfilesCaption = u"Профили сайтов";

// Says when the stored list has changed (after the two calls above), so what shows the
// profiles elsewhere follows at once.
class TSiteProfilesNotifier : public QObject {
    Q_OBJECT
signals:
    void Stored();
};
TSiteProfilesNotifier& SiteProfilesNotifier();

} // namespace kv
