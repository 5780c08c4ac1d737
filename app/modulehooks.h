#pragma once

// Services of higher modules that the journals and cards below them call: the document card,
// the report module and the catalog set these at start-up. While a hook is unset, the action
// that needs it stays disabled.

#include <QString>

#include <functional>

class QWidget;

namespace kv {

class TNativeConnection;

struct TModuleHooks {
    // Opens (or brings to the front) the card of one document; the opener grid is refreshed
    // by the card when it saves. Answers the card.
    std::function<QWidget*(TNativeConnection* connection, QWidget* openerGrid, int documentId)> ShowDocumentEdit;
    // Whether a card of the document is open (bringing it to the front when it is).
    std::function<bool(int documentId)> IsDocumentEditOpen;
    // Lets the user choose a report of the given report types and shows it with the one
    // report variable set to the record id.
    std::function<void(TNativeConnection* connection, const QString& variableName, const QString& reportTypes,
                       const QString& extraReportTypes, int recordId)>
        PrintRecordReport;
    // Lets the user choose an icon of the attribute icon list, starting at `current`; the
    // chosen index goes to `picked`.
    std::function<void(int current, std::function<void(int index)> picked)> OpenImageListPicker;
    // Creates a catalog variant without categories; false when none was made.
    std::function<bool(TNativeConnection* connection, int& variantId, QString& name)> CreateCatalogVariant;
    // Lets the user edit the variant; true when saved, with the saved name.
    std::function<bool(TNativeConnection* connection, int variantId, QString& name)> EditCatalogVariant;
    // Opens the catalog for choosing a product; each choice reaches onSelect with the product
    // id, the price with "." as decimal separator and the attribute-list text.
    std::function<void(TNativeConnection* connection,
                       std::function<void(int productId, const QString& price, const QString& attrList)> onSelect)>
        OpenCatalogForSelection;
};

TModuleHooks& ModuleHooks();

} // namespace kv
