#pragma once

// The connection and query layer every table of the program is read and written through:
// an abstract connection that is also a registry of named process-wide objects, and a
// forward-reading query with named parameters, typed field access by index or by name and
// an optional calculated-row hook. The Firebird implementation is in unativesqlfirebird.h;
// in-memory record sources derive from TNativeQuery and are read exactly like a database query.

#include <QDateTime>
#include <QMap>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <typeindex>
#include <vector>

namespace Firebird {
class IAttachment;
class ITransaction;
} // namespace Firebird

namespace kv {

class TNativeConnection;
class TNativeQuery;

// Every failure of the database layer. what() carries the text in UTF-8.
class EDatabaseError : public std::runtime_error {
public:
    explicit EDatabaseError(const QString& message);
    QString Message() const { return QString::fromUtf8(what()); }
};

// The one process-wide lock of the layer. It serialises query construction, every Open,
// every ExecSQL with its whole transaction and every generator request; fetching rows runs
// outside it. Re-entrant for the thread that holds it.
std::recursive_timed_mutex& QueryLock();

// Value kind of a result column.
enum TFieldKind : std::int32_t { fkText = 0, fkInteger = 1, fkFloat = 2, fkDateTime = 3 };
// For fkDateTime: which part the column carries.
enum TFieldDateKind : std::uint8_t { dkDateTime = 0, dkDate = 1, dkTime = 2 };

// Dates travel as day numbers: days since 30.12.1899, the time of day as the fraction.
double DateTimeToDayNumber(const QDateTime& value);
QDateTime DayNumberToDateTime(double dayNumber);

// "Trim" of the texts read from the database: leading and trailing characters up to and
// including the blank are removed.
QString TrimText(const QString& text);

// Text equality ignoring the letter case of Latin letters only.
bool SameTextAscii(const QString& a, const QString& b);

// The result of scanning a statement for named parameters (":name"). Markers inside quoted
// literals, quoted names and comments are not parameters.
struct TSqlParameterScan {
    QString text;             // the statement with "?" in place of each marker
    QStringList names;        // distinct upper-case names, in order of first occurrence
    std::vector<int> markers; // for each "?" of text: index into names, -1 for a bare "?"
    bool executeBlock = false; // the statement contains the words EXECUTE BLOCK
};
TSqlParameterScan ScanSqlParameters(const QString& sql);

// One column of a query result (or of an in-memory source). A name containing "CALC"
// (letter case ignored) marks the column calculated.
class TNativeFieldDef {
public:
    TNativeFieldDef() = default;
    TNativeFieldDef(const QString& name, TFieldKind kind);

    const QString& Name() const { return m_name; }
    void SetName(const QString& name);
    TFieldKind Kind() const { return m_kind; }
    void SetKind(TFieldKind kind) { m_kind = kind; }
    bool Calculated() const { return m_calculated; }
    void SetCalculated(bool calculated) { m_calculated = calculated; }
    TFieldDateKind DateKind() const { return m_dateKind; }
    void SetDateKind(TFieldDateKind kind) { m_dateKind = kind; }
    // The characters a text field holds, as its column declares them (0: not known).
    int Length() const { return m_length; }
    void SetLength(int length) { m_length = length; }
    // The digits a number column keeps after the point: a NUMERIC's or DECIMAL's scale, 0 for a
    // whole number; kFloatingScale for a DOUBLE PRECISION or FLOAT column, which keeps no fixed
    // digits (-1 while not known).
    static constexpr int kFloatingScale = -2;
    int Scale() const { return m_scale; }
    void SetScale(int scale) { m_scale = scale; }

private:
    QString m_name;
    TFieldKind m_kind = fkText;
    bool m_calculated = false;
    TFieldDateKind m_dateKind = dkDateTime;
    int m_length = 0;
    int m_scale = -1;
};

// The column list of a query; owns its items.
class TNativeFieldList {
public:
    int Count() const { return static_cast<int>(m_items.size()); }
    TNativeFieldDef* GetItem(int index) const { return m_items.at(static_cast<size_t>(index)).get(); }
    // Takes ownership; answers the new item's index.
    int Add(TNativeFieldDef* item);
    void Clear() { m_items.clear(); }
    // Names compared without regard to ASCII letter case; -1 when absent.
    int IndexOfName(const QString& name) const;

private:
    std::vector<std::unique_ptr<TNativeFieldDef>> m_items;
};

// The calculated-row hook of a query. The query calls Calculate once for each row it stands
// on (from Eof) and asks the hook for the values of its calculated columns. A hook may append
// its own calculated definitions to Query()->FieldDefs().
class TNativeQueryCalcRow {
public:
    TNativeQueryCalcRow() = default;
    explicit TNativeQueryCalcRow(TNativeConnection* context) : m_context(context) {}
    virtual ~TNativeQueryCalcRow() = default;
    TNativeQueryCalcRow(const TNativeQueryCalcRow&) = delete;
    TNativeQueryCalcRow& operator=(const TNativeQueryCalcRow&) = delete;

