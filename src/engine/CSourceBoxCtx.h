#pragma once
// The source context: the producer end of the playback pipeline.
//
// It owns the opened medium of the current source (it is the CStoReader of that medium),
// the index of recordings on it and one reader thread that walks the recordings chunk by
// chunk in playback order, forwards or backwards, following seek requests:
//
//   read 16 KiB chunk -> check trailer -> vehicle data store (record ring slot, samples)
//                                      -> payload to the splitter of the trailer's channel
//
// The same thread runs backups: a raw backup copies whole chunks of selected entries into a
// ".sd" file instead of the splitters; a range run (AVI and data exports) feeds the splitters
// between two recorder times.
//
// Threads: the controlling thread (the engine's operations) calls everything public; the
// reader thread runs Run. The engine's shared scalars (playing flag, seek target, speed) are
// read once per chunk through ISourceHost, so a seek or speed change takes effect at the
// next chunk. The splitters and the stream clock are the reader thread's alone while it
// runs. The vehicle data store has its own lock.
//
// The reader never writes to the medium it reads.

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/CChannelSplitter.h"
#include "engine/SourceHost.h"
#include "pipeline/CMyThread.h"
#include "storage/BackupFile.h"
#include "storage/ChunkGapTracker.h"
#include "storage/MediumIndex.h"
#include "storage/SourceAddress.h"
#include "storage/StoReader.h"
#include "vehicle/VehicleDataStore.h"

namespace vembra {

// The thread base of source contexts: keeps the engine it belongs to.
class CSourceCtx : public CMyThread {
public:
    explicit CSourceCtx(ISourceHost& host) : m_host(host) {}
    ISourceHost& Host() const { return m_host; }

protected:
    ISourceHost& m_host;
};

// How the last backup run ended.
enum class BackupOutcome {
    None,  // no backup run yet
    Running,
    Completed,      // every selected chunk copied (or skipped as invalid), index written
    Stopped,        // stopped before the end; what was copied is indexed
    WriteFailed,    // a chunk or the index could not be written; the output was removed
    NothingCopied,  // no chunk of the selection read valid: no output is left (it would look
                    // like a backup of recordings that hold nothing)
};

class CSourceBoxCtx : public CSourceCtx, public CStoReader {
public:
    // Failed chunk reads are retried this often (1 ms apart) before the chunk is skipped.
    static constexpr int kReadRetries = 3;
    // The linear seek search reads forward only while the chunk index stays below this.
    static constexpr std::uint32_t kSeekSearchLimit = kMaxChunkIndex;
    // Waiting at the end of the recordings for a later seek, and while starting.
    static constexpr int kEndWaitMs = 10;

    explicit CSourceBoxCtx(ISourceHost& host);
    ~CSourceBoxCtx() override;

    // ---- Medium
    // Stops any run, closes the medium and stores the new source (not opened yet).
    void SetSource(const SourceAddress& source);
    const SourceAddress& Source() const { return m_source; }
    // The first entry of the recordings (the play list is a copy of them); loads the index
    // when the medium is not open. Nothing when the source cannot be read (see LoadResult()).
    // References stay valid until the medium is closed or reloaded.
    const ListedEntry* FirstEntry();
    // The entry after the given one, or nothing after the last.
    const ListedEntry* NextEntry(const ListedEntry* entry) const;
    const std::vector<ListedEntry>& AllEntries() const { return m_index->Entries(); }
    const CMediumIndex& Index() const { return *m_index; }
    const IndexLoadResult& LoadResult() const { return m_index->Result(); }
    // Stops (10 s), closes the medium and forgets its entries.
    void CloseMedium();

    // ---- Wiring (before a run)
    // The queues (and optional sinks) a channel's splitter feeds. A channel without a video
    // queue receives no payload; its trailers are still processed.
    void BindChannel(int channel, CVBuffer2* video, CABuffer2* audio, IAudioClockSink* audioSink = nullptr,
                     IAviUnitSink* aviSink = nullptr);
    void SetNotifySink(INotifySink* sink) { m_sink = sink; }

    // ---- Playback
    // Plays from an entry of the loaded index (nothing: the first one) at an event slot
    // (1-based; 0 = start of the entry). Refuses unplayable kinds and media that do not load.
    bool Play(const ListedEntry* entry, int startEvent);
    // Prepares the lists of the run and starts the reader thread.
    bool Start() override;
    // Stops the reader thread (finishing a backup output) and clears the lists of the run.
    bool Stop(int timeoutMs) override;
    unsigned Run() override;
    // Flushes the pipeline as for another entry (the engine's pause): the engine's audio
    // queues and pacers, the sample vectors and the stream clock. The reader thread does it at
    // its next chunk; without a reader it is done at once.
    void RequestChannelReset();

