/*
 * Prepares a target either as a recorder card (Format) or back to one plain FAT32 disk (Restore).
 * CFormatTool works in two steps. Prepare inspects the target, checks its size, card id and login,
 * asks the confirm callback and sets m_prepared. Run does the writing and clears m_prepared, so
 * each confirmation allows one run of the same job. Format writes the card image when needed,
 * re-reads the partition table, formats the volume with mkfs.fat or the disk service, lays out the
 * raw area and may copy the player onto the mounted volume. Writes go through WriteAt and
 * ZeroBlocks, which stop at the target's size and in dry run only report.
 */
#include "cardprep/FormatTool.h"

#include <fcntl.h>
#include <linux/falloc.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <thread>

#include "app/SettingsStore.h"
#include "cardprep/CardImage.h"
#include "platform/DiskService.h"
#include "recorder/CardLogin.h"
#include "recorder/CardRoot.h"
#include "recorder/ConfigDevice.h"
#include "recorder/ConfigSector.h"
#include "recorder/TimeZoneTable.h"
#include "storage/CardFunctions.h"
#include "storage/StoReader.h"

namespace vembra::cardprep {
namespace fs = std::filesystem;

namespace {

// WriteCardImage tries the image this many times before failing with kReinsert.
constexpr int kImageAttempts = 3;
// Later attempts clear the first 64 sectors before writing the image again.
constexpr std::size_t kClearSectors = 64;
// How long to wait for the kernel to show partition 1 after a re-read, and for a desktop
// to mount the new volume before the player is copied.
constexpr auto kPartitionWait = std::chrono::seconds(5);
// CopyPlayerIfMounted waits up to this long for the card's root to appear, polling every
// kPollStep.
constexpr auto kMountWait = std::chrono::seconds(3);
constexpr auto kPollStep = std::chrono::milliseconds(100);

// Offsets appear in messages as upper-case hex: 1048576 becomes 0x100000.
std::string Hex(std::uint64_t v) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "0x%llX", static_cast<unsigned long long>(v));
    return buf;
}

// Whole mebibytes, rounded down: 2000000000 bytes give " (1907 MB)".
std::string SizeText(std::uint64_t bytes) {
    return " (" + std::to_string(bytes / 1024 / 1024) + " MB)";
}

// CHS bytes of an LBA for the 255-head, 63-sector geometry; past cylinder 1023 the maximum.
void Chs(std::uint8_t* p, std::uint64_t lba) {
    // One cylinder is 255·63 = 16065 sectors. For lba 2048: cylinder 0, head 2048/63%255 = 32 and
    // sector 2048%63+1 = 33, so the bytes are 32, 33, 0. The top two bits of the ten-bit cylinder
    // go into bits 6-7 of the sector byte.
    const std::uint64_t cyl = lba / (std::uint64_t{255} * 63);
    if (cyl > 1023) {
        p[0] = 0xFE;
        p[1] = 0xFF;
        p[2] = 0xFF;
        return;
    }
    const std::uint64_t head = lba / 63 % 255;
    const std::uint64_t sector = lba % 63 + 1;
    p[0] = static_cast<std::uint8_t>(head);
    p[1] = static_cast<std::uint8_t>(sector | ((cyl >> 2) & 0xC0));
    p[2] = static_cast<std::uint8_t>(cyl);
}

}  // namespace

std::uint64_t MinimumCardBytes() {
    // The raw area's base plus the minimum block count, one more block and the reserved tail
    // blocks; ChooseCardId also requires the block count to exceed kMinBlockCount.
    return kCardBlockBase + (std::uint64_t{kMinBlockCount} + 1 + kReservedTailBlocks) * kBlockSize;
}

CFormatTool::CFormatTool(std::string target, FormatOptions options, FormatCallbacks callbacks)
    : m_path(std::move(target)), m_options(std::move(options)), m_callbacks(std::move(callbacks)) {}

// Without a confirm callback every question is answered no, so nothing destructive runs without
// one.
bool CFormatTool::Confirm(ConfirmKind kind, const std::string& question) {
    return m_callbacks.confirm && m_callbacks.confirm(kind, question);
}
void CFormatTool::Progress(int percent) {
    if (m_callbacks.progress) m_callbacks.progress(percent);
}
void CFormatTool::Notice(const std::string& text) {
    if (m_callbacks.notice) m_callbacks.notice(text);
}
// Always returns false, so callers can write return Fail(...).
bool CFormatTool::Fail(const std::string& error) {
    m_error = error;
    return false;
}

