/*
 * Builds the recording metadata for a saved snapshot and writes it either as an EXIF APP1 segment
 * put into a JPEG or as a JSON file beside a BMP. SnapshotInfoFromRecord checks the record's
 * trailer magic, takes its position text, time and card id, and hands them to
 * SnapshotInfoFromPosition, which parses the position and derives UTC and the zone from the GPS
 * clock. ExifSegment turns a SnapshotInfo into entry lists for IFD0, the Exif IFD and the GPS IFD.
 * It lays them out back to back after an 8-byte big-endian TIFF header, and AddExifToJpeg puts
 * that segment right after the start-of-image marker.
 */
#include "export/SnapshotInfo.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "storage/CardLayout.h"
#include "storage/CivilTime.h"
#include "vehicle/GpsClock.h"
#include "vehicle/PositionSentence.h"

namespace vembra {

namespace {

// TIFF field type codes; UserComment instead gets type 7 (UNDEFINED), which is set directly on its
// entry.
enum : std::uint16_t { kByte = 1, kAscii = 2, kShort = 3, kLong = 4, kRational = 5 };

// One IFD entry: count is in units of the type (characters for ASCII, pairs for RATIONAL), and
// data holds the value bytes already in big-endian order.
struct Entry {
    std::uint16_t tag = 0;
    std::uint16_t type = 0;
    std::uint32_t count = 0;
    std::vector<std::uint8_t> data;
};

// Big-endian writers, matching the "MM" byte order of the TIFF header; Put16 keeps only the low 16
// bits of v.
void Put16(std::vector<std::uint8_t>& out, std::uint32_t v) {
    out.push_back(static_cast<std::uint8_t>(v >> 8));
    out.push_back(static_cast<std::uint8_t>(v));
}
void Put32(std::vector<std::uint8_t>& out, std::uint32_t v) {
    Put16(out, v >> 16);
    Put16(out, v & 0xFFFF);
}

// The count includes the terminating NUL, so "N" has count 2 and two data bytes, small enough to
// sit inline in the entry.
Entry Ascii(std::uint16_t tag, const std::string& text) {
    Entry e{tag, kAscii, static_cast<std::uint32_t>(text.size() + 1), {}};
    e.data.assign(text.begin(), text.end());
    e.data.push_back(0);
    return e;
}

Entry Long(std::uint16_t tag, std::uint32_t v) {
    Entry e{tag, kLong, 1, {}};
    Put32(e.data, v);
    return e;
}

// Each rational takes 8 bytes, so rational values never fit inline and always go to the data area
// after the entry table.
Entry Rationals(std::uint16_t tag, const std::vector<std::pair<std::uint32_t, std::uint32_t>>& values) {
    Entry e{tag, kRational, static_cast<std::uint32_t>(values.size()), {}};
    for (const auto& [num, den] : values) {
        Put32(e.data, num);
        Put32(e.data, den);
    }
    return e;
}

// Degrees as degrees, minutes and seconds in hundred-thousandths.
Entry Dms(std::uint16_t tag, double degrees) {
    // The sign is dropped because the hemisphere goes in a separate reference tag. Example:
    // 52.5125 gives d = 52, minutes = 30.75, m = 30, s = llround(0.75 * 60 * 100000) = 4500000,
    // i.e. 45.00000 seconds.
    const double a = std::fabs(degrees);
    const auto d = static_cast<std::uint32_t>(a);
    const double minutes = (a - d) * 60;
    const auto m = static_cast<std::uint32_t>(minutes);
    const auto s = static_cast<std::uint32_t>(std::llround((minutes - m) * 60 * 100000));
    return Rationals(tag, {{d, 1}, {m, 1}, {s, 100000}});
}

// Must match what PutIfd writes: a 2-byte count, 12 bytes per entry, a 4-byte next-IFD offset, and
// each value over 4 bytes padded to even length. Example: entries of 20 and 3 data bytes give 2 +
// 24 + 4 + 20 = 50.
std::size_t IfdSize(const std::vector<Entry>& entries) {
    std::size_t size = 2 + 12 * entries.size() + 4;
    for (const Entry& e : entries)
        if (e.data.size() > 4) size += (e.data.size() + 1) & ~std::size_t{1};
    return size;
}

// An IFD at the end of out (offsets count from the TIFF header at out[0]).
void PutIfd(std::vector<std::uint8_t>& out, const std::vector<Entry>& entries) {
    // Out-of-line values start right after the entry table and the next-IFD field; the offset
    // counts from out[0], so out must begin with the TIFF header.
    auto dataAt = static_cast<std::uint32_t>(out.size() + 2 + 12 * entries.size() + 4);
    Put16(out, static_cast<std::uint32_t>(entries.size()));
    for (const Entry& e : entries) {
        Put16(out, e.tag);
        Put16(out, e.type);
        Put32(out, e.count);
        // Values of up to 4 bytes are stored in the offset field itself, left-justified and
        // zero-padded.
        if (e.data.size() <= 4) {
            std::vector<std::uint8_t> value = e.data;
            value.resize(4, 0);
            out.insert(out.end(), value.begin(), value.end());
        } else {
            Put32(out, dataAt);
            dataAt += static_cast<std::uint32_t>((e.data.size() + 1) & ~std::size_t{1});
        }
    }
    Put32(out, 0);  // no next IFD
    // Writes the out-of-line values in the same order and with the same even padding as the
    // offsets handed out in the first loop, so each offset points at its own value.
    for (const Entry& e : entries) {
        if (e.data.size() <= 4) continue;
        out.insert(out.end(), e.data.begin(), e.data.end());
        if (e.data.size() % 2 != 0) out.push_back(0);
    }
}

// Shared by ImageDescription and UserComment; channel 0 with card id 7 and no times gives "Channel
// 1, card id 7".
std::string Description(const SnapshotInfo& info) {
    std::string text = "Channel " + std::to_string(info.channel + 1);
    if (info.cardId) text += ", card id " + std::to_string(*info.cardId);
    if (info.recorderTime) text += ", recorded " + FormatUtc(*info.recorderTime) + " (recorder clock)";
    if (info.utc) text += ", " + IsoUtc(*info.utc);
    return text;
}

std::string Number(double v, const char* format) {
    char text[48];
    std::snprintf(text, sizeof text, format, v);
    return text;
}

}  // namespace

SnapshotInfo SnapshotInfoFromPosition(const std::string& text, int channel,
                                      std::optional<std::int64_t> pictureSeconds,
                                      std::optional<std::uint32_t> cardId) {
    SnapshotInfo info;
    info.channel = channel;
    info.cardId = cardId;
    ParsedPosition p;
    // The position is taken only when parsing succeeds and both coordinates are set; otherwise
    // latitude, longitude and speed stay empty and ExifSegment makes no GPS IFD.
    if (ParsePositionLenient(text, p) && p.latitude != kNoPosition && p.longitude != kNoPosition) {
        info.latitude = p.latitude;
        info.longitude = p.longitude;
        info.speedKmh = p.speed;
    }
    if (const auto clock = ReadGpsClock(text)) {
        // offset is the recorder clock minus UTC. Example: recorder 1000, UTC 400 gives offset
        // 600; a picture at recorder second 1300 then gets UTC 700. Without a picture time, the
        // fix's own recorder time is used.
        const double offset = static_cast<double>(clock->recorderSeconds) - clock->utcSeconds;
        info.zoneMinutes = ZoneMinutesFor(offset);
        info.utc = static_cast<double>(pictureSeconds.value_or(clock->recorderSeconds)) - offset;
    }
    // Only a positive picture time counts as a recorder time.
    if (pictureSeconds && *pictureSeconds > 0) info.recorderTime = pictureSeconds;
    return info;
}

SnapshotInfo SnapshotInfoFromRecord(const std::uint8_t* record, int channel,
                                    std::optional<std::int64_t> pictureSeconds) {
    // Without the trailer magic nothing else in the record is read; only the channel and a
    // positive picture time are kept.
    if (std::memcmp(record, kTrailerMagicBytes, 4) != 0) {
        SnapshotInfo info;
        info.channel = channel;
        if (pictureSeconds && *pictureSeconds > 0) info.recorderTime = pictureSeconds;
        return info;
    }
    const char* raw = reinterpret_cast<const char*>(record + trailer_off::kPositionText);
    // A missing or non-positive picture time is replaced by the record's own time, so both
    // recorderTime and utc follow the record.
    if (!pictureSeconds || *pictureSeconds <= 0)
        pictureSeconds = RecorderTimeToSeconds(record + trailer_off::kTime);
    // strnlen stops at the field size, because the text need not end with a NUL inside the field.
    return SnapshotInfoFromPosition(std::string(raw, strnlen(raw, trailer_off::kPositionTextSize)), channel,
                                    pictureSeconds, LoadU32(record + trailer_off::kCardId));
}

std::vector<std::uint8_t> ExifSegment(const SnapshotInfo& info) {
    // The two pointer entries are appended later as indices 2 and 3, which the assignments after
    // the size calculation rely on.
    std::vector<Entry> ifd0{Ascii(0x010E, Description(info)), Ascii(0x0131, "vembra2 " VEMBRA_VERSION)};
    std::vector<Entry> exif;
    if (info.recorderTime) {
        exif.push_back(
            Ascii(0x9003, FormatUtc(*info.recorderTime, "%Y:%m:%d %H:%M:%S")));  // DateTimeOriginal
        if (info.zoneMinutes) {
            // A zone of -330 minutes gives "-05:30".
            const int a = std::abs(*info.zoneMinutes);
            char zone[16];
            std::snprintf(zone, sizeof zone, "%c%02d:%02d", *info.zoneMinutes < 0 ? '-' : '+', a / 60,
                          a % 60);
            exif.push_back(Ascii(0x9011, zone));  // OffsetTimeOriginal
        }
    }
    // An 8-byte character code prefix followed by the text; the NUL that Ascii adds is removed,
    // and count becomes the byte length.
    exif.push_back(Ascii(0x9286, std::string("ASCII\0\0\0", 8) + Description(info)));  // UserComment
    exif.back().type = 7;                                                              // UNDEFINED
    exif.back().data.pop_back();
    exif.back().count = static_cast<std::uint32_t>(exif.back().data.size());
    std::vector<Entry> gps;
    if (info.latitude && info.longitude) {
        // Four version bytes, so the value sits inline.
        Entry version{0x0000, kByte, 4, {2, 3, 0, 0}};
        gps.push_back(version);
        gps.push_back(Ascii(0x0001, *info.latitude < 0 ? "S" : "N"));
        gps.push_back(Dms(0x0002, *info.latitude));
        gps.push_back(Ascii(0x0003, *info.longitude < 0 ? "W" : "E"));
        gps.push_back(Dms(0x0004, *info.longitude));
        if (info.utc) {
            // Time of day from UTC seconds: 3725.5 gives h = 1, m = 2, s = 5500/1000.
            const double day = std::fmod(*info.utc, 86400.0);
            const auto h = static_cast<std::uint32_t>(day / 3600),
                       m = static_cast<std::uint32_t>(std::fmod(day, 3600) / 60);
            const auto s = static_cast<std::uint32_t>(std::llround(std::fmod(day, 60) * 1000));
            gps.push_back(Rationals(0x0007, {{h, 1}, {m, 1}, {s, 1000}}));
        }
        // Speed in tenths with unit K: 72.36 gives 724/10.
        if (info.speedKmh) {
            gps.push_back(Ascii(0x000C, "K"));
            gps.push_back(
                Rationals(0x000D, {{static_cast<std::uint32_t>(std::llround(*info.speedKmh * 10)), 10}}));
        }
        if (info.utc)
            gps.push_back(
                Ascii(0x001D, FormatUtc(static_cast<std::int64_t>(std::floor(*info.utc)), "%Y:%m:%d")));
    }
    // The pointers to the Exif and GPS IFDs (sizes do not depend on their values).
    ifd0.push_back(Long(0x8769, 0));
    if (!gps.empty()) ifd0.push_back(Long(0x8825, 0));
    // IFD0 sits at offset 8, right after the header; the Exif IFD follows it and the GPS IFD
    // follows that, which is the order of the PutIfd calls below.
    const auto exifAt = static_cast<std::uint32_t>(8 + IfdSize(ifd0));
    const auto gpsAt = static_cast<std::uint32_t>(exifAt + IfdSize(exif));
    // The placeholders are replaced by the real offsets; a LONG value is inline, so the sizes
    // already computed still hold.
    ifd0[2] = Long(0x8769, exifAt);
    if (!gps.empty()) ifd0[3] = Long(0x8825, gpsAt);

    // "MM" byte order, the magic 42, and the first IFD at offset 8.
    std::vector<std::uint8_t> tiff{'M', 'M', 0, 42, 0, 0, 0, 8};
    PutIfd(tiff, ifd0);
    PutIfd(tiff, exif);
    if (!gps.empty()) PutIfd(tiff, gps);

    std::vector<std::uint8_t> segment{0xFF, 0xE1};
    // The length counts itself (2), "Exif\0\0" (6) and the TIFF bytes, but not the marker.
    Put16(segment, static_cast<std::uint32_t>(2 + 6 + tiff.size()));
    const char header[6] = {'E', 'x', 'i', 'f', 0, 0};
    segment.insert(segment.end(), header, header + 6);
    segment.insert(segment.end(), tiff.begin(), tiff.end());
    return segment;
}

bool AddExifToJpeg(const std::string& path, const SnapshotInfo& info) {
    std::vector<std::uint8_t> bytes;
    {
        std::ifstream in(path, std::ios::binary);
        bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    // The file must start with the start-of-image marker FF D8.
    if (bytes.size() < 4 || bytes[0] != 0xFF || bytes[1] != 0xD8) return false;
    const std::vector<std::uint8_t> exif = ExifSegment(info);
    // A JPEG segment length has 16 bits, so a larger segment is refused and the file is left
    // unchanged.
    if (exif.size() > 0xFFFF) return false;
    // Placed ahead of every existing segment; an APP1 the file already has stays in place.
    bytes.insert(bytes.begin() + 2, exif.begin(), exif.end());
    // The new bytes go to "<path>.part", which is renamed over the original, so a failed write
    // leaves the original and removes the part file.
    const std::string part = path + ".part";
    {
        std::ofstream out(part, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        out.flush();
        if (!out) {
            std::remove(part.c_str());
            return false;
        }
    }
    std::error_code ec;
    std::filesystem::rename(part, path, ec);
    return !ec;
}

std::string SnapshotInfoJsonPath(const std::string& bmpPath) {
    return bmpPath + ".json";
}

bool WriteSnapshotInfoJson(const std::string& bmpPath, const SnapshotInfo& info) {
    // Each empty optional becomes null; the channel is written 1-based.
    std::string j = "{\n  \"channel\": " + std::to_string(info.channel + 1);
    j += ",\n  \"card_id\": " + (info.cardId ? std::to_string(*info.cardId) : "null");
    j += ",\n  \"recorder_time\": " +
         (info.recorderTime ? "\"" + FormatUtc(*info.recorderTime) + "\"" : "null");
    j += ",\n  \"utc\": " + (info.utc ? "\"" + IsoUtc(*info.utc) + "\"" : "null");
    j += ",\n  \"zone\": " + (info.zoneMinutes ? "\"" + ZoneText(*info.zoneMinutes) + "\"" : "null");
    j += ",\n  \"latitude\": " + (info.latitude ? Number(*info.latitude, "%.6f") : "null");
    j += ",\n  \"longitude\": " + (info.longitude ? Number(*info.longitude, "%.6f") : "null");
    j += ",\n  \"speed_kmh\": " + (info.speedKmh ? Number(*info.speedKmh, "%.1f") : "null");
    j += "\n}\n";
    std::ofstream out(SnapshotInfoJsonPath(bmpPath), std::ios::binary | std::ios::trunc);
    out << j;
    out.flush();
    return static_cast<bool>(out);
}

}  // namespace vembra
