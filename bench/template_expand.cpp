// Expansion speed of a typical product cell: a picture, two placeholders and one condition,
// over 100,000 rows whose picture lists name files in a real images folder.

#include "bench/benchsupport.h"
#include "grid/templatefieldsource.h"
#include "grid/uiff.h"

#include <clocale>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

namespace {

// The row the template reads its fields from. A name resolves to a position in kNames, and the
// same position selects the text in Values, so the two arrays must keep one order.
class TBenchRow : public kv::TTemplateFieldSource {
public:
    static constexpr const char* kNames[] = {"FID", "FNUMBER", "FNAME", "FQUANTITY", "fimages"};

    int TemplateFieldIndex(std::string_view name) const override
    {
        for (int i = 0; i < static_cast<int>(std::size(kNames)); ++i) {
            const std::string_view field = kNames[i];
            // std::equal reads name for the whole length of field, so the sizes are compared
            // first. ASCII letters are upper-cased on both sides: "fname" and "FNAME" both give 2,
            // "FIMAGES" gives 4.
            if (field.size() == name.size() &&
                std::equal(field.begin(), field.end(), name.begin(), [](char a, char b) {
                    return (a >= 'a' && a <= 'z' ? a - 32 : a) == (b >= 'a' && b <= 'z' ? b - 32 : b);
                }))
                return i;
        }
        return -1;
    }
    std::string TemplateFieldText(int index) const override { return Values[index]; }

    // Starts as empty strings, so a row without pictures keeps an empty list in Values[4].
    std::string Values[std::size(kNames)];
};

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    // RESULT lines keep the decimal point whatever the desktop locale the application took.
    std::setlocale(LC_NUMERIC, "C");
    QTemporaryDir root;
    QDir(root.path()).mkpath("product");
    const std::string folder = root.filePath("product").toStdString() + "/";
    // The files are empty but exist. The rows below name p0.jpg to p199.jpg through i % 200, so
    // both bounds must stay equal for the lists to name existing files.
    for (int i = 0; i < 200; ++i) {
        QFile file(QString::fromStdString(folder) + QStringLiteral("p%1.jpg").arg(i));
        file.open(QIODevice::WriteOnly);
    }
    QFile(QString::fromStdString(folder + "no_image.jpg")).open(QIODevice::WriteOnly);
    kv::SetTemplateGlobals(folder + "no_image.jpg", "руб.", ".jpg", folder);

    const int kRows = 100000;
    std::vector<TBenchRow> rows(kRows);
    for (int i = 0; i < kRows; ++i) {
        TBenchRow& row = rows[i];
        row.Values[0] = std::to_string(i + 1);
        row.Values[1] = std::to_string(100000 + i);
        row.Values[2] = QStringLiteral("Чай зелёный, пачка %1 г").arg(i % 500).toStdString();
        // Quantities run from -2 to 4, so the comparison with 0 in the template meets values
        // below, at and above it.
        row.Values[3] = std::to_string(i % 7 - 2);
        // Every third product has no pictures; the others list two existing files, and every
        // tenth list starts with a file that has gone since.
        if (i % 3 != 0) {
            const auto entry = [](const char* stem, int n) {
                std::string text(stem);
                text += std::to_string(n);
                text += ".jpg|d41d8cd98f00b204e9800998ecf8427e";
                return text;
            };
            std::string& list = row.Values[4];
            // Row 10 lists gone10.jpg, p10.jpg and p11.jpg; row 199 wraps round to p199.jpg and
            // p0.jpg.
            if (i % 10 == 0)
                list = entry("gone", i) + ";";
            list += entry("p", i % 200) + ";" + entry("p", (i + 1) % 200);
        }
    }

    const std::string tmpl = "<img src=\"[@PICTURE]\"> <b>[@FNAME]</b> <font color=\"clblue\">[@FNUMBER]</font>"
                             "[If Greater][@FQUANTITY][Store:0][Begin] <i>в наличии</i>[End]";
    // Adding up the result sizes and printing the sum keeps the expansions from being optimised
    // away. It runs on over all repeats, since it is declared outside the lambda.
    size_t checksum = 0;
    // One run expands every row once and returns rows per second; building the context is part of
    // the measured time.
    const kvbench::TRuns perSecond = kvbench::Repeat([&] {
        const auto start = std::chrono::steady_clock::now();
        for (const TBenchRow& row : rows) {
            kv::TCellTemplateContext context;
            context.Row = &row;
            context.ColumnWidth = 200;
            context.GridNodeHeight = 20;
            checksum += kv::ExpandCellTemplate(tmpl, context).size();
        }
        return kRows / std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    });
    std::fprintf(stderr, "checksum %zu\n", checksum);
    kvbench::Result("template_expand_per_s", perSecond, "per_s");
    return 0;
}
