#pragma once

// Document types as the settings edit them: the values of one type, creating a type with
// everything a type needs, and the rules for deleting one.

#include "grid/vtgriddataclass.h"

#include <QMap>
#include <QString>

namespace kv {

class TNativeConnection;

// The values of one document type by upper-case column name, in their fixed text forms,
// with the titles of its two views as FVIEWPORT and FVIEWPORT_DETAIL.
class TDocTypeDataClass : public TVTGridDataClass {
public:
    explicit TDocTypeDataClass(TVTGrid* owner = nullptr);
    // Empty when the type, or either of its views, does not exist.
    void Load(TNativeConnection* connection, int id);
    QString GetString(const QString& name) const;
    int GetInteger(const QString& name) const;
    int Count() const { return int(m_values.size()); }

private:
    QMap<QString, QString> m_values;
};

// Types the program itself relies on: the client card (-2) and the six journals (0-5).
bool IsBuiltInDocType(int id);
inline constexpr const char16_t* sNewDocTypeName = u"Новый вид документа";
inline constexpr const char16_t* sNewDocTypeListName = u"Журнал документов";

// Creates a type in one transaction: its row ("Новый вид документа", "Журнал документов",
// order = id), its value table TADM_DOC<id> (rows go with their document), copies of the
// orders type's journal and line views, and the right "register_doctype_<id>" granted in full
// to roles 0 and 1. Answers the id; on any error nothing stays.
int CreateDocType(TNativeConnection* connection);
// Why the type cannot be deleted ("" when it can): built in, or named by documents.
QString DocTypeDeleteRefusal(TNativeConnection* connection, int id, const QString& name);

} // namespace kv
