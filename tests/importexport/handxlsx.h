/*
 * Builds a minimal spreadsheet package from strings, so a test controls the exact XML of its
 * cells. The cell helpers each return one cell element, XlsxRow wraps the joined cells of a row,
 * and WriteXlsxSheetData puts the joined rows into the sheet part and zips it with the fixed
 * parts. Nothing is shared between calls, and cell references and row numbers are not checked
 * against each other, so the caller keeps them in step.
 */
#pragma once

// An XLSX workbook made by hand, for the cell forms no writer of ours makes (an error value, a
// formula without a stored result).

#include "tests/catalog/descrfiles.h"

#include <QByteArray>
#include <QString>

namespace kvtest {

// A workbook of one sheet whose <sheetData> is `sheetData` as given, without shared strings or
// styles; returns the file.
inline QString WriteXlsxSheetData(const QString& file, const QByteArray& sheetData)
{
    // A reader finds the sheet by following links: _rels/.rels leads to xl/workbook.xml, whose
    // r:id "rId1" is looked up in xl/_rels/workbook.xml.rels and gives worksheets/sheet1.xml,
    // relative to xl/. Renaming a part means changing its link and its Override entry too.
    MakeZip(file,
            {{"[Content_Types].xml",
              "<?xml version=\"1.0\" encoding=\"UTF-8\"?><Types "
              "xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\"><Default Extension=\"rels\" "
              "ContentType=\"application/vnd.openxmlformats-package.relationships+xml\"/><Default Extension=\"xml\" "
              "ContentType=\"application/xml\"/><Override PartName=\"/xl/workbook.xml\" "
              "ContentType=\"application/vnd.openxmlformats-officedocument.spreadsheetml.sheet.main+xml\"/><Override "
              "PartName=\"/xl/worksheets/sheet1.xml\" "
              "ContentType=\"application/vnd.openxmlformats-officedocument.spreadsheetml.worksheet+xml\"/></Types>"},
             {"_rels/.rels",
              "<?xml version=\"1.0\" encoding=\"UTF-8\"?><Relationships "
              "xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\"><Relationship Id=\"rId1\" "
              "Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument\" "
              "Target=\"xl/workbook.xml\"/></Relationships>"},
             {"xl/workbook.xml",
              "<?xml version=\"1.0\" encoding=\"UTF-8\"?><workbook "
              "xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\" "
              "xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\"><sheets><sheet "
              "name=\"Sheet1\" sheetId=\"1\" r:id=\"rId1\"/></sheets></workbook>"},
             {"xl/_rels/workbook.xml.rels",
              "<?xml version=\"1.0\" encoding=\"UTF-8\"?><Relationships "
              "xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\"><Relationship Id=\"rId1\" "
              "Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/worksheet\" "
              "Target=\"worksheets/sheet1.xml\"/></Relationships>"},
             {"xl/worksheets/sheet1.xml",
              "<?xml version=\"1.0\" encoding=\"UTF-8\"?><worksheet "
              "xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\"><sheetData>"
                  + sheetData + "</sheetData></worksheet>"}});
    // Handing the path back lets a call stand directly as the argument of whatever opens the file.
    return file;
}

// Cells of a hand-made sheet: an inline string, a number, an error value.
inline QByteArray XlsxText(const char* ref, const QString& text)
{
    // The text is escaped, so markup characters in it stay text: "a<b" is stored as "a&lt;b". It
    // sits in the cell itself because the package has no shared strings part to index.
    return "<c r=\"" + QByteArray(ref) + "\" t=\"inlineStr\"><is><t>" + text.toHtmlEscaped().toUtf8() + "</t></is></c>";
}
inline QByteArray XlsxNumber(const char* ref, const char* value)
{
    // Without a t attribute the cell is numeric by default. The value goes in unescaped, exactly
    // as given.
    return "<c r=\"" + QByteArray(ref) + "\"><v>" + value + "</v></c>";
}
inline QByteArray XlsxError(const char* ref, const char* value)
{
    // The type "e" makes the value an error code such as #N/A, not text.
    return "<c r=\"" + QByteArray(ref) + "\" t=\"e\"><v>" + value + "</v></c>";
}
// Rows count from 1 and match the references inside: row 2 holds A2, B2, C2.
inline QByteArray XlsxRow(int number, const QByteArray& cells)
{
    return "<row r=\"" + QByteArray::number(number) + "\">" + cells + "</row>";
}

} // namespace kvtest
