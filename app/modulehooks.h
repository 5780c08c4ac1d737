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
    // Creates a catalog variant without categories; false when none was made.
    std::function<bool(TNativeConnection* connection, int& variantId, QString& name)> CreateCatalogVariant;
    // Lets the user edit the variant; true when saved, with the saved name.
    std::function<bool(TNativeConnection* connection, int variantId, QString& name)> EditCatalogVariant;
};

TModuleHooks& ModuleHooks();

} // namespace kv
