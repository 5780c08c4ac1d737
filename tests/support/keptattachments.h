#pragma once

// SqlRows and SqlExec (tempdb.h) attach anew for each statement unless KeepSqlAttachments was
// called: from then on they keep their attachment to a database between calls (each call still
// its own transaction, committed before it returns), for test binaries whose tests check only
// what the program in their own process did. An attachment costs the engine a fresh page cache
// and its metadata, and its opening makes the program's look at the file look at every process
// for a while.
//
// A kept attachment counts as another program's for anything that looks (the upgrade counts
// attachments, a started program sees the file open): EndSqlAttachments ends them (every one,
// or the one of `path`), as the removal of a data folder and SetDatabaseReadOnly do; from a
// program's start (Installation) to the test's end every call attaches anew, as without them
// (AttachAnewUntilTheTestEnds); SqlAttachmentsTestEnded, at each test's end, ends them.

#include <QString>

namespace kvtest {

void KeepSqlAttachments();
void EndSqlAttachments(const QString& path = {});
void AttachAnewUntilTheTestEnds();
void SqlAttachmentsTestEnded();

} // namespace kvtest
