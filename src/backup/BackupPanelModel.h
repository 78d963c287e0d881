#pragma once
// The logic of the source and backup panel, without any window: which source is open, the
// record list (spans with their event codes, the event filter), the channel choice, the
// backup file names and the backup runs with their progress. The panel (CDiskDlg) shows
// what this class holds and forwards the user's choices to it; the command line could drive
// it the same way.
//
// Times: every row and range time is in recorder seconds (the recorder's wall clock read as
// UTC), the clock the engine seeks and copies by; texts show that clock as it stands.
//
// Backups run through the engine's source context, one copy at a time:
//   RAW:  one multi-entry copy into a ".sd" file (selected rows' entries, or every entry
//         that overlaps the time range);
//   AVI:  one time-range copy per selected row, or one over the time range, each into
//         "<name>-Cam.avi" (the AVI export writes "<name>-Cam1.avi" ... per channel);
//   per-span files: one RAW copy per listed row into "<prefix>_<row start>.sd".
// A worker thread starts the copies one after the other and waits for each to end; the
// first copy is started on the caller's thread, so a refusal is known at once.
//
// Threads: everything public is for the controlling (user-interface) thread except
// Progress(), Busy() and Result(), which any thread may call.

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "engine/CSourceBoxCtx.h"
#include "storage/MediumIndex.h"

