#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace kv {

// Cuts a script into statements at each ";" that stands outside a quoted literal, a quoted
// name or a comment. Comments are dropped; blank statements are skipped.
std::vector<std::string> SplitSqlScript(std::string_view script);

} // namespace kv
