#pragma once
// The GPS track file of a copy or export run: one fixed-length line per position sentence
// found in the chunk trailers, in the record format of the recorder maker's fleet tools.

#include <cstdint>
#include <cstdio>
#include <ctime>
#include <string>

namespace vembra {

// A parsed position fix (the lenient sentence parser fills it).
struct TrackFix {
    double latitude = -360;   // degrees, negative south; -360: no position
    double longitude = -360;  // degrees, negative west
    double speedKmh = 0;
    double course = 0;                                                   // degrees
    int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;  // the recorder's clock
    double utc = -1;  // the sentence's own UTC time (seconds since 1970); -1 when it has none
};

// Length of a track record.
inline constexpr std::size_t kTrackRecordBytes = 93;

// The record of one fix: bytes 0..7 the name's first 8 characters (zero bytes after a
// shorter name), then the text. The record is 93 bytes: a shorter text is followed by zero
// bytes, and with one negative coordinate the line feed is the one character that does not
// fit. With both coordinates negative the text is two characters longer still; that record
// is written whole (95 bytes, line feed included) so that neither coordinate loses a digit.
std::string FormatTrackRecord(const std::string& name, const TrackFix& fix);

// The file name of a run's track: naming mode 0 "<name padded with _ to 8><fix date>_<HH-MM>.txt",
// 1 "<name padded><now %Y-%m-%d_%H-%M-%S>.txt" in the export folder; mode 2 appends to the
// export path itself.
std::string TrackFilePath(const std::string& exportPath, const std::string& name, int mode,
                          const TrackFix& first, std::time_t now);

class CPositionTrackExport {
public:
    CPositionTrackExport() = default;
    ~CPositionTrackExport() { Close(); }
    CPositionTrackExport(const CPositionTrackExport&) = delete;
    CPositionTrackExport& operator=(const CPositionTrackExport&) = delete;

    // Enables the export: name, naming mode 0..2, export path (folder, or the file for mode 2).
    void Configure(const std::string& name, int mode, const std::string& exportPath);
    bool Enabled() const { return m_enabled; }
    // Writes the record of a fix, opening the file with the first one. False when the file
    // cannot be opened or written.
    bool WriteFix(const TrackFix& fix);
    // Ends the run's file. False when it could not be completed.
    bool Close();
    const std::string& Path() const { return m_path; }
    int Records() const { return m_records; }

private:
    bool m_enabled = false;
    int m_mode = 0;
    std::string m_name;
    std::string m_exportPath;
    std::string m_path;
    std::FILE* m_file = nullptr;
    bool m_failed = false;
    int m_records = 0;
};

}  // namespace vembra
