// Lays out and draws a 50 x 10 grid of typical cell texts into an image, as a list window
// repaints its visible rows, and counts how many texts per second the layout alone handles.

#include "bench/benchsupport.h"
#include "controls/htmldrawing.h"

#include <clocale>
#include <QApplication>
#include <QElapsedTimer>
#include <QPainter>

#include <cstdio>

using namespace kv;

int main(int argc, char** argv)
{
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    // RESULT lines keep the decimal point whatever the desktop locale the application took.
    std::setlocale(LC_NUMERIC, "C");

    const int rows = 50, cols = 10, cellW = 110, cellH = 22;
    TImageList icons(QSize(16, 16));
    QImage icon(16, 16, QImage::Format_ARGB32);
    icon.fill(Qt::darkGreen);
    icons.Add(icon);

    const QStringList kinds = {
        "Товар %1",
        "<b>Артикул %1</b>",
        "<font color=\"clRed\">%1,00</font> руб.",
        "<font color=\"#008000\" bgcolor=\"clyellow\">В наличии</font> %1",
        "<img src=\"idx:0\" align=\"middle\"> <i>Группа %1</i>",
        "Поставщик &amp; партнёр %1",
    };
    QStringList texts;
    for (int r = 0; r < rows; ++r)
        for (int c = 0; c < cols; ++c)
            texts << kinds[(r + c) % kinds.size()].arg(r * cols + c);

    QImage frame(cols * cellW, rows * cellH, QImage::Format_RGB32);
    THtmlDrawParams params;
    params.images = &icons;

    auto drawFrame = [&] {
        frame.fill(Qt::white);
        QPainter painter(&frame);
        TPainterHtmlCanvas canvas(&painter, &frame, QApplication::font(), Qt::black);
        THtmlDrawResult result;
        for (int r = 0; r < rows; ++r)
            for (int c = 0; c < cols; ++c) {
                const THtmlRect cell{c * cellW, r * cellH, (c + 1) * cellW, (r + 1) * cellH};
                DrawMiniHtml(canvas, texts[r * cols + c], cell, params, result);
            }
    };
    const int frames = 40;
    // Each run draws 40 frames; the warm-up fills the glyph and font caches.
    const kvbench::TRuns frameMs = kvbench::Repeat([&] {
        QElapsedTimer timer;
        timer.start();
        for (int i = 0; i < frames; ++i)
            drawFrame();
        return timer.nsecsElapsed() / 1e6 / frames;
    });

    THtmlDrawParams measure = params;
    measure.measureOnly = true;
    TPainterHtmlCanvas metrics(nullptr, &frame, QApplication::font(), Qt::black);
    THtmlDrawResult result;
    // Each run parses for a fifth of a second.
    const kvbench::TRuns perSecond = kvbench::Repeat([&] {
        long parsed = 0;
        QElapsedTimer timer;
        timer.start();
        while (timer.elapsed() < 200)
            for (const QString& t : texts) {
                DrawMiniHtml(metrics, t, {0, 0, cellW, cellH}, measure, result);
                ++parsed;
            }
        return parsed / (timer.nsecsElapsed() / 1e9);
    });

    kvbench::Result("minihtml_frame_ms", frameMs, "ms");
    kvbench::Result("minihtml_parse_per_s", perSecond, "texts/s");
    return 0;
}
