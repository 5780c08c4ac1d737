#pragma once

// The one dataset interface the engine reads data through. Templates name a dataset by its
// user name ("qData", "qProducts", a query's name); a band over a dataset prints once per
// record from First while not Eof. Values travel as QVariant (integer, double, text, date).

#include <QHash>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <functional>
#include <memory>
#include <vector>

namespace kv::report {

class TfrxDataSet {
public:
    virtual ~TfrxDataSet() = default;

    const QString& UserName() const { return m_userName; }
    void SetUserName(const QString& name) { m_userName = name; }

    // Open loads (or reloads, for a detail whose parameters follow its master) the records.
    virtual void Open() {}
    virtual void Close() {}
    virtual void First() = 0;
    virtual void Next() = 0;
    virtual bool Eof() const = 0;
    virtual int RecordCount() const = 0;
    virtual QStringList FieldNames() const = 0;
    // The current record's value; an invalid QVariant for an unknown field or no record.
    virtual QVariant GetValue(const QString& field) const = 0;
    virtual bool HasField(const QString& field) const;

private:
    QString m_userName;
};

// A dataset whose records are a count and whose values come from a callback, as the
// engine's user dataset: the field list is set by the owner.
class TfrxUserDataSet : public TfrxDataSet {
public:
    using TGetValue = std::function<QVariant(const QString& field, int recNo)>;

    QStringList& Fields() { return m_fields; }
    void SetRangeCount(int count) { m_count = std::max(0, count); }
    void SetOnGetValue(TGetValue handler) { m_getValue = std::move(handler); }

    void First() override { m_recNo = 0; }
    void Next() override { ++m_recNo; }
    bool Eof() const override { return m_recNo >= m_count; }
    int RecordCount() const override { return m_count; }
    QStringList FieldNames() const override { return m_fields; }
    QVariant GetValue(const QString& field) const override;

private:
    QStringList m_fields;
    int m_count = 1;
    int m_recNo = 0;
    TGetValue m_getValue;
};

// Rows held in memory (column names compared without regard to letter case).
class TfrxMemoryDataSet : public TfrxDataSet {
public:
    explicit TfrxMemoryDataSet(const QStringList& columns);
    void AddRow(std::vector<QVariant> row) { m_rows.push_back(std::move(row)); }
    // Optional filter applied on Open: keeps rows for which it answers true (for details
    // that follow their master).
    void SetFilter(std::function<bool(const std::vector<QVariant>& row)> filter) { m_filter = std::move(filter); }

    void Open() override;
    void First() override { m_pos = 0; }
    void Next() override { ++m_pos; }
    bool Eof() const override { return m_pos >= int(Visible().size()); }
    int RecordCount() const override { return int(Visible().size()); }
    QStringList FieldNames() const override { return m_columns; }
    QVariant GetValue(const QString& field) const override;
    int ColumnIndex(const QString& field) const;

private:
    const std::vector<int>& Visible() const { return m_visible; }

    QStringList m_columns;
    std::vector<std::vector<QVariant>> m_rows;
    std::vector<int> m_visible;
    bool m_opened = false;
    std::function<bool(const std::vector<QVariant>&)> m_filter;
    int m_pos = 0;
};

// Rows copied from a query result at Open: upper-case field names, values by row.
class TfrxRowsDataSet : public TfrxDataSet {
public:
    void First() override { m_pos = 0; }
    void Next() override { ++m_pos; }
    bool Eof() const override { return m_pos >= int(m_rows.size()); }
    int RecordCount() const override { return int(m_rows.size()); }
    QStringList FieldNames() const override { return m_fields; }
    QVariant GetValue(const QString& field) const override;

protected:
    void ClearRows();

    QStringList m_fields;
    std::vector<std::vector<QVariant>> m_rows;
    int m_pos = 0;
};

// The datasets a preparation reads, by name without regard to letter case. Not owning.
class TfrxDataSetList {
public:
    void Add(TfrxDataSet* dataset) { m_items.push_back(dataset); }
    void Clear() { m_items.clear(); }
    TfrxDataSet* Find(const QString& name) const;
    const std::vector<TfrxDataSet*>& Items() const { return m_items; }

private:
    std::vector<TfrxDataSet*> m_items;
};

} // namespace kv::report
