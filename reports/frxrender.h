#pragma once

// Output of prepared pages: drawing on any QPainter (screen, picture, printer) and the PDF
// file through QPdfWriter with picture objects of our own (frxpdfpictures.h). A picture used
// on many pages is stored once in the PDF.

#include "reports/frxprepared.h"

#include <QImage>
#include <QPainter>

#include <functional>

namespace kv::report {

// Draws one page with the painter's user units as template pixels (scale the painter first).
// Pictures are decoded at no more than `pictureDpi` (0: the device's own resolution).
void PaintPreparedPage(QPainter& painter, TfrxPreparedReport& report, int pageIndex, double pictureDpi = 0);
// The page as a picture at `dpi` (96 = template pixels), white paper.
QImage RenderPageImage(TfrxPreparedReport& report, int pageIndex, double dpi = 96);

struct TfrxPdfOptions {
    // Pages to write (0-based); empty = all.
    std::vector<int> pages;
    // Called after each page; answering false stops the export (the file is then not kept).
    std::function<bool(int done, int total)> progress;
    // Pictures larger than their place at this resolution are stored scaled down.
    double pictureDpi = 150;
    // Quality of pictures stored as JPEG after scaling down (a JPEG that fits its place is
    // stored as it is).
    int jpegQuality = 85;
};
// Writes the PDF (version 1.6; title and creator in the document information, author and
// subject in its XMP metadata). False with `error` when the file cannot be written.
bool ExportToPdf(TfrxPreparedReport& report, const QString& fileName, QString* error = nullptr,
                 const TfrxPdfOptions& options = {});

} // namespace kv::report
