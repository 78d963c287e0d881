#include "sim/SimStream.h"

namespace vembra::sim {

void AppendUnit(std::vector<std::uint8_t>& stream, UnitKind kind, const std::uint8_t* body,
                std::size_t size) {
    stream.insert(stream.end(), {0, 0, 0, static_cast<std::uint8_t>(kind)});
    stream.insert(stream.end(), body, body + size);
    while (stream.size() % 4 != 0) stream.push_back(0);
}

std::array<std::uint8_t, 16> TimeRecordDigits(std::uint64_t microseconds) {
    std::array<std::uint8_t, 16> digits{};
    for (int i = 15; i >= 0; --i) {
        digits[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>('0' + (microseconds & 0xF));
        microseconds >>= 4;
    }
    return digits;
}

std::uint8_t VideoFormatCode(int width, int height) {
    struct Size {
        int w, h;
        std::uint8_t code;
    };
    static constexpr Size kSizes[] = {{640, 480, 0},  {720, 480, 1},  {720, 240, 2}, {352, 240, 3},
                                      {176, 144, 4},  {720, 576, 5},  {720, 288, 6}, {352, 288, 7},
                                      {320, 240, 10}, {1280, 720, 15}};
    for (const Size& s : kSizes)
        if (s.w == width && s.h == height) return s.code;
    // The recorder's table ends at 1280x720: its 1920x1080 cameras write the largest code
    // there is, and players take the true size from the stream itself.
    if (width == 1920 && height == 1080) return 15;
    return 10;
}

}  // namespace vembra::sim
