#pragma once
// The playback engine: one object that owns everything a playback needs, reached by the
// user interface and the command line only through its operations (and the flat functions
// of IbpApi.h).
//
// Threads and what they own:
//   - the caller's thread (user interface, command line): every public operation;
//   - one reader thread (CSourceBoxCtx): reads chunks, feeds the eight channel splitters,
//     which queue video, records and trailers on each channel's CVBuffer2 and sound on its
//     CABuffer2;
//   - per channel one video decoding thread (CVideoCtx): pops frames, decodes, converts into
//     the renderer's back buffer, presents, paced by the channel's CFpsCtrl;
//   - per channel with sound and a device one audio thread (CAudioCtx): pops sound into the
//     sound device's ring; its sound anchors the master clock in PlaybackState.
// Shared scalars (playing, speed, pause, seek target, times, clock anchor) live in
// PlaybackState as atomics; the queues have their own locks; notifications go to the
// INotifySink the caller gives, on worker threads.
//
// Channel objects are created on the first play and live until the engine is destroyed;
// queues are re-initialised on every play.

#include <array>
#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "engine/CSourceBoxCtx.h"
#include "engine/SourceHost.h"
#include "pipeline/CABuffer2.h"
#include "pipeline/CAudioCtx.h"
#include "pipeline/CFpsCtrl.h"
#include "pipeline/CVBuffer2.h"
#include "pipeline/CVideoCtx.h"
#include "pipeline/PlaybackState.h"
#include "pipeline/Renderer.h"
#include "pipeline/SoundDevice.h"
#include "pipeline/TextPainter.h"
#include "vehicle/export/PositionTrackExport.h"

namespace vembra {

struct EngineExportRun;

// Notifications of the AVI export (value: the channel).
inline constexpr std::uint32_t kMsgExportFileBegun = 0x59A;
inline constexpr std::uint32_t kMsgExportFileFinished = 0x59B;

class CIbpCtrl : public ISourceHost, public IPictureOverlay {
public:
    // Queue sizes of each channel. The video ring holds the queued frames (up to three
    // GOPs while playing backwards) and a maximum frame of reserve; every byte of it is
    // written over in turn, so it costs its whole size in resident memory once playback has
    // gone round it: eight 16 MiB rings would take a third of the memory of backward play.
    static constexpr std::size_t kVideoRingBytes = 4u << 20;
    static constexpr std::size_t kVideoMaxFrame = 1u << 20;
    // Frames a channel's video queue holds before the reader waits. The sound ring is
    // written up to a second ahead of the speaker and its sound comes with the pictures'
    // chunks, so the reader must be able to run that far ahead of the pictures shown:
    // 16 frames would be half a second at 30 pictures per second and starve the sound.
    static constexpr int kVideoQueueFrames = 64;
    static constexpr std::size_t kAudioRingBytes = 2u << 20;
    static constexpr std::size_t kAudioMaxFrame = 16u << 10;
    // Stop waits this long for each worker.
    static constexpr int kStopTimeoutMs = 10000;

    // renderers / sounds: the back ends (not owned; null sounds = no sound).
    CIbpCtrl(IRendererFactory* renderers, ISoundDeviceFactory* sounds);
    ~CIbpCtrl() override;
    CIbpCtrl(const CIbpCtrl&) = delete;
    CIbpCtrl& operator=(const CIbpCtrl&) = delete;

    // ---- Source and playback
    // Stops, then sets the source; returns its kind (0 for none).
    // salvage: the source's recordings come from the salvage load (damaged header or index).
    int SetSourceAddress(const char* address, bool salvage = false);
    std::string SourceAddressText() const;
    const ListedEntry* FirstEntry();
    const ListedEntry* NextEntry(const ListedEntry* entry);
    // The entry the reader is on (null when none).
    const ListedEntry* CurrentEntry() const;
    bool Play(const ListedEntry* entry, int startEvent);
    void Stop();
    void Pause(bool on);
    void SetSpeed(double speed);
    void Seek(int seconds);
    int CurrentPlaybackTime() const { return m_state.currentTime.load(); }
    int TimeOfChannel(int channel) const { return m_state.TimeOfChannel(channel); }
    bool CurrentDataRecord(std::uint8_t* out) const;
    void SetNotifySink(INotifySink* sink);
    void SetChannelWindow(int channel, IVideoWindow* window);

