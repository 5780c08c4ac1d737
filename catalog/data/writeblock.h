#pragma once

// Statements of one unit of work sent together: each statement's markers (":name") replaced by
// its values written out (texts quoted, numbers as they are), the statements collected into
// EXECUTE BLOCK texts of the size the server takes. One block costs one round trip where its
// statements would each cost their own.

#include <QString>
#include <QVariant>

#include <initializer_list>
#include <utility>

namespace kv {

class TNativeQuery;

using TWriteValues = std::initializer_list<std::pair<QString, QVariant>>;

// Runs the statement on the query with its markers bound to the values (int, qint64, double
// or text); a marker without a value is sent as NULL.
void ExecBound(TNativeQuery& query, const QString& sql, TWriteValues values);

class TWriteBlock {
public:
    // Adds the statement, its values written out; sends what was collected first when the
    // statement would not fit. Raises EDatabaseError for a number that has no text (not finite).
    void Add(TNativeQuery& query, const QString& sql, TWriteValues values);
    // Sends what was collected as one block (nothing when empty) and empties it, also when
    // the server refuses it.
    void Send(TNativeQuery& query);
    int Statements() const { return m_statements; }

private:
    QString m_text;
    qsizetype m_bytes = 0;
    int m_statements = 0;
};

} // namespace kv
