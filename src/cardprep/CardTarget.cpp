/*
 * Inspects a card-preparation target on Linux and decides whether it may be written. InspectTarget
 * stats the path. For a regular file it checks the first sector and looks for loop devices backed
 * by it. For a block device it resolves the sysfs node from the device number to learn whether it
 * is a partition, whether it is removable, its model and size, and whether it holds the program's
 * folder. AddUses collects mount points, swap areas and holders over the disk and all its
 * partitions, matched by "major:minor" device numbers. TargetRefusal turns the resulting
 * CardTarget into the first refusal that applies, or an empty string.
 */
#include "cardprep/CardTarget.h"

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>

#include "storage/StoReader.h"

namespace vembra::cardprep {
namespace fs = std::filesystem;

namespace {

// Trailing newlines and blanks are stripped, so a sysfs value compares equal to "1"; a file that
// cannot be read gives an empty string.
std::string ReadText(const fs::path& p) {
    std::ifstream in(p);
    std::stringstream ss;
    ss << in.rdbuf();
    std::string s = ss.str();
    while (!s.empty() && (s.back() == '\n' || s.back() == ' ')) s.pop_back();
    return s;
}

// Formats a device number the way sysfs dev files and mountinfo write it: major 8, minor 16 become
// "8:16".
std::string DevNumber(dev_t d) {
    return std::to_string(major(d)) + ":" + std::to_string(minor(d));
}

// Mountinfo escapes blanks and the like as \ooo.
std::string Unescape(const std::string& s) {
    std::string out;
    for (std::size_t i = 0; i < s.size(); ++i) {
        // A backslash is decoded only when three octal digits follow it, so \040 becomes one
        // blank; any other backslash is kept as it is.
        if (s[i] == '\\' && i + 3 < s.size()) {
            const std::string oct = s.substr(i + 1, 3);
            if (oct.size() == 3 &&
                std::all_of(oct.begin(), oct.end(), [](char c) { return c >= '0' && c <= '7'; })) {
                out += static_cast<char>(std::stoi(oct, nullptr, 8));
                i += 3;
                continue;
            }
        }
        out += s[i];
    }
    return out;
}

// The disk's own device number and those of its partitions, from sysfs.
std::vector<std::string> DiskDevices(const fs::path& sysDisk) {
    // Entries of the disk's sysfs directory that have a partition file are its partitions. A
    // directory that cannot be listed leaves only the disk's own number, or nothing.
    std::vector<std::string> devs;
    const std::string own = ReadText(sysDisk / "dev");
    if (!own.empty()) devs.push_back(own);
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(sysDisk, ec)) {
        if (fs::exists(e.path() / "partition")) {
            const std::string d = ReadText(e.path() / "dev");
            if (!d.empty()) devs.push_back(d);
        }
    }
    return devs;
}

// Holders (device mapper, RAID) of the disk or any partition.
bool HasHolders(const fs::path& sysDisk) {
    std::error_code ec;
    // A holders directory with any entry counts as held; the disk and each of its partitions are
    // checked.
    auto nonEmpty = [&](const fs::path& p) { return fs::exists(p, ec) && !fs::is_empty(p, ec); };
    if (nonEmpty(sysDisk / "holders")) return true;
    for (const auto& e : fs::directory_iterator(sysDisk, ec))
        if (fs::exists(e.path() / "partition") && nonEmpty(e.path() / "holders")) return true;
    return false;
}

std::vector<std::string> SwapsOn(const std::vector<std::string>& devices) {
    std::vector<std::string> out;
    std::ifstream in("/proc/swaps");
    std::string line;
    std::getline(in, line);  // heading
    while (std::getline(in, line)) {
        std::istringstream ls(line);
        std::string name;
        ls >> name;
        // Each swap entry's name is stat'ed, and its rdev is compared with the disk's device
        // numbers; entries that are not block devices never match.
        struct stat st {};
        if (::stat(name.c_str(), &st) == 0 && S_ISBLK(st.st_mode) &&
            std::find(devices.begin(), devices.end(), DevNumber(st.st_rdev)) != devices.end())
            out.push_back("swap " + name);
    }
    return out;
}

std::string MountInfo() {
    return ReadText("/proc/self/mountinfo");
}

void AddUses(CardTarget& t, const fs::path& sysDisk) {
    const auto devices = DiskDevices(sysDisk);
    for (const auto& m : MountsOfDevices(MountInfo(), devices)) t.inUse.push_back("mounted at " + m);
    for (const auto& s : SwapsOn(devices)) t.inUse.push_back(s);
    if (HasHolders(sysDisk)) t.inUse.push_back("held by a device-mapper or RAID device");
}

}  // namespace

// Fields are taken by position: the third is the major:minor device number and the fifth the
// escaped mount point. Lines with fewer than five fields are skipped.
std::vector<std::string> MountsOfDevices(const std::string& mountinfo,
                                         const std::vector<std::string>& devices) {
    std::vector<std::string> out;
    std::istringstream in(mountinfo);
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream ls(line);
        std::string id, parent, dev, root, point;
        if (!(ls >> id >> parent >> dev >> root >> point)) continue;
        if (std::find(devices.begin(), devices.end(), dev) != devices.end()) out.push_back(Unescape(point));
    }
    return out;
}

