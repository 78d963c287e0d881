/*
 * Draws a G-sensor strip as a dark PNG with a title, an "x y z" legend, a raw-value grid and a
 * time axis. The drawing order matters: first dashed event lines, then each axis's per-column
 * envelope on top. Every column of the bar owns one pixel column from kGsensorPlotLeft, so the bar
 * must already hold its columns before the call. The vertical scale is shared by all three axes
 * and fitted to the largest sample. The only failure is the final save, reported through error.
 */
#include "platform/qt/GsensorPlot.h"

#include <QFont>
#include <QImage>
#include <QPainter>
#include <algorithm>
#include <cstdlib>
#include <ctime>

namespace vembra {
namespace {

// Unpacks a word laid out as 0x00BBGGRR, red in the low byte, into a QColor.
QColor FromRef(std::uint32_t bgr) {
    return QColor(static_cast<int>(bgr & 0xFF), static_cast<int>(bgr >> 8 & 0xFF),
                  static_cast<int>(bgr >> 16 & 0xFF));
}

// gmtime_r breaks the seconds down with no time-zone shift, so the label shows the recorder's
// clock as it stands.
QString ClockText(std::int64_t t) {
    const std::time_t tt = static_cast<std::time_t>(t);
    std::tm tm{};
    gmtime_r(&tt, &tm);
    char text[32];
    std::strftime(text, sizeof text, "%H:%M:%S", &tm);
    return QString::fromLatin1(text);
}

}  // namespace

bool WriteGsensorPlotPng(const GsensorBar& bar, const std::vector<GsensorPlotEvent>& events,
                         const std::string& title, const std::string& path, int width, int height,
                         std::string* error) {
    QImage img(width, height, QImage::Format_RGB32);
    img.fill(QColor(0x1d, 0x1f, 0x22));
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing, false);
    QFont font;
    font.setPixelSize(11);
    p.setFont(font);
    const int top = 24, bottom = height - 28;
    const int left = kGsensorPlotLeft, right = width - kGsensorPlotRight;
    const int columns = bar.Columns();
    // The vertical scale: full scale 512 raw, wider when a sample goes beyond it.
    int full = 512;
    for (const GsensorColumn& c : bar.ColumnData())
        if (!c.Empty())
            for (int v : {c.min.x, c.min.y, c.min.z, c.max.x, c.max.y, c.max.z})
                full = std::max(full, std::abs(v));
    const double mid = (top + bottom) / 2.0, half = (bottom - top) / 2.0;
    // Maps a raw value to a row, positive upwards. With top 24, bottom 172 and full 512, mid is 98
    // and half 74, so 256 lands on row 61.
    auto yOf = [&](int v) { return static_cast<int>(mid - v * half / full); };

    p.setPen(QColor(0x3a, 0x3d, 0x42));
    p.drawRect(left, top, right - left - 1, bottom - top);
    p.setPen(QColor(0xc8, 0xc8, 0xc8));
    p.drawText(QRect(4, 2, width - 8, 20), Qt::AlignLeft | Qt::AlignVCenter, QString::fromStdString(title));
    const QColor pens[3] = {FromRef(GsensorBar::kPens[0]), FromRef(GsensorBar::kPens[1]),
                            FromRef(GsensorBar::kPens[2])};
    // Legend: the axis names in their colours; the card states no g scale, so values are raw.
    p.drawText(QRect(right - 110, 2, 110, 20), Qt::AlignRight | Qt::AlignVCenter, "raw units");
    for (int a = 0; a < 3; ++a) {
        p.setPen(pens[a]);
        p.drawText(QRect(right - 170 + a * 18, 2, 16, 20), Qt::AlignCenter, QString(QChar("xyz"[a])));
    }
    // Raw value grid.
    for (int v : {-full, -full / 2, 0, full / 2, full}) {
        p.setPen(QColor(0x33, 0x36, 0x3b));
        p.drawLine(left, yOf(v), right - 1, yOf(v));
        p.setPen(QColor(0xa0, 0xa0, 0xa0));
        p.drawText(QRect(0, yOf(v) - 8, left - 6, 16), Qt::AlignRight | Qt::AlignVCenter, QString::number(v));
    }
    // Time axis on the recorder's clock: about one label per 120 pixels.
    const std::int64_t start = bar.Start() + 1, length = bar.Length();
    const int labels = std::max(2, (right - left) / 120);
    for (int i = 0; i <= labels; ++i) {
        const int x = left + (columns - 1) * i / labels;
        const std::int64_t t = start + (length - 1) * i / labels;
        p.setPen(QColor(0x33, 0x36, 0x3b));
        p.drawLine(x, top, x, bottom);
        p.setPen(QColor(0xa0, 0xa0, 0xa0));
        // Keeps each 80-pixel label inside the image at both ends.
        const int lx = std::clamp(x - 40, 0, width - 80);
        p.drawText(QRect(lx, bottom + 4, 80, 18), Qt::AlignCenter, ClockText(t));
    }
    // Events first, so the curves stay on top.
    for (const GsensorPlotEvent& e : events) {
        // ColumnOfTime gives the column of the event's time, and the event code picks the mark
        // colour through GsensorEventColour.
        const int x = left + bar.ColumnOfTime(e.t);
        p.setPen(QPen(FromRef(GsensorBar::kMarkColours[static_cast<std::size_t>(GsensorEventColour(e.code))]),
                      1, Qt::DashLine));
        p.drawLine(x, top, x, bottom);
    }
    // Each axis: its envelope as a band of vertical strokes and the broken lines of its
    // extremes (nothing drawn across columns without samples).
    const auto& cols = bar.ColumnData();
    for (int a = 0; a < 3; ++a) {
        p.setPen(pens[a]);
        auto lo = [a](const GsensorColumn& c) { return a == 0 ? c.min.x : a == 1 ? c.min.y : c.min.z; };
        auto hi = [a](const GsensorColumn& c) { return a == 0 ? c.max.x : a == 1 ? c.max.y : c.max.z; };
        for (int j = 0; j < columns; ++j) {
            const GsensorColumn& c = cols[static_cast<std::size_t>(j)];
            if (c.Empty()) continue;
            const int x = left + j;
            p.drawLine(x, yOf(lo(c)), x, yOf(hi(c)));
            // Min and max are joined to the previous column only when that column has samples,
            // which leaves empty columns as breaks in the lines.
            if (j > 0 && !cols[static_cast<std::size_t>(j - 1)].Empty()) {
                const GsensorColumn& b = cols[static_cast<std::size_t>(j - 1)];
                p.drawLine(x - 1, yOf(lo(b)), x, yOf(lo(c)));
                p.drawLine(x - 1, yOf(hi(b)), x, yOf(hi(c)));
            }
        }
    }
    p.end();
    // The painter is ended before the save so every stroke is in the image.
    if (!img.save(QString::fromStdString(path), "PNG")) {
        if (error) *error = "cannot write " + path;
        return false;
    }
    return true;
}

}  // namespace vembra
