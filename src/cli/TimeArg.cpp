/*
 * Tries each date format in turn, reading its fields as UTC so they stay on the recorder's clock,
 * and falls back to plain recorder seconds.
 */
#include "cli/TimeArg.h"

#include <ctime>

#include "cli/Args.h"

namespace vembra::cli {

std::int64_t ParseTimeArg(const std::string& text, const std::string& what) {
    for (const char* format : {"%Y-%m-%d %H:%M:%S", "%Y-%m-%dT%H:%M:%S", "%Y-%m-%d %H:%M", "%Y-%m-%d"}) {
        std::tm tm{};
        const char* end = strptime(text.c_str(), format, &tm);
        if (end != nullptr && *end == '\0') return static_cast<std::int64_t>(timegm(&tm));
    }
    return ParseIntArg(text, what, 1, 0xFFFFFFFFll);
}

}  // namespace vembra::cli
