#pragma once
// A few GOPs of real H.264 from libx264 (through libavcodec), cut into access units as a
// recorder writes them: each unit starts with a 4-byte start code and the NAL units inside
// it continue with 3-byte start codes, so each access unit is exactly one stream unit.

#include <cstdint>
#include <vector>

namespace vembra::test {

struct AccessUnit {
    std::vector<std::uint8_t> bytes;  // Annex B, starting 00 00 00 01
    bool key = false;                 // starts with a sequence parameter set
};

// frames pictures of width x height, a key frame every gop frames. Empty when no H.264
// encoder is available.
std::vector<AccessUnit> EncodeH264Clip(int frames, int gop, int width = 96, int height = 64);

// Decodes access units in the given order with a fresh FFmpeg decoder; returns the number
// of pictures that came out (including those flushed at the end), -1 on a decoder error.
int DecodePictureCount(const std::vector<std::vector<std::uint8_t>>& units);

}  // namespace vembra::test
