/*
 * Renders a recording's timeline as a PNG. It draws one row per channel, with picture counts per
 * second as bars over shaded gaps. When the GPS gave fixes, a last row plots the
 * recorder-minus-GPS clock residual. All rows share one time mapping over the inclusive span from
 * the timeline's from to to, with a tick axis below and a legend of gap colours along the bottom
 * edge. The only failure is the PNG save, reported through error.
 */
#include "platform/qt/TimelinePlot.h"

#include <QFont>
#include <QImage>
#include <QPainter>
#include <QPolygonF>
#include <algorithm>
#include <cmath>
#include <ctime>

namespace vembra {
namespace {

QString ClockText(std::int64_t t) {
    const std::time_t tt = static_cast<std::time_t>(t);
    std::tm tm{};
    gmtime_r(&tt, &tm);
    char text[32];
    std::strftime(text, sizeof text, "%H:%M:%S", &tm);
    return QString::fromLatin1(text);
}

// ClockForward and ClockBack share one colour. A value outside the switch draws white.
QColor CauseColour(GapCause cause) {
    switch (cause) {
        case GapCause::Damaged:
            return QColor(0xe0, 0x40, 0x40);
        case GapCause::CameraLost:
            return QColor(0x90, 0x90, 0x90);
        case GapCause::SequenceJump:
            return QColor(0xe0, 0x90, 0x30);
        case GapCause::ClockForward:
        case GapCause::ClockBack:
            return QColor(0xb0, 0x60, 0xe0);
        case GapCause::Restart:
            return QColor(0x40, 0x90, 0xe0);
    }
    return Qt::white;
}

}  // namespace

bool WriteTimelinePng(const Timeline& tl, const std::string& title, const std::string& path, int width,
                      int height, std::string* error) {
    QImage img(width, height, QImage::Format_RGB32);
    img.fill(QColor(0xff, 0xff, 0xff));
    QPainter p(&img);
    QFont font;
    font.setPixelSize(11);
    p.setFont(font);
    const QColor ink(0x20, 0x20, 0x20), grid(0xd8, 0xd8, 0xd8), bars(0x30, 0x80, 0x50);

    const int left = 70, right = width - 16, top = 26, bottom = height - 34;
    const bool clock = tl.gps.fixes > 0;
    // Rows share the height equally, with the clock row last when the GPS gave any fix.
    const int rows = static_cast<int>(tl.channels.size()) + (clock ? 1 : 0);
    const double rowHeight = rows > 0 ? static_cast<double>(bottom - top) / rows : 0;
    const std::int64_t t0 = tl.from, t1 = std::max(tl.to, tl.from + 1);
    // The span counts whole seconds, so the last second has width too. From 0 to 99 over 500
    // pixels gives 5 pixels per second.
    auto xOf = [&](double t) {
        const double x =
            left + (t - static_cast<double>(t0)) * (right - left) / static_cast<double>(t1 - t0 + 1);
        return std::clamp(x, static_cast<double>(left), static_cast<double>(right));
    };
    const double secondWidth =
        std::max(1.0, static_cast<double>(right - left) / static_cast<double>(t1 - t0 + 1));

    p.setPen(ink);
    p.drawText(QRect(4, 2, width - 8, 20), Qt::AlignLeft | Qt::AlignVCenter, QString::fromStdString(title));

    for (int r = 0; r < static_cast<int>(tl.channels.size()); ++r) {
        const ChannelTimeline& c = tl.channels[static_cast<std::size_t>(r)];
        const double y0 = top + r * rowHeight, y1 = y0 + rowHeight - 4;
        p.setPen(grid);
        p.drawRect(QRectF(left, y0, right - left, y1 - y0));
        // Gaps of this channel and of all channels, behind the bars.
        for (const TimelineGap& g : tl.gaps) {
            // Channel -1 marks a gap of every channel, so it shades each row.
            if (g.channel != -1 && g.channel != c.channel) continue;
            QColor shade = CauseColour(g.cause);
            shade.setAlpha(90);
            const double a = xOf(static_cast<double>(std::min(g.start, g.end)));
            // Start and end may come in either order. The +1 covers the end second, and a gap is
            // at least 2 pixels wide.
            const double b = xOf(static_cast<double>(std::max(g.start, g.end)) + 1);
            p.fillRect(QRectF(a, y0 + 1, std::max(2.0, b - a), y1 - y0 - 1), shade);
        }
        // Bars are scaled to the larger of the frame rate and the busiest second. At 25/s, a
        // second with 20 pictures fills 80% of the bar height.
        int peak = std::max(1, c.frameRate);
        for (const auto& s : c.perSecond) peak = std::max(peak, s.pictures);
        for (const auto& s : c.perSecond) {
            const double h = (y1 - y0 - 4) * s.pictures / peak;
            p.fillRect(QRectF(xOf(static_cast<double>(s.second)), y1 - h, std::max(1.0, secondWidth - 1), h),
                       bars);
        }
        p.setPen(ink);
        p.drawText(QRectF(2, y0, left - 6, y1 - y0), Qt::AlignRight | Qt::AlignVCenter,
                   QString("CH%1\n%2/s").arg(c.channel + 1).arg(c.frameRate));
    }

    if (clock) {
        const double y0 = top + (rows - 1) * rowHeight, y1 = y0 + rowHeight - 4, mid = (y0 + y1) / 2;
        double scale = 2.0;  // seconds at the row's edge
        // The clock row spans at least ±2 s. A larger disagreement widens it to 1.1 times that
        // residual.
        for (const ClockSample& s : tl.gps.disagreements)
            scale = std::max(scale, std::fabs(s.residual) * 1.1);
        auto yOf = [&](double v) { return mid - v * (y1 - y0) / 2 / scale; };
        p.setPen(grid);
        p.drawRect(QRectF(left, y0, right - left, y1 - y0));
        QColor band(0x30, 0x80, 0x50, 40);
        // The band shows ±kClockTolerance around zero.
        p.fillRect(
            QRectF(left, yOf(kClockTolerance), right - left, yOf(-kClockTolerance) - yOf(kClockTolerance)),
            band);
        p.setPen(QPen(QColor(0xc0, 0x30, 0x30), 2));
        // The residual: recorder minus GPS after the offset at the start is taken out.
        QPolygonF line;
        for (const ClockSample& s : tl.gps.samples)
            line << QPointF(xOf(static_cast<double>(s.recorder)), yOf(s.residual));
        p.drawPolyline(line);
        p.setPen(ink);
        p.drawText(QRectF(2, y0, left - 6, y1 - y0), Qt::AlignRight | Qt::AlignVCenter,
                   QString("rec-GPS\n±%1 s").arg(scale, 0, 'f', 0));
    }

    // Time axis on the recorder's clock.
    p.setPen(ink);
    const int ticks = std::max(2, (right - left) / 110);
    for (int i = 0; i <= ticks; ++i) {
        const double x = left + (right - left) * static_cast<double>(i) / ticks;
        // Tick times are rounded to the nearest second of the inclusive span.
        const std::int64_t t =
            t0 + static_cast<std::int64_t>(std::llround((t1 - t0 + 1) * static_cast<double>(i) / ticks));
        p.drawLine(QPointF(x, bottom), QPointF(x, bottom + 4));
        p.drawText(QRectF(x - 40, bottom + 5, 80, 14), Qt::AlignHCenter, ClockText(t));
    }
    // Legend of the gap causes.
    int lx = left;
    for (GapCause cause : {GapCause::Damaged, GapCause::CameraLost, GapCause::SequenceJump,
                           GapCause::ClockForward, GapCause::Restart}) {
        p.fillRect(QRect(lx, height - 13, 10, 10), CauseColour(cause));
        // ClockBack has no legend entry of its own, so its shared colour is labelled "clock jump".
        const QString name = cause == GapCause::ClockForward ? "clock jump" : GapCauseText(cause);
        p.drawText(QRect(lx + 13, height - 15, 140, 14), Qt::AlignLeft | Qt::AlignVCenter, name);
        // Advances past the 10-pixel box, the text and a 14-pixel gap.
        lx += 14 + p.fontMetrics().horizontalAdvance(name) + 14;
    }
    p.end();
    if (!img.save(QString::fromStdString(path), "PNG")) {
        if (error) *error = "cannot write " + path;
        return false;
    }
    return true;
}

}  // namespace vembra
