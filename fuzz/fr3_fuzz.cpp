// Feeds arbitrary bytes as a report template: read, written back and read again, then
// prepared over a small in-memory dataset and the first page drawn. Whatever the bytes,
// nothing may crash, hang or leak. Seed with tests/reports/data/*.fr3.

#include "reports/frxcomponents.h"
#include "reports/frxengine.h"
#include "reports/frxrender.h"
#include "reports/reportvariables.h"

#include <QGuiApplication>

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    static QGuiApplication app(*argc, *argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    using namespace kv::report;
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    auto report = TfrxReport::LoadFromData(bytes);
    if (!report)
        return 0;
    auto again = TfrxReport::LoadFromData(report->SaveToData());
    if (!again)
        __builtin_trap(); // what we write we must read

    TfrxMemoryDataSet products(QStringList{"FID", "FNAME", "FPRICE"});
    products.SetUserName(QStringLiteral("Products"));
    products.AddRow({1, QStringLiteral("Молоток"), 10.5});
    products.AddRow({2, QStringLiteral("Отвертка"), 1200});
    TVariableDataSet variables;
    variables.SetVariable(QStringLiteral("IDOrder"), 7);
    TfrxPrepareOptions options;
    options.maxPages = 20;
    options.registerDataSets = [&](TfrxDataSetList& list) {
        list.Add(&variables);
        list.Add(&products);
    };
    TfrxEngine engine(*report, options);
    TfrxPreparedReport prepared;
    if (engine.Prepare(prepared) && prepared.PageCount() > 0)
        RenderPageImage(prepared, 0, 12);
    return 0;
}
