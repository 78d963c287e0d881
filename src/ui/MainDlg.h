#pragma once
// The player's main window: owns the playback engine and the eight channel windows, lists
// the opened source's recordings, and turns the transport buttons, sliders, keys, dropped
// files and the engine's notifications into engine operations.
//
// Files: MainDlg.cpp (composition, size modes, layouts, initialisation), MainDlg_Source.cpp
// (opening sources through the source and backup panel, the two lists, the password check,
// card arrival and removal, the command line), MainDlg_Playback.cpp (rows,
// transport, speed, volume, marks, snapshot, other commands), MainDlg_Events.cpp (engine
// notifications, slider messages, the one-second tick, the channel check, auto-repeat,
// keyboard and dropped files), MainDlg_Format.cpp (the format tool), MainDlg_Config.cpp (the configuration
// dialogs).
//
// The source and backup panel (CDiskDlg) is the one place that opens sources and lists their
// rows: the window mirrors the rows the panel sends with SourceOpened, so row N is the same
// recording in both lists. The panel is destroyed before the engine, whose source it copies
// through.
//
// Threads: everything here runs on the GUI thread. The engine's worker threads reach the
// window only through its notification sink, which posts to this thread.
#include <QPointer>
#include <QStringList>
#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "app/PlayerControl.h"
#include "controls/VxSkinDialog.h"
#include "recorder/ConfigSector.h"
#include "storage/PlayRows.h"
#include "ui/Instruments.h"
#include "ui/MainDlgLogic.h"
#include "vehicle/GsensorBar.h"

class QLabel;
class QTimer;
class QTreeWidget;

namespace vembra {
namespace eventlog {
class CEventLog;
}
class CSettingsStore;
class CIbpCtrl;
class INotifySink;
class IRendererFactory;
class ISoundDeviceFactory;
class IVideoWindow;
}  // namespace vembra

namespace vembra::ui {

class CBitmapSlider;
class CTimingPanel;
class CDigiStatic;
class CMonthCalCtrlEx;
class CVxSkinButton;
class CVxSkinSldButton;
class CVxSkinSldButton2;
class CPanelDlg;
class CDiskDlg;
class CDeviceWatcher;
class CGsensorPanel;
class CCalendarPanel;
class CCompassPanel;
class CCalendarView;
class CGsensorCurve;
class CGaugeDial;
class CControlChannel;
class CFileManager;
class CFilePad;
class CVolumeDlg;
class CSpeedDlg;
class CClosePanel;
class CIOdlg;
class CCtrlPanel;
class CVideoCtrlPanel;
class CFormatDlg;
class CMapDlg;
class TabConfigDlg;
class CWiFiDlg;
struct ConfigDlgSetup;
struct DiskRow;

// Slider numbers carried by the window's slider messages.
inline constexpr int kSliderPosition = 1;
inline constexpr int kSliderVolume = 2;
inline constexpr int kSliderSpeed = 3;
inline constexpr int kSliderVolumePanel = 4;
inline constexpr int kSliderMarks = 5;

// The first mode, from the configured one on, whose main background fits the screen; past the
// end of the size table the previous mode.
int ChooseSizeMode(int configured, QSize screen);

// What the window is built with. Null factories: the window makes its own (pictures on
// screen; the computer's sound, or silence where there is no sound server).
struct MainDlgSetup {
    QSize screen{1920, 1080};
    IRendererFactory* renderers = nullptr;
    ISoundDeviceFactory* sounds = nullptr;
    // The program's arguments after its name ("-f FILE", "--image FILE", ...).
    QStringList arguments;
};

class CMainDlg : public CVxSkinDialog, public IPlayerTransport {
    Q_OBJECT
public:
    CMainDlg(CSettingsStore& settings, QSize screen, QWidget* parent = nullptr);
    CMainDlg(CSettingsStore& settings, const MainDlgSetup& setup, QWidget* parent = nullptr);
    ~CMainDlg() override;

    int SizeMode() const { return m_mode; }
    CIbpCtrl* Engine() const { return m_engine; }

