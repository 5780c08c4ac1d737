#pragma once

// One document in memory: its TADM_ORDER row as named texts, its type's extra fields with
// their values, a modified flag and two events. It loads a document by id, saves the changed
// header and extra fields, creates a new numbered document, changes its state (locally or
// confirmed by the shop site the order came from), and writes its product lines and totals.
// Widget-free: the order download runs it on its own attachment in a worker thread.
//
// Value texts: floats with "." as decimal separator, dates "dd.MM.yyyy" (empty for NULL),
// everything else as the database layer's text of the column.

#include "app/data/shownrecords.h"
#include "documents/data/documentfieldlist.h"
#include "documents/data/sitechange.h"
#include "grid/vtgriddataclass.h"

#include <QHash>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <utility>
#include <vector>

class THTTPRequest;

namespace kv {

class TNativeConnection;
class TDocumentDataClass;

// A document's FQTY and FAMOUNT as written: the sums over its lines with a positive quantity.
struct TDocumentTotals {
    double qty = 0;
    double amount = 0;
};

using TDocumentChangeEvent = std::function<void(TDocumentDataClass* sender)>;
using TDocumentLogEvent = std::function<void(TDocumentDataClass* sender, int code, const QString& text)>;

// Results of SetDocumentStatus besides the document id.
enum : int {
    kStatusNoProfiles = -3,  // an order of a known application, a send asked, no site profiles stored
    kStatusNoProfile = -4,   // no stored profile serves the order's site
    kStatusRefused = -5,     // the site did not confirm the state
    kStatusNotSent = -6,     // the site was not reached, or the request was cancelled before its answer
    kStatusNotStored = -7,   // the order's row could not be taken or written (see the change's result)
};

// A state change as the window asks it, taken from the document in the window's thread, so that
// it can run on an attachment and thread of its own (RunStateChange).
struct TStateChange {
    int documentId = 0;
    QString number;
    QVariant stateRead;     // FSATUS as the window read it; invalid: not read, not checked
    QString stateName;
    QString comment;
    QString attachment;
    bool send = false;
    int appType = 0;
    int syncId = 0;
    QString server;         // the order's site without its scheme
    QString shipAddr;
};

// What came of a state change: the site's change outcome (documents/data/sitechange.h) and the
// state's id.
struct TStateChangeResult : TSiteResult {
    int stateId = 0;
};

// The change's run: the state's id (created when new, in a transaction of its own); then, for an
// order of a known application with a send asked, the change of the order's state run as every
// change that goes to a site (RunSiteChange): the order's row taken with FSATUS compared with the
// state read, the site asked unless it took this very change before, FSATUS and the history row
// written with the site's yes in that same transaction. Without a send, the guarded write alone.
// `request` is used for the send (its cancel check stops the transfer).
TStateChangeResult RunStateChange(TNativeConnection* connection, const TStateChange& change, THTTPRequest& request);

// The shown text of the choice handed back by a document journal.
inline constexpr const char16_t* sDocumentNumberDate = u"№ %1 от %2";

class TDocumentDataClass : public TVTGridDataClass {
public:
    TDocumentDataClass();
    ~TDocumentDataClass() override;

    bool Modified = false;
    TDocumentChangeEvent OnChange;
    TDocumentLogEvent OnLog;
    TDocumentFieldList Fields;

    // Values by name (upper-cased).
    QString GetString(const QString& name) const;
    int GetInteger(const QString& name) const;
    double GetFloat(const QString& name) const;
    void SetValue(const QString& name, const QString& text);
    const std::vector<std::pair<QString, QString>>& Values() const { return m_values; }

    // False (nothing changed but the id) when the document is not found.
    bool Load(TNativeConnection* connection, int id);
    // Writes the header columns and extra fields changed since the document was read, in one
    // transaction. Every value is checked first: a value not of its column's type raises
    // EDocumentValueError before anything is written; the document's date must not be empty.
    // A column another program changed too since it was read raises EEditConflict and nothing
    // is written. A modified extra field whose column is
    // gone is left out and named in Fields.Unsaved, the others are written.
    void Save(TNativeConnection* connection);
    // Reads the stored header again and takes it where the card shows a value as read; a value
    // the user changed keeps the user's (MergeStored over `Names`). False when the document is
    // gone (nothing taken). The extra fields are merged the same way (MergeStoredFields), into
    // `fields`.
    bool TakeStored(TNativeConnection* connection, TStoredMerge& merge, QStringList& names,
                    TStoredMerge* fields = nullptr);
    // The header value's caption as the card's messages say it; the name when it has none.
    static QString ValueCaption(const QString& name);
    // Inserts a new document of the type with the next number of its type and year, dated
    // today, in its initial state (with the history row), all in one statement. A type
    // without a row is refused. Outside a transaction the new document is announced (a change
    // of TADM_ORDER as a whole); inside one, the transaction's writer announces it.
    void CreateDocument(TNativeConnection* connection, int typeId, bool loadAfter);

    // The change as RunStateChange runs it, taken from the document's values.
    TStateChange StateChange(const QString& stateName, const QString& comment, const QString& attachmentFile,
                             bool send) const;
    // What came of it taken into the record (its state, the log's lines); answers the id or a code.
    int TakeStateChange(const TStateChange& change, const TStateChangeResult& result);
    // The order's state as stored now (FSATUS and its name) taken as read, after a change was
    // refused: the next change is compared with what is stored. False when the order is gone.
    bool RereadState(TNativeConnection* connection);
    // Changes the state; see the .cpp for the send. Answers the id, or one of the codes above.
    int SetDocumentStatus(TNativeConnection* connection, const QString& stateName, const QString& comment,
                          const QString& attachmentFile, bool send);

