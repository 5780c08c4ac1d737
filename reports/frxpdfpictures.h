#pragma once

// Picture objects of our own in a PDF that QPdfWriter writes. QPdfWriter re-encodes every
// picture (JPEG at quality 94, with tables and headers of its own), which makes a page of
// product pictures several times larger than it needs to be. So while the pages are painted
// each picture is drawn as a tiny stand-in image; afterwards the stand-ins' image objects are
// replaced by the pictures themselves:
// - a JPEG no larger than its place needs passes through unchanged (DCTDecode);
// - a larger JPEG is scaled down to its place and encoded as JPEG once more;
// - any other picture is stored losslessly (FlateDecode), its transparency as a soft mask.
// A picture drawn many times is one object; its size is the largest place it takes.

#include "reports/frxprepared.h"

#include <QByteArray>
#include <QHash>
#include <QImage>
#include <QSize>

#include <vector>

class QIODevice;

namespace kv::report {

class TfrxPdfPictures {
public:
    TfrxPdfPictures(TfrxPictureStore& store, int jpegQuality) : m_store(store), m_quality(jpegQuality) {}

    // The stand-in to draw for picture `id` where it needs at most `most` pixels.
    QImage StandIn(int id, const QSize& most);
    // Copies the PDF to `out` with every stand-in replaced by its picture. False with `error`
    // when the PDF is not in the form QPdfWriter writes or `out` fails.
    bool Rewrite(const QByteArray& pdf, QIODevice& out, QString* error) const;

private:
    struct Entry {
        int id;
        QSize most;
        QImage standIn;
    };
    TfrxPictureStore& m_store;
    int m_quality;
    std::vector<Entry> m_entries;
    QHash<int, int> m_byPicture;
};

// Colour components of a JPEG a PDF reader decodes as it is (8-bit baseline or progressive
// Huffman, one or three components), with its size; 0 for any other data.
int PdfJpegComponents(const QByteArray& data, QSize* size = nullptr);

} // namespace kv::report
