#pragma once

// Shared pieces of the report-engine tests: the hand-written fixture template, small
// templates made from band texts, in-memory datasets and readers of prepared pages.

#include "controls/htmldrawing.h"
#include "reports/frxcomponents.h"
#include "reports/frxdataset.h"
#include "reports/frxengine.h"
#include "reports/frxprepared.h"

#include <QFile>
#include <QIcon>
#include <QString>
#include <QStringList>

#include <memory>

inline void PrintTo(const QString& text, std::ostream* os)
{
    *os << '"' << text.toStdString() << '"';
}

// The program's icon set lives in the core library's resource.
inline void InitIconSet()
{
    Q_INIT_RESOURCE(iconset);
}

namespace kvtest {

// One 16-pixel list of the program's icon set ("Toolbar16", "Icons16"), as the main window loads it.
inline std::unique_ptr<kv::TImageList> ToolbarIconSet(const QString& list = QStringLiteral("Toolbar16"))
{
    InitIconSet();
    auto toolbar = std::make_unique<kv::TImageList>(QSize(16, 16));
    for (int i = 0;; ++i) {
        const QString path = QStringLiteral(":/iconset/%1/%2.svg").arg(list).arg(i);
        if (!QFile::exists(path))
            break;
        toolbar->Add(QIcon(path).pixmap(16, 16).toImage());
    }
    return toolbar;
}

inline QString ReportFixturePath()
{
    return QStringLiteral(KOVREL_SOURCE_DIR "/tests/reports/data/fixture.fr3");
}

inline QByteArray ReadFileBytes(const QString& path)
{
    QFile f(path);
    f.open(QIODevice::ReadOnly);
    return f.readAll();
}

// A one-page template (A4, margins 10 mm) holding `bands`, with `script` and report attributes.
inline QByteArray TemplateText(const QString& bands, const QString& script = QString(), const QString& reportAttrs = QString(),
                               const QString& pageAttrs = QString(), const QString& extraPages = QString())
{
    QString s = QStringLiteral("<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<TfrxReport ScriptLanguage=\"PascalScript\" "
                               "ReportOptions.Name=\"Тест\" %1 ScriptText.Text=\"%2\">\n"
                               "<TfrxReportPage Name=\"Page1\" PaperWidth=\"210\" PaperHeight=\"297\" LeftMargin=\"10\" "
                               "RightMargin=\"10\" TopMargin=\"10\" BottomMargin=\"10\" %3>\n%4\n</TfrxReportPage>\n%5</TfrxReport>\n")
                    .arg(reportAttrs, script.toHtmlEscaped().replace(QLatin1Char('\n'), QStringLiteral("&#10;")), pageAttrs,
                         bands, extraPages);
    return s.toUtf8();
}

inline std::unique_ptr<kv::report::TfrxReport> LoadTemplate(const QByteArray& text)
{
    QString error;
    auto report = kv::report::TfrxReport::LoadFromData(text, &error);
    if (!report)
        throw std::runtime_error(error.toStdString());
    return report;
}

// A memo inside a band: <TfrxMemoView Name=… Left Top Width Height Text=…/> plus attributes.
inline QString Memo(const QString& name, const QString& text, const QString& attrs = QString(), double left = 0,
                    double width = 300, double height = 18)
{
    return QStringLiteral("<TfrxMemoView Name=\"%1\" Left=\"%2\" Top=\"0\" Width=\"%3\" Height=\"%4\" %5 Text=\"%6\"/>")
        .arg(name)
        .arg(left)
        .arg(width)
        .arg(height)
        .arg(attrs, text.toHtmlEscaped());
}

inline QString Band(const QString& tag, const QString& name, double top, double height, const QString& content,
                    const QString& attrs = QString())
{
    return QStringLiteral("<%1 Name=\"%2\" Top=\"%3\" Height=\"%4\" Width=\"718\" %5>%6</%1>")
        .arg(tag, name)
        .arg(top)
        .arg(height)
        .arg(attrs, content);
}

// The texts of every text item, page by page, in output order.
inline std::vector<QStringList> PageTexts(const kv::report::TfrxPreparedReport& report)
{
    std::vector<QStringList> pages;
    for (const auto& page : report.Pages()) {
        QStringList texts;
        for (const auto& item : page.items)
            if (item.kind == kv::report::TfrxPreparedItem::Text)
                texts << item.text;
        pages.push_back(texts);
    }
    return pages;
}

inline QStringList AllTexts(const kv::report::TfrxPreparedReport& report)
{
    QStringList all;
    for (const QStringList& p : PageTexts(report))
        all << p;
    return all;
}

// Products of the fixture: groups, names, numbers, prices, pictures.
inline std::unique_ptr<kv::report::TfrxMemoryDataSet> ProductsDataSet(const QString& pictureDir)
{
    auto ds = std::make_unique<kv::report::TfrxMemoryDataSet>(
        QStringList{"FID", "FGROUP", "FNAME", "FNUMBER", "FPRICE", "FPIC"});
    ds->SetUserName(QStringLiteral("Products"));
    ds->AddRow({1, "Инструмент", "Молоток слесарный", "m-100", 450.5, pictureDir + "/p1.png"});
    ds->AddRow({2, "Инструмент", "Отвертка крестовая", "o-200", 120.0, pictureDir + "/p2.jpg"});
    ds->AddRow({3, "Крепеж", "Саморез 3,5×35 (1000 шт.)", "s-35", 1250.75, pictureDir + "/p3.bmp"});
    ds->AddRow({4, "Крепеж", "Дюбель 6×40", "d-640", 89.9, pictureDir + "/garbage.jpg"});
    ds->AddRow({5, "Крепеж", "Шуруп 4×50", "sh-450", 310.0, pictureDir + "/missing.png"});
    return ds;
}

inline std::unique_ptr<kv::report::TfrxMemoryDataSet> LinesDataSet(kv::report::TfrxDataSet* master)
{
    auto ds = std::make_unique<kv::report::TfrxMemoryDataSet>(QStringList{"FPRODUCT", "FTEXT"});
    ds->SetUserName(QStringLiteral("Lines"));
    ds->AddRow({1, "рукоять из фибергласса"});
    ds->AddRow({1, "вес 500 г"});
    ds->AddRow({3, "оцинкованный"});
    ds->SetFilter([master](const std::vector<QVariant>& row) { return row[0] == master->GetValue(QStringLiteral("FID")); });
    return ds;
}

inline std::unique_ptr<kv::report::TfrxMemoryDataSet> TermsDataSet()
{
    auto ds = std::make_unique<kv::report::TfrxMemoryDataSet>(QStringList{"FTEXT"});
    ds->SetUserName(QStringLiteral("Terms"));
    ds->AddRow({"Доставка по городу бесплатно"});
    ds->AddRow({"Оплата в течение 5 дней"});
    return ds;
}

} // namespace kvtest
