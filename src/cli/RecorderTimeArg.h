#pragma once
// Times on the command line: recorder seconds (the recorder's wall clock read as UTC, as
// "list --json" prints them) or "YYYY-MM-DD HH:MM:SS" on that same clock.

#include <cstdint>
#include <string>

namespace vembra::cli {

// A UsageError naming `what` when the text is neither form.
std::int64_t ParseRecorderTimeArg(const std::string& text, const std::string& what);

}  // namespace vembra::cli
