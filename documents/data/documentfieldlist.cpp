/*
 * Keeps the extra fields of document types: each type's fields are defined in TADM_DOCTYPE_FIELDS,
 * and their values are columns of a value table chosen by type, found by the record's id.
 * LoadFields builds the list from the definitions alone. For a save, CheckedModifiedFields picks
 * the changed fields and checks their texts without writing. WriteDocFieldValues then takes those
 * positions, compares what was read with the stored row and writes, relying on the caller's
 * transaction. TakeAsRead and MergeStoredFields set the read values that the next comparison
 * starts from. AddDocTypeField and DeleteDocTypeField change the table's columns and the
 * definitions together.
 */
#include "documents/data/documentfieldlist.h"

#include "app/data/guardedwrite.h"
#include "app/data/recordchanges.h"
#include "app/data/unativesqlfirebird.h"
#include "app/routines.h"
#include "app/shownnumbers.h"
#include "app/tableroutines.h"
#include "app/uattrsetup.h"


#include <algorithm>

namespace kv {

// Turns the conversion's exception into false; `days` is then left as the caller set it. The
// callers here sort out an empty text before asking.
bool ParseDottedDate(const QString& text, double& days)
{
    try {
        days = StrToDateDotted(text.trimmed());
        return true;
    } catch (const EConvertError&) {
        return false;
    }
}


QString BadFieldValueText(const QString& field, const QString& value)
{
    return QStringLiteral("Неверное значение поля «%1»: «%2»").arg(field, value);
}

QString EmptyFieldValueText(const QString& field)
{
    return QStringLiteral("Значение поля «%1» не может быть пустым!").arg(field);
}

// The separator closes one quotation and opens the next, so the captions A and B come out as «A»,
// «B».
QString UnsavedFieldsText(const QStringList& captions)
{
    return QStringLiteral("Не сохранены значения полей, столбцы которых не найдены в базе данных: «%1»")
        .arg(captions.join(QStringLiteral("», «")));
}

// Answers the positions in `fields` of the modified column-kind fields that can be written. It
// stops with EDocumentValueError at the first value that does not fit its type; since it writes
// nothing itself, a caller that checks first has nothing to undo. A field whose column is gone is
// no error: it is left out and its caption goes into `missing`, which is emptied even when no
// field is modified.
std::vector<int> CheckedModifiedFields(TNativeConnection* connection, int typeId, const TDocumentFieldList& fields,
                                       QStringList* missing)
{
    std::vector<int> writable;
    if (missing)
        missing->clear();
    if (!fields.IsModified())
        return writable;
    // The table's columns are asked once for all fields, and only when something is modified.
    const QStringList columns = TableColumnNames(connection, DocValueTable(typeId));
    for (int i = 0; i < fields.Count(); ++i) {
        const TDocumentField* field = fields.GetField(i);
        if (!field->Modified || field->FieldType != kDocFieldColumnKind)
            continue;
        // The name ends up in the SQL text, so one that is no valid column name is treated like a
        // column that is gone.
        const QString column = CheckedColumnName(field->FieldName);
        if (column.isEmpty() || !columns.contains(column)) {
            if (missing)
                missing->append(field->Name.isEmpty() ? field->FieldName : field->Name);
            continue;
        }
        const QString text = field->Value.trimmed();
        bool ok = true;
        // An empty text passes for every type: it means the value is being cleared.
        if (!text.isEmpty()) {
            switch (field->DataType) {
            case dfInteger: {
                const qint64 n = text.toLongLong(&ok);
                // The text is read as 64 bits and then held to the 32 bits of an INTEGER column:
                // "3000000000" parses, but lies above 2147483647 and is refused.
                ok = ok && n >= INT32_MIN && n <= INT32_MAX;
                break;
            }
            case dfFloat: {
                double f = 0;
                ok = TryReadStoredOrShownNumber(text, f);
                break;
            }
            case dfDate: {
                double days = 0;
                ok = ParseDottedDate(text, days);
                break;
            }
            default: break;
            }
        }
        if (!ok)
            throw EDocumentValueError(
                BadFieldValueText(field->Name.isEmpty() ? field->FieldName : field->Name, field->Value));
        // A position, not a copy: the list must keep its fields and their order until
        // WriteDocFieldValues has used the result.
        writable.push_back(i);
    }
    return writable;
}

namespace {

// A field's value text in the form compared: its number or day (0 when empty or unreadable).
QVariant ComparedFieldValue(int dataType, const QString& text)
{
    // Numbers and dates are compared by value, so "1.5" and "1.50" are the same float. Text goes
    // back untrimmed, so a space added at its end counts as a difference.
    const QString t = text.trimmed();
    switch (dataType) {
    case dfInteger: return t.toLongLong();
    case dfFloat: {
        double f = 0;
        TryReadStoredOrShownNumber(t, f);
        return f;
    }
    case dfDate: {
        double days = 0;
        return t.isEmpty() || !ParseDottedDate(t, days) ? 0.0 : days;
    }
    default: return text;
    }
}

// Must stay in step with ComparedFieldValue: the kind tells the guard how to compare the value
// which that function makes for the same data type.
TGuardKind FieldGuardKind(int dataType)
{
    switch (dataType) {
    case dfInteger: return TGuardKind::Integer;
    case dfFloat: return TGuardKind::Float;
    case dfDate: return TGuardKind::Date;
    default: return TGuardKind::Text;
    }
}

} // namespace

// `given` holds positions from CheckedModifiedFields. The values must have passed it: an integer
// text that cannot be read would be written here as 0, without an error. `context` opens the
// message when the write fails.
void WriteDocFieldValues(TNativeConnection* connection, int typeId, int recordId, const TDocumentFieldList& fields,
                         const std::vector<int>& given, const QString& context)
{
    std::vector<TGuardedColumn> guarded;
    std::vector<int> indices;
    for (int i : given) {
        const TDocumentField* field = fields.GetField(i);
        TGuardedColumn column{CheckedColumnName(field->FieldName), field->Name.isEmpty() ? field->FieldName : field->Name,
                              FieldGuardKind(field->DataType),
                              field->ReadKnown ? ComparedFieldValue(field->DataType, field->ReadValue) : QVariant(),
                              ComparedFieldValue(field->DataType, field->Value), QString(), nullptr};
        // Without a known read value there is nothing to compare the stored one with, so the
        // column is marked as unchecked, with the reason.
        if (!field->ReadKnown)
            column.Unchecked = &unchecked::NotStored;
        if (!GuardedColumnChanged(column))
            continue;
        guarded.push_back(column);
        indices.push_back(i);
    }
    // Nothing really changed: the row is neither locked nor written, and nothing is announced.
    if (indices.empty())
        return;
    const QString key = DocValueKeyColumn(typeId);
    // The row is locked and compared in the caller's transaction. Without a row there is nothing
    // to undo, and every field given is written: the new row's other columns take their defaults.
    // A refusal and a write are announced, keyed by the record: its card reads its fields again.
    try {
        if (!CheckEditConflicts(connection, DocValueTable(typeId), key, recordId, guarded))
            indices = given;
    } catch (const EEditConflict&) {
        AnnounceRecordChange(DocValueTable(typeId), recordId, TRecordChange::RefusedChangedByOther);
        throw;
    }
    QString columns = key;
    QString values = QStringLiteral(":") + key;
    for (int i : indices) {
        // Each parameter is named after its column, which is how the values are bound below.
        const QString column = CheckedColumnName(fields.GetField(i)->FieldName);
        columns += QLatin1Char(',') + column;
        values += QStringLiteral(",:") + column;
    }
    // For a type 5 that is not the client type and one field FFIELD_INT_12 this gives UPDATE OR
    // INSERT INTO TADM_DOC5 (FIDDOC,FFIELD_INT_12) VALUES (:FIDDOC,:FFIELD_INT_12) matching
    // (FIDDOC). The record's row is updated, or inserted when there is none; on an update the
    // columns not named keep their values.
    const QString sql = QStringLiteral("UPDATE OR INSERT INTO ") + DocValueTable(typeId) + QStringLiteral(" (") + columns
                        + QStringLiteral(") VALUES (") + values + QStringLiteral(") matching (") + key
                        + QStringLiteral(")");
    try {
        auto q = CreateNativeQuery(connection);
        q->SetSQL(sql);
        q->SetParamIntegerByName(key, recordId);
        for (int i : indices) {
            const TDocumentField* field = fields.GetField(i);
            const QString column = CheckedColumnName(field->FieldName);
            const QString text = field->Value.trimmed();
            // A cleared number or date is stored as NULL, not as 0. A cleared text goes on and is
            // written as the text it is.
            if (text.isEmpty() && field->DataType != dfText)
                continue; // unset: NULL
            switch (field->DataType) {
            case dfInteger: q->SetParamIntegerByName(column, text.toLongLong()); break;
            case dfFloat: {
                double f = 0;
                TryReadStoredOrShownNumber(text, f);
                q->SetParamFloatByName(column, f);
                break;
            }
            case dfDate: q->SetParamFloatByName(column, StrToDateDotted(text)); break;
            default: q->SetParamStringByName(column, field->Value); break;
            }
        }
        q->ExecSQL();
        AnnounceRecordChange(DocValueTable(typeId), recordId, TRecordChange::Changed);
    } catch (const std::exception& e) {
        // The error's own type ends here: the caller gets an EDatabaseError with the context, the
        // original message and the statement, which shows parameter names and not the values.
        throw EDatabaseError(context + QStringLiteral(": \r") + QString::fromUtf8(e.what()) + QStringLiteral("\rQuery: ")
                             + sql);
    }
}

// False when the type has no row; the four texts are then left untouched.
bool GetDocTypeInfo(TNativeConnection* connection, int typeId, QString& docName, QString& listName,
                    QString& reportTypesList, QString& reportTypesDoc)
{
    auto q = CreateNativeQuery(connection);
    q->SetSQL(QStringLiteral("select first 1 * from tadm_doctype where fid=") + QString::number(typeId));
    q->Open();
    if (q->Eof())
        return false;
    docName = q->FieldAsString(QStringLiteral("fdocname"));
    listName = q->FieldAsString(QStringLiteral("flistname"));
    reportTypesList = q->FieldAsString(QStringLiteral("FREPORTTYPELIST"));
    reportTypesDoc = q->FieldAsString(QStringLiteral("FREPORTTYPEDOC"));
    return true;
}

// Client fields have a table of their own; any other type has one named by its number, as
// TADM_DOC7 for 7. DocValueKeyColumn makes the same choice, and the two must agree on the type.
QString DocValueTable(int typeId)
{
    return typeId == kClientDocType ? QStringLiteral("TADM_CLIENTS_FIELDS")
                                    : QStringLiteral("TADM_DOC") + QString::number(typeId);
}

QString DocValueKeyColumn(int typeId)
{
    return typeId == kClientDocType ? QStringLiteral("FIDCLIENT") : QStringLiteral("FIDDOC");
}

// An invalid name gives an empty text instead of an exception, so one bad definition does not stop
// the work on the other fields. AddDocTypeField calls CheckedFieldName directly, so that a bad
// name typed for a new column is reported.
QString CheckedColumnName(const QString& name)
{
    try {
        return CheckedFieldName(name.trimmed());
    } catch (const EDatabaseError&) {
        return QString();
    }
}

// Setting the same text again does not mark the field. Typing the old value back leaves it marked;
// the write then finds out by comparing with ReadValue.
void TDocumentField::SetValue(const QString& text)
{
    if (text == Value)
        return;
    Value = text;
    Modified = true;
}

void TDocumentFieldList::Add(TDocumentField* field)
{
    field->Owner = this;
    m_items.emplace_back(field);
}

// The first match counts; -1 when no field has the name, which MergeStoredFields relies on.
int TDocumentFieldList::IndexOfFieldName(const QString& name) const
{
    for (int i = 0; i < Count(); ++i)
        if (SameTextAscii(m_items[size_t(i)]->FieldName, name))
            return i;
    return -1;
}

bool TDocumentFieldList::IsModified() const
{
    for (const auto& field : m_items)
        if (field->Modified)
            return true;
    return false;
}

// Changes only the flags. The read values stay, unlike in TakeAsRead.
void TDocumentFieldList::SetModified(bool flag)
{
    for (const auto& field : m_items)
        field->Modified = flag;
}

// For the moment when the values shown are those in the database. From then on ReadKnown makes
// WriteDocFieldValues compare the stored value with ReadValue.
void TDocumentFieldList::TakeAsRead()
{
    for (const auto& field : m_items) {
        field->ReadValue = field->Value;
        field->ReadKnown = true;
        field->Modified = false;
    }
}

// Builds three lists parallel to `fields` (read, shown, stored now) and puts the merged values
// back by position. With "5" read and "7" stored now, a field still showing "5" takes "7", while
// one the user set to "6" keeps "6".
TStoredMerge MergeStoredFields(TDocumentFieldList& fields, const TDocumentFieldList& stored)
{
    QVariantList read, shown, now;
    for (int i = 0; i < fields.Count(); ++i) {
        const TDocumentField* field = fields.GetField(i);
        const QString wasRead = field->ReadKnown ? field->ReadValue : field->Value;
        const int at = stored.IndexOfFieldName(field->FieldName);
        read << wasRead;
        shown << field->Value;
        // A field missing from `stored` counts as unchanged there, so the merge has no foreign
        // change to take for it.
        now << (at >= 0 ? stored.GetField(at)->Value : wasRead);
    }
    TStoredMerge merge = MergeStored(read, shown, now);
    for (int i = 0; i < fields.Count(); ++i) {
        TDocumentField* field = fields.GetField(i);
        field->Value = merge.shown[i].toString();
        field->ReadValue = merge.read[i].toString();
        field->ReadKnown = true;
        // Worked out anew from the merged pair: an edit equal to the value now taken as read is no
        // longer a modification.
        field->Modified = field->Value != field->ReadValue;
    }
    return merge;
}

// Reads definitions, not values, and drops the fields held before. The columns are taken by
// position, so a change to the SELECT list must be followed in the indices below. False when the
// type has no extra fields.
bool TDocumentFieldList::LoadFields(TNativeConnection* connection, int typeId)
{
    Clear();
    auto q = CreateNativeQuery(connection);
    q->SetSQL(QStringLiteral("select fid,fiddoctype,fname,ffieldname,ffieldtype,fdatatype,fvaluestype,fvisible,"
                             "fpartorder,fcomments  from TADM_DOCTYPE_FIELDS  where FIDDOCTYPE=")
              + QString::number(typeId) + QStringLiteral(" ORDER BY FPARTORDER"));
    q->Open();
    while (!q->Eof()) {
        auto* field = new TDocumentField;
        field->ID = q->GetFieldInteger(0);
        field->Name = q->GetFieldString(2);
        field->FieldName = q->GetFieldString(3);
        field->FieldType = q->GetFieldInteger(4);
        field->DataType = q->GetFieldInteger(5);
        field->ValuesType = q->GetFieldInteger(6);
        field->Hidden = q->GetFieldInteger(7) == 0;
        field->Comments = q->GetFieldString(9);
        Add(field);
        q->Next();
    }
    return Count() > 0;
}

namespace {

void Exec(TNativeConnection* connection, const QString& sql)
{
    auto q = CreateNativeQuery(connection);
    q->SetParamCheck(false);
    q->SetSQL(sql);
    q->ExecSQL();
}

// Runs `work`; when it fails, drops the column made just before and lets the error go on.
template <class F> void DropColumnOnFailure(TNativeConnection* connection, const QString& table,
                                            const QString& column, F&& work)
{
    try {
        work();
    } catch (...) {
        // An empty name means that no column was added, so there is nothing to take back.
        if (!column.isEmpty()) {
            try {
                Exec(connection, QStringLiteral("ALTER TABLE ") + table + QStringLiteral(" DROP ") + column);
            } catch (const std::exception&) {
                // The first error is the one to report; a column left behind shows in the table.
            }
        }
        throw;
    }
}

} // namespace

// Adds the column, fills the existing rows, then stores the definition, and answers its id. With
// an empty `fieldName` the column is named from the data type and the id. A failure after the
// column was added drops it again, so a failed call can be repeated.
int AddDocTypeField(TNativeConnection* connection, int typeId, const QString& name, int dataType, int fieldType,
                    const QString& fieldName)
{
    QString column;
    if (!fieldName.isEmpty())
        column = CheckedFieldName(fieldName.trimmed());
    const QString table = DocValueTable(typeId);
    // Drawn before anything else because the generated name needs it: id 42 with dfInteger gives
    // FFIELD_INT_42.
    const int id = int(connection->GetNextValue(QStringLiteral("TADM_DOCTYPE_FIELDS")));
    if (column.isEmpty()) {
        switch (dataType) {
        case dfText: column = QStringLiteral("FFIELD_STR_"); break;
        case dfInteger: column = QStringLiteral("FFIELD_INT_"); break;
        case dfFloat: column = QStringLiteral("FFIELD_FLOAT_"); break;
        case dfDate: column = QStringLiteral("FFIELD_DATE_"); break;
        default: break;
        }
        if (!column.isEmpty())
            column += QString::number(id);
    }

    // Column type and the value existing rows are filled with, per data type.
    struct ColumnKind {
        const char* type;
        const char* fill; // nullptr: no fill
    };
    // Indexed by the data type, so the order must follow dfText, dfInteger, dfFloat, dfDate,
    // counted from 0. The fill is needed because Firebird leaves a new nullable column NULL in
    // existing rows, whatever its DEFAULT. Dates have no fill and stay NULL, which is an empty
    // date.
    static const ColumnKind kinds[] = {{" VARCHAR(200) DEFAULT ''  ", "''"},
                                       {" INTEGER DEFAULT 0 ", "0"},
                                       {" NUMERIC(15,6) DEFAULT 0 ", "0"},
                                       {" DATE  ", nullptr}};
    QString created;
    // The range check also guards the index into `kinds`. A field of another kind gets its
    // definition row and no column.
    if (fieldType == kDocFieldColumnKind && !column.isEmpty() && dataType >= dfText && dataType <= dfDate) {
        const ColumnKind& kind = kinds[dataType];
        Exec(connection, QStringLiteral("ALTER TABLE ") + table + QStringLiteral(" ADD ") + column
                             + QLatin1String(kind.type));
        // Set only once the ALTER has succeeded. If it fails because the column already exists,
        // the name stays empty and that older column is not dropped.
        created = column;
        if (kind.fill)
            DropColumnOnFailure(connection, table, created, [&] {
                Exec(connection, QStringLiteral("UPDATE ") + table + QStringLiteral(" SET ") + column
                                     + QStringLiteral(" = ") + QLatin1String(kind.fill));
            });
    }

    // The definition is what LoadFields finds a field by; without it the new column would stay in
    // the table unused, so it goes when the insert fails.
    DropColumnOnFailure(connection, table, created, [&] {
        auto q = CreateNativeQuery(connection);
        q->SetSQL(QStringLiteral(
            "  insert into tadm_doctype_fields (fid,fiddoctype,fname,ffieldname,ffieldtype,fdatatype,fvaluestype,"
            "fvisible,fpartorder,fcomments)  values (:fid,:fiddoctype,:fname,:ffieldname,:ffieldtype,:fdatatype,"
            ":fvaluestype,:fvisible,:fpartorder,:fcomments)"));
        q->SetParamIntegerByName(QStringLiteral("fid"), id);
        q->SetParamIntegerByName(QStringLiteral("fiddoctype"), typeId);
        q->SetParamStringByName(QStringLiteral("fname"), name);
        q->SetParamStringByName(QStringLiteral("ffieldname"), column);
        q->SetParamIntegerByName(QStringLiteral("ffieldtype"), fieldType);
        q->SetParamIntegerByName(QStringLiteral("fdatatype"), dataType);
        q->SetParamIntegerByName(QStringLiteral("fvaluestype"), 0);
        q->SetParamIntegerByName(QStringLiteral("fvisible"), 1);
        // The id serves as the sort position too, which puts a new field after those with lower
        // positions.
        q->SetParamIntegerByName(QStringLiteral("fpartorder"), id);
        q->SetParamStringByName(QStringLiteral("fcomments"), QString());
        q->ExecSQL();
    });
    return id;
}

// Drops the column first and the definition last: if the drop fails, the definition is still there
// and the deletion can be tried again.
void DeleteDocTypeField(TNativeConnection* connection, int typeId, int fieldId, int /*fieldType*/,
                        const QString& /*fieldName*/)
{
    // The stored definition names the column; the caller's copy may be stale or edited.
    QString column;
    bool columnKind = false;
    {
        auto q = CreateNativeQuery(connection);
        q->SetSQL(QStringLiteral("select ffieldname, ffieldtype from TADM_DOCTYPE_FIELDS where FID = ")
                  + QString::number(fieldId));
        q->Open();
        if (!q->Eof()) {
            column = CheckedColumnName(q->GetFieldString(0));
            columnKind = q->GetFieldInteger(1) == kDocFieldColumnKind;
        }
    }
    const QString table = DocValueTable(typeId);
    // The key column is spared even when a definition names it, since the rows' link to their
    // records would go with it.
    if (columnKind && !column.isEmpty() && column != DocValueKeyColumn(typeId)) {
        // Dropping a column that is already gone would raise an error and keep its definition from
        // ever being deleted.
        if (TableColumnNames(connection, table).contains(column))
            Exec(connection, QStringLiteral("ALTER TABLE ") + table + QStringLiteral(" DROP ") + column);
    }
    Exec(connection, QStringLiteral("DELETE FROM TADM_DOCTYPE_FIELDS WHERE FID = ") + QString::number(fieldId));
}

} // namespace kv
