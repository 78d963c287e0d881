#include "sim/SimPicture.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>

namespace vembra::sim {
namespace {

// 5x7 glyphs, one byte per row, bit 4 the leftmost pixel.
struct Glyph {
    char c;
    std::array<std::uint8_t, 7> rows;
};

constexpr std::array<Glyph, 17> kGlyphs{{
    {'0', {0x0E, 0x11, 0x13, 0x15, 0x19, 0x11, 0x0E}},
    {'1', {0x04, 0x0C, 0x04, 0x04, 0x04, 0x04, 0x0E}},
    {'2', {0x0E, 0x11, 0x01, 0x02, 0x04, 0x08, 0x1F}},
    {'3', {0x1F, 0x02, 0x04, 0x02, 0x01, 0x11, 0x0E}},
    {'4', {0x02, 0x06, 0x0A, 0x12, 0x1F, 0x02, 0x02}},
    {'5', {0x1F, 0x10, 0x1E, 0x01, 0x01, 0x11, 0x0E}},
    {'6', {0x06, 0x08, 0x10, 0x1E, 0x11, 0x11, 0x0E}},
    {'7', {0x1F, 0x01, 0x02, 0x04, 0x08, 0x08, 0x08}},
    {'8', {0x0E, 0x11, 0x11, 0x0E, 0x11, 0x11, 0x0E}},
    {'9', {0x0E, 0x11, 0x11, 0x0F, 0x01, 0x02, 0x0C}},
    {':', {0x00, 0x0C, 0x0C, 0x00, 0x0C, 0x0C, 0x00}},
    {'-', {0x00, 0x00, 0x00, 0x1F, 0x00, 0x00, 0x00}},
    {'/', {0x01, 0x01, 0x02, 0x04, 0x08, 0x10, 0x10}},
    {'.', {0x00, 0x00, 0x00, 0x00, 0x00, 0x0C, 0x0C}},
    {'C', {0x0E, 0x11, 0x10, 0x10, 0x10, 0x11, 0x0E}},
    {'H', {0x11, 0x11, 0x11, 0x1F, 0x11, 0x11, 0x11}},
    {' ', {0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00}},
}};

const Glyph* FindGlyph(char c) {
    for (const auto& g : kGlyphs)
        if (g.c == c) return &g;
    return nullptr;
}

void FillRect(std::vector<std::uint8_t>& plane, int stride, int height, int x0, int y0, int w, int h,
              std::uint8_t value) {
    const int x1 = std::min(stride, x0 + w), y1 = std::min(height, y0 + h);
    for (int yy = std::max(0, y0); yy < y1; ++yy)
        for (int xx = std::max(0, x0); xx < x1; ++xx)
            plane[static_cast<std::size_t>(yy) * static_cast<std::size_t>(stride) +
                  static_cast<std::size_t>(xx)] = value;
}

// Triangle wave in [0, span] with the given period in frames.
int Bounce(std::int64_t t, int span, int period) {
    if (span <= 0 || period <= 0) return 0;
    const std::int64_t phase = t % (2 * period);
    const std::int64_t pos = phase < period ? phase : 2 * period - phase;
    return static_cast<int>(pos * span / period);
}

}  // namespace

void SimPicture::Allocate(int w, int h) {
    width = w;
    height = h;
    y.assign(static_cast<std::size_t>(w) * static_cast<std::size_t>(h), 16);
    u.assign(static_cast<std::size_t>(w / 2) * static_cast<std::size_t>(h / 2), 128);
    v.assign(u.size(), 128);
}

int DrawText(SimPicture& picture, int x, int y, int scale, std::string_view text, std::uint8_t luma) {
    int cx = x;
    for (char c : text) {
        if (const Glyph* g = FindGlyph(c)) {
            for (int row = 0; row < 7; ++row)
                for (int col = 0; col < 5; ++col)
                    if (g->rows[static_cast<std::size_t>(row)] & (0x10 >> col))
                        FillRect(picture.y, picture.width, picture.height, cx + col * scale, y + row * scale,
                                 scale, scale, luma);
        }
        cx += GlyphAdvance(scale);
    }
    return cx - x;
}

void RenderChannelPicture(SimPicture& picture, int channel, std::int64_t frameIndex, int fps,
                          std::string_view timeText) {
    const int w = picture.width, h = picture.height;
    // Background: a soft vertical gradient; each channel gets its own tint so that a
    // channel shown in the wrong window is obvious.
    for (int yy = 0; yy < h; ++yy)
        std::fill_n(picture.y.begin() + static_cast<std::ptrdiff_t>(yy) * w, w,
                    static_cast<std::uint8_t>(40 + yy * 60 / std::max(1, h)));
    static constexpr std::array<std::pair<std::uint8_t, std::uint8_t>, 8> kTints{
        {{150, 110}, {110, 150}, {160, 160}, {100, 100}, {140, 90}, {90, 140}, {120, 170}, {170, 120}}};
    const auto [tu, tv] = kTints[static_cast<std::size_t>(channel & 7)];
    std::fill(picture.u.begin(), picture.u.end(), tu);
    std::fill(picture.v.begin(), picture.v.end(), tv);

    // Motion: a bar sweeping once per two seconds, a square bouncing at another pace.
    const int unit = std::max(1, w / 160);
    const int barWidth = 4 * unit;
    const int barX = Bounce(frameIndex, w - barWidth, 2 * fps);
    FillRect(picture.y, w, h, barX, 0, barWidth, h, 200);

    // Sensor noise: every camera has some, and it keeps the encoder's output near the
    // bit rate a real scene gives instead of collapsing to nothing on a static background.
    std::uint32_t noise =
        static_cast<std::uint32_t>(frameIndex * 2654435761u + static_cast<std::uint32_t>(channel) * 40503u) |
        1u;
    for (auto& px : picture.y) {
        noise ^= noise << 13;
        noise ^= noise >> 17;
        noise ^= noise << 5;
        px = static_cast<std::uint8_t>(px + static_cast<int>(noise & 3) - 1);
    }

    // Channel number top left on a dark plate, recorder time and frame number at the bottom;
    // the square bounces between them so that it never hides the text.
    const int big = 3 * unit;
    const int plateHeight = 9 * big;
    const int small = std::max(1, unit);
    const int textTop = h - 12 * small;
    const int box = 24 * unit;
    const int boxX = Bounce(frameIndex + 7 * channel, w - box, 3 * fps + 1);
    const int boxY = plateHeight + Bounce(frameIndex + 3 * channel, textTop - plateHeight - box, 2 * fps + 3);
    FillRect(picture.y, w, h, boxX, boxY, box, box, 235);
    FillRect(picture.u, w / 2, h / 2, boxX / 2, boxY / 2, box / 2, box / 2, 60);
    FillRect(picture.y, w, h, 0, 0, 4 * GlyphAdvance(big) + 2 * unit, plateHeight, 16);
    char label[16];
    std::snprintf(label, sizeof label, "CH%d", channel + 1);
    DrawText(picture, 2 * unit, big, big, label, 235);

    char frame[16];
    std::snprintf(frame, sizeof frame, ".%02d", static_cast<int>(frameIndex % std::max(1, fps)));
    const int textY = h - 10 * small;
    FillRect(picture.y, w, h, 0, textY - 2 * small, w, 11 * small, 16);
    const int drawn = DrawText(picture, 2 * small, textY, small, timeText, 235);
    DrawText(picture, 2 * small + drawn, textY, small, frame, 235);
}

}  // namespace vembra::sim
