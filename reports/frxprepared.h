#pragma once

// A prepared report: pages as display lists of positioned texts, pictures, shapes and lines
// in template pixels (96 per inch) from the paper's top-left corner. Pictures are kept by
// reference (file name or the stored bytes) and decoded only when a page is drawn, through
// a cache bounded in bytes, so long reports hold little memory.

#include <QColor>
#include <QFont>
#include <QHash>
#include <QImage>
#include <QRectF>
#include <QString>

#include <cstdint>
#include <list>
#include <memory>
#include <vector>

namespace kv::report {

// Picture sources by reference, decoded on demand.
class TfrxPictureStore {
public:
    explicit TfrxPictureStore(qint64 cacheBytes = 64ll * 1024 * 1024) : m_cacheLimit(cacheBytes) {}

    // The id of a picture file; the same file gives the same id. -1 when the file is missing
    // or holds no picture format we read.
    int AddFile(const QString& fileName);
    // The id of stored picture bytes; -1 when they are no picture.
    int AddData(const QByteArray& data);
    int Count() const { return int(m_sources.size()); }
    // The decoded picture (shared: the same QImage while it stays cached); null when it cannot
    // be decoded. With `most` set, a larger picture is decoded scaled down to fit it (aspect
    // kept), as output at a lower resolution needs no more.
    QImage Image(int id, const QSize& most = QSize());
    QString Describe(int id) const;
    // The picture's own size in pixels, read from its header when it was added.
    QSize NaturalSize(int id) const;
    // The picture's bytes as stored or as its file holds them now; empty when unreadable.
    QByteArray SourceBytes(int id) const;
    qint64 CachedBytes() const { return m_cachedBytes; }

private:
    struct Source {
        QString file;
        QByteArray data;
        QSize size;
    };
    int Add(const QString& key, Source source);

    std::vector<Source> m_sources;
    QHash<QString, int> m_byKey;
    // least recently used first
    struct Cached {
        int id;
        QSize most;
        QImage image;
    };
    std::list<Cached> m_cache;
    QHash<int, std::list<Cached>::iterator> m_cacheIndex;
    qint64 m_cachedBytes = 0;
    qint64 m_cacheLimit;
};

struct TfrxPreparedItem {
    enum Kind : std::uint8_t { Text, Picture, Shape, Line };
    Kind kind = Text;
    std::uint8_t frameTyp = 0;    // bits: 1 left, 2 right, 4 top, 8 bottom
    std::uint8_t shape = 0;       // 0 rectangle, 1 round rectangle, 2 ellipse, 3 triangle, 4/5 diagonals
    bool wordWrap = true;
    bool keepAspect = true;
    bool stretch = true;
    bool center = false;
    std::int16_t font = -1;       // index into the report's font table
    int align = 0;                // Qt::Alignment flags
    int picture = -1;
    float frameWidth = 1;
    float gapX = 2, gapY = 1;     // text inset
    // The band placement that printed it (one number per band placed, from 1; 0: the page's own
    // objects outside every band): what one placement prints may lie over itself by design.
    std::int32_t placement = 0;
    // A text that shows one number alone in a numeric display format: the number and the
    // decimals the format shows (-1: as many as it has), so exports to spreadsheets write a
    // number; decimals -2 when the text is no such number.
    std::int8_t numberDecimals = -2;
    bool pageFooter = false;      // printed by the page footer (page numbers and the like)
    double number = 0;
    QRectF rect;
    QRectF clip;                  // empty = no clipping
    QColor color;                 // text or line colour
    QColor fill;                  // invalid = none
    QColor frameColor;
    QString text;
};

struct TfrxPreparedPage {
    QSizeF size;                  // paper in template pixels
    int backPicture = -1;
    std::vector<TfrxPreparedItem> items;
};

struct TfrxPdfInfo {
    QString title, author, subject, keywords, creator, producer;
};

class TfrxPreparedReport {
public:
    std::vector<TfrxPreparedPage>& Pages() { return m_pages; }
    const std::vector<TfrxPreparedPage>& Pages() const { return m_pages; }
    int PageCount() const { return int(m_pages.size()); }
    TfrxPictureStore& Pictures() { return m_pictures; }
    TfrxPdfInfo& PdfInfo() { return m_pdf; }
    const TfrxPdfInfo& PdfInfo() const { return m_pdf; }

    std::int16_t FontIndex(const QFont& font);
    const QFont& Font(int index) const { return m_fonts.at(size_t(index)); }
    void Clear();

private:
    std::vector<TfrxPreparedPage> m_pages;
    TfrxPictureStore m_pictures;
    std::vector<QFont> m_fonts;
    QHash<QString, int> m_fontIndex;
    TfrxPdfInfo m_pdf;
};

} // namespace kv::report
