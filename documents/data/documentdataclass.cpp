#include "documents/data/documentdataclass.h"

#include "documents/data/documentlistquery.h"

#include "app/config/applicationuser.h"
#include "app/clock.h"
#include "app/start/schemaupgrade.h"
#include "app/data/guardedupdate.h"
#include "app/data/guardedwrite.h"
#include "app/data/recordchanges.h"
#include "app/data/nativetransaction.h"
#include "app/data/ubatchsql.h"
#include "app/data/unativesqlfirebird.h"
#include "app/routines.h"
#include "app/tableroutines.h"

#include <QRegularExpression>
#include <QSet>

#include <algorithm>
#include <limits>

namespace kv {

namespace {

const QString kCRLF = QStringLiteral("\r\n");
// The record's outer joins that a list may leave out: each adds at most one row per document.
const QString kAgreementJoin = QStringLiteral("left outer join TADM_ORDER ag on (O.FIDAGREEMENT = ag.fid) ");
const QString kDocTypeJoin = QStringLiteral("left outer join TADM_DOCTYPE adt on (O.FIDADM_DOCTYPE = adt.fid) ");

// The record's joins with the small reference lists and with the user's marks; the journal's
// list reads these aside instead of joining them (TDocumentListQuery). The inner ones decide
// which documents are listed; the marks' outer join finds at most one row per document (its
// key is the document and the user).
struct TReferenceJoin {
    QString join, alias, table, tableKey, documentKey, where;
    bool outer = false;
};
std::vector<TReferenceJoin> ReferenceJoins(int memberId)
{
    const QString member = QString::number(memberId);
    return {
        {QStringLiteral("inner join torder_state os on (o.fsatus = os.fid)"), QStringLiteral("os"),
         QStringLiteral("torder_state"), QStringLiteral("fid"), QStringLiteral("o.fsatus"), QString()},
        {QStringLiteral("inner join twayofpay wop on (wop.fid=o.fwayofpay) "), QStringLiteral("wop"),
         QStringLiteral("twayofpay"), QStringLiteral("fid"), QStringLiteral("o.fwayofpay"), QString()},
        {QStringLiteral("inner join tsalesrepresen sp on (o.fidsalesrepresen=sp.fid) "), QStringLiteral("sp"),
         QStringLiteral("tsalesrepresen"), QStringLiteral("fid"), QStringLiteral("o.fidsalesrepresen"), QString()},
        {QStringLiteral("inner join tmembers m on (o.fidmembers = m.fid) "), QStringLiteral("m"),
         QStringLiteral("tmembers"), QStringLiteral("fid"), QStringLiteral("o.fidmembers"), QString()},
        {QStringLiteral("left outer join tbookmarkorders bo on (o.fid = bo.fidorders)") + kCRLF
             + QStringLiteral(" and  (bo.fidmember=") + member + QLatin1Char(')'),
         QStringLiteral("bo"), QStringLiteral("tbookmarkorders"), QStringLiteral("fidorders"), QStringLiteral("o.fid"),
         QStringLiteral("bo.fidmember=") + member, true},
    };
}

// The table letters a column's expression reads ("c" of "iif(C.FID=0,'',C.FNAME)"), lower case.
QSet<QString> ColumnAliases(const QString& column)
{
    static const QRegularExpression kAlias(QStringLiteral("\\b([A-Za-z_][A-Za-z0-9_]*)\\."));
    QSet<QString> aliases;
    for (auto it = kAlias.globalMatch(column); it.hasNext();)
        aliases.insert(it.next().captured(1).toLower());
    return aliases;
}

QString SqlDate(const QDate& date)
{
    return QStringLiteral("DATE '") + date.toString(QStringLiteral("yyyy-MM-dd")) + QLatin1Char('\'');
}

} // namespace

int CurrentMemberId(TNativeConnection* connection)
{
    if (connection)
        if (auto* user = connection->FindObject<TApplicationUser>(QStringLiteral("user")))
            return user->ID();
    return AppUser().ID();
}

bool IsGuidText(const QString& text)
{
    static const QRegularExpression guid(
        QStringLiteral("^[0-9A-Fa-f]{8}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{12}$"));
    return guid.match(text).hasMatch();
}

// ---- Record ------------------------------------------------------------------------------

TDocumentDataClass::TDocumentDataClass() : TVTGridDataClass(nullptr) {}

TDocumentDataClass::~TDocumentDataClass() = default;

QString TDocumentDataClass::GetString(const QString& name) const
{
    const auto it = m_index.constFind(name.toUpper());
    return it == m_index.constEnd() ? QString() : m_values[size_t(*it)].second;
}

int TDocumentDataClass::GetInteger(const QString& name) const
{
    bool ok = false;
    const int value = GetString(name).trimmed().toInt(&ok);
    return ok ? value : 0;
}

double TDocumentDataClass::GetFloat(const QString& name) const
{
    return StrToFloatAnySep(GetString(name));
}

void TDocumentDataClass::StoreValue(const QString& name, const QString& text)
{
    const QString key = name.toUpper();
    const auto it = m_index.constFind(key);
    if (it != m_index.constEnd()) {
        m_values[size_t(*it)].second = text;
        return;
    }
    m_index.insert(key, int(m_values.size()));
    m_values.emplace_back(key, text);
}

void TDocumentDataClass::StoreWritten(const QString& name, const QString& text)
{
    StoreValue(name, text);
    if (!m_read.isEmpty())
        m_read.insert(name.toUpper(), text);
}

void TDocumentDataClass::SetValue(const QString& name, const QString& text)
{
    StoreValue(name, text);
    Modified = true;
    if (OnChange)
        OnChange(this);
}

void TDocumentDataClass::Log(const QString& text)
{
    if (OnLog)
        OnLog(this, 0, QStringLiteral("DocumentData.SetDocumentStatus >> ") + text);
}

bool TDocumentDataClass::Load(TNativeConnection* connection, int id)
{
    SetID(id);
    {
        auto q = CreateNativeQuery(connection);
        q->SetSQL(BuildDocumentSelectSQL(connection, id) + QStringLiteral(" where o.fid=") + QString::number(id));
        q->Open();
        if (q->Eof())
            return false;
        m_values.clear();
        m_index.clear();
        for (int i = 0; i < q->GetFieldCount(); ++i) {
            const QString name = q->GetFieldName(i).toUpper();
            QString value;
            switch (q->GetFieldKind(i)) {
            case fkFloat: value = FloatToStrPoint(q->GetFieldFloat(i)); break;
            case fkDateTime: {
                const QString text = q->GetFieldString(i);
                value = text.isEmpty() ? QString() : DateToStrDotted(q->GetFieldFloat(i));
                break;
            }
            default: value = q->GetFieldString(i); break;
            }
            StoreValue(name, value);
        }
    }
    const int type = GetInteger(QStringLiteral("FIDADM_DOCTYPE"));
    if (Fields.LoadFields(connection, type)) {
        auto q = CreateNativeQuery(connection);
        q->SetSQL(QStringLiteral("SELECT FIRST 1 * FROM ") + DocValueTable(type) + QStringLiteral(" WHERE ")
                  + DocValueKeyColumn(type) + QStringLiteral("=") + QString::number(id));
        q->Open();
        if (!q->Eof()) {
            for (int i = 0; i < Fields.Count(); ++i) {
                TDocumentField* field = Fields.GetField(i);
                const int column = q->GetFieldCount() > 0 ? q->FieldIndex(field->FieldName) : -1;
                if (field->FieldType != kDocFieldColumnKind || column < 0)
                    continue;
                field->SetValue(q->GetFieldKind(column) == fkFloat && !q->GetFieldString(column).isEmpty()
                                    ? FloatToStrPoint(q->GetFieldFloat(column))
                                    : q->GetFieldString(column));
                field->SetModified(false);
            }
        }
    }
    m_read.clear();
    for (const auto& [name, value] : m_values)
        m_read.insert(name, value);
    Fields.TakeAsRead();
    Modified = false;
    return true;
}

// Header values that are written as dates or numbers must read as such; extra fields are
// written only when they are of the column kind and their column exists.
void TDocumentDataClass::CheckValues(TNativeConnection* connection, std::vector<int>& writableFields)
{
    // The header's dates under the names the user knows them by. The document's own date is
    // required: without it the document drops out of every period and out of its year's numbering.
    struct DateValue {
        const char* column;
        const char16_t* caption;
        bool required;
    };
    static constexpr DateValue kDates[] = {{"FCREATEDATE", u"Дата документа", true},
                                           {"FSHIPPINGDATE", u"Дата отгрузки", false},
                                           {"FINVOICE_DATE", u"Дата счета", false},
                                           {"FINVOICE_SENDDATE", u"Дата отправки счета", false}};
    double days = 0;
    if (Modified) {
        for (const DateValue& date : kDates) {
            const QString text = GetString(QLatin1String(date.column)).trimmed();
            if (text.isEmpty() && date.required)
                throw EDocumentValueError(EmptyFieldValueText(QString::fromUtf16(date.caption)));
            if (!text.isEmpty() && !ParseDottedDate(text, days))
                throw EDocumentValueError(BadFieldValueText(QString::fromUtf16(date.caption), text));
        }
    }
    writableFields = CheckedModifiedFields(connection, GetInteger(QStringLiteral("FIDADM_DOCTYPE")), Fields, &Fields.Unsaved);
}

void TDocumentDataClass::Save(TNativeConnection* connection)
{
    std::vector<int> fields;
    CheckValues(connection, fields);
    if (!Modified && fields.empty()) {
        Fields.SetModified(false);
        return;
    }
    // Header and extra fields stand or fall together.
    TNativeTransaction scope(connection);
    if (Modified) {
        WriteHeader(connection);
    } else {
        // Only extra fields: their row would be made for a document another program deleted.
        // The document is locked, so that it stays while they are written.
        auto q = CreateNativeQuery(connection);
        q->SetSQL(QStringLiteral("select fid from tadm_order where fid = :fid with lock"));
        q->SetParamIntegerByName(QStringLiteral("fid"), ID);
        q->Open();
        if (q->Eof()) {
            AnnounceRecordChange(QStringLiteral("TADM_ORDER"), ID, TRecordChange::Deleted);
            throw EEditedRecordDeleted();
        }
        q->Close();
    }
    if (!fields.empty())
        WriteDocFieldValues(connection, GetInteger(QStringLiteral("FIDADM_DOCTYPE")), ID, Fields, fields,
                            QStringLiteral("TDocumentDataClass.SaveData(Update FieldList)"));
    scope.Commit();
    if (!m_read.isEmpty())
        for (const auto& [name, value] : m_values)
            m_read.insert(name, value);
    Fields.TakeAsRead();
    Modified = false;
}

namespace {

// The header columns Save writes, with the captions of the card's fields where it has them.
struct HeaderColumn {
    const char* column;
    const char16_t* caption;
    TGuardKind kind;
    bool emptyIsNull; // an empty text or date writes NULL
};
constexpr HeaderColumn kHeaderColumns[] = {
    {"FAPPTYPE", u"Приложение", TGuardKind::Text, false},
    {"FSYNCID", u"Номер на сайте", TGuardKind::Integer, false},
    {"FSERVER_NAME", u"Сайт", TGuardKind::Text, false},
    {"FIP", u"IP", TGuardKind::Text, false},
    {"FNUMBERINT", u"Номер", TGuardKind::Integer, false},
    {"FIDADM_CLIENTS", u"Клиент", TGuardKind::Integer, false},
    {"FIDADM_WORKPLACE", u"Учетная запись клиента", TGuardKind::Text, false},
    {"FIDAGREEMENT", u"Договор", TGuardKind::Integer, false},
    {"FNUMBER", u"Номер", TGuardKind::Text, false},
    {"FCREATEDATE", u"Дата документа", TGuardKind::Date, true},
    {"FTITLE", u"Заголовок", TGuardKind::Text, false},
    {"FQTY", u"Кол-во", TGuardKind::Float, false},
    {"FAMOUNT", u"Сумма", TGuardKind::Float, false},
    {"FSHIPADDR", u"Адрес доставки", TGuardKind::Text, false},
    {"FSATUS", u"Статус", TGuardKind::Integer, false},
    {"FCONTRACT", u"Соглашение", TGuardKind::Text, false},
    {"FSHIPPINGMETHOD", u"Способ доставки", TGuardKind::Text, false},
    {"FPAYMENTMETHOD", u"Способ оплаты", TGuardKind::Text, false},
    {"FANNOTATION", u"Примечание", TGuardKind::Text, false},
    {"FHIGHLIGHT", u"Новый", TGuardKind::Integer, false},
    {"FINTSTATUS", u"Статус обмена", TGuardKind::Integer, false},
    {"FIDSALESREPRESEN", u"Менеджер", TGuardKind::Text, false},
    {"FDISCOUNTCODE", u"Код скидки", TGuardKind::Text, false},
    {"FINVOICE_STATE", u"Состояние счета", TGuardKind::Integer, false},
    {"FINVOICE_NUM", u"Номер счета", TGuardKind::Text, true},
    {"FINVOICE_DATE", u"Дата счета", TGuardKind::Date, true},
    {"FINVOICE_SENDDATE", u"Дата отправки счета", TGuardKind::Date, true},
    {"FINVOICE_QTY", u"Кол-во по счету", TGuardKind::Float, false},
    {"FINVOICE_AMOUNT", u"Сумма по счету", TGuardKind::Float, false},
    {"FINVOICE_ANNOTATION", u"Примечание к счету", TGuardKind::Text, true},
};

// A value text in the form compared and written (see the record's value texts).
QVariant HeaderValue(TGuardKind kind, const QString& text)
{
    switch (kind) {
    case TGuardKind::Integer: {
        bool ok = false;
        const qint64 n = text.trimmed().toLongLong(&ok);
        return ok ? n : qint64(0);
    }
    case TGuardKind::Float: return StrToFloatAnySep(text);
    case TGuardKind::Date: return text.trimmed().isEmpty() ? 0.0 : StrToDateDotted(text.trimmed());
    case TGuardKind::Text: break;
    }
    return text;
}

} // namespace

void TDocumentDataClass::WriteHeader(TNativeConnection* connection)
{
    std::vector<TGuardedColumn> columns;
    for (const HeaderColumn& c : kHeaderColumns) {
        const QString name = QLatin1String(c.column);
        const QString text = GetString(name);
        TGuardedColumn column{name, QString::fromUtf16(c.caption), c.kind, QVariant(), HeaderValue(c.kind, text),
                              QString(), nullptr};
        if (c.emptyIsNull && c.kind == TGuardKind::Text && text.isEmpty())
            column.Value = QVariant(); // NULL
        if (const auto read = m_read.constFind(name); read != m_read.constEnd())
            column.Read = HeaderValue(c.kind, *read);
        else
            column.Unchecked = &unchecked::NotStored; // a document's field the card was not given
        columns.push_back(column);
    }
    // Written only when set: an empty shipping date leaves the column as it is, a text that is no
    // GUID counts as not set. None of the three is read with the document.
    const QString shipping = GetString(QStringLiteral("FSHIPPINGDATE")).trimmed();
    if (!shipping.isEmpty()) {
        if (m_read.contains(QStringLiteral("FSHIPPINGDATE")))
            columns.push_back({QStringLiteral("FSHIPPINGDATE"), QStringLiteral("Дата отгрузки"), TGuardKind::Date,
                               HeaderValue(TGuardKind::Date, m_read.value(QStringLiteral("FSHIPPINGDATE"))),
                               HeaderValue(TGuardKind::Date, shipping)});
        else
            columns.push_back(UncheckedColumn(QStringLiteral("FSHIPPINGDATE"), unchecked::NotStored,
                                              HeaderValue(TGuardKind::Date, shipping)));
        columns.back().Kind = TGuardKind::Date;
    }
    for (const char* name : {"FCONTRACTGUID", "FSHIPADDRGUID"}) {
        const QString guid = GetString(QLatin1String(name)).trimmed();
        if (IsGuidText(guid) && m_read.value(QLatin1String(name)) != guid)
            columns.push_back(UncheckedColumn(QLatin1String(name), unchecked::NotShown, guid,
                                              QStringLiteral("CHAR_TO_UUID(:") + QLatin1String(name) + QLatin1Char(')')));
    }
    // The site profile a downloaded order came from and which of that site's orders under one id
    // it is: set by the download only (the card neither reads nor changes them) and written with
    // the site's id, in one statement, as the unique key over the three asks.
    for (const char* name : {"FSYNCSITE", "FSYNCSEQ"}) {
        const QString value = GetString(QLatin1String(name));
        if (!value.isEmpty() && m_read.value(QLatin1String(name)) != value)
            columns.push_back(UncheckedColumn(QLatin1String(name), unchecked::NotShown, value));
    }
    GuardedUpdate(connection, QStringLiteral("TADM_ORDER"), QStringLiteral("FID"), ID, columns);
}

bool TDocumentDataClass::TakeStored(TNativeConnection* connection, TStoredMerge& merge, QStringList& names,
                                    TStoredMerge* fields)
{
    TDocumentDataClass stored;
    if (!stored.Load(connection, int(ID)))
        return false;
    const TStoredMerge extra = MergeStoredFields(Fields, stored.Fields);
    if (fields)
        *fields = extra;
    names.clear();
    QVariantList read, shown, now;
    for (const auto& [name, value] : m_values) {
        const auto it = stored.m_index.constFind(name);
        if (it == stored.m_index.constEnd())
            continue;
        names << name;
        read << m_read.value(name, value);
        shown << value;
        now << stored.m_values[size_t(*it)].second;
    }
    merge = MergeStored(read, shown, now);
    bool modified = false;
    for (int i = 0; i < names.size(); ++i) {
        StoreValue(names[i], merge.shown[i].toString());
        if (!m_read.isEmpty())
            m_read.insert(names[i], merge.read[i].toString());
        modified = modified || merge.shown[i] != merge.read[i];
    }
    Modified = modified || Fields.IsModified();
    return true;
}

QString TDocumentDataClass::ValueCaption(const QString& name)
{
    for (const HeaderColumn& c : kHeaderColumns)
        if (name == QLatin1String(c.column))
            return QString::fromUtf16(c.caption);
    return name;
}

// ---- Numbering ---------------------------------------------------------------------------

namespace {

// Prefix and suffix of the type with the year patterns replaced; false when the type has no row.
bool ReadNumberPattern(TNativeConnection* connection, int typeId, int year, QString& prefix, QString& suffix)
{
    prefix.clear();
    suffix.clear();
    auto q = CreateNativeQuery(connection);
    q->SetSQL(QStringLiteral("select FNUMPREFIX,FNUMSUFFIX from TADM_DOCTYPE where FID=:PIDADM_DOCTYPE"));
    q->SetParamIntegerByName(QStringLiteral("PIDADM_DOCTYPE"), typeId);
    q->Open();
    if (q->Eof())
        return false;
    prefix = q->GetFieldString(0);
    suffix = q->GetFieldString(1);
    const QString y4 = QString::number(year);
    const QString y2 = y4.mid(2, 2);
    for (QString* text : {&prefix, &suffix}) {
        text->replace(QStringLiteral("[@YEARSH]"), y2, Qt::CaseInsensitive);
        text->replace(QStringLiteral("[@YEAR]"), y4, Qt::CaseInsensitive);
    }
    return true;
}

// The SELECT answering a type's highest number of a year, NULL when it has none.
QString MaxDocNumberSQL(int typeId, int year)
{
    if (typeId < 0 || typeId > kDocNumberKeyLastType)
        return QStringLiteral("SELECT MAX(FNUMBERINT) FROM TADM_ORDER WHERE FIDADM_DOCTYPE = %1 AND "
                              "FCREATEDATE BETWEEN DATE '%2-01-01' AND DATE '%2-12-31'")
            .arg(typeId)
            .arg(year);
    const qint64 base = (qint64(typeId) * 10000 + year) * 10000000000LL;
    return QStringLiteral("SELECT MAX(%1) - %2 FROM TADM_ORDER WHERE %1 BETWEEN %3 AND %4")
        .arg(QLatin1String(kDocNumberKey))
        .arg(base)
        .arg(base + std::numeric_limits<qint32>::min())
        .arg(base + std::numeric_limits<qint32>::max());
}

} // namespace

QString FormatDocNumber(const QString& prefix, int number, const QString& suffix)
{
    return prefix + PadLeftZeros(QString::number(number) + suffix, 8);
}

int GetNextDocNumber(TNativeConnection* connection, int typeId, QString& prefix, QString& suffix)
{
    const int year = Now().date().year();
    ReadNumberPattern(connection, typeId, year, prefix, suffix);
    auto q = CreateNativeQuery(connection);
    q->SetSQL(MaxDocNumberSQL(typeId, year));
    q->Open();
    return (q->Eof() ? 0 : q->GetFieldInteger(0)) + 1;
}

void TDocumentDataClass::CreateDocument(TNativeConnection* connection, int typeId, bool loadAfter)
{
    const QDateTime now = Now();
    const int year = now.date().year();
    QString prefix, suffix;
    if (!ReadNumberPattern(connection, typeId, year, prefix, suffix))
        throw EDatabaseError(QStringLiteral("Не найден тип документа: ") + QString::number(typeId));
    const int id = int(connection->GetNextValue(QStringLiteral("TADM_ORDER")));
    Fields.LoadFields(connection, typeId);

    const QString type = QString::number(typeId);
    const QString today = SqlDate(now.date());
    const QString time = QStringLiteral("TIME '") + now.time().toString(QStringLiteral("HH:mm:ss")) + QLatin1Char('\'');
    const QString state = QuoteSQLText(typeId == 0 ? QStringLiteral("Новый заказ") : QStringLiteral("Новый документ"),
                                       true);
    // The type row's lock makes concurrent creators of one type wait for each other, so the
    // maximum read here is the last one committed and numbers never repeat within a year. A
    // type deleted since its pattern was read fails the block (division by zero), so no
    // document is made without its type.
    const QString sql =
        QStringLiteral("EXECUTE BLOCK AS\r\n"
                       "DECLARE t INTEGER;\r\nDECLARE n INTEGER;\r\nDECLARE st INTEGER;\r\n"
                       "DECLARE s VARCHAR(200);\r\n"
                       "BEGIN\r\n"
                       "  SELECT FID FROM TADM_DOCTYPE WHERE FID = %1 WITH LOCK INTO :t;\r\n"
                       "  IF (t IS NULL) THEN n = 1 / 0;\r\n" // the type went away meanwhile: refused
                       "  BEGIN\r\n"
                       "    %2 INTO :n;\r\n"
                       "    n = COALESCE(n, 0) + 1;\r\n"
                       "    s = CAST(n AS VARCHAR(20)) || %3;\r\n"
                       "    WHILE (OCTET_LENGTH(s) <= 8) DO s = '0' || s;\r\n"
                       "    s = %4 || s;\r\n"
                       "    SELECT FIRST 1 FID FROM TORDER_STATE WHERE FNAME = %5 INTO :st;\r\n"
                       "    IF (st IS NULL) THEN\r\n"
                       "    BEGIN\r\n"
                       "      st = GEN_ID(TORDER_STATE, 1);\r\n"
                       "      INSERT INTO TORDER_STATE (FID, FNAME) VALUES (:st, %5);\r\n"
                       "    END\r\n"
                       "    INSERT INTO TADM_ORDER (FID, FGUID, FNUMBERINT, FIDADM_CLIENTS, FIDADM_WORKPLACE, "
                       "FIDMEMBERS, FNUMBER, FCREATEDATE, FTITLE, FQTY, FAMOUNT, FSATUS, FDISCOUNT_TYPE, FDISCOUNT, "
                       "FHIGHLIGHT, FINTSTATUS, FWAYOFPAY, FIDSALESREPRESEN, FINVOICE_STATE, FINVOICE_QTY, "
                       "FINVOICE_AMOUNT, FRECEIVEDATE, FRECEIVETIME, FIDADM_DOCTYPE)\r\n"
                       "      VALUES (%6, GEN_UUID(), :n, 0, 0, %7, :s, %8, '', 0, 0, :st, 0, 0, 0, 0, 0, 0, 0, 0, 0, "
                       "%8, %9, %1);\r\n"
                       "    INSERT INTO TADMORDER_STATE_HISTROY (FID, FIDORDER_STATE, FIDADMORDER, FDATE, FTIME, FDATA)\r\n"
                       "      VALUES (GEN_ID(TADMORDER_STATE_HISTROY, 1), :st, %6, %8, %9, '');\r\n"
                       "  END\r\n"
                       "END")
            .arg(type, MaxDocNumberSQL(typeId, year), QuoteSQLText(suffix, true), QuoteSQLText(prefix, true), state,
                 QString::number(id), QString::number(CurrentMemberId(connection)), today, time);
    {
        auto q = CreateNativeQuery(connection);
        q->SetSQL(sql);
        q->ExecSQL();
    }
    // Standing on its own, the new document is committed: the open lists read what they list
    // again. Within a transaction, its writer announces it once it has committed.
    if (!TNativeTransaction::Current(connection))
        AnnounceTableChange(QStringLiteral("TADM_ORDER"));
    SetID(id);
    if (loadAfter)
        Load(connection, id);
}

// ---- Lists and marks ---------------------------------------------------------------------

QString BuildDocumentSelectSQL(TNativeConnection* connection, int singleRow)
{
    QString sql = QStringLiteral("SELECT ");
    // The list form reads the whole period; one row is asked for by id.
    if (singleRow != 0)
        sql += QStringLiteral(" FIRST 1 ");
    sql += QStringLiteral(
        "O.FID, O.FIDADM_DOCTYPE, O.FSYNCID , O.FAPPTYPE, O.FSERVER_NAME ,O.FIP  , O.FNUMBERINT, O.FHIGHLIGHT, "
        "O.fintstatus, O.fguid, O.FIDADM_CLIENTS, o.fidadm_workplace, O.FRECEIVEDATE, ");
    sql += QStringLiteral("O.FRECEIVETIME, O.FNUMBER, O.FCREATEDATE, O.FTITLE,  O.FDISCOUNTCODE, O.FSHIPADDR, "
                          "O.FCONTRACT,  O.FQTY,");
    sql += QStringLiteral("O.FAMOUNT, O.FPAYMENTMETHOD, O.FSHIPPINGMETHOD, O.FSATUS, O.FDISCOUNT_TYPE, O.FDISCOUNT, "
                          "O.FANNOTATION,  O.FIDAGREEMENT,");
    sql += QStringLiteral("O.FDATEAGREEMENT, O.finvoice_state,O.finvoice_num,  O.finvoice_date,O.finvoice_senddate,"
                          "O.finvoice_qty,O.finvoice_amount,");
    sql += QStringLiteral("O.finvoice_annotation, o.fidmembers, O.FARRIVED_PAYMENT, adt.FDOCNAME,");
    // A document whose client another program deleted is still listed, its client named as gone.
    sql += QStringLiteral("C.FCLIENTID, iif(C.FID is null,'(клиент удалён)',iif(C.FID=0,'',C.FNAME)) as FCLIENTNAME, "
                          "iif(C.FID is null,'(клиент удалён)',C.FNAME) as FNAME, C.FTOWN, C.FADDR, C.FPHONE, "
                          "C.FEMAIL, C.FCLIENTFIO, C.FORGSTATE, C.FINN, ");
    sql += QStringLiteral("wp.FORGNAME,  os.fname  as fstatename, wop.fid  as fwayofpay, wop.fname  as fwayofpayname , ");
    sql += QStringLiteral("sp.fid as fidsalesrepresen, sp.fcaption as fsalesrepresen, m.FSHNAME as MEMBERNAME, "
                          "iif( bo.fchecked = 1, 1, 0 ) as check_state,");
    sql += QStringLiteral("iif(O.FIDAGREEMENT is null,'', ag.FNUMBER) as FNUMBERAG, ag.FCREATEDATE as FCREATEDATEAG ");
    sql += QStringLiteral("FROM TADM_ORDER O") + kCRLF;
    // Outer joins: the client's deletion (which takes its site accounts with it) leaves its
    // documents in the database, and so in their journal.
    sql += QStringLiteral("left outer join tadm_clients c on (o.fidadm_clients = c.fid)") + kCRLF;
    sql += QStringLiteral("left outer join tadm_workplace wp on (o.fidadm_workplace = wp.fid)") + kCRLF;
    const std::vector<TReferenceJoin> references = ReferenceJoins(CurrentMemberId(connection));
    for (const TReferenceJoin& reference : references)
        if (!reference.outer)
            sql += reference.join;
    sql += kAgreementJoin;
    sql += kDocTypeJoin;
    for (const TReferenceJoin& reference : references)
        if (reference.outer)
            sql += reference.join;
    return sql;
}

namespace {

// The list form's kept result columns (all when none is named) and its FROM part without the
// joins the kept columns do not need.
void ListColumnsAndJoins(TNativeConnection* connection, const QStringList& fields, int typeId, QStringList& kept,
                         QString& joins)
{
    const QString full = BuildDocumentSelectSQL(connection, 0);
    const QString head = QStringLiteral("SELECT ");
    const qsizetype from = full.indexOf(QStringLiteral("FROM TADM_ORDER O"));
    QSet<QString> wanted;
    for (const QString& field : fields)
        wanted.insert(field.trimmed().toUpper());
    // The column list is split at its top-level commas; a column's result name is its alias,
    // else the name after its table's letter.
    QStringList all;
    kept.clear();
    const QString list = full.mid(head.size(), from - head.size());
    int depth = 0;
    qsizetype start = 0;
    for (qsizetype i = 0; i <= list.size(); ++i) {
        const QChar c = i < list.size() ? list[i] : QChar(u',');
        if (c == u'(' || c == u')') {
            depth += c == u'(' ? 1 : -1;
        } else if (c == u',' && depth == 0) {
            const QString column = list.mid(start, i - start).simplified();
            start = i + 1;
            if (column.isEmpty())
                continue;
            const qsizetype as = column.lastIndexOf(QStringLiteral(" as "), -1, Qt::CaseInsensitive);
            const QString name = as >= 0 ? column.mid(as + 4) : column.mid(column.lastIndexOf(u'.') + 1);
            all << column;
            if (wanted.contains(name.trimmed().toUpper()))
                kept << column;
        }
    }
    if (kept.isEmpty())
        kept = all;
    joins = full.mid(from);
    // Every listed document is of the one type: its name is read once, not looked up per row.
    for (QString& column : kept)
        if (column.compare(QStringLiteral("adt.FDOCNAME"), Qt::CaseInsensitive) == 0)
            column = QStringLiteral("(select adt.FDOCNAME from TADM_DOCTYPE adt where adt.FID=%1) as FDOCNAME").arg(typeId);
    const QString columns = kept.join(QStringLiteral(", "));
    // The agreement's join adds at most one row per document: without its columns it goes.
    if (!columns.contains(QRegularExpression(QStringLiteral("\\bag\\."), QRegularExpression::CaseInsensitiveOption)))
        joins.remove(kAgreementJoin);
    joins.remove(kDocTypeJoin);
}

} // namespace

QString BuildDocumentListSQL(TNativeConnection* connection, const QStringList& fields, int typeId)
{
    QStringList kept;
    QString joins;
    ListColumnsAndJoins(connection, fields, typeId, kept, joins);
    return QStringLiteral("SELECT ") + kept.join(QStringLiteral(", ")) + QLatin1Char(' ') + joins;
}

TDocumentListParts BuildDocumentListParts(TNativeConnection* connection, const QStringList& fields, int typeId)
{
    QStringList kept;
    QString joins;
    ListColumnsAndJoins(connection, fields, typeId, kept, joins);
    const std::vector<TReferenceJoin> references = ReferenceJoins(CurrentMemberId(connection));
    const size_t count = references.size();
    std::vector<QSet<QString>> aliases;
    for (const QString& column : kept)
        aliases.push_back(ColumnAliases(column));
    // A list is read aside only when every kept column that reads it reads nothing else;
    // otherwise its join stays. An outer join no kept column reads goes altogether.
    std::vector<bool> aside(count, true), read(count, false);
    for (size_t r = 0; r < count; ++r)
        for (const QSet<QString>& columnAliases : aliases)
            if (columnAliases.contains(references[r].alias)) {
                read[r] = true;
                aside[r] = aside[r] && columnAliases.size() == 1;
            }
    TDocumentListParts parts;
    std::vector<QStringList> lookupColumns(count);
    QStringList documentColumns;
    for (qsizetype i = 0; i < kept.size(); ++i) {
        TDocumentListParts::Source source;
        for (size_t r = 0; r < count; ++r)
            if (aside[r] && aliases[i].contains(references[r].alias)) {
                source.lookup = static_cast<int>(r);
                source.column = static_cast<int>(lookupColumns[r].size()) + 1; // after the key
                lookupColumns[r] << kept[i];
            }
        if (source.lookup < 0) {
            source.column = static_cast<int>(documentColumns.size());
            documentColumns << kept[i];
        }
        parts.columns.push_back(source);
    }
    std::vector<int> lookupOf(count, -1);
    for (size_t r = 0; r < count; ++r) {
        const TReferenceJoin& reference = references[r];
        if (!aside[r])
            continue;
        joins.remove(reference.join);
        if (reference.outer && !read[r])
            continue;
        TDocumentListParts::Lookup lookup;
        const QString select = QStringLiteral("select %1.%2").arg(reference.alias, reference.tableKey)
                               + (lookupColumns[r].isEmpty() ? QString() : QStringLiteral(", "))
                               + lookupColumns[r].join(QStringLiteral(", "));
        lookup.sql = select + QStringLiteral(" from %1 %2").arg(reference.table, reference.alias);
        if (!reference.where.isEmpty())
            lookup.sql += QStringLiteral(" where ") + reference.where;
        lookup.outer = reference.outer;
        // The columns' values for a document without a row: the same expressions over nothing.
        if (reference.outer)
            lookup.missingSql = select + QStringLiteral(" from rdb$database left join %1 %2 on 1=0")
                                             .arg(reference.table, reference.alias);
        lookup.keyColumn = static_cast<int>(documentColumns.size());
        documentColumns << reference.documentKey;
        lookupOf[r] = static_cast<int>(parts.lookups.size());
        parts.lookups.push_back(lookup);
    }
    for (TDocumentListParts::Source& source : parts.columns)
        if (source.lookup >= 0)
            source.lookup = lookupOf[static_cast<size_t>(source.lookup)];
    parts.sql = QStringLiteral("SELECT ") + documentColumns.join(QStringLiteral(", ")) + QLatin1Char(' ') + joins;
    return parts;
}

int CountMarkedDocuments(TNativeConnection* connection, int typeId)
{
    auto q = CreateNativeQuery(connection);
    q->SetSQL(QStringLiteral("select count(b.fidorders) from  tbookmarkorders b, TADM_ORDER o  where b.fidmember=")
              + QString::number(CurrentMemberId(connection))
              + QStringLiteral(" and b.fidorders= o.fid and o.FIDADM_DOCTYPE=") + QString::number(typeId));
    q->Open();
    return q->Eof() ? 0 : q->GetFieldInteger(0);
}

void DeleteMarkedDocuments(TNativeConnection* connection, int typeId)
{
    auto q = CreateNativeQuery(connection);
    q->SetSQL(QStringLiteral("DELETE FROM TADM_ORDER where FID in (SELECT FIDORDERS  FROM  tbookmarkorders WHERE "
                             "FIDMEMBER=")
              + QString::number(CurrentMemberId(connection)) + QStringLiteral(") AND FIDADM_DOCTYPE=")
              + QString::number(typeId));
    q->ExecSQL();
}

} // namespace kv
