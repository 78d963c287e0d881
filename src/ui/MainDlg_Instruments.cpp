// The main window's instruments: the live G-sensor curve and the dial in the top band, the
// G-sensor strip shared with its panel, the calendar with its hour and minute grids (and
// its pop-up copy), the speed unit image, and the panels the command line opens.
#include <QDir>
#include <QLabel>
#include <QTreeWidget>
#include <algorithm>
#include <cmath>
#include <ctime>

#include "app/SettingsStore.h"
#include "controls/DigiStatic.h"
#include "controls/MonthCalCtrlEx.h"
#include "controls/Skin.h"
#include "controls/SkinMessage.h"
#include "controls/VxSkinButton.h"
#include "controls/VxSkinSldButton.h"
#include "engine/IbpApi.h"
#include "map/CMapDlg.h"
#include "storage/CardLayout.h"
#include "storage/DriveTable.h"
#include "ui/CalendarPanel.h"
#include "ui/CalendarView.h"
#include "ui/DiskDlg.h"
#include "ui/GsensorPanel.h"
#include "ui/Instruments.h"
#include "ui/MainDlg.h"
#include "ui/SizeModes.h"
#include "ui/Tr.h"
#include "vehicle/PositionSentence.h"
#include "vehicle/VehicleDataStore.h"

