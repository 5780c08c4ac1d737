#pragma once

// The column-binding header of price files: a first row whose cells name, per column, the
// catalog field, its title and its value type, written by the export and read by the import
// to link the columns by itself.

#include "importexport/importjob.h"
#include "importexport/nativequeryattrlistsetup.h"

#include <QString>
#include <QStringList>

#include <vector>

namespace kv::import {

// Ids given to mapping rows that only a binding cell knows, from this one up.
inline constexpr int kFirstBoundRowId = 1000001;

struct TColumnBinding {
    bool Valid = false;
    QString Title;
    QString FieldName; // upper case, a plain column name
    TAttrDataType DataType = adtString; // text, integer, fractional number or date
};

// Reads one cell; Valid only for a whole binding cell with a plain field name, a title and a
// known type.
TColumnBinding ParseColumnBinding(const QString& cell);
// The mapping row field a cell's field name stands for (FMANUFACTURER -> FIDMANUFACTURER, ...).
QString TranslateBindingField(const QString& fieldName);
// The cell written for a column. ";" and "<" in the title become "," and "(" so that the cell
// parses back.
QString ColumnBindingCell(const QString& fieldName, const QString& title, const QString& typeName);

// True when a cell of the first row (column order) is a valid binding cell.
bool IsBindingRow(const QStringList& firstRow);

// Applies a binding row to the mapping rows: every link is removed, then each column with a
// valid cell is linked (ColIndex = column + 1) to the first row of its field name (case
// ignored), or to a new row with an id from kFirstBoundRowId on. Heading rows are kept as they
// are. False (rows unchanged) when the row holds no binding cell.
bool BindColumns(const QStringList& firstRow, std::vector<TAttrLinkData>& rows);

// Creates a group attribute for every row only the binding row knows (id from
// kFirstBoundRowId on) and gives the row the new attribute's id. Raises what AddNewAttribute
// raises; rows made before the failure keep their new ids.
void CreateBoundAttributes(TNativeConnection* connection, std::vector<TAttrLinkData>& rows);

// A job whose sheet starts with a binding row: links from that row, import from row 2 and the
// attributes only the row knows created. The profile file is not touched. False when the
// sheet has no binding row.
bool ApplyColumnBinding(TNativeConnection* connection, TImportJob& job);

} // namespace kv::import
