#pragma once
// CFormatTool: the logic behind the format tool. It prepares a card for the recorder
// ("Format": the card image, the system's FAT32 format of its volume, a fresh raw area
// behind it, a copy of the player) and gives a card back to an ordinary file system
// ("Restore"). The dialog and the command line drive it; it never asks anything itself:
// every destructive step first asks the caller's Confirm callback, progress goes to the
// Progress callback (0-100), and messages to Notice.
//
// Safety: the target is inspected first (see CardTarget.h) and refused when it holds a
// mounted file system, swap or a holder, is a partition, or is a fixed disk not named by
// the user. A dry run performs every read and check, and reports each write (what, where,
// how many bytes) through Notice instead of doing it.
//
// Each operation has two halves: Prepare makes every check and asks every question (it only
// reads, and quickly), Run writes. A window runs Prepare on its own thread, where it may ask,
// and Run on a worker thread, which then only reports progress and notices.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "cardprep/CardTarget.h"
#include "recorder/ConfigSector.h"

namespace vembra::cardprep {

// What a confirmation is about; the question text says it in words.
enum class ConfirmKind {
    Destroy,     // "Format this disk - ...?" / "Restore this disk - ...?"
    FixedDisk,   // second confirmation for a disk that is not removable
    ForceImage,  // "found Vembra2 data, but disk format error, force format"
};

struct FormatCallbacks {
    std::function<void(int percent)> progress;
    std::function<bool(ConfirmKind kind, const std::string& question)> confirm;
    std::function<void(const std::string& text)> notice;
    // The card login check for a card whose configuration sector asks for an account: true
    // when the caller's check allowed it. Unset: the options' user and password are checked.
    std::function<bool(const recorder::CConfigSector& sector)> login;
};

enum class FormatJob { Format, Restore };

struct FormatOptions {
    bool fat32 = true;            // "Format FAT32 Data": always write the card image
    bool dryRun = false;          // report the writes, make none
    bool fixedDiskNamed = false;  // the user named a non-removable disk explicitly
    std::string user, password;   // account for a card that asks for one
    // The player to copy onto the card ("Movira/"): the binaries and the "Language" folder.
    std::vector<std::filesystem::path> playerFiles;
    std::filesystem::path languageDir;
    // Where the card's volume is mounted after formatting; empty = look in the mount table.
    std::filesystem::path cardRoot;
    bool copyPlayer = true;
};

enum class FormatOutcome { Done, Refused, Cancelled, Failed };

struct FormatResult {
    FormatOutcome outcome = FormatOutcome::Failed;
    std::string message;  // the message the user sees
    std::uint32_t cardId = 0;
    bool playerCopied = false;
    std::filesystem::path playerFolder;
};

// Messages of the format tool. Each one that carries more (a device, a size, a reason) begins
// with the text that the language files translate.
inline constexpr const char* kFormatQuestion = "Format this disk";
inline constexpr const char* kRestoreQuestion = "Restore this disk";
inline constexpr const char* kFixedDiskQuestion = "This disk is not a removable card. Erase it all the same?";
inline constexpr const char* kNoWriteAccess = "No permission to write to this disk";
inline constexpr const char* kNothingWritten = "cancelled: nothing was written";
inline constexpr const char* kTooLowSpace = "Sorry, this disk is too low space";
inline constexpr const char* kReinsert = "Please re-Insert this Disk.";
inline constexpr const char* kFormatFinished = "Format Finished, Please re-Insert This Disk";
inline constexpr const char* kRestoreCompleted = "Restore Disk Completed, Please re-Insert This Disk";
inline constexpr const char* kForceFormat = "found Vembra2 data, but disk format error, force format";

// Card id rules: a card that already carries a valid header pair gets its id + 5 (so its
// old index entries and chunks no longer count); any other card 10000.
inline constexpr std::uint32_t kCardIdStep = 5;
inline constexpr std::uint32_t kNewCardId = 10000;
// A card needs more than this many data blocks.
inline constexpr std::uint32_t kMinBlockCount = 128;
// Where the raw area's 303 MiB of zeros start: right behind header copy A.
inline constexpr std::uint64_t kZeroStart = 0x6100000;
inline constexpr std::uint32_t kZeroBlocks = 303;
inline constexpr std::uint64_t kMiB = 0x100000;
// Restore: 304 MiB of zeros from header copy A, and one partition from sector 63.
inline constexpr std::uint32_t kRestoreZeroBlocks = 304;
inline constexpr std::uint32_t kRestorePartitionStart = 63;
inline constexpr std::uint32_t kRestoreDiskSignature = 99999;
// The smallest card: the raw area written by the format must fit.
std::uint64_t MinimumCardBytes();

class CFormatTool {
public:
    CFormatTool(std::string target, FormatOptions options, FormatCallbacks callbacks);

