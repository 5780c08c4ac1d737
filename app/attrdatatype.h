#pragma once

namespace kv {

// The data type of an attribute (column FDATATYPE): an attribute of the user's own holds a
// string, an integer, a fractional number or a date; the negative types stand for the catalog's
// own columns and lists, each one attribute of the system kind.
enum TAttrDataType : int {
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
    adtSetGroup = -36,        // the group of a set (import and export only)
};

// Whether the type is one of the product's SEO texts.
inline constexpr bool IsSeoAttrDataType(int dataType)
{
    return dataType <= adtSeoUrl && dataType >= adtSeoDescription;
}

} // namespace kv
