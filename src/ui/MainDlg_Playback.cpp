// The main window: playing rows, the transport commands, speed, volume, marks and snapshots.
#include <QDesktopServices>
#include <QDir>
#include <QGuiApplication>
#include <QLabel>
#include <QMetaObject>
#include <QTimer>
#include <QTreeWidget>
#include <QUrl>
#include <chrono>
#include <ctime>
#include <thread>

#include "app/Language.h"
#include "app/SettingsStore.h"
#include "backup/Snapshot.h"
#include "controls/BitmapSlider.h"
#include "controls/MonthCalCtrlEx.h"
#include "controls/VxSkinButton.h"
#include "controls/VxSkinSldButton.h"
#include "engine/IbpApi.h"
#include "map/CMapDlg.h"
#include "storage/CivilTime.h"
#include "ui/DiskDlg.h"
#include "ui/MainDlg.h"
#include "ui/PanelDlg.h"
#include "ui/Tr.h"

namespace vembra::ui {
namespace {

// A snapshot pauses the pictures first and waits this long so every decoder has stopped on
// its last picture; it resumes this long after the files are written.
constexpr int kSnapshotSettleMs = 93;
constexpr int kSnapshotResumeMs = 50;

}  // namespace

// Takes the later of the current hold and the new one, so a short hold never cuts a longer one
// short: with a hold until 1000 and a clock at 900, HoldFor(50) asks for 950 and 1000 stays.
void CMainDlg::HoldFor(int ms) {
    m_holdUntil = std::max(m_holdUntil, NowMs() + ms);
}

// True until the clock passes m_holdUntil; CommitPosition drops slider commits while it holds, so
// the slider settling after a select or a start does not seek.
bool CMainDlg::Held() const {
    return NowMs() < m_holdUntil;
}

QString CMainDlg::PositionText() const {
    return m_positionText->text();
}

// A stopped window with no rows shows nothing at all; in backward play ShownSpeed is negative,
// which picks the left-pointing glyph.
QString CMainDlg::TransportText() const {
    if (!m_playing) return m_rows.empty() ? QString() : QString::fromUtf8("\u25A0 ") + Tr("Stopped");
    if (m_paused) return QString::fromUtf8("\u275A\u275A ") + Tr("Paused");
    const double speed = ShownSpeed();
    return QString::fromUtf8(speed < 0 ? "\u25C0 " : "\u25B6 ") + QString::fromStdString(SpeedLabel(speed));
}

// At most one of the three buttons latches: 1023 while paused, 1025 in forward play and 1022 in
// backward play, all of them off while stopped.
void CMainDlg::UpdateTransportState() {
    if (m_stateText) m_stateText->setText(TransportText());
    const bool backward = m_speedIndex == kSpeedIndexBackward;
    if (CVxSkinButton* b = Button(1023)) b->SetLatched(m_playing && m_paused);
    if (CVxSkinButton* b = Button(1025)) b->SetLatched(m_playing && !m_paused && !backward);
    if (CVxSkinButton* b = Button(1022)) b->SetLatched(m_playing && !m_paused && backward);
    // Play, pause, stop and every speed change pass here: the panels follow.
    PanelsOnSpeed();
}

// The row offset t is made absolute with m_dayBase, then shifted by the zone offset before
// FormatUtc, so the text shows local time.
void CMainDlg::UpdatePositionText(std::int64_t t) {
    m_positionText->setText(QString::fromStdString(FormatUtc(m_dayBase + t + m_zoneOffset)));
}

// The level is kept even without an engine, and the same level goes to each of channels 0 to 7.
void CMainDlg::ApplyVolume(int hundredthsDb) {
    m_engineVolume = hundredthsDb;
    if (!m_engine) return;
    for (int ch = 0; ch < 8; ++ch) IbpSetChannelVolume(m_engine, ch, hundredthsDb);
}

int CMainDlg::CurrentRow() const {
    // The engine keeps the last times after a stop; a stopped window has no current row.
    if (!m_engine || !m_playing) return -1;
    // The first channel with a nonzero time decides the row; a time of 0 counts as nothing shown
    // yet on that channel.
    for (int ch = 0; ch < 8; ++ch)
        if (const int t = IbpTimeOfChannel(m_engine, ch); t != 0) return FindCurrentRow(m_rows, t);
    // Started and not showing anything yet: the row started is the one being played.
    return m_selectedRow;
}

// Rows out of range are ignored. Both bars span the row's start to end offsets, the marks are
// reset to the whole row in absolute time, and the hold keeps the bar's own change from seeking.
void CMainDlg::SelectRow(int row, bool moveCalendar) {
    if (row < 0 || row >= static_cast<int>(m_rows.size())) return;
    const PlayRow& r = m_rows[static_cast<std::size_t>(row)];
    m_selectedRow = row;
    m_position->SetRange(static_cast<int>(r.start), static_cast<int>(r.end));
    m_markBar->SetRange(static_cast<int>(r.start), static_cast<int>(r.end));
    m_markIn = m_dayBase + r.start;
    m_markOut = m_dayBase + r.end;
    HoldFor(kHoldAfterSelectMs);
    if (moveCalendar) {
        // The local time is formatted with gmtime_r because the zone offset is already added; tm
        // counts years from 1900 and months from 0, hence the +1900 and +1.
        const std::time_t t = static_cast<std::time_t>(m_dayBase + r.start + m_zoneOffset);
        std::tm tm{};
        gmtime_r(&t, &tm);
        m_calendar->SetDate(QDate(tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday));
    }
    if (QTreeWidgetItem* item = m_recordList->topLevelItem(row)) {
        m_recordList->setCurrentItem(item);
        item->setSelected(true);
        m_recordList->scrollToItem(item);
    }
    // The panel's list shows the same row.
    if (m_panel) m_panel->SelectRow(row);
    InstrumentsOnSelect(row);
}

// The engine is stopped before anything is checked, so a failed start still leaves the window
// stopped; when StartRecord fails, OnStop runs again to clear what it had set.
bool CMainDlg::PlayRowAt(int row) {
    if (BackupRunning()) return false;  // the engine's reader is copying
    OnStop();
    if (!m_engine || row < 0 || row >= static_cast<int>(m_rows.size())) return false;
    SelectRow(row, true);
    if (!StartRecord(row)) {
        OnStop();
        return false;
    }
    return true;
}

bool CMainDlg::StartRecord(int row) {
    m_gsensor.clear();
    if (m_map) m_map->Reset();
    // The password is asked once and then remembered in m_passwordPassed; a refusal stops the
    // start before the engine is touched.
    if (!m_passwordPassed) {
        m_passwordPassed = PasswordCheck();
        if (!m_passwordPassed) return false;
    }
    // The zone offset is in seconds, as the time_t sums show, and the engine gets it divided by
    // 60: an offset of 7200 goes as 120.
    IbpSetTimeZone(m_engine, m_zoneOffset / 60);
    const PlayRow& r = m_rows[static_cast<std::size_t>(row)];
    if (!IbpPlay(m_engine, r.entry, r.startEvent)) return false;
    IbpSetKeepProportion(m_engine, m_settings.Read(cfg::kDisplayInProportion) != 0);
    HoldFor(kHoldAfterPlayMs);
    m_playing = true;
    m_stopped = false;
    MapOnPlay();
    ShowPlayingChannels();
    StartChannelCheck(true);
    UpdateTransportState();
    PanelsOnPlay();
    return true;
}

void CMainDlg::ShowPlayingChannels() {
    for (int ch = 0; ch < 8; ++ch) m_channels[static_cast<std::size_t>(ch)]->setVisible(InLayout(ch));
}

void CMainDlg::DockAndHideChannels() {
    for (CPanelDlg* w : m_channels) {
        w->SetDisplayState(0);
        w->hide();
    }
}

// A paused engine is unpaused before it is stopped. Channels are docked and hidden and the speed
// goes back to normal, whether or not the engine is stopped.
void CMainDlg::ResetToStopped(bool stopEngine) {
    // While the panel's backup runs the engine is its: the window only shows "stopped".
    if (BackupRunning()) stopEngine = false;
    if (m_engine && m_paused && stopEngine) IbpPause(m_engine, false);
    m_stopped = true;
    m_paused = false;
    m_playing = false;
    m_channelCheck->stop();
    if (m_engine && stopEngine) IbpStop(m_engine);
    SetSpeedIndex(kSpeedIndexNormal);
    m_positionText->setText(Tr("Position"));
    DockAndHideChannels();
    InstrumentsOnStop();
    UpdateTransportState();
}

// When the Track hook takes the command it returns true and nothing else runs; OnPlay, OnPause and
// OnNextFrame follow the same rule.
void CMainDlg::OnStop() {
    if (TrackStop()) return;
    ResetToStopped(true);
    MapOnStop();
}

// With no engine nothing happens; when paused and not stopped, play toggles the pause back off
// through OnPause.
void CMainDlg::OnPlay() {
    if (TrackPlay()) return;
    if (!m_engine) return;
    if (m_paused && !m_stopped) {
        OnPause();
        m_stopped = false;
        return;
    }
    SetSpeedIndex(kSpeedIndexNormal);
    // Playing forward already: resetting to normal speed is the whole effect, so play during a
    // fast run slows it back down.
    if (m_playing && !m_paused) return;
    int row = CurrentRow();
    if (row < 0) row = m_selectedRow;
    // Current row first, then the selected one, else row 0; with no rows the row stays -1 and
    // PlayRowAt refuses it.
    if (row < 0 && !m_rows.empty()) row = 0;
    PlayRowAt(row);
}

// Toggles the pause; coming out of a pause always restarts at normal speed.
void CMainDlg::OnPause() {
    if (TrackPause()) return;
    if (!m_engine || !m_playing) return;
    m_paused = !m_paused;
    if (!m_paused) SetSpeedIndex(kSpeedIndexNormal);
    IbpPause(m_engine, m_paused);
    UpdateTransportState();
}

// The backward ladder starts again at normal speed, and the slider shows normal while the
// direction is backward.
void CMainDlg::OnBackwardPlay() {
    if (!m_engine || !m_playing) return;
    m_paused = false;
    m_speedIndex = kSpeedIndexBackward;
    m_backwardIndex = kSpeedIndexNormal;
    m_speed->SetValue(kSpeedIndexNormal);
    IbpBackwardPlay(m_engine);
    UpdateTransportState();
}

void CMainDlg::OnPrevFrame() {
    if (!m_engine || !m_playing) return;
    // The step direction is kept so that a later seek while paused steps the same way.
    m_stepRate = kStepBackward;
    m_paused = true;
    ShowStepSpeed();
    IbpStepBackward(m_engine);
    UpdateTransportState();
}

void CMainDlg::OnNextFrame() {
    if (TrackStep()) return;
    if (!m_engine || !m_playing) return;
    m_stepRate = kStepForward;
    m_paused = true;
    ShowStepSpeed();
    IbpStepForward(m_engine);
    UpdateTransportState();
}

void CMainDlg::ShowStepSpeed() {
    // Stepping leaves the ladder: whatever plays next after the pause starts at normal speed.
    m_speedIndex = kSpeedIndexNormal;
    m_speed->SetValue(kSpeedIndexNormal);
}

// With nothing playing it starts over through OnPlay; on row 0 nothing happens.
void CMainDlg::OnPrevFile() {
    const int row = CurrentRow();
    if (row < 0) {
        OnStop();
        OnPlay();
    } else if (row > 0) {
        PlayRowAt(row - 1);
    }
}

void CMainDlg::OnNextFile() {
    const int row = CurrentRow();
    if (row < 0) {
        OnStop();
        OnPlay();
    } else if (row + 1 < static_cast<int>(m_rows.size())) {
        PlayRowAt(row + 1);
    }
}

// The index is clamped first, so any step past either end of the ladder stays on the end entry.
void CMainDlg::SetSpeedIndex(int index) {
    m_speedIndex = ClampSpeedIndex(index);
    m_replayRate = kSpeedTable[static_cast<std::size_t>(m_speedIndex)];
    m_speed->SetValue(m_speedIndex);
    if (m_engine) IbpSetSpeed(m_engine, kSpeedTable[static_cast<std::size_t>(m_speedIndex)]);
    UpdateTransportState();
}

double CMainDlg::ShownSpeed() const {
    // In backward play the speed comes from the backward index and is negated, so the text shows a
    // negative rate.
    if (m_speedIndex == kSpeedIndexBackward) return -kSpeedTable[static_cast<std::size_t>(m_backwardIndex)];
    return kSpeedTable[static_cast<std::size_t>(ClampSpeedIndex(m_speedIndex))];
}

void CMainDlg::SetBackwardIndex(int index) {
    // Faster and slower backwards, along the backward ladder.
    m_backwardIndex = ClampBackwardIndex(index);
    if (m_engine) IbpSetSpeed(m_engine, ShownSpeed());
    UpdateTransportState();
}

// In backward play this moves along the backward ladder; otherwise it counts from the slider's
// value, which OnBackwardPlay and stepping set to normal.
void CMainDlg::OnSpeedDown() {
    if (m_speedIndex == kSpeedIndexBackward && m_playing)
        SetBackwardIndex(m_backwardIndex - 1);
    else
        SetSpeedIndex(m_speed->GetValue() - 1);
}

void CMainDlg::OnSpeedUp() {
    if (m_speedIndex == kSpeedIndexBackward && m_playing)
        SetBackwardIndex(m_backwardIndex + 1);
    else
        SetSpeedIndex(m_speed->GetValue() + 1);
}

void CMainDlg::OnVolumeMin() {
    SetVolumeLevel(m_volumeLevel - 1);
}

void CMainDlg::OnVolumeMax() {
    SetVolumeLevel(m_volumeLevel + 1);
}

// The level is clamped to 0..kVolumeLevelMax and always applied again: at 0, OnVolumeMin asks for
// -1, gets 0 and sends it once more.
void CMainDlg::SetVolumeLevel(int level) {
    m_volumeLevel = std::clamp(level, 0, kVolumeLevelMax);
    // Both volume controls show it.
    m_level->SetPos(m_volumeLevel);
    m_volume->SetValue(DecibelsOfLevel(m_volumeLevel));
    ApplyVolume(VolumeOfLevel(m_volumeLevel));
    PanelsOnVolume();
}

void CMainDlg::OnMarkIn() {
    if (!m_engine) return;
    const int t = IbpTimeOfChannel(m_engine, 0);
    // A time of 0 means no picture yet, so no mark is set.
    if (t == 0) return;
    m_markIn = m_dayBase + t;
    m_markBar->SetHandleValue(0, t);
    // The panel backs up from here: its row first (selecting puts the row's times in).
    SelectOnlyPanelRow(CurrentRow());
    if (m_panel) m_panel->SetBackupStart(m_markIn);
}

void CMainDlg::OnMarkOut() {
    if (!m_engine) return;
    const int t = IbpTimeOfChannel(m_engine, 0);
    if (t == 0) return;
    m_markOut = m_dayBase + t;
    m_markBar->SetHandleValue(1, t);
    SelectOnlyPanelRow(CurrentRow());
    if (m_panel) m_panel->SetBackupEnd(m_markOut);
}

void CMainDlg::CommitPosition(int value) {
    // The value is clamped to the slider's range before the hook or the jump sees it.
    if (TrackCommit(std::clamp(value, m_position->GetMin(), m_position->GetMax()))) return;
    if (!m_engine || Held() || m_rows.empty()) return;
    JumpTo(std::clamp(value, m_position->GetMin(), m_position->GetMax()));
}

// A row is started only when it is not the one already playing; the result says whether playback
// went on after the jump.
bool CMainDlg::SeekTo(int row, std::int64_t t) {
    if (!m_engine || row < 0 || row >= static_cast<int>(m_rows.size())) return false;
    if ((!m_playing || CurrentRow() != row) && !PlayRowAt(row)) return false;
    JumpTo(static_cast<int>(t));
    return m_playing;
}

// A paused engine is unpaused for the seek, then stepped one picture in the last step direction,
// so it shows the new point and is paused again.
void CMainDlg::JumpTo(int value) {
    const bool wasPaused = m_paused;
    if (m_paused) {
        IbpPause(m_engine, false);
        m_paused = false;
    }
    bool ok = m_playing;
    if (!ok) {
        // Nothing plays: start the selected row and jump from there.
        const int row = m_selectedRow >= 0 ? m_selectedRow : 0;
        // Nothing plays: the selected row starts, or row 0 when none is selected.
        ok = StartRecord(row);
    }
    if (!ok) {
        OnStop();
        return;
    }
    IbpSeek(m_engine, static_cast<int>(m_dayBase + value));
    m_position->SetValue(value);
    UpdatePositionText(value);
    if (wasPaused) {
        // Show the picture at the new point, then stand still again.
        if (m_stepRate == kStepBackward)
            OnPrevFrame();
        else
            OnNextFrame();
    }
    OnDataUpdate();
}

void CMainDlg::SeekBy(int seconds) {
    if (!m_engine || !m_playing) return;
    const int t = IbpTimeOfChannel(m_engine, 0);
    if (t == 0) return;
    // Seconds may be negative; CommitPosition clamps the result, so with a row spanning 3600 to
    // 7200 and the position at 7190, +30 ends at 7200.
    CommitPosition(static_cast<int>(t - m_dayBase) + seconds);
}

// m_snapshotBusy blocks a second snapshot until FinishSnapshot clears it. The speed state is
// captured so the same direction and rate come back; when nothing runs, the save starts at once.
bool CMainDlg::OnSnapShot() {
    if (!m_engine || m_snapshotBusy) return false;
    m_snapshotBusy = true;
    const SnapshotResume resume{m_playing && !m_paused, m_speedIndex, m_backwardIndex};
    if (resume.wasRunning) IbpPause(m_engine, true);
    // The decoders finish the picture they are on before the pause holds them; the window
    // keeps answering meanwhile.
    QTimer::singleShot(resume.wasRunning ? kSnapshotSettleMs : 0, this,
                       [this, resume] { SaveSnapshots(resume); });
    return true;
}

void CMainDlg::SaveSnapshots(SnapshotResume resume) {
    const auto shown = [this](int ch) {
        return InLayout(ch) && m_channels[static_cast<std::size_t>(ch)]->isVisible();
    };
    // With neither channel 0 nor 4 shown nothing is saved, but FinishSnapshot still runs so the
    // busy flag clears and SnapshotTaken reports 0.
    if (!shown(0) && !shown(4)) {
        FinishSnapshot(resume, 0, QString());
        return;
    }
    const QString folder = SnapshotFolder();
    QDir().mkpath(folder);
    const std::time_t now = std::time(nullptr);
    std::tm tm{};
    localtime_r(&now, &tm);
    char stamp[64];
    std::strftime(stamp, sizeof stamp, "img-%Y-%m-%d_%H-%M-%S_", &tm);
    // The name joins the second-resolution stamp, the milliseconds of NowMs and "_Ch", so two
    // snapshots in one second get different names.
    const std::string base =
        QDir(folder).filePath(stamp).toStdString() + std::to_string(NowMs() % 1000) + "_Ch";
    const auto stamps = SnapshotStamps();
    // Converting and compressing eight pictures takes longer than a frame: off the GUI thread.
    if (m_snapshotWorker.joinable()) m_snapshotWorker.join();
    m_snapshotWorker = std::thread([this, resume, folder, base, stamps] {
        std::vector<std::string> written;
        m_engine->TakeSnapshots(true, 0, 0x0000FF, base, stamps ? &*stamps : nullptr, &written);
        const int saved = static_cast<int>(written.size());
        // A short hold after the last file, so that the resume does not race the save's end.
        if (resume.wasRunning) std::this_thread::sleep_for(std::chrono::milliseconds(kSnapshotResumeMs));
        // The count goes back through a queued call, so FinishSnapshot runs on the GUI thread.
        QMetaObject::invokeMethod(
            this, [this, resume, saved, folder] { FinishSnapshot(resume, saved, folder); },
            Qt::QueuedConnection);
    });
}

void CMainDlg::FinishSnapshot(SnapshotResume resume, int saved, const QString& folder) {
    // The worker has posted this call as its last step, so the join returns quickly.
    if (m_snapshotWorker.joinable()) m_snapshotWorker.join();
    if (resume.wasRunning) {
        IbpPause(m_engine, false);
        // OnBackwardPlay resets the backward index to normal, so the saved index is set after it.
        if (resume.speedIndex == kSpeedIndexBackward) {
            OnBackwardPlay();
            SetBackwardIndex(resume.backwardIndex);
        } else {
            SetSpeedIndex(resume.speedIndex);
        }
    }
    if (saved > 0) {
        m_sourceText->setText(Tr("SnapShot") + ": " + QString::number(saved) + " " + Tr("pictures in") + " " +
                              folder);
        // The offscreen platform has no desktop to open the folder in.
        if (QGuiApplication::platformName() != "offscreen")
            QDesktopServices::openUrl(QUrl::fromLocalFile(folder));
    }
    m_snapshotBusy = false;
    emit SnapshotTaken(saved);
}

void CMainDlg::OnOlderGeneration() {
    ShowMessage(
        Tr("Cards of the older recorder generation are played by a separate program, which does not exist "
           "for Linux. This player cannot play them."));
}

}  // namespace vembra::ui
