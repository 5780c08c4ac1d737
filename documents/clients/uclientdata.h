#pragma once

// One client in memory (a TADM_CLIENTS row with its extra fields, stock list and site
// accounts), the routines over the current user's client marks, the merge of client cards,
// and the customer requests to the shop site. Widget-free.

#include "app/data/shownrecords.h"
#include "documents/data/documentfieldlist.h"
#include "documents/data/sitechange.h"
#include "grid/vtgriddataclass.h"

#include <QVariant>

#include <QDate>
#include <QString>
#include <QStringList>
#include <QVariantList>

#include <functional>
#include <vector>

class THTTPRequest;

namespace kv {

class TNativeConnection;
class TClientDataClass;

// What came of a message to a customer through a shop site.
struct TSiteSendResult {
    int result = 0;            // 1 confirmed, 0 not (or no profile serves the site), -1 no profile stored
    QString address;           // the site asked (the profile's address)
    QString reply;             // the site's answer (status 200), or the words of what was not sent
    QString failure;           // why the site was not reached, in the user's words (empty when it answered)
    QString detail;            // the transport library's or the engine's own text, for the error log
    bool cancelled = false;    // cancelled before the site answered
};

// One site account (tadm_workplace row).
struct TClientWorkPlaceItem {
    int ID = 0;
    QString OrgName;
    QString ContactFio;
    QString Email;
    QString Phone;
    QString Addr;
    QString Comments;
    QString ServerName;
    int Locked = 0;
};

class TWorkPlaceList {
public:
    int Count() const { return int(m_items.size()); }
    void Clear() { m_items.clear(); }
    const TClientWorkPlaceItem& GetItem(int index) const { return m_items.at(size_t(index)); }
    void Add(const TClientWorkPlaceItem& item) { m_items.push_back(item); }

private:
    std::vector<TClientWorkPlaceItem> m_items;
};

enum TClientText : int { ctAddr, ctAddrPost, ctAddrYur, ctBankAddr, ctBankBik, ctBankKs, ctBankName, ctBankRs, ctBasisAct, ctClientFio, ctClientNumber, ctComments, ctCountry, ctEmail, ctHttp, ctInn, ctKpp, ctName, ctOgrn, ctOkonx, ctOkpo, ctOrgBos, ctOrgBosR, ctOrgBosRPost, ctOrgBosPost, ctOrgBuh, ctOrgBuhR, ctOrgBuhRPost, ctOrgBuhPost, ctOsb, ctPhone, ctPriceAttr, ctPricing, ctRegion, ctTown, ctTownIndex, ctCount };
enum TClientInt : int { ciDiscountType, ciCatalogVariantId, ciOrgState, ciStatus, ciSubscribe, ciCount };
enum TClientFloat : int { cfDiscount, cfOgrnDate, cfCount };

// The column of TADM_CLIENTS a text is kept in, and the text's name as the card says it.
const char* ClientTextColumn(TClientText field);
QString ClientTextCaption(TClientText field);

using TClientChangeEvent = std::function<void(TClientDataClass* sender)>;

// The reply of the customer requests when no site profile is stored.
inline constexpr const char16_t* sNoSiteProfile = u"Ошибка: Не настроен профиль для обновления данных!";
// The reply when no stored profile serves the account's site; the server follows.
inline constexpr const char16_t* sNoProfileFor = u"Не найден профиль сайта для: ";

class TClientDataClass : public TVTGridDataClass {
public:
    TClientDataClass();
    ~TClientDataClass() override;