    // ---- Channels and presentation
    void SetChannelVolume(int channel, int hundredthsDb);
    void SetAudioEnable(int channel, bool on);
    void SetVideoEnable(int channel, bool on);
    void SetHardwareDecoding(int channel, bool on);
    void SetCropMargins(int channel, int left, int top, int right, int bottom);
    void SetKeepProportion(bool on);
    void RepaintAll();
    int PictureWidth(int channel) const;
    int PictureHeight(int channel) const;
    bool ChannelHasNoVideo(int channel) const;
    std::uint32_t ClockOfChannel(int channel) const;
    // The stream clock (µs) of the picture the channel shows; 0 when it shows none.
    std::int64_t ShownClock(int channel) const;

    // Second card format probe of a drive.
    bool ProbeOlderCard(int drive);

    // ---- Overlay and units: stored here for the overlay drawing of the decoders
    struct OverlaySettings {
        int x = 0, y = 0;
        std::uint32_t colour = 0x00FFFFFF;  // 0x00BBGGRR
        int height = 0;
        std::string face;
        bool vehicleFont = false;  // set by SetOverlayFont: the vehicle lines are drawn
        int speedUnit = 0;
        bool fahrenheit = false;
        bool timeIndicator = false, audioIndicator = false, diagnostics = false;
        std::uint32_t timeColour = 0, audioColour = 0, diagnosticColour = 0;
        int timeZoneOffsetMinutes = 0;
    };
    void SetOverlayFont(int x, int y, std::uint32_t colour, int height, const std::string& face);
    void SetUnits(int speedUnit, bool fahrenheit);
    void SetTimeIndicator(bool on, std::uint32_t colour);
    void SetAudioIndicator(bool on, std::uint32_t colour);
    void SetDiagnosticText(bool on, std::uint32_t colour);
    void SetTimeZone(int offsetMinutes);
    OverlaySettings Overlay() const;

    // ---- Backup and export (the AVI, data and snapshot writers plug in here)
    // Raw backup of a time range from an entry (source kinds 11-13).
    bool BackUpRange(const std::string& outPath, const ListedEntry* entry, int startEvent, std::int64_t start,
                     std::int64_t end);
    // Raw backup of whole entries (source kinds 11 and 12).
    bool BackUpEntries(const std::string& outPath, const std::vector<const ListedEntry*>& entries);
    struct ExportSettings {
        std::array<bool, kChannelCount> aviChannel{};
        std::array<int, kChannelCount> aviOption{};
        bool decodingExport = false, layout = false, dataExport = false, positionExport = false;
        std::string positionName;
        int positionValue = 0;
        std::string label;  // at most 18 characters
        int hourOffset = 0;
    };
    void SetAviChannel(int channel, bool on, int option);
    void SetDecodingExport(bool on);
    void SetExportLayout(bool on);
    void SetDataExportMode(bool on);
    bool DataExportMode() const;
    void SetPositionExport(bool on, const std::string& name, int value);
    void SetExportLabel(const std::string& label);
    int HourOffset() const;
    ExportSettings Export() const;
    // Runs writer with the channel's back buffer (the snapshot hook); playback should be paused.
    bool TakeSnapshots(int channel, const std::function<void(std::uint8_t*, int, int, int)>& writer);
    // Saves the picture every channel shows (overlay included) as "<prefix><channel 1..8>"
    // + ".jpg" (jpeg) or ".bmp", creating the folders of the prefix; with stamps, the three
    // texts are drawn in stampColour near the bottom. second is stored only. False for an
    // empty prefix or folders that cannot be made. Pause playback first. written (optional)
    // receives the files saved.
    bool TakeSnapshots(bool jpeg, int second, std::uint32_t stampColour, const std::string& prefix,
                       const std::array<std::string, 3>* stamps, std::vector<std::string>* written = nullptr);
    // The AVI export of a range run (BackUpRange to a ".avi" path): the error of the last
    // run ("" when it succeeded or none ran) and the files it wrote (AVI, subtitles, tables,
    // position track).
    std::string LastBackupError() const;
    std::vector<std::string> LastBackupFiles() const;
    // Progress of the running backup, 0..100 (100 once it finished).
    int BackupProgress() const;

    // ---- For the command line, the tests and the panels
    PlaybackState& State() { return m_state; }
    CSourceBoxCtx& Source() { return m_source; }
    CVideoCtx* Video(int channel) const;
    CAudioCtx* Audio(int channel) const;
    CFpsCtrl* Pacer(int channel) const;
    bool IsHidden(int channel) const;