    // ---- Sources
    // A ".sd", ".ts" or ".idx" file, or a card image (attached to the drive table, opened as
    // car2://N). False with a message when it cannot be opened or holds no recordings.
    bool OpenSourcePath(const QString& path);
    bool OpenCardImage(const QString& path);
    // A source that failed to load: the failure with the offer "Try to recover recordings",
    // which opens it again through the salvage load (the list is then marked salvaged).
    bool OfferSalvage(const QString& failure);
    // "Playback" (0, open mode) and "Backup" (1): shows the source and backup panel in that
    // mode; the mode already shown hides it.
    void ShowSourcePanel(int mode);
    // Quick backup: the panel in backup mode, the current row chosen and its backup started.
    bool OnQuickBackup();
    // Shows the "Timing" panel, or hides it when shown (key T, "Timing" in the menu).
    void ToggleTimingPanel();
    CTimingPanel* TimingPanel() const { return m_timing; }
    CDiskDlg* SourcePanel() const { return m_panel; }
    // Card arrival and removal: opens a card found in a removable drive when "AutoPlay" is 1,
    // forgets a removed one, and refreshes the panel's device lists.
    void OnDeviceChange();
    // A dropped file: a ".log" (any letter case) is loaded as a trip log; anything else is
    // offered to the source panel (a ".sd" as its backup file), which shows it.
    void DropFile(const QString& path);

    // ---- The format tool (MainDlg_Format.cpp)
    // "Format": every source activity stops, the format tool runs modally; afterwards the
    // device lists are read again. Ignored while the tool is open or a backup runs.
    void OnFormat();
    bool FormatToolOpen() const { return m_formatOpen; }
    // Called with the format tool before it runs (tests drive it from there).
    void SetFormatToolHook(std::function<void(CFormatDlg&)> hook) { m_formatHook = std::move(hook); }

    // ---- The configuration dialogs (MainDlg_Config.cpp)
    // "Configuration": the card login check of the open source, then the configuration dialog
    // on its card; afterwards the speed and temperature units go to the engine and the
    // "SetEDR" keys, and the settings list and gauges show the saved settings.
    void OnConfiguration();
    bool ConfigurationOpen() const { return m_configOpen; }
    // "Wifi Setting": the WiFi dialog on the open card.
    void OnWifiSetting();
    // Tests adjust how the dialogs reach the machine, and drive them before they run.
    void SetConfigSetupHook(std::function<void(ConfigDlgSetup&)> hook) {
        m_configSetupHook = std::move(hook);
    }
    void SetConfigHook(std::function<void(TabConfigDlg&)> hook) { m_configHook = std::move(hook); }
    void SetWifiHook(std::function<void(CWiFiDlg&)> hook) { m_wifiHook = std::move(hook); }

    // ---- Rows and transport
    const std::vector<PlayRow>& Rows() const { return m_rows; }
    bool PlayRowAt(int row);
    int CurrentRow() const;
    int SelectedRow() const { return m_selectedRow; }
    void OnPlay();
    void OnPause();
    void OnStop();
    void OnBackwardPlay();
    void OnPrevFrame();
    void OnNextFrame();
    void OnPrevFile();
    void OnNextFile();
    void SetSpeedIndex(int index);
    void SetBackwardIndex(int index);
    void OnSpeedDown();
    void OnSpeedUp();
    void OnVolumeMin();
    void OnVolumeMax();
    // The level wedge's level 0..27, shown by both volume controls.
    void SetVolumeLevel(int level);
    void OnMarkIn();
    void OnMarkOut();
    // Pauses a running playback, lets the pause reach the decoders, has the engine save every
    // shown channel's picture on a worker thread and resumes; SnapshotTaken reports the count.
    // False when nothing can start (no engine, or a snapshot still running).
    bool OnSnapShot();
    // Layout 1, 4 or 8 (remembered in "channel84" unless remember is false). Layout 4 asked
    // for again shows the other four channels of a recording with more than four.
    void SetChannelLayout(int layout, bool remember = true);
    int ChannelPage() const { return m_page; }
    // A channel the layout shows (its page's, in layout 4).
    bool InLayout(int ch) const;
    // A position slider release at value (what dragging the slider and letting go does).
    void CommitPosition(int value);
    void SeekBy(int seconds);

