#pragma once

// The editable objects of a printed-catalog page (text, picture and shape objects with a tag
// text) and the texts their settings are stored as.

#include <QFont>
#include <QString>

#include <cstdint>
#include <vector>

namespace kv::report {

class TCatalogReportSettings;
class TfrxComponent;
class TfrxReport;


enum TPageObjectKind { pokText = 0, pokPicture = 1, pokShape = 2 };

struct TPageObject {
    int Kind = pokText;
    QString ObjectName;
    QString Caption;
    QString PageName;
    double Left = 0, Top = 0, Width = 0, Height = 0;
    std::uint8_t VAlign = 0, HAlign = 0;
};

// " fsBold ", " fsItalic ", " fsUnderline ", " fsStrikeOut " for the styles present, in that order.
QString FontStyleToText(const QFont& font);
// Applies the styles the text names (letter case as written) to `font`, clearing the others.
void TextToFontStyle(const QString& text, QFont& font);

// Object alignment codes <-> the size dialog's item indexes.
int HAlignToIndex(int code);
int VAlignToIndex(int code);
int HAlignFromIndex(int index);
int VAlignFromIndex(int index);

// A stored colour text ("#RRGGBB"); any other text, a damaged one included, gives white.
std::int32_t StoredColorValue(const QString& text);

// 0 text, 1 picture, 2 shape; -1 for any other element.
int PageObjectKind(const TfrxComponent& c);
// The editable objects of a page at every depth (text, picture and shape objects with a tag
// text), in the page's order.
std::vector<TPageObject> ListPageObjects(TfrxComponent& page, const QString& pageName);
// Position, size and (text objects) alignment codes of the object into the record.
void ReadPageObject(const TfrxComponent& c, TPageObject& object);

// Alignment codes of a text object (the names templates store, as codes).
int HAlignCodeOf(const TfrxComponent& c);
int VAlignCodeOf(const TfrxComponent& c);
void SetAlignCodes(TfrxComponent& c, int hCode, int vCode);

// An object's font and font colour as templates store them.
QFont ObjectFont(const TfrxComponent& c);
QColor ObjectFontColor(const TfrxComponent& c);
void SetObjectFont(TfrxComponent& c, const QFont& font, const QColor& color);
QColor ShapeColor(const TfrxComponent& c);
void SetShapeColor(TfrxComponent& c, const QColor& color);

// Writes the keys of one object ("objects.<page>.<object>.") from its current values.
void StoreObjectKeys(const TfrxComponent& c, const QString& pageName, TCatalogReportSettings& settings);
// Applies the stored keys to every tagged object of the page (not its visibility); position
// and size only when asked.
void ApplyObjectSettings(TfrxComponent& page, const QString& pageName, const TCatalogReportSettings& settings,
                         bool withPosition);

// The selection mark of an object: a red frame of width 2 on all four sides.
void SetSelectionFrame(TfrxComponent& c);
// Tagged objects of every page lose any frame.
void ClearSelectionFrames(TfrxReport& report);

} // namespace kv::report
