#pragma once

// The journal's list read in two steps. The small reference lists a document must point at
// (state, way of payment, sales representative, creating user) and the user's marks are read
// once per load into memory, and the documents' SELECT carries only their keys: joined in the
// engine, each of those rows would be fetched and unpacked again for every document. A
// document whose key finds no reference row is skipped, as the inner join skipped it, and one
// without a mark takes the values of no mark, so the rows and values are those of the joined
// SELECT. Widget-free; the grid's loading thread runs it on an attachment
// of its own.

#include "app/data/unativesql.h"

#include <QDate>
#include <QHash>
#include <QString>
#include <QStringList>

#include <atomic>
#include <memory>
#include <thread>
#include <vector>

namespace kv {

class TNativeConnectionFirebird;

struct TDocumentListParts {
    // One list read aside: "select <alias>.<key>[, its kept columns] from <table> <alias>".
    struct Lookup {
        QString sql;
        int keyColumn = -1; // the document's key in the documents' SELECT
        // An outer join's list: a document without a row takes the one row of missingSql (the
        // same columns over no row) instead of being skipped.
        bool outer = false;
        QString missingSql;
    };
    // Where a result column comes from: lookup -1 is the documents' SELECT, else that
    // lookup's SELECT; column counts in that SELECT's result.
    struct Source {
        int lookup = -1;
        int column = 0;
    };
    // The documents' SELECT without WHERE clause (the caller appends it); its last columns are
    // the lookups' keys.
    QString sql;
    std::vector<Lookup> lookups;
    std::vector<Source> columns; // the result's columns, in the record's order
    // Reading in parts at once, each on an attachment and thread of its own, split by the
    // document date between `first` and `last` (the period's bounds; an invalid `first` is the
    // date firstDateSql reads, an invalid `last` today). One part: read as one stream.
    int split = 1;
    QDate first, last;
    QString firstDateSql;
};

// The conditions on O.FCREATEDATE that cut [first, last] into `count` parts of about equal
// days: the first part also takes every earlier and undated document, the last every later
// one, so together they take each document exactly once. A period shorter than
// kDocumentListMinSplitDays stays one part (no condition).
inline constexpr int kDocumentListMinSplitDays = 90;
QStringList DocumentListPartConditions(const QDate& first, const QDate& last, int count);

class TDocumentListQuery : public TNativeQuery {
public:
    // `params` name the database (kParamDatabase and the user); the query attaches on Open.
    TDocumentListQuery(const QMap<QString, QString>& params, TDocumentListParts parts);
    ~TDocumentListQuery() override;

    bool GetEof() override;
    bool BuildFieldDefs() override;
    void Next() override;
    QString GetFieldString(int index) override;
    int GetFieldInteger(int index) override;
    double GetFieldFloat(int index) override;
    void Close() override;
    // Reads the reference lists, then opens the documents' SELECT (the text set by SetSQL, which
    // ends with its WHERE clause). Read in parts, a row answers each column by its kind: the
    // text of a text column, the number of a number or date column (GetFieldString of a number
    // column gives QString::number of it).
    void Open() override;

private:
    // One row of a reference list: its columns' texts, integers and floats as read.
    struct Cell {
        QString text;
        qint64 integer = 0;
        double number = 0;
    };
    struct Table {
        QHash<qint64, std::vector<Cell>> rows;
        const std::vector<Cell>* current = nullptr;
        std::vector<Cell> missing; // an outer list's values for a document without a row
        bool outer = false;
        std::vector<TNativeFieldDef> defs; // its result columns, the key first
    };
    // One value of a part's row, by its column's kind; a text is a run of the part's texts.
    union Slot {
        qint64 integer;
        double number;
        struct {
            quint32 offset, length;
        } text;
    };
    struct Part {
        QString sql;
        std::thread thread;
        std::vector<TNativeFieldDef> defs; // its SELECT's columns
        QString texts;
        std::vector<Slot> values; // rows x columns
        std::vector<const std::vector<Cell>*> references; // rows x lookups
        size_t rows = 0;
        QString error;
    };
    // A part's thread: reads its documents with their reference rows into the part.
    void ReadPart(Part& part);
    // Makes part `index` (from `row` on) the current one, or the next one that has rows.
    void EnterPart(size_t index);
    void StopParts();
    const Slot* PartSlot(int index) const;
    // Reads the rows of a list's SELECT into `rows` (by the first column) and its columns into
    // `defs` when given.
    void ReadRows(const QString& sql, QHash<qint64, std::vector<Cell>>& rows, std::vector<TNativeFieldDef>* defs);
    // Skips documents without their reference rows; answers whether one is current.
    bool SeekMatch();
    // The reference rows of the documents' current row; false when an inner list has none.
    bool FindReferences(TNativeQuery& documents, std::vector<const std::vector<Cell>*>& references) const;
    const Cell* LookupCell(int index) const;

    QMap<QString, QString> m_databaseParams;
    TDocumentListParts m_parts;
    std::unique_ptr<TNativeConnectionFirebird> m_connection;
    std::unique_ptr<TNativeQuery> m_documents;
    std::vector<Table> m_tables;
    std::vector<std::unique_ptr<Part>> m_partList;
    size_t m_part = 0, m_row = 0; // the current row when read in parts
    std::atomic<bool> m_stop{false};
    bool m_open = false;
};

} // namespace kv
