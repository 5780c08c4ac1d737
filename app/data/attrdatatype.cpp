/*
 * Both checks turn an empty answer from the header's lookups into an exception that carries the
 * number.
 */
#include "app/data/attrdatatype.h"
#include "app/data/unativesql.h"

#include <QString>

namespace kv {

TAttrDataType CheckedAttrDataType(int stored)
{
    if (const std::optional<TAttrDataType> dataType = AttrDataTypeFromStored(stored))
        return *dataType;
    // Gaps end here too: -10 lies between adtCurrency and adtBarcode.
    throw EDatabaseError(QString::fromUtf16(sUnknownAttrDataType).arg(stored));
}

TAttrKind CheckedAttrKind(int stored)
{
    if (const std::optional<TAttrKind> kind = AttrKindFromStored(stored))
        return *kind;
    // Reached by 4, for example.
    throw EDatabaseError(QString::fromUtf16(sUnknownAttrKind).arg(stored));
}

} // namespace kv
