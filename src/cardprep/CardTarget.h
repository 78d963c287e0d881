#pragma once
// What a card-preparation TARGET is (a card image file or a whole-disk block device) and
// whether it may be written. Formatting destroys a whole disk, so the checks err on the side
// of refusing: the disk that holds a mounted file system (the running system's included),
// active swap or a device-mapper/RAID holder is never written, nor a partition, nor a fixed
// disk that the user did not name explicitly. An image file that backs a loop device with
// a mounted file system is refused the same way.

#include <cstdint>
#include <string>
#include <vector>

namespace vembra::cardprep {

// Refusals a user sees; the detail that follows them names the disk.
inline constexpr const char* kFixedHd = "Error, Select disk Is Fixed HD";
inline constexpr const char* kPlayerPathSame = "Error, Player's path is the same as this format disk";

struct CardTarget {
    std::string path;
    bool exists = false;
    bool blockDevice = false;
    bool partition = false;  // a partition node rather than a whole disk
    bool removable = false;  // an image file counts as removable
    std::uint64_t size = 0;  // bytes
    std::string kernelName;  // "sdb", "mmcblk0" for block devices
    std::string model;       // what the disk calls itself, for questions about it
    // The disk holds the running program's own folder (a format would erase the program).
    bool holdsProgram = false;
    // An image file whose first sector is empty or ends in the 55 AA of a boot record; any
    // other file (a video, a document) is not taken for a disk image.
    bool looksLikeDisk = true;
    // Mount points of file systems on this disk or its partitions (or on a loop device
    // backed by this image), and other reasons it is in use (swap, holders).
    std::vector<std::string> inUse;

    // The device node of partition 1 ("/dev/sdb1", "/dev/mmcblk0p1").
    std::string PartitionNode() const;
};

// Looks at the target: file type, size, sysfs flags, mount table, swaps and holders.
// programFolder: the running program's folder (empty: not checked).
CardTarget InspectTarget(const std::string& path, const std::string& programFolder = {});

// Why the target must not be written; empty when it may be. fixedDiskNamed: the user named
// a non-removable disk explicitly (and confirmed that).
std::string TargetRefusal(const CardTarget& target, bool fixedDiskNamed);

// Parsers behind InspectTarget, kept apart so that they can be checked with fixed texts.
// Mount points in a mountinfo text (/proc/self/mountinfo format) whose device number is one
// of devices ("major:minor").
std::vector<std::string> MountsOfDevices(const std::string& mountinfo,
                                         const std::vector<std::string>& devices);

}  // namespace vembra::cardprep
