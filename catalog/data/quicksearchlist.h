#pragma once

// The catalog window's quick search list: every product by name, shown as
// "name <font color="clblue">number</font>", valued by its id and tagged with its category.

#include <QStringList>

namespace kv {

class TNativeConnection;
class TPickList;

// Appends the products to `list`. Workers on attachments of their own read the rows and make the
// items, a large catalog cut into name ranges read at once; the calling thread appends the items
// in name order. A range without an attachment of its own is read on `connection`. Query errors
// reach the caller.
void FillQuickSearchList(TNativeConnection* connection, TPickList& list);
// The same with at most `maxReaders` workers.
void FillQuickSearchList(TNativeConnection* connection, TPickList& list, int maxReaders);
// The names cutting the products into at most `maxRanges` name ranges of about equal size, one
// range being read by each worker: a range runs from its lower bound (inclusive) to the next
// one's (exclusive). None when one range will do.
QStringList QuickSearchRangeBounds(TNativeConnection* connection, int maxRanges);

} // namespace kv
