#pragma once

#include "app/data/attrdatatype.h"

#include <QString>

#include <functional>
#include <optional>

namespace kv {

// What the schema upgrade needs from the database and from its neighbours. The settings
// store supplies it over its connection; the steps themselves know nothing else.
class TUpgradeTarget {
public:
    virtual ~TUpgradeTarget() = default;
    // Runs one statement as it is (no parameter parsing), committed on its own.
    virtual void ExecUpgradeSQL(const QString& sql) = 0;
    // The first column of the first row of a SELECT as an integer; nothing when no row or NULL.
    virtual std::optional<qint64> SelectInteger(const QString& sql) = 0;
    virtual qint64 NextValue(const QString& sequence) = 0;
    // Registers a named right and answers its id.
    virtual int RegisterRight(const QString& name, const QString& title, int type) = 0;
    // Creates a product attribute definition (kind 0, no column name here).
    virtual void AddNewAttribute(const QString& title, TAttrDataType dataType, TAttrKind kind,
                                 const QString& fieldName) = 0;
    // Stores the schema version after a finished step.
    virtual void StoreSchemaVersion(int version) = 0;
};

inline constexpr int kFirstUpgradeStep = 800;
inline constexpr int kLastUpgradeStep = 822;

// Runs every due step from `version` on and answers the version reached, or nothing when
// no step was due. A step that fails raises; the version of the failed step stays stored.
// A step that failed half-way before finds what it already made and skips it.
std::optional<int> RunSchemaUpgrade(TUpgradeTarget& target, int version);

// A document's place among its type's documents of one year, as one number: the descending
// index IX_TADM_ORDER_4 over it puts a type's highest number of a year at the top, so the next
// number costs an index probe, not a scan over the year's documents. Types beyond 89,999 would
// overflow the key; they have none and are numbered by a scan.
inline constexpr char kDocNumberKey[] =
    "IIF(FIDADM_DOCTYPE BETWEEN 0 AND 89999, (FIDADM_DOCTYPE * 10000 + EXTRACT(YEAR FROM FCREATEDATE)) "
    "* CAST(10000000000 AS BIGINT) + FNUMBERINT, NULL)";
inline constexpr int kDocNumberKeyLastType = 89999;

// The unique key of the orders a shop site sent, where it gave an id: the site profile the order
// came from (TADM_ORDER.FSYNCSITE), the site's id and which of the orders sent under that id it
// is (FSYNCSEQ); orders stored before the profile was kept, by the address they name and the id.
inline constexpr char kSiteOrderKey[] = "UX_TADM_ORDER_SITEID";

// Creates the look-up indexes of the order download that databases of earlier versions lack;
// one that cannot be made now (the table in use) is made at a later start.
void EnsureLookupIndexes(TUpgradeTarget& target);

// The new view's id; the statements are those of a default view.
int AddDefaultView(TUpgradeTarget& target, const QString& title, int docType, int docSubtype);
int AddDefaultViewColumn(TUpgradeTarget& target, int view, const QString& title,
                         const QString& field, int width, int align, int filterColumn,
                         int footerTotal);

// The statements that create the attribute look-up procedures (lines separated by carriage
// returns). The later form copies its text input into a short local text before the search.
QString GetAttrProcedureSql(bool asFloat, bool laterForm);

// Called before each step with its number (the splash window shows it and paints meanwhile).
using UpgradeProgressHook = std::function<void(int step)>;
void SetUpgradeProgressHook(UpgradeProgressHook hook);

} // namespace kv
