/*
 * Draws the pictures of the evidence report and prints its HTML page to a PDF, all on offscreen
 * images. The speed chart plots GPS speed against the recorder's clock from the fixes, with events
 * as dashed red lines. The track picture projects the fixes onto a plain background with a
 * north-up equirectangular scale and marks start, end and events. It also adds a scale bar. The
 * PDF writer loads every picture named in the page from a folder before laying out the text.
 * Afterwards it checks the written file's header, because the writer gives no error of its own.
 */
#include "platform/qt/ReportGraphics.h"

#include <QFont>
#include <QImage>
#include <QPageLayout>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>
#include <QPolygonF>
#include <QTextDocument>
#include <QUrl>
#include <QVariant>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <string>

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

// Shared PNG save for both charts: false with "cannot write" and the path when Qt cannot write the
// file.
bool Save(const QImage& img, const std::string& path, std::string* error) {
    if (img.save(QString::fromStdString(path), "PNG")) return true;
    if (error) *error = "cannot write " + path;
    return false;
}

const QColor kInk(0x20, 0x20, 0x20), kGrid(0xd0, 0xd0, 0xd0), kLine(0x20, 0x60, 0xb0),
    kEvent(0xd0, 0x30, 0x30);

}  // namespace

bool WriteSpeedPng(const ReportData& d, const std::string& path, int width, int height, std::string* error) {
    QImage img(width, height, QImage::Format_RGB32);
    img.fill(Qt::white);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    QFont font;
    font.setPixelSize(11);
    p.setFont(font);
    const int left = 56, right = width - 16, top = 24, bottom = height - 24;
    // t1 is at least one second after t0, so an empty or one-instant timeline does not divide by
    // zero in xOf.
    const std::int64_t t0 = d.timeline.from, t1 = std::max(d.timeline.to, d.timeline.from + 1);
    double peak = 20;
    for (const ReportFix& f : d.fixes) peak = std::max(peak, f.speedKmh);
    // The speed scale is at least 20 km/h and is rounded up to a multiple of 20. A top speed of 47
    // gives 60, with grid lines at 0, 20, 40 and 60.
    peak = std::ceil(peak / 20) * 20;
    // Times outside the timeline are clamped to the plot's edges, not drawn beyond them.
    auto xOf = [&](std::int64_t t) {
        return std::clamp(left + static_cast<double>(t - t0) * (right - left) / static_cast<double>(t1 - t0),
                          static_cast<double>(left), static_cast<double>(right));
    };
    auto yOf = [&](double v) { return bottom - v * (bottom - top) / peak; };
    p.setPen(kInk);
    p.drawText(QRect(4, 2, width - 8, 20), Qt::AlignLeft | Qt::AlignVCenter,
               "Speed (km/h, GPS) over the recorder's clock");
    for (int v = 0; v <= static_cast<int>(peak); v += 20) {
        p.setPen(kGrid);
        p.drawLine(QPointF(left, yOf(v)), QPointF(right, yOf(v)));
        p.setPen(kInk);
        p.drawText(QRectF(0, yOf(v) - 7, left - 6, 14), Qt::AlignRight | Qt::AlignVCenter,
                   QString::number(v));
    }
    for (const ReportEvent& e : d.events) {
        p.setPen(QPen(kEvent, 1, Qt::DashLine));
        p.drawLine(QPointF(xOf(e.time), top), QPointF(xOf(e.time), bottom));
    }
    QPolygonF line;
    // Fixes are joined in list order.
    for (const ReportFix& f : d.fixes) line << QPointF(xOf(f.time), yOf(f.speedKmh));
    p.setPen(QPen(kLine, 2));
    p.drawPolyline(line);
    p.setPen(kInk);
    // Five time labels, at the start, the quarters and the end.
    for (int i = 0; i <= 4; ++i) {
        const std::int64_t t = t0 + (t1 - t0) * i / 4;
        p.drawText(QRectF(xOf(t) - 40, bottom + 4, 80, 14), Qt::AlignHCenter, ClockText(t));
    }
    p.end();
    return Save(img, path, error);
}

