#pragma once
// The engine's flat interface: every operation takes the engine first. Results are
// booleans, counts or pointers; failures are false or null, never exceptions.
//
// It is the boundary between the windows and the engine: the main window, the panels and
// the backup panel's logic reach the engine only through these functions, so that no
// widget ever holds a decoder, a queue or the reader. The command line and the tests call
// them too, and besides read the engine's statistics (decoders, clock) through CIbpCtrl.

#include <cstdint>
#include <new>

#include "engine/CIbpCtrl.h"

namespace vembra {

// Creation and destruction.
inline CIbpCtrl* IbpCreate(IRendererFactory* renderers, ISoundDeviceFactory* sounds) {
    return new (std::nothrow) CIbpCtrl(renderers, sounds);
}
inline void IbpDestroy(CIbpCtrl* e) {
    delete e;  // stops first
}

// Source and playback.
// salvage: read the source through the salvage load (a card or backup that fails to load).
inline int IbpSetSourceAddress(CIbpCtrl* e, const char* address, bool salvage = false) {
    return e->SetSourceAddress(address, salvage);
}
inline std::string IbpSourceAddress(CIbpCtrl* e) {
    return e->SourceAddressText();
}
inline const ListedEntry* IbpFirstEntry(CIbpCtrl* e) {
    return e->FirstEntry();
}
inline const ListedEntry* IbpNextEntry(CIbpCtrl* e, const ListedEntry* entry) {
    return e->NextEntry(entry);
}
inline const ListedEntry* IbpCurrentEntry(CIbpCtrl* e) {
    return e->CurrentEntry();
}
inline bool IbpPlay(CIbpCtrl* e, const ListedEntry* entry, int startEvent) {
    return e->Play(entry, startEvent);
}
inline void IbpStop(CIbpCtrl* e) {
    e->Stop();
}
inline void IbpPause(CIbpCtrl* e, bool on) {
    e->Pause(on);
}
inline void IbpSetSpeed(CIbpCtrl* e, double speed) {
    e->SetSpeed(speed);
}
inline void IbpSeek(CIbpCtrl* e, int seconds) {
    e->Seek(seconds);
}
inline int IbpCurrentTime(CIbpCtrl* e) {
    return e->CurrentPlaybackTime();
}
inline int IbpTimeOfChannel(CIbpCtrl* e, int channel) {
    return e->TimeOfChannel(channel);
}
inline bool IbpCurrentDataRecord(CIbpCtrl* e, std::uint8_t* out512) {
    return e->CurrentDataRecord(out512);
}
inline void IbpSetNotifySink(CIbpCtrl* e, INotifySink* sink) {
    e->SetNotifySink(sink);
}
inline void IbpSetChannelWindow(CIbpCtrl* e, int channel, IVideoWindow* w) {
    e->SetChannelWindow(channel, w);
}

// Channels and presentation.
inline void IbpSetChannelVolume(CIbpCtrl* e, int channel, int hundredthsDb) {
    e->SetChannelVolume(channel, hundredthsDb);
}
inline void IbpSetAudioEnable(CIbpCtrl* e, int channel, bool on) {
    e->SetAudioEnable(channel, on);
}
inline void IbpSetVideoEnable(CIbpCtrl* e, int channel, bool on) {
    e->SetVideoEnable(channel, on);
}
inline void IbpSetHardwareDecoding(CIbpCtrl* e, int channel, bool on) {
    e->SetHardwareDecoding(channel, on);
}
inline void IbpSetCropMargins(CIbpCtrl* e, int channel, int l, int t, int r, int b) {
    e->SetCropMargins(channel, l, t, r, b);
}
inline void IbpSetKeepProportion(CIbpCtrl* e, bool on) {
    e->SetKeepProportion(on);
}
inline void IbpRepaintAll(CIbpCtrl* e) {
    e->RepaintAll();
}
inline int IbpPictureWidth(CIbpCtrl* e, int channel) {
    return e->PictureWidth(channel);
}
inline int IbpPictureHeight(CIbpCtrl* e, int channel) {
    return e->PictureHeight(channel);
}
inline bool IbpChannelHasNoVideo(CIbpCtrl* e, int channel) {
    return e->ChannelHasNoVideo(channel);
}
// The channel's camera stopped (its chunks announce no video) and it has shown nothing since.
inline bool IbpChannelCameraLost(CIbpCtrl* e, int channel) {
    return e->IsHidden(channel);
}
inline std::uint32_t IbpClockOfChannel(CIbpCtrl* e, int channel) {
    return e->ClockOfChannel(channel);
}
// The stream clock (µs) of the picture the channel shows; 0 when it shows none.
inline std::int64_t IbpShownClock(CIbpCtrl* e, int channel) {
    return e->ShownClock(channel);
}

// Overlay and units.
inline void IbpSetOverlayFont(CIbpCtrl* e, int x, int y, std::uint32_t colour, int height,
                              const std::string& face) {
    e->SetOverlayFont(x, y, colour, height, face);
}
inline void IbpSetUnits(CIbpCtrl* e, int speedUnit, bool fahrenheit) {
    e->SetUnits(speedUnit, fahrenheit);
}
inline void IbpSetTimeIndicator(CIbpCtrl* e, bool on, std::uint32_t colour) {
    e->SetTimeIndicator(on, colour);
}
inline void IbpSetAudioIndicator(CIbpCtrl* e, bool on, std::uint32_t colour) {
    e->SetAudioIndicator(on, colour);
}
inline void IbpSetDiagnosticText(CIbpCtrl* e, bool on, std::uint32_t colour) {
    e->SetDiagnosticText(on, colour);
}
inline void IbpSetTimeZone(CIbpCtrl* e, int offsetMinutes) {
    e->SetTimeZone(offsetMinutes);
}
inline bool IbpProbeOlderCard(CIbpCtrl* e, int drive) {
    return e->ProbeOlderCard(drive);
}

// Backup and export.
// A time range from an entry: start and end are recorder seconds (the entries' own times, the
// day base already added). A path ending in ".avi" exports AVI files per the export settings
// below (base path = the path without ".avi", channel number appended); any other path
// makes a raw ".sd" copy. Runs on the reader thread; the sink gets 0x49B with -1 when it ended.
inline bool IbpBackUpRange(CIbpCtrl* e, const std::string& out, const ListedEntry* entry, int startEvent,
                           std::int64_t start, std::int64_t end) {
    return e->BackUpRange(out, entry, startEvent, start, end);
}
inline bool IbpBackUpEntries(CIbpCtrl* e, const std::string& out,
                             const std::vector<const ListedEntry*>& entries) {
    return e->BackUpEntries(out, entries);
}
inline void IbpSetAviChannel(CIbpCtrl* e, int channel, bool on, int option) {
    e->SetAviChannel(channel, on, option);
}
inline void IbpSetDecodingExport(CIbpCtrl* e, bool on) {
    e->SetDecodingExport(on);
}
inline void IbpSetExportLayout(CIbpCtrl* e, bool on) {
    e->SetExportLayout(on);
}
inline void IbpSetDataExportMode(CIbpCtrl* e, bool on) {
    e->SetDataExportMode(on);
}
inline bool IbpDataExportMode(CIbpCtrl* e) {
    return e->DataExportMode();
}
inline void IbpSetPositionExport(CIbpCtrl* e, bool on, const std::string& name, int value) {
    e->SetPositionExport(on, name, value);
}
inline void IbpSetExportLabel(CIbpCtrl* e, const std::string& label) {
    e->SetExportLabel(label);
}
inline int IbpHourOffset(CIbpCtrl* e) {
    return e->HourOffset();
}
// A range backup's progress, 0..100 (100 once the completion notice went out), and for
// AVI and data exports the error of the last run ("" for success) and the files it wrote.
inline int IbpBackupProgress(CIbpCtrl* e) {
    return e->BackupProgress();
}
inline std::string IbpLastBackupError(CIbpCtrl* e) {
    return e->LastBackupError();
}
inline std::vector<std::string> IbpLastBackupFiles(CIbpCtrl* e) {
    return e->LastBackupFiles();
}
// Snapshots of the pictures shown, overlay included: "<prefix><channel 1..8>.jpg" when
// jpeg, else ".bmp"; the stamped form draws the three texts (latitude, longitude, speed)
// in stampColour. Pause first. False for an empty prefix or folders that cannot be made.
inline bool IbpTakeSnapshots(CIbpCtrl* e, bool jpeg, int second, std::uint32_t stampColour,
                             const std::string& prefix) {
    return e->TakeSnapshots(jpeg, second, stampColour, prefix, nullptr);
}
inline bool IbpTakeSnapshotsWithStamps(CIbpCtrl* e, bool jpeg, int second, std::uint32_t stampColour,
                                       const std::string& prefix, const std::string& text1,
                                       const std::string& text2, const std::string& text3) {
    const std::array<std::string, 3> stamps{text1, text2, text3};
    return e->TakeSnapshots(jpeg, second, stampColour, prefix, &stamps);
}

// User-interface commands with fixed values.
inline int IbpChooseLadderIndex(CIbpCtrl* e, int index) {
    const int i = ClampLadderIndex(index);
    e->SetSpeed(LadderSpeed(i));
    return i;
}
inline void IbpStepForward(CIbpCtrl* e) {
    e->SetSpeed(kStepForward);
    e->Pause(false);
}
inline void IbpStepBackward(CIbpCtrl* e) {
    e->SetSpeed(kStepBackward);
    e->Pause(false);
}
inline void IbpBackwardPlay(CIbpCtrl* e) {
    e->Pause(false);
    e->SetSpeed(-1.0);
}

}  // namespace vembra
