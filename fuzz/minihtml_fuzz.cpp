// Feeds arbitrary bytes to the mini-HTML parser and layout: measured, hit-tested and drawn
// on a fixed-metrics canvas, and drawn on a real image.

#include "controls/htmldrawing.h"
#include "tests/controls/fixedhtmlcanvas.h"

#include <QApplication>
#include <QPainter>

#include <cstddef>
#include <cstdint>

// Runs once before the inputs. The platform has to be chosen before QApplication is constructed,
// because Qt loads its platform plugin there; offscreen needs no display. The application is
// static so that it lives on for the inputs that follow.
extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    static QApplication app(*argc, *argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    // The first two bytes steer the options and the rest is the text, so shorter inputs have
    // nothing to offer.
    if (size < 2)
        return 0;
    // The image list and the container are filled once and shared by the inputs; the picture cache
    // below is new for each.
    static kv::TImageList images(QSize(16, 16));
    if (images.Count() == 0)
        images.Add(QImage(16, 16, QImage::Format_RGB32));
    static kv::TPictureContainer container;
    if (container.Count() == 0)
        container.Add("pic", QImage(7, 5, QImage::Format_RGB32));
    kv::THTMLPictureCache cache;

    const QString text = QString::fromUtf8(reinterpret_cast<const char*>(data) + 2, qsizetype(size - 2));
    kv::THtmlDrawParams p;
    p.images = &images;
    p.pictureContainer = &container;
    p.pictureCache = &cache;
    // Bits of the first byte switch the options: a value of 5 turns on wrapLines and hoverOnly.
    p.wrapLines = data[0] & 1;
    p.selectedItem = data[0] & 2;
    p.hoverOnly = data[0] & 4;
    p.blinkVisible = data[0] & 8;
    // The second byte places the hit point and sets the width: 200 gives hitX 72, hitY 50 and a
    // width of 40. The width stays within 40 to 139, inside the 140 pixels of the image drawn
    // below.
    p.hitX = data[1] % 128;
    p.hitY = data[1] / 4;
    const kv::THtmlRect rect{0, 0, 40 + data[1] % 100, 60};

    kvtest::FixedHtmlCanvas fixed;
    // The same text is measured, hit-tested and drawn in turn, with a fresh result for each pass.
    for (int mode = 0; mode < 3; ++mode) {
        p.measureOnly = mode == 0;
        p.hitTestOnly = mode == 1;
        kv::THtmlDrawResult r;
        kv::DrawMiniHtml(fixed, text, rect, p, r);
    }
    static QImage target(140, 60, QImage::Format_RGB32);
    QPainter painter(&target);
    kv::TPainterHtmlCanvas canvas(&painter, &target, QApplication::font(), Qt::black);
    p.measureOnly = p.hitTestOnly = false;
    kv::THtmlDrawResult r;
    kv::DrawMiniHtml(canvas, text, rect, p, r);
    return 0;
}
