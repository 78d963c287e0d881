#pragma once
// The engine values of a channel written beside its exported video: subtitle cues (".srt")
// that show the values at the right moments, and a table (".csv") with one line per
// engine-data record. Single-byte text with CR LF line ends.

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace vembra {

// One decoded engine-data record (stream unit 00 00 00 04).
struct EngineValues {
    std::int64_t time = 0;  // recording time of the record, seconds
    int speed = 0;          // km/h
    int rpm = 0;
    int load = 0;  // percent
    double battery = 0;
    int temperature = 0;  // degrees Celsius
    int throttle = 0;     // percent
    int status = 0;       // status flag bits
    int airMassFlow = 0;
    int distance = 0;  // km
    double fuelEconomy = 0;
};

// Status flag bits of an engine-data record.
inline constexpr int kStatusDtc = 0x01;
inline constexpr int kStatusCruiseReported = 0x02;
inline constexpr int kStatusClutchReported = 0x04;
inline constexpr int kStatusBrakeReported = 0x08;
inline constexpr int kStatusCruiseOn = 0x10;
inline constexpr int kStatusClutchOn = 0x20;
inline constexpr int kStatusBrakeOn = 0x40;
inline constexpr int kStatusEmergencyBraking = 0x80;

// Decodes an engine-data unit (start code included). Units of 20 bytes or less carry no air
// mass flow, distance or fuel economy. False when the unit is too short for the basic fields.
bool DecodeEngineValues(const std::uint8_t* unit, std::size_t size, std::int64_t time, EngineValues& out);

struct DataExportSettings {
    double speedFactor = 1.0;  // "Km/h" 1.0, "Mile/h" 0.6214, "Knot" 0.5399
    std::string speedUnit = "Km/h";
    bool fahrenheit = false;
    std::int64_t displayTimeBase = 0;  // seconds added to recording times before they become dates
    // Dates in the table: the host's local time (as the desktop player shows them), or the
    // recorder's own wall clock, which recording times already are.
    bool hostLocalTime = true;
};

// One subtitle cue: number, start and end in milliseconds from the start of the video.
std::string FormatCue(int number, std::int64_t startMs, std::int64_t endMs, const EngineValues& v,
                      const DataExportSettings& settings);
// The table's header line and one record line (both with CR LF).
std::string CsvHeaderLine();
std::string CsvRecordLine(const EngineValues& v, const DataExportSettings& settings);

// The subtitle and table files of one exported video file. Files that cannot be created
// stay closed and their lines are skipped; the video is written all the same.
class CEngineDataFiles {
public:
    CEngineDataFiles() = default;
    ~CEngineDataFiles() { Close(); }
    CEngineDataFiles(const CEngineDataFiles&) = delete;
    CEngineDataFiles& operator=(const CEngineDataFiles&) = delete;

    // The files of the video whose base name (without extension) is given and whose first
    // recording time is fileStart; they are created with the first record.
    void Begin(const std::string& baseName, std::int64_t fileStart, const DataExportSettings& settings);
    // A record of the video: cues waiting from an earlier second are written, spread over the
    // seconds up to this one; the record waits for its own cue; its table line is written.
    void WriteRecord(const EngineValues& v);
    // Writes the waiting records as cues spread over `seconds` (limited to 1..5).
    void FlushCues(std::int64_t seconds);
    // Waiting cues are spread over one second; both files are closed. False when a line
    // could not be written.
    bool Close();

    bool SubtitleOpen() const { return m_srt != nullptr; }
    bool TableOpen() const { return m_csv != nullptr; }
    const std::string& BaseName() const { return m_base; }

private:
    std::FILE* m_srt = nullptr;
    std::FILE* m_csv = nullptr;
    bool m_failed = false;
    std::string m_base;
    std::int64_t m_fileStart = 0;
    DataExportSettings m_settings;
    int m_cues = 0;
    std::int64_t m_lastTime = 0;
    std::vector<EngineValues> m_waiting;
};

}  // namespace vembra
