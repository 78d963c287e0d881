/*
 * Builds the recorder's fixed 41-row zone table and answers lookups on it, with row 0 rewritten to
 * the computer's own standard offset. It also reads the computer's zone rules through the C
 * library: SystemStandardOffset probes two dates a year apart by half, and SystemDstTransitions
 * probes each day of a year and bisects every daylight-saving change to the exact second. Both
 * system functions call tzset first so that localtime_r and mktime see the current TZ. The lookups
 * skip row 0, so the table's own rows always win over the local row.
 */
#include "recorder/TimeZoneTable.h"

#include <time.h>

#include <algorithm>

namespace vembra::recorder {
namespace {

// Turns the minute counts below into seconds, the unit of offsetSeconds: "+01:00" is 60 * 60 =
// 3600, stored biased as 46800.
constexpr int kMinute = 60;

// Offsets in minutes east of UTC, with the zone code the recorder expects for each.
constexpr std::array<TimeZoneRow, kTimeZoneRows> kFixedRows{{
    {0, 0, "Local System TimeZone"},
    {0 * kMinute, 1, "+00:00 GMT Greenwich Mean Time"},
    {60 * kMinute, 14, "+01:00 CET Central European Time"},
    {120 * kMinute, 15, "+02:00 EET Eastern European Time"},
    {180 * kMinute, 16, "+03:00 EAT East Africa Time"},
    {210 * kMinute, 16, "+03:30 IRST Iran Standard Time"},
    {240 * kMinute, 17, "+04:00 AST Arabian Standard Time"},
    {270 * kMinute, 17, "+04:30 AFT Afghanistan Time"},
    {300 * kMinute, 18, "+05:00 AMST Armenia Summer Time"},
    {330 * kMinute, 18, "+05:30 IST Indian Standard Time"},
    {345 * kMinute, 18, "+05:45 NPT Nepal Time"},
    {360 * kMinute, 19, "+06:00 BST Bangladesh Standard Time"},
    {390 * kMinute, 19, "+06:30 MST Myanmar Standard Time"},
    {420 * kMinute, 20, "+07:00 CXT Christmas Island Time"},
    {480 * kMinute, 21, "+08:00 CST China Standard Time"},
    {540 * kMinute, 22, "+09:00 JST Japan Standard Time"},
    {570 * kMinute, 22, "+09:30 ACST Australian Central Standard Time"},
    {600 * kMinute, 23, "+10:00 AEST Australian Eastern Standard Time"},
    {630 * kMinute, 23, "+10:30 ACDT Australian Central Daylight Time"},
    {660 * kMinute, 24, "+11:00 AEDT Australian Eastern Daylight Time"},
    {690 * kMinute, 24, "+11:30 NFT Norfolk Time"},
    {720 * kMinute, 25, "+12:00 FJT Fiji Time"},
    {765 * kMinute, 25, "+12:45 CHAST Chatham Standard Time"},
    {780 * kMinute, 26, "+13:00 PHOT Phoenix Island Time"},
    {840 * kMinute, 27, "+14:00 LINT Line Islands Time"},
    {-60 * kMinute, 2, "-01:00 CVT Cape Verde Time"},
    {-120 * kMinute, 3, "-02:00 GST South Georgia and the South Sandwich Islands"},
    {-150 * kMinute, 3, "-02:30 NDT Newfoundland Daylight Time"},
    {-180 * kMinute, 4, "-03:00 ART Argentina Time"},
    {-210 * kMinute, 4, "-03:30 NST Newfoundland Standard Time"},
    {-240 * kMinute, 5, "-04:00 AST Atlantic Standard Time"},
    {-270 * kMinute, 5, "-04:30 VET Venezuelan Standard Time"},
    {-300 * kMinute, 6, "-05:00 EST Eastern Standard Time (North America)"},
    {-360 * kMinute, 7, "-06:00 CST Central Standard Time (North America)"},
    {-420 * kMinute, 8, "-07:00 MST Mountain Standard Time (North America)"},
    {-480 * kMinute, 9, "-08:00 PST Pacific Standard Time (North America)"},
    {-540 * kMinute, 10, "-09:00 AKST Alaska Standard Time"},
    {-570 * kMinute, 10, "-09:30 MIT Marquesas Islands Time"},
    {-600 * kMinute, 11, "-10:00 HST Hawaii Standard Time"},
    {-660 * kMinute, 12, "-11:00 SST Samoa Standard Time"},
    {-720 * kMinute, 13, "-12:00 BIT Baker Island Time"},
}};

// A failed conversion, or an unknown state (tm_isdst below 0), counts as standard time.
bool IsDst(std::time_t t) {
    struct tm tmv {};
    return ::localtime_r(&t, &tmv) != nullptr && tmv.tm_isdst > 0;
}

// Local midnight of 1 January; tm_isdst = -1 lets mktime decide, so zones already on daylight
// saving then (southern hemisphere) get the right instant.
std::time_t StartOfYear(int year) {
    struct tm tmv {};
    tmv.tm_year = year - 1900;
    tmv.tm_mday = 1;
    tmv.tm_isdst = -1;
    return ::mktime(&tmv);
}

// The first second in (lo, hi] whose daylight-saving state differs from lo's.
std::time_t FindSwitch(std::time_t lo, std::time_t hi) {
    // The caller passes a hi whose state differs from lo's; each step keeps that, so when lo and
    // hi are one second apart hi is the first changed second. A one-day span takes about 17
    // halvings.
    const bool before = IsDst(lo);
    while (hi - lo > 1) {
        const std::time_t mid = lo + (hi - lo) / 2;
        if (IsDst(mid) == before) {
            lo = mid;
        } else {
            hi = mid;
        }
    }
    return hi;
}

}  // namespace

// Row 0 keeps its zone code 0 and only takes the offset.
CTimeZoneTable::CTimeZoneTable(int localStandardOffset) : m_rows(kFixedRows) {
    m_rows[0].offsetSeconds = localStandardOffset;
}

CTimeZoneTable CTimeZoneTable::FromSystem() {
    return CTimeZoneTable(SystemStandardOffset());
}

// Starts at 1 so the local row, which often repeats a fixed offset, is never returned: 46800
// (UTC+1) gives row 2.
int CTimeZoneTable::RowOfOffset(int biasedOffset) const {
    for (int r = 1; r < kTimeZoneRows; ++r)
        if (m_rows[static_cast<std::size_t>(r)].offsetSeconds + kZoneOffsetBias == biasedOffset) return r;
    return -1;
}

int CTimeZoneTable::ZoneCodeOfOffset(int biasedOffset) const {
    const int row = RowOfOffset(biasedOffset);
    // A missing row maps to -1 instead of indexing the table with it.
    return row < 0 ? -1 : m_rows[static_cast<std::size_t>(row)].zoneCode;
}

// The first row with the code wins: code 16 gives row 4 (+03:00), never row 5 (+03:30).
int CTimeZoneTable::RowOfZoneCode(int zoneCode) const {
    for (int r = 1; r < kTimeZoneRows; ++r)
        if (m_rows[static_cast<std::size_t>(r)].zoneCode == zoneCode) return r;
    return -1;
}

int SystemStandardOffset() {
    ::tzset();
    // Of mid-January and mid-July at least one is standard time in every hemisphere.
    const std::time_t now = std::time(nullptr);
    struct tm local {};
    ::localtime_r(&now, &local);
    // January is tried first; in the northern hemisphere it is standard time, in the southern it
    // is daylight saving and July answers. When neither reports standard time, the current offset
    // is used.
    for (int month : {0, 6}) {
        struct tm probe {};
        probe.tm_year = local.tm_year;
        probe.tm_mon = month;
        probe.tm_mday = 15;
        probe.tm_hour = 12;
        // Lets mktime decide daylight saving for the probe date instead of assuming standard time.
        probe.tm_isdst = -1;
        const std::time_t t = ::mktime(&probe);
        struct tm back {};
        if (::localtime_r(&t, &back) && back.tm_isdst <= 0) return static_cast<int>(back.tm_gmtoff);
    }
    return static_cast<int>(local.tm_gmtoff);
}

std::vector<std::pair<std::int64_t, std::int64_t>> SystemDstTransitions(int firstYear, int years) {
    ::tzset();
    std::vector<std::pair<std::int64_t, std::int64_t>> out;
    constexpr std::time_t kDay = 86400;
    for (int y = firstYear; y < firstYear + years; ++y) {
        const std::time_t begin = StartOfYear(y);
        const std::time_t end = StartOfYear(y + 1);
        // Zero marks "not found", so a year with no change stays 0, 0.
        std::int64_t start = 0;
        std::int64_t stop = 0;
        // Daily probes find each switch (zones switch at most a few times a year), then
        // a bisection pins it to the second.
        for (std::time_t t = begin; t < end; t += kDay) {
            // Clamped so the last probe of the year is exactly the next year's start.
            const std::time_t next = std::min<std::time_t>(t + kDay, end);
            // Equal states at both ends mean no change is bisected in this day.
            if (IsDst(t) == IsDst(next)) continue;
            const std::time_t at = FindSwitch(t, next);
            // A change into daylight saving is a start, a change out is an end; only the first of
            // each per year is kept, so in the south the end (early in the year) and the start
            // (late) both land in the same year's pair.
            if (IsDst(at)) {
                if (start == 0) start = at;
            } else if (stop == 0) {
                stop = at;
            }
        }
        out.emplace_back(start, stop);
    }
    return out;
}

}  // namespace vembra::recorder
