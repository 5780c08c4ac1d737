/*
 * Writes a price list of products to a file on a worker thread, guided by a stored export profile.
 * Execute drives one run: Prepare reads the profile and sets up the writer and its columns,
 * LoadLinks reads options and product ties into memory, and ExportProducts then runs per category,
 * or once for the marked products, with WriteProduct filling a row per record. Related-product
 * cells wait until the rows are done, because they may name products exported later. The products
 * and conditions remembered along the way feed the closing report on what was left out or written
 * twice.
 */
#include "importexport/export/exportcatalogthread.h"
#include "app/data/attrdatatype.h"

#include "app/config/appconst.h"
#include "app/config/applicationuser.h"
#include "plugins/api/uprofilexml.h"
#include "app/data/unativesqlfirebird.h"
#include "app/routines.h"
#include "app/tableroutines.h"
#include "catalog/data/ucategorysql.h"
#include "catalog/descr/htmlfilecontainer.h"
#include "catalog/filter/ufiltereditor.h"
#include "grid/uvtgrid.h"
#include "importexport/export/baseexportprice.h"
#include "importexport/columnbinding.h"

#include <QDir>

#include <QFile>
#include <QFileInfo>

#include <algorithm>

namespace kv {

namespace {

// This name is both the writer's key for the optional category column and the value TellUnwritable
// compares against to find its title, so the uses must stay the same.
const QString kCategoryField = QStringLiteral("FCATEGORYNAME");
const QString kCategoryTitle = QStringLiteral("Раздел каталога");
const QString kMarkedTitle = QStringLiteral("Помеченные позиции");

// True for types whose cell is copied straight from the query row. adtNumber stays out because
// such a cell may need a generated number, and the image, description, option and group types stay
// out because CellKindOf still has to look at the field name or attribute kind.
bool IsPlainColumnType(TAttrDataType t)
{
    if (IsSeoAttrDataType(t))
        return true;
    switch (t) {
    case adtTop: case adtNew: case adtMeasure: case adtNds: case adtManufacturer: case adtBarcode: case adtCurrency: case adtPack: case adtMinPack: case adtState: case adtName: case adtPrice:
        return true;
    case adtString: case adtInteger: case adtFloat: case adtDate: case adtNumber: case adtQty: case adtAmount:
    case adtProductImage: case adtProductOptions: case adtProductDescr: case adtCategory: case adtCategoryImage:
    case adtProductRelated: case adtSeoUrl: case adtSeoTitle: case adtSeoH2: case adtSeoKeywords:
    case adtSeoDescription: case adtPricing: case adtSetGroup: break;
    }
    return false;
}

// The FROM of the product rows. Currency, manufacturer and unit are outer joins: a product
// whose row is missing is still exported. A plain category needs only the joins its columns
// read; a condition or the marks may name any of them.
QString ProductFrom(bool full, const QString& selectList)
{
    // The select list decides the joins. The space before each alias works because the list starts
    // with P.FID and its items are joined by a comma and a space, so " M.FNAME" matches the
    // manufacturer item. The search is case-sensitive, so these texts must stay spelled as in
    // ProductSelectList.
    if (!full) {
        QString from = QStringLiteral(" FROM TPRODUCTS P ");
        if (selectList.contains(u" C.FSHNAME"))
            from += QStringLiteral(" left outer join TCURRENCY C on  (C.FID=P.FIDCURRENCY)");
        if (selectList.contains(u" M.FNAME"))
            from += QStringLiteral(" left outer join tmanufacturer m on  (m.fid=P.fidmanufacturer)");
        if (selectList.contains(u" MS.FSHNAME"))
            from += QStringLiteral(" left outer join TMEASURE MS on  (MS.FID=P.FIDMEASURE) ");
        return from;
    }
    // The inner join drops products whose category row does not exist, while the outer joins keep
    // products without a currency, manufacturer, unit or mark. The mark is matched on the member
    // as well, so one user's marks do not affect another's export, and :puser has to be set before
    // the query is opened.
    return QStringLiteral(
        " FROM TPRODUCTS P "
        " inner join tdirectories d on  (d.fid=P.fiddirectories) "
        " left outer join TCURRENCY C on  (C.FID=P.FIDCURRENCY)"
        " left outer join tmanufacturer m on  (m.fid=P.fidmanufacturer)"
        " left outer join TMEASURE MS on  (MS.FID=P.FIDMEASURE) "
        " left outer join tbookmarkproducts bp on ((p.fid = bp.fidproducts) and (bp.FIDMEMBER=:puser))");
}

} // namespace

namespace {

bool IsRelatedColumn(const TExportColumn& c, const TExportSettings& settings)
{
    return settings.Related && c.FieldName.contains(u"RELATEDPRODUCTS", Qt::CaseInsensitive);
}

} // namespace

// Decides once per column where its cells come from, so that the row loop need not compare names.
// The order of the tests matters: a plain type wins over the field name and the attribute kind,
// and whatever matches nothing is read from the row by its field name.
TExportCatalogThread::TCellKind TExportCatalogThread::CellKindOf(const TExportColumn& c, const TExportSettings& settings)
{
    if (IsRelatedColumn(c, settings))
        return TCellKind::Related;
    if (IsPlainColumnType(c.DataType))
        return TCellKind::Field;
    if (c.FieldName.compare(u"FANNOTATION", Qt::CaseInsensitive) == 0)
        return TCellKind::Description;
    if (c.FieldName.compare(u"FPICTURE", Qt::CaseInsensitive) == 0)
        return TCellKind::Picture;
    // With options switched off in the settings, FOPTION falls through to the later tests instead
    // of reading the options that LoadLinks would have gathered.
    if (settings.Options && c.FieldName.compare(u"FOPTION", Qt::CaseInsensitive) == 0)
        return TCellKind::Options;
    if (c.AttrKind == atGroup)
        return TCellKind::Group;
    if (c.DataType == adtNumber)
        return TCellKind::Number;
    return TCellKind::Field;
}

namespace {

} // namespace

// Turns the profile's text values into typed ones. A number that cannot be parsed becomes 0, and a
// flag is on only for exactly 1, so a damaged value switches a feature off instead of stopping the
// export.
TExportProfileValues ReadExportProfile(const TProfileXML& p)
{
    TExportProfileValues v;
    const auto text = [&](const char* key) { return p.GetValue(QString::fromLatin1(key), QString()); };
    const auto number = [&](const char* key) { return text(key).trimmed().toInt(); };
    v.PriceFileName = text("price-filename");
    v.HeaderFormat = number("price-header-format");
    v.DescrFormat = number("product-descr-format");
    v.CategoryToColumn = number("category-to-price-column") == 1;
    v.ChangeNumbers = number("change-product-numbers") == 1;
    v.NumbersPrefix = text("change-product-numbers-prefix");
    v.NumbersIndex = number("change-product-numbers-index");
    v.PictureAddress = text("http-pictureadrr");
    v.CheckedProducts = number("export-checked-products") == 1;
    // An entry that parses as a number is a category checked whole; otherwise its first character
    // is dropped and the rest is tried as a partly checked one. For "12,*7" this gives 12 in
    // Categories and 7 in PartlyChecked. An entry that fails both ways is skipped.
    for (const QString& entry : text("category-list").split(u',', Qt::SkipEmptyParts)) {
        bool whole = false;
        const int id = entry.trimmed().toInt(&whole);
        if (whole) {
            // Formatting the parsed number again normalises the text, so " 012" is stored as "12"
            // and matches the QString::number(id) lookups made later.
            v.Categories << QString::number(id);
            continue;
        }
        const int partly = entry.mid(1).trimmed().toInt(&whole);
        if (whole)
            v.PartlyChecked << QString::number(partly);
    }
    for (const QString& field : text("attr-list").split(u',', Qt::SkipEmptyParts))
        v.Fields << field.trimmed();
    return v;
}

TExportSettings TExportSettings::FromAppConst()
{
    const TAppConst& c = AppConst();
    // The values are matched to the fields of TExportSettings by position, so reordering the
    // fields there means reordering them here.
    return {c.OptionProducts, c.RelatedProducts, c.RelatedModulesCount, c.ProductMaxImages};
}

// Columns come out in a fixed order: attributes in the order of their list, then the built-in ones
// in the order below. The order of names in the profile has no effect. A null attribute list is
// allowed and leaves just the built-in columns.
std::vector<TExportColumn> BuildExportColumns(const TAttrSetupList* attributes, const QStringList& fields,
                                              const TExportSettings& settings)
{
    std::vector<TExportColumn> columns;
    const auto chosen = [&](const QString& name) { return fields.contains(name, Qt::CaseInsensitive); };
    // Guards against one field appearing twice. Attributes are added first, so an attribute named
    // like a built-in field keeps its own id, type and title, and the built-in column is not
    // added.
    const auto listed = [&](const QString& name) {
        return std::any_of(columns.begin(), columns.end(), [&](const TExportColumn& c) {
            return c.FieldName.compare(name, Qt::CaseInsensitive) == 0;
        });
    };
    for (int i = 0; attributes && i < attributes->Count(); ++i) {
        const TAttrSetupItem* item = attributes->GetItem(i);
        if (chosen(item->FieldName) && !listed(item->FieldName))
            columns.push_back({item->ID, item->DataType, item->AttrKind, item->FieldName, item->Title});
    }
    const auto add = [&](int id, TAttrDataType type, const QString& title, const QString& field, int related = -1) {
        if (chosen(field) && !listed(field))
            columns.push_back({id, type, atSystem, field, title, related});
    };
    // A built-in column's id is its type's stored number.
    const auto builtIn = [&](TAttrDataType type, const QString& title, const QString& field) {
        add(StoredAttrDataType(type), type, title, field);
    };
    builtIn(adtNew, QStringLiteral("Новинка"), QStringLiteral("FNEW"));
    builtIn(adtTop, QStringLiteral("Хит"), QStringLiteral("FTOP"));
    builtIn(adtProductImage, QStringLiteral("Изображение товара"), QStringLiteral("FPICTURE"));
    builtIn(adtProductDescr, QStringLiteral("Описание товара"), QStringLiteral("FANNOTATION"));
    if (settings.Options)
        builtIn(adtProductOptions, QStringLiteral("Опции товара"), QStringLiteral("FOPTION"));
    // One column per related list. List numbers start at 1 in the field name and title but at 0 in
    // RelatedIndex, and the id counts downwards: for n = 3 the field is RELATEDPRODUCTS3, the id
    // is the stored type minus 2 and the index is 2. That index is later matched with ftype of the
    // link table.
    if (settings.Related)
        for (int n = 1; n <= settings.RelatedCount; ++n)
            add(StoredAttrDataType(adtProductRelated) - (n - 1), adtProductRelated,
                QStringLiteral("Сопутствующие товары %1").arg(n), QStringLiteral("RELATEDPRODUCTS%1").arg(n), n - 1);
    builtIn(adtSeoUrl, QString::fromUtf16(sattrdatatype_seourl), QStringLiteral("FSEOURL"));
    builtIn(adtSeoTitle, QString::fromUtf16(sattrdatatype_seotitle), QStringLiteral("FSEOTITLE"));
    builtIn(adtSeoH2, QString::fromUtf16(sattrdatatype_seoh2), QStringLiteral("FSEOH2"));
    builtIn(adtSeoKeywords, QString::fromUtf16(sattrdatatype_seokeywords), QStringLiteral("FSEOKEYWORDS"));
    builtIn(adtSeoDescription, QString::fromUtf16(sattrdatatype_seodescription), QStringLiteral("FSEODESCRIPTION"));
    return columns;
}

// Returns an empty string when nothing was left out, which the caller takes as nothing to log. The
// text has no closing full stop, as the caller adds it.
QString ExportLeftOutText(const TExportLeftOut& leftOut)
{
    if (leftOut.Total() == 0)
        return QString();
    QString text = QStringLiteral("Не выгружено позиций: %1 — в корневом разделе: %2, в разделах с условием: %3")
                       .arg(leftOut.Total())
                       .arg(leftOut.root)
                       .arg(leftOut.filtered);
    if (leftOut.outside > 0)
        text += QStringLiteral(", в разделах вне дерева каталога: %1").arg(leftOut.outside);
    return text;
}

QString ExportRepeatedText(int repeated)
{
    if (repeated == 0)
        return QString();
    return QStringLiteral("Записано повторно позиций: %1 — они подходят под условие раздела и записаны также в своем "
                          "разделе")
        .arg(repeated);
}

// Pads the number with zeros to nine digits, so prefix "A" and 42 give "A000000042"; a longer
// number is not cut. The prefix is joined after the substitution, so a "%1" inside it stays as
// typed.
QString ExportProductNumber(const QString& prefix, int number)
{
    return prefix + QStringLiteral("%1").arg(number, 9, 10, QChar(u'0'));
}

// The connection must not be null, since it is dereferenced here. The run gets its own copy of it,
// and the attributes, settings, user id and folders are taken while the object is built, so
// Execute works from this snapshot.
TExportCatalogThread::TExportCatalogThread(TNativeConnection* connection, int profileIndex,
                                           const QString& profilesFile)
    : m_db(connection->CreateCopy()),
      m_profileIndex(profileIndex),
      m_profilesFile(profilesFile),
      m_attributes(GetAttrSetupList(connection)),
      m_settings(TExportSettings::FromAppConst()),
      m_userId(AppUser().ID()),
      m_conditionFields(std::make_unique<TIDList>())
{
    if (AppFolders)
        m_folders = *AppFolders;
    // Needs m_folders to be filled first, because the default profile file is looked up in the
    // user's folder.
    if (m_profilesFile.isEmpty())
        m_profilesFile = m_folders.UserPath + QStringLiteral("export.xml");
    // The product query joins the marks, so a category condition may name them.
    if (m_attributes)
        FillProductConditionFields(*m_conditionFields, *m_attributes, false);
    else
        FillProductConditionFields(*m_conditionFields, TAttrSetupList(), false);
}

// The worker uses the members of this object, so it has to finish before they are destroyed.
// Waiting in a base class destructor would be too late, as these members would already be gone.
TExportCatalogThread::~TExportCatalogThread()
{
    StopAndWait();
}

// The order of the steps is fixed: links are loaded before rows because WriteProduct looks into
// them, and related cells are filled before Save. A stop request ends the walk early but still
// saves the rows written. The left-out report is skipped after a stop and for marked products,
// where comparing with the chosen categories would mean nothing.
void TExportCatalogThread::Execute()
{
    try {
        if (Prepare()) {
            WriteHeader();
            LoadLinks();
            if (m_values.CheckedProducts)
                ExportProducts(-1, QString(), kMarkedTitle);
            else
                WalkCategories();
            WriteRelatedCells();
            m_writer->Save();
            TellUnwritable();
            if (!m_values.CheckedProducts && !Terminated())
                TellLeftOut();
        }
    } catch (const std::exception& e) {
        NotifyError(QString::fromUtf8(e.what()));
    }
    // Sent after a failed Prepare or a caught exception as well, so a listener can rely on it to
    // close the run.
    SyncProgress(ekEnd, QString(), 0, false);
}

// Reports its own errors, so the caller only has to skip the run on false. It appends to
// m_writerColumn and m_cellKind without clearing them, and so expects to run once per object.
bool TExportCatalogThread::Prepare()
{
    TProfileXML profiles;
    if (!profiles.LoadFromFile(m_profilesFile)) {
        NotifyError(QStringLiteral("Файл профилей экспорта «%1» не найден.").arg(m_profilesFile));
        return false;
    }
    // The index is checked before it is made current. It counts from 0, while the message shows it
    // from 1.
    if (m_profileIndex < 0 || m_profileIndex >= profiles.Count()) {
        NotifyError(QStringLiteral("Профиль экспорта %1 не найден.").arg(m_profileIndex + 1));
        return false;
    }
    profiles.CurrentIndex = m_profileIndex;
    m_values = ReadExportProfile(profiles);
    m_columns = BuildExportColumns(m_attributes.get(), m_values.Fields, m_settings);
    // The running number starts at the profile's value and grows by one per product row; it is
    // shown only when numbers are changed.
    m_running = m_values.NumbersIndex;
    m_progressClock.start();
    m_writer = CreateExportPriceWriter(m_values.PriceFileName);
    if (!m_writer) {
        NotifyError(QStringLiteral("Формат файла прайс-листа «%1» не поддерживается.").arg(m_values.PriceFileName));
        return false;
    }
    SyncProgress(ekStart, QString(), 0, false);
    m_writer->SetFileName(m_values.PriceFileName);
    // The category column has to be added before the others, because WriteProduct fills it by
    // position 0.
    if (m_values.CategoryToColumn)
        m_writer->AddColumn(kCategoryField, adtString);
    // The decimals each column keeps become its cells' number format.
    QHash<QString, int> decimals;
    {
        std::unique_ptr<TNativeQuery> q = CreateNativeQuery(m_db.get());
        // Firebird keeps NUMERIC and DECIMAL columns as scaled integers with a negative scale, and
        // types 7, 8 and 16 are its small, normal and big integers. A scale of -2 is negated to 2
        // decimals, and a true integer gives 0. The names are trimmed because the system tables
        // pad them with blanks.
        q->SetSQL(QStringLiteral("select trim(rf.rdb$field_name), coalesce(f.rdb$field_scale, 0) from rdb$relation_fields rf "
                                 "join rdb$fields f on f.rdb$field_name = rf.rdb$field_source "
                                 "where rf.rdb$relation_name = 'TPRODUCTS' and f.rdb$field_type in (7, 8, 16)"));
        q->Open();
        for (; !q->Eof(); q->Next())
            decimals.insert(q->GetFieldString(0).trimmed().toUpper(), -q->GetFieldInteger(1));
        q->Close();
    }
    for (const TExportColumn& c : m_columns) {
        // A field missing from the map gets -1, meaning no known number of decimals. Group
        // attributes get it outright, as their values come from the XML text and not from a table
        // column of their own.
        m_writer->AddColumn(c.FieldName, c.DataType,
                            c.AttrKind == atGroup ? -1 : decimals.value(c.FieldName.trimmed().toUpper(), -1));
        // These two flags let LoadLinks skip scanning the link tables when no exported column
        // needs them.
        m_wantOptions = m_wantOptions || (m_settings.Options && c.FieldName.compare(u"FOPTION", Qt::CaseInsensitive) == 0);
        m_wantRelated = m_wantRelated || (m_settings.Related && c.FieldName.contains(u"RELATEDPRODUCTS", Qt::CaseInsensitive));
    }
    // m_columns, m_writerColumn and m_cellKind run in parallel: index k means the same column in
    // all three, so they must be filled in the same order.
    for (const TExportColumn& c : m_columns) {
        m_writerColumn.push_back(m_writer->IndexOfColumn(c.FieldName));
        m_cellKind.push_back(CellKindOf(c, m_settings));
    }
    m_selectList = ProductSelectList();
    // Pictures and descriptions go into folders beside the price file, so they can be moved
    // together with it.
    const QString folder = QFileInfo(m_values.PriceFileName).absolutePath() + u'/';
    m_pictureFolder = folder + QStringLiteral("products_image/");
    m_descrFolder = folder + QStringLiteral("products_descr/");
    return true;
}

QString TExportCatalogThread::ProductSelectList() const
{
    // Only the columns the file needs are read: a product's long texts cost more than its cells.
    const QStringList existing = TableColumnNames(m_db.get(), QStringLiteral("TPRODUCTS"));
    // The id and stored number are read whatever the columns are, because WriteProduct needs them
    // for links, messages and file names.
    QStringList items{QStringLiteral("P.FID"), QStringLiteral("P.FNUMBER")};
    const auto add = [&](const QString& item) {
        if (!items.contains(item, Qt::CaseInsensitive))
            items << item;
    };
    // Several group attributes share one XML column, which the add helper takes just once. A field
    // that matches no branch is not selected, so a configured name reaches the SQL only if the
    // table has that column.
    for (const TExportColumn& c : m_columns) {
        const QString field = c.FieldName.toUpper();
        // The alias must equal the column's field name, since FieldText later looks the value up
        // by that name.
        if (field == u"FCURSNAME")
            add(QStringLiteral("C.FSHNAME as FCURSNAME"));
        else if (field == u"FMANUFACTURER")
            add(QStringLiteral("M.FNAME as FMANUFACTURER"));
        else if (field == u"FMEASURE")
            add(QStringLiteral("MS.FSHNAME as FMEASURE"));
        else if (c.AttrKind == atGroup)
            add(QStringLiteral("P.FATTRLISTXML"));
        else if (field == u"FANNOTATION")
            continue; // the description comes from its container file
        else if (existing.contains(field))
            add(QStringLiteral("P.") + field); // a name of the table itself, so a plain name
    }
    return QStringLiteral("SELECT ") + items.join(QStringLiteral(", "));
}

// Format 1 writes plain titles and format 2 writes cells that also carry the field name and type.
// With any other value there is no header, and the first data row becomes the first row of the
// file.
void TExportCatalogThread::WriteHeader()
{
    const int format = m_values.HeaderFormat;
    if (format != 1 && format != 2)
        return;
    if (m_values.CategoryToColumn)
        m_writer->SetCell(kCategoryField, format == 1 ? kCategoryTitle
                                                      : import::ColumnBindingCell(kCategoryField, kCategoryTitle,
                                                                                  QStringLiteral("string")));
    for (const TExportColumn& c : m_columns)
        m_writer->SetCell(c.FieldName, format == 1 ? c.Title
                                                   : import::ColumnBindingCell(c.FieldName, c.Title,
                                                                               GetAttrExportTypeName(c.DataType)));
    m_writer->NewRow();
}

// Opens the category tree and exports the products of the checked categories. With 12 checked and
// 3 partly checked, the tree is opened with both ids, 3 is passed over and the products of 12 are
// written. Sub-categories are not pulled in by their parent: each is exported on its own tree
// record.
void TExportCatalogThread::WalkCategories()
{
    const QStringList all = m_values.Categories + m_values.PartlyChecked;
    if (Terminated())
        return;
    // A profile with no category checked exports the whole catalog, as the reports do: an
    // empty id list opens the whole tree.
    const bool wholeCatalog = all.isEmpty();
    TNativeQueryCategoryTree tree(m_db.get());
    tree.WithPathNames = true;
    for (const QString& id : all)
        tree.IDFilter.insert(id);
    tree.Open();
    const QSet<QString> checked(m_values.Categories.begin(), m_values.Categories.end());
    // Stays -1 when the tree has no condition column, and then each category is exported by its
    // own id alone.
    int filterIndex = -1;
    for (int f = 0; f < tree.GetFieldCount(); ++f)
        if (tree.GetFieldName(f).compare(u"FFILTERDATA", Qt::CaseInsensitive) == 0)
            filterIndex = f;
    for (tree.First(); !tree.Eof() && !Terminated(); tree.Next()) {
        const int id = tree.GetFieldInteger(tree.IndexID);
        // A partly checked category only carries the path to its checked sub-categories.
        if (!wholeCatalog && !checked.contains(QString::number(id)))
            continue;
        NotifyProgress();
        const QString path = tree.GetFieldString(tree.IndexPathName);
        // Without a category column, the category becomes a row of its own above its products,
        // with the path in the name column.
        if (!m_values.CategoryToColumn) {
            for (const TExportColumn& c : m_columns)
                if (c.DataType == adtName)
                    m_writer->SetCell(c.FieldName, path);
            m_writer->NewRow();
        }
        const QString filter = filterIndex < 0 ? QString() : tree.GetFieldString(filterIndex);
        // Remembered for TellLeftOut, which uses it to explain why a product lying in such a
        // category may be absent.
        if (!filter.trimmed().isEmpty())
            m_filteredCategories.insert(id, path);
        ExportProducts(id, filter, path);
    }
}

void TExportCatalogThread::TellUnwritable()
{
    const std::vector<TExportPriceColumn>& columns = m_writer->Columns();
    for (const TExportUnwritableCell& cell : m_writer->UnwritableCells()) {
        QString title;
        // A column index outside the list leaves the title empty instead of reading past the end.
        if (cell.column >= 0 && cell.column < int(columns.size())) {
            const QString& field = columns[size_t(cell.column)].FieldName;
            title = field == kCategoryField ? kCategoryTitle : field;
            for (const TExportColumn& c : m_columns)
                if (c.FieldName.compare(field, Qt::CaseInsensitive) == 0) {
                    title = c.Title;
                    break;
                }
        }
        const auto number = m_rowNumbers.constFind(cell.row);
        const QString where = number != m_rowNumbers.cend()
                                  ? QStringLiteral("Позиция «%1»").arg(*number)
                                  : QStringLiteral("Строка %1 файла").arg(cell.row + 1);
        SyncProgress(ekLog, QStringLiteral("%1, столбец «%2»: %3.").arg(where, title, cell.what), 0, false);
    }
}

// Compares the whole product table with what was written. A product is reported if it was asked
// for, by its own category or by a whole-catalog export, and has no entry in m_writtenIn.
void TExportCatalogThread::TellLeftOut()
{
    // The products asked for: the whole catalog, or those of the categories chosen whole (a
    // partly chosen one only carries the path to its chosen sub-categories).
    const bool wholeCatalog = m_values.Categories.isEmpty() && m_values.PartlyChecked.isEmpty();
    const QSet<QString> chosen(m_values.Categories.begin(), m_values.Categories.end());
    std::unique_ptr<TNativeQuery> q = CreateNativeQuery(m_db.get());
    q->SetSQL(QStringLiteral("select p.fid, p.fnumber, p.fname, p.fiddirectories from tproducts p order by p.fnumber"));
    q->Open();
    for (; !q->Eof() && !Terminated(); q->Next()) {
        const int id = q->GetFieldInteger(0);
        const int category = q->GetFieldInteger(3);
        if (m_writtenIn.contains(id) || (!wholeCatalog && !chosen.contains(QString::number(category))))
            continue;
        // Passing both texts in one arg call replaces the markers in a single pass, so a "%2"
        // inside a product number is not taken for a marker.
        const QString product = QStringLiteral("Не выгружена позиция «%1» («%2»): ")
                                    .arg(q->GetFieldString(1), q->GetFieldString(2));
        if (category == 0) {
            ++m_leftOut.root;
            SyncProgress(ekLog, product + QStringLiteral("она в корневом разделе."), 0, false);
        } else if (const auto filtered = m_filteredCategories.constFind(category); filtered != m_filteredCategories.cend()) {
            ++m_leftOut.filtered;
            SyncProgress(ekLog,
                         product + QStringLiteral("она в разделе «%1», который выгружает позиции по своему условию, "
                                                  "а под условие она не подходит.")
                                       .arg(*filtered),
                         0, false);
        } else {
            // Reached by elimination: the category is neither the root nor one with a condition,
            // and a plain category that was visited would have written its own products.
            ++m_leftOut.outside;
            SyncProgress(ekLog,
                         product + QStringLiteral("ее раздел (код %1) не входит в дерево каталога.").arg(category), 0,
                         false);
        }
    }
    q->Close();
    if (const QString text = ExportLeftOutText(m_leftOut); !text.isEmpty())
        SyncProgress(ekLog, text + u'.', 0, false);
    if (const QString text = ExportRepeatedText(m_repeated); !text.isEmpty())
        SyncProgress(ekLog, text + u'.', 0, false);
}

// Options and related products of every product, read once for the run: scans of the link
// tables alone, without joins, in place of queries per product or per category.
void TExportCatalogThread::LoadLinks()
{
    // Starts from empty maps so that nothing from an earlier load is mixed in. m_numbers and
    // m_relatedCells are filled later, while rows are written.
    m_options.clear();
    m_related.clear();
    m_numbers.clear();
    m_relatedCells.clear();
    // Sorted here, not by the database: sorting long texts there costs more than the export.
    if (m_wantOptions) {
        QHash<int, QString> kinds;
        auto q = CreateNativeQuery(m_db.get());
        q->SetSQL(QStringLiteral("select fid, fname from tprod_options_type"));
        for (q->Open(); !q->Eof(); q->Next())
            kinds.insert(q->GetFieldInteger(0), q->GetFieldString(1));
        struct TOption {
            const QString* kind; // in kinds, which no longer changes
            QString name;
            double price;
        };
        QHash<int, std::vector<TOption>> byProduct;
        q->Close();
        q->SetSQL(QStringLiteral("select fidproduct, fidoptions_type, fname, fprice from tprod_options"));
        for (q->Open(); !q->Eof() && !Terminated(); q->Next()) {
            const auto kind = kinds.constFind(q->GetFieldInteger(1));
            if (kind != kinds.cend()) // an option of a kind that is gone is not shown
                byProduct[q->GetFieldInteger(0)].push_back({&kind.value(), q->GetFieldString(2), q->GetFieldFloat(3)});
        }
        for (auto it = byProduct.begin(); it != byProduct.end(); ++it) {
            std::vector<TOption>& options = it.value();
            // Sorting by kind and then by name puts options of one kind next to each other, which
            // the loop below needs to print each kind once. Kinds are compared by name, so two
            // kinds with equal names form one group.
            std::sort(options.begin(), options.end(), [](const TOption& a, const TOption& b) {
                return *a.kind != *b.kind ? *a.kind < *b.kind : a.name < b.name;
            });
            QString text;
            // Kinds are separated by ";" and options by ",", with a non-zero price in brackets.
            // Color with Red and Blue at 2.5, plus Size with L, gives
            // "Color:Blue[2.5],Red;Size:L".
            for (size_t i = 0; i < options.size(); ++i) {
                if (i == 0 || *options[i].kind != *options[i - 1].kind)
                    text += (i == 0 ? QString() : QStringLiteral(";")) + *options[i].kind + u':';
                else
                    text += u',';
                text += options[i].name;
                if (options[i].price != 0)
                    text += u'[' + FloatToStrPoint(options[i].price) + u']';
            }
            m_options.insert(it.key(), text);
        }
    }
    // Keyed by product and list number, so a cell finds its ties with one lookup. The list number
    // is the RelatedIndex of the column.
    if (m_wantRelated) {
        auto q = CreateNativeQuery(m_db.get());
        q->SetSQL(QStringLiteral("select fidproduct, ftype, fidtyingproduct from ttyingproducts"));
        for (q->Open(); !q->Eof() && !Terminated(); q->Next())
            m_related[{q->GetFieldInteger(0), q->GetFieldInteger(1)}].push_back(q->GetFieldInteger(2));
    }
}

// Fills the cells put off by WriteProduct, now that the numbers of the exported products are
// known. It must run before the file is saved.
void TExportCatalogThread::WriteRelatedCells()
{
    if (m_relatedCells.empty())
        return;
    // Products tied to but not exported: their numbers in one scan.
    QSet<int> missing;
    for (const TRelatedCell& cell : m_relatedCells)
        for (int id : m_related.value({cell.productId, cell.list}))
            if (!m_numbers.contains(id))
                missing.insert(id);
    // The extra scan of the product table is made only when some tied product was not exported;
    // one pass then covers the missing numbers together.
    if (!missing.isEmpty()) {
        auto q = CreateNativeQuery(m_db.get());
        q->SetSQL(QStringLiteral("select fid, fnumber from tproducts"));
        for (q->Open(); !q->Eof(); q->Next())
            if (missing.contains(q->GetFieldInteger(0)))
                m_numbers.insert(q->GetFieldInteger(0), q->GetFieldString(1));
    }
    for (const TRelatedCell& cell : m_relatedCells) {
        QStringList numbers;
        // A tie to a product that no longer exists finds no number and is dropped, so the cell
        // never shows an empty entry for it.
        for (int id : m_related.value({cell.productId, cell.list}))
            if (const auto number = m_numbers.constFind(id); number != m_numbers.cend())
                numbers << *number;
        // The numbers are sorted as text, so "10" comes before "9". This makes the cell
        // independent of the order in which the database returned the ties.
        numbers.sort();
        m_writer->SetCellAtRow(cell.row, cell.column, numbers.join(QStringLiteral(" ; ")));
    }
}

// The returned pointer still belongs to the unique_ptr passed in, so callers must not delete it.
// They set the parameters and open the query themselves.
TNativeQuery* TExportCatalogThread::Reuse(std::unique_ptr<TNativeQuery>& query, const QString& sql)
{
    // The same text stays prepared from one category to the next.
    // Opening the query again ends its last result and keeps the statement prepared: a
    // prepare per category cost more than reading a category's products.
    if (!query)
        query = CreateNativeQuery(m_db.get());
    if (query->SQL() != sql) {
        query->Close();
        query->SetSQL(sql);
    }
    return query.get();
}

// Selects products in one of three ways: by the category's condition when there is one, by the
// user's marks when the id is -1, or by the category id. A condition replaces the category test,
// so it can bring in products lying elsewhere.
void TExportCatalogThread::ExportProducts(int categoryId, const QString& filter, const QString& categoryName)
{
    // Read by WriteProduct to choose the wording for a product that is written a second time.
    m_walkingFiltered = !filter.trimmed().isEmpty();
    QString where;
    if (!filter.trimmed().isEmpty()) {
        QString reason;
        const QString condition = ProductConditionSQL(filter, *m_conditionFields, &reason);
        if (condition.isEmpty()) {
            // A condition that cannot be turned into SQL is reported and its category is left
            // without rows. Going on with an empty condition would lose the restriction it stood
            // for.
            NotifyError(QStringLiteral("Раздел «%1»: %2%3").arg(categoryName, QString::fromUtf16(sConditionInvalid), reason));
            return;
        }
        where = QStringLiteral(" WHERE (") + condition + u')';
    } else if (categoryId == -1) {
        where = QStringLiteral(" WHERE (bp.fchecked = 1)");
    } else {
        where = QStringLiteral(" WHERE P.FIDDIRECTORIES = :pcategory");
    }
    const bool plain = where.contains(u":pcategory");
    // Plain categories share one query text and differ only in the parameter value, so the
    // statement is prepared once for a run of them. The plain text has :pcategory and no :puser,
    // and the other two forms need :puser for the marks join, hence the choice below.
    TNativeQuery* q = Reuse(m_productQuery, m_selectList + ProductFrom(!plain, m_selectList) + where);
    if (plain)
        q->SetParamIntegerByName(QStringLiteral("pcategory"), categoryId);
    else
        q->SetParamIntegerByName(QStringLiteral("puser"), m_userId);
    q->Open();
    for (; !q->Eof(); q->Next()) {
        // Stop is honoured between products; what is written so far is saved.
        if (Terminated())
            break;
        WriteProduct(*q, categoryName);
    }
}

// Finds a field's position once and then reuses it. A field absent from the query is remembered
// too, with its negative index, and reads as an empty string.
QString TExportCatalogThread::FieldText(TNativeQuery& q, const QString& field)
{
    // One product query text for the whole run, so its field positions hold throughout.
    auto it = m_fieldIndex.constFind(field);
    if (it == m_fieldIndex.cend())
        it = m_fieldIndex.insert(field, q.FieldIndex(field.toUpper()));
    return *it < 0 ? QString() : q.GetFieldString(*it);
}

QString TExportCatalogThread::FileNumber(const QString& number) const
{
    // A number or prefix from data never makes a path.
    return ReplaceFileNameChars(number, u'-');
}

// Writes one row. Two numbers are in play: the exported one, which may be generated, and the
// stored FNUMBER, which is used for finding source files and in messages about the product.
void TExportCatalogThread::WriteProduct(TNativeQuery& q, const QString& categoryName)
{
    ++m_processed;
    NotifyProgress();
    if (m_values.CategoryToColumn)
        m_writer->SetCellAt(0, categoryName);
    const QString number = m_values.ChangeNumbers ? ExportProductNumber(m_values.NumbersPrefix, m_running)
                                                  : FieldText(q, QStringLiteral("FNUMBER"));
    const int productId = FieldText(q, QStringLiteral("FID")).toInt();
    // Recorded before any cell is written, while CurrentRow still points to this product's row, so
    // that TellUnwritable can name the product.
    m_rowNumbers.insert(m_writer->CurrentRow(), FieldText(q, QStringLiteral("FNUMBER")));
    // A category chosen by a condition writes the products it selects wherever they lie: one
    // also in a chosen category of its own is written there too, and said.
    if (const auto first = m_writtenIn.constFind(productId); first != m_writtenIn.cend()) {
        // Only the first category is remembered for a product, so later repeats are all reported
        // against it. The row is still written and each repeat counts once.
        ++m_repeated;
        const QString text =
            m_walkingFiltered
                ? QStringLiteral("Позиция «%1» записана повторно в разделе «%2»: она подходит под его условие и уже "
                                 "записана в разделе «%3».")
                : QStringLiteral("Позиция «%1» записана повторно в своем разделе «%2»: она уже записана в разделе "
                                 "«%3», под условие которого подходит.");
        SyncProgress(ekLog, text.arg(FieldText(q, QStringLiteral("FNUMBER")), categoryName, *first), 0, false);
    } else {
        m_writtenIn.insert(productId, categoryName);
    }
    // The ties are loaded only when a related column is exported, so otherwise no numbers are
    // collected.
    if (!m_related.isEmpty())
        m_numbers.insert(productId, FieldText(q, QStringLiteral("FNUMBER")));
    try {
        for (size_t k = 0; k < m_columns.size(); ++k) {
            // The cell is put off with its row and column, because a tied product may come later
            // in the walk. Products without ties in this list leave the cell untouched.
            if (m_cellKind[k] == TCellKind::Related) {
                const int list = m_columns[k].RelatedIndex;
                if (m_related.contains({productId, list}))
                    m_relatedCells.push_back({m_writer->CurrentRow(), m_writerColumn[k], productId, list});
                continue;
            }
            m_writer->SetValueAt(m_writerColumn[k], CellText(k, q, productId, number));
        }
    } catch (const std::exception& e) {
        NotifyError(QStringLiteral("ExportCatalogThread >> ExportProducts >> Category:[%1] >> Product:[%2] %3")
                        .arg(categoryName, number, QString::fromUtf8(e.what())));
    }
    // Raised even after an error, so that a generated number stays tied to its row and is not
    // given out twice.
    ++m_running;
    m_writer->NewRow();
}

// Produces the text of one cell according to the kind set in Prepare. Descriptions and pictures
// also write files as a side effect, so calling this twice for a cell repeats that work.
QString TExportCatalogThread::CellText(size_t column, TNativeQuery& q, int productId, const QString& number)
{
    const TExportColumn& c = m_columns[column];
    switch (m_cellKind[column]) {
    // The source archive is found by the stored number, while the exported copy is named by the
    // number shown in the file. A product without an archive gets an empty cell.
    case TCellKind::Description: {
        const QString source = m_folders.ProductDescriptionsPath + FileNumber(FieldText(q, QStringLiteral("FNUMBER")))
                               + QStringLiteral(".zip");
        return QFileInfo::exists(source) ? ExportDescription(source, number) : QString();
    }
    case TCellKind::Picture:
        return PictureCell(q, number);
    case TCellKind::Options:
        return m_options.value(productId);
    // The product's group attributes lie together in one XML text, and the value is picked out by
    // the attribute's id.
    case TCellKind::Group: {
        TAttrListGroup group;
        group.SetText(FieldText(q, QStringLiteral("FATTRLISTXML")));
        return group.Value(QString::number(c.ID));
    }
    case TCellKind::Number:
        return number;
    case TCellKind::Field:
    case TCellKind::Related:
        break;
    }
    return FieldText(q, c.FieldName);
}

// Copies the product's pictures beside the price file and returns their addresses joined by ";".
// An empty picture field ends the work before any file is looked for.
QString TExportCatalogThread::PictureCell(TNativeQuery& q, const QString& number)
{
    const QString files = FieldText(q, QStringLiteral("FPICTURE")).trimmed();
    if (files.isEmpty())
        return QString();
    const QString stored = FieldText(q, QStringLiteral("FNUMBER"));
    QString cell;
    // Missing pictures are skipped without leaving a gap: if only 1 and 3 exist, the cell has two
    // addresses.
    for (int n = 1; n <= m_settings.MaxImages; ++n) {
        const QString source = BuildProductImageFileName(m_folders, stored, n, files, true, false);
        if (source.isEmpty() || !QFileInfo(source).isFile())
            continue;
        QString name = QFileInfo(source).fileName();
        // With changed numbers the copies are renamed to match. For "A000000042" the first picture
        // becomes A000000042.jpg and the second A000000042.1.jpg.
        if (m_values.ChangeNumbers)
            name = FileNumber(number) + (n == 1 ? QString() : u'.' + QString::number(n - 1)) + QStringLiteral(".jpg");
        if (!cell.isEmpty())
            cell += u';';
        cell += m_values.PictureAddress + name;
        QDir().mkpath(m_pictureFolder);
        // A failed copy is left out of the report, as the file list says what was meant.
        QFile::remove(m_pictureFolder + name);
        // QFile::copy refuses to overwrite an existing file, so the copy from an earlier export
        // has to be removed first.
        QFile::copy(source, m_pictureFolder + name);
    }
    return cell;
}

// Returns the cell text and, for some formats, also writes a file. Format 0 gives text without
// tags and no file; 2, 3 and 4 write a text file, an HTML file or a copy of the archive, and the
// cell still gets the HTML. An empty description writes nothing.
QString TExportCatalogThread::ExportDescription(const QString& source, const QString& number)
{
    THtmlFileContainer container;
    container.LoadFromFile(source, false);
    const QString html = container.Html();
    if (html.isEmpty())
        return html;
    const QString target = m_descrFolder + FileNumber(number);
    // The folder is created at the first write, so an export without descriptions leaves none
    // behind. A file that cannot be opened is passed over without a message.
    const auto write = [&](const QString& name, const QString& text) {
        QDir().mkpath(m_descrFolder);
        QFile file(name);
        if (file.open(QIODevice::WriteOnly | QIODevice::Truncate))
            file.write(text.toUtf8());
    };
    switch (m_values.DescrFormat) {
    case 0:
        return StripGridTags(html, true);
    case 2:
        write(target + QStringLiteral(".txt"), StripGridTags(html, true));
        break;
    case 3:
        write(target + QStringLiteral(".html"), html);
        break;
    case 4:
        QDir().mkpath(m_descrFolder);
        QFile::remove(target + QStringLiteral(".zip"));
        QFile::copy(source, target + QStringLiteral(".zip"));
        break;
    default:
        break;
    }
    return html;
}

// Sends at most one message per 100 ms, so that reporting does not slow down a long export. The
// clock is started in Prepare. Errors and log lines go directly through SyncProgress and are not
// held back.
void TExportCatalogThread::NotifyProgress(const QString& text)
{
    if (m_progressClock.elapsed() < 100)
        return;
    m_progressClock.restart();
    if (Terminated())
        return;
    SyncProgress(ekProgress, text.isEmpty() ? QStringLiteral("Обработано позиций %1.").arg(m_processed) : text, 0, false);
}

void TExportCatalogThread::NotifyError(const QString& text)
{
    // The number shown is the count of products started so far, so it is 0 for errors in Prepare.
    // The error text is substituted last, so percent signs inside it are not taken for markers.
    SyncProgress(ekError, QStringLiteral(" Строка (%1) Ошибка: %2").arg(m_processed).arg(text), 0, false);
}

} // namespace kv