    // Texts
    const QString& Addr() const { return m_texts[ctAddr]; }
    void SetAddr(const QString& value) { SetText(ctAddr, value); }
    const QString& AddrPost() const { return m_texts[ctAddrPost]; }
    void SetAddrPost(const QString& value) { SetText(ctAddrPost, value); }
    const QString& AddrYur() const { return m_texts[ctAddrYur]; }
    void SetAddrYur(const QString& value) { SetText(ctAddrYur, value); }
    const QString& BankAddr() const { return m_texts[ctBankAddr]; }
    void SetBankAddr(const QString& value) { SetText(ctBankAddr, value); }
    const QString& BankBik() const { return m_texts[ctBankBik]; }
    void SetBankBik(const QString& value) { SetText(ctBankBik, value); }
    const QString& BankKs() const { return m_texts[ctBankKs]; }
    void SetBankKs(const QString& value) { SetText(ctBankKs, value); }
    const QString& BankName() const { return m_texts[ctBankName]; }
    void SetBankName(const QString& value) { SetText(ctBankName, value); }
    const QString& BankRs() const { return m_texts[ctBankRs]; }
    void SetBankRs(const QString& value) { SetText(ctBankRs, value); }
    const QString& BasisAct() const { return m_texts[ctBasisAct]; }
    void SetBasisAct(const QString& value) { SetText(ctBasisAct, value); }
    const QString& ClientFio() const { return m_texts[ctClientFio]; }
    void SetClientFio(const QString& value) { SetText(ctClientFio, value); }
    const QString& ClientNumber() const { return m_texts[ctClientNumber]; }
    void SetClientNumber(const QString& value) { SetText(ctClientNumber, value); }
    const QString& Comments() const { return m_texts[ctComments]; }
    void SetComments(const QString& value) { SetText(ctComments, value); }
    const QString& Country() const { return m_texts[ctCountry]; }
    void SetCountry(const QString& value) { SetText(ctCountry, value); }
    const QString& Email() const { return m_texts[ctEmail]; }
    void SetEmail(const QString& value) { SetText(ctEmail, value); }
    const QString& Http() const { return m_texts[ctHttp]; }
    void SetHttp(const QString& value) { SetText(ctHttp, value); }
    const QString& Inn() const { return m_texts[ctInn]; }
    void SetInn(const QString& value) { SetText(ctInn, value); }
    const QString& Kpp() const { return m_texts[ctKpp]; }
    void SetKpp(const QString& value) { SetText(ctKpp, value); }
    const QString& Name() const { return m_texts[ctName]; }
    void SetName(const QString& value) { SetText(ctName, value); }
    const QString& Ogrn() const { return m_texts[ctOgrn]; }
    void SetOgrn(const QString& value) { SetText(ctOgrn, value); }
    const QString& Okonx() const { return m_texts[ctOkonx]; }
    void SetOkonx(const QString& value) { SetText(ctOkonx, value); }
    const QString& Okpo() const { return m_texts[ctOkpo]; }
    void SetOkpo(const QString& value) { SetText(ctOkpo, value); }
    const QString& OrgBos() const { return m_texts[ctOrgBos]; }
    void SetOrgBos(const QString& value) { SetText(ctOrgBos, value); }
    const QString& OrgBosR() const { return m_texts[ctOrgBosR]; }
    void SetOrgBosR(const QString& value) { SetText(ctOrgBosR, value); }
    const QString& OrgBosRPost() const { return m_texts[ctOrgBosRPost]; }
    void SetOrgBosRPost(const QString& value) { SetText(ctOrgBosRPost, value); }
    const QString& OrgBosPost() const { return m_texts[ctOrgBosPost]; }
    void SetOrgBosPost(const QString& value) { SetText(ctOrgBosPost, value); }
    const QString& OrgBuh() const { return m_texts[ctOrgBuh]; }
    void SetOrgBuh(const QString& value) { SetText(ctOrgBuh, value); }
    const QString& OrgBuhR() const { return m_texts[ctOrgBuhR]; }
    void SetOrgBuhR(const QString& value) { SetText(ctOrgBuhR, value); }
    const QString& OrgBuhRPost() const { return m_texts[ctOrgBuhRPost]; }
    void SetOrgBuhRPost(const QString& value) { SetText(ctOrgBuhRPost, value); }
    const QString& OrgBuhPost() const { return m_texts[ctOrgBuhPost]; }
    void SetOrgBuhPost(const QString& value) { SetText(ctOrgBuhPost, value); }
    const QString& Osb() const { return m_texts[ctOsb]; }
    void SetOsb(const QString& value) { SetText(ctOsb, value); }
    const QString& Phone() const { return m_texts[ctPhone]; }
    void SetPhone(const QString& value) { SetText(ctPhone, value); }
    const QString& PriceAttr() const { return m_texts[ctPriceAttr]; }
    void SetPriceAttr(const QString& value) { SetText(ctPriceAttr, value); }
    const QString& Pricing() const { return m_texts[ctPricing]; }
    void SetPricing(const QString& value) { SetText(ctPricing, value); }
    const QString& Region() const { return m_texts[ctRegion]; }
    void SetRegion(const QString& value) { SetText(ctRegion, value); }
    const QString& Town() const { return m_texts[ctTown]; }
    void SetTown(const QString& value) { SetText(ctTown, value); }
    const QString& TownIndex() const { return m_texts[ctTownIndex]; }
    void SetTownIndex(const QString& value) { SetText(ctTownIndex, value); }
    int DiscountType() const { return m_ints[ciDiscountType]; }
    void SetDiscountType(int value) { SetInt(ciDiscountType, value); }
    int CatalogVariantId() const { return m_ints[ciCatalogVariantId]; }
    void SetCatalogVariantId(int value) { SetInt(ciCatalogVariantId, value); }
    int OrgState() const { return m_ints[ciOrgState]; }
    void SetOrgState(int value) { SetInt(ciOrgState, value); }
    int Status() const { return m_ints[ciStatus]; }
    void SetStatus(int value) { SetInt(ciStatus, value); }
    int Subscribe() const { return m_ints[ciSubscribe]; }
    void SetSubscribe(int value) { SetInt(ciSubscribe, value); }
    double Discount() const { return m_floats[cfDiscount]; }
    void SetDiscount(double value) { SetFloat(cfDiscount, value); }
    double OgrnDate() const { return m_floats[cfOgrnDate]; }
    void SetOgrnDate(double value) { SetFloat(cfOgrnDate, value); }

