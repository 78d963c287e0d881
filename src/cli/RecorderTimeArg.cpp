/*
 * Turns a time argument into recorder seconds, from plain digits or a date and time.
 */
#include "cli/RecorderTimeArg.h"

#include <cstdio>

#include "cli/Args.h"
#include "cli/Command.h"
#include "storage/CivilTime.h"

namespace vembra::cli {

std::int64_t ParseRecorderTimeArg(const std::string& text, const std::string& what) {
    if (!text.empty() && text.find_first_not_of("0123456789") == std::string::npos)
        return ParseIntArg(text, what, 1, 0x7FFFFFFFFFLL);
    int y = 0, mo = 0, d = 0, h = 0, mi = 0, s = 0;
    char tail = 0;
    // The trailing %c catches any text after the seconds: sscanf then returns 7 and the form is
    // rejected. Years before 1970, and fields for which UtcSeconds yields nothing, also fall
    // through to the UsageError.
    if (std::sscanf(text.c_str(), "%4d-%2d-%2d %2d:%2d:%2d%c", &y, &mo, &d, &h, &mi, &s, &tail) == 6 &&
        y >= 1970) {
        if (const auto seconds = UtcSeconds(y, mo, d, h, mi, s)) return *seconds;
    }
    throw UsageError(what + ": expected recorder seconds or \"YYYY-MM-DD HH:MM:SS\", got '" + text + "'");
}

}  // namespace vembra::cli
