/*
 * Reads, edits and saves a client's row, creates, deletes and merges clients, and pushes their
 * site accounts and messages to the web sites they belong to. A loaded record keeps the values as
 * shown and, in m_read, the values as last read; Save and TakeStored compare the two with the
 * database, so another program's edits are noticed. Both lists rest on the one column order given
 * by ColumnValues. Site requests pick a profile by the account's address, build a JSON record and
 * judge the reply by its text. Database work that must hold together runs in a TNativeTransaction,
 * which needs its Commit to be reached.
 */
#include "documents/clients/uclientdata.h"

#include "app/config/appconst.h"
#include "app/config/applicationuser.h"
#include "app/clock.h"
#include "app/data/guardedwrite.h"
#include "app/data/nativetransaction.h"
#include "app/data/recordchanges.h"
#include "app/data/sharing.h"
#include "app/data/unativesqlfirebird.h"
#include "app/data/fbattachwatch.h"
#include "app/jsonrecords.h"
#include "app/routines.h"
#include "app/uhttprequest.h"
#include "plugins/api/uprofilexml.h"
#include "documents/data/documentdataclass.h"
#include "documents/clients/filelinkstorage.h"
#include "documents/data/sitesent.h"

#include <QDir>

#include <QRegularExpression>

namespace kv {

namespace {

// Indexed by TClientText, and walked by position in Load and Save. A new column needs the same
// place in the enum, here and in kTextCaptions, or values would land in another column.
const char* const kTextColumns[ctCount] = {"FADDR", "FADDR_POST", "FADDR_YUR", "FBANK_ADDR", "FBANK_BIK", "FBANK_KS", "FBANK_NAME", "FBANK_RS", "FBASIS_ACT", "FCLIENTFIO", "FCLIENTID", "FCOMMENTS", "FCOUNTRY", "FEMAIL", "FHTTP", "FINN", "FKPP", "FNAME", "FOGRN", "FOKONX", "FOKPO", "FORGBOS", "FORGBOSR", "FORGBOSR_POST", "FORGBOS_POST", "FORGBUH", "FORGBUHR", "FORGBUHR_POST", "FORGBUH_POST", "FOSB", "FPHONE", "FPRICEATTR", "FCOMMENTS1", "FREGION", "FTOWN", "FTOWNINDEX"};
// The fields as the card names them, for the message of an edit conflict.
const char16_t* const kTextCaptions[ctCount] = {u"Адрес", u"Почтовый адрес", u"Юр. адрес", u"Адрес банка", u"БИК", u"К/с", u"Банк", u"Р/с", u"Действует на основании", u"Контактное лицо", u"Код клиента", u"Примечание", u"Страна", u"Email", u"Сайт", u"ИНН", u"КПП", u"Наименование", u"ОГРН", u"ОКОНХ", u"ОКПО", u"Руководитель", u"Руководитель (в соглашениях)", u"Должность руководителя (в соглашениях)", u"Должность руководителя", u"Бухгалтер", u"Бухгалтер (в соглашениях)", u"Должность бухгалтера (в соглашениях)", u"Должность бухгалтера", u"ОСБ", u"Телефоны", u"Тип цены", u"Ценовая политика", u"Регион", u"Город", u"Индекс"};
// In the same order as kIntColumns below; an edit conflict in a number is reported under the
// caption of the same index.
const char16_t* const kIntCaptions[ciCount] = {u"Скидка/наценка", u"Вариант каталога", u"Тип клиента", u"Статус", u"Подписка на рассылку"};
const char* const kIntColumns[ciCount] = {"FDISCOUNT_TYPE", "FIDCATALOGVARIANT", "FORGSTATE", "FSTATUS", "FSUBSCRIBE"};
const char* const kFloatColumns[cfCount] = {"FDISCOUNT", "FOGRN_DATE"};
const QString kDefaultScript = QStringLiteral("index.php?route=update/catalog");
// Searched for literally in a site's reply, so an answer spelled with a space after the colon does
// not count as a confirmation.
const QString kConfirmed = QStringLiteral("\"error\":false");

// A site address as host (lower case, without "www.") and path (without the trailing "/").
struct SiteAddress {
    QString host;
    QString path;
};

SiteAddress SplitSiteAddress(const QString& text)
{
    QString s = text.trimmed();
    static const QRegularExpression scheme(QStringLiteral("^[A-Za-z][A-Za-z0-9+.-]*://"));
    s.remove(scheme);
    const qsizetype slash = s.indexOf(QLatin1Char('/'));
    SiteAddress a;
    a.host = (slash < 0 ? s : s.left(slash)).toLower();
    if (a.host.startsWith(QLatin1String("www.")))
        a.host.remove(0, 4);
    a.path = slash < 0 ? QString() : s.mid(slash);
    while (a.path.endsWith(QLatin1Char('/')))
        a.path.chop(1);
    return a;
}

struct SiteProfile {
    QString addr;
    QString pass;
    QString script;
    int searchKey = 0;
};

// Moves CurrentIndex, which GetValue reads from, and leaves it on this profile. A search key that
// isn't a number counts as 0.
SiteProfile ReadProfile(TProfileXML& profiles, int index)
{
    profiles.CurrentIndex = index;
    SiteProfile p;
    p.addr = profiles.GetValue(QStringLiteral("http-addr"), QString());
    p.pass = profiles.GetValue(QStringLiteral("http-pass"), QString());
    p.script = profiles.GetValue(QStringLiteral("script-addr"), kDefaultScript);
    bool ok = false;
    p.searchKey = profiles.GetValue(QStringLiteral("client-search-key-field"), QStringLiteral("0")).toInt(&ok);
    if (!ok)
        p.searchKey = 0;
    return p;
}

// A place in the list is the profile's index, so what FindSiteProfile returns can be handed to
// ReadProfile. Profiles without an address keep their place as empty texts.
QStringList ProfileAddresses(TProfileXML& profiles)
{
    QStringList list;
    for (int i = 0; i < profiles.Count(); ++i)
        list << ReadProfile(profiles, i).addr;
    return list;
}

// The profile serving the server, or the one of the index when the server is empty; -1 with
// the reply set when none serves it.
int ChooseProfile(TProfileXML& profiles, QString& server, int profileIndex, QString& reply)
{
    // The caller's server is filled in from the profile when it was blank, so afterwards it names
    // the site really used. With a blank server and an index out of range nothing matches and the
    // reply names no site.
    const QStringList addresses = ProfileAddresses(profiles);
    if (server.trimmed().isEmpty() && profileIndex >= 0 && profileIndex < addresses.size())
        server = addresses.at(profileIndex);
    const int found = FindSiteProfile(addresses, server);
    if (found < 0)
        reply = QString::fromUtf16(sNoProfileFor) + server;
    return found;
}

QString Execute(THTTPRequest& request)
{
    request.Execute();
    return request.GetResultText();
}

// A stored discount of 10 goes out as -10 for type 1 and as 10 for type 2; any other type gives 0.
// The early return for zero keeps type 1 from producing a negative zero.
double SignedDiscountValue(int type, double discount)
{
    if (discount == 0)
        return 0;
    if (type == 1)
        return -discount;
    if (type == 2)
        return discount;
    return 0;
}

// The query must select both FGUID and its text form under the alias fguidstr. The first is tested
// so that a row without a GUID gives an empty text.
QString GuidText(TNativeQuery& q)
{
    return q.FieldAsString(QStringLiteral("FGUID")).isEmpty() ? QString() : q.FieldAsString(QStringLiteral("fguidstr"));
}

} // namespace

const char* ClientTextColumn(TClientText field)
{
    return kTextColumns[field];
}

QString ClientTextCaption(TClientText field)
{
    return QString::fromUtf16(kTextCaptions[field]);
}

// Returns the names of the other clients that hold the number, each in quotation marks and ready
// for a message. An empty number is held by nobody, so clients without a code don't clash with
// each other. Pass the client's own id as exceptId, or it would be reported as its own duplicate.
QStringList ClientsWithNumber(TNativeConnection* connection, const QString& number, int exceptId)
{
    QStringList clients;
    if (number.isEmpty())
        return clients;
    auto q = CreateNativeQuery(connection);
    q->SetSQL(QStringLiteral(
        "select fid, fname from tadm_clients where fclientid = :pnumber and fid <> :pid order by fid"));
    q->SetParamStringByName(QStringLiteral("pnumber"), number);
    q->SetParamIntegerByName(QStringLiteral("pid"), exceptId);
    q->Open();
    while (!q->Eof()) {
        clients << QStringLiteral("«%1»").arg(q->GetFieldString(1));
        q->Next();
    }
    return clients;
}

bool ClientExists(TNativeConnection* connection, int id)
{
    auto q = CreateNativeQuery(connection);
    q->SetSQL(QStringLiteral("select count(*) from tadm_clients where fid = :pid"));
    q->SetParamIntegerByName(QStringLiteral("pid"), id);
    q->Open();
    return !q->Eof() && q->GetFieldInteger(0) > 0;
}

// ---- The record ---------------------------------------------------------------------------

TClientDataClass::TClientDataClass() : TVTGridDataClass(nullptr) {}

TClientDataClass::~TClientDataClass() = default;

// Writing an equal value is no edit: the modified flag stays as it is and no listener is called.
// The other two setters keep the same rule.
void TClientDataClass::SetText(TClientText field, const QString& value)
{
    if (m_texts[field] == value)
        return;
    m_texts[field] = value;
    SetModified(true);
}

void TClientDataClass::SetInt(TClientInt field, int value)
{
    if (m_ints[field] == value)
        return;
    m_ints[field] = value;
    SetModified(true);
}

void TClientDataClass::SetFloat(TClientFloat field, double value)
{
    if (m_floats[field] == value)
        return;
    m_floats[field] = value;
    SetModified(true);
}

// The listener is called on each call, for false as well as true and even when the flag doesn't
// change. With Notify off the flag still changes, only silently.
void TClientDataClass::SetModified(bool value)
{
    m_modified = value;
    if (Notify && m_onChange)
        m_onChange(this);
}

// Notify is off throughout, so the setters and the final SetModified(false) don't reach the
// listener. When the row is missing the method answers false, and the column values stay as they
// were before the call, but the id is already the new one and the extra fields and site accounts
// are read all the same.
bool TClientDataClass::Load(TNativeConnection* connection, int id)
{
    Notify = false;
    SetID(id);
    bool found = false;
    {
        auto q = CreateNativeQuery(connection);
        q->SetSQL(QStringLiteral("select first 1 * from  tadm_clients where fid=") + QString::number(id));
        q->Open();
        if (!q->Eof()) {
            found = true;
            for (int i = 0; i < ciCount; ++i)
                SetInt(TClientInt(i), q->FieldAsInteger(QLatin1String(kIntColumns[i])));
            SetDiscount(q->FieldAsFloat(QStringLiteral("FDISCOUNT")));
            // NULL is no date: 0.
            SetOgrnDate(q->FieldAsString(QStringLiteral("FOGRN_DATE")).isEmpty()
                            ? 0.0
                            : q->FieldAsFloat(QStringLiteral("FOGRN_DATE")));
            for (int i = 0; i < ctCount; ++i)
                SetText(TClientText(i), q->FieldAsString(QLatin1String(kTextColumns[i])));
            m_stateList.clear();
            SplitToStrings(QLatin1Char(','), q->FieldAsString(QStringLiteral("FSTATELIST")), m_stateList);
        }
    }
    // The base for later comparisons, taken through ColumnValues so that both sides have the same
    // form. It is empty when no row was found, which Save takes as nothing to compare with.
    m_read = found ? ColumnValues() : QVariantList();
    m_fields.Clear();
    if (m_fields.LoadFields(connection, kClientDocType)) {
        auto q = CreateNativeQuery(connection);
        q->SetSQL(QStringLiteral("SELECT FIRST 1 * FROM TADM_CLIENTS_FIELDS WHERE FIDCLIENT=") + QString::number(id));
        q->Open();
        if (!q->Eof()) {
            for (int i = 0; i < m_fields.Count(); ++i) {
                TDocumentField* field = m_fields.GetField(i);
                const int column = q->FieldIndex(field->FieldName);
                // Only extra fields that are kept as columns are filled here, and only when the
                // table really has the column.
                if (field->FieldType != kDocFieldColumnKind || column < 0)
                    continue;
                const QString text = q->GetFieldString(column);
                // Tested first because a NULL read as a number would give 0 and show as a date or
                // a zero instead of an empty field. Dates and floats are then formatted from their
                // numbers, so the text doesn't depend on how the database prints them.
                if (text.isEmpty())
                    field->SetValue(text);
                else if (field->DataType == dfDate)
                    field->SetValue(DateToStrDotted(q->GetFieldFloat(column)));
                else if (q->GetFieldKind(column) == fkFloat)
                    field->SetValue(FloatToStrPoint(q->GetFieldFloat(column)));
                else
                    field->SetValue(text);
                field->SetModified(false);
            }
        }
    }
    m_fields.TakeAsRead();
    LoadWorkPlaces(connection);
    SetModified(false);
    Notify = true;
    return found;
}

namespace {

// A stored stock list in the form the record gives it.
QVariant NormalStateList(const QVariant& stored)
{
    // Save attaches this to FSTATELIST, so the stored text goes through the same split and join as
    // the record's own list. A difference in form alone then doesn't count as another user's
    // change.
    QStringList list;
    SplitToStrings(QLatin1Char(','), stored.toString(), list);
    return list.join(QLatin1Char(','));
}

} // namespace

// The order is fixed: the texts, the integers, the discount, the OGRN date, the stock list.
// SetColumnValues, Save, MergeCaption and MergeText all count positions in it, so a change here
// must be made in each of them.
QVariantList TClientDataClass::ColumnValues() const
{
    QVariantList values;
    for (const QString& text : m_texts)
        values << text;
    for (int value : m_ints)
        values << value;
    values << Discount() << OgrnDate() << m_stateList.join(QLatin1Char(','));
    return values;
}

// A list that is too short does no harm to the reading: a missing value comes back as an empty
// text or 0. The stock list is set without a setter, so a change in it alone doesn't raise the
// modified flag; TakeStored works the flag out afterwards.
void TClientDataClass::SetColumnValues(const QVariantList& values)
{
    int i = 0;
    for (int t = 0; t < ctCount; ++t, ++i)
        SetText(TClientText(t), values.value(i).toString());
    for (int n = 0; n < ciCount; ++n, ++i)
        SetInt(TClientInt(n), values.value(i).toInt());
    SetDiscount(values.value(i++).toDouble());
    SetOgrnDate(values.value(i++).toDouble());
    m_stateList.clear();
    SplitToStrings(QLatin1Char(','), values.value(i).toString(), m_stateList);
}

bool TClientDataClass::TakeStored(TNativeConnection* connection, TStoredMerge& merge, TStoredMerge* fields)
{
    // A second record reads the row as it is now, while this one keeps the user's edits. If the
    // row is gone, the method returns before anything here is changed.
    TClientDataClass stored;
    if (!stored.Load(connection, int(ID)))
        return false;
    // A card that was never read from a row has no base, so its present values serve as one and
    // none of them counts as the user's edit.
    const QVariantList read = m_read.isEmpty() ? ColumnValues() : m_read;
    merge = MergeStored(read, ColumnValues(), stored.ColumnValues());
    const TStoredMerge extra = MergeStoredFields(m_fields, stored.Fields());
    if (fields)
        *fields = extra;
    // The merged values are written silently, then the previous Notify is put back, so the
    // listener hears once, from SetModified below, and sees the finished state.
    const bool notify = Notify;
    Notify = false;
    SetColumnValues(merge.shown);
    m_read = merge.read;
    Notify = notify;
    // What still differs from the new base is an edit not yet saved. If the merge left the card
    // equal to the stored row and no extra field is changed, the card counts as unmodified.
    SetModified(ColumnValues() != m_read || m_fields.IsModified());
    return true;
}

namespace {

// Where the numbers and the stock list start in ColumnValues.
constexpr int kFirstInt = int(ctCount);
constexpr int kFirstFloat = int(ctCount) + int(ciCount);

} // namespace

// Translates a position in ColumnValues into the caption shown to the user. Past the integers,
// offset 0 is the discount, 1 the OGRN date and 2 the stock list; std::min maps a greater index to
// the last one.
QString TClientDataClass::MergeCaption(int index)
{
    if (index < ctCount)
        return QString::fromUtf16(kTextCaptions[index]);
    if (index < kFirstFloat)
        return QString::fromUtf16(kIntCaptions[index - kFirstInt]);
    static const char16_t* const kRest[] = {u"Скидка/наценка", u"Дата ОГРН", u"Склады"};
    return QString::fromUtf16(kRest[std::min(index - kFirstFloat, 2)]);
}

// A date of 0 stands for no date and is shown as an empty text, the counterpart of the NULL test
// in Load.
QString TClientDataClass::MergeText(int index, const QVariant& value)
{
    if (index == kFirstFloat + cfOgrnDate)
        return value.toDouble() == 0 ? QString() : DateToStrDotted(value.toDouble());
    if (index == kFirstFloat + cfDiscount)
        return FloatToStrPoint(value.toDouble());
    return value.toString();
}

// Writes the row under a check against the values read, then looks for a duplicate code, then
// writes the extra fields, and commits the three together. Each failure is raised as an exception
// before Commit, and m_read and the modified flag are then untouched, so the user's edits are
// still there for another try.
void TClientDataClass::Save(TNativeConnection* connection)
{
    const std::vector<int> fields = CheckedModifiedFields(connection, kClientDocType, m_fields, &m_fields.Unsaved);
    const QVariantList values = ColumnValues();
    // Gives an invalid value when there is no base of the same length. The loop further down turns
    // that into a column written without a comparison.
    const auto readAt = [&](int i) { return m_read.size() == values.size() ? m_read[i] : QVariant(); };
    // The legacy contact columns (fclientfio1 ... fdiscountcode) are no part of the card: they
    // are left as they are.
    std::vector<TGuardedColumn> columns;
    // Runs through the values in step with ColumnValues, so the columns must be pushed in exactly
    // that order. It also makes the column at ctClientNumber the client's code, which the
    // duplicate check looks up by that index.
    int i = 0;
    for (int t = 0; t < ctCount; ++t, ++i)
        columns.push_back({QLatin1String(kTextColumns[t]), QString::fromUtf16(kTextCaptions[t]), TGuardKind::Text,
                           readAt(i), values[i], QString(), nullptr});
    for (int n = 0; n < ciCount; ++n, ++i)
        columns.push_back({QLatin1String(kIntColumns[n]), QString::fromUtf16(kIntCaptions[n]), TGuardKind::Integer,
                           readAt(i), values[i], QString(), nullptr});
    columns.push_back({QStringLiteral("FDISCOUNT"), QStringLiteral("Скидка/наценка"), TGuardKind::Float, readAt(i),
                       values[i], QString(), nullptr});
    ++i;
    columns.push_back({QStringLiteral("FOGRN_DATE"), QStringLiteral("Дата ОГРН"), TGuardKind::Date, readAt(i), values[i],
                       QString(), nullptr});
    ++i;
    columns.push_back({QStringLiteral("FSTATELIST"), QStringLiteral("Склады"), TGuardKind::Text, readAt(i), values[i],
                       QString(), &NormalStateList});
    // A card not read from a stored row (a client not found) has nothing to compare with.
    for (TGuardedColumn& column : columns)
        if (!column.Read.isValid())
            column.Unchecked = &unchecked::NotStored;
    // The extra fields were checked above, before the transaction starts, so a refusal there costs
    // no open transaction or row lock.
    TNativeTransaction scope(connection);
    GuardedUpdate(connection, QStringLiteral("TADM_CLIENTS"), QStringLiteral("FID"), ID, columns);
    // A new code is written first and looked for afterwards, in the same transaction: two
    // programs giving one code to two clients at once then meet each other's unfinished row,
    // and the one that looks later waits for the other and sees its code (or the engine ends
    // the crossing wait of both for one of them). Duplicates stored earlier stay as they are.
    if (GuardedColumnChanged(columns[size_t(ctClientNumber)])) {
        // Declared outside the try block because the names are needed after it, for the message
        // about a code already taken.
        QStringList holders;
        try {
            holders = ClientsWithNumber(connection, ClientNumber(), ID);
        } catch (const std::exception& e) {
            if (!sharing::IsLockRefusal(e))
                throw;
            // Another program's change of a client with this code did not end within the row
            // lock's limit (or both programs gave the code at once): nothing is known of it yet.
            throw EDatabaseError(QString::fromUtf16(sClientNumberBusy).arg(ClientNumber()));
        }
        if (!holders.isEmpty())
            throw EDatabaseError(
                QString::fromUtf16(sClientNumberTaken).arg(ClientNumber(), holders.join(QStringLiteral(", ")))
                + QStringLiteral(" Изменения не сохранены и остались в окне."));
    }
    // In the same transaction as the row, so a failure here leaves the row's changes uncommitted
    // too.
    WriteDocFieldValues(connection, kClientDocType, ID, m_fields, fields,
                        QStringLiteral("TClientDataClass.SaveData(Update FieldList)"));
    scope.Commit();
    // Only after the commit do the written values become the base. Set earlier, a failed commit
    // would leave the card believing that the database holds its edits, and they would not be
    // written again.
    m_read = values;
    m_fields.TakeAsRead();
    SetModified(false);
}

int TClientDataClass::CreateClient(TNativeConnection* connection, const QString& number, const QString& name,
                                   bool loadAfter)
{
    // The default price type comes from the settings object registered on the connection, with a
    // fixed fallback when there is none.
    const auto* store = connection->FindObject<TAppConst>(QStringLiteral("const"));
    const int priceAttr = store ? store->DefaultPriceAttr : 4;
    int id = 0;
    {
        TNativeTransaction scope(connection);
        // The id is taken before the insert because an empty number is replaced by a code made
        // from it: id 57 gives "id0057".
        id = int(connection->GetNextValue(QStringLiteral("TADM_CLIENTS")));
        const QString code = number.isEmpty() ? QStringLiteral("id") + PadLeftZeros(QString::number(id), 4) : number;
        {
            auto q = CreateNativeQuery(connection);
            q->SetSQL(QStringLiteral(
                "INSERT INTO TADM_CLIENTS (FID,fstatus,FORGSTATE,FCLIENTID,FNAME,FADDR,FPHONE,FEMAIL,FCLIENTFIO,"
                "FDISCOUNT_TYPE,FDISCOUNT,FPRICEATTR,FCOMMENTS,FSUBSCRIBE) VALUES (:FID,:fstatus,:FORGSTATE,:FCLIENTID,"
                ":FNAME,:FADDR,:FPHONE,:FEMAIL,:FCLIENTFIO,:FDISCOUNT_TYPE,:FDISCOUNT,:FPRICEATTR,:FCOMMENTS,"
                ":FSUBSCRIBE) returning FID "));
            q->SetParamIntegerByName(QStringLiteral("FID"), id);
            q->SetParamIntegerByName(QStringLiteral("fstatus"), 0);
            q->SetParamIntegerByName(QStringLiteral("FORGSTATE"), 1);
            q->SetParamStringByName(QStringLiteral("FCLIENTID"), code);
            q->SetParamStringByName(QStringLiteral("FNAME"), name.isEmpty() ? QStringLiteral("Новый клиент") : name);
            // These columns start as empty texts instead of being left NULL.
            for (const char* column : {"FADDR", "FPHONE", "FEMAIL", "FCLIENTFIO", "FCOMMENTS"})
                q->SetParamStringByName(QLatin1String(column), QString());
            q->SetParamIntegerByName(QStringLiteral("FDISCOUNT_TYPE"), 0);
            q->SetParamFloatByName(QStringLiteral("FDISCOUNT"), 0);
            q->SetParamIntegerByName(QStringLiteral("FPRICEATTR"), priceAttr);
            q->SetParamIntegerByName(QStringLiteral("FSUBSCRIBE"), 0);
            q->ExecSQL();
        }
        // Looked for after the insert, as the card's save does.
        const QStringList holders = ClientsWithNumber(connection, code, id);
        // Raised before Commit, so the row just inserted isn't kept when its code is already in
        // use.
        if (!holders.isEmpty())
            throw EDatabaseError(QStringLiteral("Новый клиент не создан: код «%1» уже присвоен клиенту %2.")
                                     .arg(code, holders.join(QStringLiteral(", "))));
        // From here the record carries the new id. Without loadAfter that is all it takes over:
        // its other values stay as they were and don't describe the new client.
        SetID(id);
        auto q = CreateNativeQuery(connection);
        q->SetSQL(QStringLiteral(
            "INSERT INTO TCLIENT_TO_GROUP ( FIDCLIENT,FIDCLIENT_GROUP) VALUES (:FIDCLIENT, :FIDCLIENT_GROUP) "));
        q->SetParamIntegerByName(QStringLiteral("FIDCLIENT"), id);
        // Each new client is linked to group 0, within the same transaction as its row, so neither
        // exists without the other.
        q->SetParamIntegerByName(QStringLiteral("FIDCLIENT_GROUP"), 0);
        q->ExecSQL();
        scope.Commit();
        // A new client, committed: the open lists read what they list again. Within another's
        // transaction, that one's writer announces it once it has committed.
        if (!TNativeTransaction::Current(connection))
            AnnounceTableChange(QStringLiteral("TADM_CLIENTS"));
    }
    if (loadAfter)
        Load(connection, id);
    return id;
}

// Replaces the whole list, so it can be called again to refresh. It goes by the record's ID, which
// must be set first.
void TClientDataClass::LoadWorkPlaces(TNativeConnection* connection)
{
    m_workPlaces.Clear();
    auto q = CreateNativeQuery(connection);
    q->SetSQL(QStringLiteral("select * from tadm_workplace where fidadm_clients=:pid"));
    q->SetParamIntegerByName(QStringLiteral("pid"), ID);
    q->Open();
    while (!q->Eof()) {
        TClientWorkPlaceItem item;
        item.ID = q->FieldAsInteger(QStringLiteral("fid"));
        item.Locked = q->FieldAsInteger(QStringLiteral("flocked"));
        item.OrgName = q->FieldAsString(QStringLiteral("forgname"));
        item.ContactFio = q->FieldAsString(QStringLiteral("fcontactfio"));
        item.Addr = q->FieldAsString(QStringLiteral("faddr"));
        item.Email = q->FieldAsString(QStringLiteral("femail"));
        item.Phone = q->FieldAsString(QStringLiteral("fphone"));
        item.ServerName = q->FieldAsString(QStringLiteral("fserver_name"));
        item.Comments = q->FieldAsString(QStringLiteral("fcomments"));
        m_workPlaces.Add(item);
        q->Next();
    }
}

// Inserts the account at once, apart from the card's Save, and returns its id. The organisation
// name is the one the card holds now, edits not yet saved included.
int TClientDataClass::AddWorkPlace(TNativeConnection* connection, const QString& serverName,
                                   const QString& contactFio, const QString& email, const QString& phone,
                                   const QString& addr)
{
    const int id = int(connection->GetNextValue(QStringLiteral("TADM_WORKPLACE")));
    auto q = CreateNativeQuery(connection);
    q->SetSQL(QStringLiteral(
        "insert into tadm_workplace (fid,fidadm_clients,fappguid,ftype,forgname,fcontactfio,faddr,fphone,femail,"
        "fserver_name,fcomments) values (:fid,:fidadm_clients,GEN_UUID(),:ftype,:forgname,:fcontactfio,:faddr,"
        ":fphone,:femail,:fserver_name,:fcomments)"));
    q->SetParamIntegerByName(QStringLiteral("fid"), id);
    q->SetParamIntegerByName(QStringLiteral("fidadm_clients"), ID);
    q->SetParamIntegerByName(QStringLiteral("ftype"), 0);
    q->SetParamStringByName(QStringLiteral("forgname"), Name());
    q->SetParamStringByName(QStringLiteral("fcontactfio"), contactFio);
    q->SetParamStringByName(QStringLiteral("faddr"), addr);
    q->SetParamStringByName(QStringLiteral("fphone"), phone);
    q->SetParamStringByName(QStringLiteral("femail"), email);
    q->SetParamStringByName(QStringLiteral("fserver_name"), serverName);
    q->SetParamStringByName(QStringLiteral("fcomments"), QString());
    q->ExecSQL();
    // The list in memory gets the account only after the insert has gone through, so an exception
    // leaves the two in agreement.
    TClientWorkPlaceItem item;
    item.ID = id;
    item.OrgName = Name();
    item.ContactFio = contactFio;
    item.Addr = addr;
    item.Phone = phone;
    item.Email = email;
    item.ServerName = serverName;
    m_workPlaces.Add(item);
    return id;
}

// Written straight to the database and not kept in the record; BuildClientAddressJson reads the
// addresses from there.
int TClientDataClass::AddAddress(TNativeConnection* connection, const QString& addr)
{
    const int id = int(connection->GetNextValue(QStringLiteral("TADM_CLIENTS_ADDR")));
    auto q = CreateNativeQuery(connection);
    q->SetSQL(QStringLiteral("insert into tadm_clients_addr (fid,fidadm_clients,fguid,faddr,fcomments) values "
                             "(:fid,:fidadm_clients,GEN_UUID(),:faddr,:fcomments)"));
    q->SetParamIntegerByName(QStringLiteral("fid"), id);
    q->SetParamIntegerByName(QStringLiteral("fidadm_clients"), ID);
    q->SetParamStringByName(QStringLiteral("faddr"), addr);
    q->SetParamStringByName(QStringLiteral("fcomments"), QString());
    q->ExecSQL();
    return id;
}

// The new contract starts without a discount or a policy text of its own, and with the fixed price
// and stock names "fprice" and "fstate". The date is passed as text in day.month.year form, which
// Firebird converts for the column.
int TClientDataClass::AddContract(TNativeConnection* connection, const QString& number, const QDate& date)
{
    const int id = int(connection->GetNextValue(QStringLiteral("TADM_CLIENTS_CONTRACT")));
    auto q = CreateNativeQuery(connection);
    q->SetSQL(QStringLiteral(
        "   insert into tadm_clients_contract (fid,fidadm_clients,fguid,fnumber,fdate,fdiscoint_value,"
        "fidcatalogvariant,fprice_type,fstate_type,fpricing)   values (:fid,:fidadm_clients,GEN_UUID(),:fnumber,"
        ":fdate,:fdiscoint_value,:fidcatalogvariant,:fprice_type,:fstate_type,:fpricing)"));
    q->SetParamIntegerByName(QStringLiteral("fid"), id);
    q->SetParamIntegerByName(QStringLiteral("fidadm_clients"), ID);
    q->SetParamStringByName(QStringLiteral("fnumber"), number);
    q->SetParamStringByName(QStringLiteral("fdate"), date.toString(QStringLiteral("dd.MM.yyyy")));
    q->SetParamFloatByName(QStringLiteral("fdiscoint_value"), 0);
    q->SetParamIntegerByName(QStringLiteral("fidcatalogvariant"), 0);
    q->SetParamStringByName(QStringLiteral("fprice_type"), QStringLiteral("fprice"));
    q->SetParamStringByName(QStringLiteral("fstate_type"), QStringLiteral("fstate"));
    q->SetParamStringByName(QStringLiteral("fpricing"), QString());
    q->ExecSQL();
    return id;
}

// ---- Marks and merge ------------------------------------------------------------------------

int CountMarkedClients(TNativeConnection* connection)
{
    // Marks belong to a member, so each user counts, deletes and clears only their own.
    auto q = CreateNativeQuery(connection);
    q->SetSQL(QStringLiteral("select count(fidclients) from  tbookmarkclients where fidmember=")
              + QString::number(CurrentMemberId(connection)));
    q->Open();
    return q->Eof() ? 0 : q->GetFieldInteger(0);
}

int DeleteMarkedClients(TNativeConnection* connection)
{
    // A client a document still names stays: the journals find documents through their
    // client and account.
    const QString member = QString::number(CurrentMemberId(connection));
    // The delete and the count that follows share one transaction, so the answer belongs to this
    // delete.
    TNativeTransaction scope(connection);
    {
        auto q = CreateNativeQuery(connection);
        // A document can name a client in two ways, directly or through one of its site accounts,
        // hence the two tests. A client with an account that is used in an order stays even if no
        // order names the client itself.
        q->SetSQL(QStringLiteral(
                      "DELETE FROM TADM_CLIENTS c where c.FID in (SELECT FIDCLIENTS FROM tbookmarkclients where "
                      "fidmember=%1) and not exists (select 1 from TADM_ORDER o where o.FIDADM_CLIENTS=c.FID) and "
                      "not exists (select 1 from TADM_ORDER o join TADM_WORKPLACE w on w.FID=o.FIDADM_WORKPLACE "
                      "where w.FIDADM_CLIENTS=c.FID)")
                      .arg(member));
        q->ExecSQL();
    }
    // Counts the member's marks that remain after the delete; the caller gets this as the number
    // of clients that stayed.
    const int stayed = CountMarkedClients(connection);
    scope.Commit();
    return stayed;
}

void UnmarkAllClients(TNativeConnection* connection)
{
    auto q = CreateNativeQuery(connection);
    q->SetSQL(QStringLiteral("DELETE FROM  tbookmarkclients where fidmember=")
              + QString::number(CurrentMemberId(connection)));
    q->ExecSQL();
}

// Moves the accounts, addresses, contracts and orders to the kept client before the old row is
// deleted, so none of them still names it. The ids must differ: with equal ones the updates change
// nothing and the delete removes the kept client. No transaction is opened here, so a caller that
// wants all or nothing brings its own, as MergeClientCards does.
void MergeClients(TNativeConnection* connection, int oldId, int newId)
{
    for (const char* table : {"tadm_workplace", "TADM_CLIENTS_ADDR", "tadm_clients_contract", "TADM_ORDER"}) {
        auto q = CreateNativeQuery(connection);
        q->SetSQL(QStringLiteral("update %1 set fidadm_clients = :pnewid where (fidadm_clients  = :poldfid)")
                      .arg(QLatin1String(table)));
        q->SetParamIntegerByName(QStringLiteral("pnewid"), newId);
        q->SetParamIntegerByName(QStringLiteral("poldfid"), oldId);
        q->ExecSQL();
    }
    auto q = CreateNativeQuery(connection);
    q->SetSQL(QStringLiteral("DELETE FROM TADM_CLIENTS WHERE FID =") + QString::number(oldId));
    q->ExecSQL();
}

namespace {

QString ClientNumberOf(TNativeConnection* connection, int id)
{
    auto q = CreateNativeQuery(connection);
    q->SetSQL(QStringLiteral("select FCLIENTID from TADM_CLIENTS where FID=:pid"));
    q->SetParamIntegerByName(QStringLiteral("pid"), id);
    q->Open();
    return q->Eof() ? QString() : q->GetFieldString(0);
}

QString ArchiveOf(const QString& folder, const QString& number)
{
    const QString name = ClientArchiveName(number);
    return name.isEmpty() ? QString() : QDir(folder).filePath(name + QStringLiteral(".zip"));
}

} // namespace

// Merges the rows first and joins the file archives only after the commit, since moved files can't
// be rolled back. False therefore means that some archive was not joined, while the clients
// themselves are merged already. When several archives fail, error keeps the last reason.
bool MergeClientCards(TNativeConnection* connection, const std::vector<int>& clientIds, int keptId,
                      const QString& attachFolder, QString& error)
{
    error.clear();
    std::vector<QString> mergedNumbers;
    const QString keptNumber = ClientNumberOf(connection, keptId);
    {
        TNativeTransaction scope(connection);
        for (int id : clientIds) {
            if (id == keptId)
                continue;
            // The number has to be read now, as MergeClients deletes the row that holds it and the
            // archive's name comes from it.
            mergedNumbers.push_back(ClientNumberOf(connection, id));
            MergeClients(connection, id, keptId);
        }
        scope.Commit();
    }
    if (attachFolder.isEmpty())
        return true;
    const QString keptArchive = ArchiveOf(attachFolder, keptNumber);
    bool ok = true;
    for (const QString& number : mergedNumbers) {
        const QString archive = ArchiveOf(attachFolder, number);
        // Different numbers can lead to one archive name, because replaced characters all become
        // "-". Joining an archive to itself would end with its deletion in MergeFrom, so that case
        // is passed over, as are clients without an archive.
        if (archive.isEmpty() || !QFileInfo::exists(archive) || archive == keptArchive)
            continue;
        // The kept client's number gives no usable file name, so there is nowhere to join the
        // files; the old archive stays where it is and the rest are still tried.
        if (keptArchive.isEmpty()) {
            error = QStringLiteral("Нет архива файлов клиента ") + keptNumber;
            ok = false;
            continue;
        }
        // Made anew for each archive, so its list of taken names includes what the previous round
        // added.
        TFileLinkStorage storage(keptArchive);
        if (!storage.MergeFrom(archive)) {
            error = storage.LastError();
            ok = false;
        }
    }
    return ok;
}

// Control characters are replaced as well as those ReplaceFileNameChars handles, so a tab in a
// number becomes "-". An empty result means that the number gives no archive, and callers must
// test for it; "." and ".." are refused because they name folders.
QString ClientArchiveName(const QString& clientNumber)
{
    QString name = ReplaceFileNameChars(clientNumber, QLatin1Char('-'));
    for (QChar& c : name)
        if (c.unicode() < 0x20 || c.unicode() == 0x7f)
            c = QLatin1Char('-');
    if (name.isEmpty() || name == QLatin1String(".") || name == QLatin1String(".."))
        return QString();
    return name;
}

// ---- Customer requests --------------------------------------------------------------------

int FindSiteProfile(const QStringList& profileAddresses, const QString& server)
{
    // Only profiles of the same host are compared, and among them the longest matching path wins.
    // With the profiles "shop" and "shop/ru", the server "shop/ru/new" goes to the second and
    // "shop/en" to the first.
    const SiteAddress target = SplitSiteAddress(server);
    if (target.host.isEmpty())
        return -1;
    int best = -1;
    // Starts below zero so that a profile with an empty path, of length 0, can still be chosen. Of
    // two equal paths the earlier profile stays.
    qsizetype bestLength = -1;
    for (int i = 0; i < profileAddresses.size(); ++i) {
        const SiteAddress p = SplitSiteAddress(profileAddresses.at(i));
        if (p.host.isEmpty() || p.host != target.host)
            continue;
        // The slash makes the match end at a whole part of the path: "/ru" serves "/ru/new" but
        // not "/rus".
        const bool pathMatches = p.path.isEmpty() || target.path == p.path
                                 || target.path.startsWith(p.path + QLatin1Char('/'));
        if (pathMatches && p.path.size() > bestLength) {
            best = i;
            bestLength = p.path.size();
        }
    }
    return best;
}

namespace {

// One JSON record per row of the client's list, the record's first pairs "id" and "uid".
QString ClientListJson(TNativeConnection* connection, const QString& sql, int clientId,
                       const std::function<void(TJsonRecords&, TNativeQuery&)>& addPairs)
{
    // The SQL must take the client as :pid and return FID, FGUID and fguidstr; addPairs adds
    // whatever else the list needs while the record is open, so it must not begin or end one
    // itself.
    TJsonRecords json;
    auto q = CreateNativeQuery(connection);
    q->SetSQL(sql);
    q->SetParamIntegerByName(QStringLiteral("pid"), clientId);
    q->Open();
    while (!q->Eof()) {
        json.BeginRecord();
        json.AddString(QStringLiteral("id"), q->FieldAsString(QStringLiteral("FID")));
        json.AddString(QStringLiteral("uid"), GuidText(*q));
        addPairs(json, *q);
        json.EndRecord();
        q->Next();
    }
    return json.GetText(true);
}

} // namespace

void BuildClientAddressJson(int clientId, QString& text, TNativeConnection* connection)
{
    text = ClientListJson(connection,
                          QStringLiteral("select ca.FID, ca.FGUID, ca.FADDR, uuid_to_char(ca.fguid) as fguidstr from "
                                         "TADM_CLIENTS_ADDR  ca where ca.FIDADM_CLIENTS =:pid"),
                          clientId, [](TJsonRecords& json, TNativeQuery& q) {
                              json.AddString(QStringLiteral("address"), q.FieldAsString(QStringLiteral("FADDR")));
                              // The program keeps the address as one text, so the separate parts
                              // are sent as empty values.
                              for (const char* key : {"city", "postcode", "zone", "country"})
                                  json.AddString(QLatin1String(key), QString());
                          });
}

void BuildClientContractJson(int clientId, QString& text, TNativeConnection* connection)
{
    text = ClientListJson(
        connection,
        QStringLiteral("select cc.*, uuid_to_char(cc.fguid) as fguidstr from TADM_CLIENTS_CONTRACT  cc where "
                       "cc.FIDADM_CLIENTS =:pid"),
        clientId, [](TJsonRecords& json, TNativeQuery& q) {
            // The JSON keys are the column names without their leading F. The discount is added
            // apart from them because its column is spelled FDISCOINT_VALUE while the key is
            // "discount_value".
            for (const char* column : {"number", "date", "price_type", "state_type"})
                json.AddString(QLatin1String(column), q.FieldAsString(QStringLiteral("F") + QLatin1String(column)));
            json.AddString(QStringLiteral("discount_value"),
                           FloatToStrPoint(q.FieldAsFloat(QStringLiteral("FDISCOINT_VALUE"))));
            json.AddString(QStringLiteral("pricing"), q.FieldAsString(QStringLiteral("FPRICING")));
            json.AddInteger(QStringLiteral("cv_id"), q.FieldAsInteger(QStringLiteral("FIDCATALOGVARIANT")));
        });
}

namespace {

// The request's fields pass and task come first.
void BeginSiteRequest(THTTPRequest& request, const QString& url, const QString& password, const QString& task)
{
    request.SetURL(url);
    request.AddField(QStringLiteral("pass"), password);
    request.AddField(QStringLiteral("task"), task);
}

} // namespace

namespace {

// The request's fields for a customer update or a message; the caller's request, so that a
// window can cancel it.
void FillCustomerUpdate(THTTPRequest& request, const QString& url, const QString& password, int searchKeyField,
                        const QString& records)
{
    // The records arrive as bare JSON objects, separated by commas if there are several; the
    // surrounding RecordSet array is added here and must not be part of them.
    BeginSiteRequest(request, url, password, QStringLiteral("update_customers"));
    request.AddField(QStringLiteral("state"), QStringLiteral("1"));
    request.AddField(QStringLiteral("search_key_field"), QString::number(searchKeyField));
    request.AddField(QStringLiteral("recordset"), QStringLiteral("customer"));
    request.AddField(QStringLiteral("jsondata"), QStringLiteral("{\"RecordSet\":[") + records + QStringLiteral("]}"));
}

void FillCustomerMessage(THTTPRequest& request, const QString& url, const QString& password, int searchKeyField,
                         const QString& record)
{
    // Unlike the customer update, the record goes out as it is, without a RecordSet around it.
    BeginSiteRequest(request, url, password, QStringLiteral("update_extension"));
    request.AddField(QStringLiteral("extension_name"), QStringLiteral("orders"));
    request.AddField(QStringLiteral("method_name"), QStringLiteral("customers_notify"));
    request.AddField(QStringLiteral("search_key_field"), QString::number(searchKeyField));
    request.AddField(QStringLiteral("recordset"), QStringLiteral("customer"));
    request.AddField(QStringLiteral("jsondata"), record);
}

// The request run; false when the site gave no answer of status 200 (the result says why).
bool Ask(THTTPRequest& request, TSiteSendResult& result)
{
    // Both a finished exchange and status 200 are needed. Otherwise the cancelled flag tells a
    // user's cancel from a real failure, and whatever text did arrive is kept as both detail and
    // reply.
    const bool exchanged = request.Execute();
    if (exchanged && request.GetStatusCode() == 200) {
        result.reply = request.GetResultText();
        return true;
    }
    result.cancelled = request.Aborted();
    result.failure = request.FailureText();
    result.detail = request.GetResultText();
    result.reply = request.GetResultText();
    return false;
}

} // namespace

// Runs on a request of its own, which the caller has no way to cancel. The text comes back
// whatever the status was, so the caller has to judge it.
QString PostCustomerUpdate(const QString& url, const QString& password, int searchKeyField, const QString& records)
{
    THTTPRequest request(QStringLiteral("POST"));
    FillCustomerUpdate(request, url, password, searchKeyField, records);
    return Execute(request);
}

QString PostCustomerMessage(const QString& url, const QString& password, int searchKeyField, const QString& record)
{
    THTTPRequest request(QStringLiteral("POST"));
    FillCustomerMessage(request, url, password, searchKeyField, record);
    return Execute(request);
}

// Reduces the detailed outcome to a number: 1 when the change was stored, -1 when there are no
// profiles at all, 0 for the rest, with the explanation in reply. The two invalid variants say
// that no window showed the lock and site, so they are written without a comparison.
int TClientDataClass::SendWorkPlace(TNativeConnection* connection, int workPlaceId, bool lock, QString& reply,
                                    int profileIndex, const QString& password)
{
    THTTPRequest request(QStringLiteral("POST"));
    const TSiteResult sent =
        SendWorkPlaceOf(connection, ID, workPlaceId, lock, profileIndex, password, QVariant(), QVariant(), request);
    switch (sent.outcome) {
    case TSiteOutcome::Stored: reply = sent.reply; return 1;
    case TSiteOutcome::NoProfiles: reply = QString::fromUtf16(sNoSiteProfile); return -1;
    case TSiteOutcome::NoProfile:
    case TSiteOutcome::Refused: reply = sent.reply; return 0;
    // An outcome without a failure text falls back to what the site answered.
    default: reply = sent.failure.isEmpty() ? sent.reply : sent.failure; return 0;
    }
}

namespace {

// The client with the site account as the site takes it (one record), and the account's site.
bool ReadAccountRecord(TNativeConnection* connection, int clientId, int workPlaceId, bool lock,
                       const QString& password, TJsonRecords& json, QString& server)
{
    // The joins decide the result: a row comes back only if the account belongs to this client and
    // the client's price type exists in TATTRSETUP. Otherwise the answer is false and json stays
    // as it was passed.
    auto q = CreateNativeQuery(connection);
    q->SetSQL(QStringLiteral(
        "select c.fclientid, c.forgstate, c.fname, c.ftown, c.faddr, c.finn, c.fkpp, c.fbank_name, c.fbank_bik, "
        "c.fbank_ks, c.fbank_rs, c.fstatelist, c.fdiscount_type, c.fdiscount, c.FIDCATALOGVARIANT, c.FCOMMENTS1, "
        "c.fsubscribe, wp.fid as wpid, wp.femail as wpemail, wp.fphone as wpphone, wp.forgname as wporgname, "
        "wp.fcontactfio as wpcontactfio, wp.flocked as right_locked, wp.fserver_name, "
        "ats.ffieldname as fpricefieldname from tadm_workplace wp, tadm_clients c, TATTRSETUP ats "
        "where c.fid = :pid and wp.fid = :pwid and c.fid = wp.fidadm_clients and ats.fid = c.FPRICEATTR "
        "order by wp.fserver_name"));
    q->SetParamIntegerByName(QStringLiteral("pid"), clientId);
    q->SetParamIntegerByName(QStringLiteral("pwid"), workPlaceId);
    q->Open();
    QString addresses;
    QString contracts;
    // The two lists take queries of their own, so they are read only when there is a record to put
    // them in.
    if (!q->Eof()) {
        BuildClientAddressJson(clientId, addresses, connection);
        BuildClientContractJson(clientId, contracts, connection);
    }
    while (!q->Eof()) {
        const int orgState = q->FieldAsInteger(QStringLiteral("forgstate"));
        const QString name = q->FieldAsString(QStringLiteral("fname"));
        json.BeginRecord();
        json.AddString(QStringLiteral("number"), q->FieldAsString(QStringLiteral("fclientid")));
        json.AddInteger(QStringLiteral("orgstate"), orgState);
        // For orgstate 0 the site gets the contact person as the name and the client's name as the
        // company. For any other state the client's name is the name and the company is empty.
        json.AddString(QStringLiteral("name"), orgState == 0 ? q->FieldAsString(QStringLiteral("wpcontactfio")) : name);
        json.AddString(QStringLiteral("email"), q->FieldAsString(QStringLiteral("wpemail")));
        json.AddString(QStringLiteral("phone"), q->FieldAsString(QStringLiteral("wpphone")));
        json.AddString(QStringLiteral("city"), q->FieldAsString(QStringLiteral("ftown")));
        // Without a password the key is left out altogether; SendWorkPlaceOf also uses this to get
        // a copy of the record that holds none.
        if (!password.isEmpty())
            json.AddString(QStringLiteral("password"), password);
        json.AddString(QStringLiteral("company"), orgState == 0 ? name : QString());
        json.AddString(QStringLiteral("company_addr"), q->FieldAsString(QStringLiteral("faddr")));
        for (const char* column : {"inn", "kpp", "bank_name", "bank_bik", "bank_ks", "bank_rs"})
            json.AddString(QLatin1String(column), q->FieldAsString(QStringLiteral("f") + QLatin1String(column)));
        json.AddString(QStringLiteral("price_type"), q->FieldAsString(QStringLiteral("fpricefieldname")).toLower());
        json.AddString(QStringLiteral("state_type"), q->FieldAsString(QStringLiteral("fstatelist")).toLower());
        // The site takes one signed number: type 1 with 10 is sent as "-10", type 2 as "10".
        json.AddString(QStringLiteral("discount_value"),
                       FloatToStrPoint(SignedDiscountValue(q->FieldAsInteger(QStringLiteral("fdiscount_type")),
                                                           q->FieldAsFloat(QStringLiteral("fdiscount")))));
        json.AddString(QStringLiteral("catalog_variant"), q->FieldAsString(QStringLiteral("FIDCATALOGVARIANT")));
        for (const char* right : {"right_update", "right_order", "right_export"})
            json.AddInteger(QLatin1String(right), 1);
        json.AddArray(QStringLiteral("address_list"), addresses);
        json.AddArray(QStringLiteral("contract_list"), contracts);
        json.AddString(QStringLiteral("pricing"), q->FieldAsString(QStringLiteral("FCOMMENTS1")));
        json.AddInteger(QStringLiteral("newsletter"), q->FieldAsInteger(QStringLiteral("fsubscribe")));
        // Comes from the argument, not from the flocked column, because the new lock is stored
        // only as part of the push.
        json.AddInteger(QStringLiteral("right_locked"), lock ? 1 : 0);
        json.EndRecord();
        server = q->FieldAsString(QStringLiteral("fserver_name"));
        q->Next();
    }
    return json.RecordCount() > 0;
}

} // namespace

// Describes the push as a set of callbacks and leaves running them to RunSiteChange. take checks
// the account and prepares the record, content and fill supply what is compared and sent, and
// write stores the lock and the site address. With no profiles configured it returns before the
// request is touched.
TSiteResult TClientDataClass::SendWorkPlaceOf(TNativeConnection* connection, int clientId, int workPlaceId, bool lock,
                                              int profileIndex, const QString& password, const QVariant& lockedRead,
                                              const QVariant& serverRead, THTTPRequest& request)
{
    TSiteResult result;
    const QString profilesText = TAppConst(connection).ReadBlob(kcSiteProfiles);
    TProfileXML profiles;
    if (!profilesText.isEmpty())
        profiles.LoadFromText(profilesText);
    if (profiles.Count() == 0) {
        result.outcome = TSiteOutcome::NoProfiles;
        result.reply = QString::fromUtf16(sNoSiteProfile);
        return result;
    }
    // These three are shared by the callbacks through references: take fills them and the others
    // read them, so take must have succeeded first, and the callbacks must not outlive this call.
    SiteProfile profile;
    QString record;       // the record as sent
    QString plainRecord;  // the same without the password, as the note compares it
    // The account's lock and site, compared with what the window read, become the lock pushed and
    // the profile's address. A push no window shows them for (the command's) has nothing to
    // compare them with: they are written as pushed.
    const auto columns = [&](const QVariant& locked, const QVariant& address) {
        std::vector<TGuardedColumn> both{
            {QStringLiteral("FLOCKED"), QStringLiteral("Заблокирован"), TGuardKind::Integer, lockedRead, locked,
             QString(), nullptr},
            {QStringLiteral("FSERVER_NAME"), QStringLiteral("Сервер обмена"), TGuardKind::Text, serverRead, address,
             QString(), nullptr}};
        for (TGuardedColumn& column : both)
            if (!column.Read.isValid())
                column.Unchecked = &unchecked::NotShown;
        return both;
    };
    TSiteChange send;
    send.part = SiteSentAccountPart(workPlaceId);
    send.password = password;
    send.confirmation = kConfirmed;
    send.words = {QStringLiteral("рабочее место изменено другим пользователем, пока окно было открыто"),
                  QStringLiteral("рабочее место удалено другим пользователем"),
                  QStringLiteral("рабочее место сейчас изменяет другая программа")};
    send.take = [&](TSiteResult& taken) {
        // Called with no new values, since this step only checks. False means that the account's
        // row is gone, which is raised as an exception, whereas the cases below are reported
        // through taken.
        if (!CheckEditConflicts(connection, QStringLiteral("TADM_WORKPLACE"), QStringLiteral("FID"), workPlaceId,
                                columns(QVariant(), QVariant())))
            throw EEditedRecordDeleted();
        TJsonRecords json;
        TJsonRecords plain;
        QString server;
        if (!ReadAccountRecord(connection, clientId, workPlaceId, lock, password, json, server)) {
            // The account is no longer the client's, or the client's price type is gone.
            taken.outcome = TSiteOutcome::LocalRefused;
            taken.failure = QStringLiteral("рабочее место не относится к клиенту или у клиента не задан тип цены");
            return false;
        }
        // The same account read again without a password, so the text kept for comparison never
        // holds one.
        ReadAccountRecord(connection, clientId, workPlaceId, lock, QString(), plain, server);
        // May fill in server when the account has none, using the profile the caller asked for.
        const int index = ChooseProfile(profiles, server, profileIndex, taken.reply);
        if (index < 0) {
            taken.outcome = TSiteOutcome::NoProfile;
            taken.address = server;
            return false;
        }
        profile = ReadProfile(profiles, index);
        taken.address = profile.addr;
        record = json.GetText(true);
        plainRecord = plain.GetText(true);
        return true;
    };
    send.content = [&] { return plainRecord; };
    send.fill = [&](THTTPRequest& r) {
        FillCustomerUpdate(r, JoinUrl(profile.addr, profile.script), profile.pass, profile.searchKey, record);
    };
    // The account takes over the address of the profile that served it. One stored as
    // "shop/ru/new" and served by the profile "shop/ru" is saved as "shop/ru".
    send.write = [&] {
        GuardedUpdate(connection, QStringLiteral("TADM_WORKPLACE"), QStringLiteral("FID"), workPlaceId,
                      columns(qint64(lock ? 1 : 0), profile.addr));
    };
    return RunSiteChange(connection, send, QString(), request);
}

// Wraps SendMessageOf for callers that need no cancelling. Only the reply and the number come
// back, so the separate failure text is not passed on.
int TClientDataClass::SendMessage(TNativeConnection* connection, const QString& serverName, const QString& email,
                                  const QString& phone, const QString& title, const QString& message,
                                  QString& reply, int profileIndex)
{
    THTTPRequest request(QStringLiteral("POST"));
    const TSiteSendResult sent = SendMessageOf(connection, serverName, email, phone, title, message, profileIndex, request);
    reply = sent.reply;
    return sent.result;
}

// Sends one message to a customer whom the site finds by e-mail or phone, and writes nothing to
// the local database. A result of -1 means that there are no profiles; when none serves the site,
// the reply says so and no request is made.
TSiteSendResult TClientDataClass::SendMessageOf(TNativeConnection* connection, const QString& serverName,
                                                const QString& email, const QString& phone, const QString& title,
                                                const QString& message, int profileIndex, THTTPRequest& request)
{
    TSiteSendResult result;
    const QString profilesText = TAppConst(connection).ReadBlob(kcSiteProfiles);
    TProfileXML profiles;
    if (!profilesText.isEmpty())
        profiles.LoadFromText(profilesText);
    if (profiles.Count() == 0) {
        result.reply = QString::fromUtf16(sNoSiteProfile);
        result.result = -1;
        return result;
    }
    // A copy, because ChooseProfile may replace a blank server with the profile's address.
    QString server = serverName;
    const int index = ChooseProfile(profiles, server, profileIndex, result.reply);
    if (index < 0)
        return result;
    TJsonRecords json;
    json.BeginRecord();
    json.AddString(QStringLiteral("email"), email);
    json.AddString(QStringLiteral("phone"), phone);
    json.AddString(QStringLiteral("title"), title);
    json.AddString(QStringLiteral("message"), message);
    json.EndRecord();
    const SiteProfile profile = ReadProfile(profiles, index);
    result.address = profile.addr;
    // The request is the caller's and may have been used before; fields left in it would be sent
    // along with the new ones.
    request.Clear();
    FillCustomerMessage(request, JoinUrl(profile.addr, profile.script), profile.pass, profile.searchKey,
                        json.GetText(true));
    // Status 200 alone is not success: the site must also confirm in its text that there was no
    // error. Without that the result keeps its initial value, and the reply is there to explain.
    if (Ask(request, result) && result.reply.contains(kConfirmed))
        result.result = 1;
    return result;
}

} // namespace kv