    const QString& Text(TClientText field) const { return m_texts[field]; }
    // Assigns only a differing value and then marks the record modified; floats compare exactly.
    void SetText(TClientText field, const QString& value);
    void SetInt(TClientInt field, int value);
    void SetFloat(TClientFloat field, double value);

    bool Modified() const { return m_modified; }
    // Stores the flag; with notify on, calls the change handler.
    void SetModified(bool value);
    void SetOnChange(TClientChangeEvent handler) { m_onChange = std::move(handler); }
    bool Notify = true;

    QStringList& GetStateList() { return m_stateList; }
    TWorkPlaceList& GetWorkPlaces() { return m_workPlaces; }
    TDocumentFieldList& Fields() { return m_fields; }

    // Reads the row, its extra fields and site accounts; false when the client has no row (the
    // fields then keep their values; extra fields and accounts are read all the same).
    bool Load(TNativeConnection* connection, int id);
    // Writes the columns and extra fields changed since the client was read, in one
    // transaction; a column another program changed too raises EEditConflict and nothing is
    // written. A changed code that another client has, or takes meanwhile, raises EDatabaseError
    // sClientNumberTaken and nothing is written. Extra-field values are
    // checked first: one that does not read as its type raises EDocumentValueError and
    // nothing is written. A date of 0 is written as NULL. A modified extra field whose column
    // is gone is left out and named in Fields().Unsaved, the others are written.
    void Save(TNativeConnection* connection);
    // Reads the stored row again and takes it where the card shows a column as read; a column
    // the user changed keeps the user's value (MergeStored). False when the row is gone (nothing
    // taken). The extra fields are merged the same way (MergeStoredFields), into `fields`.
    bool TakeStored(TNativeConnection* connection, TStoredMerge& merge, TStoredMerge* fields = nullptr);
    // The caption of the column at `index` of a merge, and its value as the card says it.
    static QString MergeCaption(int index);
    static QString MergeText(int index, const QVariant& value);
    // Inserts a new client (numbered from its id when `number` is empty; a code another client
    // has raises EDatabaseError and nothing is inserted) and its link to
    // group 0 in one transaction; answers the id. The new client is announced (a change of
    // TADM_CLIENTS as a whole) once committed, unless an outer transaction's writer does.
    int CreateClient(TNativeConnection* connection, const QString& number, const QString& name, bool loadAfter);
    void LoadWorkPlaces(TNativeConnection* connection);
    int AddWorkPlace(TNativeConnection* connection, const QString& serverName, const QString& contactFio,
                     const QString& email, const QString& phone, const QString& addr);
    int AddAddress(TNativeConnection* connection, const QString& addr);
    int AddContract(TNativeConnection* connection, const QString& number, const QDate& date);

