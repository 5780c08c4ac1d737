// A document with 2,000 lines: its card opened until the lines are loaded, the lines' SELECT
// read through TNativeQuery alone, one line's quantity changed as the card does after its
// dialog (the line and the recomputed totals written, the row, the footer and the totals shown)
// against one committed single-row UPDATE, and a copy of the whole document. Arguments: lines
// (2,000), runs (5).

#include "app/config/appconst.h"
#include "app/config/applicationuser.h"
#include "app/clock.h"
#include "app/data/unativesqlfirebird.h"
#include "app/data/uvtgridviewport.h"
#include "app/uattrsetup.h"
#include "bench/benchsupport.h"
#include "controls/fbasechildform.h"
#include "documents/card/fformdocumetedit.h"
#include "documents/card/fframedocumentproducts.h"
#include "documents/data/documentdataclass.h"
#include "grid/uvtgrid.h"
#include "grid/vtgriddatathread.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QDeadlineTimer>

#include <vector>

namespace {

using kvbench::Exec;

void WaitLines(kv::TfFormDocumetEdit* card)
{
    TVTGrid* grid = card->Lines()->Grid();
    const QDeadlineTimer deadline(60000);
    while (grid && !(grid->DataThread() == nullptr && grid->DataLoaded()) && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 50);
    if (!grid || !grid->DataLoaded())
        throw std::runtime_error("the card's lines did not load");
}

} // namespace