    // A new line of this document from a catalog product.
    int AddProductLine(TNativeConnection* connection, int productId, int categoryId, const QString& number,
                       const QString& name, const QString& categoryName, QString attrList,
                       const QString& annotation, int optionId, const QString& optionName, double qty,
                       double price, bool& inserted, const QStringList& extraColumns = QStringList());
    // Recomputes FQTY and FAMOUNT from the lines with a positive quantity and writes only
    // those two columns; other unsaved edits stay unsaved.
    void UpdateTotals(TNativeConnection* connection);
    // The totals already written with a line (SaveOrderLine's totals) taken into the record,
    // as UpdateTotals would have, without asking the database again.
    void TakeTotals(const TDocumentTotals& totals);
    // A new document of the type with this one's client, agreement, title, totals, address,
    // note and exchange status, and copies of its lines. On failure nothing of it is left.
    std::unique_ptr<TDocumentDataClass> CloneDocument(TNativeConnection* connection, int newTypeId);

private:
    void StoreValue(const QString& name, const QString& text);
    // A value just written to the database by the record itself: held and taken as read.
    void StoreWritten(const QString& name, const QString& text);
    void WriteHeader(TNativeConnection* connection);
    void WriteFields(TNativeConnection* connection);
    void CheckValues(TNativeConnection* connection, std::vector<int>& writableFields);
    void Log(const QString& text);

    std::vector<std::pair<QString, QString>> m_values;
    QHash<QString, int> m_index;
    QHash<QString, QString> m_read; // the values as read or last saved, by upper-case name
};

// The number of the next document of the type in the current year, with the type's prefix and
// suffix ([@YEARSH] and [@YEAR] replaced).
int GetNextDocNumber(TNativeConnection* connection, int typeId, QString& prefix, QString& suffix);
// The shown number: prefix + the padded number and suffix.
QString FormatDocNumber(const QString& prefix, int number, const QString& suffix);
// The document SELECT without WHERE clause; with singleRow 0 the list form.
QString BuildDocumentSelectSQL(TNativeConnection* connection, int singleRow);
// The list of the documents of one type (the caller adds "O.FIDADM_DOCTYPE=" the type to the
// WHERE clause): the list form reduced to the result columns named (without regard to case), in
// the record's order, all columns when none is named. The inner joins stay, so the same rows are
// read; outer joins no kept column reads are left out, and the type's name is read once.
QString BuildDocumentListSQL(TNativeConnection* connection, const QStringList& fields, int typeId);
// The same list split for TDocumentListQuery: the small reference lists are read once, aside.
struct TDocumentListParts;
TDocumentListParts BuildDocumentListParts(TNativeConnection* connection, const QStringList& fields, int typeId);
int CountMarkedDocuments(TNativeConnection* connection, int typeId);
void DeleteMarkedDocuments(TNativeConnection* connection, int typeId);
// The id of the current user of the connection.
int CurrentMemberId(TNativeConnection* connection);

// States.
void AddStateHistory(TNativeConnection* connection, int documentId, int stateId, const QString& comment);
int AppTypeFromText(const QString& text);
// The state's id, created under that name when there is none.
int StateIdByName(TNativeConnection* connection, const QString& stateName);

// Lines.
QString BuildOrderLinesSQL(int documentId);
// A new line of the document (`lineId` must be 0: an existing line changes only through
// ChangeOrderLine). With totals given, the document's FQTY and FAMOUNT are summed from its
// lines and written with the line, and handed back.
int SaveOrderLine(TNativeConnection* connection, int documentId, int lineId, int productId, int categoryId,
                  const QString& number, const QString& name, const QString& categoryName, const QString& attrList,
                  const QString& annotation, int optionId, const QString& optionName, double qty, double price,
                  bool& inserted, const QStringList& extraColumns = QStringList(), TDocumentTotals* totals = nullptr);
// A line's quantity and price.
struct TOrderLineValues {
    double qty = 0;
    double price = 0;
};
// What a line holds after its change, and the document's totals then.
struct TOrderLineChange {
    TOrderLineValues line;
    double amount = 0;
    TDocumentTotals totals;
};
// Changes an existing line as the quantity dialog does, in one transaction: only the values
// the user changed from those the card read are written, none over a value another program
// stored since (EEditConflict), the amount follows the quantity and price the line then holds,
// and the document's totals are summed from its stored lines. A line another program deleted
// is refused (EEditedRecordDeleted), never made again.
TOrderLineChange ChangeOrderLine(TNativeConnection* connection, int documentId, int lineId,
                                 const TOrderLineValues& read, const TOrderLineValues& wanted);
// Recomputes the document's FQTY and FAMOUNT from its lines with a positive quantity and
// writes only those two columns, in one statement; the document's write is announced.
TDocumentTotals WriteDocumentTotals(TNativeConnection* connection, int documentId);

// A GUID text in the 36-character form CHAR_TO_UUID reads; anything else is no GUID.
bool IsGuidText(const QString& text);

} // namespace kv
