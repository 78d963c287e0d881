// vembra2 eventlog: the rows of a recorder's event log database.

#include <cstdio>
#include <ctime>

#include "app/SettingsStore.h"
#include "cli/Args.h"
#include "cli/Command.h"
#include "cli/Json.h"
#include "eventlog/CEventLog.h"

namespace vembra::cli {
namespace {

using eventlog::CEventLog;
using eventlog::kFlagNames;

constexpr std::string_view kUsage =
    "usage: vembra2 eventlog FILE [--json]\n\n"
    "FILE is an event log (\".log\") or the recording it belongs to (\"rec.sd\" -> \"rec.log\");\n"
    "when the log is missing, the \".tmp\" file the recorder leaves after a power loss is read.\n"
    "Prints one line per row: time, speed, G values, input state, flags set, position.\n"
    "The brake input is read by the player setting Config/BrakesMode.\n";

// A row marked invalid prints "-". Otherwise the seconds go through gmtime_r, so they are shown as
// stored, with no local time zone applied, and the row's milliseconds are appended. For example,
// seconds 0 and milliseconds 5 give "1970-01-01 00:00:00.005".
std::string TimeText(const eventlog::LogEntry& e) {
    if (!e.valid) return "-";
    const std::time_t t = e.seconds;
    struct tm tmv {};
    ::gmtime_r(&t, &tmv);
    // The text is 23 characters plus its terminator. The rest of the buffer leaves room for years
    // wider than four digits.
    char buf[40];
    std::snprintf(buf, sizeof buf, "%04d-%02d-%02d %02d:%02d:%02d.%03d", tmv.tm_year + 1900, tmv.tm_mon + 1,
                  tmv.tm_mday, tmv.tm_hour, tmv.tm_min, tmv.tm_sec, e.milliseconds);
    return buf;
}

// Takes exactly one positional argument (the log or its recording) and an optional --json.
int RunEventLog(const std::vector<std::string>& args) {
    const Args parsed(args, {{"--json"}, {}, 1, 1});
    CEventLog log;
    // LogPathOf maps the given name to the file that will actually be read. An empty result means
    // there is nothing to open.
    const std::string path = log.LogPathOf(parsed.Positional()[0], false);
    // Any non-zero Config/BrakesMode turns the brake reading on. It is passed to Load so the input
    // state is decoded as the player decodes it.
    const bool brakes = CSettingsStore::Instance().Read(cfg::kBrakesMode) != 0;
    // Only an empty path or kCannotOpen stops the command. The message names the resolved path
    // when there is one, else the argument as given.
    if (path.empty() || log.Load(path, brakes) == CEventLog::kCannotOpen)
        throw CommandError("cannot open the event log '" + (path.empty() ? parsed.Positional()[0] : path) +
                           "'");
    // Other load problems still leave rows to list. Their text goes to stderr, so stdout carries
    // only the listing.
    if (!log.Error().empty()) std::fprintf(stderr, "warning: %s\n", log.Error().c_str());
    if (parsed.Flag("--json")) {
        Json rows = Json::MakeArray();
        for (const auto& e : log.Entries()) {
            Json flags = Json::MakeArray();
            // The flags of a row are indexed in step with kFlagNames, and only the set ones are
            // named.
            for (std::size_t i = 0; i < kFlagNames.size(); ++i)
                if (e.flags[i]) flags.Push(kFlagNames[i]);
            rows.Push(Json::Object{{"valid", e.valid},
                                   {"time", TimeText(e)},
                                   {"seconds", e.seconds},
                                   {"speed", e.speed},
                                   {"gx", e.gx},
                                   {"gy", e.gy},
                                   {"input", e.inputState},
                                   {"flags", flags},
                                   {"position", e.position}});
        }
        // LoadedPath is the file really read, which may be the recorder's ".tmp" file rather than
        // the ".log".
        std::printf("%s\n", Json(Json::Object{{"path", log.LoadedPath()},
                                              {"vehicle_id", log.VehicleId()},
                                              {"driver_id", log.DriverId()},
                                              {"brakes_mode", log.BrakesMode()},
                                              {"entries", rows}})
                                .Dump()
                                .c_str());
        return 0;
    }
    std::printf("%s: %zu entries, vehicle %s, driver %s\n", log.LoadedPath().c_str(), log.Entries().size(),
                log.VehicleId().c_str(), log.DriverId().c_str());
    for (const auto& e : log.Entries()) {
        std::string flags;
        for (std::size_t i = 0; i < kFlagNames.size(); ++i)
            if (e.flags[i]) flags += (flags.empty() ? "" : ",") + std::string(kFlagNames[i]);
        std::printf("%-23s %7.1f %5d %5d %2d %-20s %s\n", TimeText(e).c_str(), e.speed, e.gx, e.gy,
                    e.inputState, flags.empty() ? "-" : flags.c_str(), e.position.c_str());
    }
    return 0;
}

const CommandRegistration kEventLog{
    {"eventlog", "list the rows of a recorder's event log", kUsage, RunEventLog}};

}  // namespace
}  // namespace vembra::cli
