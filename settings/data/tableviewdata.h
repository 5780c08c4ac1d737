#pragma once

// Table views (column layouts of the grids) as the settings edit them, without widgets.

#include <QString>

namespace kv {

class TNativeConnection;
namespace settings {
class TNativeQueryProductAttrlistData;
}

// The views of a document type (-1: the catalog's). The built-in DBA login also sees the
// catalog's own views of document types, or only the further views of a type.
QString TableListSQL(int docType, bool dba);
// A new view "Новый вид" with the defaults (row height 18, both grid lines, sorting allowed);
// a view of a document type is a further view of it. Answers its id.
int AddTableView(TNativeConnection* connection, int docType);
// A new last column of the view for a column source entry, announced as a change of the columns'
// table; answers its id.
int AddViewColumn(TNativeConnection* connection, int viewId, const settings::TNativeQueryProductAttrlistData& entry);
// The sort order a double click gives: none, ascending, descending, none.
inline int NextSortOrder(int current) { return current == 0 ? 1 : current == 1 ? 2 : 0; }
// Clears the sort order of every column of the view and gives the column its new one, announced
// as a change of the columns' table.
void SetViewSortOrder(TNativeConnection* connection, int viewId, int columnId, int sortOrder);
// A row height or column width typed: the whole number it is (read by the program's number
// reader) from 1 to `maximum`; false, with the words that say why, for a text that is none.
bool ReadViewNumber(const QString& text, int maximum, int& value, QString& error);
inline constexpr int kMaxRowHeight = 1000;
inline constexpr int kMaxColumnWidth = 10000;

} // namespace kv
