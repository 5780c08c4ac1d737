#pragma once

// Document types (TADM_DOCTYPE) and the extra fields a user defines for a type
// (TADM_DOCTYPE_FIELDS). Each field of kind 1 owns a column of the type's value table,
// TADM_DOC<type> (TADM_CLIENTS_FIELDS for the client card, pseudo type -2), holding its
// values per document. Widget-free; used by documents, clients and the order download.

#include "app/data/shownrecords.h"

#include <QString>
#include <QStringList>

#include <memory>
#include <stdexcept>
#include <vector>

namespace kv {

class TNativeConnection;
class TDocumentFieldList;

// A value of the record that cannot be written as its column's type; nothing was written.
class EDocumentValueError : public std::runtime_error {
public:
    explicit EDocumentValueError(const QString& message) : std::runtime_error(message.toUtf8().toStdString()) {}
    QString Message() const { return QString::fromUtf8(what()); }
};

// Field data types (FDATATYPE).
enum TDocFieldDataType : int { dfText = 0, dfInteger = 1, dfFloat = 2, dfDate = 3 };
// The field kind whose value lives in a column of the value table (FFIELDTYPE).
inline constexpr int kDocFieldColumnKind = 1;
// The pseudo document type of the client card.
inline constexpr int kClientDocType = -2;

// The type's names and report types; false (outputs untouched) when the type has no row.
bool GetDocTypeInfo(TNativeConnection* connection, int typeId, QString& docName, QString& listName,
                    QString& reportTypesList, QString& reportTypesDoc);

// "TADM_CLIENTS_FIELDS" for the client card, else "TADM_DOC" + the type id.
QString DocValueTable(int typeId);
// The key column of the value table: FIDCLIENT or FIDDOC.
QString DocValueKeyColumn(int typeId);

// The column name upper-cased when it is a plain column name (CheckedFieldName); an empty
// text otherwise.
QString CheckedColumnName(const QString& name);

class TDocumentField {
public:
    bool Modified = false;
    QString Comments;
    int DataType = dfText;
    QString Name;
    int ID = 0;
    QString FieldName;
    int FieldType = kDocFieldColumnKind;
    QString Value;
    // The value as the record read it or last saved it (ReadKnown), against which a save finds
    // what the user changed and what another program changed meanwhile.
    QString ReadValue;
    bool ReadKnown = false;
    int ValuesType = 0;
    bool Hidden = false;
    TDocumentFieldList* Owner = nullptr;

    void SetID(int value) { ID = value; }
    void SetName(const QString& value) { Name = value; }
    void SetFieldName(const QString& value) { FieldName = value; }
    void SetFieldType(int value) { FieldType = value; }
    void SetDataType(int value) { DataType = value; }
    void SetValuesType(int value) { ValuesType = value; }
    void SetHidden(bool value) { Hidden = value; }
    void SetComments(const QString& value) { Comments = value; }
    void SetModified(bool flag) { Modified = flag; }
    // Assigns the text and marks the field modified only when it differs.
    void SetValue(const QString& text);
};

// The extra fields of one type with the values of one record; owns its fields.
class TDocumentFieldList {
public:
    int Count() const { return int(m_items.size()); }
    void Clear() { m_items.clear(); }
    // Takes ownership and sets the field's owner.
    void Add(TDocumentField* field);
    TDocumentField* GetField(int index) const { return m_items.at(size_t(index)).get(); }
    // The first field whose column name equals `name` ignoring ASCII letter case; -1 when none.
    int IndexOfFieldName(const QString& name) const;
    bool IsModified() const;
    void SetModified(bool flag);
    // Every field's value is what is stored now: its read value, not modified.
    void TakeAsRead();
    // The captions of the modified fields the last save could not store because their column
    // is gone from the value table; the owner reports them.
    QStringList Unsaved;
    // Reads the type's fields in display order (values empty); true when there is at least one.
    bool LoadFields(TNativeConnection* connection, int typeId);

private:
    std::vector<std::unique_ptr<TDocumentField>> m_items;
};

// The values of `fields` against those stored now (`stored`: the same type's fields as a load of
// the record just read them), decided field by field as every card decides (MergeStored): a field
// the user left alone takes the stored value, one the user changed keeps it and compares its next
// save with the stored value. Index i of the answer is field i.
TStoredMerge MergeStoredFields(TDocumentFieldList& fields, const TDocumentFieldList& stored);

// A date text "dd.MM.yyyy" read as a day number; false when it is no date.
bool ParseDottedDate(const QString& text, double& days);
// The message of a value that does not read as its field's type.
QString BadFieldValueText(const QString& field, const QString& value);
// The message of a required value left empty.
QString EmptyFieldValueText(const QString& field);

// The indices of the modified fields of the column kind whose column exists in the type's
// value table. Every such value must read as its data type (empty reads as unset), else
// EDocumentValueError is raised. The captions of modified fields whose column is missing go
// to `missing` when given.
std::vector<int> CheckedModifiedFields(TNativeConnection* connection, int typeId, const TDocumentFieldList& fields,
                                       QStringList* missing = nullptr);
// The message naming extra fields whose changes were not stored for want of their column.
QString UnsavedFieldsText(const QStringList& captions);
// Writes those of the given fields of the record whose value differs from the value read, in
// one UPDATE OR INSERT of the value table; empty values of other than text fields write NULL.
// A field another program changed too since it was read raises EEditConflict before anything
// is written. A database error is raised again with `context` and the statement in its message.
void WriteDocFieldValues(TNativeConnection* connection, int typeId, int recordId, const TDocumentFieldList& fields,
                         const std::vector<int>& indices, const QString& context);

// Creates an extra field of the type and, for kind 1, its column in the value table; answers
// the new field's id. The column name (derived from the data type and id when empty) must be a
// plain identifier, else nothing is created. When filling the new column or writing the
// definition fails, the column is dropped again before the error propagates.
int AddDocTypeField(TNativeConnection* connection, int typeId, const QString& name, int dataType, int fieldType,
                    const QString& fieldName);
// Deletes the field's definition row and, when that row is of kind 1, the column it names
// (never the key column).
void DeleteDocTypeField(TNativeConnection* connection, int typeId, int fieldId, int fieldType,
                        const QString& fieldName);

} // namespace kv