bool WriteTrackPng(const ReportData& d, const std::string& path, int width, int height, std::string* error) {
    QImage img(width, height, QImage::Format_RGB32);
    img.fill(QColor(0xf4, 0xf1, 0xea));
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    QFont font;
    font.setPixelSize(11);
    p.setFont(font);
    // The box starts inverted so the first fix sets it. With no fixes it stays inverted, and the
    // 50-metre minimums below still give a finite scale.
    double la0 = 90, la1 = -90, lo0 = 180, lo1 = -180;
    for (const ReportFix& f : d.fixes) {
        la0 = std::min(la0, f.latitude), la1 = std::max(la1, f.latitude);
        lo0 = std::min(lo0, f.longitude), lo1 = std::max(lo1, f.longitude);
    }
    // Equirectangular, metres alike both ways at the track's latitude.
    constexpr double kMetresPerDegree = 111320.0;
    const double cosLat = std::cos((la0 + la1) / 2 * M_PI / 180);
    // Longitude degrees shrink by the cosine of the middle latitude. Each extent is at least 50 m,
    // so a single fix or a short track is not magnified without limit.
    const double wm = std::max(50.0, (lo1 - lo0) * kMetresPerDegree * cosLat);
    const double hm = std::max(50.0, (la1 - la0) * kMetresPerDegree);
    // Pixels per metre: the smaller of the two fits, so the whole box fits inside 30-pixel
    // margins.
    const double margin = 30, scale = std::min((width - 2 * margin) / wm, (height - 2 * margin) / hm);
    const double cx = (lo0 + lo1) / 2, cy = (la0 + la1) / 2;
    // Centred on the box's middle; y is flipped so north is up.
    auto at = [&](double lat, double lon) {
        return QPointF(width / 2.0 + (lon - cx) * kMetresPerDegree * cosLat * scale,
                       height / 2.0 - (lat - cy) * kMetresPerDegree * scale);
    };
    QPolygonF line;
    for (const ReportFix& f : d.fixes) line << at(f.latitude, f.longitude);
    p.setPen(QPen(kLine, 3));
    p.drawPolyline(line);
    if (!d.fixes.empty()) {
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(0x30, 0xa0, 0x40));
        // Green dot on the first fix, dark dot on the last.
        p.drawEllipse(line.front(), 6, 6);
        p.setBrush(kInk);
        p.drawEllipse(line.back(), 6, 6);
    }
    // Events at the last fix before them.
    p.setBrush(kEvent);
    for (const ReportEvent& e : d.events) {
        const ReportFix* where = nullptr;
        // Takes the last fix in list order whose time is not after the event. An event before
        // every fix gets no dot.
        for (const ReportFix& f : d.fixes)
            if (f.time <= e.time) where = &f;
        if (where) p.drawEllipse(at(where->latitude, where->longitude), 5, 5);
    }
    // Scale bar: a round number of metres near a fifth of the width.
    double metres = 1;
    while (metres * 10 * scale < width / 5.0) metres *= 10;
    if (metres * 5 * scale < width / 5.0)
        metres *= 5;
    else if (metres * 2 * scale < width / 5.0)
        metres *= 2;
    p.setPen(QPen(kInk, 2));
    const double bx = 12, by = height - 14;
    p.drawLine(QPointF(bx, by), QPointF(bx + metres * scale, by));
    p.drawText(QPointF(bx, by - 4),
               metres >= 1000 ? QString("%1 km").arg(metres / 1000) : QString("%1 m").arg(metres));
    p.drawText(QRectF(0, 2, width - 8, 16), Qt::AlignRight,
               "N \u2191  start \u25cf green, end \u25cf black, events red");
    p.end();
    return Save(img, path, error);
}

bool WriteReportPdf(const std::string& html, const std::string& folder, const std::string& path,
                    const std::string& title, std::string* error) {
    {
        QPdfWriter writer(QString::fromStdString(path));
        writer.setTitle(QString::fromStdString(title));
        writer.setCreator("vembra2");
        writer.setPageSize(QPageSize(QPageSize::A4));
        writer.setPageMargins(QMarginsF(15, 15, 15, 15), QPageLayout::Millimeter);
        // 150 dots per inch on A4 with 15 mm margins.
        writer.setResolution(150);
        QTextDocument doc;
        // The pictures are handed over before the layout: left to load while the document
        // is printed, they blank the text printed before them (Qt 6.4).
        const std::string marker = "<img src=\"";
        // Each `<img src="...">` name is read up to its closing quote and loaded from folder. It
        // is registered under the same name the page uses, so the document finds it. Images that
        // do not load are skipped, and an unclosed quote stops the scan.
        for (std::size_t at = html.find(marker); at != std::string::npos; at = html.find(marker, at + 1)) {
            const std::size_t start = at + marker.size(), end = html.find('"', start);
            if (end == std::string::npos) break;
            const std::string name = html.substr(start, end - start);
            const QImage image(QString::fromStdString(folder + "/" + name));
            if (!image.isNull())
                doc.addResource(QTextDocument::ImageResource, QUrl(QString::fromStdString(name)),
                                QVariant(image));
        }
        doc.setHtml(QString::fromStdString(html));
        doc.print(&writer);
    }
    // QPdfWriter reports no failure of its own: the file must be there and hold a PDF.
    FILE* f = std::fopen(path.c_str(), "rb");
    // Five zeroed bytes, so the four read bytes form a terminated string for the comparison with
    // "%PDF".
    char head[5] = {};
    const bool ok = f != nullptr && std::fread(head, 1, 4, f) == 4 && std::string(head) == "%PDF";
    if (f) std::fclose(f);
    if (!ok && error) *error = "cannot write " + path;
    return ok;
}

}  // namespace vembra
