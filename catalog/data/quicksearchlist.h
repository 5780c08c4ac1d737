#pragma once

// The catalog window's quick search list: every product by name, shown as
// "name <font color="clblue">number</font>", valued by its id and tagged with its category.

namespace kv {

class TNativeConnection;
class TPickList;

// Appends the products to `list`. A worker reads the rows on an attachment of its own while the
// calling thread makes the items, so that the two halves of the work overlap; without a second
// attachment the rows are read on `connection`. Query errors reach the caller.
void FillQuickSearchList(TNativeConnection* connection, TPickList& list);

} // namespace kv
