// The catalog search window on 100,000 products in 1,000 categories with a group attribute,
// offscreen:
// - a word search of two words (about 5 % of the products hit), text handed over to rows loaded;
// - that load against the same SELECT with its parameters fetched alone (price columns read);
// - a condition search (group attribute CONTAINING and name LIKE) against its SELECT alone;
// - the longest stall of the user-interface thread during the word search.
// Each figure is the median of five runs after a warm-up, the window and the fetch alone in turns.

#include "app/config/appconst.h"
#include "app/config/applicationuser.h"
#include "app/data/unativesqlfirebird.h"
#include "app/data/uvtgridviewport.h"
#include "app/uattrsetup.h"
#include "bench/benchsupport.h"
#include "bench/benchwindow.h"
#include "catalog/data/productsearch.h"
#include "catalog/data/udbproducts.h"
#include "catalog/filter/ffiltereditor.h"
#include "catalog/search/uformproductssearch.h"
#include "grid/uvtgrid.h"

#include <QApplication>
#include <QDeadlineTimer>
#include <QTimer>

#include <algorithm>
#include <cstdio>

using namespace kv;

namespace {

// Products are spread as 1 + MOD(I, 1000), so the default 100,000 put 100 in each category.
constexpr int kCategories = 1000;
// One id serves three places that must agree: the viewport added in Fill, ProductViewportId in
// main and the query made in FetchAlone.
constexpr int kView = 7;

using kvbench::Exec;

// Every 20th product is a "красный стол", the next ones have only one of the words.
QString Fill(TNativeConnection* c, int products)
{
    // The attribute has to exist before the products, since its ID goes into each product's
    // FATTRLISTXML and its FieldName into the expression returned below.
    TAttrSetupItem* color = AddNewAttribute(c, QStringLiteral("Цвет"), adtString, atGroup, QString());
    Exec(c, QStringLiteral("EXECUTE BLOCK AS DECLARE I INTEGER = 1; BEGIN WHILE (I <= %1) DO BEGIN "
                           "INSERT INTO TDIRECTORIES (FID, FPARENT, FNAME) VALUES (:I, 0, 'Раздел ' || :I); "
                           "I = I + 1; END END")
                .arg(kCategories));
    // Product 20 becomes 'Красный стол 20' in category 21, priced 7.40 (740 / 100.0), with colour
    // 'синий' as MOD(20, 7) is 6. Product 42 is 'Белый стол 42' with colour 'красный': it has both
    // words, but only one in the name, and the hit count checked in main leaves it out.
    Exec(c, QStringLiteral("EXECUTE BLOCK AS DECLARE I INTEGER = 1; BEGIN WHILE (I <= %1) DO BEGIN "
                           "INSERT INTO TPRODUCTS (FID, FIDDIRECTORIES, FNUMBER, FNAME, FPRICE, FATTRLISTXML) VALUES "
                           "(:I, 1 + MOD(:I, %2), LPAD(:I, 9, '0'), "
                           "DECODE(MOD(:I, 20), 0, 'Красный стол ', 1, 'Красный стул ', 2, 'Белый стол ', 'Товар ') || :I, "
                           "MOD(:I * 37, 100000) / 100.0, '%3~t' || DECODE(MOD(:I, 7), 0, 'красный', 'синий')); "
                           "I = I + 1; END END")
                .arg(products)
                .arg(kCategories)
                .arg(color->ID));
    auto* view = new TVTGridViewport;
    view->ID = kView;
    view->DocType = -1;
    for (const char* field : {"FNUMBER", "FNAME", "FPRICE"}) {
        auto* column = new TVTGridViewportColumn;
        column->FieldName = QLatin1String(field);
        column->Title = column->FieldName;
        column->Width = 120;
        column->UserWidth = true;
        view->AddColumn(column);
    }
    VTGridViewports().Add(view);
    // The expression lacks its first two letters: the condition in main puts "GE" before it, which
    // makes GETATTRASSTRING. The alias P must be the one the search SELECT gives the products.
    return QStringLiteral("TATTRASSTRING(P.FATTRLISTXML,'") + color->FieldName + QStringLiteral("')");
}

// Returns milliseconds from creating the query to closing it. The query object is destroyed after
// the time is taken, so that cost stays out.
double FetchAlone(TNativeConnection* c, const QString& sql, const QStringList& words, bool ownAttachment = false)
{
    QElapsedTimer timer;
    timer.start();
    auto q = CreateProductListQuery(c, kView, ownAttachment);
    q->SetSQL(sql);
    SetProductSearchParams(*q, words);
    q->Open();
    const qint64 sink = kvbench::ReadEveryField(*q);
    q->Close();
    // Using the sum keeps the compiler from dropping the reads; at worst a stray space goes to
    // stderr.
    if (sink == 42)
        std::fprintf(stderr, " ");
    return timer.nsecsElapsed() / 1e6;
}

using kvbench::WaitFor;
using kvbench::WaitLoaded;

} // namespace

