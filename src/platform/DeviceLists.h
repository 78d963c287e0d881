#pragma once
// The two device lists of the source panel, built from the drive table:
//   removable list: drives the system marks removable, and memory-card slots (mmc bus),
//                   where recorder cards usually sit;
//   local list:     fixed disks on a USB bus (card readers and adapters that report
//                   themselves as fixed), fixed disks without any partition (a freshly
//                   formatted card whose partition table is not readable), and the card
//                   image files the user attached.
// The disk that holds the running system never appears in either list.
//
// The sysfs look-ups take their folders as arguments so tests can hand in a made-up tree.

#include <functional>
#include <string>
#include <vector>

#include "platform/DiskService.h"
#include "storage/DriveTable.h"

namespace vembra {

struct DeviceListEntry {
    int drive = -1;     // number in the drive table ("car2://N")
    std::string path;   // "/dev/sdb" or the image file: the entry's text
    std::string label;  // "model (path)" shown beside the list; CurrentDeviceLists adds the access
    DriveAccess access = DriveAccess::ReadWrite;  // set by CurrentDeviceLists
};

struct DeviceLists {
    std::vector<DeviceListEntry> removable;
    std::vector<DeviceListEntry> local;
};

// Applies the rules above. systemDisk: the system's whole disk ("/dev/sda"; empty when
// unknown). partitions: how many partitions a block device has.
DeviceLists BuildDeviceLists(const std::vector<DriveInfo>& drives, const std::string& systemDisk,
                             const std::function<int(const DriveInfo&)>& partitions);

// The lists of this machine: the drive table refreshed, the system disk and the partition
// counts from sysfs.
DeviceLists CurrentDeviceLists();

// Partitions of a whole disk: the sub-folders of sysBlockDir/<name> that carry a
// "partition" file.
int PartitionCount(const std::string& sysBlockDir, const std::string& diskName);

// The whole disk ("/dev/sdb") that holds the file system of a path, found through
// sysDevBlockDir/<major>:<minor>; empty when the path lies on no block device (tmpfs,
// overlay, network) or does not exist.
std::string WholeDiskOf(const std::string& path, const std::string& sysDevBlockDir = "/sys/dev/block");

// The disk of the root file system, looked up once.
const std::string& SystemDisk();

}  // namespace vembra
