/*
 * Draws text as LCD-style characters. Each character is mapped to a segment mask and turned into
 * an object that builds its segment polygons in cell units: 49 wide for the digit cells and 18 for
 * the colon and stop. CDigiStatic keeps the text, colours and style bits. Changes mark the
 * character list dirty and request a repaint. The list is rebuilt only when paintEvent or
 * Characters needs it. paintEvent scales every cell's polygons to the widget's size and places the
 * cells side by side from the left.
 */
#include "controls/DigiStatic.h"

#include <QPainter>
#include <QPainterPath>
#include <algorithm>
#include <cmath>

#include "controls/Skin.h"

namespace vembra::ui {
namespace {

// Outline geometry inside the 49 x 83 cell.
constexpr double kLeft = 8, kRight = 41, kCentre = 24.5;
constexpr double kTop = 6, kMiddle = 41.5, kBottom = 77;
constexpr double kThick = 7;  // stroke width of a segment
constexpr double kGap = 1.2;  // space between neighbouring segments

// A horizontal bar with pointed ends; rounded: a stadium instead.
QPolygonF HBar(double x0, double x1, double yc, bool rounded) {
    // The pointed form is a hexagon whose tips touch x0 and x1. The rounded form joins two
    // seven-point half circles of radius kThick / 2, centred that far in from each end, so both
    // forms span x0 to x1.
    const double h = kThick / 2;
    if (!rounded)
        return QPolygonF(
            {{x0, yc}, {x0 + h, yc - h}, {x1 - h, yc - h}, {x1, yc}, {x1 - h, yc + h}, {x0 + h, yc + h}});
    QPolygonF poly;
    for (int i = 0; i <= 6; ++i) {
        const double a = M_PI / 2 + M_PI * i / 6;
        poly << QPointF(x0 + h + h * std::cos(a), yc - h * std::sin(a));
    }
    for (int i = 0; i <= 6; ++i) {
        const double a = -M_PI / 2 + M_PI * i / 6;
        poly << QPointF(x1 - h + h * std::cos(a), yc - h * std::sin(a));
    }
    return poly;
}

QPolygonF VBar(double xc, double y0, double y1, bool rounded) {
    // Builds the bar along the x axis using y values, then swaps every point's coordinates. The
    // result is the same shape standing at xc from y0 to y1.
    QPolygonF bar = HBar(y0, y1, xc, rounded);
    for (auto& p : bar) p = QPointF(p.y(), p.x());
    return bar;
}

// A slanted bar from (x0, y0) to (x1, y1), kThick wide across its direction.
QPolygonF Diagonal(double x0, double y0, double x1, double y1) {
    // The offset runs along the unit normal of the direction, scaled by kThick / 2.2. This makes a
    // square-ended bar about 6.4 units wide, slightly narrower than the straight bars.
    const double dx = x1 - x0, dy = y1 - y0;
    const double len = std::hypot(dx, dy);
    const double nx = -dy / len * kThick / 2.2, ny = dx / len * kThick / 2.2;
    return QPolygonF({{x0 + nx, y0 + ny}, {x1 + nx, y1 + ny}, {x1 - nx, y1 - ny}, {x0 - nx, y0 - ny}});
}

}  // namespace

std::optional<std::uint16_t> SevenSegmentMask(QChar c) {
    static const std::uint16_t digits[] = {0x77, 0x24, 0x5D, 0x6D, 0x2E, 0x6B, 0x7B, 0x25, 0x7F, 0x6F};
    // QChar::isDigit also accepts digits of other scripts. The check for a value below 128 keeps
    // the index inside the ten-entry table.
    if (c.isDigit() && c.unicode() < 128) return digits[c.unicode() - '0'];
    if (c == ' ') return 0x00;
    if (c == '-') return 0x08;
    return std::nullopt;
}

std::optional<std::uint16_t> FourteenSegmentMask(QChar c) {
    static const std::uint16_t digits[] = {0x3F00, 0x1800, 0x36C0, 0x3CC0, 0x19C0,
                                           0x2DC0, 0x2FC0, 0x3800, 0x3FC0, 0x3DC0};
    static const std::uint16_t letters[] = {0x3BC0, 0x3CA1, 0x2700, 0x3C21, 0x27C0, 0x23C0, 0x2F80,
                                            0x1BC0, 0x2421, 0x1E00, 0x0354, 0x0700, 0x1B06, 0x1B12,
                                            0x3F00, 0x33C0, 0x3F10, 0x33D0, 0x2DC0, 0x2021, 0x1F00,
                                            0x030C, 0x1B18, 0x001E, 0x11E0, 0x240C};
    const char16_t u = c.unicode();
    // Only upper-case letters are mapped, and lower case falls to nullopt. Rebuild upper-cases the
    // text before calling this.
    if (u >= '0' && u <= '9') return digits[u - '0'];
    if (u >= 'A' && u <= 'Z') return letters[u - 'A'];
    switch (u) {
        case ' ':
            return 0x0000;
        case '-':
            return 0x00C0;
        case '\'':
            return 0x0001;
        case '(':
            return 0x0014;
        case ')':
            return 0x000A;
        case '*':
            return 0x00FF;
        case '+':
            return 0x00E1;
        case '/':
            return 0x000C;
        case '\\':
            return 0x0012;
        default:
            return std::nullopt;
    }
}

// Numbering: 0 top, 1 upper left, 2 upper right, 3 middle, 4 lower left, 5 lower right, 6 bottom.
CDigi7Segment::CDigi7Segment(std::uint16_t mask, bool rounded, bool hideUnlit)
    : CDigiChar(49, mask, hideUnlit) {
    // The order of this list is the segment numbering given above.
    m_segments = {
        HBar(kLeft + kGap, kRight - kGap, kTop, rounded),
        VBar(kLeft, kTop + kGap, kMiddle - kGap, rounded),
        VBar(kRight, kTop + kGap, kMiddle - kGap, rounded),
        HBar(kLeft + kGap, kRight - kGap, kMiddle, rounded),
        VBar(kLeft, kMiddle + kGap, kBottom - kGap, rounded),
        VBar(kRight, kMiddle + kGap, kBottom - kGap, rounded),
        HBar(kLeft + kGap, kRight - kGap, kBottom, rounded),
    };
}

// Numbering: 0 upper centre, 1-4 diagonals (upper left, upper right, lower left, lower right),
// 5 lower centre, 6/7 middle halves, 8 upper left, 9 lower left, 10 bottom, 11 lower right,
// 12 upper right, 13 top.
CDigi14Segment::CDigi14Segment(std::uint16_t mask, bool rounded, bool hideUnlit)
    : CDigiChar(49, mask, hideUnlit) {
    // in = 3.5 + 1.2 + 0.8 = 5.5. For example, the upper-left diagonal runs from (13.5, 11.5) to
    // (20, 37).
    const double in = kThick / 2 + kGap + 0.8;  // diagonals keep clear of the frame bars
    m_segments = {
        VBar(kCentre, kTop + kThick / 2 + kGap, kMiddle - kGap, rounded),
        Diagonal(kLeft + in, kTop + in, kCentre - in + 1, kMiddle - in + 1),
        Diagonal(kRight - in, kTop + in, kCentre + in - 1, kMiddle - in + 1),
        Diagonal(kCentre - in + 1, kMiddle + in - 1, kLeft + in, kBottom - in),
        Diagonal(kCentre + in - 1, kMiddle + in - 1, kRight - in, kBottom - in),
        VBar(kCentre, kMiddle + kGap, kBottom - kThick / 2 - kGap, rounded),
        HBar(kLeft + kGap, kCentre - kGap, kMiddle, rounded),
        HBar(kCentre + kGap, kRight - kGap, kMiddle, rounded),
        VBar(kLeft, kTop + kGap, kMiddle - kGap, rounded),
        VBar(kLeft, kMiddle + kGap, kBottom - kGap, rounded),
        HBar(kLeft + kGap, kRight - kGap, kBottom, rounded),
        VBar(kRight, kMiddle + kGap, kBottom - kGap, rounded),
        VBar(kRight, kTop + kGap, kMiddle - kGap, rounded),
        HBar(kLeft + kGap, kRight - kGap, kTop, rounded),
    };
}

// Numbering: 0 and 1 the colon's dots, 2 the full stop.
CDigiColonDotChar::CDigiColonDotChar(std::uint16_t mask, bool rounded, bool hideUnlit)
    : CDigiChar(18, mask, hideUnlit) {
    // Each dot has radius 4 and is centred at x 9 in the 18-unit cell. It is a square, or a
    // 12-sided polygon when rounded. The three dots sit at heights 25, 58 and kBottom.
    auto dot = [rounded](double cy) {
        const double r = kThick / 2 + 0.5;
        if (!rounded) return QPolygonF(QRectF(9 - r, cy - r, 2 * r, 2 * r));
        QPolygonF poly;
        for (int i = 0; i < 12; ++i)
            poly << QPointF(9 + r * std::cos(M_PI * i / 6), cy + r * std::sin(M_PI * i / 6));
        return poly;
    };
    m_segments = {dot(25), dot(58), dot(kBottom)};
}

CDigiStatic::CDigiStatic(QWidget* parent) : QWidget(parent) {}

void CDigiStatic::SetText(const QString& text) {
    // Unchanged text causes neither a rebuild nor a repaint. SetWindowText below always marks the
    // list dirty.
    if (text == m_text) return;
    m_text = text;
    m_dirty = true;
    Refresh();
}

void CDigiStatic::SetWindowText(const QString& text) {
    m_windowText = text;
    m_dirty = true;
    Refresh();
}

void CDigiStatic::SetColours(std::uint32_t unlit, std::uint32_t lit) {
    if (unlit == m_unlit && lit == m_lit) return;
    m_unlit = unlit;
    m_lit = lit;
    Refresh();
}

bool CDigiStatic::ModifyDigiStyle(std::uint32_t remove, std::uint32_t add) {
    // Bits named in both remove and add are refused, and the style is left unchanged. Otherwise
    // add is applied and then remove. For example, style 0101 with remove 0001 and add 0010
    // becomes 0110.
    if (remove & add) return false;
    m_style = (m_style | add) & ~remove;
    m_dirty = true;
    Refresh();
    return true;
}

void CDigiStatic::SetBackgroundColour(std::uint32_t colour) {
    m_background = colour;
    Refresh();
}

void CDigiStatic::SetTransparent(bool transparent) {
    m_transparent = transparent;
    // Transparent: the parent paints beneath; opaque: the paint covers the whole control.
    setAttribute(Qt::WA_OpaquePaintEvent, !transparent);
    Refresh();
}

void CDigiStatic::Refresh() {
    update();
}

// Rebuilds first, so callers never see a list from before the last change.
const std::vector<std::unique_ptr<CDigiChar>>& CDigiStatic::Characters() {
    if (m_dirty) Rebuild();
    return m_chars;
}

void CDigiStatic::Rebuild() {
    m_chars.clear();
    // Text of exactly "?" shows the window text instead.
    const QString text = (m_text == QStringLiteral("?") ? m_windowText : m_text).toUpper();
    const bool rounded = m_style & kRounded;
    const bool hide = m_style & kHideUnlit;
    for (const QChar c : text) {
        if (const auto seven = SevenSegmentMask(c)) {
            // Every character with a seven-segment mask (an ASCII digit, a space or '-') also has
            // a fourteen-segment one, so this dereference always has a value.
            if (m_style & kFourteenDigits)
                m_chars.push_back(std::make_unique<CDigi14Segment>(*FourteenSegmentMask(c), rounded, hide));
            else
                m_chars.push_back(std::make_unique<CDigi7Segment>(*seven, rounded, hide));
        } else if (const auto fourteen = FourteenSegmentMask(c)) {
            m_chars.push_back(std::make_unique<CDigi14Segment>(*fourteen, rounded, hide));
        } else if (c == ':') {
            m_chars.push_back(std::make_unique<CDigiColonDotChar>(0x03, rounded, hide));
        } else if (c == '.') {
            m_chars.push_back(std::make_unique<CDigiColonDotChar>(0x04, rounded, hide));
        }
    }
    m_dirty = false;
}

void CDigiStatic::paintEvent(QPaintEvent*) {
    if (m_dirty) Rebuild();
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QColor background = ColorFromRef(m_background);
    // Transparent mode leaves the area for the parent to paint. The background colour is still
    // used for outline blending below.
    if (!m_transparent) p.fillRect(rect(), background);

    // The blended outline is 75 % segment colour and 25 % background. For example, red 200 on a
    // background with red 0 gives an outline red of 150.
    auto outline = [&](std::uint32_t segment) {
        const QColor c = ColorFromRef(segment);
        if (!(m_style & kBlendedOutline)) return c;
        auto mix = [](int s, int b) { return static_cast<int>(0.75 * s + 0.25 * b); };
        return QColor(mix(c.red(), background.red()), mix(c.green(), background.green()),
                      mix(c.blue(), background.blue()));
    };
    const QColor litFill = ColorFromRef(m_lit), unlitFill = ColorFromRef(m_unlit);
    const QPen litPen(outline(m_lit), 1), unlitPen(outline(m_unlit), 1);

    int units = 0;
    for (const auto& ch : m_chars) units += ch->CellWidth();
    // With no characters, nothing is drawn beyond the background fill.
    if (units == 0) return;
    double sx = static_cast<double>(width()) / units;
    double sy = static_cast<double>(height()) / kDigiCellHeight;
    double ox = 0, oy = 0;
    // Keeping proportion uses the smaller scale on both axes and centres the result. For example,
    // two digit cells (98 units) in a 196 × 83 widget give sx 2 and sy 1, so both become 1 and ox
    // = (196 - 98) / 2 = 49.
    if (m_style & kKeepProportion) {
        sx = sy = std::min(sx, sy);
        ox = (width() - units * sx) / 2;
        oy = (height() - kDigiCellHeight * sy) / 2;
    }
    double x = ox;
    for (const auto& ch : m_chars) {
        for (int i = 0; i < ch->SegmentCount(); ++i) {
            const bool lit = ch->Lit(i);
            if (!lit && ch->HideUnlit()) continue;
            QPolygonF poly;
            for (const QPointF& pt : ch->Segments()[i])
                poly << QPointF(std::round(pt.x() * sx + x), std::round(pt.y() * sy + oy));
            p.setPen(lit ? litPen : unlitPen);
            p.setBrush(lit ? litFill : unlitFill);
            p.drawPolygon(poly);
        }
        x += ch->CellWidth() * sx;
    }
}

}  // namespace vembra::ui
