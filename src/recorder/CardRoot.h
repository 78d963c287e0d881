#pragma once
// Where a card's FAT32 volume (the folder that holds "car_set") is mounted, and safe names
// for folders made from card texts.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace vembra::recorder {

// The mount point of a block device or of one of its partitions, from a mountinfo text
// (the format of /proc/self/mountinfo). A line matches by device number or by its source
// name: the device itself ("sdb") or a partition of it ("sdb1", "mmcblk0p1"). The first
// match whose folder holds "car_set" wins, else the first match. Nothing when none is mounted.
struct BlockDeviceId {
    unsigned major = 0;
    unsigned minor = 0;
    std::string name;  // kernel name, e.g. "sdb"
};
std::optional<std::filesystem::path> FindMountPoint(const BlockDeviceId& device, std::string_view mountinfo);
// The identity of a block device node; nothing when path is not one.
std::optional<BlockDeviceId> IdentifyBlockDevice(const std::filesystem::path& path);
// The same against this process's /proc/self/mountinfo.
std::optional<std::filesystem::path> FindCardRoot(const std::filesystem::path& device);

// The loop device that an image file is attached to (losetup, udisksctl loop-setup), found in
// sysBlockDir/loopN/loop/backing_file; its number from sysBlockDir/loopN/dev. Nothing when
// the image is attached to none.
std::optional<BlockDeviceId> LoopDeviceOf(const std::filesystem::path& image,
                                          const std::filesystem::path& sysBlockDir = "/sys/block");
// The mounted FAT32 volume of a card image through its loop device (the partition "loopNp1").
std::optional<std::filesystem::path> FindImageRoot(const std::filesystem::path& image);

// A folder name made from a card text (car information, device id): path separators,
// control characters and characters FAT cannot hold become "_", leading dots and trailing
// dots and blanks are dropped, "." and ".." and empty become "_"; at most 64 bytes.
std::string SafeFolderName(std::string_view text);

// Whether path lies inside folder (after resolving "." and ".." lexically).
bool PathInside(const std::filesystem::path& folder, const std::filesystem::path& path);

}  // namespace vembra::recorder