    // Prepare followed by Run.
    FormatResult Format();
    FormatResult Restore();

    // Every check, login and confirmation of the job; outcome Done when Run may follow.
    FormatResult Prepare(FormatJob job);
    // The writes of a prepared job (Refused when Prepare did not allow it).
    FormatResult Run(FormatJob job);
    const CardTarget& Target() const { return m_target; }

    // Steps, public for the dialog and the tests. Each returns false with m_error set.
    // Writes the card image (up to three attempts); checkFirst: leave a card that already
    // carries the image's partition table alone.
    bool WriteCardImage(bool checkFirst);
    // Lets the system format the card's FAT32 volume (mkfs.fat on partition 1).
    bool FormatVolume(std::uint32_t startSector, std::uint32_t sectors);
    // Lays out the raw area; f is the progress factor (0.9 Format, 0.8 Restore).
    bool LayOutRawArea(double f, bool restoreDefaults);
    const std::string& Error() const { return m_error; }
    std::uint32_t NewCardId() const { return m_cardId; }

private:
    bool Inspect(bool& refused);
    bool LoginAllowed();
    // Inspects the target once, for the steps called on their own.
    bool EnsureTarget();
    bool Confirm(ConfirmKind kind, const std::string& question);
    void Progress(int percent);
    void Notice(const std::string& text);
    bool Fail(const std::string& error);
    // Destructive primitives: in a dry run they only report.
    bool WriteAt(std::uint64_t offset, const void* data, std::size_t size, const std::string& what);
    bool ZeroBlocks(std::uint64_t offset, std::uint32_t blocks,
                    const std::function<void(std::uint32_t)>& after, const std::string& what);
    bool RunTool(const std::vector<std::string>& argv, const std::string& what);
    // Formats the partition node that starts at startSector with the desktop's disk service,
    // mkfs.fat's options in argv, and checks that the volume came out FAT32.
    bool FormatThroughDiskService(const std::string& node, const std::vector<std::string>& argv,
                                  std::uint32_t startSector);
    bool RereadPartitions();
    bool ChooseCardId();
    FormatResult RunRestore();
    bool WriteRestorePartitionTable();
    void CopyPlayerIfMounted(FormatResult& result);

    std::string m_path;
    FormatOptions m_options;
    FormatCallbacks m_callbacks;
    CardTarget m_target;
    bool m_inspected = false;
    bool m_prepared = false;
    FormatJob m_preparedJob = FormatJob::Format;
    std::string m_error;
    std::uint32_t m_cardId = 0;
    bool m_headerValid = false;
    std::uint16_t m_blockCount = 0;
};

// Creates an empty, formatted card image of size bytes at path (which must not exist).
FormatResult MakeCardImage(const std::filesystem::path& path, std::uint64_t size, bool dryRun,
                           const FormatCallbacks& callbacks);

// Copies the player into root/"Movira": every file of files (an existing copy is replaced)
// and every file of languageDir into "Movira/Language". Returns the folder, or an error
// text ("Cannot Create Directory: " + path) in error.
bool CopyPlayer(const std::filesystem::path& root, const std::vector<std::filesystem::path>& files,
                const std::filesystem::path& languageDir, std::filesystem::path& folder, std::string& error);

// The player's own files beside a running binary: "vembra2-player", "vembra2" and the
// "Language" folder (else the installed data folder's).
void FindPlayerFiles(const std::filesystem::path& exeDir, std::vector<std::filesystem::path>& files,
                     std::filesystem::path& languageDir);

}  // namespace vembra::cardprep
