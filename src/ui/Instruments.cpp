/*
 * Contains helpers that read values from the card's setting folder and format coordinates, plus
 * the widgets that draw G-sensor data. CGsensorStripView and CTripDisplayView paint from a
 * GsensorBar owned by their parent panel, and both map columns to x through it, so the two views
 * line up. CGsensorCurve plots the newest samples of the three axes over a grid bitmap. CGaugeDial
 * draws a rotated needle with latitude and longitude text beneath it.
 */
#include "ui/Instruments.h"

#include <QMouseEvent>
#include <QPainter>
#include <cmath>
#include <fstream>

#include "controls/Skin.h"
#include "recorder/CardRoot.h"
#include "recorder/SettingFile.h"
#include "recorder/SettingFiles.h"
#include "ui/SizeModes.h"
#include "ui/Tr.h"

namespace vembra::ui {

// Each field is filled only when its source is read, so a missing file leaves it at its default.
// The firmware value is the first whitespace-separated word, cut to 64 characters. The error code
// keeps a missing path from throwing.
CardFileTexts ReadCardFileTexts(const std::filesystem::path& carSet) {
    CardFileTexts t;
    std::error_code ec;
    if (const auto audio = recorder::ReadRecAudio(carSet / "recaudio.acf"))
        t.audio = *audio ? Tr("On") : Tr("Off");
    const recorder::ModeLevel g = recorder::ReadSensor2Gse(carSet / "sensor2.gse", 0, 0);
    if (g.fromFile) t.gsensor = g.level == 0 ? Tr("Off") : QString::number(g.level);
    if (std::filesystem::is_regular_file(carSet / "fw_version.txt", ec)) {
        std::ifstream in(carSet / "fw_version.txt");
        std::string word;
        if (in >> word) t.firmware = QString::fromStdString(word.substr(0, 64));
    }
    return t;
}

// A card device is tried first. Otherwise sourcePath is used: a directory as it is, or a file's
// parent, e.g. "/x/clip.avi" looks in "/x". An empty device and an empty path give nullopt.
std::optional<std::filesystem::path> FindCarSet(const std::string& device, const QString& sourcePath) {
    namespace fs = std::filesystem;
    std::error_code ec;
    if (!device.empty())
        if (const auto root = recorder::FindCardRoot(device);
            root && fs::is_directory(*root / recorder::kCarSetFolder, ec))
            return *root / recorder::kCarSetFolder;
    if (sourcePath.isEmpty()) return std::nullopt;
    const fs::path source = sourcePath.toStdString();
    const fs::path folder = fs::is_directory(source, ec) ? source : source.parent_path();
    if (fs::is_directory(folder / recorder::kCarSetFolder, ec)) return folder / recorder::kCarSetFolder;
    return std::nullopt;
}

QString CompassText(double value, bool latitude) {
    // Zero counts as N or E. The value is printed without its sign, so -33.5 as a latitude gives
    // "33.500000 S".
    const char hemisphere = latitude ? (value < 0 ? 'S' : 'N') : (value < 0 ? 'W' : 'E');
    return QString::asprintf("%9.6f %c", std::fabs(value), hemisphere);
}

// ---- Strip ------------------------------------------------------------------------------------

CGsensorStripView::CGsensorStripView(GsensorBar& bar, QWidget* parent) : QWidget(parent), m_bar(bar) {
    // The minimum width leaves 20 columns between the two margins.
    setMinimumSize(GsensorBar::kLeftMargin + GsensorBar::kRightMargin + 20, 40);
}

void CGsensorStripView::resizeEvent(QResizeEvent*) {
    // A new width changes the columns: the span is laid out again over them.
    const std::int64_t start = m_bar.Start(), length = m_bar.Length();
    const bool log = m_bar.TripLog();
    if (m_bar.Columns() != width() - GsensorBar::kLeftMargin - GsensorBar::kRightMargin) {
        m_bar.SetGeometry(0, 0, width(), height());
        m_bar.SetSpan(start, length);
        m_bar.SetTripLog(log);
    }
}

// The cursor is drawn last so it stays on top of the marks and the axis lines.
void CGsensorStripView::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.fillRect(rect(), QColor(0x16, 0x18, 0x1b));
    const int left = GsensorBar::kLeftMargin, right = width() - GsensorBar::kRightMargin;
    p.setPen(QColor(0x3a, 0x3d, 0x42));
    p.drawRect(left - 1, 2, right - left + 1, height() - 5);
    p.drawLine(left, m_bar.CentreY(), right, m_bar.CentreY());
    for (const GsensorMark& m : m_bar.Marks()) {
        p.setPen(ColorFromRef(m.colour));
        p.drawLine(m_bar.ColumnX(m.column), 3, m_bar.ColumnX(m.column), height() - 4);
    }
    for (const GsensorLine& l : m_bar.Lines()) {
        p.setPen(ColorFromRef(GsensorBar::kPens[static_cast<std::size_t>(l.axis)]));
        p.drawLine(l.x0, l.y0, l.x1, l.y1);
    }
    p.setPen(QPen(skin::kAccent, 1));
    const int cx = m_bar.ColumnX(m_bar.Cursor());
    p.drawLine(cx, 3, cx, height() - 4);
}