namespace vembra {

class CIbpCtrl;

// What the panel uses of the engine. CEnginePanelPort passes each call to the engine's flat
// operations; tests wrap it to watch the calls.
class IPanelEngine {
public:
    virtual ~IPanelEngine() = default;
    // Stops whatever plays, closes the medium and stores the address; returns its kind.
    // salvage: the medium is read through the salvage load (damaged header or index).
    virtual int SetSourceAddress(const std::string& address, bool salvage = false) = 0;
    virtual const ListedEntry* FirstEntry() = 0;
    virtual const ListedEntry* NextEntry(const ListedEntry* entry) = 0;
    // The loaded index (valid after FirstEntry returned an entry).
    virtual const CMediumIndex& Index() = 0;
    // The file or device the source context reads.
    virtual std::string SourcePath() = 0;
    virtual bool BackUpEntries(const std::string& out, const std::vector<const ListedEntry*>& entries) = 0;
    virtual bool BackUpRange(const std::string& out, const ListedEntry* entry, int startEvent,
                             std::int64_t start, std::int64_t end) = 0;
    virtual void SetAviChannel(int channel, bool on, int option) = 0;
    virtual void Stop() = 0;
    // A copy is still running (the reader thread has not ended).
    virtual bool CopyRunning() = 0;
    virtual BackupOutcome LastOutcome() = 0;
    // Why the last AVI export failed ("" when it succeeded); read after the copy ended.
    virtual std::string LastExportError() = 0;
    virtual std::uint32_t CurrentChunkSequence() = 0;
    // Recorder seconds of the chunk last read.
    virtual std::int64_t ChunkTime() = 0;
};

class CEnginePanelPort : public IPanelEngine {
public:
    explicit CEnginePanelPort(CIbpCtrl& engine) : m_engine(engine) {}
    int SetSourceAddress(const std::string& address, bool salvage = false) override;
    const ListedEntry* FirstEntry() override;
    const ListedEntry* NextEntry(const ListedEntry* entry) override;
    const CMediumIndex& Index() override;
    std::string SourcePath() override;
    bool BackUpEntries(const std::string& out, const std::vector<const ListedEntry*>& entries) override;
    bool BackUpRange(const std::string& out, const ListedEntry* entry, int startEvent, std::int64_t start,
                     std::int64_t end) override;
    void SetAviChannel(int channel, bool on, int option) override;
    void Stop() override;
    bool CopyRunning() override;
    BackupOutcome LastOutcome() override;
    std::string LastExportError() override;
    std::uint32_t CurrentChunkSequence() override;
    std::int64_t ChunkTime() override;

private:
    CIbpCtrl& m_engine;
};

enum class SourceChoice { Removable = 0, BackupFile = 1, LocalDisk = 2 };
enum class BackupFormat { Raw = 0, Avi = 1 };
enum class NamingRule { RecordTime = 0, BackupTime = 1 };

// One row of the record list: a span of index entries.
struct PanelRow {
    int number = 0;                           // 1-based
    std::vector<const ListedEntry*> entries;  // the span, first entry first
    const ListedEntry* following = nullptr;   // the entry after the span
    std::int64_t start = 0;                   // recorder seconds
    std::int64_t end = 0;
    int eventCode = 1;
    std::string eventName;
    std::string StartText() const;  // "%Y-%m-%d %H:%M:%S"
    std::string EndText() const;
    std::string DurationText() const;  // "%02lld:%02d:%02d"
};

// The event filter after a click on the "EVENT TYPE" title: (filter + 1) mod 7, repeated
// (at most 8 times) while the list would be empty. isEmpty tells whether a filter lists nothing.
int NextEventFilter(int filter, const std::function<bool(int)>& isEmpty);

// "%Y-%m-%d_%H-%M-%S" of recorder seconds (or of local seconds for the backup-time rule).
std::string BackupTimeStamp(std::int64_t seconds);
// The backup file name: by record time start + "_<duration>.sd"; by backup time the local
// time now + ".sd"; for AVI ".sd" becomes "-Cam.avi".
std::string BackupFileName(NamingRule rule, BackupFormat format, std::int64_t start, std::int64_t end,
                           std::int64_t nowLocal);
// The files an AVI copy to "<name>-Cam.avi" writes first for each channel ("<name>-Cam1.avi").
std::vector<std::string> AviChannelFiles(const std::string& aviPath, const std::array<bool, 8>& channels);

// One copy of a backup run.
struct BackupJob {
    std::string path;                                 // output (".sd", or "-Cam.avi" for AVI)
    std::vector<const ListedEntry*> entries;          // RAW: the entries to copy
    const ListedEntry* rangeEntry = nullptr;          // AVI: the entry the range starts in
    std::int64_t start = 0, end = 0;                  // AVI: the range; RAW: the entries' span
    std::uint32_t lowestChunk = 0, highestChunk = 0;  // RAW progress bounds
    bool avi = false;
    std::array<bool, 8> channels{};  // AVI: the channels exported (as chosen when planned)
    int row = 0;                     // row number for per-row runs (0: not per row)
};

enum class PlanStatus {
    Ok,
    NoFolder,         // the backup folder is empty: nothing happens
    InvalidTime,      // "Please select valid time"
    NothingSelected,  // "Please select valid time, and check some items"
    NoSource,         // no source open
    FolderOnSource,   // the backup folder lies on the medium being read
    FilesExist,       // outputs exist (listed); run with overwrite to replace them
};

struct BackupPlan {
    PlanStatus status = PlanStatus::Ok;
    std::vector<BackupJob> jobs;
    std::vector<std::string> existing;  // outputs that already exist
    std::string path;                   // the (first) output path, shown in messages
    BackupFormat format = BackupFormat::Raw;
};

struct BackupRequest {
    std::string folder;
    BackupFormat format = BackupFormat::Raw;
    NamingRule naming = NamingRule::RecordTime;
    std::vector<int> selectedRows;    // indices into Rows(), in list order
    std::int64_t start = 0, end = 0;  // the pickers (recorder seconds)
    bool overwrite = false;           // the user agreed to replace existing files
};

enum class RunState { Idle, Running, Completed, Failed, Cancelled };

struct BackupResult {
    RunState state = RunState::Idle;
    std::vector<std::string> written;  // outputs completed
    std::string failedPath;            // the output that failed
    std::string error;                 // why it failed, when the engine said
    int job = 0, jobCount = 0;         // 1-based job being copied
};

class CBackupPanelModel {
public:
    // Entries a RAW backup file holds at most.
    static constexpr std::size_t kMaxRawEntries = 4096;
    // How often the worker looks whether a copy ended.
    static constexpr int kPollMs = 10;

    explicit CBackupPanelModel(IPanelEngine& engine);
    // Cancels a running backup and waits for it: the engine must still exist then.
    ~CBackupPanelModel();
    CBackupPanelModel(const CBackupPanelModel&) = delete;
    CBackupPanelModel& operator=(const CBackupPanelModel&) = delete;

