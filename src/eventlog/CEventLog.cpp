/*
 * Reads the recorder's event log table into LogEntry values and keeps the vehicle and driver ids
 * of its last row. LogPathOf turns a recording name into its log's path and remembers that path
 * for later names without a dot. Load opens the file read-only, falling back to ".tmp", checks the
 * column count and passes each row's text columns to BuildEntry. BuildEntry reads the brake column
 * by the current m_brakesMode, so Load builds every entry under the old mode and then calls
 * SetBrakesMode, which flips kBrakeBit on the valid entries instead of rebuilding them.
 */
#include "eventlog/CEventLog.h"

#include <sqlite3.h>
#include <sys/stat.h>

#include <cmath>
#include <cstdlib>
#include <limits>
#include <memory>

#include "storage/CivilTime.h"

namespace vembra::eventlog {
namespace {

// True only for a regular file: a directory of that name counts as missing, so Load goes on to try
// ".tmp".
bool FileExists(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// Digits [pos, pos + n) of text as a number; -1 when they are not all digits.
int Digits(const std::string& text, std::size_t pos, std::size_t n) {
    // A field cut short by the end of the text reads as -1. For example, on "12a4" Digits(0, 2)
    // gives 12 and Digits(1, 2) gives -1.
    if (text.size() < pos + n) return -1;
    int v = 0;
    for (std::size_t i = pos; i < pos + n; ++i) {
        if (text[i] < '0' || text[i] > '9') return -1;
        v = v * 10 + (text[i] - '0');
    }
    return v;
}

// A G value truncated to an integer. The column is text from a card: a value beyond what an
// int holds is clamped to the nearest end (the conversion itself would be undefined) and a
// NaN reads as 0.
int TruncatedG(const std::string& text) {
    const double v = std::strtod(text.c_str(), nullptr);
    if (std::isnan(v)) return 0;
    // The range tests are made in double before the cast, so the cast only ever sees a value an
    // int can hold.
    if (v <= static_cast<double>(std::numeric_limits<int>::min())) return std::numeric_limits<int>::min();
    if (v >= static_cast<double>(std::numeric_limits<int>::max())) return std::numeric_limits<int>::max();
    return static_cast<int>(v);
}

bool Is(const std::string& s, char c) {
    // Only the first character is compared, so "10" counts as '1' and an empty column as false.
    return !s.empty() && s[0] == c;
}

// Column positions in "q73_log".
enum Col {
    kDeviceId = 0,
    kVehicleId = 1,
    kDriverId = 2,
    kStime = 3,
    kGps = 6,
    kVsp = 7,
    kGsensorX = 8,
    kGsensorY = 9,
    kTaxiCol = 10,
    kDirection = 11,
    kBrakes = 12,
    kOtherExternalCol = 13,
    kMobileLdws = 15,
    kMobileHw1 = 16,
    kMobileFcw = 18,
    kEvent = 24,
    kGsensorTriggerCol = 28,
    kOverspeedTriggerCol = 29,
    kIdleTriggerCol = 30,
};

// A headway value of 49 is the recorder's headway alarm.
constexpr double kHeadwayAlarmValue = 49.0;

}  // namespace

const std::array<std::string_view, kFlagCount> kFlagNames{
    "taxi",   "otherExternal", "laneDeparture", "headwayAlarm",   "forwardCollision1", "forwardCollision2",
    "event1", "event2",        "event3",        "gsensorTrigger", "overspeedTrigger",  "idleTrigger"};

std::string CEventLog::LogPathOf(const std::string& recording, bool cardOpen) {
    // Tested first, so "a.log.sd" comes back unchanged. "dir/rec.idx" becomes "dir/rec.log", and
    // "/media/x.d/rec" becomes "/media/x.d/rec.log" because its last dot lies before the last
    // slash.
    if (recording.find(".log") != std::string::npos) return recording;
    if (recording.find('.') != std::string::npos) {
        const auto slash = recording.find_last_of('/');
        const auto dot = recording.find_last_of('.');
        const bool hasExtension = dot != std::string::npos && (slash == std::string::npos || dot > slash);
        // "rec.sd" -> "rec.log"; other extensions (".idx") are replaced whole rather than cut
        // by a fixed length, and a dot in a folder name leaves the file name whole.
        m_remembered = (hasExtension ? recording.substr(0, dot) : recording) + ".log";
        return m_remembered;
    }
    // With no card open, a name without a dot resolves to the last remembered path, whatever its
    // text.
    if (!cardOpen) return m_remembered;
    if (recording.empty()) return {};
    // The remembered path is a prefix: with nothing remembered, "A1" gives "A1.log".
    return m_remembered + recording + ".log";
}

LogEntry CEventLog::BuildEntry(const std::vector<std::string>& c) {
    LogEntry e;
    const std::string& st = c[kStime];
    // The time text holds, in order, a four-digit year, then month, day, hour, minute and second
    // in two digits each, then three digits of milliseconds starting at index 14.
    const int year = Digits(st, 0, 4), month = Digits(st, 4, 2), day = Digits(st, 6, 2);
    const int hour = Digits(st, 8, 2), minute = Digits(st, 10, 2), second = Digits(st, 12, 2);
    const int ms = Digits(st, 14, 3);
    // A year of -1 (non-digits) or below 1900 gives no time. The entry then stays invalid and all
    // zero, but Load still appends it so row positions hold.
    const auto utc = year < 1900 ? std::nullopt : UtcSeconds(year, month, day, hour, minute, second);
    if (!utc || ms < 0) return e;
    const std::int64_t wall = *utc;
    e.valid = true;
    // The seconds are narrowed to 32 bits; timeMs keeps the full 64-bit value.
    e.seconds = static_cast<std::int32_t>(wall);
    e.milliseconds = ms;
    e.timeMs = static_cast<std::int64_t>(wall) * 1000 + ms;
    e.speed = std::strtod(c[kVsp].c_str(), nullptr);
    e.gx = TruncatedG(c[kGsensorX]);
    e.gy = TruncatedG(c[kGsensorY]);
    e.position = c[kGps].substr(0, 80);
    e.flags[kTaxi] = Is(c[kTaxiCol], '1');
    e.flags[kOtherExternal] = Is(c[kOtherExternalCol], '1');
    e.flags[kLaneDeparture] = Is(c[kMobileLdws], '1');
    // The empty check is needed because strtod reads "" as 0. The match to 49 is exact.
    e.flags[kHeadwayAlarm] =
        !c[kMobileHw1].empty() && std::strtod(c[kMobileHw1].c_str(), nullptr) == kHeadwayAlarmValue;
    e.flags[kForwardCollision1] = Is(c[kMobileFcw], '1');
    // Both forward-collision flags come from the first character of one column, so at most one of
    // them is set.
    e.flags[kForwardCollision2] = Is(c[kMobileFcw], '2');
    // One flag per character of the event column. "101" sets event1 and event3; a shorter text
    // leaves the later flags false.
    for (std::size_t i = 0; i < 3; ++i) e.flags[kEvent1 + i] = c[kEvent].size() > i && c[kEvent][i] == '1';
    e.flags[kGsensorTrigger] = Is(c[kGsensorTriggerCol], '1');
    e.flags[kOverspeedTrigger] = Is(c[kOverspeedTriggerCol], '1');
    e.flags[kIdleTrigger] = Is(c[kIdleTriggerCol], '1');
    const char dir = c[kDirection].empty() ? '0' : c[kDirection][0];
    // A first character that is not a digit, or an empty column, gives direction 0.
    e.inputState = dir >= '0' && dir <= '9' ? dir - '0' : 0;
    // With brakesMode false, the character "0" means braking.
    if (Is(c[kBrakes], m_brakesMode ? '1' : '0')) e.inputState += kBrakeBit;
    // Load reuses one vector for every row, so each entry needs its own copy here.
    e.columns = c;
    return e;
}

int CEventLog::Load(const std::string& path, bool brakesMode) {
    // Returns at once without reloading. A brakesMode passed here is then not applied, so a caller
    // must use SetBrakesMode for that.
    if (!m_path.empty() && path == m_path) return kAlreadyLoaded;
    // State is reset before opening, so any failure leaves an empty log behind.
    m_entries.clear();
    m_vehicleId.clear();
    m_driverId.clear();
    m_error.clear();
    m_columns = 0;
    m_path = path;
    std::string file = path;
    if (!FileExists(file)) {
        // A recording still open when the recorder lost power leaves its log as ".tmp".
        file = path.size() >= 4 ? path.substr(0, path.size() - 4) + ".tmp" : path + ".tmp";
        if (!FileExists(file)) {
            // m_path is cleared on each failure, so that loading the same path again is not
            // refused as already loaded.
            m_path.clear();
            return kCannotOpen;
        }
    }
    sqlite3* raw = nullptr;
    const int rc = sqlite3_open_v2(file.c_str(), &raw, SQLITE_OPEN_READONLY, nullptr);
    // The handle is closed on every return, including a failed open, because SQLite can hand back
    // a handle even when the open fails.
    std::unique_ptr<sqlite3, decltype(&sqlite3_close)> db(raw, sqlite3_close);
    if (rc != SQLITE_OK) {
        m_error = raw ? sqlite3_errmsg(raw) : "cannot open";
        m_path.clear();
        return kCannotOpen;
    }
    sqlite3_stmt* rawStmt = nullptr;
    // A failed query, such as a missing table, sets m_error but still returns kLoaded with the
    // path kept and no entries.
    if (sqlite3_prepare_v2(db.get(), "SELECT * from q73_log", -1, &rawStmt, nullptr) != SQLITE_OK) {
        m_error = sqlite3_errmsg(db.get());
    } else {
        std::unique_ptr<sqlite3_stmt, decltype(&sqlite3_finalize)> stmt(rawStmt, sqlite3_finalize);
        const int columns = sqlite3_column_count(stmt.get());
        m_columns = columns;
        // Any other column count reads no rows but is still reported through Columns(). Both
        // accepted counts cover the highest column BuildEntry indexes (30).
        if (columns == kColumnsWithoutHeadway || columns == kColumnsWithHeadway) {
            std::vector<std::string> cols(static_cast<std::size_t>(columns));
            int step;
            while ((step = sqlite3_step(stmt.get())) == SQLITE_ROW) {
                for (int i = 0; i < columns; ++i) {
                    const auto* text = sqlite3_column_text(stmt.get(), i);
                    // A NULL value reads as an empty string.
                    cols[static_cast<std::size_t>(i)] = text ? reinterpret_cast<const char*>(text) : "";
                }
                m_entries.push_back(BuildEntry(cols));
                // Every row overwrites the ids, so the last row's ids are kept, cut to 6 and 8
                // characters.
                m_vehicleId = cols[kVehicleId].substr(0, 6);
                m_driverId = cols[kDriverId].substr(0, 8);
            }
            if (step != SQLITE_DONE) {
                // A damaged database keeps the rows read so far.
                m_error = sqlite3_errmsg(db.get());
            }
        }
    }
    // The entries were built under the old m_brakesMode, so the mode is switched afterwards by
    // flipping their brake bit.
    if (brakesMode != m_brakesMode) SetBrakesMode(brakesMode);
    return kLoaded;
}

void CEventLog::SetBrakesMode(bool on) {
    if (on == m_brakesMode) return;
    m_brakesMode = on;
    for (LogEntry& e : m_entries)
        if (e.valid) e.inputState ^= kBrakeBit;
}

}  // namespace vembra::eventlog
