#pragma once
// The player's skin: every bitmap the windows are drawn from, keyed by its resource number.
//
// The images are drawn from SVG sources under resources/skin/ when first asked for and kept
// for the life of the process. Button bitmaps are horizontal strips of equally wide frames:
// normal, pointer over, pressed or checked, disabled, and for masked buttons a fifth frame,
// the mask (black where the image is opaque, white where the background shows through).
// Each size mode has its own numbers, so a number always has one size.
#include <QColor>
#include <QImage>
#include <QPixmap>
#include <QString>
#include <map>
#include <vector>

namespace vembra::ui {

// Colours of the look, used by controls that draw themselves.
namespace skin {
inline const QColor kPanel{0x1f, 0x21, 0x25};
inline const QColor kPanelLight{0x2b, 0x2e, 0x34};
inline const QColor kRim{0x4a, 0x4f, 0x58};
inline const QColor kText{0xd8, 0xdc, 0xe2};
inline const QColor kAccent{0xe4, 0x97, 0x1e};
}  // namespace skin

// Gives the application the skin's dark palette (standard widgets such as lists and file
// dialogs then match the skinned ones).
void ApplyDarkPalette();

// A 0x00BBGGRR colour value as a QColor.
QColor ColorFromRef(unsigned int bgr);

enum class SkinKind {
    Button,      // strip of 4 or 5 frames: plate and icon
    Track,       // strip of 4 frames: slider track
    MarkTrack,   // strip of 4 frames: the mark bar
    Thumb,       // single image
    Background,  // single image: window or panel body
    Mask,        // single image: mask of a background
    Gauge,       // single image: dial or curve grid
    Level,       // strip of 4 frames: volume wedge, unlit (channel) or lit (active)
    Label,       // single image: a short caption
};

struct SkinEntry {
    int id;
    SkinKind kind;
    const char* source;  // SVG name without "icon_"/".svg", or caption text for labels
    int width;           // width of one frame
    int height;
    bool mask;  // strip carries the mask frame
};

class SkinLibrary {
public:
    static SkinLibrary& Instance();

    // The bitmap with that number; a null pixmap for a number the skin does not have.
    QPixmap Bitmap(int id);
    // The table entry for a number, or null.
    static const SkinEntry* Find(int id);
    static const std::vector<SkinEntry>& Entries();

    // Renders a button strip from an icon SVG at the given frame size (4 frames, 5 with mask).
    static QImage RenderButtonStrip(const QString& iconName, int frameWidth, int frameHeight, bool mask);

private:
    SkinLibrary();
    QImage Render(const SkinEntry& e) const;
    std::map<int, QPixmap> m_cache;
};

// Frame counts of a strip.
inline constexpr int kFramesWithoutMask = 4;
inline constexpr int kFramesWithMask = 5;

}  // namespace vembra::ui
