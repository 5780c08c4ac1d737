#pragma once

#include <optional>

namespace kv {

// The data type of an attribute (column FDATATYPE): an attribute of the user's own holds a
// string, an integer, a fractional number or a date; the negative types stand for the catalog's
// own columns and lists, each one attribute of the system kind. The numbers are stored (database,
// profiles), so they never change; a stored number becomes a type only through CheckedAttrDataType
// (or AttrDataTypeFromStored where an unknown number is answered otherwise).
enum class TAttrDataType : int {
    adtString = 0,
    adtInteger = 1,
    adtFloat = 2,
    adtDate = 3,
    adtNumber = -1,           // the product's code
    adtPrice = -2,
    adtName = -3,
    adtQty = -4,              // the quantity in the cart
    adtAmount = -5,           // the order's sum for the product
    adtState = -6,            // the stock
    adtMinPack = -7,
    adtPack = -8,
    adtCurrency = -9,
    adtBarcode = -12,
    adtManufacturer = -13,
    adtNds = -14,             // the VAT rate
    adtMeasure = -15,
    adtProductImage = -20,
    adtNew = -21,
    adtTop = -22,
    adtProductOptions = -23,
    adtProductDescr = -24,
    adtCategory = -25,
    adtCategoryImage = -26,
    adtProductRelated = -27,
    adtSeoUrl = -28,          // the SEO texts run from adtSeoUrl down to adtSeoDescription
    adtSeoTitle = -29,
    adtSeoH2 = -30,
    adtSeoKeywords = -31,
    adtSeoDescription = -32,
    adtPricing = -35,         // the pricing pseudo-attribute of the product's attribute frame
    adtSetGroup = -36,        // the group of a set (import and export only)
};
using enum TAttrDataType;

// The number a type is stored as.
inline constexpr int StoredAttrDataType(TAttrDataType dataType)
{
    return static_cast<int>(dataType);
}

// The type a stored number stands for; nothing for a number no type has.
inline constexpr std::optional<TAttrDataType> AttrDataTypeFromStored(int stored)
{
    // Every type is listed (no default), so a type added above without a case here is a warning.
    const auto dataType = static_cast<TAttrDataType>(stored);
    switch (dataType) {
    case adtString: case adtInteger: case adtFloat: case adtDate: case adtNumber: case adtPrice: case adtName:
    case adtQty: case adtAmount: case adtState: case adtMinPack: case adtPack: case adtCurrency: case adtBarcode:
    case adtManufacturer: case adtNds: case adtMeasure: case adtProductImage: case adtNew: case adtTop:
    case adtProductOptions: case adtProductDescr: case adtCategory: case adtCategoryImage: case adtProductRelated:
    case adtSeoUrl: case adtSeoTitle: case adtSeoH2: case adtSeoKeywords: case adtSeoDescription: case adtPricing:
    case adtSetGroup:
        return dataType;
    }
    return std::nullopt;
}

// Whether the type is one of the product's SEO texts.
inline constexpr bool IsSeoAttrDataType(TAttrDataType dataType)
{
    return dataType <= adtSeoUrl && dataType >= adtSeoDescription;
}

// Attribute kinds (column FATTRTYPE); the numbers are stored and never change.
enum class TAttrKind : int { atSystem = 0, atCommon = 1, atGroup = 2, atSpecial = 3 };
using enum TAttrKind;

// The number a kind is stored as.
inline constexpr int StoredAttrKind(TAttrKind kind)
{
    return static_cast<int>(kind);
}

// The kind a stored number stands for; nothing for a number no kind has.
inline constexpr std::optional<TAttrKind> AttrKindFromStored(int stored)
{
    const auto kind = static_cast<TAttrKind>(stored);
    switch (kind) {
    case atSystem: case atCommon: case atGroup: case atSpecial: return kind;
    }
    return std::nullopt;
}

// Refusal of a stored type or kind number that no type or kind has.
inline constexpr const char16_t* sUnknownAttrDataType = u"Неизвестный тип данных атрибута: %1";
inline constexpr const char16_t* sUnknownAttrKind = u"Неизвестный вид атрибута: %1";

// The type or kind a stored number stands for; raises EDatabaseError (sUnknownAttrDataType,
// sUnknownAttrKind) for a number none has.
TAttrDataType CheckedAttrDataType(int stored);
TAttrKind CheckedAttrKind(int stored);

} // namespace kv
