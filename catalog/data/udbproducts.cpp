/*
 * Builds the product list's SELECT and the queries that run it, and holds a few operations on
 * single products: path text of a category, removal of a new product nothing refers to, and
 * copying one product's data onto another. The column and join options of the statement belong
 * together, and its FROM and WHERE are cut out of the same text for use elsewhere, so the list and
 * whatever is built on that part see the same products. User, folders and limits are taken from
 * objects attached to the connection first and from the application-wide ones otherwise.
 */
#include "catalog/data/udbproducts.h"

#include "app/config/appconst.h"
#include "app/config/appfolders.h"
#include "app/config/applicationuser.h"
#include "app/data/unativesqlfirebird.h"
#include "app/data/uvtgridviewport.h"
#include "app/routines.h"
#include "app/tableroutines.h"
#include "app/uattrsetup.h"
#include "documents/data/calcprice.h"

#include <QFile>
#include <QFileInfo>
#include <QSet>

namespace kv {

namespace {

const QString kLineEnd = QStringLiteral("\r\n");

int CurrentUserID(TNativeConnection* connection)
{
    // A null connection is accepted here and leads to the application's user; Folders and
    // MaxProductImages need a real one.
    if (connection)
        if (auto* user = connection->FindObject<TApplicationUser>(QStringLiteral("user")))
            return user->ID();
    return AppUser().ID();
}

const TAppFolders* Folders(TNativeConnection* connection)
{
    if (auto* folders = connection->FindObject<TAppFolders>(QStringLiteral("folders")))
        return folders;
    // May be null, so the caller has to check before using the folders.
    return AppFolders;
}

int MaxProductImages(TNativeConnection* connection)
{
    if (auto* store = connection->FindObject<TAppConst>(QStringLiteral("const")))
        return store->ProductMaxImages;
    return AppConst().ProductMaxImages;
}

// Replaces target with a byte copy of source; never copies a file onto itself.
void CopyFileOver(const QString& source, const QString& target)
{
    // Without this test the removal below would delete the source itself. The removal is needed
    // because QFile::copy does not overwrite an existing file.
    if (QFileInfo(source).absoluteFilePath() == QFileInfo(target).absoluteFilePath())
        return;
    QFile::remove(target);
    QFile::copy(source, target);
}

QString DescriptionArchive(const TAppFolders& folders, const QString& number)
{
    // The folder and the file name are joined without a separator, so the folder path has to end
    // with its own.
    return folders.ProductDescriptionsPath + ReplaceFileNameChars(number, QLatin1Char('-'))
           + QStringLiteral(".zip");
}

} // namespace

bool ViewportHasField(const QString& fieldName, int viewIndex)
{
    const TVTGridViewportList& views = VTGridViewports();
    // An index outside the list answers false, as if the view had no such column.
    if (viewIndex < 0 || viewIndex >= views.Count())
        return false;
    const TVTGridViewport* view = views.GetItem(viewIndex);
    for (int i = 0; i < view->Count(); ++i)
        if (view->GetColumn(i)->FieldName.compare(fieldName, Qt::CaseInsensitive) == 0)
            return true;
    return false;
}

void BuildProductSelectSQL(QString& sql, TNativeConnection* connection, int viewID, bool withSeo, bool withPricing,
                           bool withCheckState, const QString& extraColumns, const QString& extraJoins)
{
    const TAttrSetupListPtr attrs = GetAttrSetupList(connection);
    QStringList lines;
    // The aliases P, M, MS, C and D used here are set in the FROM part below; FATTRLISTXML is
    // present in either case, so readers find the column even when no group attributes exist.
    lines << QStringLiteral("SELECT P.fid, P.fiddirectories, P.FIDCURRENCY, P.FIDMEASURE, P.fclientgroupid, "
                            "P.FIDRELATED_OPTIONS, P.fnew,P.ftop, P.FIDMANUFACTURER")
          << QStringLiteral(",P.FPRICE, 0.01 as FPRICECALC,P.FSTATE ,P.FNDS,P.FNDSMODE, P.fnumber, P.FNAME, "
                            "P.fpicture, P.fcreatedate, P.fupdatedate, P.FAVAILABLEDATE ")
          << (attrs->HasGroupAttrs() ? QStringLiteral(",P.FATTRLISTXML") : QStringLiteral(", '' as FATTRLISTXML"))
          << QStringLiteral(",M.FNAME as FMANUFACTURER, MS.FSHNAME as FMEASURE ")
          << QStringLiteral(",C.FSHNAME as FCURSNAME, C.FVALUE as FCURVALUE,  D.fdirtype, D.fname as fdirname ");
    if (withSeo)
        lines << QStringLiteral(",P.FSEOURL,P.FSEOTITLE,P.FSEOH2,P.FSEOKEYWORDS,P.FSEODESCRIPTION");
    // PP exists only through the pricing join added further down under the same flag; the two must
    // stay in step.
    if (withPricing)
        lines << QStringLiteral(",PP.FPRICING AS FPRICEXML");
    // The leading comma is added here, so extraColumns must come without one.
    if (!extraColumns.isEmpty())
        lines << QStringLiteral(", ") + extraColumns;

    // Index -1, as for viewID -1, takes every common attribute column that exists; with a known
    // view only those the view shows are selected, which keeps the statement shorter.
    const int viewIndex = viewID == -1 ? -1 : VTGridViewports().IndexOfID(viewID);
    QString common;
    for (int i = 0; i < attrs->Count(); ++i) {
        const TAttrSetupItem* item = attrs->GetItem(i);
        // A definition whose column is gone would make every list fail.
        if (item->AttrKind != atCommon || !item->ColumnExists)
            continue;
        const QString key = item->GetKeyFieldName();
        if (viewIndex < 0 || ViewportHasField(key, viewIndex))
            common += QStringLiteral(",P.") + key;
    }
    if (!common.isEmpty())
        lines << common;
    if (withCheckState)
        lines << QStringLiteral(",iif( bp.fchecked = 1, 1, 0 ) as check_state ");

    // Manufacturer, currency and client group rows may be deleted: their products stay listed.
    lines << QStringLiteral("FROM TPRODUCTS P ")
          << QStringLiteral("left outer join tmanufacturer m on  (m.fid=P.fidmanufacturer) ")
          << QStringLiteral("inner join tdirectories d on  (d.fid=P.fiddirectories) ")
          << QStringLiteral("left outer join TCURRENCY C on  (C.FID=P.FIDCURRENCY) ")
          << QStringLiteral("inner join TMEASURE MS on  (MS.FID=P.FIDMEASURE) ")
          << QStringLiteral("left outer join tadm_clients_group acg on  (acg.fid=p.fclientgroupid) ");
    // An outer join, so a product without a pricing row stays in the list with a NULL FPRICEXML.
    if (withPricing)
        lines << QStringLiteral("left outer join TPRODUCTS_PRICING PP on  (PP.FPRODUCTID=P.FID) ");
    // Supplies the alias bp that check_state reads above.
    if (withCheckState)
        lines << ProductMarksJoin(connection);
    // Extra joins have to come before the WHERE line; they can use all the aliases joined so far.
    if (!extraJoins.isEmpty())
        lines << extraJoins;
    // The statement always ends in a WHERE clause, so further conditions can be appended with AND.
    lines << QStringLiteral("where (P.FID<>0) ");
    sql = lines.join(kLineEnd) + kLineEnd;
}

QString ProductMarksJoin(TNativeConnection* connection)
{
    // The user is tested in the ON clause, so products this user has not marked stay listed; their
    // fchecked is NULL and check_state gives 0.
    return QStringLiteral("left outer join tbookmarkproducts bp on ((p.fid = bp.fidproducts) and  "
                          "(bp.fidmember=%1))")
        .arg(CurrentUserID(connection));
}

QString ProductSelectFromWhere(TNativeConnection* connection)
{
    QString sql;
    // The marks join is switched on so that conditions naming bp work on the result; the pricing
    // join is not, so PP is unavailable there.
    BuildProductSelectSQL(sql, connection, -1, false, false, true, QString(), QString());
    // The search text must match the builder's FROM line exactly. If they differed, indexOf would
    // give -1 and mid would return the whole statement, SELECT list included.
    return sql.mid(sql.indexOf(QStringLiteral("FROM TPRODUCTS P ")));
}

void GetCategoryPath(QString& path, TNativeConnection* connection, int categoryID, bool withRoot)
{
    path.clear();
    auto query = CreateNativeQuery(connection);
    // One query with a parameter serves every step of the climb; it is closed before each new id
    // is set.
    query->SetSQL(QStringLiteral("select first 1 fid, fname, fparent from tdirectories where fid=:fid"));
    QSet<int> seen;
    int id = categoryID;
    // A parent chain that comes back to a category already passed ends the path there.
    while (id != 0 && !seen.contains(id)) {
        seen.insert(id);
        query->Close();
        query->SetParamIntegerByName(QStringLiteral("fid"), id);
        query->Open();
        QString name;
        int parent = 0;
        // A category that is not found leaves the parent at 0, which ends the climb.
        if (!query->Eof()) {
            name = query->FieldAsString(QStringLiteral("fname"));
            parent = query->FieldAsInteger(QStringLiteral("fparent"));
        }
        // The climb goes from the category upwards, so each name is put in front: "Saws" first,
        // then "Tools\Saws".
        path = path.isEmpty() ? name : name + QLatin1Char('\\') + path;
        id = parent;
    }
    query->Close();
    // For category 0 the path is still empty here and the root's name stands alone, without a
    // separator.
    if (withRoot)
        path = path.isEmpty() ? QString::fromUtf16(scategorynameroot)
                              : QString::fromUtf16(scategorynameroot) + QLatin1Char('\\') + path;
}

bool DeleteUntouchedNewProduct(TNativeConnection* connection, int productID)
{
    auto query = CreateNativeQuery(connection);
    // Test and deletion are one statement: the product goes only if none of the five tables refers
    // to it. In TTYINGPRODUCTS it counts on either side of the link.
    query->SetSQL(QStringLiteral(
        "DELETE FROM TPRODUCTS P WHERE P.FID = :FID"
        " AND NOT EXISTS (SELECT 1 FROM TPROD_OPTIONS O WHERE O.FIDPRODUCT = P.FID)"
        " AND NOT EXISTS (SELECT 1 FROM TRELATED_OPTIONS_VALUE R WHERE R.FIDPRODUCT = P.FID)"
        " AND NOT EXISTS (SELECT 1 FROM TPROD_SET_TYPE_VALUE S WHERE S.FIDPRODUCT = P.FID)"
        " AND NOT EXISTS (SELECT 1 FROM TTYINGPRODUCTS T WHERE T.FIDPRODUCT = P.FID OR T.FIDTYINGPRODUCT = P.FID)"
        " AND NOT EXISTS (SELECT 1 FROM TADM_ORDERPRODUCTS L WHERE L.FIDPRODUCTS = P.FID)"));
    query->SetParamIntegerByName(QStringLiteral("FID"), productID);
    query->ExecSQL();
    // The deletion's outcome is found by looking for the row again. The answer is true when the
    // row is gone, and so also for an id that never existed.
    auto left = CreateNativeQuery(connection);
    left->SetSQL(QStringLiteral("SELECT FID FROM TPRODUCTS WHERE FID = :FID"));
    left->SetParamIntegerByName(QStringLiteral("FID"), productID);
    left->Open();
    return left->Eof();
}

bool CopyProductData(TNativeConnection* connection, int sourceID, int targetID, QString* cutNotice)
{
    // Cleared before any return, so a text in it afterwards means that the name was cut in this
    // call.
    if (cutNotice)
        cutNotice->clear();
    if (sourceID == targetID)
        return false;
    QString sourceNumber, pictures, targetNumber, name;
    {
        auto query = CreateNativeQuery(connection);
        // The join yields a row only if both products exist, so a single Eof test covers either
        // one missing.
        query->SetSQL(QStringLiteral(
            "select first 1 p.fnumber, p.fpicture, p.fname, t.fnumber as FNEWNUMBER from TPRODUCTS p "
            "join TPRODUCTS t on (t.fid=:target) where p.fid=:source"));
        query->SetParamIntegerByName(QStringLiteral("target"), targetID);
        query->SetParamIntegerByName(QStringLiteral("source"), sourceID);
        query->Open();
        if (query->Eof()) {
            query->Close();
            return false; // source or target missing
        }
        sourceNumber = query->FieldAsString(QStringLiteral("fnumber"));
        pictures = query->FieldAsString(QStringLiteral("fpicture"));
        targetNumber = query->FieldAsString(QStringLiteral("FNEWNUMBER"));
        name = query->FieldAsString(QStringLiteral("fname"));
        query->Close();
    }
    // A name near its column's length is cut to make room for the mark, which tells the copy
    // from the original, and the cut is said.
    const QString mark = QString::fromUtf16(sproductcopy);
    const int nameLength = TextColumnLength(connection, QStringLiteral("TPRODUCTS"), QStringLiteral("FNAME"));
    // The first test keeps room above zero. With a column of 100, a mark of 8 and a name of 95
    // characters, 103 exceeds 100, the name is cut to 92 and the result fills the column exactly.
    if (nameLength > mark.size() && name.size() + mark.size() > nameLength) {
        const int room = nameLength - int(mark.size());
        // The notice is made before truncate, while name still holds the full text.
        if (cutNotice)
            *cutNotice = CutValueText(QStringLiteral("Наименование"), name, room);
        name.truncate(room);
    }
    name += mark;

    // Without a target number no file name of the target can be made: no file is written.
    const TAppFolders* folders = Folders(connection);
    const bool files = folders && !targetNumber.isEmpty();
    // Collects the names of the copied pictures for FPICTURE. When no file is copied it stays
    // empty, and the update writes that to the target.
    QString newPictures;
    if (files) {
        const int maxImages = MaxProductImages(connection);
        // Picture numbers run from 1 up to and including the limit.
        for (int n = 1; n <= maxImages; ++n) {
            const QString source = BuildProductImageFileName(*folders, sourceNumber, n, pictures, true, true);
            if (source.isEmpty() || !QFileInfo::exists(source))
                continue; // a missing picture is skipped
            // The same n is passed for the target, so pictures 1 and 3 are not renumbered when 2
            // is missing.
            const QString target = BuildProductImageFileName(*folders, targetNumber, n, QString(), true, false);
            if (target.isEmpty())
                continue;
            CopyFileOver(source, target);
            UpdateFileListText(target, newPictures);
        }
    }

    // One statement on the server keeps every value's type and NULLs.
    QStringList columns{QStringLiteral("FIDDIRECTORIES"), QStringLiteral("FIDCURRENCY"), QStringLiteral("FQTY"),
                        QStringLiteral("FSTATE"),         QStringLiteral("FNDS"),        QStringLiteral("FNDSMODE"),
                        QStringLiteral("FPRICE"),         QStringLiteral("FNEW"),        QStringLiteral("FTOP"),
                        QStringLiteral("FCLIENTGROUPID"), QStringLiteral("FATTRLISTXML"),
                        QStringLiteral("FIDMEASURE"),     QStringLiteral("FIDMANUFACTURER")};
    const TAttrSetupListPtr attrs = GetAttrSetupList(connection);
    for (int i = 0; i < attrs->Count(); ++i) {
        const TAttrSetupItem* item = attrs->GetItem(i);
        // A definition without its column would make the whole update fail.
        if (item->AttrKind != atCommon || !item->ColumnExists)
            continue;
        // Column names cannot be passed as parameters and go into the statement's text, so each
        // goes through CheckedFieldName first. The contains test keeps a column from being
        // assigned twice.
        const QString key = CheckedFieldName(item->GetKeyFieldName());
        if (!columns.contains(key))
            columns << key;
    }
    // Name and pictures differ from the source and come as parameters; the other columns become
    // pairs such as FPRICE=S.FPRICE. FNUMBER is not in the fixed list, so that list leaves the
    // target its own number.
    QString sets = QStringLiteral("FNAME=:NAME, FPICTURE=:PICTURE");
    for (const QString& column : columns)
        sets += QStringLiteral(", ") + column + QStringLiteral("=S.") + column;
    auto update = CreateNativeQuery(connection);
    // S is the source row and T the target. There is only a WHEN MATCHED branch, so no product is
    // ever inserted.
    update->SetSQL(QStringLiteral("MERGE INTO TPRODUCTS T USING (SELECT * FROM TPRODUCTS WHERE FID=:SOURCE) S "
                                  "ON (T.FID=:TARGET) WHEN MATCHED THEN UPDATE SET ")
                   + sets);
    update->SetParamStringByName(QStringLiteral("NAME"), name);
    update->SetParamStringByName(QStringLiteral("PICTURE"), newPictures);
    update->SetParamIntegerByName(QStringLiteral("SOURCE"), sourceID);
    update->SetParamIntegerByName(QStringLiteral("TARGET"), targetID);
    update->ExecSQL();

    // The pictures had to be copied before the update, which stores their names; the archive's
    // name is stored nowhere here, so it can follow. If the source has no archive, the target's is
    // left alone.
    if (files) {
        const QString source = DescriptionArchive(*folders, sourceNumber);
        if (QFile::exists(source))
            CopyFileOver(source, DescriptionArchive(*folders, targetNumber));
    }
    return true;
}

std::unique_ptr<TNativeQuery> CreateProductListQuery(TNativeConnection* connection, int viewID, bool ownAttachment)
{
    std::unique_ptr<TNativeQuery> query;
    if (ownAttachment) {
        // This query receives the connection's parameters and not the connection itself, while the
        // other branch works on the connection passed in.
        auto own = std::make_unique<TNativeQueryFirebird>();
        own->Params() = connection->Params();
        query = std::move(own);
    } else {
        query = CreateNativeQuery(connection);
    }
    // The calculator is handed to the query and not freed here; the local pointer serves only to
    // set the view.
    auto* calc = new TCalcPrice;
    query->SetCalcRow(calc);
    calc->SetViewID(viewID);
    return query;
}

} // namespace kv
