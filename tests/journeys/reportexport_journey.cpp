// A report exported from its preview: the catalog report generated from the main window, then
// saved through the preview's «Экспорт в PDF» button and its «Экспорт» menu into the file dialog,
// the path typed there as the user types it. What is written is read back as another program
// reads it; an export the user cancels or that cannot be written leaves nothing behind and the
// preview open.

#include "tests/journeys/journey.h"
#include "tests/support/programwait.h"
#include "tests/support/savefileanswer.h"
#include "tests/support/typekeys.h"

#include "reports/preview/freportpreview.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTextDocumentFragment>
#include <QTest>

#include <linux/capability.h>
#include <sys/syscall.h>
#include <unistd.h>
#include <zip.h>

namespace kvtest {
namespace {

const QString kProduct = QStringLiteral("Перфоратор ударный №%1");

// The pages of a PDF as a PDF reader counts them: pdfinfo when the machine has it, else the page
// objects of the file, which must agree with its page tree's count.
int PdfPages(const QString& file)
{
    const QString pdfinfo = QStandardPaths::findExecutable(QStringLiteral("pdfinfo"));
    if (!pdfinfo.isEmpty()) {
        QProcess reader;
        reader.start(pdfinfo, {file});
        // Bounded by the reader's own work, not by the clock of a busy machine.
        if (!reader.waitForStarted() || !WaitForEnd(reader, Work(20000)) || reader.exitCode() != 0)
            return -1;
        const auto pages = QRegularExpression(QStringLiteral("^Pages:\\s+(\\d+)"), QRegularExpression::MultilineOption)
                               .match(QString::fromUtf8(reader.readAllStandardOutput()));
        return pages.hasMatch() ? pages.captured(1).toInt() : -1;
    }
    QFile f(file);
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    const QString text = QString::fromLatin1(f.readAll());
    int objects = 0;
    const QRegularExpression page(QStringLiteral("/Type\\s*/Page(?![a-zA-Z])"));
    for (auto it = page.globalMatch(text); it.hasNext(); it.next())
        ++objects;
    const auto tree = QRegularExpression(QStringLiteral("/Type\\s*/Pages\\b[^>]*/Count\\s+(\\d+)")).match(text);
    return tree.hasMatch() && tree.captured(1).toInt() == objects ? objects : -1;
}

// The texts of an XLSX workbook's cells, as a spreadsheet program reads them from its package.
QString XlsxTexts(const QString& file)
{
    int code = 0;
    zip_t* za = zip_open(QFile::encodeName(file).constData(), ZIP_RDONLY, &code);
    if (!za)
        return {};
    QByteArray all;
    for (zip_int64_t i = 0; i < zip_get_num_entries(za, 0); ++i) {
        zip_stat_t st;
        if (zip_stat_index(za, zip_uint64_t(i), 0, &st) != 0 || !QByteArray(st.name).startsWith("xl/"))
            continue;
        QByteArray part(qsizetype(st.size), '\0');
        zip_file_t* f = zip_fopen_index(za, zip_uint64_t(i), 0);
        if (f && zip_fread(f, part.data(), st.size) == zip_int64_t(st.size))
            all += part;
        if (f)
            zip_fclose(f);
    }
    zip_discard(za);
    return QString::fromUtf8(all);
}

QString CsvText(const QString& file)
{
    QFile f(file);
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
}

// The files a folder holds, hidden ones (a temporary file left behind) included, by name.
std::string FilesIn(const QString& folder)
{
    const QStringList files = QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name);
    return files.join(QLatin1Char('|')).toStdString();
}

// While it lives, this thread meets file permissions as the shop's user does: an administrator's
// override of them (the tests may run as root) is put aside, and given back at the end.
class AsOrdinaryUser {
public:
    AsOrdinaryUser() { m_had = Set(false); }
    ~AsOrdinaryUser()
    {
        if (m_had)
            Set(true);
    }
    AsOrdinaryUser(const AsOrdinaryUser&) = delete;
    AsOrdinaryUser& operator=(const AsOrdinaryUser&) = delete;

private:
    static bool Set(bool on)
    {
        __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
        __user_cap_data_struct data[2]{};
        if (syscall(SYS_capget, &header, data) != 0)
            return false;
        constexpr unsigned bit = 1u << CAP_DAC_OVERRIDE;
        const bool had = (data[0].effective & bit) != 0;
        data[0].effective = on ? (data[0].effective | bit) : (data[0].effective & ~bit);
        syscall(SYS_capset, &header, data);
        return had;
    }
    bool m_had = false;
};

class ReportExportJourney : public Journey {
protected:
    void SetUp() override
    {
        // A shop's catalog long enough for its report to take more than one page.
        SqlExec(folder.database(), "insert into tdirectories (fid, fparent, fname) values (1, 0, 'Инструмент')");
        for (int n = 1; n <= 60; ++n)
            SqlExec(folder.database(),
                    QStringLiteral("insert into tproducts (fid, fiddirectories, fnumber, fname, fprice) "
                                   "values (%1, 1, 'P-%1', '%2', %3)")
                        .arg(100 + n)
                        .arg(kProduct.arg(n))
                        .arg(1000 + n));
    }

