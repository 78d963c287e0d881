/*
 * Implements the source and backup panel model. CEnginePanelPort forwards each panel call to the
 * engine's flat Ibp operations or to its source context. Small helpers format row times, backup
 * file names and the per-channel AVI names. CBackupPanelModel opens a source through OpenAddress,
 * which loads the index, detects channels and rebuilds the rows, then turns a request into a
 * BackupPlan of jobs. Start runs the first job on the caller's thread and hands every job to a
 * worker thread, which polls the engine until each copy ends. The worker and readers share
 * m_result and m_current under m_resultLock, with m_busy and m_cancel as atomics.
 */
#include "backup/BackupPanelModel.h"

#include <algorithm>
#include <chrono>
#include <ctime>
#include <filesystem>
#include <set>

#include "engine/IbpApi.h"
#include "platform/DeviceLists.h"
#include "storage/CivilTime.h"
#include "storage/DriveTable.h"
#include "storage/RecordList.h"

namespace vembra {
namespace fs = std::filesystem;

// ---- Engine port ---------------------------------------------------------------------------

int CEnginePanelPort::SetSourceAddress(const std::string& address, bool salvage) {
    return IbpSetSourceAddress(&m_engine, address.c_str(), salvage);
}
const ListedEntry* CEnginePanelPort::FirstEntry() {
    return IbpFirstEntry(&m_engine);
}
const ListedEntry* CEnginePanelPort::NextEntry(const ListedEntry* entry) {
    return IbpNextEntry(&m_engine, entry);
}
const CMediumIndex& CEnginePanelPort::Index() {
    return m_engine.Source().Index();
}
std::string CEnginePanelPort::SourcePath() {
    return m_engine.Source().Path();
}
bool CEnginePanelPort::BackUpEntries(const std::string& out, const std::vector<const ListedEntry*>& entries) {
    return IbpBackUpEntries(&m_engine, out, entries);
}
bool CEnginePanelPort::BackUpRange(const std::string& out, const ListedEntry* entry, int startEvent,
                                   std::int64_t start, std::int64_t end) {
    return IbpBackUpRange(&m_engine, out, entry, startEvent, start, end);
}
void CEnginePanelPort::SetAviChannel(int channel, bool on, int option) {
    IbpSetAviChannel(&m_engine, channel, on, option);
}
void CEnginePanelPort::Stop() {
    IbpStop(&m_engine);
}
bool CEnginePanelPort::CopyRunning() {
    // A copy counts as running while the source context still has its live reader thread; RunJobs
    // polls this to learn when a job ended.
    return m_engine.Source().HasLiveThread();
}
BackupOutcome CEnginePanelPort::LastOutcome() {
    return m_engine.Source().LastBackupOutcome();
}
std::string CEnginePanelPort::LastExportError() {
    return IbpLastBackupError(&m_engine);
}
std::uint32_t CEnginePanelPort::CurrentChunkSequence() {
    return m_engine.Source().CurrentChunkSequence();
}
std::int64_t CEnginePanelPort::ChunkTime() {
    return m_engine.Source().ChunkTime();
}

// ---- Texts and names -----------------------------------------------------------------------

namespace {

// The size test comes first so the compare offset never wraps below zero; e.g. "a.sd" against
// ".sd" compares 3 characters from offset 1.
bool EndsWith(const std::string& s, std::string_view tail) {
    return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

std::string JoinPath(const std::string& folder, const std::string& name) {
    return (fs::path(folder) / name).string();
}

// Removes a file and its unfinished ".part" companion; missing files are fine.
void RemoveOutput(const std::string& path) {
    std::error_code ec;
    fs::remove(path, ec);
    fs::remove(path + ".part", ec);
}

}  // namespace

std::string PanelRow::StartText() const {
    return FormatUtc(start, "%Y-%m-%d %H:%M:%S");
}
std::string PanelRow::EndText() const {
    return FormatUtc(end, "%Y-%m-%d %H:%M:%S");
}
std::string PanelRow::DurationText() const {
    return FormatSpan(end - start);
}

// If every filter is empty the loop runs all 8 steps and lands one past the start: starting at 3
// it visits 4,5,6,0,1,2,3,4 and returns 4. Otherwise it returns the first following code whose
// list is non-empty, e.g. 6 moves to 0 when 0 lists something.
int NextEventFilter(int filter, const std::function<bool(int)>& isEmpty) {
    // Seven codes take part (0 = all, 1..6); eight steps always come back round to a
    // filter that lists something whenever any does.
    for (int step = 0; step < 8; ++step) {
        filter = (filter + 1) % 7;
        if (!isEmpty(filter)) break;
    }
    return filter;
}

std::string BackupTimeStamp(std::int64_t seconds) {
    return FormatUtc(seconds, "%Y-%m-%d_%H-%M-%S");
}

std::string BackupFileName(NamingRule rule, BackupFormat format, std::int64_t start, std::int64_t end,
                           std::int64_t nowLocal) {
    std::string name;
    if (rule == NamingRule::BackupTime) {
        name = BackupTimeStamp(nowLocal) + ".sd";
    } else {
        // The duration is end minus start in whole seconds, cut to int; a span of 3600 seconds
        // gives "<stamp>_3600.sd".
        name = BackupTimeStamp(start) + "_" + std::to_string(static_cast<int>(end - start)) + ".sd";
    }
    // Drops the three characters of ".sd" and appends "-Cam.avi", so "<stamp>_3600.sd" becomes
    // "<stamp>_3600-Cam.avi".
    if (format == BackupFormat::Avi) name = name.substr(0, name.size() - 3) + "-Cam.avi";
    return name;
}

std::vector<std::string> AviChannelFiles(const std::string& aviPath, const std::array<bool, 8>& channels) {
    std::vector<std::string> files;
    // Only a trailing ".avi" is stripped; channels are numbered from 1, so with channels 0 and 2
    // on, "x-Cam.avi" yields "x-Cam1.avi" and "x-Cam3.avi".
    const std::string base = EndsWith(aviPath, ".avi") ? aviPath.substr(0, aviPath.size() - 4) : aviPath;
    for (int ch = 0; ch < 8; ++ch)
        if (channels[static_cast<std::size_t>(ch)]) files.push_back(base + std::to_string(ch + 1) + ".avi");
    return files;
}

// ---- Model ---------------------------------------------------------------------------------

CBackupPanelModel::CBackupPanelModel(IPanelEngine& engine) : m_engine(engine) {
    // Every channel starts chosen with both picture and sound.
    m_video.fill(true);
    m_audio.fill(true);
}

CBackupPanelModel::~CBackupPanelModel() {
    // The worker is cancelled, then joined, so it no longer calls the engine or writes members
    // once the model is gone.
    if (m_busy.load()) Cancel();
    Wait();
}

// Refused while a run is busy because the copy uses the engine's source context. The address is
// stored even when the open fails, which is what lets OpenSalvaged retry it. Rows and the error
// are cleared first so a failure leaves an empty list.
bool CBackupPanelModel::OpenAddress(const std::string& address, int cardDrive, bool salvage) {
    if (m_busy.load()) return false;
    m_rows.clear();
    m_openError.clear();
    m_address = address;
    m_cardDrive = cardDrive;
    m_channels = 0;
    m_salvaged = salvage;
    m_kind = m_engine.SetSourceAddress(address, salvage);
    // No first entry means nothing loaded: the index's load detail is preferred as the message,
    // and kind 0 marks "no source" for every other method.
    if (m_engine.FirstEntry() == nullptr) {
        const IndexLoadResult& r = m_engine.Index().Result();
        m_openError = !r.detail.empty() ? r.detail : "no recordings on " + address;
        m_kind = 0;
        return false;
    }
    // Channels are detected before Rebuild, and only after a successful load, since detection
    // reads the first entry's chunks.
    m_channels = DetectChannels();
    Rebuild();
    return true;
}

bool CBackupPanelModel::OpenCard(int drive) {
    if (drive < 0 || drive >= kMaxDrives) return false;
    return OpenAddress("car2://" + std::to_string(drive), drive);
}

bool CBackupPanelModel::OpenSalvaged() {
    if (m_address.empty()) return false;
    // The address is copied because OpenAddress overwrites m_address, the member an argument
    // passed by reference would alias.
    const std::string address = m_address;
    return OpenAddress(address, m_cardDrive, true);
}

bool CBackupPanelModel::OpenBackupFile(const std::string& path) {
    if (path.empty() || !EndsWith(path, ".sd")) return false;
    return OpenAddress(path, -1);
}

// Extensions decide first; any other path is taken as a device or image, or as a folder whose
// whole disk is looked up. A failed directory test is treated as "not a folder". Only this path
// resets the filter to 0 before opening.
bool CBackupPanelModel::OpenPath(const std::string& path) {
    if (path.empty()) return false;
    if (EndsWith(path, ".sd")) return OpenBackupFile(path);
    if (EndsWith(path, ".ts") || EndsWith(path, ".idx")) return OpenAddress(path, -1);
    std::error_code ec;
    std::string device = path;
    if (fs::is_directory(path, ec)) {
        // A folder of a card's file system: the card is the disk that holds it.
        device = WholeDiskOf(path);
        if (device.empty()) {
            m_openError = "no disk holds " + path;
            return false;
        }
    }
    // Attach returns a negative drive when no slot is free.
    const int drive = CDriveTable::Instance().Attach(device);
    if (drive < 0) {
        m_openError = "the drive table is full";
        return false;
    }
    m_filter = 0;
    return OpenCard(drive);
}

void CBackupPanelModel::Close() {
    // Ignored while a run is busy. An empty address makes the engine stop and close the medium.
    // The filter and the last open error are kept.
    if (m_busy.load()) return;
    m_engine.SetSourceAddress("");
    m_rows.clear();
    m_address.clear();
    m_salvaged = false;
    m_kind = 0;
    m_cardDrive = -1;
    m_channels = 0;
}

// Reads up to 64 chunk trailers of the first entry straight from the medium and returns the
// highest valid channel byte plus one. Chunk bytes 0,1,2,3 repeating give 4. When the medium
// cannot be opened, the buffer cannot be sized or no trailer is valid, it falls back to
// kChannelCount.
int CBackupPanelModel::DetectChannels() {
    // The chunks of one block run over all channels in turn: a few dozen trailers show them.
    constexpr std::uint32_t kChunksLooked = 64;
    const ListedEntry* first = m_engine.FirstEntry();
    if (first == nullptr) return 0;
    CStoReader reader;
    // Cards open by drive number; backup and stream files open by the engine's source path; any
    // other kind is not opened and takes the fallback.
    const bool open = m_kind == kSourceCard ? reader.OpenPhysicalDrive(m_cardDrive, StoAccess::Read)
                      : m_kind == kSourceBackup || m_kind == kSourceStreamFile
                          ? reader.OpenFile(m_engine.SourcePath(), StoAccess::Read)
                          : false;
    if (!open) return kChannelCount;
    AlignedBuffer trailer;
    if (!trailer.Resize(kRecordSize)) return kChannelCount;
    const std::uint32_t count =
        std::min(kChunksLooked, first->entry->LastChunk() - first->entry->FirstChunk() + 1);
    int channels = 0;
    for (std::uint32_t k = 0; k < count; ++k) {
        const std::uint64_t at = CMediumIndex::ChunkPosition(*first, k) + kTrailerOffset;
        // A failed seek or read ends the scan but keeps the channels found so far; a trailer that
        // fails the card-id check is only skipped.
        if (!reader.Seek(static_cast<std::int64_t>(at)) || !reader.Read(trailer.data(), kRecordSize)) break;
        if (!TrailerValid(trailer.data(), first->entry->CardId())) continue;
        const int ch = trailer.data()[trailer_off::kChannel];
        // Channel bytes at or above kChannelCount are ignored.
        if (ch < kChannelCount) channels = std::max(channels, ch + 1);
    }
    return channels > 0 ? channels : kChannelCount;
}

void CBackupPanelModel::SetFilter(int filter) {
    m_filter = filter;
    Rebuild();
}

int CBackupPanelModel::CycleFilter() {
    // With no source open the filter stays as it is. Each filter tried builds a full record list
    // to test emptiness.
    if (m_kind == 0) return m_filter;
    m_filter =
        NextEventFilter(m_filter, [this](int f) { return BuildRecordList(m_engine.Index(), f).empty(); });
    Rebuild();
    return m_filter;
}

// Rows are numbered from 1 in list order. A missing start becomes 0 and a missing end becomes the
// start, giving a zero duration.
void CBackupPanelModel::Rebuild() {
    m_rows.clear();
    if (m_kind == 0) return;
    for (const RecordRow& r : BuildRecordList(m_engine.Index(), m_filter)) {
        PanelRow row;
        row.number = static_cast<int>(m_rows.size()) + 1;
        row.entries = r.entries;
        row.following = r.following;
        row.start = r.start.value_or(0);
        row.end = r.end.value_or(row.start);
        row.eventCode = r.eventCode;
        row.eventName = std::string(r.eventName);
        m_rows.push_back(std::move(row));
    }
}

int CBackupPanelModel::RowAt(std::int64_t seconds) const {
    // Scans from the last row back. With starts 100, 200 and 300, time 250 gives index 1 and time
    // 50 gives -1.
    for (std::size_t i = m_rows.size(); i-- > 0;)
        if (m_rows[i].start <= seconds) return static_cast<int>(i);
    return -1;
}

void CBackupPanelModel::SetChannel(int channel, bool video, bool audio) {
    // Out-of-range channels are ignored.
    if (channel < 0 || channel >= kChannelCount) return;
    m_video[static_cast<std::size_t>(channel)] = video;
    // Sound goes with a picture only.
    m_audio[static_cast<std::size_t>(channel)] = video && audio;
}

// The row must index m_rows and hold at least one entry. The walk follows the index, not the list,
// so entries hidden by the filter between two rows are included; the last row runs to the end of
// the index.
std::vector<const ListedEntry*> CBackupPanelModel::RowEntries(std::size_t row) const {
    // A row brings its first entry and every entry up to the next listed row's first one.
    std::vector<const ListedEntry*> out;
    const ListedEntry* stop = row + 1 < m_rows.size() ? m_rows[row + 1].entries.front() : nullptr;
    for (const ListedEntry* e = m_rows[row].entries.front(); e != nullptr && e != stop;
         e = m_engine.Index().Next(e))
        out.push_back(e);
    return out;
}

bool CBackupPanelModel::FolderOnSource(const std::string& folder) const {
    // Only an open card backed by a real device is checked; images and files return false.
    if (m_kind != kSourceCard) return false;
    const auto drive = CDriveTable::Instance().Drive(m_cardDrive);
    if (!drive || drive->isImage) return false;
    // The folder may not exist yet: look at the nearest folder that does.
    fs::path p = fs::absolute(folder);
    std::error_code ec;
    // The loop stops at the first existing ancestor, or at the root, where the parent equals the
    // path.
    while (!p.empty() && !fs::exists(p, ec) && p.has_parent_path() && p.parent_path() != p)
        p = p.parent_path();
    return WholeDiskOf(p.string()) == drive->path;
}

namespace {

// The bounds start inverted, so an empty entry list leaves highest below lowest and Progress
// reports 0. Entries with chunks 5..9 and 20..30 give 5 and 30.
void AddRawBounds(BackupJob& job) {
    job.lowestChunk = 0xFFFFFFFF;
    job.highestChunk = 0;
    for (const ListedEntry* e : job.entries) {
        job.lowestChunk = std::min(job.lowestChunk, e->entry->FirstChunk());
        job.highestChunk = std::max(job.highestChunk, e->entry->LastChunk());
    }
}

// Outputs of one run must not share a name (rows named by the same backup second would
// otherwise overwrite each other): later ones get "_2", "_3" before the ending.
void MakeNamesUnique(std::vector<BackupJob>& jobs) {
    std::set<std::string> used;
    for (BackupJob& j : jobs) {
        const std::string ending = j.avi ? "-Cam.avi" : ".sd";
        // Each path must end in its format's ending, as BackupFileName and PlanPerRowFiles build
        // them. Three jobs named "a.sd" become "a.sd", "a_2.sd" and "a_3.sd".
        const std::string stem = j.path.substr(0, j.path.size() - ending.size());
        std::string path = j.path;
        for (int n = 2; used.count(path) != 0; ++n) {
            path = stem;
            path += "_" + std::to_string(n);
            path += ending;
        }
        used.insert(path);
        j.path = path;
    }
}

}  // namespace

// The checks run in order: folder, source, folder on the source. Selected rows are then cut to
// valid indices, sorted and de-duplicated. With two or more rows AVI gets one job per row, while
// RAW gets one job over all their entries, named from the first row's start to the last row's end.
// With fewer than two, the picker range is used.
BackupPlan CBackupPanelModel::Plan(const BackupRequest& request, std::int64_t nowLocal) const {
    BackupPlan plan;
    plan.format = request.format;
    const bool avi = request.format == BackupFormat::Avi;
    if (request.folder.empty()) {
        plan.status = PlanStatus::NoFolder;
        return plan;
    }
    if (m_kind == 0) {
        plan.status = PlanStatus::NoSource;
        return plan;
    }
    if (FolderOnSource(request.folder)) {
        plan.status = PlanStatus::FolderOnSource;
        return plan;
    }
    std::vector<int> selected;
    for (int r : request.selectedRows)
        if (r >= 0 && r < static_cast<int>(m_rows.size())) selected.push_back(r);
    std::sort(selected.begin(), selected.end());
    selected.erase(std::unique(selected.begin(), selected.end()), selected.end());

    // A single selected row counts like none: the backup follows the picker range.
    if (selected.size() >= 2) {
        const PanelRow& first = m_rows[static_cast<std::size_t>(selected.front())];
        const PanelRow& last = m_rows[static_cast<std::size_t>(selected.back())];
        if (avi) {
            for (int r : selected) {
                const PanelRow& row = m_rows[static_cast<std::size_t>(r)];
                BackupJob job;
                job.avi = true;
                job.channels = m_video;
                job.row = row.number;
                job.path = JoinPath(request.folder, BackupFileName(request.naming, request.format, row.start,
                                                                   row.end, nowLocal));
                job.rangeEntry = row.entries.front();
                job.start = row.start;
                job.end = row.end;
                plan.jobs.push_back(std::move(job));
            }
        } else {
            BackupJob job;
            job.path = JoinPath(request.folder, BackupFileName(request.naming, request.format, first.start,
                                                               last.end, nowLocal));
            // Rows can share index entries, so the set keeps each IndexEntry once; past
            // kMaxRawEntries further entries are dropped.
            std::set<const IndexEntry*> seen;
            for (int r : selected)
                for (const ListedEntry* e : RowEntries(static_cast<std::size_t>(r)))
                    if (job.entries.size() < kMaxRawEntries && seen.insert(e->entry).second)
                        job.entries.push_back(e);
            if (job.entries.empty()) {
                plan.status = PlanStatus::NothingSelected;
                return plan;
            }
            job.start = first.start;
            job.end = last.end;
            AddRawBounds(job);
            plan.jobs.push_back(std::move(job));
        }
    } else {
        // The range must be non-empty and lie inside the listed span; with rows covering 100..500,
        // a request of 50..200 gives InvalidTime.
        if (request.start >= request.end || m_rows.empty() || request.start < m_rows.front().start ||
            request.end > m_rows.back().end) {
            plan.status = PlanStatus::InvalidTime;
            return plan;
        }
        BackupJob job;
        job.avi = avi;
        job.channels = m_video;
        job.path = JoinPath(request.folder, BackupFileName(request.naming, request.format, request.start,
                                                           request.end, nowLocal));
        job.start = request.start;
        job.end = request.end;
        if (avi) {
            // The AVI range starts in the first row whose end reaches the requested start.
            for (const PanelRow& row : m_rows)
                if (row.end >= request.start) {
                    job.rangeEntry = row.entries.front();
                    break;
                }
        } else {
            // Whole entries: the file covers at least the range, usually more.
            std::set<const IndexEntry*> seen;
            for (std::size_t r = 0; r < m_rows.size(); ++r)
                for (const ListedEntry* e : RowEntries(r)) {
                    const auto s = e->entry->Seconds(entry_off::kStartTime);
                    const auto t = e->entry->Seconds(entry_off::kEndTime);
                    // Entries lacking either time are skipped. Touching counts as overlap: an
                    // entry 100..200 is kept for a request 200..300.
                    if (!s || !t || *t < request.start || *s > request.end) continue;
                    if (job.entries.size() < kMaxRawEntries && seen.insert(e->entry).second)
                        job.entries.push_back(e);
                }
            if (job.entries.empty()) {
                plan.status = PlanStatus::NothingSelected;
                return plan;
            }
            AddRawBounds(job);
        }
        plan.jobs.push_back(std::move(job));
    }

    MakeNamesUnique(plan.jobs);
    // The shown path is the first job's path after renaming.
    plan.path = plan.jobs.front().path;
    std::error_code ec;
    for (const BackupJob& j : plan.jobs) {
        // For AVI the per-channel files are checked, not the "-Cam.avi" name itself, since those
        // are what a run replaces.
        const auto files = j.avi ? AviChannelFiles(j.path, j.channels) : std::vector<std::string>{j.path};
        for (const auto& f : files)
            if (fs::exists(f, ec)) plan.existing.push_back(f);
    }
    // With overwrite set, the status stays Ok and the existing files are only listed.
    if (!plan.existing.empty() && !request.overwrite) plan.status = PlanStatus::FilesExist;
    return plan;
}

// The prefix's parent folder is the one tested against the source. Prefix "/b/x" names each file
// "/b/x_<row start stamp>.sd". Each row's entries are cut to kMaxRawEntries.
BackupPlan CBackupPanelModel::PlanPerRowFiles(const std::string& prefix, bool overwrite) const {
    BackupPlan plan;
    if (prefix.empty()) {
        plan.status = PlanStatus::NoFolder;
        return plan;
    }
    if (m_kind == 0 || m_rows.empty()) {
        plan.status = m_kind == 0 ? PlanStatus::NoSource : PlanStatus::NothingSelected;
        return plan;
    }
    if (FolderOnSource(fs::path(prefix).parent_path().string())) {
        plan.status = PlanStatus::FolderOnSource;
        return plan;
    }
    for (std::size_t r = 0; r < m_rows.size(); ++r) {
        BackupJob job;
        job.row = m_rows[r].number;
        job.path = prefix + "_" + BackupTimeStamp(m_rows[r].start) + ".sd";
        job.entries = RowEntries(r);
        if (job.entries.size() > kMaxRawEntries) job.entries.resize(kMaxRawEntries);
        job.start = m_rows[r].start;
        job.end = m_rows[r].end;
        AddRawBounds(job);
        plan.jobs.push_back(std::move(job));
    }
    MakeNamesUnique(plan.jobs);
    plan.path = plan.jobs.front().path;
    std::error_code ec;
    for (const BackupJob& j : plan.jobs)
        if (fs::exists(j.path, ec)) plan.existing.push_back(j.path);
    if (!plan.existing.empty() && !overwrite) plan.status = PlanStatus::FilesExist;
    return plan;
}

// For a RAW run every channel is switched off. The option follows m_audio, which SetChannel only
// lets be true together with video.
void CBackupPanelModel::ApplyChannels(bool avi) {
    for (int ch = 0; ch < kChannelCount; ++ch) {
        const auto i = static_cast<std::size_t>(ch);
        // Option: 1 with sound, 0 picture only.
        m_engine.SetAviChannel(ch, avi && m_video[i], m_audio[i] ? 1 : 0);
    }
}

// m_current is stored under the lock before the copy starts, so Progress measures against the job
// actually running.
bool CBackupPanelModel::StartJob(const BackupJob& job) {
    {
        std::lock_guard lock(m_resultLock);
        m_current = job;
    }
    if (job.avi) {
        // The user agreed to replace earlier exports of these names.
        for (const auto& f : AviChannelFiles(job.path, job.channels)) RemoveOutput(f);
        return m_engine.BackUpRange(job.path, job.rangeEntry, 0, job.start, job.end);
    }
    return m_engine.BackUpEntries(job.path, job.entries);
}

// Refuses busy runs, non-Ok plans and empty ones. Wait joins a finished earlier worker, since
// assigning to a joinable std::thread calls std::terminate. A folder that cannot be created is not
// reported here; the copy itself fails.
bool CBackupPanelModel::Start(const BackupPlan& plan) {
    if (m_busy.load() || plan.status != PlanStatus::Ok || plan.jobs.empty()) return false;
    Wait();
    std::error_code ec;
    const fs::path folder = fs::path(plan.jobs.front().path).parent_path();
    if (!folder.empty()) fs::create_directories(folder, ec);
    m_cancel = false;
    {
        std::lock_guard lock(m_resultLock);
        m_result = BackupResult{};
        m_result.state = RunState::Running;
        m_result.job = 1;
        m_result.jobCount = static_cast<int>(plan.jobs.size());
    }
    m_busy = true;
    ApplyChannels(plan.jobs.front().avi);
    // A refusal of the first copy is reported at once: the state becomes Failed, busy is cleared
    // and no worker starts.
    if (!StartJob(plan.jobs.front())) {
        std::lock_guard lock(m_resultLock);
        m_result.state = RunState::Failed;
        m_result.failedPath = plan.jobs.front().path;
        m_busy = false;
        return false;
    }
    // The worker gets its own copy of the jobs, so the caller's plan may go away.
    m_worker = std::thread([this, jobs = plan.jobs] { RunJobs(jobs, true); });
    return true;
}

// Jobs run strictly one after another. Cancel is checked before each later job and while polling
// every kPollMs, with Stop sent only once. A failure or cancel ends the run at that job, and
// earlier written outputs stay listed.
void CBackupPanelModel::RunJobs(std::vector<BackupJob> jobs, bool firstStarted) {
    RunState end = RunState::Completed;
    for (std::size_t i = 0; i < jobs.size(); ++i) {
        const BackupJob& job = jobs[i];
        if (i > 0 || !firstStarted) {
            if (m_cancel.load()) {
                end = RunState::Cancelled;
                break;
            }
            {
                std::lock_guard lock(m_resultLock);
                m_result.job = static_cast<int>(i) + 1;
            }
            if (!StartJob(job)) {
                std::lock_guard lock(m_resultLock);
                m_result.failedPath = job.path;
                end = RunState::Failed;
                break;
            }
        }
        bool stopped = false;
        while (m_engine.CopyRunning()) {
            if (m_cancel.load() && !stopped) {
                m_engine.Stop();
                stopped = true;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(kPollMs));
        }
        const BackupOutcome outcome = m_engine.LastOutcome();
        m_engine.Stop();  // leaves the engine's backup state
        // Outputs of a cancelled job are removed, including the AVI channel files and any ".part"
        // leftovers.
        if (stopped || m_cancel.load()) {
            // A cancelled copy is not a backup: nothing of it may look complete.
            if (job.avi)
                for (const auto& f : AviChannelFiles(job.path, job.channels)) RemoveOutput(f);
            RemoveOutput(job.path);
            end = RunState::Cancelled;
            break;
        }
        // A raw copy reports through the source context; an AVI export through the engine's
        // error text, which is set before the reader thread ends.
        std::string error = job.avi ? m_engine.LastExportError() : std::string();
        if (!job.avi && outcome == BackupOutcome::NothingCopied)
            error = "none of the recorded chunks reads valid (is the recorded data erased?)";
        // AVI succeeds when the engine gave no error text and the write did not fail; RAW succeeds
        // only on Completed.
        const bool ok = job.avi ? error.empty() && outcome != BackupOutcome::WriteFailed
                                : outcome == BackupOutcome::Completed;
        if (!ok) {
            std::lock_guard lock(m_resultLock);
            m_result.failedPath = job.path;
            m_result.error = error;
            end = RunState::Failed;
            break;
        }
        std::lock_guard lock(m_resultLock);
        m_result.written.push_back(job.path);
    }
    {
        std::lock_guard lock(m_resultLock);
        m_result.state = end;
    }
    // Busy turns false only after the final state is stored, so a reader seeing it false finds the
    // run's end state.
    m_busy = false;
}

void CBackupPanelModel::Cancel() {
    m_cancel = true;
}

void CBackupPanelModel::Wait() {
    if (m_worker.joinable()) m_worker.join();
}

// State and job are copied under the lock, then the engine is asked without it. Idle, Failed and
// Cancelled report 0, Completed 100. AVI with range 1000..1600 at chunk time 1300 gives 300*90/600
// = 45. RAW with chunks 10..110 at sequence 60 gives 50*90/100 = 45, capped at 90.
int CBackupPanelModel::Progress() const {
    BackupJob job;
    RunState state;
    {
        std::lock_guard lock(m_resultLock);
        state = m_result.state;
        if (state != RunState::Running) return state == RunState::Completed ? 100 : 0;
        job = m_current;
    }
    if (job.avi) {
        const std::int64_t t = m_engine.ChunkTime();
        if (job.end <= job.start || t < job.start || t > job.end) return 0;
        return static_cast<int>((t - job.start) * 90 / (job.end - job.start));
    }
    const std::uint32_t seq = m_engine.CurrentChunkSequence();
    if (job.highestChunk <= job.lowestChunk || seq < job.lowestChunk) return 0;
    return static_cast<int>(std::min<std::uint64_t>(
        90, std::uint64_t{seq - job.lowestChunk} * 90 / (job.highestChunk - job.lowestChunk)));
}

BackupResult CBackupPanelModel::Result() const {
    std::lock_guard lock(m_resultLock);
    return m_result;
}

// Refused while busy. The folder's ".sd" files are tried in sorted name order, and a folder that
// cannot be listed yields none. The first file whose rows span the time stays open. Otherwise the
// earlier address and drive are reopened, or the source is closed when none was open.
std::optional<std::string> CBackupPanelModel::Search(const std::string& folder, std::int64_t seconds) {
    if (m_busy.load()) return std::nullopt;
    const std::string before = m_address;
    const int beforeDrive = m_cardDrive;
    std::vector<std::string> files;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(folder, ec))
        if (e.is_regular_file(ec) && EndsWith(e.path().filename().string(), ".sd"))
            files.push_back(e.path().string());
    std::sort(files.begin(), files.end());
    for (const std::string& f : files) {
        if (!OpenBackupFile(f) || m_rows.empty()) continue;
        if (m_rows.front().start <= seconds && seconds <= m_rows.back().end) return f;
    }
    if (!before.empty()) {
        OpenAddress(before, beforeDrive);
    } else {
        Close();
    }
    return std::nullopt;
}

}  // namespace vembra