bool CFormatTool::Inspect(bool& refused) {
    refused = false;
    std::error_code ec;
    // When /proc/self/exe cannot be read, an empty folder is passed and the holds-program check is
    // skipped.
    const fs::path exe = fs::read_symlink("/proc/self/exe", ec);
    m_target = InspectTarget(m_path, ec ? std::string() : exe.parent_path().string());
    m_inspected = true;
    std::string why = TargetRefusal(m_target, m_options.fixedDiskNamed);
    // Every write opens the target the same way (OpenMedium); when that is refused
    // the user learns it now, in words, rather than from a failed write half-way.
    CStoReader probe;
    if (why.empty() && !probe.OpenFile(m_path, StoAccess::ReadWrite)) {
        const int err = probe.LastError();
        // Permission errors get instructions on gaining access; any other error gives only the
        // system's message.
        why =
            err == EACCES || err == EPERM || err == EROFS
                ? std::string(kNoWriteAccess) + ": " + m_path + " (" + std::strerror(err) + "). " +
                      (m_target.blockDevice
                           ? "Disks may be written by root and by members of the \"disk\" group: add "
                             "yourself with \"sudo usermod -aG disk $USER\", log out and in again, and retry."
                           : "Make the file writable for you and retry.")
                : "cannot open " + m_path + " for writing: " + std::strerror(err);
        // The desktop's disk service was asked too: what it said is the more useful part.
        if (!LastMediumFallbackProblem().empty()) why += " " + LastMediumFallbackProblem();
    }
    if (!why.empty()) {
        refused = true;
        return Fail(why);
    }
    return true;
}

// Every call checks the bound against the size that Inspect found, even in dry run. It then opens
// the target anew, copies the data into an aligned buffer, seeks, writes and syncs, so each write
// is on the medium before the next begins.
bool CFormatTool::WriteAt(std::uint64_t offset, const void* data, std::size_t size, const std::string& what) {
    if (offset + size > m_target.size)
        return Fail(what + ": " + Hex(offset + size) + " lies beyond the end of " + m_path);
    if (m_options.dryRun) {
        Notice("would write " + what + ": " + std::to_string(size) + " bytes at " + Hex(offset) + " of " +
               m_path);
        return true;
    }
    CStoReader w;
    if (!w.OpenFile(m_path, StoAccess::ReadWrite))
        return Fail("cannot open " + m_path + " for writing: " + std::strerror(w.LastError()));
    AlignedBuffer buf(size);
    if (!buf.data()) return Fail("out of memory");
    std::memcpy(buf.data(), data, size);
    if (!w.Seek(static_cast<std::int64_t>(offset)) || !w.Write(buf.data(), size) || !w.Sync())
        return Fail("writing " + what + " at " + Hex(offset) + " of " + m_path +
                    " failed: " + std::strerror(w.LastError() ? w.LastError() : EIO));
    return true;
}

// Zeroes kMiB blocks from offset and calls after with each block's index. For example, offset 0
// and 3 blocks on a 2.5 MiB image give blocks 0, 1 and a half block 2, because the end is clamped
// to the size.
bool CFormatTool::ZeroBlocks(std::uint64_t offset, std::uint32_t blocks,
                             const std::function<void(std::uint32_t)>& after, const std::string& what) {
    // Never grow an image or run past the end of a device: the zeros stop at its end.
    std::uint64_t end = offset + std::uint64_t{blocks} * kMiB;
    if (end > m_target.size) end = m_target.size;
    if (offset >= end) return true;
    if (m_options.dryRun) {
        Notice("would write " + what + ": " + std::to_string(end - offset) + " zero bytes from " +
               Hex(offset) + " to " + Hex(end) + " of " + m_path);
        return true;
    }
    CStoReader w;
    if (!w.OpenFile(m_path, StoAccess::ReadWrite))
        return Fail("cannot open " + m_path + " for writing: " + std::strerror(w.LastError()));
    AlignedBuffer zeros(kMiB);
    if (!zeros.data()) return Fail("out of memory");
    // An image file stays sparse: a punched hole reads back as zeros. Where the file system
    // cannot punch holes the zeros are written.
    const int punchFd = m_target.blockDevice ? -1 : OpenMedium(m_path, O_RDWR);
    for (std::uint32_t i = 0; offset + std::uint64_t{i} * kMiB < end; ++i) {
        const std::uint64_t at = offset + std::uint64_t{i} * kMiB;
        const std::uint64_t len = std::min<std::uint64_t>(kMiB, end - at);
        // FALLOC_FL_KEEP_SIZE leaves the file's length unchanged. When the hole cannot be punched,
        // only this block falls back to written zeros.
        const bool punched =
            punchFd >= 0 && ::fallocate(punchFd, FALLOC_FL_PUNCH_HOLE | FALLOC_FL_KEEP_SIZE,
                                        static_cast<off_t>(at), static_cast<off_t>(len)) == 0;
        if (!punched) {
            if (!w.Seek(static_cast<std::int64_t>(at)) || !w.Write(zeros.data(), len)) {
                if (punchFd >= 0) ::close(punchFd);
                return Fail("writing " + what + " at " + Hex(at) + " of " + m_path +
                            " failed: " + std::strerror(w.LastError() ? w.LastError() : EIO));
            }
        }
        // after runs for each block, whether it was punched or written.
        if (after) after(i);
    }
    if (punchFd >= 0) {
        ::fsync(punchFd);
        ::close(punchFd);
    }
    // The written zeros are synced once at the end, not per block.
    if (!w.Sync()) return Fail("flushing " + m_path + " failed: " + std::strerror(w.LastError()));
    return true;
}

