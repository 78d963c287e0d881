// The main window: engine notifications, slider messages, the one-second tick, the channel
// check, auto-repeat of held step buttons, keys and dropped files.
#include <QAbstractItemView>
#include <QApplication>
#include <QContextMenuEvent>
#include <QCursor>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileDialog>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QSpinBox>
#include <QTextEdit>
#include <QTimer>
#include <QTreeWidget>
#include <algorithm>
#include <chrono>
#include <cstring>
#include <ctime>

#include "app/Language.h"
#include "controls/BitmapSlider.h"
#include "controls/DigiStatic.h"
#include "controls/MonthCalCtrlEx.h"
#include "controls/Skin.h"
#include "controls/SkinMessage.h"
#include "controls/VxSkinButton.h"
#include "controls/VxSkinSldButton.h"
#include "engine/IbpApi.h"
#include "storage/CardLayout.h"
#include "ui/DiskDlg.h"
#include "ui/GsensorPanel.h"
#include "ui/MainDlg.h"
#include "ui/PanelDlg.h"
#include "ui/SizeModes.h"
#include "ui/TimingPanel.h"
#include "ui/Tr.h"
#include "vehicle/PositionSentence.h"
#include "vehicle/VehicleDataStore.h"

namespace vembra::ui {
namespace {

// A widget where typing goes into text: keys are its own there.
bool IsTextField(const QWidget* w) {
    // Read-only edit fields do not count, so the window's shortcut keys still work while one of
    // them has focus.
    if (!w) return false;
    if (const auto* spin = qobject_cast<const QAbstractSpinBox*>(w)) return !spin->isReadOnly();
    if (const auto* line = qobject_cast<const QLineEdit*>(w)) return !line->isReadOnly();
    if (const auto* text = qobject_cast<const QTextEdit*>(w)) return !text->isReadOnly();
    if (const auto* plain = qobject_cast<const QPlainTextEdit*>(w)) return !plain->isReadOnly();
    return false;
}

}  // namespace

// ---- Engine notifications --------------------------------------------------------------------

void CMainDlg::OnEngineMessage(quint32 id, qint64 value) {
    switch (id) {
        // For this message, value is the channel index; anything outside 0–7 is ignored.
        case kMsgPictureSize:
            // The window titles itself "Channel-%.2d %dx%d" when floating.
            if (value >= 0 && value < 8 && m_engine)
                m_channels[static_cast<std::size_t>(value)]->SetPictureSize(
                    IbpPictureWidth(m_engine, static_cast<int>(value)),
                    IbpPictureHeight(m_engine, static_cast<int>(value)));
            break;
        case kMsgEndOfStream:
            OnEndOfRun(value);
            break;
        case kMsgDataUpdate:
            OnDataUpdate();
            break;
        default:
            break;
    }
}

void CMainDlg::OnEndOfRun(qint64 value) {
    // A channel at its end marker changes nothing; only a finished copy run of the source
    // panel does. The panel judges the run (done, failed, cancelled) and says so; the engine
    // is left to it, since a run of several files goes on with the next copy.
    if (value != kBackupFinished || !m_panel) return;
    // (Playback may already go on where it stood, when the panel saw the end first.)
    if (!m_playing) {
        // Without playback, the transport returns to stopped at normal speed, and the position
        // label shows its default text.
        m_stopped = true;
        m_paused = false;
        m_speedIndex = kSpeedIndexNormal;
        m_speed->SetValue(m_speedIndex);
        m_positionText->setText(Tr("Position"));
        UpdateTransportState();
    }
    m_panel->NoteBackupFinished();
}

void CMainDlg::OnDataUpdate() {
    if (!m_engine) return;
    std::uint8_t record[kRecordSize];
    if (!IbpCurrentDataRecord(m_engine, record)) return;
    // A record whose first 32-bit word is zero is skipped whole: no samples, no position and no
    // redraw.
    if (LoadU32(record) == 0) return;
    ChunkTrailer trailer;
    std::memcpy(trailer.data(), record, kRecordSize);
    // The sample count comes from the record but is capped at kMaxGsensorSamples, so it never runs
    // past the trailer's sample storage.
    const int count = std::min<int>(record[record_off::kSampleCount], static_cast<int>(kMaxGsensorSamples));
    // The curve is as wide as its grid bitmap in this size mode.
    const std::size_t capacity =
        GsensorHistoryCapacity(SkinLibrary::Instance().Bitmap(kGsensorGrid[m_mode]).width(), m_mode);
    for (int i = 0; i < count; ++i) {
        const GsensorSample s{static_cast<std::int16_t>(trailer.Gsensor(static_cast<std::size_t>(i), 0)),
                              static_cast<std::int16_t>(trailer.Gsensor(static_cast<std::size_t>(i), 1)),
                              static_cast<std::int16_t>(trailer.Gsensor(static_cast<std::size_t>(i), 2))};
        if (m_gsensorDebug) {
            const std::uint8_t* t = trailer.RecTime();
            std::fprintf(m_gsensorDebug, " %d-%d-%d %d:%d:%d,  %d, %d , %d\n", t[0] + 1900 - 100, t[1], t[2],
                         t[3], t[4], t[5], s.x, s.y, s.z);
        }
        AppendGsensorSample(m_gsensor, s, capacity);
    }
    // Speed from the position text, for the speed digits.
    const char* text = reinterpret_cast<const char*>(record + trailer_off::kPositionText);
    const std::string_view position(text, strnlen(text, trailer_off::kPositionTextSize));
    ParsedPosition fix;
    // The speed changes only when the text parses. Otherwise the last parsed speed stays on the
    // digits.
    if (!position.empty() && ParsePositionLenient(position, fix)) m_lastSpeedKmh = fix.speed;
    InstrumentsOnRecord(record, fix.latitude, fix.longitude, fix.course);
    MapOnRecord(record);
    const std::int64_t now = NowMs();
    // Gauges are redrawn at most once every kGaugeRedrawMs, however often data records arrive.
    if (now - m_lastGaugeRedraw >= kGaugeRedrawMs) {
        m_lastGaugeRedraw = now;
        RedrawGauges();
    }
}

void CMainDlg::RedrawGauges() {
    InstrumentsRedraw();
    // The instruments are always redrawn, but the speed digits only while the gauges are shown.
    if (!m_gaugesShown) return;
    const int unit = m_settings.Read(cfg::kSetEdrSpeed);
    // Dividing km/h by 1.609 gives miles per hour and by 1.852 gives knots. Example: 100 km/h with
    // unit 1 shows " 62" (62.15 rounded to width 3).
    const double shown = unit == 1   ? m_lastSpeedKmh / 1.609
                         : unit == 2 ? m_lastSpeedKmh / 1.852
                                     : m_lastSpeedKmh;
    m_speedDigits->SetText(QString::asprintf("%3.0f", shown));
    ++m_gaugeRedraws;
}

// ---- Slider messages -------------------------------------------------------------------------

void CMainDlg::HandleSliderMessage(unsigned message, int slider, int value) {
    switch (message) {
        case msg::kSliderPressed:
            m_dragging = true;
            if (slider == kSliderMarks) SelectOnlyPanelRow(CurrentRow());
            return;
        case msg::kSliderMoved:
            // The position text follows the drag, but the position is committed to playback only
            // on release.
            if (slider == kSliderPosition && CurrentRow() >= 0) UpdatePositionText(value);
            if (slider == kSliderVolume) OnVolumeSlider(value);
            if (slider == kSliderVolumePanel) ApplyVolume(VolumeOfPanel(value));
            if (slider == kSliderMarks) {
                // During a drag, only the handle last moved updates its mark. On release, both
                // marks are read back from the handles. Both are stored as absolute times by
                // adding m_dayBase.
                if (m_markBar->LastSetHandle() == 0)
                    m_markIn = m_dayBase + value;
                else
                    m_markOut = m_dayBase + value;
                HandMarksToPanel();
            }
            return;
        case msg::kSliderReleased:
            // Forces the next OnTick to set the calendar even if the day looks unchanged.
            m_calendarUpdate = true;
            if (slider == kSliderPosition) CommitPosition(value);
            if (slider == kSliderVolume) OnVolumeSlider(value);
            if (slider == kSliderSpeed) SetSpeedIndex(value);
            if (slider == kSliderVolumePanel) ApplyVolume(VolumeOfPanel(value));
            if (slider == kSliderMarks) {
                m_markIn = m_dayBase + m_markBar->GetHandleValue(0);
                m_markOut = m_dayBase + m_markBar->GetHandleValue(1);
                HandMarksToPanel();
            }
            m_dragging = false;
            return;
        case msg::kLevelDragged:
        case msg::kLevelReleased:
            // The volume is set only when the wedge position actually changed.
            if (m_level->GetPos() != m_volumeLevel) SetVolumeLevel(m_level->GetPos());
            return;
        default:
            return;
    }
}

void CMainDlg::OnVolumeSlider(int decibels) {
    // The wedge follows the slider; the engine takes the slider's own scale.
    m_volumeLevel = LevelOfDecibels(decibels);
    m_level->SetPos(m_volumeLevel);
    ApplyVolume(VolumeOfDecibels(decibels));
}

// ---- The one-second tick ---------------------------------------------------------------------

void CMainDlg::OnTick() {
    // Hidden windows show again with their channel's first picture; a camera that stops hides
    // its window once its last picture was shown (and shows it again when it comes back).
    unsigned lost = 0;
    for (int ch = 0; m_engine && ch < 8; ++ch)
        if (IbpChannelCameraLost(m_engine, ch)) lost |= 1u << ch;
    const bool lossChanged = lost != m_lostCameras;
    m_lostCameras = lost;
    // A check is started when some channel was hidden by the last check, or when the lost set
    // changed, but only while playing and when no check is pending.
    if ((m_hiddenChannels || lossChanged) && m_playing && !m_channelCheck->isActive())
        StartChannelCheck(false);
    // While Held() is true, the rest of the tick is skipped, including the repeat start, the state
    // updates and the clock.
    if (Held()) return;
    const bool prevHeld = Button(1021)->isDown(), nextHeld = Button(1026)->isDown();
    // A step button held down is noticed here, and this starts the auto-repeat at its first,
    // slowest interval.
    if ((prevHeld || nextHeld) && !m_repeat->isActive()) {
        m_repeatInterval = kRepeatFirstMs;
        m_lastRepeat = NowMs();
        m_repeat->start();
    }
    UpdateTransportState();
    PanelsOnTick();
    if (m_dragging || !m_engine || !m_playing) return;
    const int row = CurrentRow();
    if (row < 0) return;
    // A channel-0 time of 0 is taken as no time yet, and the tick ends there.
    const int t = IbpTimeOfChannel(m_engine, 0);
    if (t == 0) return;
    const PlayRow& r = m_rows[static_cast<std::size_t>(row)];
    // The list selection follows playback only while the time is strictly inside the current row.
    if (t > r.start && t < r.end && row != m_selectedRow) SelectRow(row, false);
    // A time past the slider's end extends the range rather than pinning the handle at the
    // maximum.
    if (t > m_position->GetMax()) m_position->SetRange(m_position->GetMin(), t);
    m_position->SetValue(t);
    UpdatePositionText(t);
    // gmtime_r works in UTC, so the time-zone offset is added by hand. The shown clock is
    // therefore the recorder's local time.
    const std::time_t shown = static_cast<std::time_t>(m_dayBase + t + m_zoneOffset);
    std::tm tm{};
    gmtime_r(&shown, &tm);
    char clock[64];
    std::strftime(clock, sizeof clock, "%H:%M:%S", &tm);
    m_clockText->setText(QString::asprintf("%d %s %d %s %d %s\n", tm.tm_year + 1900,
                                           Translate("Year").c_str(), tm.tm_mon + 1,
                                           Translate("Month").c_str(), tm.tm_mday, Translate("Day").c_str()) +
                         clock);
    const QDate day(tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday);
    // The calendar is set only on a new day or after a slider release; the flag is cleared at the
    // end of each full tick.
    if (m_calendarUpdate || day != m_calendar->GetDate()) {
        m_calendar->SetDate(day);
    }
    InstrumentsOnTick(t);
    m_calendarUpdate = false;
}

// ---- Channel check and auto-repeat -----------------------------------------------------------

void CMainDlg::StartChannelCheck(bool wait) {
    // A check already waiting runs once with whatever holds when it fires.
    if (m_channelCheck->isActive()) return;
    // With no wait the check runs on the next turn of the event loop; with a wait it runs after
    // kChannelCheckDelayMs.
    m_channelCheck->start(wait ? kChannelCheckDelayMs : 0);
}

void CMainDlg::RunChannelCheck() {
    if (!m_engine || !m_playing) return;
    bool hidden = false;
    for (int ch = 0; ch < 8; ++ch) {
        CPanelDlg* w = m_channels[static_cast<std::size_t>(ch)];
        const bool noVideo = IbpChannelHasNoVideo(m_engine, ch);
        hidden = hidden || noVideo;
        // A window shows only when its channel has video and is part of the current layout.
        w->setVisible(!noVideo && InLayout(ch));
    }
    // While any channel lacks video, OnTick keeps restarting the check, so windows come back once
    // their pictures arrive.
    m_hiddenChannels = hidden;
}

void CMainDlg::OnRepeatTimer() {
    const bool prevHeld = Button(1021)->isDown(), nextHeld = Button(1026)->isDown();
    // Releasing both buttons stops the timer on its next firing.
    if (!prevHeld && !nextHeld) {
        m_repeat->stop();
        return;
    }
    const std::int64_t now = NowMs();
    // The timer can fire faster than the steps are taken; a step happens only once the current
    // interval has passed since the last one.
    if (now - m_lastRepeat <= m_repeatInterval) return;
    if (prevHeld) OnPrevFrame();
    if (nextHeld) OnNextFrame();
    m_lastRepeat = now;
    // Each step multiplies the interval by kRepeatFactor until it is at or below kRepeatFastestMs.
    if (m_repeatInterval > kRepeatFastestMs)
        m_repeatInterval = static_cast<int>(m_repeatInterval * kRepeatFactor);
}

// ---- Keys, pointer and dropped files ---------------------------------------------------------

bool CMainDlg::eventFilter(QObject* watched, QEvent* e) {
    // Move events arrive only while mouse tracking is on, which the speed and volume commands
    // switch on.
    if (e->type() == QEvent::MouseMove && watched == this) PanelsOnPointerMove();
    if (e->type() == QEvent::Leave && watched == this && m_gsPanel) m_gsPanel->PointerLeftWindow();
    if (e->type() == QEvent::KeyPress) {
        auto* w = qobject_cast<QWidget*>(watched);
        // Keys typed into this window or one of its channel windows; not those of dialogs.
        if (w && (w->window() == this ||
                  std::find(m_channels.begin(), m_channels.end(), w->window()) != m_channels.end()))
            return HandleKey(static_cast<QKeyEvent*>(e), w);
    }
    // The same menu opens from the record list's viewport and from the window itself. Returning
    // true keeps the event from going anywhere else.
    if (e->type() == QEvent::ContextMenu && (watched == m_recordList->viewport() || watched == this)) {
        QMenu menu(this);
        menu.addAction(Tr("Open card image..."), this, [this] {
            const QString f = QFileDialog::getOpenFileName(this, Tr("Open card image..."));
            if (!f.isEmpty()) OpenCardImage(f);
        });
        menu.addAction(Tr("Open backup file..."), this, [this] {
            const QString f =
                QFileDialog::getOpenFileName(this, Tr("Open backup file..."), QString(), "*.sd *.ts *.idx");
            if (!f.isEmpty()) OpenSourcePath(f);
        });
        menu.addSeparator();
        menu.addAction(Tr("Playback"), this, [this] { ShowSourcePanel(0); });
        menu.addAction(Tr("Backup"), this, [this] { ShowSourcePanel(1); });
        menu.addAction(Tr("Quick backup of the current record"), this, [this] { OnQuickBackup(); });
        AddPanelCommands(menu);
        menu.addSeparator();
        menu.addAction(Tr("Timing"), this, [this] { ToggleTimingPanel(); });
        menu.exec(static_cast<QContextMenuEvent*>(e)->globalPos());
        return true;
    }
    return CVxSkinDialog::eventFilter(watched, e);
}

bool CMainDlg::HandleKey(QKeyEvent* e, QWidget* receiver) {
    // Escape is handled before the text-field test, so it works even when an edit field has focus.
    if (e->key() == Qt::Key_Escape) {
        // Never the dialog's close: a full-screen or floating channel comes back, nothing else.
        OnEscape();
        return true;
    }
    // Keys typed into an editable field belong to that field and are not treated as shortcuts.
    if (IsTextField(QApplication::focusWidget()) || IsTextField(receiver)) return false;
    switch (e->key()) {
        case Qt::Key_Space:
            // In a list space is the list's own (it selects); elsewhere it toggles pause and
            // play, and never presses whichever button has the focus.
            if (qobject_cast<QAbstractItemView*>(QApplication::focusWidget()) ||
                qobject_cast<QAbstractItemView*>(receiver) ||
                (receiver && qobject_cast<QAbstractItemView*>(receiver->parentWidget())))
                return false;
            // A held space is consumed but toggles only once.
            if (e->isAutoRepeat()) return true;
            if (m_playing)
                OnPause();
            else
                OnPlay();
            return true;
        case Qt::Key_F3:
            OnOlderGeneration();
            return true;
        case Qt::Key_Period:
            OnNextFrame();
            return true;
        case Qt::Key_Comma:
            OnPrevFrame();
            return true;
        case Qt::Key_BracketRight:
            OnSpeedUp();
            return true;
        case Qt::Key_BracketLeft:
            OnSpeedDown();
            return true;
        case Qt::Key_Left:
            SeekBy(-kSeekStepSeconds);
            return true;
        case Qt::Key_Right:
            SeekBy(kSeekStepSeconds);
            return true;
        case Qt::Key_PageUp:
            OnPrevFile();
            return true;
        case Qt::Key_PageDown:
            OnNextFile();
            return true;
        case Qt::Key_F11:
            ToggleFullScreenUnderPointer();
            return true;
        case Qt::Key_F1:
            ShowMessage(KeyHelpText());
            return true;
        case Qt::Key_T:
            // T with a modifier is left to other handlers. Plain T here never reaches the
            // panel-key table.
            if (e->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier)) return false;
            ToggleTimingPanel();
            return true;
        default:
            // Keys not listed above fall through to the panel-key table. That table returns false
            // for keys it does not know, so they go on to their normal handling.
            return HandlePanelKey(e);
    }
}

