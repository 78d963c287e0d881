#pragma once
// Snapshot files: a channel's picture saved as ".bmp" or ".jpg" ("<prefix><channel 1..8>.<ext>"),
// optionally stamped with the position and speed.

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace vembra {

struct SnapshotPicture {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> rgb;  // 24-bit RGB, top row first
};

// Creates the folders a path prefix names: every '/' (or '\') at position 3 or later that
// does not follow another separator ends a folder to create. False when one cannot be
// created or a part of the path is a file.
bool CreatePrefixFolders(const std::string& prefix);

// "<prefix><channel + 1>.jpg" or ".bmp".
std::string SnapshotFileName(const std::string& prefix, int channel, bool jpeg);

// Where the three stamp texts go in a w x h picture: x = w - 3(w/6), w - 2(w/6), w - w/6,
// all at y = h - h/24 (the top of the text).
struct StampPlacement {
    std::array<int, 3> x{};
    int y = 0;
};
StampPlacement StampPositions(int width, int height);

// The stamp texts of a position fix: latitude "%12f %c", longitude "%12f %c", speed "%6.1f Km/h".
std::array<std::string, 3> StampTexts(double latitude, double longitude, double speedKmh);

// Draws text with the built-in stamp font, its top-left corner at (x, y), clipped to the
// picture. colour: 0x00BBGGRR.
void DrawStampText(SnapshotPicture& picture, int x, int y, const std::string& text, std::uint32_t colour);

// Saves as an uncompressed 24-bit BMP, or as a JPEG (FFmpeg's encoder, best quality).
bool SaveBmp(const std::string& path, const SnapshotPicture& picture);
bool SaveJpeg(const std::string& path, const SnapshotPicture& picture);

}  // namespace vembra