    TNativeQuery* Query() const { return m_query; }
    TNativeConnection* Context() const { return m_context; }

    virtual void Calculate() {}
    virtual double GetFloat(int fieldIndex) { return 0; }
    virtual int GetInteger(int fieldIndex) { return 0; }
    virtual QString GetString(int fieldIndex) { return QString(); }
    virtual bool HandlesField(int fieldIndex) { return false; }

private:
    friend class TNativeQuery;
    TNativeQuery* m_query = nullptr;
    TNativeConnection* m_context = nullptr;
};

// A database connection and the registry of named process-wide objects ("folders", "const",
// "user"). Registered objects are not owned. Not copyable.
class TNativeConnection {
public:
    TNativeConnection() = default;
    virtual ~TNativeConnection() = default;
    TNativeConnection(const TNativeConnection&) = delete;
    TNativeConnection& operator=(const TNativeConnection&) = delete;

    bool Connected() const { return m_connected; }
    // Connection parameters: kParamDatabase ("DBName") and, for Firebird, user and password.
    QMap<QString, QString>& Params() { return m_params; }
    const QMap<QString, QString>& Params() const { return m_params; }

    // The underlying attachment and its read transaction (nullptr in the base).
    virtual Firebird::IAttachment* GetDatabase() { return nullptr; }
    virtual Firebird::ITransaction* GetTransaction() { return nullptr; }
    // A new, connected connection with the same parameters and registered objects, owned by
    // the caller; for worker threads, which never use the user-interface thread's connection.
    virtual std::unique_ptr<TNativeConnection> CreateCopy() { return nullptr; }
    // Opens the connection; answers true, raises EDatabaseError when it cannot.
    virtual bool Connect() { return m_connected; }
    virtual void Disconnect() { m_connected = false; }
    // The next value of the named generator (sequence); raises when not connected.
    virtual qint64 GetNextValue(const QString& sequenceName);

    // The first registration of a name wins; names compare without regard to letter case.
    template <class T> void RegisterObject(const QString& name, T* object)
    {
        RegisterEntry(name, object, std::type_index(typeid(T)));
    }
    // The object registered under the name, when it was registered as a T; else nullptr.
    template <class T> T* FindObject(const QString& name) const
    {
        return static_cast<T*>(FindEntry(name, std::type_index(typeid(T))));
    }
    bool HasObject(const QString& name) const;
    // Registers every pair, in order, on the other connection.
    void CopyObjectsTo(TNativeConnection& other) const;

protected:
    void SetConnected(bool connected) { m_connected = connected; }

private:
    struct Entry {
        QString name;
        void* object;
        std::type_index type;
    };
    void RegisterEntry(const QString& name, void* object, std::type_index type);
    void* FindEntry(const QString& name, std::type_index type) const;

    bool m_connected = false;
    QMap<QString, QString> m_params;
    std::vector<Entry> m_objects;
};

// A forward-reading query. Reading: SetSQL, set parameters, Open, then while !Eof(): read the
// fields, Next(); Close. Writing: SetSQL, set parameters, ExecSQL. A query object serves one
// thread at a time. Unset parameters are sent as NULL. Open on an open query ends its result
// first and keeps the statement prepared while the text is the same: the way to run one text
// again and again with other parameters (Close and SetSQL let the statement go).
//
// Parameters are named ":name" (letters, digits, "_"); names compare upper-cased and every
// occurrence of a name takes its value. Positions (the by-index setters) count distinct names
// in order of first occurrence, as GetParamNames lists them. With ParamCheck off the text
// reaches the server untouched (DDL, trigger bodies, console input); SetSQL turns it off by
// itself for a statement containing EXECUTE BLOCK, and Close turns it on again.
class TNativeQuery {
public:
    TNativeQuery();
    // Constructs the query on a connection under QueryLock.
    explicit TNativeQuery(TNativeConnection* connection);
    virtual ~TNativeQuery();
    TNativeQuery(const TNativeQuery&) = delete;
    TNativeQuery& operator=(const TNativeQuery&) = delete;

