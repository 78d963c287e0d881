/*
 * Builds the program's skin images at run time from SVG resources. A table maps each image id to a
 * kind, a source name and a size scaled for three screen modes, and SkinLibrary renders an entry
 * on its first request and caches the pixmap by id. Buttons become horizontal strips of four state
 * frames (normal, pointer over, pressed or checked, disabled), with a fifth black-and-white frame
 * for masked ones. Tracks and level wedges become four-frame strips, labels are drawn text, and
 * the other kinds are plain SVG renders. The file also sets the Fusion style with a dark palette
 * and unpacks colour values that hold red in the low byte.
 */
#include "controls/Skin.h"

#include <QApplication>
#include <QFile>
#include <QPainter>
#include <QPainterPath>
#include <QPalette>
#include <QStyleFactory>
#include <QSvgRenderer>
#include <algorithm>
#include <cmath>

// Resources compiled into a static library have to be registered by name, outside any namespace.
static void InitSkinResources() {
    Q_INIT_RESOURCE(skin);
}

namespace vembra::ui {
namespace {

using K = SkinKind;

// Size of a mode relative to mode 0 ("1920*1080", "1440*800", "1024*576").
constexpr double kModeScale[3] = {1.0, 0.75, 0.5334};

// Sizes round to the nearest pixel and never drop below 1: a 59-pixel width gives 44 in mode 1 and
// 31 in mode 2 (59 × 0.5334 = 31.47).
int Scaled(int v, int mode) {
    return std::max(1, static_cast<int>(std::lround(v * kModeScale[mode])));
}

std::vector<SkinEntry> BuildTable() {
    std::vector<SkinEntry> t;
    // One row per thing with its three numbers for size modes 0, 1 and 2 (0 = none).
    struct PerMode {
        int ids[3];
        SkinKind kind;
        const char* source;
        int w, h;
        bool mask;
    };
    const PerMode rows[] = {
        // Transport and tool buttons of the main window.
        {{141, 1235, 1249}, K::Button, "prev_file", 59, 32, false},
        {{143, 1236, 1250}, K::Button, "step_back", 59, 32, false},
        {{145, 1237, 1251}, K::Button, "reverse", 59, 32, false},
        {{147, 1238, 1252}, K::Button, "pause", 59, 32, false},
        {{148, 1239, 1253}, K::Button, "stop", 59, 32, false},
        {{146, 1240, 1254}, K::Button, "play", 59, 32, false},
        {{144, 1241, 1255}, K::Button, "step_fwd", 59, 32, false},
        {{142, 1242, 1256}, K::Button, "next_file", 59, 32, false},
        {{188, 1247, 1261}, K::Button, "snapshot", 59, 32, false},
        {{151, 1244, 1258}, K::Button, "config", 59, 32, false},
        {{153, 1243, 1257}, K::Button, "backup", 59, 32, false},
        {{150, 1246, 1260}, K::Button, "playback", 59, 32, false},
        {{154, 1248, 1262}, K::Button, "format", 59, 32, false},
        {{1306, 1308, 1310}, K::Button, "mark_in", 59, 32, false},
        {{1307, 1309, 1311}, K::Button, "mark_out", 59, 32, false},
        {{239, 241, 243}, K::Button, "volume_down", 32, 32, false},
        {{240, 242, 244}, K::Button, "volume_up", 32, 32, false},
        {{1543, 1545, 1547}, K::Button, "layout4", 59, 32, false},
        {{1544, 1546, 1548}, K::Button, "layout8", 59, 32, false},
        {{1549, 1550, 1551}, K::Button, "map", 59, 32, false},
        {{2153, 2154, 2155}, K::Button, "key", 59, 32, false},
        {{1832, 1833, 1834}, K::Button, "wifi", 59, 32, false},
        {{1835, 1836, 1837}, K::Button, "list_map", 59, 32, false},
        // Round window buttons show the body through their corners: masked strips.
        {{135, 1302, 1304}, K::Button, "minimise", 44, 54, true},
        {{136, 1303, 1305}, K::Button, "close", 44, 54, true},
        // Slider tracks and thumbs. The volume track of mode 2 reuses mode 0's number.
        {{184, 225, 233}, K::Track, "track", 350, 20, false},
        {{186, 224, 0}, K::Track, "track", 150, 20, false},
        {{181, 226, 234}, K::Track, "track", 315, 12, false},
        {{1574, 1578, 1581}, K::MarkTrack, "markbar", 350, 20, false},
        {{219, 1290, 1291}, K::Thumb, "thumb", 14, 20, false},
        // Volume level wedge: unlit channel and lit part.
        {{2133, 2134, 2135}, K::Level, "level_channel", 120, 24, false},
        {{2130, 2131, 2132}, K::Level, "level_active", 120, 24, false},
        // Window bodies and their masks, with and without the marking buttons.
        {{2064, 2065, 2066}, K::Background, "background", 1900, 1050, false},
        {{1904, 1905, 1906}, K::Background, "background", 1900, 1050, false},
        {{100, 101, 102}, K::Mask, "background_mask", 1900, 1050, false},
        {{1907, 1908, 1909}, K::Mask, "background_mask", 1900, 1050, false},
        // G-sensor curve grid and gauge dial (216 is also the compass panel's body).
        {{180, 223, 231}, K::Gauge, "gsensor_grid", 400, 150, false},
        {{216, 222, 230}, K::Gauge, "gauge", 220, 220, false},
        {{2061, 2062, 2063}, K::Background, "background", 250, 120, false},
        // Speed unit images (knots, miles, km/h) of each mode.
        {{1710, 1720, 1730}, K::Label, "knot", 60, 24, false},
        {{1711, 1721, 1731}, K::Label, "mph", 60, 24, false},
        {{1712, 1722, 1732}, K::Label, "km/h", 60, 24, false},
    };
    // Each row yields up to three entries, one per mode, each with its size scaled for that mode;
    // a zero id is skipped, and an id already in the table keeps its first entry, so a later row
    // that reuses it adds nothing.
    for (const auto& r : rows)
        for (int m = 0; m < 3; ++m)
            if (r.ids[m] &&
                std::none_of(t.begin(), t.end(), [&](const SkinEntry& e) { return e.id == r.ids[m]; }))
                t.push_back({r.ids[m], r.kind, r.source, Scaled(r.w, m), Scaled(r.h, m), r.mask});

    // Panels and small windows: one size.
    const SkinEntry single[] = {
        {1759, K::Button, "plus", 52, 52, false},
        {1760, K::Button, "minus", 52, 52, false},
        {1735, K::Button, "volume", 40, 40, false},
        {1770, K::Button, "volume", 40, 40, false},
        {1736, K::Button, "sound_off", 40, 40, false},
        {1771, K::Button, "sound_off", 40, 40, false},
        {2008, K::Button, "mark_save", 59, 32, false},
        {1806, K::Button, "shift_right", 10, 768, false},
        {1807, K::Button, "shift_left", 10, 768, false},
        {1797, K::Button, "speed_ind", 40, 40, false},
        {1798, K::Button, "video_speed", 40, 40, false},
        {1799, K::Button, "speed_ind", 40, 40, false},
        {1764, K::Button, "lock", 37, 37, true},
        {1765, K::Button, "unlock", 37, 37, true},
        {1782, K::Button, "close", 37, 37, true},
        {1777, K::Button, "maximise", 37, 37, true},
        {1745, K::Button, "menu", 37, 37, true},
        {2126, K::Button, "calendar", 100, 80, false},
        {1761, K::Button, "gsensor", 100, 80, false},
        {1781, K::Button, "compass", 100, 80, false},
        {1576, K::Thumb, "handle_in", 12, 18, false},
        {1577, K::Thumb, "handle_out", 12, 18, false},
        {140, K::Thumb, "compass_needle", 40, 200, false},
        {1702, K::Background, "background", 480, 1080, false},
        {1898, K::Background, "background", 620, 220, false},
        {2058, K::Background, "background", 200, 100, false},
        {1540, K::Background, "background", 300, 120, false},
    };
    // Single-size entries go in unscaled and without the duplicate check; Find returns the first
    // entry with a given id, so an earlier entry takes precedence.
    t.insert(t.end(), std::begin(single), std::end(single));
    return t;
}

// A missing or unreadable resource yields a fully transparent image of the requested size rather
// than an error.
QImage RenderSvg(const QString& name, QSize size) {
    QImage img(size, QImage::Format_ARGB32_Premultiplied);
    img.fill(Qt::transparent);
    QSvgRenderer svg(":/skin/" + name + ".svg");
    if (!svg.isValid()) return img;
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    svg.render(&p, QRectF(QPointF(0, 0), QSizeF(size)));
    return img;
}

// The icon in one colour: the SVG's shape filled with it.
QImage Tinted(const QImage& shape, const QColor& colour) {
    // SourceIn keeps the shape's alpha and replaces every colour with the given one, so
    // antialiased edges stay soft.
    QImage out = shape;
    QPainter p(&out);
    p.setCompositionMode(QPainter::CompositionMode_SourceIn);
    p.fillRect(out.rect(), colour);
    return out;
}

// Gradient top and bottom, rim pen colour and icon tint for one button state.
struct FrameLook {
    QColor top, bottom, rim, icon;
};

// normal, pointer over, pressed or checked, disabled
const FrameLook kLooks[4] = {
    {QColor(0x3a, 0x3e, 0x45), QColor(0x24, 0x27, 0x2c), QColor(0x4a, 0x4f, 0x58), QColor(0xd8, 0xdc, 0xe2)},
    {QColor(0x4a, 0x4f, 0x58), QColor(0x30, 0x34, 0x3a), QColor(0xe4, 0x97, 0x1e), QColor(0xff, 0xff, 0xff)},
    {QColor(0x1a, 0x1c, 0x1f), QColor(0x2a, 0x2d, 0x32), QColor(0xe4, 0x97, 0x1e), QColor(0xf2, 0xa5, 0x2a)},
    {QColor(0x26, 0x28, 0x2c), QColor(0x1e, 0x20, 0x23), QColor(0x33, 0x36, 0x3b), QColor(0x5a, 0x5e, 0x66)},
};

QPainterPath PlatePath(QRectF r) {
    QPainterPath path;
    // The corner radius is 22% of the shorter side: about 7 pixels on a 59 by 32 plate.
    const double radius = std::min(r.width(), r.height()) * 0.22;
    path.addRoundedRect(r, radius, radius);
    return path;
}

}  // namespace

void ApplyDarkPalette() {
    QApplication::setStyle(QStyleFactory::create("Fusion"));
    QPalette pal;
    pal.setColor(QPalette::Window, skin::kPanel);
    pal.setColor(QPalette::WindowText, skin::kText);
    pal.setColor(QPalette::Base, QColor(0x17, 0x18, 0x1b));
    pal.setColor(QPalette::AlternateBase, skin::kPanelLight);
    pal.setColor(QPalette::Text, skin::kText);
    pal.setColor(QPalette::Button, skin::kPanelLight);
    pal.setColor(QPalette::ButtonText, skin::kText);
    pal.setColor(QPalette::Highlight, skin::kAccent);
    pal.setColor(QPalette::HighlightedText, Qt::black);
    pal.setColor(QPalette::ToolTipBase, skin::kPanelLight);
    pal.setColor(QPalette::ToolTipText, skin::kText);
    // Disabled text and button text use the same dimmed grey as the disabled icon tint in kLooks.
    pal.setColor(QPalette::Disabled, QPalette::Text, QColor(0x5a, 0x5e, 0x66));
    pal.setColor(QPalette::Disabled, QPalette::ButtonText, QColor(0x5a, 0x5e, 0x66));
    QApplication::setPalette(pal);
}

// The value is read as 0x00BBGGRR: 0x0000FF is pure red and 0xFF0000 pure blue.
QColor ColorFromRef(unsigned int bgr) {
    return QColor(bgr & 0xFF, (bgr >> 8) & 0xFF, (bgr >> 16) & 0xFF);
}

SkinLibrary& SkinLibrary::Instance() {
    // Constructed on first use, and the constructor registers the resources.
    static SkinLibrary library;
    return library;
}

SkinLibrary::SkinLibrary() {
    InitSkinResources();
}

const std::vector<SkinEntry>& SkinLibrary::Entries() {
    // The table is built once, on the first call, and all lookups share it.
    static const std::vector<SkinEntry> table = BuildTable();
    return table;
}

const SkinEntry* SkinLibrary::Find(int id) {
    // A linear search in which the first entry with the id wins.
    for (const auto& e : Entries())
        if (e.id == id) return &e;
    return nullptr;
}

QPixmap SkinLibrary::Bitmap(int id) {
    const auto it = m_cache.find(id);
    // A cached pixmap is returned as it was first rendered; nothing here evicts it.
    if (it != m_cache.end()) return it->second;
    const SkinEntry* e = Find(id);
    // An unknown id yields a null pixmap and is not cached, so each request searches the table
    // again.
    if (!e) return {};
    QPixmap pm = QPixmap::fromImage(Render(*e));
    m_cache.emplace(id, pm);
    return pm;
}

QImage SkinLibrary::RenderButtonStrip(const QString& iconName, int fw, int fh, bool mask) {
    InitSkinResources();
    // The strip is the frame count times the frame width; the loop below fills frames 0 to 3, and
    // frame 4 holds the mask when there is one.
    const int frames = mask ? kFramesWithMask : kFramesWithoutMask;
    QImage strip(fw * frames, fh, QImage::Format_ARGB32_Premultiplied);
    strip.fill(Qt::transparent);
    // Icons are square; they fill about two thirds of the plate's shorter side.
    const int iconSide = std::max(4, static_cast<int>(std::min(fw, fh) * 0.68));
    const QImage shape = RenderSvg("icon_" + iconName, QSize(iconSide, iconSide));
    QPainter p(&strip);
    p.setRenderHint(QPainter::Antialiasing);
    // Inset by half a pixel at each edge so the rim stays inside the frame.
    const QRectF plate(0.5, 0.5, fw - 1.0, fh - 1.0);
    for (int f = 0; f < 4; ++f) {
        const FrameLook& look = kLooks[f];
        p.save();
        p.translate(f * fw, 0);
        QLinearGradient g(0, 0, 0, fh);
        g.setColorAt(0, look.top);
        g.setColorAt(1, look.bottom);
        // The rim width grows by one pixel per 32 pixels of height, at least 1: 1.6875 on a
        // 54-pixel frame.
        p.setPen(QPen(look.rim, std::max(1.0, fh / 32.0)));
        p.setBrush(g);
        p.drawPath(PlatePath(plate));
        // The pressed frame shifts the icon one pixel right and one down.
        const QPoint at((fw - iconSide) / 2 + (f == 2 ? 1 : 0), (fh - iconSide) / 2 + (f == 2 ? 1 : 0));
        p.drawImage(at, Tinted(shape, look.icon));
        p.restore();
    }
    if (mask) {
        p.save();
        p.translate(4 * fw, 0);
        p.setRenderHint(QPainter::Antialiasing, false);
        // The mask frame is white outside the plate and black over it, drawn without antialiasing
        // so that every pixel is one or the other.
        p.fillRect(QRect(0, 0, fw, fh), Qt::white);
        p.setPen(Qt::NoPen);
        p.setBrush(Qt::black);
        p.drawPath(PlatePath(plate));
        p.restore();
    }
    return strip;
}

QImage SkinLibrary::Render(const SkinEntry& e) const {
    const QSize frame(e.width, e.height);
    switch (e.kind) {
        case K::Button:
            return RenderButtonStrip(e.source, e.width, e.height, e.mask);
        case K::Track:
        case K::MarkTrack:
        case K::Level: {
            // Four frames of the same track; hover brightens the rim, disabled dims it all.
            QImage strip(e.width * 4, e.height, QImage::Format_ARGB32_Premultiplied);
            strip.fill(Qt::transparent);
            const QImage base = RenderSvg(e.source, frame);
            QPainter p(&strip);
            for (int f = 0; f < 4; ++f) {
                // Frame 3 draws the track at 45% opacity.
                p.setOpacity(f == 3 ? 0.45 : 1.0);
                p.drawImage(f * e.width, 0, base);
                if (f == 1 || f == 2) {
                    // Frames 1 and 2 lay an accent-tinted copy over the track at 10% and 18%
                    // opacity.
                    p.setOpacity(f == 1 ? 0.10 : 0.18);
                    p.drawImage(f * e.width, 0, Tinted(base, skin::kAccent));
                }
            }
            return strip;
        }
        case K::Label: {
            QImage img(frame, QImage::Format_ARGB32_Premultiplied);
            img.fill(Qt::transparent);
            QPainter p(&img);
            p.setRenderHint(QPainter::Antialiasing);
            QFont font("DejaVu Sans");
            // The text height is two thirds of the image height and at least 6 pixels: a 24-pixel
            // label uses 16-pixel text.
            font.setPixelSize(std::max(6, e.height * 2 / 3));
            font.setBold(true);
            p.setFont(font);
            p.setPen(skin::kText);
            // The source string itself is the drawn text.
            p.drawText(img.rect(), Qt::AlignCenter, QString::fromUtf8(e.source));
            return img;
        }
        case K::Thumb:
        case K::Background:
        case K::Mask:
        case K::Gauge:
            // Drawn as a single image at the entry's size, with no state frames.
            return RenderSvg(e.source, frame);
    }
    // Reached only for a kind value outside the enumerators, and returns a null image.
    return {};
}

}  // namespace vembra::ui