    // ---- Backups (the output is written as "<path>.part" and renamed when complete)
    // Raw backup of whole entries into a ".sd" file; card and backup-file sources only. False
    // (nothing written) for other kinds, an empty or over-long selection, an output that is
    // the source itself, or an output that cannot be created.
    bool StartEntryBackup(const std::string& outPath, const std::vector<const ListedEntry*>& entries);
    // Sets the range (recorder seconds, 0 = open) that the next run keeps to. A raw backup
    // with a range leaves holes where its entries' chunks lie outside it.
    void SetBackupRange(std::int64_t start, std::int64_t end);
    // A range run from an entry (exports through the engine's AVI or data output); card,
    // backup and stream files only.
    bool StartRangeRun(const ListedEntry* entry, int startEvent, std::int64_t start, std::int64_t end);
    bool BackupRunning() const { return m_backupRunning.load(); }
    BackupOutcome LastBackupOutcome() const { return m_outcome.load(); }
    // The system error of the last failed output operation (0 when none).
    int LastBackupError() const { return m_outError.load(); }
    // Chunk sequence of the chunk last read (the backup panel's progress).
    std::uint32_t CurrentChunkSequence() const { return m_chunkSequence.load(); }
    // Chunks written by the running or last raw backup, and chunk positions left as holes.
    std::uint64_t ChunksWritten() const { return m_chunksWritten.load(); }
    std::uint64_t ChunksSkipped() const { return m_chunksSkipped.load(); }
    // Output blocks begun by the running raw backup.
    std::uint32_t OutputBlocks() const { return m_outputBlocks.load(); }

    // ---- State for the engine and the panels
    CVehicleDataStore& DataStore() { return m_store; }
    // The current data record; its magic cleared when no reader thread exists.
    bool CurrentDataRecord(std::uint8_t* out) const;
    SharedStreamClock& StreamClock() { return m_clock; }
    // Recorder seconds of the chunk last read in sequence; 0 before the first.
    std::int64_t ChunkTime() const { return m_chunkTime.load(); }
    // Sequence of the entry the reader is on; 0 when none.
    std::uint32_t CurrentEntrySequence() const { return m_currentSequence.load(); }
    // The reader reached the end of the recordings and waits for a seek.
    bool AtEnd() const { return m_atEnd.load(); }
    // The splitter of a channel (the engine resets it when a decoder needs a key frame).
    CChannelSplitter& Splitter(int channel) { return m_splitters[static_cast<std::size_t>(channel)]; }

protected:
    // What the reader thread does with the splitters; overridden by tests to watch them.
    virtual bool DeliverChunk(int channel, const std::uint8_t* payload, const ChunkTrailer& record,
                              std::uint8_t* slot, int sampleIndex, double speed);
    virtual void ResetAllSplitters(double speed);
    virtual void ResetSplitter(int channel, double speed);
    // Chunks skipped while reading on took bytes of these channels (bit c = channel c).
    virtual void ResyncSplitters(std::uint8_t channels, double speed);
    // The trailer announced that the channel's camera stopped. False ends the walk.
    virtual bool CameraLost(int channel, double speed);
    virtual void QueueEndMarkers();
    // A data record was processed during playback (after position carry-over); slot and
    // sampleIndex locate it in the vehicle data store. Called under the store's lock.
    virtual void OnRecordProcessed(const ChunkTrailer& record, const std::uint8_t* slot, int sampleIndex);

private:
    class SplitterHostAdapter : public ISplitterHost {
    public:
        explicit SplitterHostAdapter(CSourceBoxCtx& ctx) : m_ctx(ctx) {}
        bool IsSourceRunning() const override { return m_ctx.IsRunning(); }
        bool IsPlaying() const override { return m_ctx.m_host.IsPlaying(); }
        double PresentedSpeed() const override { return m_ctx.m_host.PresentedSpeed(); }
        bool WantsDeltaFrames(int channel) const override { return m_ctx.m_host.WantsDeltaFrames(channel); }
        bool IsAudioEnabled(int channel) const override { return m_ctx.m_host.IsAudioEnabled(channel); }
        bool IsBackupRunning() const override { return m_ctx.m_backupRunning.load(); }
        bool IsDataExportRunning() const override { return m_ctx.m_host.IsDataExportRunning(); }
        bool IsDecodingExportRunning() const override { return m_ctx.m_host.IsDecodingExportRunning(); }
        bool IsAviChannelSelected(int channel) const override {
            return m_ctx.m_host.IsAviChannelSelected(channel);
        }
        void AddChannelBytes(int channel, int bytes) override {
            m_ctx.m_host.AddChannelBytes(channel, bytes);
        }
        void AdoptPresentationTime() override { m_ctx.m_host.AdoptPresentationTime(); }
        void NoteAudioStream(std::uint32_t frameType) override { m_ctx.m_host.NoteAudioStream(frameType); }
        void RestartPlaybackClock(std::int64_t t) override { m_ctx.m_host.RestartPlaybackClock(t); }
        void NotifyDataUpdate() override { m_ctx.Notify(kMsgDataUpdate, 0); }

