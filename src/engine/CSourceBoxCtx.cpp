#include "engine/CSourceBoxCtx.h"

#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <thread>

#include "engine/StreamUnit.h"

namespace vembra {

namespace {

void SleepMs(int ms) {
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

std::int64_t StartSeconds(const IndexEntry& e) {
    return e.Seconds(entry_off::kStartTime).value_or(0);
}
std::int64_t EndSeconds(const IndexEntry& e) {
    return e.Seconds(entry_off::kEndTime).value_or(0);
}
// Chunk index of an entry's last chunk (within the 2048 chunks an entry may span).
std::uint32_t LastIndex(const IndexEntry& e) {
    if (e.LastChunk() < e.FirstChunk()) return 0;
    return std::min(e.LastChunk() - e.FirstChunk(), kMaxChunkIndex);
}

}  // namespace

CSourceBoxCtx::CSourceBoxCtx(ISourceHost& host)
    : CSourceCtx(host), m_index(std::make_unique<CMediumIndex>(*this)), m_chunk(kChunkSize) {}

CSourceBoxCtx::~CSourceBoxCtx() {
    Stop(-1);
}

// ---- Medium ------------------------------------------------------------------------------

void CSourceBoxCtx::SetSource(const SourceAddress& source) {
    CloseMedium();
    m_source = source;
}

bool CSourceBoxCtx::ReadyMedium() {
    if (IsOpen() && m_index->First()) return true;
    if (!IsPlayableKind(m_source.kind)) return false;
    return m_index->Load(m_source) != nullptr;
}

const ListedEntry* CSourceBoxCtx::FirstEntry() {
    while (m_starting.load()) SleepMs(1);
    // The play list is a copy of all entries in the same order; handing out the index's own
    // entries keeps the references valid after a run has ended and its play list is gone.
    if (IsOpen() && m_index->Result().status == IndexStatus::Ok) return m_index->First();
    if (!ReadyMedium()) {
        Stop(10000);
        return nullptr;
    }
    return m_index->First();
}

const ListedEntry* CSourceBoxCtx::NextEntry(const ListedEntry* entry) const {
    while (m_starting.load()) SleepMs(1);
    if (!entry) return nullptr;
    const std::vector<ListedEntry>& list = m_index->Entries();
    for (std::size_t i = 0; i < list.size(); ++i) {
        if (list[i].entry == entry->entry) return i + 1 < list.size() ? &list[i + 1] : nullptr;
    }
    return nullptr;
}

void CSourceBoxCtx::CloseMedium() {
    Stop(10000);
    Close();
    m_index = std::make_unique<CMediumIndex>(*this);
}

void CSourceBoxCtx::BindChannel(int channel, CVBuffer2* video, CABuffer2* audio, IAudioClockSink* audioSink,
                                IAviUnitSink* aviSink) {
    if (channel < 0 || channel >= kChannelCount) return;
    m_bindings[static_cast<std::size_t>(channel)] = {video, audio, audioSink, aviSink};
}

// ---- Start and stop ----------------------------------------------------------------------

bool CSourceBoxCtx::Play(const ListedEntry* entry, int startEvent) {
    if (!IsPlayableKind(m_source.kind)) return false;
    if (IsRunning() && HasLiveThread()) return true;
    m_backupSelection.clear();
    m_rangeStart = m_rangeEnd = 0;
    m_startEntry = entry ? entry->entry : nullptr;
    m_startEvent = startEvent;
    if (!Start()) {
        Stop(10000);
        return false;
    }
    return true;
}

bool CSourceBoxCtx::Start() {
    if (HasLiveThread()) return false;
    m_store.ResetRun();
    m_outputBlocks = 0;
    m_chunksWritten = 0;
    m_chunksSkipped = 0;
    m_chunkSequence = 0;
    m_atEnd = false;
    m_outputFailed = false;
    m_starting = true;
    struct StartingDone {
        std::atomic<bool>& flag;
        ~StartingDone() { flag = false; }
    } startingDone{m_starting};

    const bool backupMode = !m_backupSelection.empty() || m_rangeStart != 0 || m_rangeEnd != 0;
    if (!ReadyMedium()) return false;
    m_playList = m_index->Entries();
    if (backupMode) {
        if (!m_backupSelection.empty() && !m_host.IsDataExportRunning() && !m_host.IsAviOutputOn()) {
            m_outError = 0;
            if (!m_out.Open(m_outPartPath)) {
                m_outError = m_out.LastError();
                return false;
            }
        }
        m_outcome = BackupOutcome::Running;
        m_backupRunning = true;
    }
    m_chunkTime = 0;
    // The stream clock of an earlier run says nothing about this one (a restart of the
    // playback clock it marked would be missed).
    m_clock.Forget();
    m_clock.lastAudioTime = 0;
    SleepMs(10);
    m_starting = false;
    if (!CMyThread::Start()) {
        m_backupRunning = false;
        if (m_out.IsOpen()) FinishBackupOutput(true);
        return false;
    }
    return true;
}

bool CSourceBoxCtx::Stop(int timeoutMs) {
    const bool stopped = CMyThread::Stop(timeoutMs);
    if (!stopped) return false;
    if (m_out.IsOpen()) FinishBackupOutput(false);
    m_backupRunning = false;
    m_outputBlocks = 0;
    m_startEntry = nullptr;
    m_currentSequence = 0;
    m_playList.clear();
    m_backupSelection.clear();
    m_rangeStart = m_rangeEnd = 0;
    m_atEnd = false;
    return true;
}

void CSourceBoxCtx::ReleaseRun() {
    m_atEnd = false;
}

// ---- Backups -----------------------------------------------------------------------------

bool CSourceBoxCtx::IsSourceFile(const std::string& path) const {
    struct stat out {
    }, in{};
    if (::stat(path.c_str(), &out) != 0) return false;
    if (!Path().empty() && ::stat(Path().c_str(), &in) == 0 && in.st_dev == out.st_dev &&
        in.st_ino == out.st_ino)
        return true;
    if (!m_source.address.empty() && ::stat(m_source.address.c_str(), &in) == 0 && in.st_dev == out.st_dev &&
        in.st_ino == out.st_ino)
        return true;
    return false;
}

bool CSourceBoxCtx::StartEntryBackup(const std::string& outPath,
                                     const std::vector<const ListedEntry*>& entries) {
    if (!AllowsEntryBackup(m_source.kind)) return false;
    if (entries.empty() || entries.size() > kBackupMaxWriteEntries || outPath.empty()) return false;
    if (HasLiveThread()) return false;
    if (!ReadyMedium()) return false;
    // Never write over what is being read, nor through a device node or folder of that name.
    struct stat st {};
    if (::stat(outPath.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) return false;
    if (IsSourceFile(outPath)) return false;
    m_backupSelection.clear();
    for (const ListedEntry* e : entries) {
        if (!e || !e->entry) return false;
        // Each entry takes one slot; a repeated entry would only shift the slots after it.
        const bool repeated = std::any_of(m_backupSelection.begin(), m_backupSelection.end(),
                                          [e](const ListedEntry& s) { return s.entry == e->entry; });
        if (!repeated) m_backupSelection.push_back(*e);
    }
    m_startEntry = m_backupSelection.front().entry;
    m_startEvent = 0;
    m_outPath = outPath;
    m_outPartPath = outPath + ".part";
    m_outWithHeader = m_index->HasCardHeader();
    if (!Start()) {
        m_backupSelection.clear();
        return false;
    }
    return true;
}

void CSourceBoxCtx::SetBackupRange(std::int64_t start, std::int64_t end) {
    m_rangeStart = start;
    m_rangeEnd = end;
}

bool CSourceBoxCtx::StartRangeRun(const ListedEntry* entry, int startEvent, std::int64_t start,
                                  std::int64_t end) {
    if (!AllowsRangeBackup(m_source.kind) || HasLiveThread()) return false;
    if (start == 0 && end == 0) return false;
    m_backupSelection.clear();
    m_startEntry = entry ? entry->entry : nullptr;
    m_startEvent = startEvent;
    SetBackupRange(start, end);
    return Start();
}

void CSourceBoxCtx::FinishBackupOutput(bool failed) {
    if (!m_out.IsOpen()) return;
    bool ok = !failed;
    const bool empty = ok && m_chunksWritten.load() == 0;
    if (empty) ok = false;
    if (ok) {
        // Only the slots that were begun hold data: index exactly those entries.
        std::vector<const IndexEntry*> entries;
        const std::size_t begun = std::min<std::size_t>(m_backupSelection.size(), m_outputBlocks.load() + 1);
        for (std::size_t k = 0; k < begun; ++k) entries.push_back(m_backupSelection[k].entry);
        ok = m_out.WriteEntries(entries);
        if (ok && m_outWithHeader) ok = m_out.WriteCardHeaderCopy(m_index->Header());
        if (ok) ok = m_out.Sync();
    }
    if ((!ok || failed) && !empty) m_outError = m_out.LastError();
    m_out.Close();
    std::error_code ec;
    if (ok) {
        std::filesystem::rename(m_outPartPath, m_outPath, ec);
        ok = !ec;
        if (ec) m_outError = ec.value();
    }
    if (!ok) {
        // A backup that could not be completed must not be mistaken for one.
        std::filesystem::remove(m_outPartPath, ec);
        m_outcome = empty ? BackupOutcome::NothingCopied : BackupOutcome::WriteFailed;
    } else if (m_outcome.load() == BackupOutcome::Running) {
        m_outcome = IsRunning() ? BackupOutcome::Completed : BackupOutcome::Stopped;
    }
}

// ---- Data records ------------------------------------------------------------------------

bool CSourceBoxCtx::CurrentDataRecord(std::uint8_t* out) const {
    const bool valid = m_store.CopyCurrent(out);
    if (!HasLiveThread()) {
        std::memset(out, 0, 4);
        return false;
    }
    return valid;
}

void CSourceBoxCtx::Notify(std::uint32_t message, std::int64_t value) {
    if (m_sink) m_sink->Post(message, value);
}

// ---- Splitter hooks ----------------------------------------------------------------------

bool CSourceBoxCtx::DeliverChunk(int channel, const std::uint8_t* payload, const ChunkTrailer& record,
                                 std::uint8_t* slot, int sampleIndex, double speed) {
    if (!m_bindings[static_cast<std::size_t>(channel)].video) return true;
    return m_splitters[static_cast<std::size_t>(channel)].Deliver(payload, record, slot, sampleIndex, speed);
}

void CSourceBoxCtx::ResetAllSplitters(double speed) {
    for (int ch = 0; ch < kChannelCount; ++ch) ResetSplitter(ch, speed);
}

void CSourceBoxCtx::ResetSplitter(int channel, double speed) {
    if (m_bindings[static_cast<std::size_t>(channel)].video)
        m_splitters[static_cast<std::size_t>(channel)].Reset(speed);
}

void CSourceBoxCtx::ResyncSplitters(std::uint8_t channels, double speed) {
    for (int ch = 0; ch < kChannelCount; ++ch) {
        if ((channels >> ch & 1) != 0 && m_bindings[static_cast<std::size_t>(ch)].video)
            m_splitters[static_cast<std::size_t>(ch)].Resync(speed);
    }
}

bool CSourceBoxCtx::CameraLost(int channel, double speed) {
    if (!m_bindings[static_cast<std::size_t>(channel)].video) return true;
    return m_splitters[static_cast<std::size_t>(channel)].CameraLost(speed);
}

void CSourceBoxCtx::QueueEndMarkers() {
    for (int ch = 0; ch < kChannelCount; ++ch) {
        if (m_bindings[static_cast<std::size_t>(ch)].video)
            m_splitters[static_cast<std::size_t>(ch)].QueueEndMarker();
    }
}

void CSourceBoxCtx::OnRecordProcessed(const ChunkTrailer&, const std::uint8_t*, int) {}

void CSourceBoxCtx::RequestChannelReset() {
    if (HasLiveThread()) {
        m_resetRequested = true;
    } else {
        ResetChannelsForNewEntry();
    }
}

void CSourceBoxCtx::ResetChannelsForNewEntry() {
    m_resetRequested = false;
    m_host.ResetChannelPipelines();
    m_store.ClearSamples();
    m_clock.Forget();
}

// ---- The reader thread -------------------------------------------------------------------

bool CSourceBoxCtx::ReadChunkAt(const ListedEntry& entry, std::uint32_t chunkIndex) {
    const std::uint64_t position = CMediumIndex::ChunkPosition(entry, chunkIndex);
    // A failed read is retried a few times and then skipped: the buffer's previous content
    // must never be taken for this chunk.
    for (int attempt = 0; attempt <= kReadRetries; ++attempt) {
        if (attempt > 0) {
            if (!IsRunning()) break;
            SleepMs(1);
        }
        if (m_index->ReadChunk(position, m_chunk.data())) return true;
    }
    std::memset(m_chunk.data() + kTrailerOffset, 0, kRecordSize);
    return false;
}

bool CSourceBoxCtx::BisectSeek(const ListedEntry& entry, std::uint32_t lastIndex, std::int64_t target,
                               bool forward, std::uint32_t& found) {
    const IndexEntry& e = *entry.entry;
    const auto timeAt = [&](std::uint32_t index, std::int64_t& time) {
        if (!ReadChunkAt(entry, index)) return false;
        const std::uint8_t* raw = m_chunk.data() + kTrailerOffset;
        if (!TrailerValid(raw, e.CardId())) return false;
        ChunkTrailer rec;
        std::memcpy(rec.data(), raw, kRecordSize);
        rec.ToHost();
        if (rec.Sequence() != e.FirstChunk() + index) return false;
        time = rec.Seconds(trailer_off::kTime).value_or(0);
        return time != 0;
    };
    // Chunks are closed in time order: the first index whose time is past the target (or,
    // forwards, not before it).
    // A damaged chunk is passed over by the next few: where the target lies among them
    // the chunk by chunk search sorts out.
    constexpr std::uint32_t kProbes = 8;
    std::uint32_t lo = 0, hi = lastIndex + 1;
    while (lo < hi) {
        if (!IsRunning()) return false;
        const std::uint32_t mid = lo + (hi - lo) / 2;
        std::int64_t time = 0;
        std::uint32_t probe = mid;
        while (probe < hi && probe < mid + kProbes && !timeAt(probe, time)) ++probe;
        if (time == 0) return false;
        if (forward ? time < target : time <= target) {
            lo = probe + 1;
        } else {
            hi = mid;
        }
    }
    found = forward ? std::min(lo, lastIndex) : (lo == 0 ? 0 : lo - 1);
    return true;
}

void CSourceBoxCtx::EndSeek(std::int64_t target, double speed) {
    // A decoder that finds the target cleared takes what is queued as the new place's: the
    // queues must hold nothing from before the seek by then. (While the target is set the
    // decoders empty their queues, but the reader may still have been pushing the chunk it
    // was on.)
    ResetAllSplitters(speed);
    m_host.ClearSeekTarget(target);
}

int CSourceBoxCtx::FindInWalked(const IndexEntry* entry) const {
    if (!entry || !m_walked) return -1;
    for (std::size_t i = 0; i < m_walked->size(); ++i) {
        if ((*m_walked)[i].entry == entry) return static_cast<int>(i);
    }
    return -1;
}

unsigned CSourceBoxCtx::Run() {
    for (int ch = 0; ch < kChannelCount; ++ch) {
        const ChannelBinding& b = m_bindings[static_cast<std::size_t>(ch)];
        if (b.video)
            m_splitters[static_cast<std::size_t>(ch)].Init(ch, b.video, b.audio, &m_splitterHost, &m_clock,
                                                           b.audioSink, b.aviSink);
    }
    const bool rawBackup = !m_backupSelection.empty();
    const bool backupMode = m_backupRunning.load();
    m_walked = rawBackup ? &m_backupSelection : &m_playList;
    std::vector<ListedEntry>& list = *m_walked;

    std::size_t cur = 0;
    std::uint32_t chunkIndex = 0;
    if (!list.empty()) {
        const int found = FindInWalked(m_startEntry);
        cur = found < 0 ? 0 : static_cast<std::size_t>(found);
        const IndexEntry& e = *list[cur].entry;
        if (m_startEvent > 0 && m_startEvent <= e.EventCount()) {
            const EventSlot ev = e.Event(m_startEvent - 1);
            if (ev.type != 0 && ev.chunk >= e.FirstChunk())
                chunkIndex = std::min(ev.chunk - e.FirstChunk(), LastIndex(e));
        }
    }
    // The first chunk read counts as a jump.
    std::int64_t reference = -1;
    m_gaps = CChunkGapTracker{};

    for (;;) {
        if (!list.empty()) WalkEntries(cur, chunkIndex, reference, rawBackup, backupMode);
        if (backupMode) break;
        if (!IsRunning() || !m_host.IsPlaying()) {
            ReleaseRun();
            return 0;
        }
        // The end of the recordings: the decoders show what they have, then the reader waits
        // for a seek to an earlier time.
        QueueEndMarkers();
        m_atEnd = true;
        for (;;) {
            if (!IsRunning() || !m_host.IsPlaying()) {
                ReleaseRun();
                return 0;
            }
            if (m_host.SeekTarget() != 0) break;
            if (m_resetRequested.load()) ResetChannelsForNewEntry();
            SleepMs(kEndWaitMs);
        }
        m_atEnd = false;
        m_gaps.NoteJump();
        // Resume in the same entry, from its nearer end, so that the search finds the target.
        if (!list.empty()) {
            const IndexEntry& e = *list[cur].entry;
            if (static_cast<std::int32_t>(chunkIndex) < 0) chunkIndex = 0;
            chunkIndex = std::min(chunkIndex, LastIndex(e));
        }
    }

    // End of a backup run.
    m_host.FinishExports();
    m_backupRunning = false;
    FinishBackupOutput(m_outputFailed);
    if (m_outcome.load() == BackupOutcome::Running)
        m_outcome = IsRunning() ? BackupOutcome::Completed : BackupOutcome::Stopped;
    Notify(kMsgEndOfStream, kBackupFinished);
    ReleaseRun();
    return 0;
}

void CSourceBoxCtx::WalkEntries(std::size_t& cur, std::uint32_t& chunkIndex, std::int64_t& reference,
                                bool rawBackup, bool backupMode) {
    std::vector<ListedEntry>& list = *m_walked;
    std::int64_t searchTarget = 0;  // the seek the linear search works on
    bool searchedForward = false;

    for (;;) {  // entry loop
        const ListedEntry& le = list[cur];
        const IndexEntry& e = *le.entry;
        m_currentSequence = e.Sequence();
        const std::int64_t entryStart = StartSeconds(e);
        const std::int64_t entryEnd = EndSeconds(e);
        // A recording that starts at sequence 1 is not a jump when it is entered at its first
        // chunk. Backward play enters at the last chunk, which continues the entry above.
        if (e.FirstChunk() == 1 && chunkIndex == 0) reference = 0;
        std::uint32_t lastIndex = LastIndex(e);
        // A backup slot holds one block.
        if (rawBackup) lastIndex = std::min(lastIndex, kChunksPerBlock - 1);
        const std::uint32_t cardId = e.CardId();
        bool nextEntry = false;

        while (IsRunning() && (rawBackup || m_host.IsPlaying())) {
            if (m_resetRequested.load()) ResetChannelsForNewEntry();
            // Seek requests that leave the entry.
            std::int64_t target = m_host.SeekTarget();
            const bool forward = rawBackup || m_host.Speed() >= 0;
            // Forwards, a second that began in the entry before this one is sought there: the
            // second's first pictures, and the key frames they need, were written there.
            const bool inPrevious = target != 0 && cur > 0 && EndSeconds(*list[cur - 1].entry) >= target &&
                                    (target < entryStart || (forward && target == entryStart));
            if (target != searchTarget) {
                searchTarget = target;
                searchedForward = false;
                std::uint32_t found = 0;
                if (!inPrevious && target >= entryStart && target <= entryEnd &&
                    BisectSeek(le, std::min(lastIndex, kSeekSearchLimit), target, forward, found)) {
                    // The linear search below only confirms the place; forwards it must not
                    // go back from a chunk closed after the target (a second with no chunk).
                    chunkIndex = found;
                    searchedForward = forward;
                }
            }
            if (target != 0 && (target > entryEnd || target < entryStart || inPrevious)) {
                if (target > entryEnd && cur + 1 < list.size() &&
                    StartSeconds(*list[cur + 1].entry) <= target) {
                    ++cur;
                } else if (inPrevious) {
                    --cur;
                } else {
                    // Outside every recording, or between two: the position stays.
                    m_host.ClearSeekTarget(target);
                    searchTarget = 0;
                    continue;
                }
                chunkIndex = 0;
                searchTarget = 0;  // the new entry is searched afresh
                ResetChannelsForNewEntry();
                m_gaps.NoteJump();
                nextEntry = true;
                break;
            }

            const bool readOk = ReadChunkAt(le, chunkIndex);
            const std::uint8_t* rawTrailer = m_chunk.data() + kTrailerOffset;
            ChunkTrailer rec;
            bool inSequence = false;
            if (readOk && TrailerValid(rawTrailer, cardId)) {
                std::memcpy(rec.data(), rawTrailer, kRecordSize);
                rec.ToHost();
                inSequence = rec.Sequence() == e.FirstChunk() + chunkIndex;
            }

            const double speed = rawBackup ? 1.0 : m_host.Speed();
            int step = speed >= 0 ? 1 : -1;
            if (rawBackup) step = 1;
            bool processed = false;
            bool leave = false;
            bool searching = false;

            if (inSequence) {
                m_chunkSequence = rec.Sequence();
                const std::int64_t chunkTime = rec.Seconds(trailer_off::kTime).value_or(0);
                m_chunkTime = chunkTime;
                // The linear search of a seek inside the entry.
                target = m_host.SeekTarget();
                if (target != 0 && target >= entryStart && target <= entryEnd) {
                    if (target != searchTarget) {
                        searchTarget = target;
                        searchedForward = false;
                    }
                    if (chunkTime < target && chunkIndex < kSeekSearchLimit) {
                        searchedForward = true;
                        searching = true;
                        step = 1;
                    } else if (chunkTime > target && chunkIndex > 0 && !searchedForward) {
                        searching = true;
                        step = -1;
                    } else {
                        EndSeek(target, speed);
                        searchTarget = 0;
                        searchedForward = false;
                    }
                }
                bool inRange = !searching;
                if (inRange && m_rangeEnd != 0 && m_rangeEnd != entryEnd && m_rangeEnd < chunkTime) {
                    leave = true;
                    inRange = false;
                }
                if (inRange && m_rangeStart != 0 && m_rangeStart != entryStart && m_rangeStart > chunkTime)
                    inRange = false;

                if (!inRange) m_gaps.NoteJump();
                if (inRange) {
                    processed = true;
                    const std::uint8_t* slot = nullptr;
                    int sampleIndex = 0;
                    {
                        std::lock_guard lock(m_store);
                        if (backupMode) {
                            m_store.StoreLatest(rec);
                            if (CarriesPosition(rec.data())) m_host.ExportPosition(rec);
                            m_host.SetPresentationTime(0, chunkTime);
                        } else {
                            const auto p = m_store.Process(rec);
                            slot = p.slot;
                            sampleIndex = p.sampleIndex;
                            OnRecordProcessed(rec, slot, sampleIndex);
                        }
                    }
                    if (backupMode) {
                        m_store.SetCurrent(rec.data());
                        Notify(kMsgDataUpdate, 0);
                    }
                    if (!rawBackup) {
                        const std::int64_t expected = reference + (speed >= 0 ? 1 : -1);
                        reference = expected;
                        const std::int64_t sequence = rec.Sequence();
                        const std::uint8_t lost = m_gaps.TakeLostChannels();
                        if (sequence != expected) {
                            const bool onward = speed >= 0 ? sequence > expected : sequence < expected;
                            if (lost != 0 && onward) {
                                // Damaged chunks while reading on: only the streams they
                                // belonged to give up what depends on the missing bytes.
                                ResyncSplitters(lost, speed);
                            } else {
                                // A seek or an entry change: flush the pipeline once.
                                ResetAllSplitters(speed);
                                m_host.SetCurrentTime(chunkTime);
                            }
                            reference = sequence;
                        }
                        const int ch = rec.Channel();
                        if (ch < kChannelCount) {
                            if (rec.U8(record_off::kNoVideo) != 0) {
                                if (!CameraLost(ch, speed)) leave = true;
                            } else if (!DeliverChunk(ch, m_chunk.data(), rec, const_cast<std::uint8_t*>(slot),
                                                     sampleIndex, speed)) {
                                leave = true;
                            }
                        }
                    } else {
                        if (m_out.WriteChunk(m_chunk.data())) {
                            ++m_chunksWritten;
                        } else {
                            m_outputFailed = true;
                            leave = true;
                        }
                    }
                }
            } else {
                m_gaps.NoteSkipped(readOk ? rawTrailer : nullptr, e.FirstChunk() + chunkIndex);
                // An unreadable or foreign chunk abandons a running seek.
                target = m_host.SeekTarget();
                if (target != 0) m_host.ClearSeekTarget(target);
                searchTarget = 0;
                searchedForward = false;
            }
            if (rawBackup && !processed && !leave) {
                // Keep the block layout: the chunk's place stays a hole.
                ++m_chunksSkipped;
                if (!m_out.SkipChunk()) {
                    m_outputFailed = true;
                    leave = true;
                }
            }
            if (leave) return;

            // Advance.
            const std::int64_t next = static_cast<std::int64_t>(chunkIndex) + step;
            if (next >= 0 && next <= static_cast<std::int64_t>(lastIndex)) {
                chunkIndex = static_cast<std::uint32_t>(next);
                continue;
            }
            if (searching) {
                // No chunk of the entry reached the target (its end time promised more than its
                // chunks hold): the seek ends here, or the next entry would send it back again.
                target = m_host.SeekTarget();
                if (target != 0) EndSeek(target, speed);
                searchTarget = 0;
                searchedForward = false;
            }
            if (step > 0 || backupMode) {
                if (cur + 1 >= list.size()) return;
                std::size_t n = cur + 1;
                if (list[n].entry == list[cur].entry) ++n;
                if (n >= list.size() || list[n].entry->Sequence() == 1) return;  // the recorder started over
                // Chunks lost at the end of one recording are no gap in the next one's streams.
                if (list[n].entry->FirstChunk() != list[cur].entry->LastChunk() + 1) m_gaps.NoteJump();
                cur = n;
                chunkIndex = 0;
                if (rawBackup) {
                    const std::uint32_t k = m_outputBlocks.load() + 1;
                    if (!m_out.BeginSlot(k)) {
                        m_outputFailed = true;
                        return;
                    }
                    m_outputBlocks = k;
                }
            } else {
                if (cur == 0) return;
                if (list[cur - 1].entry->LastChunk() + 1 != list[cur].entry->FirstChunk()) m_gaps.NoteJump();
                --cur;
                chunkIndex = LastIndex(*list[cur].entry);
            }
            nextEntry = true;
            break;
        }
        if (!nextEntry) return;
    }
}

}  // namespace vembra
