// The main window: the control interface's view of the transport (state, commands, rows,
// seeks), the same commands the buttons and keys give.
#include "engine/IbpApi.h"
#include "ui/ControlChannel.h"
#include "ui/MainDlg.h"

namespace vembra::ui {

// Only one control channel is ever made; later calls are ignored. When the channel asks to close,
// the window is accepted.
void CMainDlg::StartControl(int inFd, int outFd) {
    if (m_control) return;
    m_control = new CControlChannel(
        *this, inFd, outFd, [this] { accept(); }, this);
}

TransportState CMainDlg::State() {
    TransportState s;
    s.playing = m_playing;
    s.paused = m_paused;
    s.speed = SpeedLabel(ShownSpeed());
    // The row is 1-based to match PlayListRow, and 0 means nothing is playing.
    s.row = m_playing ? CurrentRow() + 1 : 0;
    for (int ch = 0; ch < 8; ++ch) {
        const std::int64_t c = m_engine && m_playing ? IbpShownClock(m_engine, ch) : 0;
        // All 8 channels always appear in the list. A clock of 0, or no engine, or no playback,
        // gives an empty entry.
        s.clocksUs.push_back(c != 0 ? std::optional<std::int64_t>(c) : std::nullopt);
    }
    return s;
}

// An empty string means success; any other return is the reason the command was refused.
std::string CMainDlg::Command(TransportCommand command) {
    if (!m_engine) return "no playback engine";
    if (BackupRunning()) return "a backup is running";
    // Play, Stop, the speed changes and the row moves are allowed without playback. Pause,
    // Backward and the single-picture steps need something playing.
    const bool needsPlay = command != TransportCommand::Play && command != TransportCommand::Stop &&
                           command != TransportCommand::SpeedUp && command != TransportCommand::SpeedDown &&
                           command != TransportCommand::NextRow && command != TransportCommand::PreviousRow;
    if (needsPlay && !m_playing) return "nothing is playing";
    if ((command == TransportCommand::Play || command == TransportCommand::NextRow ||
         command == TransportCommand::PreviousRow) &&
        m_rows.empty())
        return "no recordings are listed";
    switch (command) {
        case TransportCommand::Play:
            OnPlay();
            break;
        case TransportCommand::Pause:
            OnPause();
            break;
        case TransportCommand::Stop:
            OnStop();
            break;
        case TransportCommand::Backward:
            OnBackwardPlay();
            break;
        case TransportCommand::StepForward:
            OnNextFrame();
            break;
        case TransportCommand::StepBackward:
            OnPrevFrame();
            break;
        case TransportCommand::SpeedUp:
            OnSpeedUp();
            break;
        case TransportCommand::SpeedDown:
            OnSpeedDown();
            break;
        case TransportCommand::NextRow:
            OnNextFile();
            break;
        case TransportCommand::PreviousRow:
            OnPrevFile();
            break;
    }
    // OnPlay can fail quietly, so the playing flag is checked afterwards.
    if (command == TransportCommand::Play && !m_playing) return "the recording did not start";
    return {};
}

std::string CMainDlg::PlayListRow(int row) {
    if (!m_engine) return "no playback engine";
    if (BackupRunning()) return "a backup is running";
    // Rows are 1-based here. Example: asking for row 5 of 3 returns "no row 5 (the list has 3)".
    if (row < 1 || row > static_cast<int>(m_rows.size()))
        return "no row " + std::to_string(row) + " (the list has " + std::to_string(m_rows.size()) + ")";
    if (!PlayRowAt(row - 1)) return "row " + std::to_string(row) + " did not start";
    return {};
}

std::string CMainDlg::Seek(std::int64_t seconds) {
    if (!m_engine) return "no playback engine";
    if (BackupRunning()) return "a backup is running";
    // Row bounds are relative to m_dayBase. Example: with m_dayBase 1000, seconds 1500 gives t =
    // 500.
    const std::int64_t t = seconds - m_dayBase;
    int row = -1;
    for (std::size_t i = 0; i < m_rows.size(); ++i)
        if (t >= m_rows[i].start && t <= m_rows[i].end) row = static_cast<int>(i);
    if (row < 0) return "no recording at that time";
    if (!SeekTo(row, t)) return "the recording did not start";
    return {};
}

}  // namespace vembra::ui