    // ---- ISourceHost (reader thread)
    bool IsPlaying() const override { return m_state.playing.load() != 0; }
    double Speed() const override { return m_state.speed.load(); }
    double PresentedSpeed() const override { return m_state.presentedSpeed.load(); }
    bool WantsDeltaFrames(int channel) const override;
    std::int64_t SeekTarget() const override { return m_state.seekTarget.load(); }
    void ClearSeekTarget(std::int64_t target) override;
    void SetCurrentTime(std::int64_t seconds) override { m_state.currentTime = static_cast<int>(seconds); }
    void SetPresentationTime(int channel, std::int64_t seconds) override;
    bool IsAudioEnabled(int channel) const override;
    void AddChannelBytes(int channel, int bytes) override;
    void ResetChannelPipelines() override;
    void AdoptPresentationTime() override;
    void NoteAudioStream(std::uint32_t) override {}
    void RestartPlaybackClock(std::int64_t streamTimeUs) override;
    bool IsDataExportRunning() const override { return m_dataRun.load(); }
    // The decoding export of a range run decodes the units the reader hands to it: nothing
    // is queued for the playback decoders.
    bool IsDecodingExportRunning() const override { return false; }
    bool IsAviChannelSelected(int channel) const override;
    bool IsAviOutputOn() const override { return m_aviRun.load() || m_dataRun.load(); }
    void ExportPosition(const ChunkTrailer& record) override;
    void FinishExports() override;

    // ---- IPictureOverlay (decoder threads): draws the overlay onto a converted picture.
    void DrawOverlay(int channel, IRenderer& renderer) override;
    // Queue counts of the channel's last drawn picture (video, audio).
    std::array<int, 2> QueueCounts(int channel) const;

private:
    struct Channel {
        std::unique_ptr<CFpsCtrl> pacer;
        std::unique_ptr<CVBuffer2> video;
        std::unique_ptr<CABuffer2> audio;
        std::unique_ptr<CVideoCtx> decoder;
        std::unique_ptr<CAudioCtx> sound;
    };
    bool PrepareChannel(int ch);
    // Moves the reader to seconds; every channel then goes on from the picture it shows
    // (forward: the sound too).
    void ContinueFromShownPictures(int seconds, bool forward);
    // seconds when a recording holds it, else at (a time the caller knows to be in one).
    int InRecordings(int seconds, int at) const;
    // The reader goes to seconds with fresh queues, sound and clock.
    void Reposition(int seconds);
    // Ends the decoders' waits (pacing, pause), so that they see a seek, pause or step at once.
    void WakeDecoders();
    // A range run that writes AVI files (or, in data export mode, only the position track).
    bool StartExportRun(const std::string& outPath, const ListedEntry* entry, int startEvent,
                        std::int64_t start, std::int64_t end);
    // The position track of a copy or export run to outPath, when the position export is on.
    void ConfigurePositionExport(const std::string& outPath);

    IRendererFactory* const m_renderers;
    ISoundDeviceFactory* const m_sounds;
    PlaybackState m_state;
    CSourceBoxCtx m_source{*this};
    std::array<Channel, kChannelCount> m_channels;
    std::array<IVideoWindow*, kChannelCount> m_windows{};
    std::array<std::atomic<int>, kChannelCount> m_volume{};
    INotifySink* m_sink = nullptr;
    // --- guarded by m_settingsLock (set by the caller, read by the decoders' overlay and exports)
    mutable std::mutex m_settingsLock;
    OverlaySettings m_overlay;
    ExportSettings m_export;
    std::string m_lastBackupError;
    std::vector<std::string> m_lastBackupFiles;
    // Snapshot settings of the last take.
    struct SnapshotSettings {
        bool jpeg = false;
        int second = 0;
        std::uint32_t colour = 255;
        std::string prefix;
        std::array<std::string, 3> stamps;
    } m_snapshot;

    // --- the export run: set up by BackUpRange before the reader starts, used by the reader
    // thread, taken down by FinishExports (reader thread) or Stop.
    std::unique_ptr<EngineExportRun> m_run;
    std::atomic<bool> m_aviRun{false};
    std::atomic<bool> m_dataRun{false};
    std::atomic<bool> m_runFinished{false};
    std::atomic<std::int64_t> m_runFrom{0}, m_runTo{0};
    // The position track of any backup run (configured before it starts, written and closed
    // by the reader thread).
    CPositionTrackExport m_track;
    std::atomic<bool> m_trackOn{false};
    std::array<std::atomic<int>, kChannelCount> m_videoQueueCount{}, m_audioQueueCount{};
};

}  // namespace vembra
