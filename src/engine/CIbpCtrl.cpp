#include "engine/CIbpCtrl.h"

#include "engine/EngineExportRun.h"
#include "storage/CardFunctions.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/log.h>
}

namespace vembra {

namespace {
bool ValidChannel(int ch) {
    return ch >= 0 && ch < kChannelCount;
}
// A pacer starts at this rate until the stream tells its own.
constexpr int kInitialFrameRate = 30;
}  // namespace

CIbpCtrl::CIbpCtrl(IRendererFactory* renderers, ISoundDeviceFactory* sounds)
    : m_renderers(renderers), m_sounds(sounds) {
    // Damaged or cut units are expected (seeks, gaps, a card's overwritten ring): the
    // decoder's complaints about them are no news to the user.
    av_log_set_level(AV_LOG_FATAL);
    for (auto& v : m_volume) v = 0;
    m_state.presentTrailer = [this](const std::uint8_t* slot, int sampleIndex, std::uint8_t* out) {
        m_source.DataStore().Present(slot, sampleIndex, out);
    };
}

CIbpCtrl::~CIbpCtrl() {
    Stop();
    m_source.CloseMedium();
    // Decoders and sound go before the queues and pacers they use.
    for (Channel& c : m_channels) {
        c.decoder.reset();
        c.sound.reset();
    }
}

int CIbpCtrl::SetSourceAddress(const char* address, bool salvage) {
    Stop();
    SourceAddress source = ClassifySource(address != nullptr ? address : "");
    source.salvage = salvage;
    m_source.SetSource(source);
    return source.kind;
}

std::string CIbpCtrl::SourceAddressText() const {
    return m_source.Source().address;
}

const ListedEntry* CIbpCtrl::FirstEntry() {
    return m_source.FirstEntry();
}

const ListedEntry* CIbpCtrl::NextEntry(const ListedEntry* entry) {
    return m_source.NextEntry(entry);
}

const ListedEntry* CIbpCtrl::CurrentEntry() const {
    const std::uint32_t seq = m_source.CurrentEntrySequence();
    if (seq == 0) return nullptr;
    for (const ListedEntry& e : m_source.AllEntries()) {
        if (e.entry != nullptr && e.entry->Sequence() == seq) return &e;
    }
    return nullptr;
}

bool CIbpCtrl::PrepareChannel(int ch) {
    Channel& c = m_channels[static_cast<std::size_t>(ch)];
    if (!c.pacer) c.pacer = std::make_unique<CFpsCtrl>(kInitialFrameRate, ch);
    if (!c.video) c.video = std::make_unique<CVBuffer2>();
    if (!c.audio) c.audio = std::make_unique<CABuffer2>();
    m_state.pacers[static_cast<std::size_t>(ch)] = c.pacer.get();
    if (!c.decoder)
        c.decoder = std::make_unique<CVideoCtx>(&m_state, ch, c.video.get(), c.pacer.get(), m_renderers);
    if (!c.sound) c.sound = std::make_unique<CAudioCtx>(&m_state, m_sounds);
    m_state.sound[static_cast<std::size_t>(ch)] = c.sound.get();
    c.decoder->SetSound(c.sound.get());
    c.decoder->SetWindow(m_windows[static_cast<std::size_t>(ch)]);
    c.decoder->SetOverlay(this);
    if (!c.video->Init(kVideoRingBytes, kVideoMaxFrame, true)) return false;
    c.video->SetCapacity(kVideoQueueFrames);
    if (!c.audio->Init(kAudioRingBytes, kAudioMaxFrame, true)) return false;
    m_source.BindChannel(ch, c.video.get(), c.audio.get(), c.sound.get());
    if (!c.decoder->Start()) return false;
    if (!c.sound->StartChannel(m_windows[static_cast<std::size_t>(ch)], ch, c.audio.get())) return false;
    c.sound->SetVolume(CAudioCtx::EffectiveVolume(m_volume[static_cast<std::size_t>(ch)].load()));
    return true;
}

bool CIbpCtrl::Play(const ListedEntry* entry, int startEvent) {
    if (!IsPlayableKind(m_source.Source().kind)) return false;
    if (m_source.IsRunning() && m_source.HasLiveThread()) return true;
    m_state.playing = 1;
    m_state.paused = 0;
    m_state.seekTarget = 0;
    m_state.clock.Reset();
    for (auto& lost : m_state.cameraLost) lost = 0;
    // A new run has no time until its pictures show: the times of the run before would
    // place it in the recording played before.
    for (auto& t : m_state.presentationTime) t = 0;
    m_state.currentTime = 0;
    for (int ch = 0; ch < kChannelCount; ++ch) {
        if (!PrepareChannel(ch)) {
            Stop();
            return false;
        }
    }
    m_state.clock.Reset();
    if (!m_source.Play(entry, startEvent)) {
        Stop();
        return false;
    }
    return true;
}

void CIbpCtrl::Stop() {
    m_state.playing = 0;
    for (Channel& c : m_channels) {
        if (c.video) c.video->Release();
        if (c.audio) c.audio->Release();
    }
    m_source.Stop(kStopTimeoutMs);
    for (Channel& c : m_channels) {
        if (c.decoder) c.decoder->Stop(kStopTimeoutMs);
        if (c.sound) c.sound->Stop(kStopTimeoutMs);
    }
    m_state.speed = 1.0;
    m_state.presentedSpeed = 1.0;
    m_state.paused = 0;
    m_state.seekTarget = 0;
    m_state.stepBackLimit = 0;
    for (auto& c : m_state.continueFrom) c = 0;
    m_state.soundFrom = 0;
    for (Channel& c : m_channels) {
        if (c.pacer) {
            c.pacer->RequestReset(0);
            c.pacer->SetSpeed(1.0);
        }
    }
    for (int ch = 0; ch < kChannelCount; ++ch) {
        m_state.decodedFrames[ch] = 0;
        m_state.byteCounter[ch] = 0;
    }
}

void CIbpCtrl::Pause(bool on) {
    // The pipeline starts over when playback resumes, as for a new entry; the sound
    // re-anchors the clock. (The stream clock itself is the reader thread's: the resync
    // request makes the reader take the next time record afresh.) This comes before the
    // reader is sent back to the pictures shown: it may find them and queue their sound
    // before this thread goes on, and emptying the sound queue after that would lose it.
    ResetChannelPipelines();
    m_source.DataStore().ClearSamples();
    m_source.StreamClock().audioResyncPending = true;
    if (!on && m_state.paused.load() != 0 && m_state.speed.load() == 1.0 && m_state.seekTarget.load() == 0) {
        // Normal play goes on from the pictures shown, with fresh queues and the sound from
        // there: the reader reads again from a second before the earliest of them.
        int at = 0;
        for (int ch = 0; ch < kChannelCount; ++ch) {
            const int t = m_state.presentationTime[ch].load();
            if (t != 0 && Video(ch) != nullptr && !Video(ch)->NothingShownYet() && (at == 0 || t < at))
                at = t;
        }
        if (at != 0) ContinueFromShownPictures(InRecordings(at - 1, at), true);
    }
    // Whatever plays next, the clock goes on from the next picture shown, not from where it
    // ran on to during the pause.
    m_state.clock.AnchorAtNextPicture();
    m_state.paused = on ? 1 : 0;
    if (!on) WakeDecoders();
    // Lifting the pause at a step speed requests one step of every channel. (Decoders at a
    // step speed wait for it even while the flag is down, so a channel that already took
    // its step stays where it is.)
    if (!on && IsStepSpeed(m_state.speed.load())) {
        if (m_state.speed.load() == kStepBackward) {
            // A step back shows, on every channel, the picture before the one all channels
            // have reached: the earliest picture shown now bounds them all.
            std::int64_t limit = 0;
            for (int ch = 0; ch < kChannelCount; ++ch) {
                const CVideoCtx* v = Video(ch);
                if (v == nullptr || m_state.channelEnabled[ch].load() == 0) continue;
                const std::int64_t c = v->GetStats().lastClock;
                if (c != 0 && (limit == 0 || c < limit)) limit = c;
            }
            m_state.stepBackLimit = limit;
        }
        m_state.stepRequests.fetch_add(1);
        WakeDecoders();
    }
}

void CIbpCtrl::SetSpeed(double speed) {
    const double old = m_state.speed.load();
    const bool turn = (speed >= 0 && old < 0) || (speed < 0 && old >= 0);
    const CVideoCtx* first = Video(0);
    if (turn && first != nullptr && first->ClockLow() != 0) {
        // The reader repositions where channel 0 is, reading the other way, and every channel
        // goes on from the picture it shows.
        const int at = m_state.presentationTime[0].load();
        // A chunk is stamped with the time it was closed, after the pictures in it. A step back
        // reads from a second on, so that every channel's chunks holding the pictures just
        // before the current ones are read; forwards reading starts a second before, so that
        // the key picture each channel needs for the picture after its current one is read.
        if (at != 0) {
            const int from = speed < 0 ? (speed == kStepBackward ? at + 1 : at) : at - 1;
            ContinueFromShownPictures(InRecordings(from, at), speed >= 0);
        }
    }
    if (speed == old) return;
    m_state.speed = speed;
    if (speed == 1.0) m_source.StreamClock().audioResyncPending = true;
}

void CIbpCtrl::Seek(int seconds) {
    for (auto& c : m_state.continueFrom) c = 0;
    m_state.soundFrom = 0;
    Reposition(seconds);
}

void CIbpCtrl::ContinueFromShownPictures(int seconds, bool forward) {
    std::int64_t earliest = 0;
    for (int ch = 0; ch < kChannelCount; ++ch) {
        const std::int64_t c = ShownClock(ch);
        m_state.continueFrom[ch] = c;
        if (c != 0 && (earliest == 0 || c < earliest)) earliest = c;
    }
    m_state.soundFrom = forward ? earliest : 0;
    Reposition(seconds);
}

int CIbpCtrl::InRecordings(int seconds, int at) const {
    // The reader drops a seek outside every recording; a second before the first picture or
    // after the last one is no reason to lose the whole move.
    for (const ListedEntry& e : m_source.AllEntries()) {
        if (e.entry == nullptr) continue;
        const std::int64_t start = e.entry->Seconds(entry_off::kStartTime).value_or(0);
        const std::int64_t end = e.entry->Seconds(entry_off::kEndTime).value_or(0);
        if (seconds >= start && seconds <= end) return seconds;
    }
    return at;
}

void CIbpCtrl::Reposition(int seconds) {
    m_state.seekTarget = seconds;
    m_state.seekCount.fetch_add(1);
    m_source.StreamClock().audioResyncPending = true;
    m_source.StreamClock().firstKeyQueued = false;
    for (Channel& c : m_channels) {
        if (c.sound) c.sound->RequestReset();
    }
    m_state.clock.AnchorAtNextPicture();
    // A decoder waiting for its next picture's time would otherwise hold the reader, which
    // waits for room in the decoder's full queue, until that wait ends.
    WakeDecoders();
}

void CIbpCtrl::WakeDecoders() {
    for (Channel& c : m_channels) {
        if (c.pacer) c.pacer->Wake();
    }
}

bool CIbpCtrl::CurrentDataRecord(std::uint8_t* out) const {
    return m_source.CurrentDataRecord(out);
}

void CIbpCtrl::SetNotifySink(INotifySink* sink) {
    m_sink = sink;
    m_state.notify = sink;
    m_source.SetNotifySink(sink);
}

void CIbpCtrl::SetChannelWindow(int channel, IVideoWindow* window) {
    if (!ValidChannel(channel)) return;
    m_windows[static_cast<std::size_t>(channel)] = window;
}

void CIbpCtrl::SetChannelVolume(int channel, int hundredthsDb) {
    if (!ValidChannel(channel)) return;
    m_volume[static_cast<std::size_t>(channel)] = hundredthsDb;
    if (CAudioCtx* a = Audio(channel)) a->SetVolume(CAudioCtx::EffectiveVolume(hundredthsDb));
}

void CIbpCtrl::SetAudioEnable(int channel, bool on) {
    if (ValidChannel(channel)) m_state.audioEnabled[channel] = on ? 1 : 0;
}

void CIbpCtrl::SetVideoEnable(int channel, bool on) {
    if (ValidChannel(channel)) m_state.channelEnabled[channel] = on ? 1 : 0;
}

void CIbpCtrl::SetHardwareDecoding(int channel, bool on) {
    if (ValidChannel(channel)) m_state.hwDecode[channel] = on ? 1 : 0;
}

void CIbpCtrl::SetCropMargins(int channel, int left, int top, int right, int bottom) {
    if (!ValidChannel(channel)) return;
    auto& c = m_state.crop[static_cast<std::size_t>(channel)];
    c[0] = left;
    c[1] = top;
    c[2] = right;
    c[3] = bottom;
}

void CIbpCtrl::SetKeepProportion(bool on) {
    m_state.keepRatio = on ? 1 : 0;
}

void CIbpCtrl::RepaintAll() {
    for (Channel& c : m_channels) {
        if (c.decoder) c.decoder->RequestPresent(CVideoCtx::kPresentShow);
    }
}

int CIbpCtrl::PictureWidth(int channel) const {
    const CVideoCtx* v = Video(channel);
    return v != nullptr ? v->PictureWidth() : 0;
}

int CIbpCtrl::PictureHeight(int channel) const {
    const CVideoCtx* v = Video(channel);
    return v != nullptr ? v->PictureHeight() : 0;
}

bool CIbpCtrl::ChannelHasNoVideo(int channel) const {
    const CVideoCtx* v = Video(channel);
    // Nothing shown yet, or its camera stopped and it has shown nothing since.
    return v == nullptr || v->NothingShownYet() || IsHidden(channel);
}

std::uint32_t CIbpCtrl::ClockOfChannel(int channel) const {
    const CVideoCtx* v = Video(channel);
    return v != nullptr ? v->ClockLow() : 0;
}

std::int64_t CIbpCtrl::ShownClock(int channel) const {
    const CVideoCtx* v = Video(channel);
    if (v == nullptr || ChannelHasNoVideo(channel)) return 0;
    return v->GetStats().lastClock;
}

bool CIbpCtrl::ProbeOlderCard(int drive) {
    return ProbeOlderCardFormat(drive);
}

void CIbpCtrl::SetOverlayFont(int x, int y, std::uint32_t colour, int height, const std::string& face) {
    std::lock_guard lock(m_settingsLock);
    m_overlay.x = x;
    m_overlay.y = y;
    m_overlay.colour = colour;
    m_overlay.height = height;
    m_overlay.face = face;
    m_overlay.vehicleFont = true;
}

void CIbpCtrl::SetUnits(int speedUnit, bool fahrenheit) {
    std::lock_guard lock(m_settingsLock);
    m_overlay.speedUnit = speedUnit;
    m_overlay.fahrenheit = fahrenheit;
}

void CIbpCtrl::SetTimeIndicator(bool on, std::uint32_t colour) {
    std::lock_guard lock(m_settingsLock);
    m_overlay.timeIndicator = on;
    m_overlay.timeColour = colour;
}

void CIbpCtrl::SetAudioIndicator(bool on, std::uint32_t colour) {
    std::lock_guard lock(m_settingsLock);
    m_overlay.audioIndicator = on;
    m_overlay.audioColour = colour;
}

void CIbpCtrl::SetDiagnosticText(bool on, std::uint32_t colour) {
    std::lock_guard lock(m_settingsLock);
    m_overlay.diagnostics = on;
    m_overlay.diagnosticColour = colour;
}

void CIbpCtrl::SetTimeZone(int offsetMinutes) {
    std::lock_guard lock(m_settingsLock);
    m_overlay.timeZoneOffsetMinutes = offsetMinutes;
}

CIbpCtrl::OverlaySettings CIbpCtrl::Overlay() const {
    std::lock_guard lock(m_settingsLock);
    return m_overlay;
}

bool CIbpCtrl::BackUpRange(const std::string& outPath, const ListedEntry* entry, int startEvent,
                           std::int64_t start, std::int64_t end) {
    if (!AllowsRangeBackup(m_source.Source().kind) || outPath.empty()) return false;
    Stop();
    m_runFinished = false;
    // A path ending in ".avi", as the backup panel names its AVI exports, (or a data export)
    // exports the range instead of copying it.
    const bool avi = outPath.size() >= 4 && outPath.compare(outPath.size() - 4, 4, ".avi") == 0;
    if (avi || DataExportMode()) {
        if (start == 0 && end == 0) {
            const ListedEntry* from = entry != nullptr ? entry : m_source.FirstEntry();
            if (from == nullptr) return false;
            start = from->entry->Seconds(entry_off::kStartTime).value_or(0);
        }
        return StartExportRun(outPath, entry, startEvent, start, end);
    }
    m_source.SetBackupRange(start, end);
    ConfigurePositionExport(outPath);
    std::vector<const ListedEntry*> entries;
    for (const ListedEntry* e = entry != nullptr ? entry : m_source.FirstEntry(); e != nullptr;
         e = m_source.NextEntry(e))
        entries.push_back(e);
    m_state.playing = 1;
    if (!m_source.StartEntryBackup(outPath, entries)) {
        m_state.playing = 0;
        m_trackOn = false;
        m_source.SetBackupRange(0, 0);
        return false;
    }
    (void)startEvent;
    return true;
}

bool CIbpCtrl::BackUpEntries(const std::string& outPath, const std::vector<const ListedEntry*>& entries) {
    if (!AllowsEntryBackup(m_source.Source().kind) || entries.empty()) return false;
    Stop();
    m_runFinished = false;
    ConfigurePositionExport(outPath);
    m_state.playing = 1;
    if (!m_source.StartEntryBackup(outPath, entries)) {
        m_state.playing = 0;
        m_trackOn = false;
        return false;
    }
    return true;
}

void CIbpCtrl::SetAviChannel(int channel, bool on, int option) {
    if (!ValidChannel(channel)) return;
    std::lock_guard lock(m_settingsLock);
    m_export.aviChannel[static_cast<std::size_t>(channel)] = on;
    m_export.aviOption[static_cast<std::size_t>(channel)] = option;
}

void CIbpCtrl::SetDecodingExport(bool on) {
    {
        std::lock_guard lock(m_settingsLock);
        m_export.decodingExport = on;
    }
    m_state.decodingExport = on ? 1 : 0;
}

void CIbpCtrl::SetExportLayout(bool on) {
    std::lock_guard lock(m_settingsLock);
    m_export.layout = on;
}

void CIbpCtrl::SetDataExportMode(bool on) {
    std::lock_guard lock(m_settingsLock);
    m_export.dataExport = on;
}

bool CIbpCtrl::DataExportMode() const {
    std::lock_guard lock(m_settingsLock);
    return m_export.dataExport;
}

void CIbpCtrl::SetPositionExport(bool on, const std::string& name, int value) {
    std::lock_guard lock(m_settingsLock);
    m_export.positionExport = on;
    m_export.positionName = name;
    m_export.positionValue = value;
}

void CIbpCtrl::SetExportLabel(const std::string& label) {
    std::lock_guard lock(m_settingsLock);
    m_export.label = label.substr(0, 18);
}

int CIbpCtrl::HourOffset() const {
    std::lock_guard lock(m_settingsLock);
    return m_export.hourOffset;
}

CIbpCtrl::ExportSettings CIbpCtrl::Export() const {
    std::lock_guard lock(m_settingsLock);
    return m_export;
}

bool CIbpCtrl::TakeSnapshots(int channel, const std::function<void(std::uint8_t*, int, int, int)>& writer) {
    CVideoCtx* v = Video(channel);
    return v != nullptr && v->Snapshot(writer);
}

CVideoCtx* CIbpCtrl::Video(int channel) const {
    return ValidChannel(channel) ? m_channels[static_cast<std::size_t>(channel)].decoder.get() : nullptr;
}

CAudioCtx* CIbpCtrl::Audio(int channel) const {
    return ValidChannel(channel) ? m_channels[static_cast<std::size_t>(channel)].sound.get() : nullptr;
}

CFpsCtrl* CIbpCtrl::Pacer(int channel) const {
    return ValidChannel(channel) ? m_channels[static_cast<std::size_t>(channel)].pacer.get() : nullptr;
}

bool CIbpCtrl::IsHidden(int channel) const {
    return ValidChannel(channel) && m_state.cameraLost[static_cast<std::size_t>(channel)].load() != 0;
}

void CIbpCtrl::ClearSeekTarget(std::int64_t target) {
    int expected = static_cast<int>(target);
    m_state.seekTarget.compare_exchange_strong(expected, 0);
}

void CIbpCtrl::SetPresentationTime(int channel, std::int64_t seconds) {
    if (ValidChannel(channel)) m_state.presentationTime[channel] = static_cast<int>(seconds);
}

bool CIbpCtrl::WantsDeltaFrames(int channel) const {
    return m_state.presentedSpeed.load() < 2.0 ||
           (ValidChannel(channel) && m_state.fastPlayEveryPicture[channel].load() != 0);
}

bool CIbpCtrl::IsAudioEnabled(int channel) const {
    return ValidChannel(channel) && m_state.audioEnabled[channel].load() != 0;
}

void CIbpCtrl::AddChannelBytes(int channel, int bytes) {
    if (ValidChannel(channel)) m_state.byteCounter[channel].fetch_add(bytes);
}

void CIbpCtrl::ResetChannelPipelines() {
    for (Channel& c : m_channels) {
        if (c.audio) c.audio->Flush();
        if (c.pacer) c.pacer->RequestReset(0);
    }
}

void CIbpCtrl::AdoptPresentationTime() {
    const int t = m_state.presentationTime[0].load();
    if (t != 0) m_state.currentTime = t;
}

void CIbpCtrl::RestartPlaybackClock(std::int64_t) {
    m_state.clock.AnchorAtNextPicture();
}

}  // namespace vembra
