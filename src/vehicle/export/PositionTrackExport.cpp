/*
 * Writes the fixed-length track records of a run to one text file. Configure enables the export
 * and closes any earlier file. The first usable fix in WriteFix picks the file name through
 * TrackFilePath and opens the file, and each fix becomes one FormatTrackRecord line. After a
 * failed open or write, WriteFix returns false until Close clears the failure.
 */
#include "vehicle/export/PositionTrackExport.h"

#include <cmath>
#include <cstring>
#include <filesystem>

namespace vembra {

namespace {
constexpr std::size_t kPrefixBytes = 8;
// The text the record format holds after the prefix.
constexpr std::size_t kTextBytes = kTrackRecordBytes - kPrefixBytes;
}  // namespace

std::string FormatTrackRecord(const std::string& name, const TrackFix& fix) {
    // Eight-byte name field, zero-filled after a short name; longer names are cut to eight bytes.
    std::string record(kPrefixBytes, '\0');
    std::memcpy(record.data(), name.data(), std::min(name.size(), kPrefixBytes));
    char text[160];
    const int n =
        std::snprintf(text, sizeof text,
                      ",%04d%02d%02d,%02d%02d%02d,%c%03.6lf,%c%2.6lf,%03d,%03d,%02d,0,1,0,0,0000,"
                      "00000000000000000000\n",
                      fix.year, fix.month, fix.day, fix.hour, fix.minute, fix.second,
                      fix.longitude > 0 ? 'E' : 'W', fix.longitude, fix.latitude > 0 ? 'N' : 'S',
                      fix.latitude, static_cast<int>(fix.speedKmh), static_cast<int>(fix.course), 0);
    // A negative snprintf result is treated as no text.
    const auto length = static_cast<std::size_t>(std::max(n, 0));
    const bool bothNegative = fix.latitude < 0 && fix.longitude < 0;
    // Only with both coordinates negative may the record pass 93 bytes. Otherwise the text is cut
    // to kTextBytes and zero-filled to 93.
    if (bothNegative && length > kTextBytes) {
        record.append(text, length);
    } else {
        record.append(text, std::min(length, kTextBytes));
        record.resize(kTrackRecordBytes, '\0');
    }
    return record;
}

std::string TrackFilePath(const std::string& exportPath, const std::string& name, int mode,
                          const TrackFix& first, std::time_t now) {
    // Mode 2 uses the given path itself as the file.
    if (mode == 2) return exportPath;
    std::string folder = exportPath;
    const std::size_t slash = folder.find_last_of('/');
    // The folder part keeps its trailing slash; a path without '/' gives a bare file name.
    folder = slash == std::string::npos ? std::string() : folder.substr(0, slash + 1);
    std::string padded = name;
    // Short names are padded with '_' to eight characters. Longer names stay whole, unlike the
    // record prefix.
    if (padded.size() < kPrefixBytes) padded.resize(kPrefixBytes, '_');
    char stem[64];
    // Mode 0 names the file by the first fix's recorder clock, down to the minute. Any other mode
    // uses host local time at the first fix, down to the second.
    if (mode == 0) {
        std::snprintf(stem, sizeof stem, "%04d-%02d-%02d_%02d-%02d", first.year, first.month, first.day,
                      first.hour, first.minute);
    } else {
        std::tm tm{};
        localtime_r(&now, &tm);
        std::strftime(stem, sizeof stem, "%Y-%m-%d_%H-%M-%S", &tm);
    }
    return folder + padded + stem + ".txt";
}

void CPositionTrackExport::Configure(const std::string& name, int mode, const std::string& exportPath) {
    Close();
    m_enabled = true;
    m_name = name;
    m_mode = mode;
    m_exportPath = exportPath;
}

bool CPositionTrackExport::WriteFix(const TrackFix& fix) {
    // Fixes without a position are skipped but count as success.
    if (!m_enabled || fix.latitude == -360 || fix.longitude == -360) return true;
    if (m_file == nullptr) {
        // After a failed open there is no retry until Close resets m_failed.
        if (m_failed) return false;
        m_path = TrackFilePath(m_exportPath, m_name, m_mode, fix, std::time(nullptr));
        // Mode 2 appends to an existing file; the other modes start it from empty.
        m_file = std::fopen(m_path.c_str(), m_mode == 2 ? "ab" : "wb");
        if (m_file == nullptr) {
            m_failed = true;
            return false;
        }
    }
    const std::string record = FormatTrackRecord(m_name, fix);
    if (std::fwrite(record.data(), 1, record.size(), m_file) != record.size()) {
        m_failed = true;
        return false;
    }
    // Counts successful writes over all runs, since Close does not reset it.
    ++m_records;
    return true;
}

bool CPositionTrackExport::Close() {
    bool ok = !m_failed;
    // A close error also fails the result. m_failed is then cleared, so the next WriteFix opens a
    // new file.
    if (m_file != nullptr) ok = std::fclose(m_file) == 0 && ok;
    m_file = nullptr;
    m_failed = false;
    return ok;
}

}  // namespace vembra
