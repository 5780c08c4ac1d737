/*
 * Fetches the currency rates over HTTP and stores them in TCURRENCY. UpdateCurrencyRates creates a
 * TCurrencyUpdate, whose Execute starts the request; the completion call reaches RequestDone,
 * which passes a good reply to ParseRates and then deletes the object. ParseCurrencyRates reads
 * the whole reply before a single row is updated. gPending counts the living update objects, which
 * is how WaitForCurrencyUpdates knows that the work has ended.
 */
#include "app/start/currencyupdate.h"

#include "app/config/appconst.h"
#include "app/config/appfolders.h"
#include "app/data/unativesqlfirebird.h"
#include "app/routines.h"
#include "app/applog.h"
#include "app/start/commandmode.h"
#include "app/uhttprequest.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QXmlStreamReader>

#include <atomic>

namespace kv {

namespace {
const char* const kDefaultRatesAddress = "https://www.cbr.ru/scripts/XML_daily.asp";
} // namespace

QString CurrencyRatesAddress()
{
    const QString address = ReadConfigDef(QStringLiteral("currency_rates_url"));
    return address.isEmpty() ? QString::fromLatin1(kDefaultRatesAddress) : address;
}

bool ParseCurrencyRates(const QString& reply, QList<TCurrencyRate>& rates)
{
    // Cleared at once and filled only after the last check, so each false answer leaves the caller
    // an empty list.
    rates.clear();
    QString text = reply;
    // The reader takes the text as it is; the declared code page has already been applied.
    static const QString k1251 = QStringLiteral("encoding=\"windows-1251\"");
    if (text.contains(k1251, Qt::CaseInsensitive))
        text.replace(k1251, QStringLiteral("encoding=\"utf-8\""), Qt::CaseInsensitive);

    QXmlStreamReader xml(text);
    if (!xml.readNextStartElement() || xml.name() != QLatin1String("ValCurs"))
        return false;
    QList<TCurrencyRate> read;
    // The outer loop steps through the currencies, the inner one through the fields of one
    // currency. Each ends at the closing tag of its own level, provided the body has consumed the
    // child it was given.
    while (xml.readNextStartElement()) {
        QString code, value, nominal;
        bool hasCode = false, hasValue = false;
        while (xml.readNextStartElement()) {
            const auto name = xml.name();
            if (name == QLatin1String("CharCode")) {
                code = xml.readElementText().trimmed();
                hasCode = true;
            } else if (name == QLatin1String("Value")) {
                value = xml.readElementText().trimmed();
                hasValue = true;
            } else if (name == QLatin1String("Nominal")) {
                nominal = xml.readElementText().trimmed();
            } else {
                // Without the skip the next step would descend into the unknown field and take its
                // end for the end of the currency.
                xml.skipCurrentElement();
            }
        }
        if (!hasCode || !hasValue || code.isEmpty())
            return false;
        double number = 0;
        if (!TryStrToFloatAnySep(value, number) || number <= 0)
            return false;
        // Some currencies are quoted per 10 or 100 units.
        if (!nominal.isEmpty()) {
            double units = 0;
            if (!TryStrToFloatAnySep(nominal, units) || units <= 0)
                return false;
            // A value of 50 with a nominal of 10 becomes 5 per unit; a missing or empty nominal
            // counts as 1.
            number /= units;
        }
        read.append({code, number});
    }
    // The loops stop on broken XML just as they do on a closing tag, so only this test tells a
    // cut-off reply from a complete one.
    if (xml.hasError())
        return false;
    rates = read;
    return true;
}

namespace {
std::atomic<int> gPending{0};
} // namespace

// Counted from construction, before any request exists, so a wait begun right after the start
// can't miss it. A null connection gives a null m_const, and Execute then frees the object without
// a request.
TCurrencyUpdate::TCurrencyUpdate(TNativeConnection* connection)
    : m_connection(connection)
    , m_const(connection ? connection->FindObject<TAppConst>(QStringLiteral("const")) : nullptr)
{
    ++gPending;
}

TCurrencyUpdate::~TCurrencyUpdate()
{
    --gPending;
}

bool WaitForCurrencyUpdates(int timeoutMs)
{
    QDeadlineTimer deadline(timeoutMs);
    // Events must be processed here, since the completion runs in this thread and would never
    // arrive during a plain sleep. Other pending handlers may run meanwhile too.
    while (gPending.load() > 0 && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    return gPending.load() == 0;
}

// The object must come from `new` and must not be touched by the caller afterwards, as it may
// already have deleted itself.
void TCurrencyUpdate::Execute()
{
    if (!m_const || m_const->BaseCurrencyCode.isEmpty()) {
        delete this;
        return;
    }
    auto* request = new THTTPRequest(QStringLiteral("GET"));
    request->SetURL(CurrencyRatesAddress());
    // The thread starts itself and frees itself and the request after the completion call.
    new THTTPRequestThread(request, [this](THTTPRequestThread*, THTTPRequest* done) { RequestDone(done); });
}

void TCurrencyUpdate::RequestDone(THTTPRequest* request)
{
    // Only status 200 is applied. In the message, a null request or a status of 0 or below reads
    // as no answer.
    if (request && request->GetStatusCode() == 200)
        ParseRates(request->GetResultText());
    // A scheduled run's log says that its rates stayed as they were; the window shows nothing.
    else if (!GuiMode)
        AppLog().Add(QStringLiteral("Курсы валют не обновлены: сервер %1 %2.")
                         .arg(CurrencyRatesAddress(),
                              request && request->GetStatusCode() > 0
                                  ? QStringLiteral("ответил кодом %1").arg(request->GetStatusCode())
                                  : QStringLiteral("не ответил")));
    delete this;
}

void TCurrencyUpdate::ParseRates(const QString& text)
{
    // The feed's values are roubles per unit, so they would be wrong against another base
    // currency.
    if (!m_const || m_const->BaseCurrencyCode != QLatin1String("RUB") || !m_connection)
        return;
    QList<TCurrencyRate> rates;
    if (!ParseCurrencyRates(text, rates))
        return;
    // An exception must not leave this method: RequestDone would then skip its delete, and
    // gPending would stay above zero until the wait times out.
    try {
        // Values travel as parameters; nothing of the reply becomes SQL text.
        std::unique_ptr<TNativeQuery> query = CreateNativeQuery(m_connection);
        query->SetSQL(QStringLiteral("UPDATE TCURRENCY SET FVALUE=:fvalue WHERE FCHARCODE=:fcharcode"));
        // The one statement is run again with new parameters for each rate. A code absent from the
        // table matches no row, so currencies are never added.
        for (const TCurrencyRate& rate : rates) {
            query->SetParamStringByName(QStringLiteral("fvalue"), FloatToStrPoint(rate.Value));
            query->SetParamStringByName(QStringLiteral("fcharcode"), rate.CharCode);
            query->ExecSQL();
        }
    } catch (const std::exception&) {
        // A failing update leaves the remaining rates as they were; nothing is shown.
    }
}

void UpdateCurrencyRates(TNativeConnection* connection)
{
    (new TCurrencyUpdate(connection))->Execute();
}

} // namespace kv