    // ---- Sources (each rebuilds the list; false when the source has no recordings)
    // A card in the drive table: "car2://N".
    bool OpenCard(int drive);
    // A backup file; an empty path or one not ending in ".sd" is refused without opening.
    bool OpenBackupFile(const std::string& path);
    // A local source by path: a block device or image in the drive table (opened as a
    // card), a ".sd", ".ts" or ".idx" file, or a folder on a card's file system (its disk).
    bool OpenPath(const std::string& path);
    // The source whose open failed last (or the open one) again, through the salvage load:
    // what a damaged card or backup still holds. False when it finds no recordings either.
    bool OpenSalvaged();
    // The list comes from the salvage load.
    bool Salvaged() const { return m_salvaged; }
    void Close();
    const std::string& Address() const { return m_address; }
    int Kind() const { return m_kind; }
    // Drive number of an open card, -1 otherwise.
    int CardDrive() const { return m_cardDrive; }
    // Why the last open failed (one line), empty when it did not.
    const std::string& OpenError() const { return m_openError; }

    // ---- The record list
    void SetDayBase(std::int64_t dayBase) { m_dayBase = dayBase; }
    std::int64_t DayBase() const { return m_dayBase; }
    int Filter() const { return m_filter; }
    // Sets the filter and rebuilds the list.
    void SetFilter(int filter);
    // Advances the filter as a click on the title does; returns the new filter.
    int CycleFilter();
    void Rebuild();
    const std::vector<PanelRow>& Rows() const { return m_rows; }
    // The last row that starts at or before a recorder time (the current record), or -1.
    int RowAt(std::int64_t seconds) const;

    // ---- Channels
    // Channels seen in the first chunks of the first entry (1..8; 0 before a source is open).
    int RecordingChannels() const { return m_channels; }
    void SetRecordingChannels(int channels) { m_channels = channels; }
    void SetChannel(int channel, bool video, bool audio);
    bool ChannelVideo(int channel) const { return m_video[static_cast<std::size_t>(channel)]; }
    bool ChannelAudio(int channel) const { return m_audio[static_cast<std::size_t>(channel)]; }

    // ---- Backup
    // The range and names of a backup as the "Backup" button would run it; nothing starts.
    // nowLocal: local time now (seconds as if UTC) for the backup-time rule.
    BackupPlan Plan(const BackupRequest& request, std::int64_t nowLocal) const;
    // One RAW file per listed row: "<prefix>_%Y-%m-%d_%H-%M-%S.sd".
    BackupPlan PlanPerRowFiles(const std::string& prefix, bool overwrite) const;
    // Starts a planned run (status Ok); false when busy or the engine refused the first copy
    // (nothing written then).
    bool Start(const BackupPlan& plan);
    // Stops the running copy; its output is removed.
    void Cancel();
    bool Busy() const { return m_busy.load(); }
    // 0..100 of the running job: RAW by chunk sequence, AVI by chunk time, each to 90; 100
    // once the run ended.
    int Progress() const;
    BackupResult Result() const;
    // Waits for the worker to end (tests and shutdown).
    void Wait();

    // ---- Search: the ".sd" file of a folder whose rows hold a time; it stays open. When
    // none does, the source open before is opened again.
    std::optional<std::string> Search(const std::string& folder, std::int64_t seconds);

private:
    bool OpenAddress(const std::string& address, int cardDrive, bool salvage = false);
    int DetectChannels();
    std::vector<const ListedEntry*> RowEntries(std::size_t row) const;
    void RunJobs(std::vector<BackupJob> jobs, bool firstStarted);
    bool StartJob(const BackupJob& job);
    void ApplyChannels(bool avi);
    bool FolderOnSource(const std::string& folder) const;

    IPanelEngine& m_engine;
    std::string m_address;
    int m_kind = 0;
    int m_cardDrive = -1;
    bool m_salvaged = false;
    std::string m_openError;
    std::int64_t m_dayBase = 0;
    int m_filter = 0;
    std::vector<PanelRow> m_rows;
    int m_channels = 0;
    std::array<bool, 8> m_video{};
    std::array<bool, 8> m_audio{};

    std::thread m_worker;
    std::atomic<bool> m_busy{false};
    std::atomic<bool> m_cancel{false};
    // --- guarded by m_resultLock (worker writes, any thread reads)
    mutable std::mutex m_resultLock;
    BackupResult m_result;
    BackupJob m_current;
};

}  // namespace vembra