    TNativeConnection* Connection() const { return m_connection; }
    void SetConnection(TNativeConnection* connection) { m_connection = connection; }
    bool ParamCheck() const { return m_paramCheck; }
    void SetParamCheck(bool on) { m_paramCheck = on; }
    // The query's own parameters (kParamDatabase), used only by a query without a connection.
    QMap<QString, QString>& Params() { return m_params; }
    // The text as set.
    const QString& SQL() const { return m_sql; }
    // The text with "?" in place of each parameter, as quoted in error messages.
    QString ParsedSQL();
    TNativeFieldList& FieldDefs() { return m_fieldDefs; }
    TNativeQueryCalcRow* CalcRow() const { return m_calcRow.get(); }
    // Attaches a hook (the query owns it from now on) and sets its back-link.
    void SetCalcRow(TNativeQueryCalcRow* hook);

    // Result state
    virtual bool GetEof() { return true; }
    // Fills FieldDefs from the open result. The answer is not used.
    virtual bool BuildFieldDefs() { return false; }
    virtual void SetSQL(const QString& text);
    virtual int GetFieldCount() { return m_fieldDefs.Count(); }
    virtual QString GetFieldName(int index);
    virtual TFieldKind GetFieldKind(int index);
    virtual TFieldDateKind GetFieldDateKind(int index);
    int GetFieldLength(int index);
    virtual void First() {}
    virtual void Next() {}
    virtual int GetRecordCount();
    // The fields the current row has values for, from the first; the fields after them read
    // empty. A source whose rows differ in width (a price list) answers less than the field
    // count, so a narrow row is not padded to the widest one. All fields by default.
    virtual int GetRowFieldCount() { return GetFieldCount(); }
    // Values of the current row by index; a calculated column answers from the hook. Dates
    // read through GetFieldFloat as day numbers.
    virtual QString GetFieldString(int index);
    virtual int GetFieldInteger(int index);
    virtual double GetFieldFloat(int index);
    // Parameters by position; dates travel as day numbers through SetParamFloat.
    virtual void SetParamString(int index, const QString& value);
    virtual void SetParamInteger(int index, qint64 value);
    virtual void SetParamFloat(int index, double value);
    // Parameters by name; an unknown name raises "Неизвестный параметр запроса %s".
    virtual void SetParamStringByName(const QString& name, const QString& value);
    virtual void SetParamIntegerByName(const QString& name, qint64 value);
    virtual void SetParamFloatByName(const QString& name, double value);
    // Ends the result and forgets its columns; keeps the text and parameter values.
    virtual void Close();
    virtual void Open();
    virtual void ExecSQL();

    // No current row. Builds FieldDefs when empty and lets the hook calculate a current row.
    bool Eof();
    const QStringList& GetParamNames();
    int FieldIndex(const QString& name);
    QString FieldAsString(const QString& name);
    int FieldAsInteger(const QString& name);
    double FieldAsFloat(const QString& name);
    bool IsCalcField(int index);

protected:
    // The scan of the current text (empty names when ParamCheck was off at SetSQL).
    const TSqlParameterScan& Scan();
    [[noreturn]] void RaiseAbstract(const char* operation) const;

private:
    int ParamIndexOf(const QString& name);

    TNativeConnection* m_connection = nullptr;
    bool m_paramCheck = true;
    bool m_parsed = false;
    QMap<QString, QString> m_params;
    QString m_sql;
    TSqlParameterScan m_scan;
    TNativeFieldList m_fieldDefs;
    std::unique_ptr<TNativeQueryCalcRow> m_calcRow;
};

} // namespace kv