    // Sends the client with the site account to the account's shop site (the profile of that
    // index when the account names none): 1 when the site confirmed (the account then takes
    // the profile's address and the lock state), 0 when not or when no profile serves the
    // site, -1 when no profile is stored. An empty password sends none.
    int SendWorkPlace(TNativeConnection* connection, int workPlaceId, bool lock, QString& reply, int profileIndex,
                      const QString& password);
    // The same for a window, on any thread and attachment, run as every change that goes to a site
    // (RunSiteChange): the account's row is taken with its lock (its lock and site compared with
    // `lockedRead` and `serverRead`, what the window shows; invalid: not checked) before anything
    // goes to the site, and written with the site's confirmation in that same transaction. When
    // the row cannot be taken nothing is sent. The very change the site took that the program
    // then could not store is not sent again by the next push of it; any other is.
    static TSiteResult SendWorkPlaceOf(TNativeConnection* connection, int clientId, int workPlaceId, bool lock,
                                       int profileIndex, const QString& password, const QVariant& lockedRead,
                                       const QVariant& serverRead, THTTPRequest& request);
    // Sends a message to the customer on the shop site `serverName` (the profile of that
    // index when it is empty): 1 when the site confirmed, 0 when not or when no profile serves
    // the site, -1 when no profile is stored.
    int SendMessage(TNativeConnection* connection, const QString& serverName, const QString& email,
                    const QString& phone, const QString& title, const QString& message, QString& reply,
                    int profileIndex);
    static TSiteSendResult SendMessageOf(TNativeConnection* connection, const QString& serverName,
                                         const QString& email, const QString& phone, const QString& title,
                                         const QString& message, int profileIndex, THTTPRequest& request);

private:
    // The written columns' values, in the order of the record's column table.
    QVariantList ColumnValues() const;
    void SetColumnValues(const QVariantList& values);

    QString m_texts[ctCount];
    int m_ints[ciCount] = {};
    double m_floats[cfCount] = {};
    QVariantList m_read; // ColumnValues as read or last saved; empty when not read
    bool m_modified = false;
    TClientChangeEvent m_onChange;
    QStringList m_stateList;
    TWorkPlaceList m_workPlaces;
    TDocumentFieldList m_fields;
};

// The code another client has already: the client code names the client's archive of attached
// files, so two clients must never share one.
inline constexpr const char16_t* sClientNumberTaken =
    u"Код «%1» уже присвоен клиенту %2. Код называет архив вложенных файлов клиента и не может быть "
    u"общим у двух клиентов: введите другой код.";
// A client with that code is being changed by another program that has not finished.
inline constexpr const char16_t* sClientNumberBusy =
    u"Код «%1» сейчас присваивается или меняется другой программой. Изменения не сохранены и остались в окне: "
    u"сохраните их ещё раз чуть позже.";
// Clients that share their code with others (kept as they are; the card says it).
inline constexpr const char16_t* sClientNumberShared =
    u"Код «%1» есть и у других клиентов: %2. Архив вложенных файлов у них общий. Присвойте клиенту свой код "
    u"кнопкой у поля «Код:».";

// The other clients (not `exceptId`) whose code is `number`, as "«name»" texts in id order;
// none for an empty code. Inside a write transaction it waits for another program's unfinished
// change of such a code and sees it once committed.
QStringList ClientsWithNumber(TNativeConnection* connection, const QString& number, int exceptId);
// Whether the client's row is there.
bool ClientExists(TNativeConnection* connection, int id);

// The current user's marked clients.
int CountMarkedClients(TNativeConnection* connection);
// Deletes the marked clients that no document names, directly or through one of their site
// accounts, in one statement; answers how many marked clients stayed.
int DeleteMarkedClients(TNativeConnection* connection);
void UnmarkAllClients(TNativeConnection* connection);

// Moves the site accounts, delivery addresses, agreements and documents of the old client to
// the new one and deletes the old client. Runs inside the caller's transaction, if any.
void MergeClients(TNativeConnection* connection, int oldId, int newId);

// Merges every listed client but the kept one into the kept one in one transaction (an error
// undoes all of it and propagates). After the commit the attached files of the merged
// clients, archives "<number>.zip" in `attachFolder` (none when the folder is empty), join the
// kept client's archive; answers false with `error` when one of them could not be moved (its
// archive then stays).
bool MergeClientCards(TNativeConnection* connection, const std::vector<int>& clientIds, int keptId,
                      const QString& attachFolder, QString& error);

// The delivery addresses and the agreements of the client as JSON records joined by ",".
void BuildClientAddressJson(int clientId, QString& text, TNativeConnection* connection);
void BuildClientContractJson(int clientId, QString& text, TNativeConnection* connection);

// The requests themselves; each answers the site's reply (or the request's error text).
QString PostCustomerUpdate(const QString& url, const QString& password, int searchKeyField, const QString& records);
QString PostCustomerMessage(const QString& url, const QString& password, int searchKeyField, const QString& record);

// The index of the profile whose address serves the site address `server`: host and path
// equal, ignoring the scheme, "www.", the letter case of the host and a trailing "/"; among
// several the longest path. -1 when none (always for an empty address).
int FindSiteProfile(const QStringList& profileAddresses, const QString& server);

// The client number as an archive's bare file name; empty when it can give none.
QString ClientArchiveName(const QString& clientNumber);

} // namespace kv
