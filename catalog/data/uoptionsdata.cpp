/*
 * Keeps a product's options in the database: single values of an option kind, and combinations of
 * values across the kinds of a named set. Text goes through ParseOptionString into items, which
 * Fill stores by OptionAdd inside RunScoped; a failure there undoes the database work and the
 * cached state. During a fill, m_fill answers look-ups, hands out reserved keys and may collect
 * statements into blocks; outside one, the same methods query and write directly. The kind and set
 * lists stay in memory until ReloadLists. The product must be set before a fill or a save.
 */
#include "catalog/data/uoptionsdata.h"

#include "app/data/guardedupdate.h"
#include "app/data/nativetransaction.h"
#include "app/data/unativesqlfirebird.h"
#include "app/routines.h"

#include <QSet>

#include <algorithm>

namespace kv {

const QString smsgerroroptiontypename =
    QStringLiteral("Не задана настройка для набора связных опций с именем \"%s\"!");
const QString smsgerroroptionscount =
    QStringLiteral("Количество опций в наборе \"%s\" не совпадает с количеством загружаемых значений!");

EOptionsError::EOptionsError(const QString& message) : std::runtime_error(message.toStdString()) {}

namespace {

// Runs `work`; any failure comes back as an EOptionsError whose message starts with the
// operation's name, so nested operations read as a path.
template <class F> auto Prefixed(const char* operation, F&& work) -> decltype(work())
{
    // A failed insert reads as "AddOptionsFromString > OptionAdd > InternalAddOption > ..." with
    // the cause at the end. The original exception type is lost on the way, so a caller that must
    // tell failures apart needs a flag such as m_blockFailed.
    try {
        return work();
    } catch (const std::exception& e) {
        throw EOptionsError(QString::fromLatin1(operation) + QStringLiteral(" > ") + QString::fromUtf8(e.what()));
    }
}

// Texts read back are trimmed and the database compares them without trailing blanks: so do
// the fill's look-ups.
QPair<int, QString> OptionKey(int kind, const QString& name)
{
    return qMakePair(kind, TrimText(name));
}

QString FormatName(const QString& pattern, const QString& name)
{
    // Plain replacement, because the messages carry %s and not the %1 that QString::arg works
    // with.
    QString text = pattern;
    return text.replace(QStringLiteral("%s"), name);
}

// Keys written into one IN list at most.
constexpr qsizetype kMaxListedKeys = 500;

const QString kUpdateProductSet =
    QStringLiteral("update tproducts set  fidrelated_options = :fidrelated_options where (fid = :fid) ");

} // namespace

// The order of the lines is the order of the kinds, and a combination's values are paired with
// them by position. The lines "3" and "5" give 3, 5; an empty list gives no kinds.
std::vector<int> TRelatedOptions::Kinds() const
{
    std::vector<int> kinds;
    for (const QString& line : OptionsList.split(QStringLiteral("\r\n"), Qt::SkipEmptyParts))
        kinds.push_back(line.toInt());
    return kinds;
}

// Reads the text one character at a time. A slash adds a value to the current item, a comma ends
// the item but keeps the kind, a semicolon ends the kind too. "Look: Red/XL[12], Blue/M" calls
// store with Look, {Red, XL} and "12", then with Look, {Blue, M} and an empty price. The list is
// cleared after store returns, so store must copy what it keeps.
void ParseOptionString(const QString& text,
                       const std::function<void(const QString& kind, QStringList& values, const QString& price)>& store)
{
    QString kind, token, price;
    QStringList values;
    bool inBrackets = false;
    auto endItem = [&] {
        const QString trimmed = token.trimmed();
        // A blank rest with no values before it stores nothing, so a semicolon at the end of the
        // text adds no empty item.
        if (!trimmed.isEmpty() || !values.isEmpty()) {
            if (!trimmed.isEmpty())
                values << trimmed;
            store(kind, values, price);
        }
        price.clear();
        inBrackets = false;
        kind.clear();
        token.clear();
        values.clear();
    };
    for (const QChar c : text) {
        if (inBrackets && c == u']') {
            inBrackets = false;
        } else if (c == u'[' && !token.isEmpty()) {
            // Opens a price only when some text precedes it; with nothing before it the bracket is
            // taken as an ordinary character of the value.
            inBrackets = true;
            price.clear();
        } else if (inBrackets) {
            // Tested ahead of the separators, so a price such as [10,5] keeps its comma instead of
            // ending the item.
            price += c;
        } else if (c == u'/') {
            values << token.trimmed();
            token.clear();
        } else if (c == u',') {
            values << token.trimmed();
            store(kind, values, price);
            values.clear();
            price.clear();
            token.clear();
            inBrackets = false;
        } else if (c == u':') {
            // Trimmed, so that "Цвет: a; Размер: b" names the kind "Размер", not " Размер".
            kind = token.trimmed();
            token.clear();
            values.clear();
        } else if (c == u';') {
            endItem();
        } else {
            token += c;
        }
    }
    endItem();
}

// Separate queries keep list reading, look-ups, single writes and collected blocks from replacing
// one another's SQL or open rows. Both lists are read here, so construction needs a working
// connection and can throw.
TOptionsEdit::TOptionsEdit(TNativeConnection* connection)
    : m_connection(connection),
      m_loadQuery(CreateNativeQuery(connection)),
      m_findQuery(CreateNativeQuery(connection)),
      m_writeQuery(CreateNativeQuery(connection)),
      m_batchQuery(CreateNativeQuery(connection))
{
    OptionsTypeLoad();
    RelatedOptionsLoad();
}

TOptionsEdit::~TOptionsEdit() = default;

// Only notes the product. Its stored set is read by LoadProductRelatedOptions, which needs the
// product to be set first.
void TOptionsEdit::SetProductID(int id)
{
    if (m_productId != id)
        m_productId = id;
}

void TOptionsEdit::SetRelatedOptionsID(int id)
{
    if (m_relatedOptionsId != id)
        m_relatedOptionsId = id;
}

void TOptionsEdit::SetRelatedOptionsName(const QString& name)
{
    if (m_relatedOptionsName != name)
        m_relatedOptionsName = name;
}

// Letter case is ignored and the cut is made in bytes: with two-byte Cyrillic letters, 255 bytes
// hold 127 letters and half of the next. Names that agree up to there share one key, so a look-up
// cannot tell them apart.
QByteArray TOptionsEdit::NameKey(const QString& name)
{
    // Only the first 255 bytes of a name count.
    return name.toLower().toUtf8().left(255);
}

void TOptionsEdit::ClearTypes()
{
    // The index goes first, as it holds plain pointers to objects that m_types owns. Pointers
    // given out earlier by FindOptionType become invalid here as well.
    m_typeIndex.clear();
    m_types.clear();
}

void TOptionsEdit::ClearSets()
{
    m_setIndex.clear();
    m_sets.clear();
}

void TOptionsEdit::OptionsTypeLoad()
{
    Prefixed("OptionsTypeLoad", [&] {
        ClearTypes();
        m_loadQuery->Close();
        m_loadQuery->SetSQL(QStringLiteral("select fid,fname from tprod_options_type"));
        m_loadQuery->Open();
        while (!m_loadQuery->Eof()) {
            auto type = std::make_unique<TOptionType>();
            type->ID = m_loadQuery->GetFieldInteger(0);
            type->Name = m_loadQuery->GetFieldString(1);
            m_typeIndex.insert(NameKey(type->Name), type.get());
            m_types.push_back(std::move(type));
            m_loadQuery->Next();
        }
        m_loadQuery->Close();
    });
}

void TOptionsEdit::RelatedOptionsLoad()
{
    // One ordered SELECT grouped here: a block that joins the keys into a fixed-length text
    // breaks on sets with many kinds.
    Prefixed("RelatedOptionsLoad", [&] {
        ClearSets();
        m_loadQuery->Close();
        m_loadQuery->SetSQL(QStringLiteral(
            "select ro.fid, ro.fname, rot.fidoptions_type from trelated_options ro "
            "left join trelated_options_type rot on (rot.fidrelated_options = ro.fid) "
            "where ro.fid<>0 order by ro.fname, ro.fid, rot.forder"));
        m_loadQuery->Open();
        TRelatedOptions* current = nullptr;
        while (!m_loadQuery->Eof()) {
            const int id = m_loadQuery->GetFieldInteger(0);
            // Ordering by key within the name keeps the rows of one set together, so a changed key
            // starts a new set even when two sets have the same name. The rows (7, A, 3) and (7,
            // A, 5) give one set 7 with the kinds 3 and 5.
            if (!current || current->ID != id) {
                auto set = std::make_unique<TRelatedOptions>();
                set->ID = id;
                set->Name = m_loadQuery->GetFieldString(1);
                current = set.get();
                m_setIndex.insert(NameKey(set->Name), current);
                m_sets.push_back(std::move(set));
            }
            const QString kind = m_loadQuery->GetFieldString(2);
            // The left join keeps a set that has no kinds; its single row brings no kind and
            // leaves the list empty.
            if (!kind.isEmpty()) {
                if (!current->OptionsList.isEmpty())
                    current->OptionsList += QStringLiteral("\r\n");
                current->OptionsList += kind;
            }
            m_loadQuery->Next();
        }
        m_loadQuery->Close();
    });
}

void TOptionsEdit::ReloadLists()
{
    OptionsTypeLoad();
    RelatedOptionsLoad();
}

TOptionType* TOptionsEdit::FindOptionType(const QString& name) const
{
    return m_typeIndex.value(NameKey(name), nullptr);
}

TRelatedOptions* TOptionsEdit::FindRelatedOptions(const QString& name) const
{
    return m_setIndex.value(NameKey(name), nullptr);
}

// Writes at once through m_writeQuery even while a fill collects its statements, so the kind
// exists before the block with its options is sent.
TOptionType* TOptionsEdit::OptionsTypeAdd(const QString& name)
{
    return Prefixed("OptionsTypeAdd", [&] {
        const qint64 id = m_connection->GetNextValue(QStringLiteral("TPROD_OPTIONS_TYPE"));
        m_writeQuery->SetSQL(
            QStringLiteral("insert into tprod_options_type (fid,fname,forder)values (:fid,:fname,:forder)"));
        m_writeQuery->SetParamIntegerByName(QStringLiteral("fid"), id);
        m_writeQuery->SetParamStringByName(QStringLiteral("fname"), name);
        m_writeQuery->SetParamIntegerByName(QStringLiteral("forder"), id);
        m_writeQuery->ExecSQL();
        // Cached only once the insert has succeeded, so a kind the database refused is not found
        // later.
        auto type = std::make_unique<TOptionType>();
        type->ID = static_cast<int>(id);
        type->Name = name;
        TOptionType* added = type.get();
        m_typeIndex.insert(NameKey(name), added);
        m_types.push_back(std::move(type));
        // Noted for RunScoped, which takes the kind out of the cache again when the surrounding
        // work is undone.
        if (m_inScope)
            m_scopeTypes.push_back(added);
        return added;
    });
}

void TOptionsEdit::LoadProductRelatedOptions()
{
    m_loadQuery->Close();
    m_loadQuery->SetSQL(QStringLiteral("select first 1 p.fidrelated_options, r.fname from  tproducts p left join "
                                       "trelated_options r on p.fidrelated_options=r.fid where "
                                       "p.fidrelated_options<>0 and p.fid=")
                        + QString::number(m_productId));
    m_loadQuery->Open();
    // When the product has no set, only this value changes, to 0; the chosen set's key and name
    // stay as they were.
    m_storedRelatedOptionsId = 0;
    if (!m_loadQuery->Eof()) {
        SetRelatedOptionsID(m_loadQuery->GetFieldInteger(0));
        SetRelatedOptionsName(m_loadQuery->GetFieldString(1));
        m_storedRelatedOptionsId = m_relatedOptionsId;
    }
    m_loadQuery->Close();
}

void TOptionsEdit::SaveProductRelatedOptions()
{
    // The guard gets the key last read or written, not the user's new choice, so another program's
    // change of the set is noticed. The stored key moves on only after the write, so a failed save
    // still compares with the old one.
    TGuardedRow set(QStringLiteral("TPRODUCTS"), QStringLiteral("FID"),
                    {{"FIDRELATED_OPTIONS", u"Набор опций", TGuardKind::Integer}}, m_productId,
                    {qint64(m_storedRelatedOptionsId)});
    set.Write(m_connection, {qint64(m_relatedOptionsId)});
    m_storedRelatedOptionsId = m_relatedOptionsId;
}

void TOptionsEdit::DeleteOption(int optionId)
{
    Prefixed("DeleteOption", [&] {
        m_writeQuery->SetSQL(QStringLiteral("delete from tprod_options where (fid = :fid)"));
        m_writeQuery->SetParamIntegerByName(QStringLiteral("fid"), optionId);
        m_writeQuery->ExecSQL();
    });
}

// Finds the option by product, kind and name, then updates its price and stock or inserts it; the
// result is its key either way. Combinations come with kind 0, single values with their own kind.
// A repeated item leaves one row with the last price: "Red[5], Red[7]" ends as Red at 7.
int TOptionsEdit::InternalAddOption(int productId, const QString& name, int kindId, double price, int stock)
{
    return Prefixed("InternalAddOption", [&] {
        // The cache covers one product only, so an option of another product is looked up in the
        // database.
        const bool cached = m_fill && m_fill->product == productId;
        bool found = false;
        int foundId = 0;
        if (cached) {
            const auto it = m_fill->options.constFind(OptionKey(kindId, name));
            found = it != m_fill->options.constEnd();
            foundId = found ? it.value() : 0;
        } else {
            m_findQuery->Close();
            m_findQuery->SetSQL(QStringLiteral("select first 1 fid from tprod_options where fname =:pname and "
                                               "fidproduct = :pidproduct and fidoptions_type = :pidoptions_type"));
            m_findQuery->SetParamStringByName(QStringLiteral("pname"), name);
            m_findQuery->SetParamIntegerByName(QStringLiteral("pidproduct"), productId);
            m_findQuery->SetParamIntegerByName(QStringLiteral("pidoptions_type"), kindId);
            m_findQuery->Open();
            found = !m_findQuery->Eof();
            foundId = found ? m_findQuery->GetFieldInteger(0) : 0;
            m_findQuery->Close();
        }
        if (found) {
            // The stock passed is taken (it also clears the mark of a replacing fill).
            Write(QStringLiteral("update TPROD_OPTIONS set FSTATE=:pstate, fprice=:pprice where fid=:pid"),
                  {{QStringLiteral("pstate"), stock},
                   {QStringLiteral("pprice"), price},
                   {QStringLiteral("pid"), foundId}});
            return foundId;
        }
        const qint64 id = NextKey(QStringLiteral("TPROD_OPTION"));
        Write(QStringLiteral("insert into tprod_options (fid,fidproduct,fname,fprice,fstate,forder,fimageindex,"
                             "fviewformat,fidoptions_type) values (:fid,:fidproduct,:fname,:fprice,:fstate,0,"
                             ":fimageindex,:fviewformat,:fidoptions_type)"),
              {{QStringLiteral("fid"), id},
               {QStringLiteral("fidproduct"), productId},
               {QStringLiteral("fname"), name},
               {QStringLiteral("fprice"), price},
               {QStringLiteral("fstate"), stock},
               {QStringLiteral("fimageindex"), 69},
               {QStringLiteral("fviewformat"), QString()},
               {QStringLiteral("fidoptions_type"), kindId}});
        // The insert may still be waiting in the collected block, so only the cache lets a later
        // item find this option.
        if (cached)
            m_fill->options.insert(OptionKey(kindId, name), static_cast<int>(id));
        return static_cast<int>(id);
    });
}

bool TOptionsEdit::FindOrAddOptionValue(int kindId, const QString& text, int& valueId)
{
    // During a fill the look-up stays in memory and the values of a kind are read at most once. A
    // value row belongs to its kind and names no product, so products with the same value share
    // it.
    if (m_fill) {
        QHash<QString, int>& values = CachedValues(kindId);
        if (const auto it = values.constFind(text); it != values.constEnd()) {
            valueId = it.value();
            return true;
        }
    } else {
        m_findQuery->Close();
        m_findQuery->SetSQL(QStringLiteral("select first 1 fid, fnumber, fname from  TPROD_OPTIONS_VALUE where "
                                           "FIDOPTIONS_TYPE=:pkind and fname=:pvalue"));
        m_findQuery->SetParamIntegerByName(QStringLiteral("pkind"), kindId);
        m_findQuery->SetParamStringByName(QStringLiteral("pvalue"), text);
        m_findQuery->Open();
        if (!m_findQuery->Eof()) {
            valueId = m_findQuery->GetFieldInteger(0);
            m_findQuery->Close();
            return true;
        }
        m_findQuery->Close();
    }
    const qint64 id = NextKey(QStringLiteral("TPROD_OPTIONS_VALUE"));
    Write(QStringLiteral("insert into tprod_options_value (fid,fidoptions_type,fnumber,fname) values "
                         "(:fid,:fidoptions_type,:fnumber,:fname)"),
          {{QStringLiteral("fid"), id},
           {QStringLiteral("fidoptions_type"), kindId},
           {QStringLiteral("fnumber"), PadLeftZeros(QString::number(id), 8)},
           {QStringLiteral("fname"), text}});
    valueId = static_cast<int>(id);
    // CachedValues has already made the entry for this kind, so the new value joins those read
    // before and a later item reuses its key.
    if (m_fill)
        m_fill->values[kindId].insert(text, valueId);
    return true;
}

namespace {

struct ClearOnExit {
    QStringList& list;
    ~ClearOnExit() { list.clear(); }
};

} // namespace

bool TOptionsEdit::OptionAdd(int productId, const QString& name, QStringList& values, double price, int stock)
{
    // Declared before the work, so the caller's list is emptied on every way out, a throw
    // included. A caller that needs the values afterwards must keep its own copy.
    ClearOnExit clear{values};
    return Prefixed("OptionAdd", [&] {
        if (values.isEmpty())
            return false;
        // One value means an option of the kind called `name`, which is created when unknown. Two
        // or more mean a combination of the set called `name`; that set must exist, since nothing
        // here tells which kinds a new one would have.
        if (values.size() == 1) {
            TOptionType* type = FindOptionType(name);
            if (!type)
                type = OptionsTypeAdd(name);
            InternalAddOption(productId, values.first(), type->ID, price, stock);
            return true;
        }
        TRelatedOptions* set = FindRelatedOptions(name);
        if (!set)
            throw EOptionsError(FormatName(smsgerroroptiontypename, name));
        StoreCombination(productId, *set, name, values, price, stock);
        return true;
    });
}

void TOptionsEdit::StoreCombination(int productId, const TRelatedOptions& set, const QString& name,
                                    const QStringList& values, double price, int stock)
{
    const std::vector<int> kinds = set.Kinds();
    // Checked before anything is written for this item: three values for a set of two kinds could
    // not be paired.
    if (static_cast<qsizetype>(kinds.size()) != values.size())
        throw EOptionsError(FormatName(smsgerroroptionscount, name));
    QString text;
    for (const QString& value : values) {
        if (!text.isEmpty())
            text += QStringLiteral("; ");
        text += value;
    }
    // The first combination of a different set switches the product to that set; further ones of
    // the same set skip this write. AddSetCombination passes the chosen set itself, so there the
    // product row is left to SaveProductRelatedOptions.
    if (set.ID != m_relatedOptionsId) {
        SetRelatedOptionsID(set.ID);
        SetRelatedOptionsName(set.Name);
        Write(kUpdateProductSet, {{QStringLiteral("fidrelated_options"), set.ID}, {QStringLiteral("fid"), productId}});
        // Keeps the value that SaveProductRelatedOptions compares with in step; otherwise it would
        // take this write for another program's change.
        if (productId == m_productId)
            m_storedRelatedOptionsId = set.ID;
    }
    // The option comes first because the link rows carry its key. For Red and XL it is named "Red;
    // XL", and two link rows then tie it to the value rows of the two kinds.
    const int optionId = InternalAddOption(productId, text, 0, price, stock);
    for (size_t i = 0; i < kinds.size(); ++i) {
        int valueId = 0;
        if (!FindOrAddOptionValue(kinds[i], values.at(static_cast<qsizetype>(i)), valueId))
            continue;
        Write(QStringLiteral(" insert into trelated_options_value (fidproduct,fidrelated_options,fidprod_options,"
                             "fidoptions_value) values (:fidproduct,:fidrelated_options,:fidprod_options,"
                             ":fidoptions_value) "),
              {{QStringLiteral("fidproduct"), productId},
               {QStringLiteral("fidrelated_options"), set.ID},
               {QStringLiteral("fidprod_options"), optionId},
               {QStringLiteral("fidoptions_value"), valueId}});
    }
}

// Runs the work in one transaction and puts the object's own state back when it throws. Calls must
// not be nested, as the inner one would empty m_scopeTypes and drop m_fill under the outer one.
// ReloadLists must not run after a kind was added in the scope either, because m_scopeTypes holds
// plain pointers to objects in m_types.
void TOptionsEdit::RunScoped(const char* operation, const std::function<void()>& work)
{
    const int savedId = m_relatedOptionsId;
    const int savedStoredId = m_storedRelatedOptionsId;
    const QString savedName = m_relatedOptionsName;
    m_scopeTypes.clear();
    m_inScope = true;
    try {
        Prefixed(operation, [&] {
            // Leaving this block without Commit undoes the writes, and that happens before the
            // handler below corrects the cache.
            TNativeTransaction scope(m_connection);
            work();
            scope.Commit();
        });
    } catch (...) {
        // The database has forgotten what the scope wrote; so does the cache.
        for (TOptionType* type : m_scopeTypes) {
            // Taken before the erase, which destroys the object that holds the name. The index
            // entry goes only while it still points to this kind, since another one may have taken
            // over the same key.
            const QByteArray key = NameKey(type->Name);
            if (m_typeIndex.value(key) == type)
                m_typeIndex.remove(key);
            std::erase_if(m_types, [type](const std::unique_ptr<TOptionType>& t) { return t.get() == type; });
        }
        m_scopeTypes.clear();
        m_inScope = false;
        m_fill.reset();
        // Put back so that a second run sees the old set again and repeats the switch of the
        // product to the new one.
        m_relatedOptionsId = savedId;
        m_storedRelatedOptionsId = savedStoredId;
        m_relatedOptionsName = savedName;
        throw;
    }
    m_scopeTypes.clear();
    m_inScope = false;
    m_fill.reset();
}

// Needs a fill in progress, as m_fill is used unchecked. PrepareFill normally has the kind read
// already; the select here is for one it did not cover.
QHash<QString, int>& TOptionsEdit::CachedValues(int kindId)
{
    if (!m_fill->values.contains(kindId))
        ReadValues({kindId});
    return m_fill->values[kindId];
}

void TOptionsEdit::ReadValues(const QList<int>& kindIds)
{
    // Kinds already cached and repeated ones drop out. With 1200 kinds left, three selects follow,
    // of 500, 500 and 200 keys.
    QList<int> missing;
    for (const int kind : kindIds)
        if (!m_fill->values.contains(kind) && !missing.contains(kind))
            missing << kind;
    for (qsizetype from = 0; from < missing.size(); from += kMaxListedKeys) {
        QStringList keys;
        for (const int kind : missing.mid(from, kMaxListedKeys)) {
            keys << QString::number(kind);
            // Makes an empty entry, so a kind without values counts as read and is not asked for
            // again.
            m_fill->values[kind];
        }
        m_findQuery->Close();
        // Only our own kind keys go into the text. Lowest key last: the first of equal names wins,
        // as the single look-up finds it.
        m_findQuery->SetSQL(QStringLiteral("select fid, fidoptions_type, fname from TPROD_OPTIONS_VALUE where "
                                           "FIDOPTIONS_TYPE in (") +
                            keys.join(u',') + QStringLiteral(") order by fid desc"));
        m_findQuery->Open();
        while (!m_findQuery->Eof()) {
            m_fill->values[m_findQuery->GetFieldInteger(1)].insert(m_findQuery->GetFieldString(2),
                                                                   m_findQuery->GetFieldInteger(0));
            m_findQuery->Next();
        }
        m_findQuery->Close();
    }
}

// Loads what the fill will look up and reserves the keys it will need, which spares a round trip
// per item. It relies on a current set list: a set that is not found is passed over here and
// reported later by OptionAdd.
void TOptionsEdit::PrepareFill(const std::vector<TFillItem>& items)
{
    // The kinds whose values the combinations need, read together with the product's options.
    QList<int> kinds;
    for (const TFillItem& item : items) {
        if (item.values.size() < 2)
            continue;
        if (const TRelatedOptions* set = FindRelatedOptions(item.name))
            for (const int kind : set->Kinds())
                if (!kinds.contains(kind))
                    kinds << kind;
    }
    // At most 500 kinds join the select of the product's options. ReadValues fetches the rest and
    // skips these, because their entries are made here.
    const QList<int> together = kinds.mid(0, kMaxListedKeys);
    QStringList keys;
    for (const int kind : together) {
        keys << QString::number(kind);
        m_fill->values[kind];
    }
    m_findQuery->Close();
    // Lowest key last, so that of two equal names the first one wins.
    m_findQuery->SetSQL(
        QStringLiteral("select 0, fid, fidoptions_type, fname from tprod_options where fidproduct = :pidproduct "
                       "union all select 2, 0, 0, '' from rdb$database where exists (select 1 from "
                       "trelated_options_value where fidproduct = :pidproduct)") +
        (keys.isEmpty() ? QString()
                        : QStringLiteral(" union all select 1, fid, fidoptions_type, fname from TPROD_OPTIONS_VALUE "
                                         "where FIDOPTIONS_TYPE in (") +
                              keys.join(u',') + u')') +
        QStringLiteral(" order by 1, 2 desc"));
    m_findQuery->SetParamIntegerByName(QStringLiteral("pidproduct"), m_fill->product);
    m_findQuery->Open();
    while (!m_findQuery->Eof()) {
        // The first column tells the rows apart: 0 is an option of the product, 1 a value of a
        // kind, 2 the sign that the product has link rows.
        const int row = m_findQuery->GetFieldInteger(0);
        if (row == 0)
            m_fill->options.insert(OptionKey(m_findQuery->GetFieldInteger(2), m_findQuery->GetFieldString(3)),
                                   m_findQuery->GetFieldInteger(1));
        else if (row == 2)
            m_fill->hasLinks = true;
        else
            m_fill->values[m_findQuery->GetFieldInteger(2)].insert(m_findQuery->GetFieldString(3),
                                                                   m_findQuery->GetFieldInteger(1));
        m_findQuery->Next();
    }
    m_findQuery->Close();
    ReadValues(kinds);
    // Count what the items will add, to take their keys in one step.
    QSet<QPair<int, QString>> newOptions;
    QSet<QPair<int, QString>> newValues;
    // Counting in sets gives a repeated name one key: "Red, Blue, Red" counts as two new options.
    // The count need not be exact, since NextKey asks for single keys once the reserve is used up,
    // and keys left over merely leave a gap.
    for (const TFillItem& item : items) {
        const QString& name = item.name;
        const QStringList& values = item.values;
        if (values.size() == 1) {
            const TOptionType* type = FindOptionType(name);
            // A kind still to be created has no key yet, so -1 takes its place, and the kind's
            // name inside the text keeps two such kinds apart.
            if (!type || !m_fill->options.contains(OptionKey(type->ID, values.first())))
                newOptions.insert(qMakePair(type ? type->ID : -1, name + QLatin1Char('\n') + values.first()));
            continue;
        }
        const TRelatedOptions* set = FindRelatedOptions(name);
        const std::vector<int> setKinds = set ? set->Kinds() : std::vector<int>();
        // An unknown set or a wrong number of values needs no keys; storing the item reports it.
        if (static_cast<qsizetype>(setKinds.size()) != values.size())
            continue;
        const QString text = values.join(QStringLiteral("; "));
        if (!m_fill->options.contains(OptionKey(0, text)))
            newOptions.insert(OptionKey(0, text));
        for (size_t i = 0; i < setKinds.size(); ++i)
            if (!CachedValues(setKinds[i]).contains(values.at(static_cast<qsizetype>(i))))
                newValues.insert(qMakePair(setKinds[i], values.at(static_cast<qsizetype>(i))));
    }
    QStringList reserve;
    const std::pair<QString, qsizetype> counts[] = {{QStringLiteral("TPROD_OPTION"), newOptions.size()},
                                                    {QStringLiteral("TPROD_OPTIONS_VALUE"), newValues.size()}};
    for (const auto& [generator, count] : counts)
        if (count > 0)
            // The generator's name is one of ours, the count a number.
            reserve << QStringLiteral("gen_id(%1, %2)").arg(generator).arg(count);
    if (reserve.isEmpty())
        return;
    m_findQuery->SetSQL(QStringLiteral("select ") + reserve.join(u',') + QStringLiteral(" from rdb$database"));
    m_findQuery->Open();
    int column = 0;
    for (const auto& [generator, count] : counts)
        if (count > 0) {
            // gen_id returns the generator's new value, which is the last key of the block: 105
            // after a step of 5 gives the keys 101 to 105. The select has no column for a zero
            // count, hence the running index.
            const qint64 last = m_findQuery->GetFieldString(column++).toLongLong();
            m_fill->keys.insert(generator, {last - count + 1, last});
        }
    m_findQuery->Close();
}

qint64 TOptionsEdit::NextKey(const QString& generator)
{
    // Hands out the reserved keys until the first passes the last, then takes one key per call.
    // Firebird does not roll generators back, so keys taken by a failed run stay taken and the
    // next run gets others.
    if (m_fill) {
        const auto it = m_fill->keys.find(generator);
        if (it != m_fill->keys.end() && it->first <= it->second)
            return it->first++;
    }
    return m_connection->GetNextValue(generator);
}

// Outside a collecting fill the statement runs now and an error belongs to it. While collecting,
// it waits in the block, so an error may surface only at a later item or in SendBlock.
void TOptionsEdit::Write(const QString& sql, TWriteValues values)
{
    if (!m_fill || !m_fill->collect) {
        ExecBound(*m_writeQuery, sql, values);
        return;
    }
    try {
        m_fill->block.Add(*m_batchQuery, sql, values);
    } catch (...) {
        // Tells AddOptionsFromString that the block was refused, since Prefixed turns the
        // exception into an EOptionsError like any other.
        m_blockFailed = true;
        throw;
    }
}

void TOptionsEdit::SendBlock()
{
    try {
        m_fill->block.Send(*m_batchQuery);
    } catch (...) {
        m_blockFailed = true;
        throw;
    }
}

// Replacing works by marks, so options that stay keep their keys. With Red and Blue stored and
// "Red, Green" given, both get FSTATE -1, Red gets the new stock, Green is inserted and the last
// delete removes Blue. The stock passed must therefore not be -1 when replacing. Replacing with no
// items removes the product's options and links.
void TOptionsEdit::Fill(std::vector<TFillItem> items, int stock, bool replace, bool collect)
{
    const int productId = m_productId;
    m_fill = std::make_unique<TFillCache>();
    m_fill->product = productId;
    m_fill->collect = collect;
    // Must come first: whether to mark and whether to delete links depends on what is found here.
    PrepareFill(items);
    // What a product without options or links has nothing of is not sent.
    const bool marking = replace && !m_fill->options.isEmpty();
    if (marking)
        // Options named again lose the mark; the rest go at the end.
        Write(QStringLiteral("update TPROD_OPTIONS set FSTATE=-1 where fidproduct = :fidproduct"),
              {{QStringLiteral("fidproduct"), productId}});
    if (replace && m_fill->hasLinks)
        Write(QStringLiteral("delete from TRELATED_OPTIONS_VALUE where fidproduct = :fidproduct"),
              {{QStringLiteral("fidproduct"), productId}});
    // OptionAdd empties the list it is given. `items` is this method's own copy, so the caller can
    // run the same items a second time.
    for (TFillItem& item : items)
        OptionAdd(productId, item.name, item.values, item.price, stock);
    if (marking)
        Write(QStringLiteral("delete from TPROD_OPTIONS where FSTATE=-1 and FIDPRODUCT = :fidproduct"),
              {{QStringLiteral("fidproduct"), productId}});
    // Sends what is still collected; this has to happen before RunScoped commits.
    SendBlock();
}

void TOptionsEdit::AddOptionsFromString(const QString& text, double defaultPrice, int stock, bool replace)
{
    std::vector<TFillItem> items;
    ParseOptionString(text, [&](const QString& kind, QStringList& values, const QString& priceText) {
        // A blank price means the default one. Prices are converted here, before the transaction
        // starts.
        const QString trimmed = priceText.trimmed();
        items.push_back({kind, values, trimmed.isEmpty() ? defaultPrice : StrToFloatAnySep(trimmed)});
    });
    // A set named here but made since the lists were read (in its editor, with this product's
    // editor open) is read now.
    for (const TFillItem& item : items)
        if (item.values.size() > 1 && !FindRelatedOptions(item.name)) {
            // One reload covers the whole text, so the loop ends here; a set still unknown
            // afterwards makes OptionAdd throw.
            ReloadLists();
            break;
        }
    m_blockFailed = false;
    try {
        RunScoped("AddOptionsFromString", [&] { Fill(items, stock, replace, true); });
    } catch (const EOptionsError&) {
        // Other errors, such as an unknown set, would only come up again in a second run, so they
        // go straight to the caller.
        if (!m_blockFailed)
            throw;
        // The server refused a collected block (a value too long, say): all of it was undone,
        // and the fill runs again one statement at a time to report the item that fails.
        m_blockFailed = false;
        RunScoped("AddOptionsFromString", [&] { Fill(items, stock, replace, false); });
    }
}

// Stores one combination of the set chosen by SetRelatedOptionsID. No fill is prepared, so m_fill
// is null and the look-ups and writes go straight to the database.
void TOptionsEdit::AddSetCombination(const QStringList& values, double price, int stock)
{
    RunScoped("AddOptionsFromString", [&] {
        auto chosen = [this] {
            return std::find_if(m_sets.begin(), m_sets.end(),
                                [this](const std::unique_ptr<TRelatedOptions>& s) { return s->ID == m_relatedOptionsId; });
        };
        auto it = chosen();
        if (it == m_sets.end()) {
            // The set was made since the lists were read.
            ReloadLists();
            // Searched again because the reload destroyed the old list, and the old iterator with
            // it.
            it = chosen();
        }
        if (it == m_sets.end())
            throw EOptionsError(FormatName(smsgerroroptiontypename, m_relatedOptionsName));
        TRelatedOptions* set = it->get();
        const std::vector<int> kinds = set->Kinds();
        // A set of one kind needs no link rows: the value is stored as a plain option of that
        // kind.
        if (kinds.size() == 1 && values.size() == 1) {
            InternalAddOption(m_productId, values.first(), kinds.front(), price, stock);
            return;
        }
        Prefixed("OptionAdd", [&] { StoreCombination(m_productId, *set, set->Name, values, price, stock); });
    });
}

// Searches only the set list already in memory and returns false for a set missing from it,
// without a reload. `found` is filled only when the result is true.
bool TOptionsEdit::FindSetCombination(const QStringList& values, TStoredOption& found)
{
    const auto set = std::find_if(m_sets.begin(), m_sets.end(), [this](const std::unique_ptr<TRelatedOptions>& s) {
        return s->ID == m_relatedOptionsId;
    });
    if (set == m_sets.end() || values.isEmpty())
        return false;
    // Named and kinded as AddSetCombination stores it: one value of a one-kind set is an option
    // of that kind, a combination one of kind 0 named by its values.
    const std::vector<int> kinds = (*set)->Kinds();
    const bool single = kinds.size() == 1 && values.size() == 1;
    const QString name = single ? values.first() : values.join(QStringLiteral("; "));
    auto q = CreateNativeQuery(m_connection);
    q->SetSQL(QStringLiteral("select first 1 fid, fprice, fstate from tprod_options where fname = :pname and "
                             "fidproduct = :pidproduct and fidoptions_type = :pidoptions_type"));
    q->SetParamStringByName(QStringLiteral("pname"), name);
    q->SetParamIntegerByName(QStringLiteral("pidproduct"), m_productId);
    q->SetParamIntegerByName(QStringLiteral("pidoptions_type"), single ? kinds.front() : 0);
    q->Open();
    if (q->Eof())
        return false;
    found.ID = q->GetFieldInteger(0);
    found.Name = name;
    found.Price = q->GetFieldFloat(1);
    found.Stock = q->GetFieldInteger(2);
    return true;
}

// `shown` carries the price and stock the user saw, and the write is checked against them. It does
// not run through Prefixed, so a conflict reaches the caller with its own exception type.
void TOptionsEdit::ReplaceOptionPriceStock(const TStoredOption& shown, double price, int stock)
{
    TGuardedRow row(QStringLiteral("TPROD_OPTIONS"), QStringLiteral("FID"),
                    {{"FPRICE", u"Цена", TGuardKind::Float}, {"FSTATE", u"Остаток", TGuardKind::Integer}}, shown.ID,
                    {shown.Price, qint64(shown.Stock)});
    row.Write(m_connection, {price, qint64(stock)});
}

// Writes the positions 1, 2, 3 and so on in the order of rowKeys, in one transaction. The
// statement takes the parameters a (position), b (row key) and c (list key); it must fit 100
// characters and hold no bare single quote, as it is placed inside a quoted text. The result is
// the number of rows per block: 250 rows with blockRows 100 give 100, 100, 50, and no rows give an
// empty list.
std::vector<int> RewriteItemOrder(TNativeConnection* connection, const QString& statement,
                                  const std::vector<int>& rowKeys, int listKey, int blockRows)
{
    std::vector<int> blocks;
    TNativeTransaction scope(connection);
    auto query = CreateNativeQuery(connection);
    QString text;
    int count = 0;
    auto send = [&] {
        // Only numbers of our own rows go into the text; the statement is a constant.
        query->SetSQL(QStringLiteral("EXECUTE BLOCK AS DECLARE S VARCHAR(100); BEGIN S = '") + statement +
                      QStringLiteral("'; ") + text + QStringLiteral(" END;"));
        query->ExecSQL();
        blocks.push_back(count);
        text.clear();
        count = 0;
    };
    for (size_t i = 0; i < rowKeys.size(); ++i) {
        // The keys 9 and 4 give a=1, b=9 and a=2, b=4. The position comes from the index in
        // rowKeys, so it runs on across blocks.
        text += QStringLiteral(" EXECUTE STATEMENT (:S) (a:=%1, b:=%2, c:=%3); ")
                    .arg(static_cast<qsizetype>(i) + 1)
                    .arg(rowKeys[i])
                    .arg(listKey);
        if (++count >= blockRows)
            send();
    }
    if (!text.isEmpty())
        send();
    scope.Commit();
    return blocks;
}

// Adds the source group's items to the target group; items the target already has stay. The inner
// join leaves out items whose type no longer exists. One transaction covers the reading and the
// inserts, so a failure leaves no half-copied group.
void CopySetGroupItems(TNativeConnection* connection, int sourceGroup, int targetGroup)
{
    TNativeTransaction scope(connection);
    auto read = CreateNativeQuery(connection);
    read->SetSQL(QStringLiteral("select rot.fidset_type, rot.fqty, rot.frequired, rot.forder from "
                                "tprod_set_group_items rot inner join tprod_set_type pot on (rot.fidset_type = "
                                "pot.fid) where (fidset_group = :fidset_group) order by rot.forder"));
    read->SetParamIntegerByName(QStringLiteral("fidset_group"), sourceGroup);
    read->Open();
    auto write = CreateNativeQuery(connection);
    write->SetSQL(QStringLiteral("insert into tprod_set_group_items (fidset_group,fidset_type,fqty,frequired,forder) "
                                 "values (:fidset_group,:fidset_type,:fqty,:frequired,:forder)"));
    // The insert's text is set once above and only its parameters change from row to row, so a new
    // column needs both a place in the SQL and a parameter set here.
    while (!read->Eof()) {
        write->SetParamIntegerByName(QStringLiteral("fidset_group"), targetGroup);
        write->SetParamIntegerByName(QStringLiteral("fidset_type"), read->GetFieldInteger(0));
        write->SetParamFloatByName(QStringLiteral("fqty"), read->GetFieldFloat(1));
        write->SetParamIntegerByName(QStringLiteral("frequired"), read->GetFieldInteger(2));
        write->SetParamIntegerByName(QStringLiteral("forder"), read->GetFieldInteger(3));
        write->ExecSQL();
        read->Next();
    }
    read->Close();
    scope.Commit();
}

} // namespace kv
