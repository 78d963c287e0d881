#pragma once
// Time arguments of the export commands: "YYYY-MM-DD HH:MM:SS" (also with 'T', or without
// seconds) on the recorder's clock, or recorder seconds. A UsageError otherwise.

#include <cstdint>
#include <string>

namespace vembra::cli {

std::int64_t ParseTimeArg(const std::string& text, const std::string& what);

}  // namespace vembra::cli
