#pragma once

// Exports of a prepared report besides PDF: page pictures (JPEG), the texts by position as a
// worksheet (XLSX, ODS, CSV through TSpreadSheetRW), an HTML page of positioned blocks, and
// DOCX/PPTX packages a user can edit. Each writes whole files or reports why not.

#include "reports/frxprepared.h"

#include <QString>
#include <QStringList>

#include <vector>

namespace kv::report {

struct TfrxJpegOptions {
    // Page numbers counted from 1; empty = all pages.
    std::vector<int> pages;
    double dpi = 96;
    int quality = 90;
};
// One file per page, named after `fileName` with the page number before the extension
// ("thumb.jpg" → "thumb.1.jpg", "thumb.2.jpg" …). Answers the files written; an empty list
// with `error` when a file cannot be written.
QStringList ExportToJpeg(TfrxPreparedReport& report, const QString& fileName, const TfrxJpegOptions& options = {},
                         QString* error = nullptr);

// The texts of every page laid into a grid: one row per distinct top of a text on a page (the
// pages one after another), one column per distinct left edge in the whole report; page footers
// left out. The extension picks the format (.xlsx, .ods, .csv); XLSX and ODS get a number shown
// in a numeric format as a number cell with the format's decimals.
bool ExportToSpreadSheet(const TfrxPreparedReport& report, const QString& fileName, QString* error = nullptr);
// The grid itself, rows of cells (for callers that write it elsewhere).
std::vector<QStringList> TextGrid(const TfrxPreparedReport& report);

// One HTML5 file: each page a block of the paper's size, each text, frame and picture placed
// absolutely within it (pictures inline as PNG data).
bool ExportToHtml(TfrxPreparedReport& report, const QString& fileName, QString* error = nullptr);

enum class TfrxOfficeKind { Docx, Pptx };
// An Office package of editable texts: DOCX with each page a table laid out on the tops and left
// edges of its texts and pictures (each text a run with its font, a text wider than its column
// spanning the columns it covers), pages apart by page breaks; PPTX with each page a slide and
// each text a text box at its place. Only pictures go in as pictures (the page's background
// too, on a slide).
bool ExportToOffice(TfrxPreparedReport& report, const QString& fileName, TfrxOfficeKind kind, QString* error = nullptr);

} // namespace kv::report