void CGsensorStripView::mouseReleaseEvent(QMouseEvent* e) {
    // Only a left-button release counts, and x is truncated to whole pixels.
    if (e->button() == Qt::LeftButton) emit Released(static_cast<int>(e->position().x()));
}

// ---- Trip log displays ------------------------------------------------------------------------

CTripDisplayView::CTripDisplayView(const GsensorBar& bar, QWidget* parent) : QWidget(parent), m_bar(bar) {
    // The minimum height is the input row plus one pixel for each flag row.
    setMinimumHeight(kInputHeight + eventlog::kFlagCount);
}

void CTripDisplayView::SetDisplays(const eventlog::TripDisplays* displays) {
    m_displays = displays;
    update();
}

// Columns are mapped through the bar's ColumnOfTime, so each display column sits under the
// matching strip column. With no displays set, the result is empty.
std::vector<eventlog::TripColumn> CTripDisplayView::CurrentColumns() const {
    if (!m_displays) return {};
    return m_displays->Columns(m_bar.Columns(), [this](std::int64_t t) { return m_bar.ColumnOfTime(t); });
}

void CTripDisplayView::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.fillRect(rect(), skin::kPanel);
    const int left = GsensorBar::kLeftMargin, right = width() - GsensorBar::kRightMargin;
    p.setPen(skin::kRim);
    p.drawLine(left, kInputHeight, right, kInputHeight);
    // The flag rows share the space below the input line. Clamping the height to at least 1 keeps
    // it positive when the view is shorter than the input row.
    const int eventTop = kInputHeight + 1, eventHeight = std::max(height() - eventTop, 1);
    const auto columns = CurrentColumns();
    for (int c = 0; c < static_cast<int>(columns.size()); ++c) {
        const auto& col = columns[static_cast<std::size_t>(c)];
        if (col.Empty()) continue;
        const int x = m_bar.ColumnX(c);
        // The state is a direction digit plus the brake value: at most 13, its height the level.
        const int h = std::min(col.inputState, 13) * (kInputHeight - 2) / 13 + 1;
        p.setPen((col.inputState & eventlog::kBrakeBit) ? ColorFromRef(GsensorBar::kMarkColours[0])
                                                        : skin::kAccent);
        p.drawLine(x, kInputHeight - 1, x, kInputHeight - h);
        for (int f = 0; f < eventlog::kFlagCount; ++f) {
            if (!(col.flags & (1u << f))) continue;
            p.setPen(ColorFromRef(GsensorBar::kMarkColours[static_cast<std::size_t>(f)]));
            // Each flag bit has its own band, splitting the event area evenly. y1 is never drawn
            // above y0, so a band is at least one pixel.
            const int y0 = eventTop + f * eventHeight / eventlog::kFlagCount;
            const int y1 = eventTop + (f + 1) * eventHeight / eventlog::kFlagCount - 1;
            p.drawLine(x, y0, x, std::max(y0, y1));
        }
    }
}

// ---- Curve ------------------------------------------------------------------------------------

