/*
 * Reads and writes which catalog variants a category belongs to, held as rows of tcv_directories.
 * Loading yields one tick per variant, and writing takes such a list back, checks every variant
 * first and then changes the rows one by one. Neither function starts or commits a transaction
 * itself, so a caller that needs all or nothing must open one around the write.
 */
#include "catalog/data/categoryvariants.h"

#include "app/data/unativesqlfirebird.h"

#include <stdexcept>

namespace kv {

// The subselect keeps variants that have no membership row in the result, where they show up
// unticked. It must find at most one row per variant and category, or the query fails.
std::vector<TCategoryVariantTick> LoadCategoryVariants(TNativeConnection* connection, int categoryId)
{
    std::vector<TCategoryVariantTick> out;
    auto q = CreateNativeQuery(connection);
    q->SetSQL(QStringLiteral("select cv.*, (select cvd.FCV_CHECKED from tcv_directories cvd where "
                             "cvd.FIDCATALOGVARIANT= cv.fid and cvd.fiddirectories=")
              + QString::number(categoryId) + QStringLiteral(") as FCV_CHECKED ")
              + QStringLiteral("from tcatalogvariant cv ") + QStringLiteral("order by cv.fname "));
    q->Open();
    while (!q->Eof()) {
        out.push_back({q->FieldAsInteger(QStringLiteral("FID")), q->FieldAsString(QStringLiteral("FNAME")),
                       q->FieldAsInteger(QStringLiteral("FCV_CHECKED")) == 1});
        q->Next();
    }
    q->Close();
    return out;
}

void WriteCategoryVariants(TNativeConnection* connection, int categoryId,
                           const std::vector<TCategoryVariantTick>& ticks)
{
    auto q = CreateNativeQuery(connection);
    // A variant deleted meanwhile would get an orphan row: nothing is written then.
    q->SetSQL(QStringLiteral("select count(*) from tcatalogvariant where fid = :fid"));
    // The existence check is a full pass of its own, so a missing last variant stops the save
    // before the first row changes.
    for (const TCategoryVariantTick& tick : ticks) {
        q->SetParamIntegerByName(QStringLiteral("fid"), tick.variantId);
        q->Open();
        const bool exists = !q->Eof() && q->GetFieldInteger(0) > 0;
        q->Close();
        if (!exists)
            throw std::runtime_error(
                QStringLiteral("Вариант каталога \"%1\" не найден в базе данных.").arg(tick.name).toStdString());
    }
    // Without a MATCHING clause Firebird compares by primary key, so an existing row is updated
    // and not added again.
    const QString insert = QStringLiteral("UPDATE OR INSERT INTO  tcv_directories (fiddirectories,fidcatalogvariant,"
                                          "fcv_checked) values (:piddirectories,:PCATALOGVARIANT,1)");
    // Deleting a row that is not there is no error, so variants that were never ticked need no
    // special case.
    const QString remove = QStringLiteral("delete from tcv_directories  where fidcatalogvariant = :PCATALOGVARIANT "
                                          "and fiddirectories = :piddirectories");
    for (const TCategoryVariantTick& tick : ticks) {
        auto write = CreateNativeQuery(connection);
        // Both statements use the same two parameter names, which lets one binding serve either.
        write->SetSQL(tick.checked ? insert : remove);
        write->SetParamIntegerByName(QStringLiteral("piddirectories"), categoryId);
        write->SetParamIntegerByName(QStringLiteral("PCATALOGVARIANT"), tick.variantId);
        write->ExecSQL();
    }
}

} // namespace kv