    private:
        CSourceBoxCtx& m_ctx;
    };

    struct ChannelBinding {
        CVBuffer2* video = nullptr;
        CABuffer2* audio = nullptr;
        IAudioClockSink* audioSink = nullptr;
        IAviUnitSink* aviSink = nullptr;
    };

    // Reads chunk k of an entry into m_chunk, retrying a failed read; false when it stays unreadable.
    bool ReadChunkAt(const ListedEntry& entry, std::uint32_t chunkIndex);
    // A seek inside an entry: the chunk to read next, found by bisection over the chunk
    // times. Forwards the first chunk closed at or after the target, backwards the last one
    // closed at or before it. False when a chunk on the way is unreadable or not the
    // entry's own: the linear search then goes on from where it is.
    // The seek to target has found its place: queues emptied, then the target cleared.
    void EndSeek(std::int64_t target, double speed);
    bool BisectSeek(const ListedEntry& entry, std::uint32_t lastIndex, std::int64_t target, bool forward,
                    std::uint32_t& found);
    // Index in the walked list of the entry with this sequence, or -1.
    int FindInWalked(const IndexEntry* entry) const;
    void Notify(std::uint32_t message, std::int64_t value);
    // Ends the raw output: index area, card header copy, rename (or removal on failure).
    void FinishBackupOutput(bool failed);
    void ReleaseRun();
    bool ReadyMedium();
    // Walks the walked list from (cur, chunkIndex) entry by entry and chunk by chunk, following
    // seeks, and returns when the walk is left: at the end (or start) of the list, when the
    // source is stopped, or when a chunk cannot be handed on or written. Run then decides
    // between the end of a backup and waiting at the end of the recordings. rawBackup and
    // backupMode are as decided at the start of the run.
    void WalkEntries(std::size_t& cur, std::uint32_t& chunkIndex, std::int64_t& reference, bool rawBackup,
                     bool backupMode);
    // Whether the output is the medium being read (same file).
    bool IsSourceFile(const std::string& path) const;
    // Reader thread (or no thread): the reset of RequestChannelReset.
    void ResetChannelsForNewEntry();

    SourceAddress m_source;
    std::unique_ptr<CMediumIndex> m_index;  // over this reader; rebuilt when the medium closes
    SplitterHostAdapter m_splitterHost{*this};
    CVehicleDataStore m_store;
    SharedStreamClock m_clock;
    std::array<CChannelSplitter, kChannelCount> m_splitters;
    CChunkGapTracker m_gaps;  // reader thread: chunks skipped while reading on
    std::array<ChannelBinding, kChannelCount> m_bindings;
    INotifySink* m_sink = nullptr;

    // --- Set by the controlling thread before Start, read by the reader thread after.
    std::vector<ListedEntry> m_playList;         // copy of all entries, made on start
    std::vector<ListedEntry> m_backupSelection;  // entries of a raw backup
    const IndexEntry* m_startEntry = nullptr;    // the entry to start at
    int m_startEvent = 0;                        // 1-based event slot; 0 = start of the entry
    std::int64_t m_rangeStart = 0;               // recorder seconds, 0 = not set
    std::int64_t m_rangeEnd = 0;
    std::string m_outPath;      // final name of the raw backup output
    std::string m_outPartPath;  // what is written until the backup completes
    CBackupWriter m_out;        // the backup output (the second reader of the medium's layout)
    bool m_outWithHeader = false;

    // --- Reader thread only while it runs.
    AlignedBuffer m_chunk;  // one 16 KiB chunk
    std::vector<ListedEntry>* m_walked = nullptr;
    bool m_outputFailed = false;

    // --- Read by any thread.
    std::atomic<bool> m_backupRunning{false};
    std::atomic<BackupOutcome> m_outcome{BackupOutcome::None};
    std::atomic<std::uint32_t> m_chunkSequence{0};
    std::atomic<std::uint64_t> m_chunksWritten{0};
    std::atomic<std::uint64_t> m_chunksSkipped{0};
    std::atomic<std::uint32_t> m_outputBlocks{0};
    std::atomic<std::int64_t> m_chunkTime{0};
    std::atomic<std::uint32_t> m_currentSequence{0};
    std::atomic<bool> m_atEnd{false};
    std::atomic<bool> m_starting{false};
    std::atomic<int> m_outError{0};
    std::atomic<bool> m_resetRequested{false};
};

}  // namespace vembra
