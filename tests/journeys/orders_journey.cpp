// Clients and orders: a client, a new order for it with two lines, a quantity changed, a state
// changed with its history, the order printed to its preview and to PDF, the order closed and
// reopened from the journal.

#include "tests/journeys/journey.h"

#include "app/main/fmain.h"
#include "controls/fbasechildform.h"
#include "controls/ueditbtnex.h"
#include "grid/uvtgrid.h"

#include <QAbstractSpinBox>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QTextEdit>
#include <QAction>
#include <QApplication>
#include <QLineEdit>
#include <QMdiArea>
#include <QMenu>
#include <QPlainTextEdit>
#include <QRegularExpression>
#include <QTest>

namespace kvtest {
namespace {

// A text as the desktop shows it, "_" standing for its group separator.
QString Grouped(const char* text)
{
    return QString::fromUtf8(text).replace(QLatin1Char('_'), QLocale().groupSeparator());
}

class OrdersJourney : public Journey {
protected:
    void SetUp() override
    {
        // The shop's catalog and its order states exist already (the catalog journey makes its own).
        SqlExec(folder.database(), "insert into tdirectories (fid, fparent, fname) values (1, 0, 'Инструмент')");
        SqlExec(folder.database(), "insert into tproducts (fid, fiddirectories, fnumber, fname, fprice) "
                                   "values (101, 1, 'D-1', 'Дрель', 1500)");
        SqlExec(folder.database(), "insert into tproducts (fid, fiddirectories, fnumber, fname, fprice) "
                                   "values (102, 1, 'S-2', 'Шуруповёрт', 4590.5)");
        // Through its sequence, as the program makes a state: it is state 1.
        SqlExec(folder.database(), "insert into torder_state (fid, fname) values (gen_id(torder_state, 1), 'Оплачен')");
    }

    // A product chosen in the catalog the order card opens: its category, its row, "Выбрать".
    // The line comes with a quantity of 1. A card changed since its last save asks to save
    // first; the user answers "Да".
    void AddLine(const QString& orderId, int productId, bool asksToSave)
    {
        std::shared_ptr<bool> asked;
        if (asksToSave)
            asked = WhenDialog([](QWidget* dialog) {
                if (auto* yes = dialog->findChild<QAction*>(QStringLiteral("aYes")))
                    yes->trigger();
            });
        Press("aAddProduct");
        if (asked) {
            EXPECT_TRUE(*asked) << "the changed card asks to save";
        }
        ExpectActiveTab(QStringLiteral("Каталог товаров"));
        ClickItem(InTab<QAbstractItemView>("vstCategory"), QStringLiteral("Инструмент"));
        ClickRow(ListInTab("FRAME_PRODUCTS_SELECT_select"), productId);
        Press("aSelectCatalogProduct");
        const QString line = "select count(*) from tadm_orderproducts where fidadm_order = " + orderId
                             + " and fidproducts = " + QString::number(productId);
        EXPECT_TRUE(QTest::qWaitFor([&] { return Value(line) == "1"; })) << "the line of " << productId;
    }