int main(int argc, char** argv)
{
    // Qt picks its platform plugin while QApplication is constructed, so this must come first.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    // On Unix, QApplication takes the locale from the environment; setting "C" afterwards keeps a
    // point as the decimal sign in the printed figures.
    std::setlocale(LC_ALL, "C");
    const int products = argc > 1 ? std::atoi(argv[1]) : 100000;
    try {
        // Declared before the connection so that it is destroyed after it, and the database file
        // outlives its user.
        QTemporaryDir dir;
        TNativeConnectionFirebird c;
        kvbench::OpenUpgradedCopy(dir, c, QStringLiteral("search.fdb"));
        AppUser().SetConnection(&c);
        AppUser().SetUserType(0);
        AppConst().ProductViewportId = kView;
        const QString colorField = Fill(&c, products);

        TfFormProductSearch* form = OpenProductSearch(&c);
        form->resize(1000, 700);
        // The window's first load ends here, so it can't overlap the first timed search.
        WaitLoaded(form->TplGrid);
        const QStringList words{QStringLiteral("красный"), QStringLiteral("стол")};

        // The word search, with the longest stall of the user-interface thread.
        QElapsedTimer sinceTick;
        double stall = 0;
        QTimer ticker;
        ticker.setInterval(2);
        // Ticks arrive only while this thread handles events, so a blocked thread shows as a long
        // gap between two of them. An idle thread still reads about 2 ms, the ticker's interval.
        QObject::connect(&ticker, &QTimer::timeout, [&] {
            stall = std::max(stall, sinceTick.nsecsElapsed() / 1e6);
            sinceTick.restart();
        });
        kvbench::TRuns search, fetch, inCall, ownFetch, stalls;
        int hits = 0;
        kvbench::Rounds(kvbench::kRuns, [&](const kvbench::TRound& r) {
            QElapsedTimer timer;
            stall = 0;
            // Restarted each round, or the bare fetches of the round before would count as a
            // stall.
            sinceTick.start();
            ticker.start();
            timer.start();
            form->SetSearchText(QStringLiteral("красный  стол"));
            // Time spent inside the call itself; the search figure below runs on from the same
            // start until the grid has loaded.
            r.Add(inCall, timer.nsecsElapsed() / 1e6);
            WaitLoaded(form->Grid);
            r.Add(search, timer.nsecsElapsed() / 1e6);
            ticker.stop();
            r.Add(stalls, stall);
            hits = form->Grid->RowCount();
            // The same SELECT is read twice, on the shared connection and then on an attachment of
            // its own. Only the first goes into the ratio.
            r.Add(fetch, FetchAlone(&c, form->BuildSearchSQL(words, QString(), nullptr), words));
            r.Add(ownFetch, FetchAlone(&c, form->BuildSearchSQL(words, QString(), nullptr), words, true));
        });
        // With 100,000 products this expects 5,000 hits, taken from the last round.
        if (hits != products / 20)
            throw std::runtime_error("wrong number of hits");
        kvbench::Result("search_words_ms", search, "ms");
        kvbench::Result("search_words_vs_fetch_ratio", kvbench::Ratio(search, fetch));
        kvbench::Result("search_ui_stall_ms", stalls, "ms");
        std::fprintf(stderr, "words: %d rows, window %.1f ms (%.1f ms in the call), fetch alone %.1f ms, on an attachment of its own %.1f ms (medians)\n",
                     hits, search.Median(), inCall.Median(), fetch.Median(), ownFetch.Median());

        // The condition search.
        const QString condition =
            QStringLiteral(" (SELECT ARESULT FROM GE") + colorField + QStringLiteral(") CONTAINING 'крас' AND P.FNAME LIKE '%стол%'");
        form->FilterEditor->SetWhereText(condition);
        // The window searches by what the editor holds, while the bare fetch gets the string
        // itself. If the two differed, the ratio would compare different queries.
        if (form->FilterEditor->GetWhereText() != condition)
            throw std::runtime_error("the builder does not hold the condition");
        // The data hold two matches in every 140 products, the 42nd and the 140th: the colour
        // needs a multiple of 7, the name a remainder of 0 or 2 by 20.
        const kvbench::TPairRuns byCondition = kvbench::Interleave(
            [&] {
                QElapsedTimer timer;
                timer.start();
                form->aSearch->trigger();
                WaitLoaded(form->Grid);
                return timer.nsecsElapsed() / 1e6;
            },
            [&] { return FetchAlone(&c, form->BuildSearchSQL({}, condition, nullptr), {}); });
        kvbench::Result("search_condition_vs_fetch_ratio", byCondition.Ratio());
        std::fprintf(stderr, "condition: %d rows, window %.1f ms, fetch alone %.1f ms (medians)\n",
                     form->Grid->RowCount(), byCondition.a.Median(), byCondition.b.Median());
        // The form goes while its connection is still alive, then the global user drops its
        // pointer to c, a local that ends with this block.
        delete form;
        AppUser().SetConnection(nullptr);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "catalog_search: %s\n", e.what());
        return 1;
    }
    return 0;
}
