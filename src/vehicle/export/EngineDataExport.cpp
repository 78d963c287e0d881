/*
 * Turns decoded engine-data records into two text outputs beside an exported video: numbered
 * subtitle cues and CSV table lines. DecodeEngineValues copies fields from the shared EngineData
 * decoding, and FormatCue and CsvRecordLine each render one record. CEngineDataFiles drives them
 * and needs Begin first to set the base name. Each WriteRecord writes its CSV line at once but
 * holds its cue in m_waiting until a record with a different time arrives, so the cues of one
 * second can be spread across the gap. Close flushes the last group and reports any write failure.
 */
#include "vehicle/export/EngineDataExport.h"

#include <algorithm>
#include <ctime>

#include "vehicle/VehicleDataStore.h"

namespace vembra {

namespace {

// Unit size up to which a record carries only the basic fields (start code and 16 digits).
constexpr std::size_t kBasicUnitSize = 20;
// Longest span a group of waiting cues is spread over, and the span of the last group.
constexpr std::int64_t kMaxCueSpanSeconds = 5;
constexpr std::int64_t kCloseCueSpanSeconds = 1;

// Formats into a 512-byte buffer. The length is clamped, so a negative snprintf result gives an
// empty string and a longer result keeps the first 511 characters.
std::string Printf(const char* format, auto... args) {
    char buffer[512];
    const int n = std::snprintf(buffer, sizeof buffer, format, args...);
    return std::string(buffer,
                       static_cast<std::size_t>(std::clamp(n, 0, static_cast<int>(sizeof buffer) - 1)));
}

// SRT time stamp with unbounded hours: 3723004 ms gives 01:02:03,004. Negative times are shown as
// zero.
std::string Clock(std::int64_t ms) {
    if (ms < 0) ms = 0;
    return Printf("%02d:%02d:%02d,%03d", static_cast<int>(ms / 3600000), static_cast<int>(ms / 60000 % 60),
                  static_cast<int>(ms / 1000 % 60), static_cast<int>(ms % 1000));
}

// Empty text when the record does not report this flag at all; otherwise onText or offText, chosen
// by the on bit. With the cruise bits, status 0x12 gives "Cruise Control ON" and status 0x10 gives
// empty text.
const char* Flagged(int status, int reported, int on, const char* onText, const char* offText) {
    if ((status & reported) == 0) return "";
    return (status & on) != 0 ? onText : offText;
}

// True only when every byte was written; callers turn false into m_failed.
bool Put(std::FILE* f, const std::string& text) {
    return std::fwrite(text.data(), 1, text.size(), f) == text.size();
}

}  // namespace

bool DecodeEngineValues(const std::uint8_t* unit, std::size_t size, std::int64_t time, EngineValues& out) {
    // Units shorter than kBasicUnitSize are rejected; longer units are passed whole to
    // DecodeEngineData.
    if (unit == nullptr || size < kBasicUnitSize) return false;
    // The same decoding the overlay uses.
    EngineData d;
    DecodeEngineData(unit, size, time, d);
    out = EngineValues{};
    out.time = time;
    out.speed = d.speed;
    out.rpm = d.engineSpeed;
    out.load = d.engineLoad;
    out.battery = d.batteryVolts;
    out.temperature = d.temperature;
    out.throttle = d.throttle;
    out.status = d.status;
    out.airMassFlow = d.airMassFlow;
    out.distance = d.distance;
    out.fuelEconomy = d.fuelEconomy;
    return true;
}

std::string FormatCue(int number, std::int64_t startMs, std::int64_t endMs, const EngineValues& v,
                      const DataExportSettings& settings) {
    // Fahrenheit uses integer arithmetic: 21 C gives 189/5 = 37, plus 32 = 69 F. Speed is scaled
    // by speedFactor with one decimal, while the table keeps raw km/h.
    const int temperature = settings.fahrenheit ? v.temperature * 9 / 5 + 32 : v.temperature;
    // Cue number and time range, then the value lines, each ending in CR LF. The final empty line
    // separates cues.
    std::string cue = Printf("%d\r\n", number) + Clock(startMs) + " --> " + Clock(endMs) + "\r\n";
    cue += Printf(
        "Speed: %3.1f %s       RPM: %d\r\nEngine Loading: %2d%%    Battery Voltage: %2.1f V\r\n"
        "Engine Temperature: %2d %c\r\nThrottle Position: %2d%%\t%s\r\n\r\n",
        v.speed * settings.speedFactor, settings.speedUnit.c_str(), v.rpm, v.load, v.battery, temperature,
        settings.fahrenheit ? 'F' : 'C', v.throttle,
        (v.status & kStatusEmergencyBraking) != 0 ? "Emergency Braking" : "");
    return cue;
}

std::string CsvHeaderLine() {
    // The 16 columns match, one to one and in order, the 16 values CsvRecordLine prints.
    return "\"Date\",\"Time\",\"Speed(Km/h)\",\"RPM\",\"Engine Loading(%)\",\"Battery Voltage(V)\","
           "\"Engine Temperature(C)\",\"Throttle Position(%s)\",\"Status\",\"DTC\",\"Cruise\",\"Clutch\","
           "\"Brake\",\"MAF\",\"Distance(Km)\",\"Average Fuel Economy(Km/L)\"\r\n";
}

std::string CsvRecordLine(const EngineValues& v, const DataExportSettings& settings) {
    // Recording time plus displayTimeBase is taken as seconds since the epoch. With hostLocalTime
    // off, gmtime prints those clock values unchanged.
    const std::time_t when = static_cast<std::time_t>(v.time + settings.displayTimeBase);
    std::tm tm{};
    if (settings.hostLocalTime) {
        localtime_r(&when, &tm);
    } else {
        gmtime_r(&when, &tm);
    }
    char date[32], time[32];
    std::strftime(date, sizeof date, "%Y-%m-%d", &tm);
    std::strftime(time, sizeof time, "%H:%M:%S", &tm);
    // Cruise, clutch and brake cells are empty when the record does not report them; Status and
    // DTC always read either as set or "Normal".
    const int s = v.status;
    return Printf(
        "\"%s\",\"%s\",\"%d\",\"%d\",\"%d\",\"%2.1f\",\"%d\",\"%d\",\"%s\",\"%s\",\"%s\",\"%s\",\"%s\",\"%"
        "d\",\"%d\","
        "\"%.1f\"\r\n",
        date, time, v.speed, v.rpm, v.load, v.battery, v.temperature, v.throttle,
        (s & kStatusEmergencyBraking) != 0 ? "Emergency Braking" : "Normal",
        (s & kStatusDtc) != 0 ? "DTC ON" : "Normal",
        Flagged(s, kStatusCruiseReported, kStatusCruiseOn, "Cruise Control ON", "Cruise Control OFF"),
        Flagged(s, kStatusClutchReported, kStatusClutchOn, "Clutch ON", "Clutch OFF"),
        Flagged(s, kStatusBrakeReported, kStatusBrakeOn, "Brake ON", "Brake OFF"), v.airMassFlow, v.distance,
        v.fuelEconomy);
}

void CEngineDataFiles::Begin(const std::string& baseName, std::int64_t fileStart,
                             const DataExportSettings& settings) {
    // Closes the previous video's files first, dropping the result, so their waiting cues are
    // flushed before the new base, start and settings apply. Files open lazily in WriteRecord.
    Close();
    m_base = baseName;
    m_fileStart = fileStart;
    m_settings = settings;
    m_failed = false;
}

void CEngineDataFiles::WriteRecord(const EngineValues& v) {
    // Before any Begin the base name is empty and records are ignored.
    if (m_base.empty()) return;
    // With no subtitle file open, this tries to create it and restarts numbering. While creation
    // keeps failing, every record retries and clears the waiting list again.
    if (m_srt == nullptr) {
        m_srt = std::fopen((m_base + ".srt").c_str(), "wb");
        m_cues = 0;
        m_waiting.clear();
    } else if (v.time != m_lastTime) {
        // A new second flushes the earlier group over the gap: records at 10 followed by one at 12
        // are spread over 2 seconds. Records with the same time keep collecting.
        FlushCues(v.time - m_lastTime);
    }
    // Counts records since the file opened, waiting ones included, so FlushCues can number its
    // group back from it.
    ++m_cues;
    m_lastTime = v.time;
    m_waiting.push_back(v);
    if (m_csv == nullptr) {
        m_csv = std::fopen((m_base + ".csv").c_str(), "wb");
        // The header is written only when the table is newly created; a failed open is retried on
        // each record.
        if (m_csv != nullptr && !Put(m_csv, CsvHeaderLine())) m_failed = true;
    }
    if (m_csv != nullptr && !Put(m_csv, CsvRecordLine(v, m_settings))) m_failed = true;
}

void CEngineDataFiles::FlushCues(std::int64_t seconds) {
    const auto n = static_cast<std::int64_t>(m_waiting.size());
    if (n == 0) return;
    std::int64_t t = (m_lastTime - m_fileStart) * 1000;
    // Gaps above 4 seconds are capped at 5, and gaps below 1 are raised to 1.
    const std::int64_t span =
        seconds > kMaxCueSpanSeconds - 1 ? kMaxCueSpanSeconds : std::max<std::int64_t>(seconds, 1);
    // Three records in a one-second span get 999/3 = 333 ms each, at +0, +333 and +666. The last
    // ends by +999, before the next second's first cue.
    const std::int64_t each = (span * 1000 - 1) / n;
    for (std::int64_t i = 0; i < n; ++i) {
        // Cue numbers continue from earlier groups: with m_cues 7 and three waiting, they are 5, 6
        // and 7.
        const auto number = static_cast<int>(m_cues - n + 1 + i);
        const std::string cue =
            FormatCue(number, t, t + each, m_waiting[static_cast<std::size_t>(i)], m_settings);
        t += each;
        // Cues are formatted even without an open subtitle file; only the write is skipped.
        if (m_srt != nullptr && !Put(m_srt, cue)) m_failed = true;
    }
    m_waiting.clear();
}

bool CEngineDataFiles::Close() {
    // Any waiting group gets a one-second span. The result is false if an earlier write or either
    // fclose failed. m_base is kept, so a later WriteRecord without Begin creates both files again
    // from empty.
    if (!m_waiting.empty()) FlushCues(kCloseCueSpanSeconds);
    bool ok = !m_failed;
    if (m_srt != nullptr) ok = std::fclose(m_srt) == 0 && ok;
    if (m_csv != nullptr) ok = std::fclose(m_csv) == 0 && ok;
    m_srt = m_csv = nullptr;
    m_waiting.clear();
    m_cues = 0;
    m_failed = false;
    return ok;
}

}  // namespace vembra