QString CMainDlg::KeyHelpText() const {
    return Tr("Keys") + ":\n" + Tr("space") + "  " + Tr("pause / play") + "\n" + ".  " +
           Tr("one picture forward") + "\n" + ",  " + Tr("one picture back") + "\n" + "]  " + Tr("faster") +
           "\n" + "[  " + Tr("slower") + "\n" + Tr("Left") + " / " + Tr("Right") + "  " +
           Tr("10 seconds back / forward") + "\n" + "Page Up / Page Down  " + Tr("previous / next record") +
           "\n" + "F11  " + Tr("full screen for the channel under the pointer") + "\n" + "F3  " +
           Tr("older recorder generation") + "\n" + "Esc  " +
           Tr("a full-screen or floating channel back in its place") + "\n" + "T  " +
           Tr("timing: channels, sound and recorder clock against the master clock and GPS") + "\n" +
           PanelKeyHelp() + "F1  " + Tr("this list");
}

void CMainDlg::ToggleTimingPanel() {
    // The panel is created on first use. It asks for the engine through a callback, so it always
    // sees the current m_engine.
    if (m_timing == nullptr) m_timing = new CTimingPanel([this] { return m_engine; }, this);
    m_timing->setVisible(!m_timing->isVisible());
}

void CMainDlg::OnEscape() {
    // Full-screen windows are restored before floating ones. Only the first match is handled, so
    // each press restores at most one window.
    for (const int state : {CPanelDlg::kFullScreen, CPanelDlg::kFloating}) {
        for (CPanelDlg* w : m_channels) {
            if (w->DisplayState() != state) continue;
            if (state == CPanelDlg::kFullScreen)
                w->ToggleFullScreen();  // back to where it was, floating or docked
            else
                w->SetDisplayState(CPanelDlg::kDocked);
            return;
        }
    }
}

void CMainDlg::ToggleFullScreenUnderPointer() {
    // Windows are checked in channel order, and the first visible one under the pointer is
    // toggled.
    for (CPanelDlg* w : m_channels) {
        if (!w->isVisible()) continue;
        if (w->rect().contains(w->mapFromGlobal(QCursor::pos()))) {
            w->ToggleFullScreen();
            return;
        }
    }
}

void CMainDlg::dragEnterEvent(QDragEnterEvent* e) {
    if (e->mimeData()->hasUrls()) e->acceptProposedAction();
}

void CMainDlg::dropEvent(QDropEvent* e) {
    const QList<QUrl> urls = e->mimeData()->urls();
    if (urls.isEmpty()) return;
    e->acceptProposedAction();
    // The first file only, as a path of at most 260 characters.
    const QString path = urls.front().toLocalFile().left(260);
    // The file is opened after the drop handler has returned, on the next turn of the event loop.
    QTimer::singleShot(0, this, [this, path] { DropFile(path); });
}

}  // namespace vembra::ui