// Kernel names that end in a digit take a "p" before the partition number: mmcblk0 gives
// mmcblk0p1, sdb gives sdb1. The directory is that of the target path, or /dev when the path has
// none.
std::string CardTarget::PartitionNode() const {
    const std::string dir = fs::path(path).parent_path().string();
    const bool digitEnd = !kernelName.empty() && std::isdigit(static_cast<unsigned char>(kernelName.back()));
    return (dir.empty() ? std::string("/dev") : dir) + "/" + kernelName + (digitEnd ? "p1" : "1");
}

CardTarget InspectTarget(const std::string& path, const std::string& programFolder) {
    CardTarget t;
    t.path = path;
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return t;
    t.exists = true;
    // A regular file is treated as an image: it counts as removable, takes its size from stat, and
    // is never a partition.
    if (S_ISREG(st.st_mode)) {
        t.removable = true;
        t.size = static_cast<std::uint64_t>(st.st_size);
        unsigned char first[512] = {};
        const int fd = OpenMedium(path, O_RDONLY);
        const bool read =
            fd >= 0 && ::pread(fd, first, sizeof first, 0) == static_cast<ssize_t>(sizeof first);
        if (fd >= 0) ::close(fd);
        const bool empty =
            std::all_of(std::begin(first), std::end(first), [](unsigned char b) { return b == 0; });
        // A file whose first sector cannot be read in full, is all zeros, or ends in 55 AA counts
        // as disk-like, so a new file shorter than a sector passes.
        t.looksLikeDisk = !read || empty || (first[510] == 0x55 && first[511] == 0xAA);
        // A loop device backed by this image: its mounts are this image's.
        std::error_code ec;
        const fs::path real = fs::canonical(path, ec);
        // Every loop device whose backing file is this image adds its own mounts, swaps and
        // holders to inUse.
        for (const auto& e : fs::directory_iterator("/sys/block", ec)) {
            const std::string backing = ReadText(e.path() / "loop" / "backing_file");
            if (!backing.empty() && fs::path(backing) == real) AddUses(t, e.path());
        }
        return t;
    }
    if (!S_ISBLK(st.st_mode)) return t;
    t.blockDevice = true;
    // sysfs links /sys/dev/block/major:minor to the device's directory. Resolving it lets filename
    // give the kernel name, and parent_path give the disk of a partition.
    const fs::path sysDev = fs::path("/sys/dev/block") / DevNumber(st.st_rdev);
    std::error_code ec;
    const fs::path sysReal = fs::canonical(sysDev, ec);
    // A device that sysfs does not list is refused through inUse rather than let through.
    if (ec) {
        t.inUse.push_back("unknown to sysfs");
        return t;
    }
    t.partition = fs::exists(sysReal / "partition");
    t.kernelName = sysReal.filename().string();
    t.removable = ReadText(sysReal / "removable") == "1";
    // A partition has no model of its own, so the model is read from its parent disk.
    t.model = ReadText((t.partition ? sysReal.parent_path() : sysReal) / "device" / "model");
    struct stat programSt {};
    if (!programFolder.empty() && ::stat(programFolder.c_str(), &programSt) == 0) {
        const auto devices = DiskDevices(t.partition ? sysReal.parent_path() : sysReal);
        // The program's folder is on this disk when the device number of its file system is the
        // disk's or one of its partitions'.
        t.holdsProgram =
            std::find(devices.begin(), devices.end(), DevNumber(programSt.st_dev)) != devices.end();
    }
    const int fd = OpenMedium(path, O_RDONLY);
    if (fd >= 0) {
        std::uint64_t size = 0;
        // The size stays 0 when the device cannot be opened or the ioctl fails.
        if (::ioctl(fd, BLKGETSIZE64, &size) == 0) t.size = size;
        ::close(fd);
    }
    // Uses are gathered over the whole disk even when a partition was named.
    AddUses(t, t.partition ? sysReal.parent_path() : sysReal);
    return t;
}

// The checks run in a fixed order and the first match is returned, so a mounted partition is
// refused as a partition, not as in use.
std::string TargetRefusal(const CardTarget& t, bool fixedDiskNamed) {
    if (!t.exists) return t.path + ": no such file or device";
    // A non-block target of size 0 that is not a regular file, such as a directory, is refused; an
    // empty regular file passes this check.
    if (!t.blockDevice && t.size == 0 && !fs::is_regular_file(t.path))
        return t.path + ": neither a card image file nor a block device";
    if (!t.blockDevice && !t.looksLikeDisk)
        return t.path +
               " does not look like a card image (its first sector is no boot record): refusing to "
               "overwrite it";
    if (t.holdsProgram) return std::string(kPlayerPathSame) + ": " + t.path + " holds the player itself";
    if (t.partition) return t.path + " is a partition: give the whole card (the disk device, e.g. /dev/sdb)";
    if (!t.inUse.empty()) {
        std::string why;
        for (const auto& u : t.inUse) why += (why.empty() ? "" : ", ") + u;
        return t.path + " is in use (" + why +
               "); a card is only prepared while none of its file systems is mounted";
    }
    // Only block devices are checked for removability, since image files are always marked
    // removable.
    if (t.blockDevice && !t.removable && !fixedDiskNamed)
        return std::string(kFixedHd) + ": " + t.path +
               " is not a removable disk; name it with --fixed-disk " + t.path + " to prepare it anyway";
    return {};
}

}  // namespace vembra::cardprep