    // «Печать» of the main window, the catalog report clicked in its list and «Сформировать», its
    // parameters confirmed as they are: the preview is the active tab, its pages ready.
    kv::report::TfReportPreview* PreviewCatalog()
    {
        MainCommand("aButtonPrint");
        ExpectActiveTab(QStringLiteral("Печать/Экспорт каталога"));
        TVTGrid* reports = ListInTab();
        EXPECT_NE(reports, nullptr);
        if (!reports)
            return nullptr;
        ClickRow(reports, Value("select fid from treports where fsourcefilename = 'catalog.fr3'").toInt());
        auto params = WhenDialog([](QWidget* dialog) { PressIn(dialog, "aOK"); });
        Press("aReportPrint");
        EXPECT_TRUE(QTest::qWaitFor([&] { return *params; })) << "the catalog's parameters";
        ExpectActiveTab(QStringLiteral("Предварительный просмотр"));
        auto* pages = InTab<QLabel>("OfNL");
        EXPECT_TRUE(pages && QTest::qWaitFor([&] { return pages->text() != QStringLiteral("из 0"); }, 60000))
            << "the preview's pages";
        auto* preview = qobject_cast<kv::report::TfReportPreview*>(ActiveForm());
        EXPECT_TRUE(preview && QTest::qWaitFor([&] { return preview->aExport->isEnabled(); }));
        return preview;
    }

    // The export chosen as the user does: the «Экспорт в PDF» button, or «Экспорт» and its item.
    void Export(const char* menuItem)
    {
        if (!menuItem) {
            Press("aExportPDF");
            return;
        }
        Press("aExport");
        ChooseFromMenu(QString::fromUtf8(menuItem));
    }

    void ExpectPreviewStays()
    {
        ExpectActiveTab(QStringLiteral("Предварительный просмотр"));
        EXPECT_NE(qobject_cast<kv::report::TfReportPreview*>(ActiveForm()), nullptr) << "the preview is open";
    }