    // The order chosen in the journal and "Изменить": its card with the client, the two lines and
    // the total the journey gave it.
    void ReopenOrder(const QString& orderId, const QString& orderCaption)
    {
        ClickRow(ListInTab(), orderId.toInt());
        Press("aEditDocument");
        ExpectActiveTab(orderCaption.left(orderCaption.indexOf(QLatin1Char('('))));
        EXPECT_EQ(InTab<kv::TEditButtonEx>("EditCustomer")->Text(), QStringLiteral("ООО Ромашка"));
        TVTGrid* lines = ListInTab("gridProducts");
        ASSERT_NE(lines, nullptr);
        EXPECT_EQ(lines->RowCount(), 2);
        EXPECT_EQ(InTab<kv::TEditButtonEx>("EditTotal")->Text().section(QLatin1Char(' '), 0, 0),
                  Grouped("1_537,50"));
    }
};

TEST_F(OrdersJourney, AClientAnOrderWithTwoLinesAStateAndTheOrderReopened)
{
    StartProgram();
    Screenshot(QStringLiteral("01-start"));

    // The client journal, a new client named in its card and saved.
    OpenClientJournal();
    Press("aAddClient");
    ExpectActiveTab(QStringLiteral("Карточка клиента"));
    Type(InTab<QWidget>("EditName"), QStringLiteral("ООО Ромашка"));
    // A site address pasted longer than its column: cut to it, and said.
    {
        const auto said = std::make_shared<QStringList>();
        QLineEdit* site = InTab<kv::TEditButtonEx>("EditHTTP")->Edit();
        const QString pasted = QStringLiteral("https://romashka.ru/") + QString(300, QLatin1Char('a'));
        auto cut = WhenMessage(QStringLiteral("02-client-site-cut"), said);
        PasteOver(site, pasted);
        ASSERT_TRUE(QTest::qWaitFor([&] { return *cut; })) << "the cut is said";
        EXPECT_EQ(*said, QStringList{QStringLiteral("Внимание: ") + kv::CutValueText(QStringLiteral("Сайт"), pasted, 250)});
        EXPECT_EQ(site->text(), pasted.left(250));
        BackToMainWindow();
    }
    Press("aOK");
    const QString clientId = Value("select fid from tadm_clients where fname = 'ООО Ромашка'");
    ASSERT_FALSE(clientId.isEmpty()) << "the client is saved";
    EXPECT_EQ(Value("select char_length(fhttp) from tadm_clients where fid = " + clientId), "250");
    Screenshot(QStringLiteral("02-client-card"));
    Press("aCancel");
    ExpectActiveTab(QStringLiteral("Журнал клиентов"));

    // The order journal and a new order: its card is the tab the user sees.
    // The order journal from the main menu's "Журнал заказов".
    Main()->aButtonOrders->trigger();
    Screenshot(QStringLiteral("02b-orders"));
    ExpectActiveTab(QStringLiteral("Журнал заказов"));
    Press("aAddDocument");
    ExpectActiveTab(QStringLiteral("Заказ №"));
    const QString orderId = Value("select max(fid) from tadm_order where fidadm_doctype = 0");
    ASSERT_FALSE(orderId.isEmpty());
    const QString orderCaption = ActiveTabCaption();

    // The client chosen through the picker; the choice returns to the card.
    auto* customer = InTab<kv::TEditButtonEx>("EditCustomer");
    ASSERT_NE(customer, nullptr);
    QTest::mouseClick(customer->Button(), Qt::LeftButton);
    ExpectActiveTab(QStringLiteral("Журнал клиентов"));
    ClickRow(ListInTab(), clientId.toInt());
    Press("aSelectClient");
    ExpectActiveTab(QStringLiteral("Заказ №"));
    EXPECT_EQ(customer->Text(), QStringLiteral("ООО Ромашка"));

    // Two lines, each chosen in the catalog; the choice returns to the card.
    AddLine(orderId, 101, true);   // the client chosen changed the card
    ExpectActiveTab(QStringLiteral("Заказ №"));
    AddLine(orderId, 102, false);
    ExpectActiveTab(QStringLiteral("Заказ №"));
    EXPECT_EQ(Rows("select fidproducts, fqty, fprice, famount from tadm_orderproducts where fidadm_order = " + orderId
                   + " order by fidproducts"),
              (std::vector<QStringList>{{"101", "1.00", "1500.00", "1500.00"}, {"102", "1.00", "4590.50", "4590.50"}}));
    TVTGrid* lines = ListInTab("gridProducts");
    ASSERT_NE(lines, nullptr);
    EXPECT_TRUE(QTest::qWaitFor([&] { return lines->RowCount() == 2; })) << "the card lists both lines";
    Screenshot(QStringLiteral("03-order-lines"));

    // The quantity and the price of the second line changed in its dialog, the price typed with a
    // decimal comma: the line holds exactly what was typed, the amount follows.
    const QString secondLine =
        Value("select fid from tadm_orderproducts where fidproducts = 102 and fidadm_order = " + orderId);
    ASSERT_FALSE(secondLine.isEmpty());
    ClickRow(lines, secondLine.toInt());
    auto qtySeen = WhenDialog([](QWidget* dialog) {
        Type(dialog->findChild<QAbstractSpinBox*>(QStringLiteral("eQuantity")), QStringLiteral("3"));
        Type(dialog->findChild<QAbstractSpinBox*>(QStringLiteral("ePrice")), QStringLiteral("12,5"));
        EXPECT_EQ(dialog->findChild<QAbstractSpinBox*>(QStringLiteral("ePrice"))->text(), QStringLiteral("12,5"))
            << "the field keeps what is typed";
        PressIn(dialog, "aOK");
    });
    Press("aCartEditQty");
    EXPECT_TRUE(QTest::qWaitFor([&] { return *qtySeen; })) << "the quantity dialog";
    EXPECT_TRUE(QTest::qWaitFor([&] {
        return Rows("select fqty, fprice, famount from tadm_orderproducts where fid = " + secondLine)
               == std::vector<QStringList>{{"3.00", "12.50", "37.50"}};
    })) << "the line holds the quantity and the price typed";
    EXPECT_EQ(InTab<kv::TEditButtonEx>("EditTotal")->Text().section(QLatin1Char(' '), 0, 0), Grouped("1_537,50"));

    // A new state with a comment; the history keeps it and the card's history lists it.
    auto stateSeen = WhenDialog([](QWidget* dialog) {
        auto* states = dialog->findChild<TVTGrid*>(QStringLiteral("orderstatuslist"));
        ASSERT_NE(states, nullptr);
        ClickRow(states, 1);
        Type(dialog->findChild<QPlainTextEdit*>(QStringLiteral("EditComments")), QStringLiteral("оплата получена"));
        PressIn(dialog, "aOK");
    });
    Press("aNewState");
    EXPECT_TRUE(QTest::qWaitFor([&] { return *stateSeen; })) << "the state dialog";
    EXPECT_TRUE(QTest::qWaitFor([&] { return Value("select fsatus from tadm_order where fid = " + orderId) == "1"; }));
    EXPECT_EQ(Rows("select fidorder_state, fdata from tadmorder_state_histroy where fidadmorder = " + orderId
                   + " order by fid desc rows 1"),
              (std::vector<QStringList>{{"1", "оплата получена"}}));
    auto* history = InTab<QTextEdit>("HistoryView");
    ASSERT_NE(history, nullptr);
    // Shown once the order's write is heard.
    EXPECT_TRUE(QTest::qWaitFor([&] { return history->toPlainText().contains(QStringLiteral("Оплачен")); }))
        << history->toPlainText().toStdString();
    EXPECT_TRUE(history->toPlainText().contains(QStringLiteral("оплата получена")));
    Screenshot(QStringLiteral("04-order-state"));

    // Printed: the report chosen, its preview is the tab shown, then exported to PDF.
    // The printed order shows the money as the screens do: the price typed, the line's amount and
    // the total with two decimals and grouping, the quantities whole.
    const QStringList printed = PrintOrder();
    Screenshot(QStringLiteral("05-order-preview"));
    for (const char* text : {"12,50", "37,50", "1_500,00", "Итого: 1_537,50", "3"}) {
        SCOPED_TRACE(text);
        EXPECT_TRUE(printed.contains(Grouped(text)))
            << printed.join(QLatin1Char('|')).toStdString();
    }
    const QString pdf = folder.dataDir() + QStringLiteral("/заказ.pdf");
    auto saveSeen = WhenFileDialog(pdf);
    Press("aExportPDF");
    EXPECT_TRUE(QTest::qWaitFor([&] { return *saveSeen; })) << "the save dialog";
    EXPECT_TRUE(QTest::qWaitFor([&] { return QFileInfo(pdf).size() > 0; }, 20000)) << "the PDF file";
    QFile file(pdf);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray bytes = file.readAll();
    EXPECT_TRUE(bytes.startsWith("%PDF-"));
    EXPECT_TRUE(QString::fromLatin1(bytes).contains(QRegularExpression(QStringLiteral("/Type\\s*/Page[^s]"))))
        << "a page in the PDF";
    Press("aClose");
    ExpectActiveTab(QStringLiteral("Заказ №"));

    // Closed (printing saved it): the journal, the tab left of the card, is the one shown.
    Press("aCancel");
    ExpectActiveTab(QStringLiteral("Журнал заказов"));
    EXPECT_EQ(Value("select fidadm_clients from tadm_order where fid = " + orderId), clientId);
    EXPECT_EQ(Value("select famount from tadm_order where fid = " + orderId), "1537.50");

    // Reopened from the journal: the same order, its client, its two lines and its total.
    ReopenOrder(orderId, orderCaption);
    Screenshot(QStringLiteral("06-order-reopened"));
    Press("aCancel");
    ExpectActiveTab(QStringLiteral("Журнал заказов"));

    // After a restart the order is there as it was left: its client, lines, total and state.
    StopProgram();
    StartProgram();
    Main()->aButtonOrders->trigger();
    ExpectActiveTab(QStringLiteral("Журнал заказов"));
    ReopenOrder(orderId, orderCaption);
    auto* stateHistory = InTab<QTextEdit>("HistoryView");
    ASSERT_NE(stateHistory, nullptr);
    EXPECT_TRUE(stateHistory->toPlainText().contains(QStringLiteral("оплата получена")));
    Screenshot(QStringLiteral("07-order-after-restart"));
}

// An order copied into an invoice from its card: «Копировать» offers the other document types,
// the question names the one chosen as the text it is (a type named with markup), and the copy
// opens in a card of its own, stored with the order's note.
TEST_F(OrdersJourney, AnOrderCopiedIntoAnInvoiceOpensInItsOwnCard)
{
    SqlExec(folder.database(), "update tadm_doctype set fdocname = 'Счет <i>2026</i>' where fid = 1");
    StartProgram();
    Main()->aButtonOrders->trigger();
    ExpectActiveTab(QStringLiteral("Журнал заказов"));
    Press("aAddDocument");
    ExpectActiveTab(QStringLiteral("Заказ №"));
    const QString orderId = Value("select max(fid) from tadm_order where fidadm_doctype = 0");
    Type(InTab<QPlainTextEdit>("OrderAnnotation"), QStringLiteral("Доставить к 10:00"));

    const TDialogSaid asked = WhenAnswered("aYes");
    Press("aCloneDocument");
    QMenu* menu = nullptr;
    ASSERT_TRUE(QTest::qWaitFor([&] {
        menu = ActiveForm()->findChild<QMenu*>(QStringLiteral("CloneDocumentPopupMenu"));
        return menu && menu->isVisible();
    })) << "the copy's menu shows";
    QAction* invoice = nullptr;
    for (QAction* a : menu->actions())
        if (a->data().toInt() == 1)
            invoice = a;
    ASSERT_NE(invoice, nullptr);
    EXPECT_EQ(invoice->text(), QStringLiteral("Счет <i>2026</i>"));
    QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(invoice).center());
    ASSERT_TRUE(QTest::qWaitFor([&] { return *asked.seen; })) << "the copy is asked for";
    EXPECT_TRUE(asked.text->contains(QStringLiteral("Счет &lt;i&gt;2026&lt;/i&gt;"))) << asked.text->toStdString();

    ExpectActiveTab(QStringLiteral("Счет <i>2026</i> №"));
    EXPECT_EQ(Rows("select fannotation from tadm_order where fidadm_doctype = 1 and fid > " + orderId),
              (std::vector<QStringList>{{QStringLiteral("Доставить к 10:00")}}));
    Screenshot(QStringLiteral("06-order-copied-into-invoice"));
}

} // namespace
} // namespace kvtest