CGsensorCurve::CGsensorCurve(int mode, QWidget* parent) : QWidget(parent), m_mode(mode) {
    setFixedSize(SkinLibrary::Instance().Bitmap(kGsensorGrid[mode]).size());
}

int CGsensorCurve::Margin() const {
    return kGsensorCurveMargin[static_cast<std::size_t>(m_mode)];
}

void CGsensorCurve::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.drawPixmap(rect(), SkinLibrary::Instance().Bitmap(kGsensorGrid[m_mode]));
    if (!m_history || m_history->empty()) return;
    static constexpr std::uint32_t kCurvePens[3] = {0x0000FF, 0x00FF00, 0xFF0000};
    const int h = height(), margin = Margin();
    // Only the newest samples that fit between the margin and the width are drawn. The segments
    // start at x = margin and step one pixel per sample.
    const std::size_t n = std::min(m_history->size(), GsensorCurveSamples(width(), margin));
    const std::size_t first = m_history->size() - n;
    for (int axis = 0; axis < 3; ++axis) {
        p.setPen(ColorFromRef(kCurvePens[axis]));
        auto v = [axis](const GsensorSample& s) { return axis == 0 ? s.x : axis == 1 ? s.y : s.z; };
        int px = margin, py = GsensorCurveY(v((*m_history)[first]), h);
        for (std::size_t i = first + 1; i < m_history->size(); ++i) {
            const int y = GsensorCurveY(v((*m_history)[i]), h);
            p.drawLine(px, py, px + 1, y);
            ++px;
            py = y;
        }
    }
}

// ---- Dial -------------------------------------------------------------------------------------

CGaugeDial::CGaugeDial(int mode, QWidget* parent) : QWidget(parent), m_mode(mode) {
    setFixedSize(SkinLibrary::Instance().Bitmap(kGauge[mode]).size());
}

void CGaugeDial::SetHeading(double degrees) {
    // An exact comparison skips the repaint when the value has not changed.
    if (degrees == m_heading) return;
    m_heading = degrees;
    update();
}

void CGaugeDial::SetPosition(double latitude, double longitude) {
    if (latitude == m_latitude && longitude == m_longitude) return;
    m_latitude = latitude;
    m_longitude = longitude;
    update();
}

QString CGaugeDial::LatitudeText() const {
    // Out-of-range values, e.g. a latitude of 999, give empty text, so nothing is drawn.
    return std::fabs(m_latitude) <= 90 ? CompassText(m_latitude, true) : QString();
}

QString CGaugeDial::LongitudeText() const {
    return std::fabs(m_longitude) <= 180 ? CompassText(m_longitude, false) : QString();
}

void CGaugeDial::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    p.setRenderHint(QPainter::Antialiasing);
    p.drawPixmap(rect(), SkinLibrary::Instance().Bitmap(kGauge[m_mode]));
    const QPixmap needle = SkinLibrary::Instance().Bitmap(kCompassNeedle);
    const double len = height() * 0.62;
    // Using max with 1 avoids dividing by zero for an empty needle bitmap. The needle turns about
    // a point at 42% of the height, which leaves the bottom free for the text.
    const double w = len * needle.width() / std::max(1, needle.height());
    // save and restore undo the rotation, so the text below is drawn upright.
    p.save();
    p.translate(width() / 2.0, height() * 0.42);
    p.rotate(m_heading);
    p.drawPixmap(QRectF(-w / 2, -len / 2, w, len), needle, needle.rect());
    p.restore();
    QFont f = font();
    // The text size is height/14 pixels but never below 9. Latitude is drawn on the upper of two
    // lines and longitude on the lower, 4 pixels above the bottom.
    f.setPixelSize(std::max(9, height() / 14));
    f.setBold(true);
    p.setFont(f);
    p.setPen(ColorFromRef(0x0000FF));
    const int lineH = f.pixelSize() + 2;
    p.drawText(QRect(0, height() - 2 * lineH - 4, width(), lineH), Qt::AlignCenter, LatitudeText());
    p.drawText(QRect(0, height() - lineH - 4, width(), lineH), Qt::AlignCenter, LongitudeText());
}

}  // namespace vembra::ui
