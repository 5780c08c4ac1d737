#pragma once

// Objects templates place besides the engine's own: bar codes (drawn by libzint with the text
// below as the template sets), gradient fills, check boxes and cross-tabs. They stay plain
// elements of the template (every attribute kept on save); at preparation each becomes a
// picture on the page, a cross-tab a table of framed texts.

#include "reports/frxcomponents.h"
#include "reports/frxdataset.h"
#include "reports/frxprepared.h"
#include "reports/frxvalue.h"

#include <functional>
#include <vector>

namespace kv::report {

// What an add-in object may ask of the preparation running it.
struct TfrxAddinContext {
    // The value of an expression, evaluated for the object.
    std::function<TfrxValue(const QString& expression)> evaluate;
    // A dataset field of the current record; false when there is no such field.
    std::function<bool(const QString& dataSet, const QString& field, TfrxValue& value)> dataValue;
    // A dataset of the report by name; null when there is none.
    std::function<TfrxDataSet*(const QString& name)> dataSet;
    // A value as the memo's display format shows it.
    std::function<QString(const TfrxComponent& memo, const TfrxValue& value)> format;
    // Reports a fault of the object (one message-log line).
    std::function<void(const QString& fault)> fault;
    TfrxPreparedReport* out = nullptr;
};

bool IsAddinObject(const QString& tag);
// The object's page items, made from `base` (its box, frame and fill from the common
// attributes). Answers the bottom of what it drew (a cross-tab grows down from its box).
double BuildAddinObject(const TfrxComponent& object, TfrxAddinContext& context, const TfrxPreparedItem& base,
                        std::vector<TfrxPreparedItem>& items);

// The bar code symbology (libzint's number) for a BarType value; 0 when unknown.
int BarcodeSymbology(const QString& barType);
// The bar code as a picture, one pixel per module width step (zint's own scale), with the
// human-readable text below when `showText`; `modules` gets the symbol's modules across and its
// rows. Null with `error` when the data does not fit the symbology.
QImage RenderBarcode(int symbology, const QString& data, bool showText, int rotation, QString* error,
                     QSize* modules = nullptr);

} // namespace kv::report