int main(int argc, char** argv)
{
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    std::setlocale(LC_ALL, "C");
    const int lines = argc > 1 ? std::max(1, std::atoi(argv[1])) : 2000;
    const int runs = argc > 2 ? std::max(1, std::atoi(argv[2])) : 5;
    try {
        QTemporaryDir dir;
        kv::SetFixedNow(QDateTime(QDate(2026, 6, 15), QTime(12, 0)));
        kv::TNativeConnectionFirebird conn;
        const QString path = kvbench::OpenUpgradedCopy(dir, conn);
        kv::AppUser().SetConnection(&conn);
        kv::VTGridViewports().LoadFromDatabase(&conn);

        kv::TDocumentDataClass source;
        source.CreateDocument(&conn, 0, false);
        const int documentId = source.ID;
        Exec(&conn, QStringLiteral(
                        "EXECUTE BLOCK AS DECLARE I INTEGER = 1; BEGIN WHILE (I <= %1) DO BEGIN "
                        "INSERT INTO TPRODUCTS (FID, FIDDIRECTORIES, FNUMBER, FNAME, FPRICE) VALUES (:I, 0, "
                        "LPAD(:I, 9, '0'), 'Товар номер ' || :I, 10 + MOD(:I, 100)); "
                        "INSERT INTO TADM_ORDERPRODUCTS (FID, FIDADM_ORDER, FIDPRODUCTS, FIDDIRECTORIES, FDIRNAME, "
                        "FNUMBER, FNAME, FQTY, FPRICE, FAMOUNT, FATTRLISTXML) VALUES (:I, %2, :I, 0, 'Раздел', "
                        "LPAD(:I, 9, '0'), 'Товар номер ' || :I, MOD(:I, 7) + 1, 10 + MOD(:I, 100), "
                        "(MOD(:I, 7) + 1) * (10 + MOD(:I, 100)), "
                        "'<attrlist><FPICTURE>p' || :I || '.jpg</FPICTURE><FSTATE>1</FSTATE></attrlist>'); "
                        "I = I + 1; END END")
                        .arg(lines)
                        .arg(documentId));
        Exec(&conn, QStringLiteral("ALTER SEQUENCE TADM_ORDERPRODUCTS RESTART WITH %1").arg(lines + 1));
        Exec(&conn, QStringLiteral("ALTER SEQUENCE TPRODUCTS RESTART WITH %1").arg(lines + 1));
        source.Load(&conn, documentId);
        source.UpdateTotals(&conn);

        // Opening the card, each run a fresh one.
        std::vector<double> open, fetch, made;
        for (int run = 0; run < runs; ++run) {
            QElapsedTimer timer;
            timer.start();
            kv::TfFormDocumetEdit* card = kv::ShowDocumentEdit(&conn, nullptr, documentId);
            card->ChildDoc()->resize(1200, 800);
            card->ChildDoc()->show();
            made.push_back(timer.nsecsElapsed() / 1e6);
            WaitLines(card);
            card->ChildDoc()->repaint();
            open.push_back(timer.nsecsElapsed() / 1e6);
            if (card->Lines()->Grid()->RowCount() != lines)
                throw std::runtime_error("the card lists another number of lines");
            delete card->ChildDoc();
            TVTGridDataThread::WaitForAll(10000);
            app.processEvents();
            fetch.push_back(kvbench::FetchSeconds(path, kv::BuildOrderLinesSQL(documentId)) * 1000);
        }
        std::fprintf(stderr, "card made and shown %.1f ms, lines read alone %.1f ms\n", kvbench::Median(made),
                     kvbench::Median(fetch));
        kvbench::Result("doc_card_open_ms", kvbench::Median(open), "ms");
        kvbench::Result("doc_lines_vs_fetch_ratio", kvbench::Median(open) / kvbench::Median(fetch));

        // One line's quantity, as the card writes it after its dialog, against one committed UPDATE.
        kv::TfFormDocumetEdit* card = kv::ShowDocumentEdit(&conn, nullptr, documentId);
        card->ChildDoc()->resize(1200, 800);
        card->ChildDoc()->show();
        WaitLines(card);
        TVTGrid* grid = card->Lines()->Grid();
        app.processEvents();
        constexpr int kEdits = 200;
        QElapsedTimer timer, part;
        double writing = 0, showing = 0;
        for (int i = 0; i < kEdits; ++i) {
            const int line = 1 + i % lines;
            const double qty = 2 + i % 5, price = 10 + line % 100;
            TVTGridDataClass* row = grid->FindRowByID(line);
            if (!row)
                throw std::runtime_error("the edited line is missing");
            // The user edits the focused row, which is in view.
            grid->FocusRow(row, false);
            app.processEvents();
            bool inserted = false;
            kv::TDocumentTotals totals;
            part.start();
            kv::SaveOrderLine(&conn, documentId, line, line, 0, QString(), QString(), QString(), QString(), QString(),
                              0, QString(), qty, price, inserted, QStringList(), &totals,
                              card->Lines()->KnownLineSums());
            writing += part.nsecsElapsed() / 1e6;
            part.start();
            card->Lines()->ShowEditedLine(row, qty, price, 0, totals);
            // The changed row, the footer and the totals painted as the event loop does it.
            app.processEvents();
            showing += part.nsecsElapsed() / 1e6;
            if (inserted)
                throw std::runtime_error("the edited line was not found");
        }
        const double edit = (writing + showing) / kEdits;
        std::fprintf(stderr, "of a line edit: line and totals written %.3f ms, shown %.3f ms\n", writing / kEdits,
                     showing / kEdits);
        timer.restart();
        for (int i = 0; i < kEdits; ++i) {
            auto q = kv::CreateNativeQuery(&conn);
            q->SetSQL(QStringLiteral("update tadm_orderproducts set fqty=:q where fid=:id"));
            q->SetParamFloatByName(QStringLiteral("q"), 2 + i % 5);
            q->SetParamIntegerByName(QStringLiteral("id"), 1 + i % lines);
            q->ExecSQL();
        }
        const double update = timer.nsecsElapsed() / 1e6 / kEdits;
        delete card->ChildDoc();
        TVTGridDataThread::WaitForAll(10000);
        app.processEvents();
        std::fprintf(stderr, "line edit %.3f ms, single update %.3f ms\n", edit, update);
        kvbench::Result("doc_line_edit_commit_ratio", edit / update);

        // A copy of the whole document into another type.
        std::vector<double> clone;
        for (int run = 0; run < runs; ++run) {
            timer.restart();
            std::unique_ptr<kv::TDocumentDataClass> copy = source.CloneDocument(&conn, 1);
            clone.push_back(timer.nsecsElapsed() / 1e6);
            if (!copy)
                throw std::runtime_error("the copy failed");
        }
        kvbench::Result("doc_clone_ms", kvbench::Median(clone), "ms");
        kv::AppUser().SetConnection(nullptr);
        conn.Disconnect();
    } catch (const std::exception& e) {
        std::fprintf(stderr, "doc_lines: %s\n", e.what());
        return 1;
    }
    kv::fb::ShutdownEngine();
    return 0;
}