    // ---- State for the tests and the status line
    bool IsPlaying() const { return m_playing; }
    bool IsPaused() const { return m_paused; }
    bool IsStopped() const { return m_stopped; }
    int SpeedIndex() const { return m_speedIndex; }
    // The speed the pictures play at (negative backwards), as the window labels it.
    double ShownSpeed() const;
    double StepRate() const { return m_stepRate; }
    int VolumeLevel() const { return m_volumeLevel; }
    int EngineVolume() const { return m_engineVolume; }
    int ChannelLayout() const { return m_layout; }
    bool PasswordPassed() const { return m_passwordPassed; }
    QString SourcePath() const { return m_sourcePath; }
    QString PositionText() const;
    const std::vector<GsensorSample>& GsensorHistory() const { return m_gsensor; }
    std::int64_t MarkIn() const { return m_markIn; }
    std::int64_t MarkOut() const { return m_markOut; }
    QWidget* ChannelWidget(int channel) const;
    CVxSkinSldButton* PositionSlider() const { return m_position; }
    CVxSkinSldButton* SpeedSlider() const { return m_speed; }
    CBitmapSlider* LevelSlider() const { return m_level; }
    CVxSkinSldButton* VolumeSlider() const { return m_volume; }
    QTreeWidget* RecordList() const { return m_recordList; }
    QTreeWidget* SettingsList() const { return m_settingsList; }
    // The configuration sector of the opened source (defaults when it has none).
    recorder::CConfigSector& RecorderSettings() { return m_sector; }
    // Where the user's messages go: a modal box unless a receiver is set (tests, scripts).
    void SetMessageReceiver(std::function<void(const QString&)> receiver) {
        m_messages = std::move(receiver);
    }
    void ShowMessage(const QString& text);
    // Where the window's yes/no questions go: a modal box unless a receiver is set.
    void SetQuestionReceiver(std::function<bool(const QString&)> receiver) {
        m_questions = std::move(receiver);
    }
    bool Ask(const QString& question);
    // What the window shows of the transport where the eye is: "Paused", or the direction and
    // the speed ("▶ 1x", "◀ -1x", "▶ 1/4x"); "Stopped" with a source open.
    QString TransportText() const;
    // Escape: a full-screen channel goes back, else a floating one docks; nothing else.
    void OnEscape();
    QString KeyHelpText() const;
    int GaugeRedraws() const { return m_gaugeRedraws; }

