#pragma once
// Text on pictures without a window system in the core: the renderer's back buffer (32-bit
// BGRA) is handed to one process-wide text painter, which a program with a graphics
// library installs at start-up (the desktop player and the command line install the Qt
// one, platform/qt/QtTextPainter.h). Without one, no text is drawn and everything else
// works as before.
//
// Drawing may happen on several decoder threads at once, each on its own buffer: a painter
// must allow that.

#include <cstdint>
#include <string>
#include <vector>

namespace vembra {

class IRenderer;

struct TextFont {
    std::string face;  // empty: the painter's default face
    int height = 0;    // character height in pixels; 0: the painter's default
    int weight = 400;  // 100..900 (400 normal, 700 bold, 900 heavy)
    bool operator==(const TextFont&) const = default;
};

// One text to draw: (x, y) is the top-left corner of its first character cell; the
// background stays as it is (transparent).
struct TextItem {
    int x = 0;
    int y = 0;
    std::string text;
    TextFont font;
    std::uint32_t colour = 0;  // 0x00BBGGRR
    bool operator==(const TextItem&) const = default;
};

class ITextPainter {
public:
    virtual ~ITextPainter() = default;
    // Draws the items onto the BGRA buffer (pitch bytes per row), clipped to width x height.
    virtual void Draw(std::uint8_t* bits, int pitch, int width, int height,
                      const std::vector<TextItem>& items) = 0;
};

// The process-wide painter (not owned; null = no text). Install before playback starts.
void InstallTextPainter(ITextPainter* painter);
ITextPainter* InstalledTextPainter();

// Draws through the installed painter; false when there is none or nothing to draw.
bool PaintTexts(std::uint8_t* bits, int pitch, int width, int height, const std::vector<TextItem>& items);

// What a channel's decoder calls after each picture it converted into the back buffer and
// before it presents it (the engine draws its overlay). Called on the decoder's thread.
class IPictureOverlay {
public:
    virtual ~IPictureOverlay() = default;
    virtual void DrawOverlay(int channel, IRenderer& renderer) = 0;
};

}  // namespace vembra
