// The product picture frame on the offscreen platform: 20 products with three 4000x3000 JPEG
// pictures each (made in the run), shown in turn, each once a run. Measures the longest stall of the
// user-interface thread, the time from ShowProduct to the hand-over (less the 200 ms pause)
// against decoding the same files alone with QImageReader, and the repaint of the strip when
// the pointer moves over the previews of five pictures at 800x600.

#include "app/config/appconst.h"
#include "app/config/appfolders.h"
#include "app/data/unativesql.h"
#include "app/threadcommand.h"
#include "bench/benchsupport.h"
#include "catalog/data/uproductdata.h"
#include "catalog/editor/loadimagesthread.h"
#include "catalog/editor/uframeproductimage.h"
#include "controls/usimageslider.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QImageReader>
#include <QLinearGradient>
#include <QMouseEvent>
#include <QPainter>
#include <QTimer>

#include <algorithm>
#include <vector>

using namespace kv;

namespace {

// The strip part at the end of main takes a picture from each of the products 0 to 4, so this must
// not fall below 5.
constexpr int kProducts = 20;
constexpr int kShows = kProducts; // a run: each product once

// The seed alone sets the two hues and the places of the ellipses, so a run always paints the same
// pictures. Seed 4 gives the hues 4 * 37 = 148 and 4 * 91 = 364 % 360 = 4.
QImage MakePicture(int seed)
{
    QImage image(4000, 3000, QImage::Format_RGB32);
    QPainter p(&image);
    QLinearGradient g(0, 0, 4000, 3000);
    g.setColorAt(0, QColor::fromHsv((seed * 37) % 360, 200, 230));
    g.setColorAt(1, QColor::fromHsv((seed * 91) % 360, 120, 90));
    // A new QImage has uninitialized pixels; the gradient has to cover the whole rectangle before
    // the ellipses go on top.
    p.fillRect(image.rect(), g);
    p.setPen(Qt::white);
    for (int i = 0; i < 400; ++i)
        p.drawEllipse(QPoint((i * 97 + seed * 13) % 4000, (i * 53 + seed * 7) % 3000), 40 + i % 60, 30 + i % 40);
    return image;
}

// Decodes one product's files one after another in the calling thread and answers the milliseconds
// for all of them together, the same unit as one show of the frame.
double DecodeAlone(const QStringList& files)
{
    QElapsedTimer t;
    t.start();
    for (const QString& f : files) {
        QImageReader reader(f);
        reader.setAutoTransform(true);
        // Read from the header without decoding. An unreadable file gives an invalid size of -1 x
        // -1, which skips the scaling and then fails in read().
        const QSize size = reader.size();
        // The scaled size has to be set before read(). A 4000x3000 picture gets a width of
        // kMaxDecodedSide and three quarters of that as its height.
        if (std::max(size.width(), size.height()) > TsImageSlideItem::kMaxDecodedSide)
            reader.setScaledSize(size.scaled(TsImageSlideItem::kMaxDecodedSide, TsImageSlideItem::kMaxDecodedSide,
                                             Qt::KeepAspectRatio));
        QImage image;
        if (!reader.read(&image))
            throw std::runtime_error("cannot decode " + f.toStdString());
    }
    return t.nsecsElapsed() / 1e6;
}

} // namespace

