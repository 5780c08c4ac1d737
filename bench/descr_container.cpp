// Description ZIPs with 50 pictures of about 200 KB: opening with unpacking and saving with
// embedding against libzip doing the same alone, showing in the view, the real editor page up to
// its first answer, and loading a cache index of 10,000 entries against deciphering it alone.

#include "app/config/appcipher.h"
#include "benchsupport.h"
#include "catalog/descr/diskcache.h"
#include "catalog/descr/fframehtmledit.h"
#include "catalog/descr/fframeproductdescr.h"
#include "catalog/descr/htmlfilecontainer.h"
#include "catalog/webengine/htmleditwebpage.h"
#include "app/config/appfolders.h"

#include <QAbstractTextDocumentLayout>
#include <QApplication>
#include <QBuffer>
#include <QDir>
#include <QElapsedTimer>
#include <QImage>
#include <QRandomGenerator>
#include <QEventLoop>
#include <QTimer>

#include <zip.h>

#include <algorithm>
#include <memory>

using namespace kv;
using kvbench::Result;

namespace {

const int kPictures = 50;

// Milliseconds of `f`, after `before` (outside the measured part) when given.
template <class F>
double Ms(F&& f, const std::function<void()>& before = {})
{
    if (before)
        before();
    return kvbench::Seconds(f) * 1000;
}

// A real JPEG of noise near 200 KB, so the bytes do not compress, as with photographs.
QByteArray NoiseJpeg(quint32 seed)
{
    QImage image(680, 500, QImage::Format_RGB32);
    QRandomGenerator rng(seed);
    for (int y = 0; y < image.height(); ++y) {
        auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < image.width(); ++x)
            line[x] = rng.generate() | 0xFF000000u;
    }
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "JPG", 75);
    return bytes;
}

void UnzipAlone(const QString& zipFile, const QString& folder)
{
    int error = 0;
    zip_t* z = zip_open(QFile::encodeName(zipFile).constData(), ZIP_RDONLY, &error);
    if (!z)
        throw std::runtime_error("unzip");
    QDir().mkpath(folder);
    for (zip_int64_t i = 0; i < zip_get_num_entries(z, 0); ++i) {
        zip_stat_t st;
        zip_stat_index(z, zip_uint64_t(i), 0, &st);
        QByteArray bytes(qsizetype(st.size), Qt::Uninitialized);
        zip_file_t* f = zip_fopen_index(z, zip_uint64_t(i), 0);
        zip_fread(f, bytes.data(), st.size);
        zip_fclose(f);
        kvbench::WriteFile(folder + u'/' + QString::fromUtf8(st.name), bytes);
    }
    zip_discard(z);
}

void ZipAlone(const QString& zipFile, const QString& html, const QStringList& files)
{
    int error = 0;
    zip_t* z = zip_open(QFile::encodeName(zipFile).constData(), ZIP_CREATE | ZIP_TRUNCATE, &error);
    const QByteArray index = html.toUtf8();
    zip_file_add(z, "index.html", zip_source_buffer(z, index.constData(), zip_uint64_t(index.size()), 0), 0);
    for (const QString& f : files)
        zip_file_add(z, QFileInfo(f).fileName().toUtf8().constData(),
                     zip_source_file(z, QFile::encodeName(f).constData(), 0, -1), 0);
    if (zip_close(z) != 0)
        throw std::runtime_error("zip");
}

} // namespace

