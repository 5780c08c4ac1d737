// A document with 2,000 lines: its card opened until the lines are loaded, the lines' SELECT
// read through TNativeQuery alone, one line's quantity changed as the card does after its
// dialog (the line and the recomputed totals written, the row, the footer and the totals shown)
// against one committed single-row UPDATE, and a copy of the whole document. Arguments: lines
// (2,000), runs (5, the fewest).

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

// Pumps the event loop of this thread until the card's grid reports its lines loaded. A card
// without a grid fails at once, without waiting; one whose lines are still not loaded after 60
// seconds throws, which ends the benchmark with exit code 1.
void WaitLines(kv::TfFormDocumetEdit* card)
{
    TVTGrid* grid = card->Lines()->Grid();
    const QDeadlineTimer deadline(60000);
    // Both conditions count: no data thread may be left and the grid must say it is loaded, so
    // neither the moment before a load starts nor one still running passes for the end.
    while (grid && !(grid->DataThread() == nullptr && grid->DataLoaded()) && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 50);
    if (!grid || !grid->DataLoaded())
        throw std::runtime_error("the card's lines did not load");
}

} // namespace

int main(int argc, char** argv)
{
    // Set before QApplication is made, since Qt picks its platform there. A value already in the
    // environment wins, so the card can also be run on a real display.
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    // QApplication takes the locale from the environment on Unix; going back to "C" after it keeps
    // the decimal point in the printed figures.
    std::setlocale(LC_ALL, "C");
    // At least one line, because the edits below take their counters modulo this number. Text that
    // is no number gives 0 from atoi and so becomes 1.
    const int lines = argc > 1 ? std::max(1, std::atoi(argv[1])) : 2000;
    const int runs = argc > 2 ? std::atoi(argv[2]) : kvbench::kRuns;
    try {
        // Declared before the connection, so it is destroyed after it, on an exception too.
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
        // The block wrote its ids itself without drawing on the sequences, so both are moved past
        // the last one, to 2001 for 2,000 lines; otherwise later ids could collide with these
        // rows.
        Exec(&conn, QStringLiteral("ALTER SEQUENCE TADM_ORDERPRODUCTS RESTART WITH %1").arg(lines + 1));
        Exec(&conn, QStringLiteral("ALTER SEQUENCE TPRODUCTS RESTART WITH %1").arg(lines + 1));
        // The lines went in by plain SQL behind this object's back, so it is read again before its
        // totals are computed.
        source.Load(&conn, documentId);
        source.UpdateTotals(&conn);

        // Opening the card, each run a fresh one, beside the lines read alone.
        kvbench::TRuns open, fetch, made;
        kvbench::Rounds(runs, [&](const kvbench::TRound& r) {
            QElapsedTimer timer;
            timer.start();
            kv::TfFormDocumetEdit* card = kv::ShowDocumentEdit(&conn, nullptr, documentId);
            card->ChildDoc()->resize(1200, 800);
            card->ChildDoc()->show();
            // A reading on the way: the timer runs on, so the opening time below includes this
            // part.
            r.Add(made, timer.nsecsElapsed() / 1e6);
            WaitLines(card);
            // repaint() draws at once, which puts the painting of the loaded lines inside the
            // measured time.
            card->ChildDoc()->repaint();
            r.Add(open, timer.nsecsElapsed() / 1e6);
            if (card->Lines()->Grid()->RowCount() != lines)
                throw std::runtime_error("the card lists another number of lines");
            delete card->ChildDoc();
            // The closed card's threads and pending events are finished here, so they weigh
            // neither on the read below nor on the next round.
            TVTGridDataThread::WaitForAll(10000);
            app.processEvents();
            r.Add(fetch, kvbench::FetchSeconds(path, kv::BuildOrderLinesSQL(documentId)) * 1000);
        });
        std::fprintf(stderr, "card made and shown %.1f ms, lines read alone %.1f ms (medians)\n", made.Median(),
                     fetch.Median());
        kvbench::Result("doc_card_open_ms", open, "ms");
        kvbench::Result("doc_lines_vs_fetch_ratio", kvbench::Ratio(open, fetch));

        // One line's quantity, as the card writes it after its dialog, against one committed UPDATE;
        // a run is 40 of each.
        kv::TfFormDocumetEdit* card = kv::ShowDocumentEdit(&conn, nullptr, documentId);
        card->ChildDoc()->resize(1200, 800);
        card->ChildDoc()->show();
        WaitLines(card);
        TVTGrid* grid = card->Lines()->Grid();
        app.processEvents();
        constexpr int kEdits = 40;
        int edited = 0, updated = 0;
        kvbench::TRuns writing, showing;
        const kvbench::TPairRuns edits = kvbench::Interleave(
            [&] {
                QElapsedTimer part;
                double written = 0, shown = 0;
                for (int e = 0; e < kEdits; ++e, ++edited) {
                    const int line = 1 + edited % lines;
                    const double qty = 2 + edited % 5, price = 10 + line % 100;
                    TVTGridDataClass* row = grid->FindRowByID(line);
                    if (!row)
                        throw std::runtime_error("the edited line is missing");
                    // The user edits the focused row, which is in view.
                    grid->FocusRow(row, false);
                    // Scrolling and painting caused by the focus change happen before the clock
                    // starts.
                    app.processEvents();
                    // Taken from the row before the change, as the write below is given both the
                    // values shown and the new ones.
                    const kv::TOrderLineValues read{row->GetAsFloat(row->FieldIndexByName(QStringLiteral("FQTY"))),
                                                    row->GetAsFloat(row->FieldIndexByName(QStringLiteral("FPRICE")))};
                    part.start();
                    const kv::TOrderLineChange stored =
                        kv::ChangeOrderLine(&conn, documentId, line, read, {qty, price});
                    written += part.nsecsElapsed() / 1e6;
                    part.start();
                    // Shows the values and totals the write returned, not the ones asked for.
                    card->Lines()->ShowEditedLine(row, stored.line.qty, stored.line.price, 0, stored.totals);
                    // The changed row, the footer and the totals painted as the event loop does it.
                    app.processEvents();
                    shown += part.nsecsElapsed() / 1e6;
                }
                writing.Add(written / kEdits);
                showing.Add(shown / kEdits);
                return (written + shown) / kEdits;
            },
            [&] {
                QElapsedTimer timer;
                timer.start();
                for (int e = 0; e < kEdits; ++e, ++updated) {
                    // A new query for each update, so its creation and preparation are part of the
                    // reference time.
                    auto q = kv::CreateNativeQuery(&conn);
                    q->SetSQL(QStringLiteral("update tadm_orderproducts set fqty=:q where fid=:id"));
                    q->SetParamFloatByName(QStringLiteral("q"), 2 + updated % 5);
                    q->SetParamIntegerByName(QStringLiteral("id"), 1 + updated % lines);
                    q->ExecSQL();
                }
                return timer.nsecsElapsed() / 1e6 / kEdits;
            },
            runs);
        delete card->ChildDoc();
        TVTGridDataThread::WaitForAll(10000);
        app.processEvents();
        // The medians are taken separately, so the two parts need not add up to the whole edit.
        std::fprintf(stderr, "of a line edit: line and totals written %.3f ms, shown %.3f ms; line edit %.3f ms, "
                     "single update %.3f ms (medians)\n",
                     writing.Median(), showing.Median(), edits.a.Median(), edits.b.Median());
        kvbench::Result("doc_line_edit_commit_ratio", edits.Ratio());

        // A copy of the whole document into another type.
        const kvbench::TRuns clone = kvbench::Repeat(
            [&] {
                QElapsedTimer timer;
                timer.start();
                std::unique_ptr<kv::TDocumentDataClass> copy = source.CloneDocument(&conn, 1);
                // Read before the check and before the copy is freed on return, so neither is
                // counted.
                const double ms = timer.nsecsElapsed() / 1e6;
                if (!copy)
                    throw std::runtime_error("the copy failed");
                return ms;
            },
            runs);
        kvbench::Result("doc_clone_ms", clone, "ms");
        // The application user lets go of the connection before it is closed.
        kv::AppUser().SetConnection(nullptr);
        conn.Disconnect();
    } catch (const std::exception& e) {
        std::fprintf(stderr, "doc_lines: %s\n", e.what());
        return 1;
    }
    // Comes after the try block, when the connection and the other locals in it have been
    // destroyed.
    kv::fb::ShutdownEngine();
    return 0;
}
