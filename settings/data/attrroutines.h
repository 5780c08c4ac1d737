#pragma once

// The work of the attributes page that needs no window: the pick list of new attribute kinds,
// storing a list order, and widening a text column of the products.

#include <QString>

#include <vector>

namespace kv {

class TAttrSetupList;
class TNativeConnection;

// The rows offered for a new attribute (columns forder, fid = data type, title, titlegroup,
// value1 = kind), from the one-row settings entry -100. The manufacturer, pack, minimum order
// and barcode kinds are offered only while no attribute has them.
QString BuildNewAttrPickSQL(const TAttrSetupList* list);

// Writes each id's 0-based position through `updateSQL` (a statement with :a the position and
// :b the id), 500 per EXECUTE BLOCK, all in one transaction: a failure leaves every position
// as it was.
void SaveRowOrder(TNativeConnection* connection, const QString& updateSQL, const std::vector<int>& ids);
inline constexpr int kRowOrderBlock = 500;

// The widest text column a UTF8 row can take.
inline constexpr int kMaxFieldLength = 8191;

struct TFieldLengthInfo {
    QString column;   // checked, upper case
    int length = 0;   // declared characters, 0 when the column is no text column
    int longest = 0;  // characters of the longest stored value
};
// Reads a text column of TPRODUCTS. A name that is no plain column name, or names no column
// of TPRODUCTS, raises EDatabaseError.
TFieldLengthInfo ReadFieldLength(TNativeConnection* connection, const QString& column);
// Widens the column by the engine's own statement (the engine refuses any shortening, a row
// over its size limit and index keys that grow too long; its message is raised and nothing
// changes). Lengths above kMaxFieldLength are taken as kMaxFieldLength. The process-wide
// attribute list is dropped afterwards, so its next use shows the new length, and the
// attribute's definition is announced as changed.
void ChangeFieldLength(TNativeConnection* connection, const QString& column, int newLength);

} // namespace kv
