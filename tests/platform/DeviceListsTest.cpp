// The device lists of the source panel and the card watcher.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <filesystem>

#include "platform/DeviceLists.h"
#include "platform/DeviceMonitor.h"
#include "support/TempDir.h"

namespace vembra {
namespace {

namespace fs = std::filesystem;
using test::TempDir;

DriveInfo Drive(int n, std::string path, bool removable, std::string bus, bool image = false) {
    DriveInfo d;
    d.number = n;
    d.path = std::move(path);
    d.removable = removable;
    d.bus = std::move(bus);
    d.isImage = image;
    return d;
}

std::vector<std::string> Paths(const std::vector<DeviceListEntry>& list) {
    std::vector<std::string> out;
    for (const auto& e : list) out.push_back(e.path);
    return out;
}

TEST(DeviceLists, RemovableAndLocalRules) {
    const std::vector<DriveInfo> drives = {
        Drive(0, "/dev/nvme0n1", false, "nvme"),  // the system disk, partitioned
        Drive(1, "/dev/sda", false, "ata"),       // a second fixed disk, partitioned
        Drive(2, "/dev/sdb", true, "usb"),        // USB card reader
        Drive(3, "/dev/mmcblk0", false, "mmc"),   // built-in card slot
        Drive(4, "/dev/sdc", false, "usb"),       // USB adapter that says it is fixed
        Drive(5, "/dev/sdd", false, "ata"),       // fixed disk without partitions: a fresh card
        Drive(6, "/home/u/card.img", false, "image", true),
        Drive(-1, "/dev/sdk", true, "usb"),  // beyond the ten drive numbers
    };
    const auto partitions = [](const DriveInfo& d) { return d.path == "/dev/sdd" ? 0 : 2; };
    const DeviceLists lists = BuildDeviceLists(drives, "/dev/nvme0n1", partitions);
    EXPECT_EQ(Paths(lists.removable), (std::vector<std::string>{"/dev/sdb", "/dev/mmcblk0"}));
    EXPECT_EQ(Paths(lists.local), (std::vector<std::string>{"/dev/sdc", "/dev/sdd", "/home/u/card.img"}));
    EXPECT_EQ(lists.removable[0].drive, 2);
    // The system disk is left out even when it is a USB disk (a system started from a stick).
    const auto stick = BuildDeviceLists({Drive(0, "/dev/sda", true, "usb")}, "/dev/sda", partitions);
    EXPECT_TRUE(stick.removable.empty());
}

TEST(DeviceLists, SysfsLookups) {
    TempDir dir;
    // /sys/block/sdz with one partition, /sys/block/sdy without.
    dir.WriteFile("block/sdz/sdz1/partition", "1\n");
    dir.WriteFile("block/sdz/queue/x", "");
    dir.WriteFile("block/sdy/queue/x", "");
    EXPECT_EQ(PartitionCount((dir / "block").string(), "sdz"), 1);
    EXPECT_EQ(PartitionCount((dir / "block").string(), "sdy"), 0);

    // /sys/dev/block/<major>:<minor> of the test folder's own file system points at a
    // partition of sdz, then at the whole disk sdy.
    struct stat st {};
    ASSERT_EQ(::stat(dir.Path().c_str(), &st), 0);
    const std::string id = std::to_string(major(st.st_dev)) + ":" + std::to_string(minor(st.st_dev));
    fs::create_directories(dir / "dev");
    fs::create_directory_symlink(dir / "block/sdz/sdz1", dir / "dev" / id);
    EXPECT_EQ(WholeDiskOf(dir.Path().string(), (dir / "dev").string()), "/dev/sdz");
    fs::remove(dir / "dev" / id);
    fs::create_directory_symlink(dir / "block/sdy", dir / "dev" / id);
    EXPECT_EQ(WholeDiskOf(dir.Path().string(), (dir / "dev").string()), "/dev/sdy");
    EXPECT_EQ(WholeDiskOf((dir / "missing").string(), (dir / "dev").string()), "");
    fs::remove(dir / "dev" / id);
    EXPECT_EQ(WholeDiskOf(dir.Path().string(), (dir / "dev").string()), "");
}

TEST(DeviceMonitor, ReportsOnlyWholeDisks) {
    struct Case {
        const char *action, *subsystem, *devtype, *sysname;
        bool reported;
    } cases[] = {
        {"add", "block", "disk", "sdb", true},    {"remove", "block", "disk", "mmcblk0", true},
        {"change", "block", "disk", "sdb", true}, {"add", "block", "partition", "sdb1", false},
        {"bind", "block", "disk", "sdb", false},  {"add", "usb", "usb_device", "1-1", false},
        {"add", "block", "disk", "loop3", false}, {"add", "block", "disk", "dm-0", false},
        {"add", "block", "disk", "", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(IsCardDiskEvent(c.action, c.subsystem, c.devtype, c.sysname), c.reported)
            << c.action << " " << c.sysname;
}

TEST(DeviceMonitor, StartsAndStopsCleanly) {
    int reported = 0;
    CDeviceMonitor monitor([&](const DeviceEvent&) { ++reported; });
    EXPECT_EQ(monitor.Fd(), -1);
    EXPECT_EQ(monitor.Dispatch(), 0);
    if (!monitor.Start()) GTEST_SKIP() << "no udev or kernel event source here";
    EXPECT_TRUE(monitor.Running());
    EXPECT_GE(monitor.Fd(), 0);
    EXPECT_TRUE(monitor.Start());  // a second start keeps the connection
    // Nothing waits: dispatching does not block.
    monitor.Dispatch();
    monitor.Stop();
    EXPECT_FALSE(monitor.Running());
    EXPECT_EQ(monitor.Fd(), -1);
    monitor.Stop();
    EXPECT_TRUE(monitor.Start());
}

}  // namespace
}  // namespace vembra