    // ---- Instruments (MainDlg_Instruments.cpp): the G-sensor curve, strip and panel, the
    // calendar with its grids and panel, the dial and the speed unit.
    CGsensorPanel* GsensorPanel() const { return m_gsPanel; }
    CCalendarPanel* CalendarPanel() const { return m_calPanel; }
    CCompassPanel* CompassPanel() const { return m_compassPanel; }
    CCalendarView* CalendarView() const { return m_calView; }
    CGaugeDial* Dial() const { return m_dial; }
    CGsensorCurve* GsensorCurve() const { return m_curve; }
    GsensorBar& MainGsensorBar() { return m_gsBar; }
    // Commands 1049 (G-sensor), 1788 (calendar), 1780 (compass): -1 toggles.
    void ShowGsensorPanel(int show = -1);
    void ShowCalendarPanel(int show = -1);
    void ShowCompassPanel(int show = -1);
    // Command 1780: toggles the compass panel; opening it shows the map as well, whose heading
    // and position the compass follows.
    void CompassCommand();
    // "--show gsensor,calendar,compass,filepad,filemanager": opens those panels; false names
    // an unknown one.
    bool ShowPanels(const QString& list);
    // ---- File pad and file manager (MainDlg_Panels.cpp): commands 1626 and 1627, -1 toggles.
    void ShowFilePad(int show = -1);
    void ShowFileManager(int show = -1);
    CFilePad* FilePad();
    CFileManager* FileManager();
    // ---- Commands without a button of their own (MainDlg_Commands.cpp), reachable by the
    // window's right-click menu, keys and the panels: a main-window button id runs as if it
    // were pressed; the others are the panel, channel and mode commands.
    void RunCommand(int id);
    // "ReadOnly" = 1: nothing that writes to a card runs. True (after saying so) when a card
    // write must be refused.
    bool RefuseCardWrite();
    // The side panel with its button bar (1744): -1 toggles; right: the edge it opens on.
    void ShowSidePanel(int show = -1);
    bool SidePanelOnRight() const { return m_sideRight; }
    void SetSidePanelSide(bool right);
    CVolumeDlg* VolumePanel();
    CSpeedDlg* SpeedPanel();
    CClosePanel* ClosePanel();
    CIOdlg* IoPanel();
    CCtrlPanel* ControlBar();
    CVideoCtrlPanel* SidePanel();
    // 1102 hides and 1207 shows the gauges (speed digits, unit image, dial).
    void SetGaugesShown(bool shown);
    bool GaugesShown() const { return m_gaugesShown; }
    // The unit image's skin number for "SetEDR_Speed".
    int SpeedUnitBitmap() const;
    // A covered minute of the calendar was chosen: play from shown second t.
    void PlayFromShownTime(std::int64_t t);
    // ---- Map, track mode and trip logs (MainDlg_Map.cpp)
    CMapDlg* Map() const { return m_map; }
    // "Map": shown in the eight-channel layout; in the others shown or hidden in turn.
    void OnMapButton();
    // "Input Map Key".
    void OnMapKey();
    // "DIT/MAP": track mode on or off. In track mode the map fills the picture area and the
    // transport drives the replay of the loaded trip log instead of the engine.
    void OnDitMap();
    bool TrackMode() const { return m_trackMode; }
    // Stops, resets the track and loads a trip log: the G-sensor strip shows its span and
    // marks, the map its whole track. False with a message (nothing changed) when the file
    // is not a trip log.
    bool LoadTripLog(const QString& path);
    const eventlog::CEventLog* TripLog() const { return m_tripLog.get(); }
    const eventlog::TripDisplays& TripDisplays() const { return m_tripDisplays; }
    // "BrakesMode" (1103): switched, and the loaded trip log read again with it.
    void OnBrakesMode();
    // ---- The control interface ("--control"): JSON lines from inFd, answers to outFd.
    void StartControl(int inFd, int outFd);
    TransportState State() override;
    std::string Command(TransportCommand command) override;
    std::string PlayListRow(int row) override;
    std::string Seek(std::int64_t seconds) override;

signals:
    void SnapshotTaken(int saved);

public slots:
    // The engine's notifications, on the GUI thread: 0x49A, 0x49B, 0x5F4.
    void OnEngineMessage(quint32 id, qint64 value);

protected:
    bool event(QEvent* e) override;
    bool eventFilter(QObject* watched, QEvent* e) override;
    void dragEnterEvent(QDragEnterEvent* e) override;
    void dropEvent(QDropEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;

public:
    // Every way of closing ends here (the close button, the window manager's close, "quit"):
    // while a backup runs the user is asked first.
    void done(int result) override;

protected:
private:
    void Init(const MainDlgSetup& setup);
    void Build();
    void BuildLists();
    void CreateEngine(const MainDlgSetup& setup);
    void ApplyTimeZone();
    void ApplyChannelSettings();
    void CreateSourcePanel();
    void RunCommandLine(const QStringList& args);
    CVxSkinButton* AddButton(int id, const char* name, int bitmap, QPoint at);
    CVxSkinButton* Button(int id) const;
    void Connect(int id, void (CMainDlg::*slot)());
    QRect VideoArea() const;
    void PlaceChannels();
    // The layout for a source whose recordings have this many channels (0: unknown).
    void FitLayoutToRecording(int channels);

    // Source
    bool OpenCommandLineFile(const QString& path);
    void OnSourceOpened(const QString& address, const QList<DiskRow>& rows);
    void OnRowsChanged(const QList<DiskRow>& rows);
    void MirrorPanelRows(const QList<DiskRow>& rows);
    void OnSourceClosed();
    void ShowPanelIn(int mode);
    // Makes row the panel's only selected row (marks and quick backup take its range).
    void SelectOnlyPanelRow(int row);
    // The two marks as the panel's backup start and end.
    void HandMarksToPanel();
    // A backup of the panel runs: the transport stays off the engine until it ends.
    bool BackupRunning() const;
    // After a backup: the recording played before it plays on where it stood.
    void ResumeAfterBackup();
    void SetBackupRunning(bool running);
    void ReadRecorderSettings(int drive);
    void FillRecordList();
    void FillSettingsList();
    bool PasswordCheck();

    // Playback
    void SelectRow(int row, bool moveCalendar);
    bool StartRecord(int row);
    void ResetToStopped(bool stopEngine);
    void ApplyVolume(int hundredthsDb);
    void DockAndHideChannels();
    void ShowPlayingChannels();
    void UpdatePositionText(std::int64_t t);
    // The transport's state on the buttons and in the state text.
    void UpdateTransportState();
    void ShowStepSpeed();
    // Plays row (unless it plays already) and jumps to t, seconds relative to the day base.
    bool SeekTo(int row, std::int64_t t);
    void JumpTo(int value);
    void HoldFor(int ms);
    bool Held() const;
    void RunTransportCommand(int id);
    void OnOlderGeneration();
    // Map
    void BuildMap();
    void PlaceMap();
    void MapOnPlay();
    void MapOnStop();
    void MapOnRecord(const std::uint8_t* record);
    // Track mode's transport: true when the command went to the replay.
    bool TrackPlay();
    bool TrackPause();
    bool TrackStop();
    bool TrackStep();
    bool TrackCommit(int value);
    void SetTrackMode(bool on);
    void ApplyTripLog();
    // A recording opened from a file: its trip log, when there is one, is loaded as well.
    void LookUpTripLog(const QString& recording);

    // Events
    void HandleSliderMessage(unsigned message, int slider, int value);
    void OnVolumeSlider(int decibels);
    void OnDataUpdate();
    void OnEndOfRun(qint64 value);
    void OnTick();
    void StartChannelCheck(bool wait);
    void RunChannelCheck();
    void OnRepeatTimer();
    bool HandleKey(QKeyEvent* e, QWidget* receiver);
    void ToggleFullScreenUnderPointer();
    void RedrawGauges();
    // Instruments
    void BuildInstruments();
    void InstrumentsOnRows();
    void InstrumentsOnRecord(const std::uint8_t* record, double latitude, double longitude, double course);
    void InstrumentsRedraw();
    void InstrumentsOnTick(std::int64_t t);
    void InstrumentsOnStop();
    void InstrumentsOnSelect(int row);
    void OnGsensorPanelSlider(unsigned message, int slider, int value);
    // Panels (MainDlg_Panels.cpp): a panel by its "--show" name, shown (nullptr: unknown);
    // the panels that copy through the engine go before it.
    QWidget* ShowNamedPanel(const QString& name);
    void DestroyPanels();
    // What the panels hear of the window: the speed index, the volume level, the tick.
    void PanelsOnSpeed();
    void PanelsOnVolume();
    void PanelsOnTick();
    // A record starts playing: the source panel's progress starts over.
    void PanelsOnPlay();
    // The pointer moved over the window: the speed and volume pop-ups go.
    void PanelsOnPointerMove();
    bool HandlePanelKey(QKeyEvent* e);
    QString PanelKeyHelp() const;
    void AddPanelCommands(class QMenu& menu);
    // The buttons whose commands write to a card ask RefuseCardWrite first, whoever runs them.
    void GuardCardWrites();
    void SwapChannelWindows();
    void PictureInPicture(int small);
    // Snapshots: the folder the source panel shows ("SnapshotPath", else ~/BlackBox/Snapshot),
    // and the latitude, longitude and speed stamps when a position is known.
    QString SnapshotFolder() const;
    std::optional<std::array<std::string, 3>> SnapshotStamps() const;
    struct SnapshotResume {
        bool wasRunning = false;
        int speedIndex = 0;
        int backwardIndex = 0;
    };
    void SaveSnapshots(SnapshotResume resume);
    void FinishSnapshot(SnapshotResume resume, int saved, const QString& folder);
    // The card's setting files of the opened source; the pulse setting and the firmware go
    // beside the clock.
    CardFileTexts CardFiles();

    CSettingsStore& m_settings;
    int m_mode = 0;

    // Engine and its back ends (owned here; the engine is destroyed first).
    std::unique_ptr<IRendererFactory> m_ownRenderers;
    std::unique_ptr<ISoundDeviceFactory> m_ownSounds;
    std::unique_ptr<INotifySink> m_sink;
    CIbpCtrl* m_engine = nullptr;
    CTimingPanel* m_timing = nullptr;  // made on first use
    // Source and backup panel and card watcher; deleted before the engine.
    CDiskDlg* m_panel = nullptr;
    CDeviceWatcher* m_watcher = nullptr;
    CControlChannel* m_control = nullptr;

    // Controls
    CVxSkinSldButton* m_position = nullptr;
    CVxSkinSldButton* m_speed = nullptr;
    CVxSkinSldButton* m_volume = nullptr;
    CVxSkinSldButton2* m_markBar = nullptr;
    CBitmapSlider* m_level = nullptr;
    CDigiStatic* m_speedDigits = nullptr;
    CMonthCalCtrlEx* m_calendar = nullptr;
    QTreeWidget* m_recordList = nullptr;
    QTreeWidget* m_settingsList = nullptr;
    QLabel* m_positionText = nullptr;
    QLabel* m_clockText = nullptr;
    QLabel* m_sourceText = nullptr;
    QLabel* m_stateText = nullptr;
    std::array<CPanelDlg*, 8> m_channels{};
    QTimer* m_tick = nullptr;
    QTimer* m_repeat = nullptr;
    QTimer* m_channelCheck = nullptr;

    // Playback state
    bool m_paused = false;
    bool m_stopped = true;
    bool m_playing = false;
    int m_speedIndex = kSpeedIndexNormal;
    int m_backwardIndex = kSpeedIndexNormal;  // speed table index of backward play (negated)
    double m_stepRate = 0;
    int m_volumeLevel = kVolumeLevelMax;
    int m_engineVolume = 0;
    int m_layout = 8;
    int m_page = 0;               // layout 4: channels 1-4 (0) or 5-8 (1)
    int m_recordingChannels = 8;  // channels of the opened source's recordings
    std::vector<PlayRow> m_rows;
    int m_selectedRow = -1;
    bool m_passwordPassed = false;
    QString m_sourcePath;
    std::string m_address;
    int m_cardDrive = -1;
    std::string m_cardPath;      // the open card's device or image (drive numbers close up)
    int m_zoneOffset = 0;        // seconds added to every recording time shown
    std::int64_t m_dayBase = 0;  // row times are relative to it
    std::int64_t m_holdUntil = 0;
    bool m_dragging = false;
    bool m_snapshotBusy = false;
    std::thread m_snapshotWorker;
    bool m_calendarUpdate = false;
    std::int64_t m_markIn = 0, m_markOut = 0;
    // Where playback stood when a backup stopped it (row -1: nothing played).
    int m_resumeRow = -1;
    std::int64_t m_resumeTime = 0;
    bool m_resumePaused = false;
    std::vector<GsensorSample> m_gsensor;
    std::int64_t m_lastGaugeRedraw = 0;
    double m_lastSpeedKmh = 0;
    int m_gaugeRedraws = 0;
    bool m_hiddenChannels = false;
    unsigned m_lostCameras = 0;  // channels whose camera stopped, at the last tick (bit c)
    int m_repeatInterval = kRepeatFirstMs;
    std::int64_t m_lastRepeat = 0;
    recorder::CConfigSector m_sector;
    bool m_sectorValid = false;  // m_sector was read from the card
    FILE* m_gsensorDebug = nullptr;
    std::function<void(const QString&)> m_messages;
    // Instruments
    GsensorBar m_gsBar;
    CGsensorPanel* m_gsPanel = nullptr;
    CCalendarPanel* m_calPanel = nullptr;
    CCompassPanel* m_compassPanel = nullptr;
    CCalendarView* m_calView = nullptr;
    CGsensorCurve* m_curve = nullptr;
    CGaugeDial* m_dial = nullptr;
    QLabel* m_unitImage = nullptr;
    bool m_gaugesShown = true;
    std::function<bool(const QString&)> m_questions;
    // Panels
    CFilePad* m_filePad = nullptr;
    CFileManager* m_fileManager = nullptr;
    CVolumeDlg* m_volumePanel = nullptr;
    CSpeedDlg* m_speedPanel = nullptr;
    CClosePanel* m_closePanel = nullptr;
    CIOdlg* m_ioPanel = nullptr;
    CCtrlPanel* m_ctrlBar = nullptr;
    CVideoCtrlPanel* m_sidePanel = nullptr;
    bool m_sideRight = false;
    // The format tool
    bool m_formatOpen = false;
    std::function<void(CFormatDlg&)> m_formatHook;
    // Map and trip log
    CMapDlg* m_map = nullptr;
    bool m_trackMode = false;
    bool m_mapWanted = false;  // "Map" pressed in a layout where the map is not shown by itself
    std::unique_ptr<eventlog::CEventLog> m_tripLog;
    eventlog::TripDisplays m_tripDisplays;  // what the input and event displays show of it
    std::int64_t m_tripBase = 0;            // the strip's times of the trip log are relative to it
    // Read by the replay's thread.
    std::atomic<bool> m_trackModeFlag{false};
    std::atomic<double> m_replayRate{1.0};
    // The configuration dialogs
    bool m_configOpen = false;
    ConfigDlgSetup ConfigSetup();
    std::function<void(ConfigDlgSetup&)> m_configSetupHook;
    std::function<void(TabConfigDlg&)> m_configHook;
    std::function<void(CWiFiDlg&)> m_wifiHook;
};

}  // namespace vembra::ui
