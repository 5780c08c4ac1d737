#pragma once

// An in-memory record source for the grid tests: a table chosen by the SQL text the grid
// sets, read by index exactly as the grid reads a database query. What happened to it is
// written to a log shared with the test (the loading thread frees the query itself).

#include "app/data/unativesql.h"

#include <QMutex>
#include <QMutexLocker>
#include <QStringList>
#include <QThread>
#include <QVariant>

#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <stdexcept>
#include <vector>

namespace kvtest {

struct MemoryColumn {
    QString name;
    kv::TFieldKind kind = kv::fkText;
    kv::TFieldDateKind dateKind = kv::dkDateTime;
};

struct MemoryTable {
    std::vector<MemoryColumn> columns;
    std::vector<std::vector<QVariant>> rows;
};

struct MemoryQueryLog {
    std::atomic<int> created{0};
    std::atomic<int> opened{0};
    std::atomic<int> freed{0};
    std::atomic<bool> failOpen{false};
    std::atomic<int> openDelayMs{0};
    // Called on the loading thread as the grid gives the query its text (a test holds a load there).
    std::function<void()> onSetSQL;
    QMutex lock;
    QStringList sqlOpened;
    QStringList opened_sql() { QMutexLocker l(&lock); return sqlOpened; }
};

class MemoryQuery : public kv::TNativeQuery {
public:
    MemoryQuery(std::shared_ptr<const std::map<QString, MemoryTable>> tables, std::shared_ptr<MemoryQueryLog> log)
        : m_tables(std::move(tables)), m_log(std::move(log))
    {
        ++m_log->created;
    }
    ~MemoryQuery() override { ++m_log->freed; }

    bool GetEof() override { return !m_table || m_pos >= m_table->rows.size(); }
    void SetSQL(const QString& text) override
    {
        m_sql = text;
        if (m_log->onSetSQL)
            m_log->onSetSQL();
    }
    int GetFieldCount() override { return m_table ? static_cast<int>(m_table->columns.size()) : 0; }
    QString GetFieldName(int i) override { return m_table->columns.at(i).name; }
    kv::TFieldKind GetFieldKind(int i) override { return m_table->columns.at(i).kind; }
    kv::TFieldDateKind GetFieldDateKind(int i) override { return m_table->columns.at(i).dateKind; }
    void Next() override { ++m_pos; }
    int GetRecordCount() override { return m_table ? static_cast<int>(m_table->rows.size()) : 0; }
    QString GetFieldString(int i) override { return Cell(i).toString(); }
    int GetFieldInteger(int i) override { return Cell(i).toInt(); }
    double GetFieldFloat(int i) override { return Cell(i).toDouble(); }
    void Close() override { m_table = nullptr; }
    void Open() override
    {
        if (m_log->openDelayMs > 0)
            QThread::msleep(m_log->openDelayMs);
        if (m_log->failOpen)
            throw kv::EDatabaseError(QStringLiteral("Table unknown: ") + m_sql);
        {
            QMutexLocker l(&m_log->lock);
            m_log->sqlOpened << m_sql;
        }
        ++m_log->opened;
        auto it = m_tables->find(m_sql);
        if (it == m_tables->end())
            throw kv::EDatabaseError(QStringLiteral("Table unknown: ") + m_sql);
        m_table = &it->second;
        m_pos = 0;
    }

private:
    QVariant Cell(int i) const
    {
        if (!m_table || m_pos >= m_table->rows.size() || i >= static_cast<int>(m_table->rows[m_pos].size()))
            return {};
        return m_table->rows[m_pos][i];
    }

    std::shared_ptr<const std::map<QString, MemoryTable>> m_tables;
    std::shared_ptr<MemoryQueryLog> m_log;
    const MemoryTable* m_table = nullptr;
    size_t m_pos = 0;
    QString m_sql;
};

} // namespace kvtest
