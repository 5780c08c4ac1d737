/*
 * Reads, writes and renumbers plug-in options in the Firebird table TCONSTPLUGIN, keyed by plug-in
 * GUID and option name. Reading and writing share one lookup that deciphers rows marked as
 * enciphered. A write can compare the row with what the plug-in read earlier and raises an
 * exception instead of overwriting another program's change. Renumbering relies on the numeric
 * suffix parser to find the options of a deleted profile and those after it.
 */
#include "plugins/host/pluginoptions.h"

#include "app/config/appcipher.h"
#include "app/data/guardedupdate.h"
#include "app/data/nativetransaction.h"
#include "app/data/unativesqlfirebird.h"

#include <algorithm>
#include <optional>
#include <vector>

namespace kv {

namespace {

// Makes an SQL string literal by doubling inner apostrophes: it's becomes 'it''s'. The renumbering
// block carries its values as text, so each one must pass through here.
QString Quoted(const QString& text)
{
    QString doubled = text;
    doubled.replace(QLatin1Char('\''), QLatin1String("''"));
    return QLatin1Char('\'') + doubled + QLatin1Char('\'');
}

} // namespace

int ProfileOptionIndex(const QString& name)
{
    const qsizetype bar = name.lastIndexOf(u'_');
    if (bar < 0)
        return -1;
    const QString digits = name.mid(bar + 1);
    // Leading zeros are refused, so an index turned back into text gives the same suffix: "run_0"
    // gives 0, "run_03" gives -1. Nine digits at most keep the value within an int.
    if (digits.isEmpty() || (digits.size() > 1 && digits.startsWith(u'0')) || digits.size() > 9)
        return -1;
    for (QChar c : digits)
        if (c < u'0' || c > u'9')
            return -1;
    return digits.toInt();
}

// `removed` must be 0 or more: names without a suffix yield -1 and are left out only because -1 is
// below it.
void RenumberPluginProfileOptions(TNativeConnection* connection, int removed)
{
    struct Option {
        QString guid, name;
        int index;
    };
    std::vector<Option> options;
    {
        auto query = CreateNativeQuery(connection);
        query->SetSQL(QStringLiteral("select uuid_to_char(FGUID) as G, FOPTIONNAME from TCONSTPLUGIN"));
        query->Open();
        while (!query->Eof()) {
            const QString name = query->FieldAsString(QStringLiteral("FOPTIONNAME"));
            const int index = ProfileOptionIndex(name);
            if (index >= removed)
                options.push_back({query->FieldAsString(QStringLiteral("G")), name, index});
            query->Next();
        }
    }
    if (options.empty())
        return;
    // Ascending order frees each name before the next option takes it. With 2 removed, "run_2" is
    // deleted, then "run_3" becomes "run_2" and "run_4" becomes "run_3".
    std::stable_sort(options.begin(), options.end(), [](const Option& a, const Option& b) { return a.index < b.index; });
    // One EXECUTE BLOCK carries all the changes as a single statement, so a failure in one undoes
    // the others too.
    QString block = QStringLiteral("EXECUTE BLOCK AS BEGIN\n");
    for (const Option& o : options) {
        const QString where = QStringLiteral(" WHERE FGUID=char_to_uuid(%1) AND FOPTIONNAME=%2;\n")
                                  .arg(Quoted(o.guid), Quoted(o.name));
        if (o.index == removed) {
            block += QStringLiteral("DELETE FROM TCONSTPLUGIN") + where;
        } else {
            const QString renamed = o.name.left(o.name.lastIndexOf(u'_') + 1) + QString::number(o.index - 1);
            block += QStringLiteral("UPDATE TCONSTPLUGIN SET FOPTIONNAME=%1").arg(Quoted(renamed)) + where;
        }
    }
    block += QStringLiteral("END");
    auto query = CreateNativeQuery(connection);
    query->SetSQL(block);
    query->ExecSQL();
}

namespace {

// The option's row (locked when asked); nullopt without one.
std::optional<QString> StoredOption(TNativeConnection* connection, const QString& guid, const QString& name, bool lock)
{
    auto query = CreateNativeQuery(connection);
    // WITH LOCK holds the row until the transaction ends, so the value compared is still the one
    // there when the write follows. Without a row there is nothing to lock.
    query->SetSQL(QStringLiteral("select first 1 FOPTIONVALUE,FENC from TCONSTPLUGIN where "
                                 "FGUID=char_to_uuid(:PGUID) and FOPTIONNAME=:POPTIONNAME")
                  + (lock ? QStringLiteral(" WITH LOCK") : QString()));
    query->SetParamStringByName(QStringLiteral("PGUID"), guid);
    query->SetParamStringByName(QStringLiteral("POPTIONNAME"), name);
    query->Open();
    if (query->Eof())
        return std::nullopt;
    const QString value = query->FieldAsString(QStringLiteral("FOPTIONVALUE"));
    // Only rows with FENC 1 are enciphered; others are returned as stored.
    return query->FieldAsInteger(QStringLiteral("FENC")) == 1 ? DecryptAppString(value) : value;
}

} // namespace

TPluginOptionRead ReadPluginOption(TNativeConnection* connection, const QString& guid, const QString& name)
{
    const std::optional<QString> stored = StoredOption(connection, guid, name, false);
    return stored ? TPluginOptionRead{*stored, true} : TPluginOptionRead{};
}

void WritePluginOption(TNativeConnection* connection, const QString& guid, const QString& name, const QString& value,
                       const TPluginOptionRead* read, const QString& caption)
{
    TNativeTransaction scope(connection);
    // Without `read` there is nothing to compare with, and the value replaces whatever is stored.
    if (read) {
        const std::optional<QString> stored = StoredOption(connection, guid, name, true);
        if (!stored && read->Stored)
            throw EEditedRecordDeleted();
        // An option without a row was read as the plug-in's default: a row another program made
        // since with another text is its change as well.
        if (stored && *stored != read->Text && *stored != value)
            throw EEditConflict({caption.isEmpty() ? name : caption});
    }
    auto query = CreateNativeQuery(connection);
    // Covers both a first write and a change. FENC is set to 1 along with the enciphered text,
    // which also converts a row that was stored plain.
    query->SetSQL(QStringLiteral(
        "UPDATE OR INSERT INTO TCONSTPLUGIN(FGUID,FOPTIONNAME,FOPTIONVALUE,FENC) VALUES "
        "(char_to_uuid(:PGUID),:POPTIONNAME,:POPTIONVALUE,1) MATCHING (FGUID, FOPTIONNAME)"));
    query->SetParamStringByName(QStringLiteral("PGUID"), guid);
    query->SetParamStringByName(QStringLiteral("POPTIONNAME"), name);
    query->SetParamStringByName(QStringLiteral("POPTIONVALUE"), EncryptAppString(value));
    query->ExecSQL();
    scope.Commit();
}

} // namespace kv
