#pragma once
// The recorder's event log: an SQLite database beside a recording (".log", or ".tmp" while
// the recorder still had it open) with one table "q73_log" of 32 or 33 text columns. Every
// row becomes one entry; a row whose time is out of range becomes an empty entry so that
// row positions stay as recorded. The file is opened read-only: it is evidence.

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace vembra::eventlog {

inline constexpr std::string_view kLogTable = "q73_log";
inline constexpr int kColumnsWithoutHeadway = 32;
inline constexpr int kColumnsWithHeadway = 33;
// Input state bit set while the brake input is active.
inline constexpr int kBrakeBit = 4;

enum Flag {
    kTaxi,
    kOtherExternal,
    kLaneDeparture,
    kHeadwayAlarm,
    kForwardCollision1,
    kForwardCollision2,
    kEvent1,
    kEvent2,
    kEvent3,
    kGsensorTrigger,
    kOverspeedTrigger,
    kIdleTrigger,
    kFlagCount
};
extern const std::array<std::string_view, kFlagCount> kFlagNames;

struct LogEntry {
    bool valid = false;        // false: the row's time was out of range, every field is zero
    std::int64_t timeMs = 0;   // wall-clock time of the row in ms since 1970, read as if it were UTC
    std::int32_t seconds = 0;  // the same in seconds: the player's recorder-time scale
    int milliseconds = 0;
    double speed = 0;
    int gx = 0;
    int gy = 0;
    std::string position;  // at most 80 characters
    std::array<bool, kFlagCount> flags{};
    int inputState = 0;                // direction digit, plus kBrakeBit when braking
    std::vector<std::string> columns;  // the row as read
};

class CEventLog {
public:
    // The log that belongs to a recording. A path holding ".log" is used as it is; a file
    // name with an extension gets ".log" instead of it (and the result is remembered); a
    // path without any dot names a recording on a card: empty with a card open gives
    // nothing, otherwise the remembered path (+ the text + ".log" with a card open).
    std::string LogPathOf(const std::string& recording, bool cardOpen);

    enum LoadResult { kAlreadyLoaded = 1, kLoaded = 0, kCannotOpen = -1 };
    // Loads every row; brakesMode is the player setting "BrakesMode" (non-zero: the brake
    // character "1" means braking, else "0" does).
    int Load(const std::string& path, bool brakesMode);
    // Switches the brake reading of the loaded entries.
    void SetBrakesMode(bool on);
    bool BrakesMode() const { return m_brakesMode; }

    const std::vector<LogEntry>& Entries() const { return m_entries; }
    const std::string& LoadedPath() const { return m_path; }
    const std::string& VehicleId() const { return m_vehicleId; }
    const std::string& DriverId() const { return m_driverId; }
    // The SQLite error of the last load, if any (a query error leaves no entries).
    const std::string& Error() const { return m_error; }
    // The column count of the table in the last load (0 when it could not be queried).
    int Columns() const { return m_columns; }

private:
    LogEntry BuildEntry(const std::vector<std::string>& cols);

    std::string m_remembered;
    std::string m_path;
    std::string m_vehicleId;
    std::string m_driverId;
    std::string m_error;
    bool m_brakesMode = false;
    int m_columns = 0;
    std::vector<LogEntry> m_entries;
};

}  // namespace vembra::eventlog
