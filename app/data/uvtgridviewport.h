#pragma once

// Stored grid views ("table views"): named column layouts kept in TPRODVIDLIST (one row per
// view) and TPRODVIDDATA (one row per column), read at start-up into the program-wide list
// VTGridViewports() and read again whenever a view or a column is announced as written
// (KeepStoredViewsCurrent); grid loading threads read it meanwhile. A view read once stays in
// memory until the program ends, so a pointer a thread holds stays valid after the list was
// read again.

#include "app/data/attrdatatype.h"

#include <QObject>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <mutex>
#include <vector>

namespace kv {

class TNativeConnection;
class TVTGridViewport;

// Column alignment in memory (the stored FALIGN uses 0 left, 1 centre, 2 right).
enum TAlignment : int { taLeftJustify = 0, taRightJustify = 1, taCenter = 2 };

class TVTGridViewportColumn {
public:
    TVTGridViewport* Owner = nullptr; // set by TVTGridViewport::AddColumn
    QString FieldName;                // the query field the column shows
    int AttrSetupID = 0;              // attribute definition, 0 for a fixed field
    TAttrDataType DataType = adtString; // the attribute's data type, adtString for a fixed field
    QString Title;
    int Alignment = taLeftJustify;
    int Width = 0;
    bool UserWidth = false;           // the user's saved width applies (every loaded column)
    bool CalcTotal = false;           // footer total
    bool IsHTML = false;              // drawn from the cell template in Script
    QString Script;
    int ValuesType = 0;               // 0 plain column, 1 filter column
    int Sorted = 0;                   // 1 when the view sorts by this column
    int SortDirection = 0;            // 0 ascending, 1 descending

    // FieldName, passed through the owner's OnGetFieldName when that is set.
    QString GetFieldName();
    // Script with its line breaks removed.
    QString GetScriptLine() const;
    // A column of quantities: the cart quantity attribute, or the quantity documents and their
    // lines keep.
    bool ShowsQuantity() const;
};

class TVTGridViewport {
public:
    TVTGridViewport() = default;
    TVTGridViewport(const TVTGridViewport&) = delete;
    TVTGridViewport& operator=(const TVTGridViewport&) = delete;

    int ID = 0;
    int DocType = -1;
    QString Title;
    int RowHeight = 0;
    bool RowLines = false;
    bool ColLines = false;
    bool SortChange = false;
    // Lets an owner substitute the field name a column reads: (view, column, in/out name).
    std::function<void(TVTGridViewport*, TVTGridViewportColumn*, QString&)> OnGetFieldName;

    // Takes ownership, sets the column's Owner and appends it.
    void AddColumn(TVTGridViewportColumn* column);
    TVTGridViewportColumn* GetColumn(int index) const { return m_columns.at(static_cast<size_t>(index)).get(); }
    int Count() const { return static_cast<int>(m_columns.size()); }
    void Clear();
    // The field names the view needs from a query, in column order, repeats included: a
    // column's own name, or for a template column the names its template uses. Built on the
    // first call and returned unchanged afterwards; safe to call from several threads.
    QStringList GetFieldNames();

private:
    std::vector<std::unique_ptr<TVTGridViewportColumn>> m_columns;
    std::mutex m_namesLock;
    bool m_namesBuilt = false;
    QStringList m_names;
};

// The field names a cell template uses: "[@FNAME]" gives FNAME, "[@FPRICE:2]" gives FPRICE.
QStringList TemplateFieldNames(const QString& scriptLine);

class TVTGridViewportList {
public:
    TVTGridViewportList() = default;
    TVTGridViewportList(const TVTGridViewportList&) = delete;
    TVTGridViewportList& operator=(const TVTGridViewportList&) = delete;

    void Add(TVTGridViewport* view); // takes ownership
    TVTGridViewport* GetItem(int index) const;
    int Count() const;
    int IndexOfID(int id) const;
    // Title compared ignoring the letter case of Latin letters only; -1 when absent.
    int IndexOfName(const QString& title) const;
    void Clear();
    // Replaces the list with the views stored in the database, in FORDER order, each with its
    // columns in FORDER order. The list is changed only when every row was read.
    void LoadFromDatabase(TNativeConnection* connection);

private:
    mutable std::mutex m_lock;
    std::vector<std::unique_ptr<TVTGridViewport>> m_views;
    // The views a later reading replaced: kept, as threads may still read them.
    std::vector<std::unique_ptr<TVTGridViewport>> m_retired;
};

// The program-wide list of stored views.
TVTGridViewportList& VTGridViewports();
// From now on the program-wide list is read again on `connection` whenever a view or a column is
// announced as written or deleted (app/data/recordchanges.h), before the windows showing a list
// hear of it: called once at start-up, after the first reading, by `context`, which outlives
// none of the connection's use (the main window).
void KeepStoredViewsCurrent(QObject* context, TNativeConnection* connection);

} // namespace kv
