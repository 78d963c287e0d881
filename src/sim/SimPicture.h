#pragma once
// The synthetic camera picture of one channel: a dim background that differs per channel,
// a bar sweeping across and a square bouncing around (so motion and its smoothness show),
// the channel number in large digits, and the recorder time with the frame number drawn
// by a small built-in bitmap font. A person looking at several channels side by side can
// see at a glance whether they play in step.

#include <cstdint>
#include <string_view>
#include <vector>

namespace vembra::sim {

// A picture in planar YUV 4:2:0 (the layout H.264 encoders take directly).
struct SimPicture {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> y, u, v;  // width*height, and (width/2)*(height/2) each

    void Allocate(int w, int h);
};

// Draws text with the built-in 5x7 font, each font pixel a scale x scale square, at
// (x, y) of the luma plane. Characters without a glyph (anything but digits, space and
// ": - / . C H") are drawn as blanks. Returns the width drawn.
int DrawText(SimPicture& picture, int x, int y, int scale, std::string_view text, std::uint8_t luma);

// The advance of one character at a scale, in pixels.
constexpr int GlyphAdvance(int scale) {
    return 6 * scale;
}

// Renders the picture of channel (0-7) for frame number frameIndex (counted from the start
// of the recording) at frames per second fps. timeText is the recorder time to burn in.
void RenderChannelPicture(SimPicture& picture, int channel, std::int64_t frameIndex, int fps,
                          std::string_view timeText);

}  // namespace vembra::sim
