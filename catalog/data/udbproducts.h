#pragma once

// What every product list shares: the product SELECT (catalog grids, search, batch, export,
// plug-ins; worker threads included), the path text of a category and the copy of one
// product's data onto another.

#include <QString>

#include <memory>

namespace kv {

class TNativeConnection;
class TNativeQuery;

inline constexpr const char16_t* scategorynameroot = u"Корневой раздел";
inline constexpr const char16_t* sproductcopy = u" (копия)";

// The product SELECT, lines ended by CR LF; callers append their conditions and order. viewID
// is a stored grid view (or -1): it limits the common-attribute columns to those it shows.
void BuildProductSelectSQL(QString& sql, TNativeConnection* connection, int viewID, bool withSeo, bool withPricing,
                           bool withCheckState, const QString& extraColumns, const QString& extraJoins);
// The outer join of the current user's marks (alias BP): a product stays once, marked or not.
QString ProductMarksJoin(TNativeConnection* connection);
// The FROM, joins and "where (P.FID<>0)" of that SELECT (the marks join, no other optional
// joins): counting with it counts exactly the rows a list shows, and a condition on the marks
// selects what the list shows for it.
QString ProductSelectFromWhere(TNativeConnection* connection);
// True when the stored view at viewIndex of the program-wide view list has a column of that
// field (letter case ignored).
bool ViewportHasField(const QString& fieldName, int viewIndex);
// "A\B\C" from the top-level category down, with "Корневой раздел\" in front when withRoot.
void GetCategoryPath(QString& path, TNativeConnection* connection, int categoryID, bool withRoot);
// Copies source's data, pictures and description onto the existing target; false and
// nothing changed when either product is missing or they are the same. The copy's name is the
// source's with the copy mark after it, cut to the name's column; `cutNotice`, when given, gets
// what the user is told of such a cut (empty when the name fits).
bool CopyProductData(TNativeConnection* connection, int sourceID, int targetID, QString* cutNotice = nullptr);
// Deletes a product made for the editor and closed untouched, while nothing refers to it (no
// option, set value, related product or order line was made for it meanwhile); false when it
// stays.
bool DeleteUntouchedNewProduct(TNativeConnection* connection, int productID);

// A product list query with the calculated price columns attached for the stored view viewID
// (a grid's view, read in the user-interface thread). With ownAttachment the query attaches
// by itself with the connection's parameters, as a grid's loading thread needs (it must not
// share the user-interface thread's attachment); otherwise it runs on the connection, a
// worker's own copy.
std::unique_ptr<TNativeQuery> CreateProductListQuery(TNativeConnection* connection, int viewID, bool ownAttachment);

} // namespace kv
