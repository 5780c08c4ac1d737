#pragma once

// Cell templates: mini-HTML with bracketed tags that are replaced by a row's values, kept or
// dropped as condition blocks, or replaced by the result of a calculation script. Used by
// grid painting, the catalog and batch jobs in worker threads, so nothing here touches
// widgets or process-wide settings, and nothing here changes the row it reads.

#include "grid/scr_vm.h"

#include <memory>
#include <string>
#include <string_view>

namespace kv {

class TTemplateFieldSource;
struct TTemplateGlobalsState;

// Process-wide texts set once by the main window before any grid is painted or any worker
// starts; empty until then.
struct TTemplateGlobals {
    std::string NoImagePicture;       // full path of the picture of a product without pictures
    std::string DefaultCurrencyName;  // short name of the base currency
    std::string PictureSuffix;        // ".jpg"
    std::string ProductImagesFolder;  // product images folder, ending with "/"
};

void SetTemplateGlobals(std::string noImagePicture, std::string currencyName, std::string pictureSuffix,
                        std::string imagesFolder);
std::shared_ptr<const TTemplateGlobals> TemplateGlobals();

// What one expansion reads. Painting passes a row with its column width and the grid's row
// height, batch jobs a row alone, the catalog a query alone; anything may be missing.
struct TCellTemplateContext {
    // The current row of a query; its fields answer names a grid row does not have.
    const TTemplateFieldSource* Query = nullptr;
    // A grid row, fields named through its grid. Pictures, FCURSNAME and script fields need it.
    const TTemplateFieldSource* Row = nullptr;
    // Width in pixels of the column being drawn ([@CELLWIDTH]); below 0 when there is none.
    int ColumnWidth = -1;
    // The grid's default row height ([@CELLHEIGHT] is 2 less); below 0 when there is no grid.
    int GridNodeHeight = -1;
    // The cell's own value ([@VALUE]).
    std::string_view CellValue;
};

// The processor of one expansion.
class TIFFParse {
public:
    TIFFParse(const TCellTemplateContext& context, std::string_view source);

    // Expands the template. A failed calculation leaves its error text as the whole result
    // (and in Error()), so one bad template shows in its cells instead of stopping painting.
    void Execute();

    const std::string& Source() const { return FSource; }
    const std::string& Text() const { return FText; }
    const std::string& Error() const { return FError; }

private:
    std::string ExpandField(std::string_view tag, std::string& name);
    std::string PictureValue(std::string_view format);
    const TTemplateGlobalsState& Globals();
    const std::string& DecimalSeparator();

    TCellTemplateContext FContext;
    std::string FSource;
    std::string FText;
    std::string FError;
    std::shared_ptr<const TTemplateGlobalsState> FGlobals;
    std::string FDecimal;
    bool FDecimalRead = false;
};

// The template expanded for one row; the empty text for an empty template. When `error` is
// given it receives the text of a failed calculation (empty otherwise), for the caller's log.
std::string ExpandCellTemplate(std::string_view cellTemplate, const TCellTemplateContext& context,
                               std::string* error = nullptr);

// The file name of a product's picture number `index` (1 = first). With a picture list (a
// file-digest list text) the index-th listed name, counting only files that exist in the
// product images folder when `onlyExisting`; without one, the number with "." + (index - 1)
// for index > 1 and the picture suffix. Listed names are reduced to a bare file name inside
// the images folder. The folder stands in front when `withFolder`.
std::string GetProductFileName(std::string_view number, int index, std::string_view filesText, bool withFolder,
                               bool onlyExisting);

// The text with each of  " * / : < > ? \ |  replaced by "-".
std::string MakeSafeFileName(std::string_view text);

// Runs a calculation script against a row (fields "@name"); errors raise EScriptError.
class TScriptExec {
public:
    const TTemplateFieldSource* Row = nullptr;
    std::string ScriptSource;

    TScriptValue Execute();
};

} // namespace kv
