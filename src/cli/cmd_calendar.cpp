// vembra2 calendar: which days of a month hold recordings, or for one day which hours and
// minutes do and which row owns each minute (what the player's calendar and grids show).

#include <cstdio>
#include <ctime>
#include <map>

#include "cli/Args.h"
#include "cli/Command.h"
#include "cli/Json.h"
#include "cli/SourceOpen.h"
#include "storage/DayMap.h"
#include "storage/RecordList.h"

namespace vembra::cli {
namespace {

constexpr std::string_view kUsage =
    "usage: vembra2 calendar SOURCE [--month YYYY-MM | --day YYYY-MM-DD] [--json]\n\n"
    "Without an option: every day that holds recordings. --month: the days of that month that do.\n"
    "--day: the 24 hour flags (2 = a recording covers part of the hour, 0 = none) and the covered\n"
    "minutes as runs, each with the row of 'vembra2 list SOURCE' that owns it. A recording across\n"
    "midnight counts on both days. Times are the recorder's clock.\n";

std::string DateText(std::int64_t day) {
    // Multiplies the day number by the seconds per day and formats that instant in UTC, the
    // convention the recorder seconds use.
    const std::time_t t = static_cast<std::time_t>(day * kSecondsPerDay);
    std::tm tm{};
    gmtime_r(&t, &tm);
    char text[16];
    std::strftime(text, sizeof text, "%Y-%m-%d", &tm);
    return text;
}

// Days since 1970 of a proleptic Gregorian date (the civil-from-days inverse).
std::int64_t DaysFromCivil(int y, int m, int d) {
    // Counts years from March so the leap day falls at the end of a year. For year 1970, month 3,
    // day 1: y stays 1970, era 4, yoe 370, doy 0, doe 135139, and 4*146097+135139-719468 gives 59,
    // the days of January and February.
    y -= m <= 2;
    const int era = (y >= 0 ? y : y - 399) / 400;
    const int yoe = y - era * 400;
    const int doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const int doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return static_cast<std::int64_t>(era) * 146097 + doe - 719468;
}

// The trailing %c catches anything after the date: an extra match raises the count to 4 (3 for a
// month) and the text is refused. For a month alone, d stays 1.
bool ParseDate(const std::string& text, bool withDay, int& y, int& m, int& d) {
    d = 1;
    char tail = 0;
    const int n = withDay ? std::sscanf(text.c_str(), "%4d-%2d-%2d%c", &y, &m, &d, &tail)
                          : std::sscanf(text.c_str(), "%4d-%2d%c", &y, &m, &tail);
    // Years before 1970 are refused, as day numbers start at 1970.
    if (n != (withDay ? 3 : 2) || y < 1970 || m < 1 || m > 12 || d < 1) return false;
    static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    const bool leap = (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
    // February gains a day in leap years, so a 29th passes only then.
    return d <= kDays[m - 1] + (m == 2 && leap ? 1 : 0);
}

// Formats a minute of the day as HH:MM, e.g. 605 as 10:05; the % 100 keeps the hours to two
// digits.
std::string Clock(int minute) {
    char text[32];
    std::snprintf(text, sizeof text, "%02d:%02d", minute / 60 % 100, minute % 60);
    return text;
}

int RunCalendar(const std::vector<std::string>& argv) {
    const Args args(argv, {{"--json"}, {"--month", "--day"}, 1, 1});
    if (args.Option("--month") && args.Option("--day"))
        throw UsageError("--month and --day exclude each other");
    auto source = OpenRecordingSource(args.Positional()[0], true);
    // An empty source yields no rows and so an empty calendar.
    const auto rows = source->empty ? std::vector<RecordRow>{} : BuildRecordList(*source->index);
    std::vector<DaySpan> spans;
    for (const RecordRow& r : rows) {
        // A row without a start counts from 0, and one without an end becomes a zero-length span
        // at its start.
        const std::int64_t start = r.start.value_or(0);
        spans.push_back({start, r.end.value_or(start)});
    }
    const bool json = args.Flag("--json");

    if (auto dayText = args.Option("--day")) {
        int y = 0, m = 0, d = 0;
        if (!ParseDate(*dayText, true, y, m, d))
            throw UsageError("--day: expected YYYY-MM-DD, got '" + *dayText + "'");
        DayMap map;
        map.Build(DaysFromCivil(y, m, d), spans);
        // Runs of minutes with the same owner; rows numbered as 'vembra2 list' numbers them.
        struct Run {
            int from, to, row;
        };
        std::vector<Run> runs;
        for (int minute = 0; minute < 24 * 60; ++minute) {
            // A negative owner means no row covers that minute; otherwise it indexes rows in the
            // order BuildRecordList returned them.
            const int owner = map.MinuteOwner(minute / 60, minute % 60);
            if (owner < 0) continue;
            const int row = rows[static_cast<std::size_t>(owner)].row;
            // Extends the last run only when this minute follows it directly with the same row:
            // minutes 600 to 602 of row 3 form one run 10:00-10:02, while a gap starts a new run
            // even for the same row.
            if (!runs.empty() && runs.back().row == row && runs.back().to == minute - 1)
                runs.back().to = minute;
            else
                runs.push_back({minute, minute, row});
        }
        if (json) {
            Json hours = Json::MakeArray();
            for (int h : map.Hours()) hours.Push(h);
            Json list = Json::MakeArray();
            int covered = 0;
            for (const Run& r : runs) {
                list.Push(Json::Object{{"from", Clock(r.from)}, {"to", Clock(r.to)}, {"row", r.row}});
                // Runs are inclusive, so a run from minute 600 to 602 covers 3 minutes.
                covered += r.to - r.from + 1;
            }
            std::printf("%s\n", Json(Json::Object{{"day", DateText(map.Day())},
                                                  {"hours", hours},
                                                  {"minutes_covered", covered},
                                                  {"minutes", list}})
                                    .Dump()
                                    .c_str());
        } else {
            std::printf("%s  hours:", DateText(map.Day()).c_str());
            // Any nonzero hour flag prints '#', otherwise '.'.
            for (int h = 0; h < 24; ++h) std::printf("%s", map.HourFlag(h) ? " #" : " .");
            std::printf("\n");
            for (const Run& r : runs)
                std::printf("  %s-%s  row %d\n", Clock(r.from).c_str(), Clock(r.to).c_str(), r.row);
        }
        return 0;
    }

    std::vector<std::int64_t> days = CalendarDays(spans);
    std::string monthText;
    if (auto month = args.Option("--month")) {
        int y = 0, m = 0, d = 0;
        if (!ParseDate(*month, false, y, m, d))
            throw UsageError("--month: expected YYYY-MM, got '" + *month + "'");
        const std::int64_t first = DaysFromCivil(y, m, 1);
        // The first day of the next month, rolling December over to January of the next year; days
        // are kept in the half-open range from first to next.
        const std::int64_t next = m == 12 ? DaysFromCivil(y + 1, 1, 1) : DaysFromCivil(y, m + 1, 1);
        std::erase_if(days, [&](std::int64_t day) { return day < first || day >= next; });
        monthText = month->substr(0, 7);
    }
    if (json) {
        Json list = Json::MakeArray();
        for (std::int64_t day : days) list.Push(DateText(day));
        Json::Object o;
        // The month key appears only when --month was given.
        if (!monthText.empty()) o.emplace_back("month", monthText);
        o.emplace_back("days", list);
        std::printf("%s\n", Json(o).Dump().c_str());
    } else {
        for (std::int64_t day : days) std::printf("%s\n", DateText(day).c_str());
    }
    return 0;
}

const CommandRegistration kCalendar{
    {"calendar", "the days with recordings, or one day's hours and minutes with their rows", kUsage,
     RunCalendar}};

}  // namespace
}  // namespace vembra::cli
