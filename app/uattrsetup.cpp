#include "app/uattrsetup.h"

#include "app/data/unativesqlfirebird.h"

#include <mutex>

namespace kv {

namespace {

std::unique_ptr<TAttrSetupList>& GlobalList()
{
    static std::unique_ptr<TAttrSetupList> list;
    return list;
}

std::mutex& GlobalListLock()
{
    static std::mutex lock;
    return lock;
}

QString DerivedFieldName(int dataType, int id)
{
    const QString n = QString::number(id);
    switch (dataType) {
    case 0: return QStringLiteral("FATT_STR_") + n;
    case 1: return QStringLiteral("FATT_INT_") + n;
    case 2: return QStringLiteral("FATT_FLOAT_") + n;
    case 3: return QStringLiteral("FATT_DATE_") + n;
    case -2: return QStringLiteral("FATT_PRICE_") + n;
    case -6: return QStringLiteral("FATT_STATE_") + n;
    case -7: return QStringLiteral("FMINPACK");
    case -8: return QStringLiteral("FPACK");
    case -12: return QStringLiteral("FBARCODE");
    case -13: return QStringLiteral("FMANUFACTURER");
    case -28: return QStringLiteral("FSEOURL");
    case -29: return QStringLiteral("FSEOTITLE");
    case -30: return QStringLiteral("FSEOH2");
    case -31: return QStringLiteral("FSEOKEYWORDS");
    case -32: return QStringLiteral("FSEODESCRIPTION");
    default: return QString();
    }
}

void Exec(TNativeConnection* connection, const QString& sql)
{
    auto q = CreateNativeQuery(connection);
    q->SetParamCheck(false);
    q->SetSQL(sql);
    q->ExecSQL();
}

// The statements that add a common attribute's column, and the column's text length.
QStringList ColumnStatements(int dataType, const QString& column, int& length)
{
    length = 0;
    switch (dataType) {
    case 0:
    case -12:
        length = 200;
        return {QStringLiteral("ALTER TABLE TPRODUCTS ADD ") + column + QStringLiteral(" VARCHAR(200) DEFAULT ''  "),
                QStringLiteral("UPDATE TPRODUCTS SET ") + column + QStringLiteral(" = ''")};
    case -8:
        length = 200;
        return {QStringLiteral("ALTER TABLE TPRODUCTS ADD ") + column
                + QStringLiteral(" VARCHAR(200) DEFAULT '' NOT NULL ")};
    case 1:
        return {QStringLiteral("ALTER TABLE TPRODUCTS ADD ") + column + QStringLiteral(" INTEGER DEFAULT 0 "),
                QStringLiteral("UPDATE TPRODUCTS SET ") + column + QStringLiteral(" = 0")};
    case 2:
        return {QStringLiteral("ALTER TABLE TPRODUCTS ADD ") + column + QStringLiteral(" NUMERIC(15,6) DEFAULT 0 "),
                QStringLiteral("UPDATE TPRODUCTS SET ") + column + QStringLiteral(" = 0")};
    case 3:
        return {QStringLiteral("ALTER TABLE TPRODUCTS ADD ") + column + QStringLiteral(" DATE  ")};
    case -6:
    case -7:
        return {QStringLiteral("ALTER TABLE TPRODUCTS ADD ") + column
                    + QStringLiteral(" INTEGER DEFAULT 0 NOT NULL "),
                QStringLiteral("UPDATE TPRODUCTS SET ") + column + QStringLiteral(" = 0")};
    case -2:
        return {QStringLiteral("ALTER TABLE TPRODUCTS ADD ") + column
                    + QStringLiteral(" NUMERIC(15,2) DEFAULT 0 NOT NULL "),
                QStringLiteral("UPDATE TPRODUCTS SET ") + column + QStringLiteral(" = 0")};
    default:
        return {};
    }
}

} // namespace

void TAttrSetupItem::InsertIntoDatabase(TNativeConnection* connection, const QString& title, int dataType,
                                        int attrType, const QString& fieldName)
{
    Title = title;
    AttrType = attrType;
    DataType = dataType;
    ImageIndex = dataType == -12 ? 120 : dataType == -6 ? 99 : 10;
    Visible = 1;
    VisibleEmpty = attrType == atCommon ? 1 : 0;

    {
        auto q = CreateNativeQuery(connection);
        q->SetSQL(QStringLiteral("select max(fid) from tattrsetup"));
        q->Open();
        // New ids stay above the system attributes' negative ids.
        ID = q->Eof() ? 1 : std::max(q->GetFieldInteger(0) + 1, 1);
    }

    FieldName = fieldName;
    if (FieldName.isEmpty()) {
        FieldName = DerivedFieldName(dataType, ID);
        if (dataType <= -28 && dataType >= -32)
            ImageIndex = 80;
    }

    bool columnAdded = false;
    if (attrType == atCommon) {
        const QStringList statements = ColumnStatements(dataType, FieldName, Length);
        for (const QString& sql : statements) {
            Exec(connection, sql);
            columnAdded = true;
        }
    }

    try {
        auto q = CreateNativeQuery(connection);
        q->SetSQL(QStringLiteral(
            "insert into tattrsetup (fid,fname,fpartorder,fattrtype,fdatatype,\r\n"
            "fvisible,fcomments,fvisible_empty,fimageindex,ffieldname,fprefix,fsuffix)\r\n"
            "values (:fid,:fname,:fpartorder,:fattrtype,:fdatatype,\r\n"
            ":fvisible,:fcomments,:fvisible_empty,:fimageindex,:ffieldname,:fprefix,:fsuffix)"));
        q->SetParamIntegerByName(QStringLiteral("fid"), ID);
        q->SetParamStringByName(QStringLiteral("fname"), Title);
        q->SetParamStringByName(QStringLiteral("fcomments"), Description);
        q->SetParamIntegerByName(QStringLiteral("fpartorder"), ID);
        q->SetParamIntegerByName(QStringLiteral("fattrtype"), AttrType);
        q->SetParamIntegerByName(QStringLiteral("fdatatype"), DataType);
        q->SetParamIntegerByName(QStringLiteral("fimageindex"), ImageIndex);
        q->SetParamIntegerByName(QStringLiteral("fvisible_empty"), VisibleEmpty);
        q->SetParamIntegerByName(QStringLiteral("fvisible"), Visible);
        q->SetParamStringByName(QStringLiteral("ffieldname"), FieldName);
        q->SetParamStringByName(QStringLiteral("fprefix"), QString());
        q->SetParamStringByName(QStringLiteral("fsuffix"), QString());
        q->ExecSQL();
    } catch (...) {
        // A column without its definition would be invisible and block the name for good.
        if (columnAdded) {
            try {
                Exec(connection, QStringLiteral("ALTER TABLE TPRODUCTS DROP ") + FieldName);
            } catch (...) {
            }
        }
        throw;
    }
}

void TAttrSetupList::AddItem(TAttrSetupItem* item)
{
    item->Owner = this;
    if (item->DataType == -13)
        HasManufacturer = true;
    m_items.emplace_back(item);
}

TAttrSetupItem* TAttrSetupList::FindByID(int id) const
{
    for (const auto& item : m_items)
        if (item->ID == id)
            return item.get();
    return nullptr;
}

TAttrSetupItem* TAttrSetupList::FindByFieldName(const QString& name) const
{
    for (const auto& item : m_items)
        if (item->FieldName.compare(name, Qt::CaseInsensitive) == 0)
            return item.get();
    return nullptr;
}

std::unique_ptr<TAttrSetupList> LoadAttrSetupList(TNativeConnection* connection)
{
    auto list = std::make_unique<TAttrSetupList>();
    list->Connection = connection;
    auto q = CreateNativeQuery(connection);
    q->SetSQL(QStringLiteral(
        "SELECT att.fname,att.fcomments,att.fprefix,att.fsuffix,"
        "att.fid,att.fguid,att.fpartorder,att.fattrtype,att.fdatatype,att.ffindview,att.fvisible,"
        "att.fvisible_empty,att.fimageindex,att.ffieldname,"
        "att.forderview,att.fviewformat,att.fattrvaluestype,att.faccessclient, F.RDB$FIELD_LENGTH, "
        "F.RDB$CHARACTER_LENGTH from  tattrsetup att "
        "left outer join RDB$RELATION_FIELDS R  on (R.RDB$FIELD_NAME = att.FFIELDNAME and R.RDB$SYSTEM_FLAG = 0 "
        "and R.RDB$RELATION_NAME = 'TPRODUCTS') "
        "left outer join  RDB$FIELDS F on (F.RDB$FIELD_NAME = R.RDB$FIELD_SOURCE and F.RDB$FIELD_TYPE=37) "
        "order by att.FPARTORDER"));
    q->Open();
    while (!q->Eof()) {
        auto* item = new TAttrSetupItem(list.get());
        item->ID = q->FieldAsInteger(QStringLiteral("fid"));
        item->Title = q->FieldAsString(QStringLiteral("fname"));
        item->FieldName = q->FieldAsString(QStringLiteral("ffieldname"));
        item->DataType = q->FieldAsInteger(QStringLiteral("fdatatype"));
        item->AttrType = q->FieldAsInteger(QStringLiteral("fattrtype"));
        item->Visible = q->FieldAsInteger(QStringLiteral("fvisible"));
        item->VisibleEmpty = q->FieldAsInteger(QStringLiteral("fvisible_empty"));
        item->ImageIndex = q->FieldAsInteger(QStringLiteral("fimageindex"));
        item->ValuesType = q->FieldAsInteger(QStringLiteral("fattrvaluestype"));
        item->Suffix = q->FieldAsString(QStringLiteral("fsuffix"));
        item->Description = q->FieldAsString(QStringLiteral("fcomments"));
        item->ViewFormat = q->FieldAsString(QStringLiteral("fviewformat"));
        item->Length = q->FieldAsInteger(QStringLiteral("RDB$CHARACTER_LENGTH"));
        list->AddItem(item);
        q->Next();
    }
    return list;
}

TAttrSetupList* GetAttrSetupList(TNativeConnection* connection)
{
    std::lock_guard guard(GlobalListLock());
    auto& list = GlobalList();
    if (!list)
        list = LoadAttrSetupList(connection);
    return list.get();
}

void FreeAttrSetupList()
{
    std::lock_guard guard(GlobalListLock());
    GlobalList().reset();
}

TAttrSetupItem* AddNewAttribute(TNativeConnection* connection, const QString& title, int dataType, int attrType,
                                const QString& fieldName)
{
    TAttrSetupList* list = GetAttrSetupList(connection);
    auto item = std::make_unique<TAttrSetupItem>(list);
    item->InsertIntoDatabase(connection, title, dataType, attrType, fieldName);
    TAttrSetupItem* added = item.release();
    list->AddItem(added);
    return added;
}

QString AttrListGetString(TNativeConnection* connection, const QString& text, const QString& fieldName)
{
    if (text.isEmpty())
        return QString();
    const TAttrSetupItem* attr = GetAttrSetupList(connection)->FindByFieldName(fieldName);
    if (!attr)
        return QString();
    const QString key = QStringLiteral("~n") + QString::number(attr->ID) + QStringLiteral("~t");
    const QString framed = QStringLiteral("~n") + text + QStringLiteral("~n");
    const qsizetype p = framed.indexOf(key);
    if (p < 0)
        return QString();
    const qsizetype start = p + key.size();
    const qsizetype q = framed.indexOf(QStringLiteral("~n"), start);
    return framed.mid(start, q - start);
}

} // namespace kv