    QString Status() const
    {
        auto* status = InTab<QLabel>("StatusLabel");
        return status ? status->text() : QStringLiteral("(no status)");
    }
};

// The PDF button and the menu's spreadsheet kinds each write the file at the path typed into the
// dialog: the PDF has the preview's pages, the sheets hold the products the report shows, and the
// footer says where the file went. Nothing else is left in the folder.
TEST_F(ReportExportJourney, EachKindIsWrittenAtThePathTypedAndReadsBack)
{
    StartProgram();
    kv::report::TfReportPreview* preview = PreviewCatalog();
    ASSERT_NE(preview, nullptr);
    const int pageCount = preview->Prepared().PageCount();
    EXPECT_GE(pageCount, 2) << "a catalog of several pages";
    EXPECT_EQ(InTab<QLabel>("OfNL")->text(), QStringLiteral("из ") + QString::number(pageCount));
    QStringList shown;
    for (const auto& page : preview->Prepared().Pages())
        for (const auto& item : page.items)
            shown << item.text;
    const QString last = kProduct.arg(60);
    ASSERT_TRUE(shown.contains(last)) << shown.join(QLatin1Char('|')).toStdString();
    Screenshot(QStringLiteral("reportexport-01-preview"));
    // The page with the first product, its number typed into the page box.
    int productPage = 0;
    for (int n = 0; n < pageCount && !productPage; ++n)
        for (const auto& item : preview->Prepared().Pages()[size_t(n)].items)
            if (item.text == kProduct.arg(1))
                productPage = n + 1;
    auto* pageBox = InTab<QLineEdit>("PageE");
    ASSERT_NE(pageBox, nullptr);
    Type(pageBox, QString::number(productPage));
    QTest::keyClick(pageBox, Qt::Key_Return);
    EXPECT_EQ(pageBox->text(), QString::number(productPage));
    Screenshot(QStringLiteral("reportexport-01-preview-products"));

    QTemporaryDir out;
    struct Case {
        const char* menuItem;   // null: the «Экспорт в PDF» button
        const char* file;
        const char* caption;    // the dialog's
    };
    const Case cases[] = {
        {nullptr, "каталог магазина.pdf", "Экспорт в PDF"},
        {"Экспорт в XLSX", "каталог.xlsx", "Экспорт в XLSX"},
        {"Экспорт в CSV", "каталог.csv", "Экспорт в CSV"},
    };
    QStringList written;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        const QString path = out.filePath(QString::fromUtf8(c.file));
        QString caption;
        auto typed = WhenFileDialog(path, [&](QWidget* dialog) {
            caption = dialog->windowTitle();
            Screenshot(QStringLiteral("reportexport-02-dialog-") + QFileInfo(path).suffix(), dialog);
        });
        Export(c.menuItem);
        ASSERT_TRUE(QTest::qWaitFor([&] { return *typed; })) << "the save dialog";
        EXPECT_EQ(caption, QString::fromUtf8(c.caption));
        EXPECT_TRUE(QTest::qWaitFor([&] { return Status() == QStringLiteral("Сохранено: ") + path; }, 30000))
            << Status().toStdString();
        written << QFileInfo(path).fileName();
        ExpectPreviewStays();
    }
    Screenshot(QStringLiteral("reportexport-03-saved"));

    const QString pdf = out.filePath(QStringLiteral("каталог магазина.pdf"));
    QFile pdfFile(pdf);
    ASSERT_TRUE(pdfFile.open(QIODevice::ReadOnly));
    const QByteArray bytes = pdfFile.readAll();
    EXPECT_TRUE(bytes.startsWith("%PDF-"));
    EXPECT_TRUE(bytes.trimmed().endsWith("%%EOF")) << "the PDF is whole";
    EXPECT_EQ(PdfPages(pdf), pageCount) << "the PDF has the preview's pages";

    const QString xlsx = XlsxTexts(out.filePath(QStringLiteral("каталог.xlsx")));
    EXPECT_TRUE(xlsx.contains(last)) << "the workbook holds the products";
    const QString csv = CsvText(out.filePath(QStringLiteral("каталог.csv")));
    EXPECT_TRUE(csv.contains(last)) << csv.left(2000).toStdString();
    EXPECT_TRUE(csv.contains(kProduct.arg(1)));

    written.sort();
    EXPECT_EQ(FilesIn(out.path()), written.join(QLatin1Char('|')).toStdString())
        << "only the files asked for, no temporary ones";
}

