// The engine's export runs: a range backup to a ".avi" path writes AVI files (stream copy,
// or the decoded mosaic or single channel) through the reader thread, with the position
// track when the position export is on; in data export mode the run writes only the
// position track. The reader thread ends the run in FinishExports and then posts the
// completion notice (0x49B with -1).

#include <algorithm>
#include <ctime>

#include "engine/CIbpCtrl.h"
#include "engine/EngineExportRun.h"
#include "export/Sha256Manifest.h"
#include "storage/ChunkRange.h"
#include "vehicle/Overlay.h"
#include "vehicle/export/TrackFiles.h"

namespace vembra {

namespace {
constexpr std::size_t kVideoFormatOffset = 19;  // data record byte: video format code
// Part of the progress an AVI run reaches by time; the completion notice makes it 100.
constexpr int kRunningProgressSpan = 90;
constexpr std::size_t kTrackNamePad = 8;
}  // namespace

int EngineExportRun::VideoFormatCode(int) const {
    return engine.Source().DataStore().Latest().U8(kVideoFormatOffset);
}

void EngineExportRun::ExportWriteFailed(int channel) {
    failedChannel = channel;
    failed = true;
    engine.State().playing = 0;  // the reader leaves the run at the next chunk
}

void EngineExportRun::ExportFileNotice(int message, int channel, const std::string&) {
    engine.State().Post(static_cast<std::uint32_t>(message), channel);
}

void CIbpCtrl::ConfigurePositionExport(const std::string& outPath) {
    const ExportSettings ex = Export();
    m_trackOn = false;
    if (!ex.positionExport) return;
    std::string exportPath = outPath;
    if (ex.positionValue == 2) {
        // Runs of one day append to one track beside the exports, never to the export itself.
        const std::size_t slash = outPath.find_last_of('/');
        std::string name = ex.positionName;
        if (name.size() < kTrackNamePad) name.resize(kTrackNamePad, '_');
        char stem[32];
        const std::time_t now = std::time(nullptr);
        std::tm tm{};
        localtime_r(&now, &tm);
        std::strftime(stem, sizeof stem, "%Y-%m-%d_All", &tm);
        exportPath = (slash == std::string::npos ? std::string() : outPath.substr(0, slash + 1)) + name +
                     stem + ".txt";
    }
    m_track.Configure(ex.positionName, std::clamp(ex.positionValue, 0, 2), exportPath);
    m_trackOn = true;
}

bool CIbpCtrl::StartExportRun(const std::string& outPath, const ListedEntry* entry, int startEvent,
                              std::int64_t start, std::int64_t end) {
    const ExportSettings ex = Export();
    const OverlaySettings ov = Overlay();
    const bool dataOnly = ex.dataExport;

    StreamCopyOptions o;
    o.outputPath = outPath;
    o.from = start;
    o.to = end;
    o.form = !ex.decodingExport ? AviExportForm::StreamCopy
                                : (ex.layout ? AviExportForm::Single : AviExportForm::Mosaic);
    std::uint8_t video = 0, sound = 0;
    for (int c = 0; c < kChannelCount; ++c) {
        if (!ex.aviChannel[static_cast<std::size_t>(c)]) continue;
        video = static_cast<std::uint8_t>(video | 1u << c);
        // Sound is only kept for a channel whose video is exported.
        if (ex.aviOption[static_cast<std::size_t>(c)] != 0)
            sound = static_cast<std::uint8_t>(sound | 1u << c);
    }
    if (video == 0) video = sound = 0xFF;  // nothing chosen: every channel with its sound
    o.channels = video;
    o.soundChannels = sound;
    const SpeedUnit& unit = SpeedUnitAt(ov.speedUnit);
    o.data.speedFactor = unit.factor;
    o.data.speedUnit = unit.text;
    o.data.fahrenheit = ov.fahrenheit;

    m_run.reset();
    auto run = std::make_unique<EngineExportRun>(*this, std::move(o));
    const StreamCopyOptions& options = run->options;
    for (int c = 0; c < kChannelCount; ++c) m_source.BindChannel(c, nullptr, nullptr);
    std::string error;
    if (!dataOnly) {
        run->selected = options.channels;
        if (options.form != AviExportForm::StreamCopy) {
            // The channels the recording has, from the first chunks of the range.
            CStoReader reader;
            CMediumIndex index(reader);
            const std::uint8_t present =
                index.Load(m_source.Source()) != nullptr ? ChannelsInRange(index, start, end) : 0;
            run->selected = DecodedChannels(present, options.form);
            if (run->selected == 0) {
                error = "the range has no pictures to encode";
            } else {
                run->mosaic = &run->channels.StartMosaic(*run, options, present);
                if (!run->mosaic->Ok()) error = "no H.264 decoder";
            }
        }
        if (error.empty() && !run->channels.Prepare(*run, options, run->selected,
                                                    [&](int c, CVBuffer2* ring, IAviUnitSink* sink) {
                                                        m_source.BindChannel(c, ring, nullptr, nullptr, sink);
                                                    }))
            error = "out of memory";
    }
    if (!error.empty()) {
        std::lock_guard lock(m_settingsLock);
        m_lastBackupError = error;
        return false;
    }
    ConfigurePositionExport(outPath);
    {
        std::lock_guard lock(m_settingsLock);
        m_lastBackupError.clear();
        m_lastBackupFiles.clear();
    }
    m_run = std::move(run);
    m_aviRun = !dataOnly;
    m_dataRun = dataOnly;
    m_runFrom = start;
    m_runTo = end;
    m_runFinished = false;
    m_state.exportRunning = 1;
    m_state.playing = 1;
    m_state.presentationTime[0] = 0;
    if (!m_source.StartRangeRun(entry, startEvent, start, end)) {
        m_aviRun = false;
        m_dataRun = false;
        m_state.exportRunning = 0;
        m_state.playing = 0;
        m_run.reset();
        m_trackOn = false;
        std::lock_guard lock(m_settingsLock);
        m_lastBackupError = "the reader could not start";
        return false;
    }
    return true;
}

bool CIbpCtrl::IsAviChannelSelected(int channel) const {
    // m_run is stable while the reader runs (it is replaced only after a stop).
    return m_aviRun.load() && channel >= 0 && channel < kChannelCount && m_run != nullptr &&
           (m_run->selected >> channel & 1) != 0 && !m_run->failed.load();
}

void CIbpCtrl::ExportPosition(const ChunkTrailer& record) {
    if (!m_trackOn.load()) return;
    const char* text = reinterpret_cast<const char*>(record.data() + trailer_off::kPositionText);
    TrackFix fix;
    if (ParseTrackFix(text, trailer_off::kPositionTextSize, fix)) m_track.WriteFix(fix);
}

void CIbpCtrl::FinishExports() {
    // The position track of any copy or export run.
    bool trackClosed = true;
    std::string trackPath;
    if (m_trackOn.load()) {
        trackClosed = m_track.Close();
        if (m_track.Records() > 0) trackPath = m_track.Path();
        m_trackOn = false;
    }
    const bool exportRun = m_run != nullptr && (m_aviRun.load() || m_dataRun.load());
    if (!exportRun && trackPath.empty()) return;
    StreamCopyResult result;
    if (exportRun) {
        EngineExportRun& run = *m_run;
        result.cancelled = !m_source.IsRunning() || (m_state.playing.load() == 0 && !run.failed.load());
        if (m_aviRun.load()) {
            run.channels.Finish(result);
            SettleAviExport(result, run.mosaic != nullptr && !run.mosaic->Ok(), run.failed.load(),
                            run.failedChannel.load());
        } else {
            result.ok = !result.cancelled;
            if (result.cancelled) result.error = "cancelled";
        }
    }
    if (!trackPath.empty()) {
        result.files.push_back(trackPath);
        if (!trackClosed && result.error.empty()) result.error = "writing the position track failed";
    }
    // The raw copy is listed by its own writer once it is complete; exports list their files.
    std::string manifestError;
    if (exportRun && !result.files.empty() && !UpdateSha256Manifest(result.files, &manifestError) &&
        result.error.empty())
        result.error = manifestError;
    {
        std::lock_guard lock(m_settingsLock);
        m_lastBackupError = result.error;
        m_lastBackupFiles = result.files;
    }
    if (!exportRun) return;
    m_aviRun = false;
    m_dataRun = false;
    m_state.exportRunning = 0;
    m_state.playing = 0;
    m_runFinished = true;
}

std::string CIbpCtrl::LastBackupError() const {
    std::lock_guard lock(m_settingsLock);
    return m_lastBackupError;
}

std::vector<std::string> CIbpCtrl::LastBackupFiles() const {
    std::lock_guard lock(m_settingsLock);
    return m_lastBackupFiles;
}

int CIbpCtrl::BackupProgress() const {
    if (m_runFinished.load()) return 100;
    if (m_aviRun.load() || m_dataRun.load()) {
        const std::int64_t from = m_runFrom.load(), to = m_runTo.load();
        const std::int64_t t = m_state.presentationTime[0].load();
        if (to <= from || t < from) return 0;
        return static_cast<int>(std::min<std::int64_t>(t - from, to - from) * kRunningProgressSpan /
                                (to - from));
    }
    if (m_source.BackupRunning()) return 0;
    return m_source.LastBackupOutcome() == BackupOutcome::None ? 0 : 100;
}

}  // namespace vembra
