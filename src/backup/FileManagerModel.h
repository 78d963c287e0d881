#pragma once
// The file manager's rules, without any window: how a fleet office empties recorder cards
// into a backup folder and clears old backups out of it.
//
// Backup: every listed span of the card becomes its own ".sd" file in
// "<folder>/<car information>/" ("CarInfor" when the card names no vehicle), copied by the
// source and backup panel's per-span run. Spans whose file is already there are not copied
// again (a card inserted twice is not rewritten). When the copies end, every file of the run,
// new or already there, is read back and checked chunk by chunk against the card before it
// counts as backed up, and the folder's "SHA256SUMS" lists the checked files.
//
// Auto: while the mode is automatic, a card that appears in the drive table after the first
// look at it (inserted, or an image attached) is backed up without a click, one at a time
// (cards that come during a backup wait for it; cards that come while stopped are ignored).
//
// Deletion: the backup files (".sd") below the folder dated before a cut-off (the date in
// the name, else the file's modification day). Links are neither followed nor removed, so
// nothing outside the folder is touched.
//
// Threads: everything public is for the controlling (user-interface) thread except
// Progress(), Status() and Busy(), which any thread may call. The checking runs on a worker
// thread of its own once the panel's run has ended.

#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "backup/BackupPanelModel.h"
#include "storage/DriveTable.h"

namespace vembra {

enum class FileManagerMode { Automatic = 0, BackingUp = 1, Stopped = 2 };

// The vehicle folder name of a car information text: blanks trimmed, path separators and
// control characters replaced, "CarInfor" when nothing usable is left.
std::string CarFolderName(const std::string& carInfo);
// The car information text in the configuration sector of a card (drive table entry).
std::string CardCarInfo(int drive);

// One file of a backup run and what the check found.
struct CheckedFile {
    std::string path;
    bool copied = false;  // written by this run (else it was there before)
    bool ok = false;
    std::string error;
};

struct FileManagerReport {
    RunState state = RunState::Idle;  // Completed only when every file checked out
    std::string source;               // "car2://N"
    std::string folder;               // the vehicle folder
    std::vector<CheckedFile> files;
    std::string error;
};

struct DeletionPlan {
    std::vector<std::string> files;  // the backup files to remove, sorted
    std::vector<std::string> links;  // links found below the folder (left alone)
};

// The backup files below folder dated before cutoff (UTC seconds).
DeletionPlan PlanDeletion(const std::string& folder, std::int64_t cutoff);
// Removes the planned files that still lie inside folder and are still plain files (not
// links); returns the paths removed. Each folder's "SHA256SUMS" forgets the removed files.
std::vector<std::string> DeleteBackups(const std::string& folder, const DeletionPlan& plan);

class CFileManagerModel {
public:
    explicit CFileManagerModel(CBackupPanelModel& panel);
    // Stops a running backup and waits for it.
    ~CFileManagerModel();
    CFileManagerModel(const CFileManagerModel&) = delete;
    CFileManagerModel& operator=(const CFileManagerModel&) = delete;

    // How the copies start: the panel's Start by default; a window hands in its own, which
    // stops playback first.
    void SetStarter(std::function<bool(const BackupPlan&)> starter) { m_starter = std::move(starter); }
    // How a card is opened as the source: the panel's OpenCard by default; a window hands in
    // its own, which lists the card's rows as well.
    void SetOpener(std::function<bool(int)> opener) { m_opener = std::move(opener); }
    // Opens a card of the drive table as the source (refused while a backup runs).
    bool OpenCard(int drive);
    void SetFolder(const std::string& folder) { m_folder = folder; }
    const std::string& Folder() const { return m_folder; }
    FileManagerMode Mode() const { return m_mode.load(); }

    // "Auto": automatic mode (a running backup goes on).
    void SetAutomatic();
    // "Stop": stops a running backup (its unfinished file is removed) and stops the automatic
    // mode; cards waiting for it are forgotten.
    void Stop();

    // Backs up a card of the drive table. carInfo: the vehicle text (read from the card when
    // not given). False with Report().error when nothing could start.
    bool Backup(int drive, const std::string* carInfo = nullptr);
    bool Busy() const { return m_busy.load(); }
    // 0..100: the copies to 90, the checks the rest.
    int Progress() const;
    // "Idle", "backuping" or "finished" (the language key).
    std::string Status() const;
    FileManagerReport Report() const;
    // Waits for the run to end (tests and shutdown).
    void Wait();

    // The drive table as seen now: drives not seen before (after the first look) wait for an
    // automatic backup. Call on every device change; Poll() starts them.
    void OnDrivesChanged(const std::vector<DriveInfo>& drives);
    // Takes the drive table as a first look again: nothing waits (the window was opened again).
    void Rebase(const std::vector<DriveInfo>& drives);
    // Starts the next waiting card when automatic and idle; true when one started.
    bool Poll();
    std::size_t Waiting() const { return m_waiting.size(); }

private:
    void Check(std::vector<CheckedFile> files, bool copying);

    CBackupPanelModel& m_panel;
    std::function<bool(const BackupPlan&)> m_starter;
    std::function<bool(int)> m_opener;
    std::string m_folder;
    std::atomic<FileManagerMode> m_mode{FileManagerMode::Automatic};
    std::atomic<bool> m_busy{false};
    std::atomic<bool> m_stop{false};
    std::atomic<int> m_checked{0};
    std::atomic<int> m_toCheck{0};
    std::thread m_worker;
    bool m_seenDrives = false;
    std::set<std::string> m_known;  // drive paths seen
    std::deque<std::string> m_waiting;
    // --- guarded by m_lock (worker writes, any thread reads)
    mutable std::mutex m_lock;
    FileManagerReport m_report;
    bool m_finished = false;
};

}  // namespace vembra
