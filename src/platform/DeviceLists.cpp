/*
 * Sorts the drive table's entries into the removable and local source lists, and labels each entry
 * with how this user can reach it. BuildDeviceLists does the sorting from plain inputs.
 * CurrentDeviceLists supplies those inputs: the refreshed table, the root file system's whole disk
 * from WholeDiskOf (cached by SystemDisk) and partition counts from sysfs through PartitionCount.
 * It then appends each entry's access to its label.
 */
#include "platform/DeviceLists.h"

#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <filesystem>

#include "platform/DiskService.h"

namespace vembra {
namespace fs = std::filesystem;

DeviceLists BuildDeviceLists(const std::vector<DriveInfo>& drives, const std::string& systemDisk,
                             const std::function<int(const DriveInfo&)>& partitions) {
    DeviceLists lists;
    for (const DriveInfo& d : drives) {
        if (d.number < 0) continue;  // beyond the ten drive numbers: cannot be opened as a card
        // The label is "model (path)", or just the path when no model is known. For example, model
        // "SD Reader" and path "/dev/sdb" give "SD Reader (/dev/sdb)".
        DeviceListEntry e{d.number, d.path, (d.model.empty() ? d.path : d.model + " (" + d.path + ")")};
        // Images are placed before the system-disk test, so that test never drops them.
        if (d.isImage) {
            lists.local.push_back(std::move(e));
            continue;
        }
        if (!systemDisk.empty() && d.path == systemDisk) continue;
        // Removable wins over the bus test. A fixed disk that is neither USB nor without
        // partitions lands in no list, and partitions is asked only for such fixed non-USB disks.
        if (d.removable || d.bus == "mmc") {
            lists.removable.push_back(std::move(e));
        } else if (d.bus == "usb" || (partitions && partitions(d) == 0)) {
            lists.local.push_back(std::move(e));
        }
    }
    return lists;
}

int PartitionCount(const std::string& sysBlockDir, const std::string& diskName) {
    int n = 0;
    std::error_code ec;
    // A missing folder sets ec and yields an empty range, so an unknown disk name counts 0, the
    // same as a disk without partitions.
    for (const auto& e : fs::directory_iterator(fs::path(sysBlockDir) / diskName, ec))
        if (fs::exists(e.path() / "partition", ec)) ++n;
    return n;
}

std::string WholeDiskOf(const std::string& path, const std::string& sysDevBlockDir) {
    struct stat st {};
    if (path.empty() || ::stat(path.c_str(), &st) != 0) return {};
    // st_dev is the device of the file system holding path, and its major:minor names the sysfs
    // link; for example, 8:1 resolves to the folder of sda1 inside sda.
    const fs::path link = fs::path(sysDevBlockDir) /
                          (std::to_string(major(st.st_dev)) + ":" + std::to_string(minor(st.st_dev)));
    std::error_code ec;
    fs::path dev = fs::canonical(link, ec);
    if (ec) return {};
    // A partition's folder sits inside its disk's folder, so its parent gives the whole disk: sda1
    // becomes sda, giving "/dev/sda".
    if (fs::exists(dev / "partition", ec)) dev = dev.parent_path();
    const std::string name = dev.filename().string();
    return name.empty() ? std::string() : "/dev/" + name;
}

const std::string& SystemDisk() {
    // Computed on the first call only; later calls return the same string.
    static const std::string disk = WholeDiskOf("/");
    return disk;
}

DeviceLists CurrentDeviceLists() {
    CDriveTable& table = CDriveTable::Instance();
    table.Refresh();
    // The last component of the drive path is used as the sysfs block name, so /dev/sdb is counted
    // under /sys/block/sdb.
    DeviceLists lists = BuildDeviceLists(table.Drives(), SystemDisk(), [](const DriveInfo& d) {
        const std::string name = fs::path(d.path).filename().string();
        return PartitionCount("/sys/block", name);
    });
    // The user sees beside each drive how it is reached, before choosing one that cannot be.
    for (auto* list : {&lists.removable, &lists.local})
        for (DeviceListEntry& e : *list) {
            e.access = AccessOf(e.path);
            e.label += std::string(" - ") + AccessName(e.access);
        }
    return lists;
}

}  // namespace vembra