int main(int argc, char** argv)
{
    // Must come before the QApplication, which picks its platform plug-in while it is constructed.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    // Must come after the QApplication, whose constructor takes over the locale of the environment
    // on Unix.
    std::setlocale(LC_ALL, "C");
    try {
        QTemporaryDir dir;
        TAppFolders folders;
        // The closing slash is needed: file names are appended to this path as plain text below.
        folders.ProductImagesPath = dir.path() + QStringLiteral("/images/");
        QDir().mkpath(folders.ProductImagesPath);
        TAppConst consts;
        // Matches the three files made for each product and the count of 3 that the show loop
        // waits for.
        consts.ProductMaxImages = 3;
        TNativeConnection connection;
        // Registered by address: both objects are declared before the connection, so they outlive
        // it.
        connection.RegisterObject(QStringLiteral("folders"), &folders);
        connection.RegisterObject(QStringLiteral("const"), &consts);

        std::vector<QString> numbers, lists;
        std::vector<QStringList> files;
        for (int p = 0; p < kProducts; ++p) {
            const QString number = QStringLiteral("P-%1").arg(p);
            QString list;
            QStringList names;
            for (int n = 0; n < 3; ++n) {
                // The first picture has no index: product 4 gets P-4.jpg, P-4.1.jpg and P-4.2.jpg.
                const QString name = folders.ProductImagesPath + number
                                     + (n ? QStringLiteral(".") + QString::number(n) : QString())
                                     + QStringLiteral(".jpg");
                // p * 3 + n is a different seed for each of the 60 pictures; product 4 has 12, 13
                // and 14.
                if (!MakePicture(p * 3 + n).save(name, "JPG", 85))
                    throw std::runtime_error("cannot write a picture");
                AddFileToPictureList(name, list);
                names << name;
            }
            numbers.push_back(number);
            lists.push_back(list);
            files.push_back(names);
        }

        QWidget host;
        host.resize(800, 600);
        TfFrameProductImage* frame = CreateProductImageFrame(&host, &connection);
        host.show();
        // Handles the events of the first showing now, so that they do not count in the first
        // measured show.
        QApplication::processEvents();

        // The user-interface thread's longest stall: the largest gap between turns of a timer
        // that wants to run all the time.
        QElapsedTimer clock;
        clock.start();
        qint64 last = clock.nsecsElapsed(), longest = 0;
        QTimer ticker;
        ticker.setInterval(0);
        // Timeouts at 10, 11 and 48 ms leave 37 ms in longest. The clock is never restarted, so
        // last and now stay comparable over all rounds.
        QObject::connect(&ticker, &QTimer::timeout, [&] {
            const qint64 now = clock.nsecsElapsed();
            longest = std::max(longest, now - last);
            last = now;
        });

        const double pauseMs = TLoadImagesThread::PauseMs();
        kvbench::TRuns stalls, loads, decodes;
        int shown = 0;
        kvbench::Rounds(kvbench::kRuns, [&](const kvbench::TRound& r) {
            std::vector<double> steps;
            longest = 0;
            ticker.start();
            for (int i = 0; i < kShows; ++i, ++shown) {
                const int p = shown % kProducts;
                QElapsedTimer t;
                t.start();
                // Moves the start of the gap to this point: time before the show is left out,
                // while the ShowProduct call itself counts, as no timeout can come during it
                // unless it runs events.
                last = clock.nsecsElapsed();
                frame->ShowProduct(p + 1, numbers[size_t(p)], lists[size_t(p)]);
                // The pictures reach the slider through this thread's event loop, so the wait has
                // to process events. It relies on ShowProduct having removed the pictures of the
                // product before.
                while (frame->Slider()->Count() < 3)
                    QApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
                steps.push_back(t.nsecsElapsed() / 1e6 - pauseMs);
            }
            ticker.stop();
            r.Add(stalls, longest / 1e6);
            r.Add(loads, kvbench::TRuns(steps).Median());
            // Commands still running in other threads would compete with the decoding below for
            // the processor.
            WaitForThreadCommands(30000);
            // Decoding alone, in this thread, outside the measured shows.
            steps.clear();
            for (int p = 0; p < kProducts; ++p)
                steps.push_back(DecodeAlone(files[size_t(p)]));
            r.Add(decodes, kvbench::TRuns(steps).Median());
        });
        kvbench::Result("images_ui_stall_ms", stalls, "ms");
        kvbench::Result("images_load_ms", loads, "ms");
        kvbench::Result("images_decode_alone_ms", decodes, "ms");
        kvbench::Result("images_load_vs_decode_ratio", kvbench::Ratio(loads, decodes));

        // Hover repaint with five pictures, 40 moves a run.
        TsImageSlider slider;
        slider.resize(800, 600);
        for (int n = 0; n < 5; ++n)
            slider.AddImage(files[size_t(n)][0]);
        slider.show();
        // One paint outside the timing, so that the work of the first paint stays out of the
        // figures.
        slider.grab();
        const kvbench::TRuns paints = kvbench::Repeat([&] {
            std::vector<double> steps;
            for (int round = 0; round < 8; ++round)
                for (int n = 0; n < 5; ++n) {
                    // Each move lands on another preview than the one before, also from the last
                    // back to the first between two rounds.
                    const QPoint at = slider.Items(n)->PreviewRect.center();
                    QMouseEvent move(QEvent::MouseMove, at, slider.mapToGlobal(at), Qt::NoButton, Qt::NoButton,
                                     Qt::NoModifier);
                    QElapsedTimer t;
                    t.start();
                    // sendEvent returns after the slider has handled the move, and grab() paints
                    // at once, so the timer covers both without waiting for the event loop.
                    QApplication::sendEvent(&slider, &move);
                    const QPixmap painted = slider.grab();
                    steps.push_back(t.nsecsElapsed() / 1e6);
                }
            return kvbench::TRuns(steps).Median();
        });
        kvbench::Result("images_strip_redraw_ms", paints, "ms");
    } catch (const std::exception& e) {
        std::fprintf(stderr, "product_images: %s\n", e.what());
        return 1;
    }
    return 0;
}