namespace vembra::ui {

void CMainDlg::BuildInstruments() {
    const int m = m_mode;
    static constexpr double kScale[] = {1.0, 0.75, 0.5334};
    auto scaled = [m](int v) { return static_cast<int>(v * kScale[m]); };

    // Top band, left of the transport buttons: the curve and the dial, as high as the band.
    const int bandTop = scaled(17), bandH = VideoArea().top() - bandTop - scaled(8);
    m_curve = new CGsensorCurve(m, this);
    m_curve->setObjectName("GsensorCurve");
    m_curve->SetHistory(&m_gsensor);
    const QSize grid = m_curve->size();
    const int curveW = grid.width() * bandH / std::max(1, grid.height());
    m_curve->setFixedSize(curveW, bandH);
    const int right = kMainSkins[m].transportX - scaled(16);
    m_dial = new CGaugeDial(m, this);
    m_dial->setObjectName("Dial");
    m_dial->setFixedSize(bandH, bandH);
    m_dial->move(right - bandH, bandTop);
    m_curve->move(right - bandH - scaled(10) - curveW, bandTop);
    m_unitImage = findChild<QLabel*>("SpeedUnit", Qt::FindDirectChildrenOnly);
    // The firmware version of the opened card, beside the clock.
    auto* fw = new QLabel(this);
    fw->setObjectName("FirmwareText");
    fw->setStyleSheet("color: #a8a8a8");
    fw->setGeometry(m_clockText->x(), m_clockText->y() + m_clockText->height(), m_clockText->width(),
                    scaled(24));

    // The calendar with its grids takes the old calendar's place and a little of the list's.
    // In the small modes the record list gives way, so that the calendar keeps its six weeks.
    const QRect area = VideoArea();
    const int calHeight = std::max(area.bottom() - scaled(610), CCalendarView::MinimumHeight());
    const int calTop = area.bottom() - calHeight;
    m_recordList->setFixedHeight(calTop - scaled(10) - m_recordList->y());
    delete m_calendar;
    m_calView = new CCalendarView(this);
    m_calView->setObjectName("CalendarView");
    m_calView->setGeometry(QRect(scaled(10), calTop, area.left() - scaled(20), calHeight));
    m_calendar = m_calView->Calendar();
    connect(m_calView, &CCalendarView::MinuteChosen, this, &CMainDlg::PlayFromShownTime);

    // The strip: the main window's is not drawn here; its panel shows a linked copy.
    m_gsPanel = new CGsensorPanel(this);
    m_gsPanel->hide();
    m_gsBar.Link(&m_gsPanel->Bar());
    m_gsBar.SetGeometry(0, 0, m_gsPanel->Strip()->width(), m_gsPanel->Strip()->height());
    m_gsBar.SetSpan(0, 1);
    connect(m_gsPanel, &CGsensorPanel::StripClicked, this,
            [this](int x) { m_gsPanel->StripReleased(x, m_playing); });
    connect(m_gsPanel, &CGsensorPanel::PositionCommit, this, [this](int t) { CommitPosition(t); });
    connect(m_gsPanel, &CGsensorPanel::SliderMessage, this, &CMainDlg::OnGsensorPanelSlider);
    connect(m_gsPanel, &CGsensorPanel::MarkSaveRequested, this, [this] { OnQuickBackup(); });

    m_calPanel = new CCalendarPanel(this);
    m_calPanel->hide();
    connect(m_calPanel->View(), &CCalendarView::MinuteChosen, this, &CMainDlg::PlayFromShownTime);
    m_compassPanel = new CCompassPanel(this);
    m_compassPanel->hide();

    // Commands without a button of their own answer to their ids as actions (keys, scripts).
    auto command = [this](int id, std::function<void()> run) {
        auto* b = new CVxSkinButton(this);
        b->setObjectName(QString::number(id));
        b->hide();
        connect(b, &QAbstractButton::clicked, this, std::move(run));
    };
    command(1049, [this] { ShowGsensorPanel(-1); });
    command(1788, [this] { ShowCalendarPanel(-1); });
    command(1780, [this] { CompassCommand(); });
    command(1102, [this] { SetGaugesShown(false); });
    command(1207, [this] { SetGaugesShown(true); });
    command(1790, [this] { OnQuickBackup(); });
    InstrumentsRedraw();
}

QString CMainDlg::SnapshotFolder() const {
    QString folder = m_panel ? m_panel->SnapshotPath() : QString();
    if (folder.isEmpty()) folder = QString::fromStdString(m_settings.Read(cfg::kSnapshotPath));
    if (folder.isEmpty()) folder = QDir::homePath() + "/BlackBox/Snapshot";
    return folder;
}

std::optional<std::array<std::string, 3>> CMainDlg::SnapshotStamps() const {
    const double lat = m_dial->Latitude(), lon = m_dial->Longitude();
    const bool known = std::fabs(lat) <= 90 && std::fabs(lon) <= 180 && lat != 0;
    if (!known) return std::nullopt;
    char latitude[48], longitude[48], speed[32];
    std::snprintf(latitude, sizeof latitude, "%12f %c", std::fabs(lat), lat >= 0 ? 'N' : 'S');
    std::snprintf(longitude, sizeof longitude, "%12f %c", std::fabs(lon), lon >= 0 ? 'E' : 'W');
    std::snprintf(speed, sizeof speed, "%6.1f Km/h", std::clamp(m_lastSpeedKmh, 0.0, 9999.0));
    return std::array<std::string, 3>{latitude, longitude, speed};
}

CardFileTexts CMainDlg::CardFiles() {
    std::string device;
    if (m_cardDrive >= 0)
        if (const auto drive = CDriveTable::Instance().Drive(m_cardDrive)) device = drive->path;
    CardFileTexts texts;
    if (const auto carSet = FindCarSet(device, m_sourcePath)) texts = ReadCardFileTexts(*carSet);
    // The speed pulse setting ("Pulse", 0 = the recorder finds it itself) and the firmware.
    const int pulse = m_settings.Read(cfg::kPulse);
    QString status = pulse == 0 ? Tr("Auto Pulse") : QString::asprintf("%2d ", pulse) + Tr("Pulse");
    if (!texts.firmware.isEmpty()) status += "   " + Tr("Firmware") + " " + texts.firmware;
    if (auto* fw = findChild<QLabel*>("FirmwareText", Qt::FindDirectChildrenOnly)) fw->setText(status);
    return texts;
}

void CMainDlg::OnGsensorPanelSlider(unsigned message, int slider, int value) {
    // The panel's marks become the window's before the window handles the message.
    if (m_markBar && m_gsPanel) {
        m_markBar->SetHandleValue(0, m_gsPanel->MarkBar()->GetHandleValue(0));
        m_markBar->SetHandleValue(1, m_gsPanel->MarkBar()->GetHandleValue(1));
    }
    HandleSliderMessage(message, slider, value);
    if (m_gsPanel) m_gsPanel->update();
}

void CMainDlg::ShowGsensorPanel(int show) {
    if (m_gsPanel && m_gsPanel->ShowRequest(show)) {
        if (m_calPanel) m_calPanel->ShowRequest(0);
        if (m_compassPanel) m_compassPanel->ShowRequest(0);
    }
}

void CMainDlg::ShowCalendarPanel(int show) {
    if (m_calPanel && m_calPanel->ShowRequest(show)) {
        if (m_gsPanel) m_gsPanel->ShowRequest(0);
        if (m_compassPanel) m_compassPanel->ShowRequest(0);
    }
}

void CMainDlg::ShowCompassPanel(int show) {
    if (m_compassPanel && m_compassPanel->ShowRequest(show)) {
        if (m_gsPanel) m_gsPanel->ShowRequest(0);
        if (m_calPanel) m_calPanel->ShowRequest(0);
    }
}

void CMainDlg::CompassCommand() {
    ShowCompassPanel(-1);
    if (m_compassPanel && m_compassPanel->isVisible() && m_map) {
        m_mapWanted = true;
        PlaceMap();
    }
}

bool CMainDlg::ShowPanels(const QString& list) {
    bool ok = true;
    QPoint at = geometry().topLeft() + QPoint(VideoArea().left(), VideoArea().top());
    int rowHeight = 0;
    for (const QString& raw : list.split(',', Qt::SkipEmptyParts)) {
        const QString name = raw.trimmed().toLower();
        QWidget* panel = nullptr;
        if (name == "gsensor") {
            ShowGsensorPanel(1);
            panel = m_gsPanel;
        } else if (name == "calendar") {
            ShowCalendarPanel(1);
            panel = m_calPanel;
        } else if (name == "map") {
            OnMapButton();  // in its own place, not among the panels
            continue;
        } else if (name == "compass") {
            ShowCompassPanel(1);
            panel = m_compassPanel;
        } else if (!(panel = ShowNamedPanel(name))) {
            ok = false;
            continue;
        } else if (name == "side") {
            continue;  // it has its own place
        }
        // Side by side over the video area, in rows, so a screenshot shows all of them.
        if (at.x() + panel->width() > geometry().right() && at.x() > geometry().left() + 40)
            at = QPoint(geometry().left() + 40, at.y() + rowHeight + 12);
        panel->move(at);
        at.rx() += panel->width() + 12;
        rowHeight = std::max(rowHeight, panel->height());
    }
    return ok;
}

void CMainDlg::SetGaugesShown(bool shown) {
    m_gaugesShown = shown;
    m_speedDigits->setVisible(shown);
    if (m_unitImage) m_unitImage->setVisible(shown);
    m_dial->setVisible(shown);
    if (shown) InstrumentsRedraw();
}

int CMainDlg::SpeedUnitBitmap() const {
    // 0 km/h, 1 miles, 2 knots ("SetEDR_Speed"); the images are knots, miles, km/h.
    const int unit = m_settings.Read(cfg::kSetEdrSpeed);
    return UnitImage(unit == 1 ? 1 : unit == 2 ? 0 : 2, m_mode);
}

void CMainDlg::InstrumentsRedraw() {
    m_curve->update();
    if (!m_gaugesShown) return;
    if (m_unitImage) {
        const int bitmap = SpeedUnitBitmap();
        if (m_unitImage->property("bitmap").toInt() != bitmap) {
            m_unitImage->setPixmap(SkinLibrary::Instance().Bitmap(bitmap));
            m_unitImage->adjustSize();
            m_unitImage->setProperty("bitmap", bitmap);
        }
    }
    m_dial->update();
}

void CMainDlg::InstrumentsOnRecord(const std::uint8_t* record, double latitude, double longitude,
                                   double course) {
    if (latitude != kNoPosition && longitude != kNoPosition) {
        m_dial->SetHeading(course);
        m_dial->SetPosition(latitude, longitude);
        if (m_compassPanel) {
            m_compassPanel->Dial()->SetHeading(course);
            m_compassPanel->Dial()->SetPosition(latitude, longitude);
        }
    }
    // The strip keeps the raw samples (its own limit is 1024) at the record's second.
    ChunkTrailer trailer;
    std::memcpy(trailer.data(), record, kRecordSize);
    const auto seconds = RecorderTimeToSeconds(trailer.RecTime());
    if (!seconds) return;
    const std::int64_t t = *seconds - m_dayBase;
    if (const int code = trailer.EventType(); code != 0) m_gsBar.AddMark(t, GsensorEventColour(code));
    const int count = std::min<int>(record[record_off::kSampleCount], static_cast<int>(kMaxGsensorSamples));
    for (int i = 0; i < count; ++i)
        m_gsBar.AddSample(static_cast<std::int16_t>(trailer.Gsensor(static_cast<std::size_t>(i), 0)),
                          static_cast<std::int16_t>(trailer.Gsensor(static_cast<std::size_t>(i), 1)),
                          static_cast<std::int16_t>(trailer.Gsensor(static_cast<std::size_t>(i), 2)), t);
    if (m_gsPanel && m_gsPanel->isVisible()) m_gsPanel->Strip()->update();
}

void CMainDlg::InstrumentsOnRows() {
    std::vector<DaySpan> spans;
    spans.reserve(m_rows.size());
    for (const PlayRow& r : m_rows)
        spans.push_back({m_dayBase + r.start + m_zoneOffset, m_dayBase + r.end + m_zoneOffset});
    m_calView->SetRows(spans);
    m_calPanel->View()->SetRows(spans);
}

void CMainDlg::InstrumentsOnSelect(int row) {
    if (row < 0 || row >= static_cast<int>(m_rows.size())) return;
    const PlayRow& r = m_rows[static_cast<std::size_t>(row)];
    // Without a trip log the strip shows the selected row; a sample of second t lands in
    // slot t - start - 1.
    if (!m_gsBar.TripLog()) m_gsBar.SetSpan(r.start - 1, r.end - r.start + 1);
    if (m_gsPanel) {
        m_gsPanel->PositionSlider()->SetRange(static_cast<int>(r.start), static_cast<int>(r.end));
        m_gsPanel->MarkBar()->SetRange(static_cast<int>(r.start), static_cast<int>(r.end));
        m_gsPanel->MarkBar()->SetHandleValue(0, static_cast<int>(r.start));
        m_gsPanel->MarkBar()->SetHandleValue(1, static_cast<int>(r.end));
    }
    const std::int64_t shown = m_dayBase + r.start + m_zoneOffset;
    m_calView->Follow(shown);
    m_calPanel->View()->Follow(shown);
}

void CMainDlg::InstrumentsOnTick(std::int64_t t) {
    m_gsBar.SetProgress(t + 1);
    if (m_gsPanel && m_gsPanel->isVisible()) {
        m_gsPanel->PositionSlider()->SetValue(static_cast<int>(t));
        m_gsPanel->update();
    }
    const std::int64_t shown = m_dayBase + t + m_zoneOffset;
    if (m_calendarUpdate) {
        m_calView->RequestUpdate();
        m_calPanel->View()->RequestUpdate();
    }
    m_calView->Follow(shown);
    m_calPanel->View()->Follow(shown);
}

void CMainDlg::InstrumentsOnStop() {
    m_gsBar.ResetProgress();
    if (m_gsPanel) m_gsPanel->update();
}

void CMainDlg::PlayFromShownTime(std::int64_t t) {
    if (!m_engine || m_rows.empty()) return;
    const std::int64_t rel = t - m_zoneOffset - m_dayBase;
    // The row that owns the minute: the last one covering any of its seconds.
    int row = -1;
    for (std::size_t i = 0; i < m_rows.size(); ++i)
        if (rel + 59 >= m_rows[i].start && rel <= m_rows[i].end) row = static_cast<int>(i);
    if (row < 0) return;
    m_gsensor.clear();
    if (!m_playing || CurrentRow() != row) {
        if (!PlayRowAt(row)) return;
    }
    const PlayRow& r = m_rows[static_cast<std::size_t>(row)];
    // A minute that starts before the row's first second plays from that second.
    const std::int64_t at = std::clamp(rel, r.start, r.end);
    IbpSeek(m_engine, static_cast<int>(m_dayBase + at));
    m_position->SetValue(static_cast<int>(at));
    UpdatePositionText(at);
    HoldFor(1000);
}

}  // namespace vembra::ui
