#pragma once
// What a snapshot says about the recording it shows, so that a picture found later still
// tells when and where it was recorded: the recording's time (the recorder's clock, and UTC
// with the zone when the position sentence has them), the channel, the card id and the
// position. A JPEG carries it as EXIF; a BMP holds no such data, so "<name>.json" goes
// beside it. The file names keep the computer's clock.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace vembra {

struct SnapshotInfo {
    int channel = 0;                           // 0-based
    std::optional<std::int64_t> recorderTime;  // recorder seconds of the picture
    std::optional<double> utc;                 // UTC of the picture, by the GPS clock
    std::optional<int> zoneMinutes;            // the recorder's clock against UTC
    std::optional<std::uint32_t> cardId;
    std::optional<double> latitude, longitude, speedKmh;
};

// From a data record in host order (the current data record of playback, or a chunk trailer
// after conversion): card id, position and the GPS clock of its position text. The picture's
// own time, when known, takes the place of the record's.
SnapshotInfo SnapshotInfoFromRecord(const std::uint8_t* record, int channel,
                                    std::optional<std::int64_t> pictureSeconds);

// The same from a position text (a recorder's date and time and a position sentence).
SnapshotInfo SnapshotInfoFromPosition(const std::string& positionText, int channel,
                                      std::optional<std::int64_t> pictureSeconds,
                                      std::optional<std::uint32_t> cardId);

// The JPEG APP1 segment (marker, length, "Exif\0\0" and a big-endian TIFF structure with
// IFD0, the Exif IFD and, with a position, the GPS IFD).
std::vector<std::uint8_t> ExifSegment(const SnapshotInfo& info);

// Puts the EXIF segment into a JPEG file right after its start-of-image marker (replacing
// the file through a temporary name). False when the file is not a JPEG or cannot be written.
bool AddExifToJpeg(const std::string& path, const SnapshotInfo& info);

// The same as JSON, for "<bmpPath>.json" (".bmp.json"). False when it cannot be written.
bool WriteSnapshotInfoJson(const std::string& bmpPath, const SnapshotInfo& info);
std::string SnapshotInfoJsonPath(const std::string& bmpPath);

}  // namespace vembra
