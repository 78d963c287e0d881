#pragma once
// How the recorder lays its stream units into a channel's stream: every unit starts on a
// 4-byte boundary with 00 00 00 N and is padded with zero bytes up to the next boundary.
// The payloads are chosen so that no aligned 00 00 00 0N can occur inside a unit (H.264
// has emulation prevention, time digits and engine text are never zero, sound samples
// are never zero), so a reader scanning aligned words finds exactly these units.

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

namespace vembra::sim {

enum class UnitKind : std::uint8_t { Filler = 0, Video = 1, Audio = 2, Time = 3, Engine = 4 };

void AppendUnit(std::vector<std::uint8_t>& stream, UnitKind kind, const std::uint8_t* body, std::size_t size);
inline void AppendUnit(std::vector<std::uint8_t>& stream, UnitKind kind,
                       const std::vector<std::uint8_t>& body) {
    AppendUnit(stream, kind, body.data(), body.size());
}
inline void AppendUnit(std::vector<std::uint8_t>& stream, UnitKind kind, std::string_view text) {
    AppendUnit(stream, kind, reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
}

// The 16 digit bytes of a time record: '0' + each nibble of the microsecond time, most
// significant first (so the record holds no zero byte).
std::array<std::uint8_t, 16> TimeRecordDigits(std::uint64_t microseconds);

// Video format code of the data records for a picture size (the recorder's table); 15
// (1280x720, the table's largest) for 1920x1080, 10 (320x240) for other sizes it lacks.
std::uint8_t VideoFormatCode(int width, int height);

}  // namespace vembra::sim
