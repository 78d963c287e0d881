// The main window's map: the "Map", "Input Map Key" and "DIT/MAP" commands, the map's place
// in the layouts, track mode (the transport drives the replay of a trip log), and trip logs
// (".log") dropped, opened or found beside a recording.
#include <QFileInfo>
#include <QLabel>
#include <QMetaObject>
#include <QTreeWidget>
#include <algorithm>
#include <cstring>
#include <limits>

#include "app/SettingsKeys.h"
#include "app/SettingsStore.h"
#include "controls/VxSkinButton.h"
#include "controls/VxSkinSldButton.h"
#include "engine/IbpApi.h"
#include "eventlog/CEventLog.h"
#include "map/CMapDlg.h"
#include "storage/CardLayout.h"
#include "ui/GsensorPanel.h"
#include "ui/Instruments.h"
#include "ui/MainDlg.h"
#include "ui/Tr.h"
#include "vehicle/PositionSentence.h"

namespace vembra::ui {

// Ties the main window to its map dialog: building it with a hidden action button, placing it over
// the video area and deciding when it is visible from track mode, the wish flag, the layout and
// playback. Track mode hands the transport to the map's replay of stored points; each Track method
// returns false when track mode is off or there is no map. The replay hooks send their work to the
// window through queued invocations and read atomic flags, so widget changes happen on the
// window's thread. Trip logs are loaded into a fresh log, checked, and only then replace the
// current one; ApplyTripLog fills the G-sensor strip, trip displays and the map's position store
// from the valid entries.
void CMainDlg::BuildMap() {
    m_map = new CMapDlg(m_settings, this);
    connect(m_map, &CMapDlg::CloseRequested, this, [this] {
        // Closing the floating map docks it in the eight-channel layout, else hides it.
        m_map->Dock();
        // In layout 8 or track mode the map keeps its docked place visible; elsewhere closing also
        // clears the wish to see it.
        if (m_layout != 8 && !m_trackMode) {
            m_mapWanted = false;
            m_map->hide();
        }
    });
    connect(m_map, &CMapDlg::FieldsPushed, this, [this] {
        // Outside track mode the map's pushed fields leave the window's speed alone.
        if (m_trackMode) m_lastSpeedKmh = m_map->Fields().speed;
    });
    // 1103: "BrakesMode" has no button of its own; it answers to its id as an action.
    auto* brakes = new CVxSkinButton(this);
    brakes->setObjectName("1103");
    brakes->hide();
    connect(brakes, &QAbstractButton::clicked, this, &CMainDlg::OnBrakesMode);
    PlaceMap();
}

void CMainDlg::PlaceMap() {
    if (!m_map) return;
    const QRect area = VideoArea();
    QRect r;
    if (m_trackMode) {
        r = area;
    } else {
        // The ninth cell of the eight-channel layout; over the pictures' corner in the others.
        const std::vector<CellRect> cells = LayoutCells(8, area.width(), area.height());
        // The last cell is the ninth; the one-pixel inset keeps the cell border visible, e.g. a
        // cell at x 640 wide 320 gives x 641 wide 318.
        const CellRect& c = cells.back();
        r = QRect(area.left() + c.x + 1, area.top() + c.y + 1, c.w - 2, c.h - 2);
    }
    m_map->SetDockedRect(r);
    const bool shown = m_trackMode || m_mapWanted || (m_layout == 8 && m_playing);
    // A floating map the user has open stays open even when none of the docked conditions hold.
    m_map->setVisible(shown || (m_map->Floating() && m_map->isVisible()));
    if (m_map->isVisible()) m_map->raise();
}

void CMainDlg::OnMapButton() {
    if (!m_map) return;
    if (m_layout == 8 || m_trackMode) {
        m_mapWanted = true;
    } else {
        // Outside layout 8 and track mode the button toggles the map.
        m_mapWanted = !m_map->isVisible();
    }
    PlaceMap();
}

void CMainDlg::OnMapKey() {
    CGenGMapKey::Run(m_settings, this, [this](const QString& text) { ShowMessage(text); });
}

void CMainDlg::OnDitMap() {
    // Playback stops before the switch so a running recording and the replay never drive the
    // transport together.
    OnStop();
    SetTrackMode(!m_trackMode);
}

void CMainDlg::SetTrackMode(bool on) {
    if (on == m_trackMode) return;
    if (!on && m_map) m_map->Replay().Stop();
    m_trackMode = on;
    // The atomic copy is what the replay's trackMode hook reads.
    m_trackModeFlag = on;
    if (on) DockAndHideChannels();
    PlaceMap();
    UpdateTransportState();
}

void CMainDlg::MapOnPlay() {
    // Playing a recording leaves track mode; the map starts docked (shown in layout 8).
    if (m_trackMode) SetTrackMode(false);
    if (m_map) m_map->Dock();
    PlaceMap();
}

void CMainDlg::MapOnStop() {
    if (m_map) m_map->Reset();
    PlaceMap();
}

void CMainDlg::MapOnRecord(const std::uint8_t* record) {
    if (!m_map) return;
    ChunkTrailer trailer;
    std::memcpy(trailer.data(), record, kRecordSize);
    // The timestamp is set even for a record without position text.
    if (const auto seconds = RecorderTimeToSeconds(trailer.RecTime())) m_map->SetTimeStamp(*seconds);
    const char* text = reinterpret_cast<const char*>(record + trailer_off::kPositionText);
    // strnlen keeps the read inside the fixed text field when it has no terminator.
    const std::string_view position(text, strnlen(text, trailer_off::kPositionTextSize));
    if (position.empty()) return;
    // The second argument is true only while the strip is not showing a trip log.
    m_map->NewPosition(position, !m_gsBar.TripLog());
}

// ---- Track mode --------------------------------------------------------------------------------

bool CMainDlg::TrackPlay() {
    if (!m_trackMode || !m_map) return false;
    CMapReplay& replay = m_map->Replay();
    m_stopped = false;
    // A running replay is resumed rather than restarted from its start point.
    if (replay.Running()) {
        replay.SetPaused(false);
        return true;
    }
    CMapReplay::Hooks hooks;
    hooks.range = [this](int count) {
        QMetaObject::invokeMethod(
            this, [this, count] { m_position->SetRange(0, count); }, Qt::QueuedConnection);
    };
    hooks.push = [this](const MapFields& f, int point) {
        QMetaObject::invokeMethod(
            this,
            [this, f, point] {
                m_map->PushFields(f);
                m_position->SetValue(point);
                // Only points with status "running" move the position text, dial and gauges.
                if (f.status == "running") {
                    // The speed digits and the dial follow the replayed point.
                    m_positionText->setText(QString::fromStdString(f.date + " " + f.time));
                    if (m_dial) {
                        m_dial->SetHeading(f.angle);
                        m_dial->SetPosition(f.lat, f.lng);
                    }
                    RedrawGauges();
                }
            },
            Qt::QueuedConnection);
    };
    hooks.trackMode = [this] { return m_trackModeFlag.load(); };
    hooks.rate = [this] { return m_replayRate.load(); };
    hooks.finished = [this] {
        QMetaObject::invokeMethod(
            this, [this] { UpdateTransportState(); }, Qt::QueuedConnection);
    };
    m_map->Reset();
    replay.Start(StorePoints(m_map->Store()), -1, std::move(hooks));
    UpdateTransportState();
    return true;
}

bool CMainDlg::TrackPause() {
    if (!m_trackMode || !m_map) return false;
    // Each call toggles the pause state.
    m_paused = !m_paused;
    m_map->Replay().SetPaused(m_paused);
    UpdateTransportState();
    return true;
}

bool CMainDlg::TrackStop() {
    if (!m_trackMode || !m_map) return false;
    m_stopped = true;
    m_paused = false;
    m_map->Replay().Stop();
    UpdateTransportState();
    return true;
}

bool CMainDlg::TrackStep() {
    if (!m_trackMode || !m_map) return false;
    m_map->Replay().RequestStep();
    return true;
}

bool CMainDlg::TrackCommit(int value) {
    if (!m_trackMode || !m_map) return false;
    CMapReplay& replay = m_map->Replay();
    // The slider's point counts within the time window the strip shows (the trip log's span).
    std::int64_t first = std::numeric_limits<std::int64_t>::min();
    std::int64_t last = std::numeric_limits<std::int64_t>::max();
    // Without a trip log the window is unbounded. With one, first 1500 and last 1799 at base 1000
    // give a span start of 499 and length 300, so the window is 1500 to 1799 again.
    if (m_gsBar.TripLog()) {
        first = m_gsBar.Start() + 1 + m_tripBase;
        last = m_gsBar.Start() + m_gsBar.Length() + m_tripBase;
    }
    const int point = ReplayPointInWindow(StorePoints(m_map->Store()), value, first, last);
    // Before a replay runs, the point becomes where the next TrackPlay starts.
    if (replay.Running())
        replay.JumpTo(point);
    else
        replay.SetStartPoint(point);
    return true;
}

// ---- Trip logs ---------------------------------------------------------------------------------

bool CMainDlg::LoadTripLog(const QString& path) {
    // Read into a log of its own first: a file that is not a trip log changes nothing.
    auto log = std::make_unique<eventlog::CEventLog>();
    const int result = log->Load(path.toStdString(), m_settings.Read(cfg::kBrakesMode) != 0);
    QString problem;
    // Checks go in order: cannot open, parse error, column count, then no valid entry.
    if (result == eventlog::CEventLog::kCannotOpen)
        problem = Tr("The trip log cannot be opened.");
    else if (!log->Error().empty())
        problem = Tr("The file is not a trip log database:") + " " + QString::fromStdString(log->Error());
    else if (log->Columns() != eventlog::kColumnsWithoutHeadway &&
             log->Columns() != eventlog::kColumnsWithHeadway)
        problem = Tr("The trip log's table has an unexpected number of columns:") + " " +
                  QString::number(log->Columns()) + " (32, 33)";
    else if (std::none_of(log->Entries().begin(), log->Entries().end(),
                          [](const eventlog::LogEntry& e) { return e.valid; }))
        problem = Tr("The trip log holds no entries.");
    // On any problem the path is shown and the current log, strip and mode stay as they were.
    if (!problem.isEmpty()) {
        ShowMessage(problem + "\n\"" + path + "\"");
        return false;
    }
    OnStop();
    if (m_map) m_map->ResetTrack();
    m_tripLog = std::move(log);
    ApplyTripLog();
    if (m_map) m_map->SendBaseLine();
    SetTrackMode(true);
    return true;
}

void CMainDlg::ApplyTripLog() {
    if (!m_tripLog) return;
    const auto& entries = m_tripLog->Entries();
    std::int64_t first = 0, last = 0;
    bool any = false;
    for (const auto& e : entries) {
        if (!e.valid) continue;
        // Invalid entries are skipped, so first and last bound only valid seconds.
        first = any ? std::min<std::int64_t>(first, e.seconds) : e.seconds;
        last = any ? std::max<std::int64_t>(last, e.seconds) : e.seconds;
        any = true;
    }
    if (!any) return;
    // Entries are plotted against the day base when they lie on or after it.
    m_tripBase = m_dayBase != 0 && first >= m_dayBase ? m_dayBase : 0;
    // The strip is marked as holding a trip log only once its span, samples and marks are filled.
    m_gsBar.SetTripLog(false);
    // The span starts one second before the first entry, so the first sample lands in slot 0; the
    // length counts both ends.
    m_gsBar.SetSpan(first - m_tripBase - 1, last - first + 1);
    for (const auto& e : entries) {
        if (!e.valid) continue;
        const std::int64_t t = e.seconds - m_tripBase;
        m_gsBar.AddSample(e.gx, e.gy, 0, t);
        for (std::size_t f = 0; f < e.flags.size(); ++f)
            if (e.flags[f]) m_gsBar.AddMark(t, static_cast<int>(f % GsensorBar::kMarkColours.size()));
    }
    m_gsBar.SetTripLog(true);
    // Progress is put at the last second, so the whole log shows as covered.
    m_gsBar.SetProgress(last - m_tripBase);
    m_tripDisplays.Load(entries, m_dayBase, m_tripBase);
    if (m_gsPanel) {
        m_gsPanel->TripView()->SetDisplays(&m_tripDisplays);
        m_gsPanel->PositionSlider()->SetRange(static_cast<int>(first - m_tripBase),
                                              static_cast<int>(last - m_tripBase));
        m_gsPanel->Strip()->update();
        m_gsPanel->update();
    }
    // The positions, each text once however often it repeats.
    if (m_map) {
        m_map->Store().Reset();
        std::string previous;
        for (const auto& e : entries) {
            // Only a text equal to the one just appended is skipped; empty and invalid entries are
            // passed over.
            if (!e.valid || e.position.empty() || e.position == previous) continue;
            previous = e.position;
            m_map->Store().ParseAndAppend(e.position, e.seconds);
        }
    }
    m_positionText->setText(QFileInfo(QString::fromStdString(m_tripLog->LoadedPath())).fileName());
}

void CMainDlg::OnBrakesMode() {
    // A stored 1 becomes 0; any other value becomes 1.
    const int on = m_settings.Read(cfg::kBrakesMode) == 1 ? 0 : 1;
    m_settings.Write(cfg::kBrakesMode, on);
    if (m_tripLog) {
        // The loaded log takes the new mode and everything drawn from it is rebuilt.
        m_tripLog->SetBrakesMode(on != 0);
        ApplyTripLog();
    }
}

void CMainDlg::LookUpTripLog(const QString& recording) {
    if (recording.isEmpty() || !QFileInfo(recording).isFile()) return;
    eventlog::CEventLog finder;
    const std::string path = finder.LogPathOf(recording.toStdString(), false);
    if (path.empty()) return;
    const QString log = QString::fromStdString(path);
    // The ".tmp" name replaces the last four characters, e.g. "a.log" becomes "a.tmp"; either file
    // existing lets the load go ahead.
    const QString twin = log.left(log.size() - 4) + ".tmp";
    if (!QFileInfo(log).isFile() && !QFileInfo(twin).isFile()) return;
    auto loaded = std::make_unique<eventlog::CEventLog>();
    // Any failure returns silently and keeps the current log; unlike LoadTripLog there is no
    // column check and track mode is not switched on.
    if (loaded->Load(path, m_settings.Read(cfg::kBrakesMode) != 0) != eventlog::CEventLog::kLoaded ||
        !loaded->Error().empty() || loaded->Entries().empty())
        return;
    m_tripLog = std::move(loaded);
    if (m_map) m_map->ResetTrack();
    ApplyTripLog();
    if (m_map) m_map->SendBaseLine();
}

}  // namespace vembra::ui
