/*
 * Drives card backups through CBackupPanelModel. Backup opens a card, makes a folder per car,
 * plans one file per row and starts copying only the files not already on disk. A worker thread
 * then runs Check, which waits for the copy, verifies each file against the card and adds good
 * files to the folder's SHA256SUMS. The worker and its callers share m_report under m_lock, while
 * the busy, mode, stop and progress values are read with load(). OnDrivesChanged queues new cards
 * by path and size, and Poll backs up one at a time in automatic mode. PlanDeletion and
 * DeleteBackups remove old .sd files, skipping links, and drop their manifest lines.
 */
#include "backup/FileManagerModel.h"

#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>

#include "backup/BackupVerify.h"
#include "backup/FilePadSearch.h"
#include "export/Sha256Manifest.h"
#include "recorder/ConfigDevice.h"
#include "recorder/ConfigRecord.h"
#include "recorder/ConfigSector.h"
#include "recorder/TimeZoneTable.h"

namespace vembra {

namespace fs = std::filesystem;

namespace {

// The interval at which Check polls the panel while the copy is still running.
constexpr int kPollMs = 20;
constexpr char kManifest[] = "SHA256SUMS";

// The root must be a whole-element prefix and p must be longer. For root /b: /b/car is inside,
// while /b and /bc are not.
bool IsInside(const fs::path& root, const fs::path& p) {
    const auto r = root.lexically_normal();
    const auto q = p.lexically_normal();
    auto [a, b] = std::mismatch(r.begin(), r.end(), q.begin(), q.end());
    // A trailing separator of the root leaves an empty last element.
    return (a == r.end() || (std::next(a) == r.end() && a->empty())) && b != q.end();
}

// The day a backup file belongs to: the date in its name, else its modification time.
std::int64_t FileDate(const fs::path& p) {
    // A name date above 0 wins. An undated file that lstat cannot read gets 0, which lies below
    // any positive cutoff.
    const std::int64_t named = NameDate(p.filename().string());
    if (named > 0) return named;
    struct stat st {};
    if (::lstat(p.c_str(), &st) != 0) return 0;
    return static_cast<std::int64_t>(st.st_mtime);
}

// Drops the lines of removed files from a folder's manifest (written to a temporary name and
// renamed, as the manifest writer does).
void ForgetInManifest(const fs::path& folder, const std::set<std::string>& names) {
    const fs::path manifest = folder / kManifest;
    std::ifstream in(manifest);
    if (!in) return;
    std::string kept, line;
    bool changed = false;
    while (std::getline(in, line)) {
        // "<64 hex>  <name>"
        const std::string name = line.size() > 66 ? line.substr(66) : std::string();
        if (names.count(name) != 0) {
            changed = true;
            continue;
        }
        kept += line + "\n";
    }
    in.close();
    // An unchanged manifest is not rewritten.
    if (!changed) return;
    const fs::path temp = folder / (std::string(kManifest) + ".tmp");
    {
        std::ofstream out(temp, std::ios::trunc);
        out << kept;
        // If the write fails, the old manifest stays as it was.
        if (!out) return;
    }
    std::error_code ec;
    fs::rename(temp, manifest, ec);
}

}  // namespace

// Separators and control characters become '_' and surrounding spaces are trimmed. For example, "
// AB/12 " gives "AB_12", while a blank name or ".." gives "CarInfor".
std::string CarFolderName(const std::string& carInfo) {
    std::string name;
    for (char c : carInfo) {
        const auto u = static_cast<unsigned char>(c);
        name += (c == '/' || c == '\\' || u < 0x20 || u == 0x7F) ? '_' : c;
    }
    const auto first = name.find_first_not_of(' ');
    if (first == std::string::npos) return "CarInfor";
    name = name.substr(first, name.find_last_not_of(' ') - first + 1);
    // "." and ".." would name the backup folder or its parent.
    if (name.find_first_not_of('.') == std::string::npos) return "CarInfor";
    return name;
}

// An unreadable config sector gives an empty string, which CarFolderName turns into "CarInfor".
std::string CardCarInfo(int drive) {
    recorder::CCardConfigDevice device(drive);
    const recorder::SectorReadResult r =
        recorder::ReadConfigSector(device, recorder::CTimeZoneTable::FromSystem());
    if (!r.valid) return {};
    return recorder::DecodePlate(r.sector.Text(recorder::sec::kPlate, recorder::sec::kPlateBytes));
}

// Lists regular .sd files dated before the cutoff, and lists links separately. An iteration error
// ends the walk and keeps what was found so far. Both lists are sorted.
DeletionPlan PlanDeletion(const std::string& folder, std::int64_t cutoff) {
    DeletionPlan plan;
    std::error_code ec;
    // Without follow_directory_symlink: a linked folder is listed as a link, never entered.
    fs::recursive_directory_iterator it(folder, fs::directory_options::skip_permission_denied, ec), end;
    for (; !ec && it != end; it.increment(ec)) {
        const fs::path& p = it->path();
        // symlink_status judges the entry itself, not what a link points to.
        const fs::file_status st = it->symlink_status(ec);
        if (ec) break;
        if (fs::is_symlink(st)) {
            plan.links.push_back(p.string());
            continue;
        }
        if (!fs::is_regular_file(st) || p.extension() != ".sd") continue;
        if (FileDate(p) < cutoff) plan.files.push_back(p.string());
    }
    std::sort(plan.files.begin(), plan.files.end());
    std::sort(plan.links.begin(), plan.links.end());
    return plan;
}

// Returns the plan paths actually removed, in plan order.
std::vector<std::string> DeleteBackups(const std::string& folder, const DeletionPlan& plan) {
    std::vector<std::string> removed;
    std::error_code ec;
    // The root is canonical so that it compares with the canonical parents below.
    const fs::path root = fs::canonical(folder, ec);
    if (ec) return removed;
    std::map<fs::path, std::set<std::string>> byFolder;
    for (const std::string& f : plan.files) {
        const fs::path p(f);
        // The check is made again now: a file swapped for a link, or a folder on the way
        // replaced by a link out of the backup folder, since the plan was made is left alone.
        const fs::path parent = fs::canonical(p.parent_path(), ec);
        if (ec || !(parent == root || IsInside(root, parent))) continue;
        const fs::path real = parent / p.filename();
        if (!fs::is_regular_file(fs::symlink_status(real, ec)) || ec) continue;
        if (real.extension() != ".sd") continue;
        if (!fs::remove(real, ec) || ec) continue;
        removed.push_back(f);
        // Files are grouped by canonical folder so each manifest is rewritten once.
        byFolder[parent].insert(real.filename().string());
    }
    for (const auto& [dir, names] : byFolder) ForgetInManifest(dir, names);
    return removed;
}

CFileManagerModel::CFileManagerModel(CBackupPanelModel& panel) : m_panel(panel) {}

// The destructor cancels a running copy, then joins the worker so Check never outlives the model.
CFileManagerModel::~CFileManagerModel() {
    m_stop = true;
    if (m_busy.load()) m_panel.Cancel();
    Wait();
}

// Refuses while either this model or the panel is busy. A set m_opener replaces the panel's
// OpenCard.
bool CFileManagerModel::OpenCard(int drive) {
    if (m_busy.load() || m_panel.Busy()) return false;
    return m_opener ? m_opener(drive) : m_panel.OpenCard(drive);
}

// Ignored during a backup. The worker later restores the mode that was set before the backup
// began.
void CFileManagerModel::SetAutomatic() {
    if (m_mode.load() == FileManagerMode::BackingUp) return;
    m_mode = FileManagerMode::Automatic;
}

// Because the mode is now Stopped, the worker's restore at the end leaves it Stopped.
void CFileManagerModel::Stop() {
    m_waiting.clear();
    if (m_busy.load()) {
        m_stop = true;
        m_panel.Cancel();
    }
    m_mode = FileManagerMode::Stopped;
}

bool CFileManagerModel::Backup(int drive, const std::string* carInfo) {
    // Every early failure resets the report to Failed with m_finished false, which makes Progress
    // report 0.
    auto fail = [this](std::string error) {
        std::lock_guard lock(m_lock);
        m_report = FileManagerReport{};
        m_report.state = RunState::Failed;
        m_report.error = std::move(error);
        m_finished = false;
        return false;
    };
    if (m_busy.load() || m_panel.Busy()) return fail("a backup is running");
    if (m_folder.empty()) return fail("no backup folder chosen");
    if (!OpenCard(drive))
        return fail(m_panel.OpenError().empty() ? "the card holds no recordings" : m_panel.OpenError());
    const std::string source = m_panel.Address();
    // A given carInfo overrides the plate read from the card.
    const std::string car = carInfo != nullptr ? *carInfo : CardCarInfo(drive);
    const fs::path dest = fs::path(m_folder) / CarFolderName(car);
    std::error_code ec;
    fs::create_directories(dest, ec);
    if (!fs::is_directory(dest, ec)) return fail("cannot create " + dest.string());

    BackupPlan plan = m_panel.PlanPerRowFiles(dest.string() + "/", true);
    if (plan.status == PlanStatus::FolderOnSource) return fail("the backup folder lies on the card");
    if (plan.status != PlanStatus::Ok) return fail("the card holds no recordings");
    // Spans backed up before are checked again, not copied again.
    std::vector<CheckedFile> files;
    std::vector<BackupJob> jobs;
    for (BackupJob& job : plan.jobs) {
        // Each file is listed for checking; only the missing ones become copy jobs, marked as
        // copied.
        const bool there = fs::exists(job.path, ec);
        files.push_back({job.path, !there, false, {}});
        if (!there) jobs.push_back(std::move(job));
    }
    plan.jobs = std::move(jobs);
    plan.existing.clear();

    // The previous worker is joined before the counters and report are reset, so it cannot write
    // into the new report.
    Wait();
    const FileManagerMode before = m_mode.load();
    m_stop = false;
    m_checked = 0;
    m_toCheck = static_cast<int>(files.size());
    {
        std::lock_guard lock(m_lock);
        m_report = FileManagerReport{};
        m_report.state = RunState::Running;
        m_report.source = source;
        m_report.folder = dest.string();
        m_report.files = files;
        m_finished = false;
    }
    // When every file already exists, nothing is started and the worker only verifies.
    const bool copying = !plan.jobs.empty();
    m_busy = true;
    m_mode = FileManagerMode::BackingUp;
    if (copying && !(m_starter ? m_starter(plan) : m_panel.Start(plan))) {
        m_busy = false;
        m_mode = before;
        const BackupResult r = m_panel.Result();
        return fail("the copy of " + r.failedPath + " did not start");
    }
    // The mode is restored only if it is still BackingUp, so a Stop during the run keeps it
    // Stopped.
    m_worker = std::thread([this, files = std::move(files), copying, before]() mutable {
        Check(std::move(files), copying);
        if (m_mode.load() == FileManagerMode::BackingUp) m_mode = before;
        m_busy = false;
    });
    return true;
}

void CFileManagerModel::Check(std::vector<CheckedFile> files, bool copying) {
    while (copying && m_panel.Busy()) std::this_thread::sleep_for(std::chrono::milliseconds(kPollMs));
    const BackupResult copied = copying ? m_panel.Result() : BackupResult{};
    std::string source;
    {
        std::lock_guard lock(m_lock);
        source = m_report.source;
    }
    RunState state = RunState::Completed;
    std::string error;
    // A failed copy sets the state, but the files are still checked. The copy's error stays as the
    // reported one.
    if (copying && copied.state != RunState::Completed) {
        state = copied.state == RunState::Cancelled || m_stop.load() ? RunState::Cancelled : RunState::Failed;
        error = copied.error.empty() ? "the copy of " + copied.failedPath + " failed" : copied.error;
    }
    std::vector<std::string> good;
    for (CheckedFile& f : files) {
        if (m_stop.load()) {
            state = RunState::Cancelled;
            break;
        }
        // A file planned for copying but absent from the written list fails without being
        // verified.
        if (f.copied &&
            std::find(copied.written.begin(), copied.written.end(), f.path) == copied.written.end()) {
            f.error = "not copied";
        } else {
            const BackupCheck c = VerifyBackup(f.path, source);
            f.ok = c.ok;
            f.error = c.error;
            if (c.ok) good.push_back(f.path);
        }
        // Only the first failure sets the error; later failures show only in their own file
        // entries.
        if (!f.ok && state == RunState::Completed) {
            state = RunState::Failed;
            error = f.path + ": " + f.error;
        }
        // m_checked moves before the file list is published, and Progress uses it for the 90–100
        // range.
        ++m_checked;
        std::lock_guard lock(m_lock);
        m_report.files = files;
    }
    std::string manifestError;
    // Good files are added even when others failed. A manifest error is reported only if nothing
    // failed before it.
    if (!good.empty() && !UpdateSha256Manifest(good, &manifestError) && state == RunState::Completed) {
        state = RunState::Failed;
        error = manifestError;
    }
    std::lock_guard lock(m_lock);
    m_report.files = files;
    m_report.state = state;
    m_report.error = error;
    m_finished = true;
}

// Copying maps to 0–90 and checking to 90–100. With 4 jobs, job 2 and panel at 50, this gives
// 150*90/400 = 33. Checking 2 of 5 files gives 94.
int CFileManagerModel::Progress() const {
    {
        std::lock_guard lock(m_lock);
        if (m_report.state == RunState::Completed) return 100;
        // A run that has ended (Failed or Cancelled) shows 100. A failure from Backup or no run
        // yet shows 0.
        if (m_report.state != RunState::Running) return m_finished ? 100 : 0;
    }
    const int total = m_toCheck.load();
    if (total > 0 && m_checked.load() > 0) return 90 + 10 * m_checked.load() / total;
    // Once the copy is done but no file has been checked yet, progress sits at 90.
    if (!m_panel.Busy()) return 90;
    const BackupResult r = m_panel.Result();
    if (r.jobCount <= 0) return 0;
    const int p = std::clamp(m_panel.Progress(), 0, 100);
    return std::clamp(((r.job - 1) * 100 + p) * 90 / (100 * r.jobCount), 0, 90);
}

std::string CFileManagerModel::Status() const {
    std::lock_guard lock(m_lock);
    if (m_report.state == RunState::Running) return "backuping";
    return m_finished ? "finished" : "Idle";
}

FileManagerReport CFileManagerModel::Report() const {
    std::lock_guard lock(m_lock);
    return m_report;
}

void CFileManagerModel::Wait() {
    if (m_worker.joinable()) m_worker.join();
}

// A drive's key is its path, "#" and its size, so a new card in the same reader gets a new key.
void CFileManagerModel::OnDrivesChanged(const std::vector<DriveInfo>& drives) {
    std::set<std::string> now;
    for (const DriveInfo& d : drives) {
        // An empty reader reports size 0; a card put into it changes the size, so the same
        // reader with a new card counts as a new drive.
        if (d.size == 0) continue;
        now.insert(d.path + "#" + std::to_string(d.size));
    }
    // A card that comes while the manager is stopped is not waiting when "Auto" is pressed.
    if (m_seenDrives && m_mode.load() != FileManagerMode::Stopped) {
        for (const std::string& key : now)
            if (m_known.count(key) == 0) m_waiting.push_back(key);
    }
    // Cards that left are forgotten (also from the queue), so putting one back backs it up again.
    m_waiting.erase(std::remove_if(m_waiting.begin(), m_waiting.end(),
                                   [&](const std::string& k) { return now.count(k) == 0; }),
                    m_waiting.end());
    m_known = std::move(now);
    m_seenDrives = true;
}

// Treats the current drives as known without queueing them.
void CFileManagerModel::Rebase(const std::vector<DriveInfo>& drives) {
    m_seenDrives = false;
    m_waiting.clear();
    OnDrivesChanged(drives);
}

// Starts at most one backup per call. A queued key whose drive is gone, or whose Backup fails, is
// dropped and the next key is tried.
bool CFileManagerModel::Poll() {
    if (m_mode.load() != FileManagerMode::Automatic || m_busy.load() || m_panel.Busy() || m_folder.empty())
        return false;
    while (!m_waiting.empty()) {
        const std::string key = m_waiting.front();
        m_waiting.pop_front();
        for (const DriveInfo& d : CDriveTable::Instance().Drives()) {
            if (d.path + "#" + std::to_string(d.size) != key) continue;
            if (Backup(d.number)) return true;
        }
    }
    return false;
}

}  // namespace vembra
