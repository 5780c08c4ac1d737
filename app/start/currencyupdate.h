#pragma once

// The update of the currency rates from the central bank's daily rate feed, run at start-up
// when switched on. It changes TCURRENCY only when the whole reply was read soundly, and only
// when the base currency is the rouble.

#include <QList>
#include <QString>

class THTTPRequest;

namespace kv {

class TNativeConnection;
class TAppConst;

// Where the feed lives: config.def key currency_rates_url, else the central bank's address.
QString CurrencyRatesAddress();

struct TCurrencyRate {
    QString CharCode;
    double Value = 0;   // roubles per one unit (the feed's value divided by its nominal)
};

// Reads the feed's ValCurs document. Answers false (and `rates` empty) for a text without
// ValCurs, a currency without CharCode or Value, or a value that is no number.
bool ParseCurrencyRates(const QString& text, QList<TCurrencyRate>& rates);

// One update, freeing itself when its request has completed.
class TCurrencyUpdate {
public:
    explicit TCurrencyUpdate(TNativeConnection* connection);
    ~TCurrencyUpdate();

    // Starts the request (or frees the object when there is no base currency).
    void Execute();
    // Completion in the user-interface thread; frees the object.
    void RequestDone(THTTPRequest* request);
    // Writes the rates of the reply; nothing when the base is not "RUB" or the reply is unsound.
    void ParseRates(const QString& text);

private:
    TNativeConnection* m_connection;
    TAppConst* m_const;
};

// Creates an update on the connection and starts it; returns at once.
void UpdateCurrencyRates(TNativeConnection* connection);

// Processes events until every started update has written its rates (or given up), at most
// `timeoutMs`; false when one is still running. The command mode ends only after this, since
// an update's result is applied in this thread.
bool WaitForCurrencyUpdates(int timeoutMs);

} // namespace kv
