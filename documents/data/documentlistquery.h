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

#include <QHash>
#include <QString>

#include <memory>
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
};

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
    // Reads the reference lists, then opens the documents' SELECT (the text set by SetSQL).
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
    // Reads the rows of a list's SELECT into `rows` (by the first column) and its columns into
    // `defs` when given.
    void ReadRows(const QString& sql, QHash<qint64, std::vector<Cell>>& rows, std::vector<TNativeFieldDef>* defs);
    // Skips documents without their reference rows; answers whether one is current.
    bool SeekMatch();
    const Cell* LookupCell(int index) const;

    QMap<QString, QString> m_databaseParams;
    TDocumentListParts m_parts;
    std::unique_ptr<TNativeConnectionFirebird> m_connection;
    std::unique_ptr<TNativeQuery> m_documents;
    std::vector<Table> m_tables;
    bool m_open = false;
};

} // namespace kv