int main(int argc, char** argv)
{
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    if (!qEnvironmentVariableIsSet("QTWEBENGINE_CHROMIUM_FLAGS"))
        qputenv("QTWEBENGINE_CHROMIUM_FLAGS", "--no-sandbox --disable-gpu");
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QApplication app(argc, argv);
    std::setlocale(LC_ALL, "C");
    try {
        QTemporaryDir dir;
        const QString pics = dir.filePath("pics");
        QDir().mkpath(pics);
        QStringList files;
        QString html;
        qint64 total = 0;
        for (int i = 0; i < kPictures; ++i) {
            const QByteArray jpeg = NoiseJpeg(quint32(i + 1));
            total += jpeg.size();
            files << pics + QStringLiteral("/p%1.jpg").arg(i, 2, 10, QLatin1Char('0'));
            kvbench::WriteFile(files.last(), jpeg);
            html += QStringLiteral("<p>Картинка %1</p><img src=\"%2\" alt=\"\"/>\r\n").arg(i).arg(files.last());
        }
        Result("descr_picture_kb", double(total) / kPictures / 1024, "KB");

        // Saving with embedding, against libzip packing the same files.
        const QString zipFile = dir.filePath("D.zip");
        const kvbench::TPairRuns save = kvbench::Interleave(
            [&] {
                return Ms([&] {
                    THtmlFileContainer c;
                    c.SetHtml(html);
                    c.SaveToFile(zipFile, true);
                });
            },
            [&] { return Ms([&] { ZipAlone(dir.filePath("ref.zip"), html, files); }); });
        Result("descr_save_embed_ms", save.a, "ms");
        Result("descr_save_vs_zip_ratio", save.Ratio());

        // Opening with unpacking, against libzip unpacking alone.
        THtmlFileContainer opened;
        int n = 0;
        // The previous unpacking is removed outside the measured part, as the reference starts
        // in a fresh folder each time.
        const kvbench::TPairRuns open = kvbench::Interleave(
            [&] { return Ms([&] { opened.LoadFromFile(zipFile, true); }, [&] { opened.Clear(); }); },
            [&] { return Ms([&] { UnzipAlone(zipFile, dir.filePath(QStringLiteral("u%1").arg(n++))); }); });
        Result("descr_open_extract_ms", open.a, "ms");
        Result("descr_open_vs_unzip_ratio", open.Ratio());
        opened.Clear();

        // The view: from the file to a laid-out page with its pictures.
        {
            TfFrameProductDescr frame(nullptr);
            frame.resize(800, 600);
            frame.show();
            const kvbench::TRuns show = kvbench::Repeat([&] {
                return Ms(
                    [&] {
                        frame.ShowDescription(zipFile);
                        frame.Adapter()->document()->documentLayout()->documentSize();
                        // What the user sees: the visible part drawn.
                        frame.Adapter()->viewport()->grab();
                    },
                    [&] { frame.ClearView(); });
            });
            Result("descr_view_show_ms", show, "ms");
            // Until every picture is decoded and drawn in place.
            const kvbench::TRuns pictures = kvbench::Repeat([&] {
                return Ms(
                    [&] {
                        frame.ShowDescription(zipFile);
                        frame.Adapter()->document()->documentLayout()->documentSize();
                        while (!frame.Adapter()->PicturesReady())
                            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
                        frame.Adapter()->viewport()->grab();
                    },
                    [&] { frame.ClearView(); });
            });
            Result("descr_view_pictures_ms", pictures, "ms");
        }

        // The real editor page, from the frame's creation to the page's answer to the push. The
        // first, with the browser's start, happens once a process: it is the warm-up round.
        AppPath = QDir::cleanPath(QCoreApplication::applicationDirPath() + QStringLiteral("/..")) + u'/';
        UseWebEngineForHtmlEdit();
        kvbench::TRuns ready;
        kvbench::Rounds(kvbench::kRuns, [&](const kvbench::TRound& r) {
            QWidget host;
            host.resize(800, 500);
            host.show();
            QElapsedTimer t;
            t.start();
            TfFrameHtmlEdit* frame = CreateHtmlEditFrame(&host, nullptr, false);
            QEventLoop loop;
            bool answered = false;
            QObject::connect(frame, &TfFrameHtmlEdit::DataReceived, &loop, [&] {
                answered = true;
                loop.quit();
            });
            QTimer::singleShot(30000, &loop, &QEventLoop::quit);
            frame->LoadDescription(zipFile);
            loop.exec();
            if (!answered)
                throw std::runtime_error("the editor page did not answer");
            const double ms = r.Add(ready, t.nsecsElapsed() / 1e6);
            if (r.WarmUp())
                Result("html_edit_first_ready_ms", ms, "ms");
        });
        Result("html_edit_ready_ms", ready, "ms");

        // The cache index.
        const QString cache = dir.filePath("cache/");
        QDir().mkpath(cache);
        QByteArray index;
        for (int i = 0; i < 10000; ++i)
            index += EncryptAppString(QStringLiteral("http://shop.example/img/%1.jpg|%2|image/jpeg|c%3.jpg")
                                          .arg(i)
                                          .arg(i * 7)
                                          .arg(10000 + i, 5, 10, QLatin1Char('0')))
                         .toLatin1() +
                     "\r\n";
        kvbench::WriteFile(cache + "cachinfo.dat", index);
        // Freeing the previous instance stays outside the measured load.
        std::unique_ptr<TDiskCache> loaded;
        const kvbench::TPairRuns load = kvbench::Interleave(
            [&] { return Ms([&] { loaded = std::make_unique<TDiskCache>(cache); }, [&] { loaded.reset(); }); },
            [&] {
                return Ms([&] {
                    QFile f(cache + "cachinfo.dat");
                    f.open(QIODevice::ReadOnly);
                    int count = 0;
                    for (const QByteArray& line : f.readAll().split('\n'))
                        if (!line.trimmed().isEmpty())
                            count += DecryptAppString(QString::fromLatin1(line.trimmed())).size() > 0;
                    if (count != 10000)
                        throw std::runtime_error("decipher");
                });
            });
        Result("diskcache_load_ms", load.a, "ms");
        Result("diskcache_vs_decipher_ratio", load.Ratio());
    } catch (const std::exception& e) {
        std::fprintf(stderr, "descr_container: %s\n", e.what());
        return 1;
    }
    return 0;
}
