#pragma once

// The data types of attributes (TATTRSETUP.FDATATYPE). The system's own attributes have
// negative types (their ids equal them, except the main price); an attribute a user adds has one
// of the positive ones.

namespace kv {

enum TAttrDataType : int {
    // attributes a user adds
    dtText = 0,
    dtWhole = 1,
    dtNumber = 2,
    dtDate = 3,
    // the system's own
    dtProductNumber = -1,
    dtPrice = -2,
    dtName = -3,
    dtCartQuantity = -4,
    dtOrderAmount = -5,
    dtStock = -6,
    dtMinPack = -7,
    dtPack = -8,
    dtCurrency = -9,
    dtBarCode = -12,
    dtManufacturer = -13,
    dtVatRate = -14,
    dtMeasure = -15,
    // built into the import and export, kept in memory, never a column of TPRODUCTS
    dtImages = -20,
    dtNew = -21,
    dtHit = -22,
    dtOptions = -23,
    dtDescription = -24,
    dtCategory = -25,
    dtCategoryImage = -26,
    dtRelated = -27,
    // the SEO texts
    dtSeoUrl = -28,
    dtSeoTitle = -29,
    dtSeoH1 = -30,
    dtSeoKeywords = -31,
    dtSeoDescription = -32,
    dtSetGroup = -36,
};

} // namespace kv
