// Linked into the test binaries whose tests check only what the program in their own process
// did: the test's statements keep their attachment to a database between calls, instead of
// attaching anew for each (see KeepSqlAttachments).

#include "tests/support/keptattachments.h"

namespace {

[[maybe_unused]] const bool kept = (kvtest::KeepSqlAttachments(), true);

} // namespace
