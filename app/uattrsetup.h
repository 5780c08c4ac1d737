#pragma once

// Product attribute definitions (table TATTRSETUP) and the process-wide list of them. This is
// the part the schema upgrade needs: loading the list, adding a new attribute, and reading
// one value out of an attribute-list text.

#include <QString>

#include <memory>
#include <vector>

namespace kv {

class TNativeConnection;
class TAttrSetupList;

// Attribute kinds (column FATTRTYPE).
enum : int { atSystem = 0, atCommon = 1, atGroup = 2, atSpecial = 3 };

class TAttrSetupItem {
public:
    explicit TAttrSetupItem(TAttrSetupList* owner = nullptr) : Owner(owner) {}

    // Creates the definition in the database: the id one above the highest one, the column
    // name given or derived from the data type, and for a common attribute its own column in
    // TPRODUCTS. Statement errors reach the caller; a column added for a row that then could
    // not be inserted is dropped again.
    void InsertIntoDatabase(TNativeConnection* connection, const QString& title, int dataType, int attrType,
                            const QString& fieldName);

    TAttrSetupList* Owner = nullptr;
    int ID = 0;
    QString Title;
    QString FieldName;
    QString Description;
    QString Suffix;
    QString ViewFormat;
    int DataType = 0;
    int AttrType = 0;
    int ImageIndex = -1;
    int ValuesType = 0;
    int Visible = 0;
    int VisibleEmpty = 0;
    int Length = 0; // characters of the TPRODUCTS column when it is a VARCHAR
};

// The definitions in FPARTORDER order; owns its items.
class TAttrSetupList {
public:
    int Count() const { return int(m_items.size()); }
    TAttrSetupItem* GetItem(int index) const { return m_items.at(size_t(index)).get(); }
    // Takes ownership.
    void AddItem(TAttrSetupItem* item);
    TAttrSetupItem* FindByID(int id) const;
    // Column names compare without regard to letter case.
    TAttrSetupItem* FindByFieldName(const QString& name) const;
    void Clear() { m_items.clear(); HasManufacturer = false; }

    bool HasManufacturer = false;
    TNativeConnection* Connection = nullptr;

private:
    std::vector<std::unique_ptr<TAttrSetupItem>> m_items;
};

// A new list read from the database; the caller owns it.
std::unique_ptr<TAttrSetupList> LoadAttrSetupList(TNativeConnection* connection);
// The process-wide list, loaded on the first call (later calls ignore the argument).
TAttrSetupList* GetAttrSetupList(TNativeConnection* connection);
// Forgets the process-wide list, so that the next use reloads it.
void FreeAttrSetupList();

// Creates a product attribute and adds it to the process-wide list; kind 1 also adds its
// TPRODUCTS column. Errors of its statements reach the caller.
TAttrSetupItem* AddNewAttribute(TNativeConnection* connection, const QString& title, int dataType,
                                int attrType, const QString& fieldName);

// The value, in an attribute-list text (lines of id, "~t" and value joined by "~n"), of the
// attribute whose column is `fieldName`; the first line of that id wins. Empty when the text,
// the attribute or the line is missing.
QString AttrListGetString(TNativeConnection* connection, const QString& text, const QString& fieldName);

} // namespace kv