// Runs argv with stdout and stderr on one pipe and stdin on /dev/null, and reads all output until
// the child closes it before waiting. On a non-zero exit or a signal, the last line of output
// becomes the error.
bool CFormatTool::RunTool(const std::vector<std::string>& argv, const std::string& what) {
    std::string line;
    for (const auto& a : argv) line += (line.empty() ? "" : " ") + a;
    if (m_options.dryRun) {
        Notice("would run " + line + " (" + what + ")");
        return true;
    }
    int pipeFd[2];
    // O_CLOEXEC keeps the pipe's own descriptors out of the executed tool, which gets its copies
    // through dup2.
    if (::pipe2(pipeFd, O_CLOEXEC) != 0) return Fail("cannot run " + argv[0] + ": " + std::strerror(errno));
    std::vector<char*> args;
    args.reserve(argv.size() + 1);
    // args point into the strings of argv, which stay alive through the fork and exec.
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    const pid_t pid = ::fork();
    if (pid < 0) {
        ::close(pipeFd[0]);
        ::close(pipeFd[1]);
        return Fail("cannot run " + argv[0] + ": " + std::strerror(errno));
    }
    if (pid == 0) {
        ::dup2(pipeFd[1], STDOUT_FILENO);
        ::dup2(pipeFd[1], STDERR_FILENO);
        const int devNull = ::open("/dev/null", O_RDONLY);
        if (devNull >= 0) ::dup2(devNull, STDIN_FILENO);
        // Tools such as mkfs.fat live in /usr/sbin, which a user's PATH may lack.
        const std::string path =
            std::string(std::getenv("PATH") ? std::getenv("PATH") : "/usr/bin:/bin") + ":/usr/sbin:/sbin";
        ::setenv("PATH", path.c_str(), 1);
        ::execvp(args[0], args.data());
        // Reached only when exec failed: the message goes through the pipe, and exit status 127
        // makes the parent fail with it.
        std::fprintf(stderr, "%s: %s\n", args[0], std::strerror(errno));
        ::_exit(127);
    }
    ::close(pipeFd[1]);
    std::string output;
    char buf[4096];
    for (;;) {
        // EINTR retries; end of file or any other read error ends the loop.
        const ssize_t n = ::read(pipeFd[0], buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        output.append(buf, static_cast<std::size_t>(n));
    }
    ::close(pipeFd[0]);
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    // Anything but a normal exit with status 0 counts as failure, including a tool killed by a
    // signal.
    if (WIFEXITED(status) && WEXITSTATUS(status) == 0) return true;
    while (!output.empty() && output.back() == '\n') output.pop_back();
    const auto nl = output.rfind('\n');
    return Fail(what + " failed (" + line +
                "): " + (nl == std::string::npos ? output : output.substr(nl + 1)));
}

bool CFormatTool::RereadPartitions() {
    // An image file has no kernel partition table, so there is nothing to re-read.
    if (!m_target.blockDevice) return true;
    if (m_options.dryRun) {
        Notice("would ask the kernel to re-read the partition table of " + m_path);
        return true;
    }
    // The fsync pushes earlier writes to the disk before the kernel reads its table.
    const int fd = OpenMedium(m_path, O_RDONLY);
    if (fd < 0) return Fail("cannot open " + m_path + ": " + std::strerror(errno));
    ::fsync(fd);
    int rc = -1;
    // The kernel refuses while something still holds the disk; retry for a moment.
    for (int i = 0; i < 10 && (rc = ::ioctl(fd, BLKRRPART)) != 0 && errno == EBUSY; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
    // errno is saved before close can change it; after the loop it belongs to the last ioctl.
    const int err = errno;
    ::close(fd);
    if (rc == 0) return true;
    // Only root may ask the kernel itself; the desktop's disk service asks for a user.
    std::string problem;
    if ((err == EACCES || err == EPERM) && DiskServiceRescan(m_path, problem)) return true;
    return Fail("the kernel cannot re-read the partition table of " + m_path + ": " + std::strerror(err) +
                (problem.empty() ? std::string() : "; " + problem));
}

bool CFormatTool::FormatThroughDiskService(const std::string& node, const std::vector<std::string>& argv,
                                           std::uint32_t startSector) {
    if (!DiskServicePassesMkfsOptions()) {
        // An older service would pick the FAT type by size, FAT16 for the card's small volume,
        // which the recorder does not take. The card image carries the same empty FAT32 volume:
        // written again, it formats the volume as well.
        if (startSector == kPartitionStart) {
            Notice(
                "the disk service cannot be told to make FAT32: the card's volume is written from the card "
                "image instead");
            return WriteCardImage(false);
        }
        return Fail("the disk service on this system (UDisks2 before 2.10) cannot be told to make FAT32 on " +
                    node + ": restore the card as root (sudo vembra2 restore " + m_path + ")");
    }
    // mkfs.fat's own options, without the program's name.
    const std::vector<std::string> options(argv.begin() + 1, argv.end());
    std::string problem;
    if (!DiskServiceFormatFat(node, options, problem))
        return Fail("cannot format the card's FAT32 volume on " + node + ": " + problem);
    // The service's answer is not taken on trust: the recorder takes nothing but FAT32.
    AlignedBuffer boot(kSectorSize);
    CStoReader r;
    // A FAT32 boot sector keeps the 16-bit FAT size at bytes 22-23 at zero and has the type text
    // at byte 82.
    const bool fat32 = r.OpenFile(node, StoAccess::Read) && r.Read(boot.data(), kSectorSize) &&
                       boot.data()[22] == 0 && boot.data()[23] == 0 &&
                       std::memcmp(boot.data() + 82, "FAT32   ", 8) == 0;
    if (!fat32)
        return Fail("the disk service formatted " + node +
                    " without FAT32: format the card as root (sudo "
                    "vembra2 format " +
                    m_path + " --fat32) for the recorder to accept it");
    return true;
}

// Inspects only when Inspect has not yet run; later calls reuse m_target.
bool CFormatTool::EnsureTarget() {
    if (m_inspected) return true;
    bool refused = false;
    return Inspect(refused);
}

// With checkFirst, the first attempt compares the MBR's partition table and signature with the
// image's and returns at once when they match; otherwise it asks ForceImage. Later attempts zero
// the first kClearSectors sectors before writing the image again. After a successful write, the
// result of the partition-table re-read is returned.
bool CFormatTool::WriteCardImage(bool checkFirst) {
    if (!EnsureTarget()) return false;
    const auto& image = CardImage();
    for (int attempt = 1; attempt <= kImageAttempts; ++attempt) {
        if (attempt == 1 && checkFirst) {
            CStoReader r;
            AlignedBuffer sector(kSectorSize);
            if (r.OpenFile(m_path, StoAccess::Read) && r.Read(sector.data(), kSectorSize) &&
                std::memcmp(sector.data() + kPartitionTableOffset, image.data() + kPartitionTableOffset,
                            kPartitionTableBytes) == 0)
                return true;  // the card already carries the image
            if (!Confirm(ConfirmKind::ForceImage, kForceFormat)) return Fail(kForceFormat);
        }
        if (attempt > 1) {
            const std::vector<std::uint8_t> zeros(kClearSectors * kSectorSize, 0);
            // A failed clear skips straight to the next attempt.
            if (!WriteAt(0, zeros.data(), zeros.size(), "cleared partition table")) continue;
        }
        // The volume is formatted through its partition node next: the kernel must know it.
        if (WriteAt(0, image.data(), image.size(), "card image (partition table and FAT32 volume)"))
            return RereadPartitions();
        // Each failed attempt's message is shown as a notice; m_error is overwritten by the final
        // Fail.
        Notice(m_error);
    }
    return Fail(kReinsert);
}

bool CFormatTool::FormatVolume(std::uint32_t startSector, std::uint32_t sectors) {
    if (!EnsureTarget()) return false;
    // The card image's geometry for the card volume; the system's defaults for a restored disk.
    std::vector<std::string> argv{
        "mkfs.fat", "-F", "32", "-S", "512", "-f", "2", "-g", "255/63", "-h", std::to_string(startSector),
        "--mbr=n"};
    // Only the card volume takes the image's 2 sectors per cluster and 38 reserved sectors; any
    // other start gets mkfs.fat's defaults for these.
    if (startSector == kPartitionStart) {
        for (const char* a : {"-s", "2", "-R", "38"}) argv.emplace_back(a);
    }
    const std::string node = m_target.PartitionNode();
    // The partition's sysfs entry, whose start and size files give it in 512-byte sectors.
    const fs::path sys = fs::path("/sys/class/block") / fs::path(node).filename();
    std::error_code ec;
    // An image file, or a disk whose kernel keeps no partitions (a loop device without
    // partition scanning): the same sectors are formatted through the whole medium.
    if (!m_target.blockDevice || (!m_options.dryRun && !fs::exists(sys, ec))) {
        if (m_target.blockDevice)
            Notice(m_path + " shows no partition nodes: formatting the volume at its offset");
        argv.push_back("--offset=" + std::to_string(startSector));
        argv.push_back(m_path);
        // mkfs.fat takes the size in 1 KiB blocks: the card's 166346 sectors give 83173.
        argv.push_back(std::to_string(sectors / 2));  // 1 KiB blocks
        return RunTool(argv, "formatting the card's FAT32 volume");
    }
    if (!m_options.dryRun) {
        // Format only the partition just written: a node the kernel still holds from an older
        // table would put the file system somewhere else.
        std::ifstream startIn(sys / "start"), sizeIn(sys / "size");
        std::uint64_t start = 0, size = 0;
        // An unreadable start or size file, or any mismatch, refuses to format.
        if (!(startIn >> start) || !(sizeIn >> size) || start != startSector || size != sectors)
            return Fail("partition " + node + " does not match the partition table just written (start " +
                        std::to_string(start) + ", " + std::to_string(size) + " sectors; expected " +
                        std::to_string(startSector) + ", " + std::to_string(sectors) + ")");
        // udev makes the node a moment after the kernel knows the partition.
        const auto until = std::chrono::steady_clock::now() + kPartitionWait;
        struct stat st {};
        while ((::stat(node.c_str(), &st) != 0 || !S_ISBLK(st.st_mode)) &&
               std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for(kPollStep);
        // The node is checked once more after the wait, so a timeout fails rather than formatting
        // a missing node.
        if (::stat(node.c_str(), &st) != 0 || !S_ISBLK(st.st_mode))
            return Fail("partition " + node + " did not appear after the partition table was written");
    }
    // A partition the user may not write is formatted by the desktop's disk service.
    if (!m_options.dryRun && ::access(node.c_str(), W_OK) != 0 && DiskServiceManages(node))
        return FormatThroughDiskService(node, argv, startSector);
    argv.push_back(node);
    return RunTool(argv, "formatting the card's FAT32 volume");
}

// The header is read before anything is written, so the old card id is still on the card when the
// new one is chosen.
bool CFormatTool::ChooseCardId() {
    CStoReader r;
    if (!r.OpenFile(m_path, StoAccess::Read))
        return Fail("cannot open " + m_path + ": " + std::strerror(r.LastError()));
    CardHeader header;
    m_headerValid = ReadCardHeader(r, header) == HeaderStatus::Ok;
    m_blockCount = BlockCountForDiskSize(m_target.size);
    // The raw area must fit even when an old header claims otherwise: its zeros and tables
    // would otherwise run past the end of the card.
    if (m_target.size < MinimumCardBytes() || m_blockCount <= kMinBlockCount)
        return Fail(std::string(kTooLowSpace) + " (" + m_path + SizeText(m_target.size) +
                    "; a card needs at least " + std::to_string(MinimumCardBytes() / kMiB) + " MB)");
    // A valid header gives its card id plus kCardIdStep; a card without one gets kNewCardId.
    m_cardId = m_headerValid ? header.CardId() + kCardIdStep : kNewCardId;
    return true;
}

// f scales this step's progress. The bar is set to 20f before the zeros, then each block i counts
// as a share of 80 out of 304 added to 20, so the bar rises toward 100f.
bool CFormatTool::LayOutRawArea(double f, bool restoreDefaults) {
    if (!EnsureTarget()) return false;
    Progress(5);
    if (!ChooseCardId()) {
        Progress(0);
        return false;
    }
    // The configuration is kept (the card's values when valid for the old card id, else
    // the defaults), only its card id changes.
    const recorder::CTimeZoneTable zones = recorder::CTimeZoneTable::FromSystem();
    recorder::CCardConfigDevice device{fs::path(m_path)};
    recorder::CConfigSector sector = restoreDefaults ? recorder::CConfigSector::Defaults(m_cardId, zones)
                                                     : recorder::ReadConfigSector(device, zones).sector;
    sector.SetU32(recorder::sec::kCardId, m_cardId);
    // Seal runs after the card id is set, the last change to the sector before it is written.
    sector.Seal();

    CStoReader sizeOnly;
    if (!sizeOnly.OpenFile(m_path, StoAccess::Read)) return Fail("cannot open " + m_path);
    CardHeader header;
    // The header is built for the new card id through a reader opened only for this and closed at
    // once, before any write opens the target.
    BuildDefaultHeader(sizeOnly, header, m_cardId);
    sizeOnly.Close();
    // card is a copy put into card form with its checksum updated and written as headers A and B;
    // header stays as built and gives BlockCount for the tables.
    CardHeader card = header;
    card.ToCard();
    card.UpdateChecksum();
    if (!WriteAt(kCardHeaderAOffset, card.data(), kRecordSize,
                 "card header A (card id " + std::to_string(m_cardId) + ")"))
        return false;

    Progress(static_cast<int>(20 * f));
    if (!ZeroBlocks(
            kZeroStart, kZeroBlocks,
            [&](std::uint32_t i) {
                // Whole steps of the block count, as the dialog's bar shows them.
                const int step = static_cast<int>(i * 80 / 304);
                Progress(static_cast<int>(f * (step + 20)));
            },
            "raw area zeros (index tables, configuration, data block 0)"))
        return false;

    // Every index slot carries the entry magic: a card reader takes a slot without it for a
    // damaged table, and sequence 0 marks the slot unused.
    std::vector<std::uint8_t> table(std::size_t{header.BlockCount()} * kRecordSize, 0);
    // Each record starts with kEntryMagic in big-endian order and is otherwise zero.
    for (std::size_t off = 0; off < table.size(); off += kRecordSize)
        WriteBe32(table.data() + off, kEntryMagic);
    if (!WriteAt(kCardTableAOffset, table.data(), table.size(), "index table A") ||
        !WriteAt(kCardTableBOffset, table.data(), table.size(), "index table B"))
        return false;

    const auto raw = sector.ToCard();
    // Header B is the last write, so it is on the card only when every earlier step succeeded.
    return WriteAt(kConfigSectorOffset, raw.data(), raw.size(), "configuration sector") &&
           WriteAt(kCardHeaderBOffset, card.data(), kRecordSize, "card header B");
}

// Writes one active FAT32 (LBA) partition from kRestorePartitionStart to the end of the disk. Its
// count is capped at 0xFFFFFFFF because the MBR field has 32 bits. For example, 2000000000 bytes
// are 3906250 sectors, so a start S gives a count of 3906250 − S.
bool CFormatTool::WriteRestorePartitionTable() {
    std::vector<std::uint8_t> mbr(kSectorSize, 0);
    const std::uint64_t total = m_target.size / kSectorSize;
    if (total <= kRestorePartitionStart + 1) return Fail(m_path + " is too small for a partition");
    const std::uint64_t count = std::min<std::uint64_t>(total - kRestorePartitionStart, 0xFFFFFFFFu);
    WriteLe32(mbr.data() + 440, kRestoreDiskSignature);
    std::uint8_t* e = mbr.data() + kPartitionTableOffset;
    e[0] = 0x80;  // active
    Chs(e + 1, kRestorePartitionStart);
    e[4] = 0x0C;  // FAT32 (LBA)
    Chs(e + 5, kRestorePartitionStart + count - 1);
    WriteLe32(e + 8, kRestorePartitionStart);
    WriteLe32(e + 12, static_cast<std::uint32_t>(count));
    mbr[510] = 0x55;
    mbr[511] = 0xAA;
    return WriteAt(0, mbr.data(), mbr.size(), "partition table (one FAT32 partition over the disk)") &&
           RereadPartitions();
}

// Uses cardRoot when it is given. Otherwise, on a real block device, it polls FindCardRoot for up
// to kMountWait. A failed copy becomes only a notice, since the format is already done.
void CFormatTool::CopyPlayerIfMounted(FormatResult& result) {
    if (!m_options.copyPlayer) return;
    fs::path root = m_options.cardRoot;
    if (root.empty() && m_target.blockDevice && !m_options.dryRun) {
        // A desktop usually mounts the new volume by itself; give it a moment.
        const auto until = std::chrono::steady_clock::now() + kMountWait;
        for (;;) {
            if (auto found = recorder::FindCardRoot(m_path)) {
                root = *found;
                break;
            }
            if (std::chrono::steady_clock::now() >= until) break;
            std::this_thread::sleep_for(kPollStep);
        }
    }
    if (root.empty()) {
        Notice(m_options.dryRun
                   ? "would not copy the player: the card's volume is not mounted"
                   : "The player was not copied: the card's volume is not mounted. Mount the card and format "
                     "it again without FAT32 formatting, or copy the player into its \"Movira\" folder.");
        return;
    }
    if (m_options.dryRun) {
        Notice("would copy the player into " + (root / "Movira").string());
        return;
    }
    std::string error;
    if (CopyPlayer(root, m_options.playerFiles, m_options.languageDir, result.playerFolder, error)) {
        result.playerCopied = true;
    } else {
        Notice(error);
    }
}

namespace {

FormatResult Outcome(FormatOutcome o, std::string message, std::uint32_t cardId = 0) {
    FormatResult r;
    r.outcome = o;
    r.message = std::move(message);
    r.cardId = cardId;
    return r;
}

}  // namespace

// A card whose configuration needs no login passes. Otherwise the login callback decides when one
// is set, and the options' user and password are checked when it is not.
bool CFormatTool::LoginAllowed() {
    const recorder::CTimeZoneTable zones = recorder::CTimeZoneTable::FromSystem();
    recorder::CCardConfigDevice device{fs::path(m_path)};
    const recorder::SectorReadResult s = recorder::ReadConfigSector(device, zones);
    if (!recorder::LoginRequired(s.sector)) return true;
    if (m_callbacks.login) return m_callbacks.login(s.sector);
    return recorder::CheckCardLogin(s.sector, m_options.user, m_options.password) ==
           recorder::LoginResult::Allowed;
}

FormatResult CFormatTool::Prepare(FormatJob job) {
    // Cleared first, so an earlier confirmation does not outlive a Prepare that refuses or is
    // cancelled.
    m_prepared = false;
    bool refused = false;
    if (!Inspect(refused)) return Outcome(FormatOutcome::Refused, m_error);
    const std::string device = m_path + SizeText(m_target.size);
    if (job == FormatJob::Format) {
        // Size, card id and login first: nothing is written to a card that is then refused.
        if (!ChooseCardId()) return Outcome(FormatOutcome::Refused, m_error);
        if (!LoginAllowed())
            return Outcome(FormatOutcome::Refused, std::string(recorder::kLoginRefusedMessage));
        if (!Confirm(ConfirmKind::Destroy, std::string(kFormatQuestion) + " - " + device + "?"))
            return Outcome(FormatOutcome::Cancelled, kNothingWritten);
        // A non-removable disk gets a second question naming its model, besides the destroy
        // question.
        if (m_target.blockDevice && !m_target.removable &&
            !Confirm(ConfirmKind::FixedDisk,
                     std::string(kFixedDiskQuestion) + " - " +
                         (m_target.model.empty() ? std::string() : m_target.model + " ") + device))
            return Outcome(FormatOutcome::Cancelled, kNothingWritten);
    } else {
        // Restore refuses a fixed disk even when it was named with fixedDiskNamed.
        if (m_target.blockDevice && !m_target.removable)
            return Outcome(FormatOutcome::Refused, std::string(kFixedHd) + ": " + device);
        if (!LoginAllowed())
            return Outcome(FormatOutcome::Refused, std::string(recorder::kLoginRefusedMessage));
        // The same bound as WriteRestorePartitionTable, checked here before anything is confirmed
        // or written.
        if (m_target.size / kSectorSize <= kRestorePartitionStart + 1)
            return Outcome(FormatOutcome::Refused, m_path + " is too small for a partition");
        // Known before anything is erased: a disk service that cannot make FAT32 could not finish.
        if (!m_options.dryRun && m_target.blockDevice && ::access(m_path.c_str(), W_OK) != 0 &&
            DiskServiceManages(m_path) && !DiskServicePassesMkfsOptions())
            return Outcome(
                FormatOutcome::Refused,
                "the disk service on this system (UDisks2 before 2.10) cannot be told to make FAT32: "
                "restore the card as root (sudo vembra2 restore " +
                    m_path + ")");
        if (!Confirm(ConfirmKind::Destroy, std::string(kRestoreQuestion) + " - " + device + "?"))
            return Outcome(FormatOutcome::Cancelled, kNothingWritten);
    }
    m_prepared = true;
    m_preparedJob = job;
    return Outcome(FormatOutcome::Done, {}, m_cardId);
}

FormatResult CFormatTool::Format() {
    const FormatResult ready = Prepare(FormatJob::Format);
    return ready.outcome == FormatOutcome::Done ? Run(FormatJob::Format) : ready;
}

FormatResult CFormatTool::Restore() {
    const FormatResult ready = Prepare(FormatJob::Restore);
    return ready.outcome == FormatOutcome::Done ? Run(FormatJob::Restore) : ready;
}

FormatResult CFormatTool::Run(FormatJob job) {
    if (!m_prepared || m_preparedJob != job)
        return Outcome(FormatOutcome::Refused, "the card was not checked and confirmed first");
    m_prepared = false;  // one run per confirmation
    if (job == FormatJob::Restore) return RunRestore();

    Progress(0);
    // Without "Format FAT32 Data" a card that already carries the image keeps it.
    bool needImage = m_options.fat32;
    if (!needImage) {
        CStoReader r;
        AlignedBuffer sector(kSectorSize);
        // Compares the MBR's partition table and signature with the image's; a first sector that
        // cannot be read also calls for the image.
        needImage = !(r.OpenFile(m_path, StoAccess::Read) && r.Read(sector.data(), kSectorSize) &&
                      std::memcmp(sector.data() + kPartitionTableOffset,
                                  CardImage().data() + kPartitionTableOffset, kPartitionTableBytes) == 0);
    }
    if (needImage && !WriteCardImage(false)) return Outcome(FormatOutcome::Failed, m_error);
    // Without a new image, the kernel still re-reads the table, so the volume can be formatted
    // through its partition node.
    if (!needImage && !RereadPartitions()) return Outcome(FormatOutcome::Failed, m_error);
    if (!FormatVolume(kPartitionStart, kPartitionSectors)) return Outcome(FormatOutcome::Failed, m_error);
    // The raw area takes the bar toward 90; 100 is set only after the player copy.
    if (!LayOutRawArea(0.9, false)) return Outcome(FormatOutcome::Failed, m_error);
    FormatResult result = Outcome(FormatOutcome::Done, kFormatFinished, m_cardId);
    CopyPlayerIfMounted(result);
    Progress(100);
    return result;
}

FormatResult CFormatTool::RunRestore() {
    Progress(0);
    // The raw area is laid out first (its result does not matter: a small card has none)...
    if (!LayOutRawArea(0.8, true)) Notice("raw area not laid out: " + m_error);
    // ...then the start of the disk and the whole raw area are cleared.
    const std::vector<std::uint8_t> zeros(kClearSectors * kSectorSize, 0);
    // The clear is cut to the target's size, so a target smaller than kClearSectors sectors is not
    // written past its end.
    if (!WriteAt(0, zeros.data(), std::min<std::uint64_t>(zeros.size(), m_target.size),
                 "cleared partition table"))
        return Outcome(FormatOutcome::Failed, m_error);
    if (!ZeroBlocks(
            kCardHeaderAOffset, kRestoreZeroBlocks,
            [&](std::uint32_t j) {
                const int step = static_cast<int>(j * 100 / 304);
                // Zeroing takes the bar from 80 toward 100: block j counts as a share of 100 out
                // of 304, weighted by 0.2.
                Progress(static_cast<int>(80 + 0.2 * step));
            },
            "zeros over the raw area"))
        return Outcome(FormatOutcome::Failed, m_error);
    if (!WriteRestorePartitionTable()) return Outcome(FormatOutcome::Failed, m_error);
    // The volume covers every sector from kRestorePartitionStart to the end, capped the same way
    // as the partition's count, so the two agree.
    const std::uint64_t sectors =
        std::min<std::uint64_t>(m_target.size / kSectorSize - kRestorePartitionStart, 0xFFFFFFFFu);
    if (!FormatVolume(kRestorePartitionStart, static_cast<std::uint32_t>(sectors)))
        return Outcome(FormatOutcome::Failed, m_error);
    Progress(100);
    return Outcome(FormatOutcome::Done, kRestoreCompleted);
}

// Creates a new sparse file of the given size and formats it as a card. An existing name, a
// dangling symlink included, is refused, and O_EXCL also refuses a file that appears between the
// check and the open.
FormatResult MakeCardImage(const fs::path& path, std::uint64_t size, bool dryRun,
                           const FormatCallbacks& callbacks) {
    std::error_code ec;
    if (fs::exists(path, ec) || fs::is_symlink(path, ec))
        return Outcome(FormatOutcome::Refused, path.string() + " already exists; choose a new file name");
    if (size < MinimumCardBytes())
        return Outcome(FormatOutcome::Refused, std::string(kTooLowSpace) + " (a card image needs at least " +
                                                   std::to_string(MinimumCardBytes() / kMiB) + " MB)");
    if (dryRun) {
        if (callbacks.notice)
            callbacks.notice("would create " + path.string() + " (" + std::to_string(size) +
                             " bytes, sparse) and format it as a card: card image at 0, FAT32 volume at "
                             "sector 62, card header pair, index tables and configuration sector");
        return Outcome(FormatOutcome::Done, "dry run: nothing was written");
    }
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd < 0)
        return Outcome(FormatOutcome::Failed, "cannot create " + path.string() + ": " + std::strerror(errno));
    const bool sized = ::ftruncate(fd, static_cast<off_t>(size)) == 0;
    const int err = errno;
    ::close(fd);
    if (!sized) {
        fs::remove(path, ec);
        return Outcome(FormatOutcome::Failed, "cannot size " + path.string() + ": " + std::strerror(err));
    }
    FormatOptions options;
    options.copyPlayer = false;
    FormatCallbacks cb = callbacks;
    // Notice and progress callbacks pass through unchanged; only confirm is replaced.
    cb.confirm = [](ConfirmKind, const std::string&) { return true; };  // a file we just made
    CFormatTool tool(path.string(), options, cb);
    FormatResult r = tool.Format();
    // No half-made image may look like a card.
    if (r.outcome != FormatOutcome::Done) fs::remove(path, ec);
    return r;
}

// Copies each regular file of files, except any with the stem unins000, into a player folder under
// root, then copies the language files into its Language subfolder. Sources that are not regular
// files are skipped. The first failed copy stops the work and sets error.
bool CopyPlayer(const fs::path& root, const std::vector<fs::path>& files, const fs::path& languageDir,
                fs::path& folder, std::string& error) {
    std::error_code ec;
    folder = root / "Movira";
    // An existing folder is accepted; only a folder that can be neither created nor found stops
    // the copy.
    if (!fs::create_directory(folder, ec) && !fs::is_directory(folder, ec)) {
        error = "Cannot Create Directory: " + (folder / "").string();
        return false;
    }
    auto copyInto = [&](const fs::path& file, const fs::path& dir) {
        if (!fs::is_regular_file(file, ec) || file.stem() == "unins000") return true;
        const fs::path to = dir / file.filename();
        // The old copy is removed first, because copy_file with default options fails when the
        // target exists.
        fs::remove(to, ec);
        if (!fs::copy_file(file, to, ec)) {
            error = "cannot copy " + file.string() + " to " + to.string() + ": " + ec.message();
            return false;
        }
        return true;
    };
    for (const auto& f : files)
        if (!copyInto(f, folder)) return false;
    const fs::path lang = folder / "Language";
    if (!fs::create_directory(lang, ec) && !fs::is_directory(lang, ec)) {
        error = "Cannot Create Directory: " + (lang / "").string();
        return false;
    }
    if (!languageDir.empty() && fs::is_directory(languageDir, ec)) {
        for (const auto& e : fs::directory_iterator(languageDir, ec))
            if (!copyInto(e.path(), lang)) return false;
    }
    return true;
}

// Collects the player executables found beside the running program; the Language folder beside it
// is used when present, else the one under DataFolder.
void FindPlayerFiles(const fs::path& exeDir, std::vector<fs::path>& files, fs::path& languageDir) {
    std::error_code ec;
    files.clear();
    for (const char* name : {"vembra2-player", "vembra2"})
        if (fs::is_regular_file(exeDir / name, ec)) files.push_back(exeDir / name);
    languageDir = exeDir / "Language";
    if (!fs::is_directory(languageDir, ec)) languageDir = DataFolder(exeDir.string()) / "Language";
}

}  // namespace vembra::cardprep