// An export that writes nothing: the dialog closed by Escape after a name was typed, or a path in a
// folder the user may not write, refused in Russian. Either way the folder stays empty, the footer
// claims no saved file and the preview stays open for another try.
TEST_F(ReportExportJourney, EscapeOrAFolderThatCannotBeWrittenWritesNothingAndThePreviewStays)
{
    StartProgram();
    ASSERT_NE(PreviewCatalog(), nullptr);

    QTemporaryDir out;
    const QString locked = out.filePath(QStringLiteral("только чтение"));
    ASSERT_TRUE(QDir().mkpath(locked));
    constexpr auto readOnly = QFileDevice::ReadOwner | QFileDevice::ExeOwner | QFileDevice::ReadGroup
                              | QFileDevice::ExeGroup | QFileDevice::ReadOther | QFileDevice::ExeOther;
    ASSERT_TRUE(QFile::setPermissions(locked, readOnly));
    AsOrdinaryUser user;
    {
        QFile probe(locked + QStringLiteral("/проба"));
        ASSERT_FALSE(probe.open(QIODevice::WriteOnly)) << "the folder cannot be written";
    }

    struct Case {
        const char* name;
        const char* menuItem;   // null: the «Экспорт в PDF» button
        bool escape;            // true: Escape in the dialog; false: the path typed, in the locked folder
    };
    const Case cases[] = {
        {"pdf-escape", nullptr, true},
        {"xlsx-escape", "Экспорт в XLSX", true},
        {"pdf-locked", nullptr, false},
        {"xlsx-locked", "Экспорт в XLSX", false},
        {"csv-locked", "Экспорт в CSV", false},
        {"html-locked", "Экспорт в HTML", false},
        {"docx-locked", "Экспорт в DOCX", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString suffix = QString::fromUtf8(c.name).section(QLatin1Char('-'), 0, 0);
        const QString path = (c.escape ? out.path() : locked) + QStringLiteral("/отчёт.") + suffix;
        const QString picture = QStringLiteral("reportexport-04-") + QLatin1String(c.name);
        auto said = std::make_shared<QStringList>();
        auto told = std::make_shared<std::shared_ptr<bool>>();
        auto answered = WhenDialog([this, path, picture, c, said, told](QWidget* dialog) {
            Screenshot(picture + QStringLiteral("-dialog"), dialog);
            if (!c.escape) {
                EXPECT_TRUE(TypeIntoFileDialog(dialog, path)) << "the dialog took the path";
                // the refusal shows once the dialog has gone
                *told = WhenMessage(picture + QStringLiteral("-message"), said);
                return;
            }
            // a name typed, then the user thinks better of it
            auto* name = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
            ASSERT_NE(name, nullptr);
            ASSERT_TRUE(QTest::qWaitFor([dialog] { return QApplication::activeWindow() == dialog; }));
            name->setFocus(Qt::MouseFocusReason);
            QTest::keyClick(name, Qt::Key_A, Qt::ControlModifier);
            TypeKeys(name, path);
            QTest::keyClick(name, Qt::Key_Escape);
            EXPECT_FALSE(dialog->isVisible()) << "Escape closes the dialog";
        });
        Export(c.menuItem);
        ASSERT_TRUE(QTest::qWaitFor([&] { return *answered; })) << "the save dialog";
        if (!c.escape) {
            ASSERT_TRUE(QTest::qWaitFor([&] { return *told && **told; }, 30000)) << "a refusal shown";
            ASSERT_EQ(said->size(), 1);
            // The user reads why in Russian: nothing but the path is in Latin letters.
            QString text = QTextDocumentFragment::fromHtml(said->front()).toPlainText();
            text.remove(path);
            EXPECT_TRUE(text.startsWith(QStringLiteral("Ошибка: Не удалось записать файл"))) << text.toStdString();
            EXPECT_FALSE(text.contains(QRegularExpression(QStringLiteral("[A-Za-z]")))) << text.toStdString();
            EXPECT_GT(text.section(QLatin1Char(':'), -1).trimmed().size(), 3)
                << "the reason said: " << text.toStdString();
        }
        ExpectPreviewStays();
        EXPECT_FALSE(Status().startsWith(QStringLiteral("Сохранено"))) << Status().toStdString();
        EXPECT_EQ(FilesIn(out.path()), "") << "nothing written";
        EXPECT_EQ(FilesIn(locked), "") << "nothing written, no temporary file left";
    }
    Screenshot(QStringLiteral("reportexport-05-preview-after-refusals"));
}

} // namespace
} // namespace kvtest
