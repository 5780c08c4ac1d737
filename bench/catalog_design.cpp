// The printed catalog: an A4 cover background at 300 dpi (ellipse gradient, a background and a
// foreground picture, JPEG quality 95), the same page served again from unchanged inputs, and
// the shipped catalog template over 1,000 categories and 10,000 products with pictures
// exported to PDF by the report module.

#include "app/config/appconst.h"
#include "app/config/appfolders.h"
#include "app/config/applicationuser.h"
#include "app/data/ubatchsql.h"
#include "app/uattrsetup.h"
#include "bench/benchsupport.h"
#include "reports/catalog/pagebackground.h"
#include "reports/catalog/uprintcatalogmaster.h"
#include "reports/frxcomponents.h"
#include "reports/frxprepared.h"
#include "reports/module/dmreport.h"
#include "reports/preview/freportpreview.h"

#include <clocale>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QImage>
#include <QPainter>
#include <QTimer>

using namespace kv;
using namespace kv::report;

namespace {

constexpr int kCategories = 1000;
constexpr int kProducts = 10000;
constexpr int kPictures = 200; // products share pictures, as a real catalog repeats few shots

void Backgrounds(const QTemporaryDir& dir)
{
    QImage back(1240, 1754, QImage::Format_RGB32);
    back.fill(QColor(230, 240, 250));
    QPainter p(&back);
    for (int i = 0; i < 40; ++i)
        p.fillRect(i * 31, i * 43, 200, 120, QColor::fromHsv(i * 9, 90, 240));
    p.end();
    back.save(dir.filePath("back.jpg"), "JPEG", 85);
    QImage front(1240, 1754, QImage::Format_ARGB32);
    front.fill(Qt::transparent);
    QPainter f(&front);
    f.fillRect(0, 0, 1240, 300, QColor(20, 40, 120, 200));
    f.fillRect(0, 1500, 1240, 254, QColor(20, 40, 120, 200));
    f.end();
    front.save(dir.filePath("front.png"), "PNG");

    TfrxReportPage page;
    page.SetAttr("Name", "PAGE_TITLE");
    page.SetAttr("PaperWidth", "210");
    page.SetAttr("PaperHeight", "297");
    const QString fg = dir.filePath("front.png"), bg = dir.filePath("back.jpg");
    const kvbench::TRuns render = kvbench::Repeat([&] {
        return kvbench::Seconds([&] { RenderPageBackground(page, fg, bg, 0xFFFFFF, 0x804020, 3, 95); }) * 1000;
    });
    TPageBackgrounds cache;
    cache.Update(page, fg, bg, 0xFFFFFF, 0x804020, 3, 95);
    // Of a run, the median of ten calls.
    const kvbench::TRuns cached = kvbench::Repeat([&] {
        std::vector<double> calls;
        for (int i = 0; i < 10; ++i) {
            QElapsedTimer t;
            t.start();
            if (cache.Update(page, fg, bg, 0xFFFFFF, 0x804020, 3, 95))
                throw std::runtime_error("unchanged inputs rendered again");
            calls.push_back(t.nsecsElapsed() / 1e6);
        }
        return kvbench::TRuns(calls).Median();
    });
    kvbench::Result("catalog_bg_render_ms", render, "ms");
    kvbench::Result("catalog_bg_cached_ms", cached, "ms");
}

void Fill(TNativeConnection* c)
{
    TBatchSQL batch(c);
    const int category = batch.AddStatement(
        QStringLiteral("insert into tdirectories (fid, fparent, forder, fname) values (:a, :b, :a, 'Раздел ' || :a)"));
    for (int id = 1; id <= kCategories; ++id)
        batch.AddExec2(category, QString::number(id), QString::number(id <= 50 ? 0 : 1 + (id - 51) % 50));
    batch.Flush(-1);
    const int product = batch.AddStatement(QStringLiteral(
        "insert into tproducts (fid, fiddirectories, fnumber, fname, fprice, fpicture) values (:a, :b, 'N' || :a, "
        "'Товар номер ' || :a, :a * 1.5, 'p' || mod(:a, 200) || '.jpg|0')"));
    for (int id = 1; id <= kProducts; ++id)
        batch.AddExec2(product, QString::number(id), QString::number(1 + (id - 1) % kCategories));
    batch.Flush(-1);
}

// Chooses `file` in the export's save dialog as soon as it shows (the toolkit's own dialog);
// gone first, so that the dialog does not ask before replacing it.
void ChooseWhenAsked(const QString& file)
{
    QFile::remove(file);
    auto* timer = new QTimer;
    timer->setInterval(5);
    QObject::connect(timer, &QTimer::timeout, timer, [timer, file] {
        auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
        if (!dialog)
            return;
        timer->stop();
        timer->deleteLater();
        dialog->selectFile(file);
        static_cast<QDialog*>(dialog)->accept(); // the file dialog's own accept: it takes the name
    });
    timer->start();
}

void CatalogPdf(QTemporaryDir& dir)
{
    TAppFolders folders;
    folders.Init(dir.filePath("data"));
    AppFolders = &folders;
    QDir().mkpath(folders.ProductImagesPath);
    for (int i = 0; i < kPictures; ++i) {
        QImage image(400, 300, QImage::Format_RGB32);
        image.fill(QColor::fromHsv((i * 37) % 360, 120, 230));
        QPainter p(&image);
        p.fillRect(60 + i % 100, 60, 200, 150, QColor::fromHsv((i * 71) % 360, 200, 150));
        p.end();
        image.save(folders.ProductImagesPath + QStringLiteral("p%1.jpg").arg(i), "JPEG", 80);
    }
    const QString path = kvbench::CopyTemplate(dir, QStringLiteral("data.fdb"));
    TNativeConnectionFirebird connection;
    connection.Params()[kParamDatabase] = path;
    connection.Connect();
    AppConst().Connection = &connection;
    AppConst().Load();
    FreeAttrSetupList();
    Fill(&connection);
    QDir().mkpath(folders.ReportsPath);
    CreateReportModule(); // copies the shipped templates into the reports folder
    const QString pdf = dir.filePath("catalog.pdf");
    int pages = 0;
    const kvbench::TRuns seconds = kvbench::Repeat([&] {
        ChooseWhenAsked(pdf);
        return kvbench::Seconds([&] {
            if (!PrepareReportModule(&connection, QStringLiteral("catalog.fr3"), 0)->LoadAndRunReport(true))
                throw std::runtime_error("the catalog was not exported");
            pages = dmReport->Prepared().PageCount();
        });
    });
    if (pages < 100 || QFileInfo(pdf).size() < 100000)
        throw std::runtime_error("the catalog came out too short");
    kvbench::Result("catalog_pdf_pages", pages, "pages");
    kvbench::Result("catalog_pdf_pages_per_s", seconds.Map([&](double s) { return pages / s; }), "pages/s");

    // the designer: a new start colour of the product pages until the new preview is there
    AppUser().SetConnection(&connection);
    TfPrintCatalogDesigner* designer = OpenPrintCatalogDesigner(nullptr, &connection, QStringLiteral("catalog.fr3"));
    if (!designer)
        throw std::runtime_error("the designer did not open");
    auto& products = designer->Sides()[2];
    int change = 0;
    const kvbench::TRuns changes = kvbench::Repeat([&] {
        const int before = designer->PreviewCount();
        QElapsedTimer t;
        t.start();
        products.colorBegin->SetColor(QColor::fromHsv(change++ * 40, 120, 240), true);
        const double ms = t.nsecsElapsed() / 1e6;
        if (designer->PreviewCount() != before + 1)
            throw std::runtime_error("the colour change showed no new preview");
        return ms;
    });
    kvbench::Result("catalog_designer_change_ms", changes, "ms");
    designer->Settings().Modified = false; // nothing to ask on the way out
    delete designer;
    AppUser().SetConnection(nullptr);
    FreeReportModule();
    AppConst().Connection = nullptr;
    AppFolders = nullptr;
}

} // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    // RESULT lines keep the decimal point whatever the desktop locale the application took.
    std::setlocale(LC_NUMERIC, "C");
    try {
        QTemporaryDir dir;
        Backgrounds(dir);
        CatalogPdf(dir);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "catalog_design: %s\n", e.what());
        return 1;
    }
    kv::fb::ShutdownEngine();
    return 0;
}
