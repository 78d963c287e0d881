// Which targets card preparation may write, and which it must refuse.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <fstream>

#include "CardPrepSupport.h"
#include "cardprep/CardTarget.h"
#include "support/TempDir.h"

namespace vembra::cardprep {
namespace {

using test::TempDir;

TEST(CardTarget, Refusals) {
    CardTarget card;
    // The base target is a removable whole-disk block device of 8 GiB, and it is allowed; each
    // case changes one or two facts about it.
    card.path = "/dev/sdz";
    card.exists = true;
    card.blockDevice = true;
    card.removable = true;
    card.size = 8ull << 30;
    card.kernelName = "sdz";

    struct Case {
        const char* name;
        void (*change)(CardTarget&);
        // named is passed as TargetRefusal's second argument; the cases show it lets a fixed disk
        // through, but not a disk that holds the program or is in use.
        bool named;
        const char* refusal;  // a part of the message; nullptr = allowed
    };
    const Case cases[] = {
        {"removable card", [](CardTarget&) {}, false, nullptr},
        {"missing", [](CardTarget& t) { t.exists = false; }, false, "no such file"},
        {"partition", [](CardTarget& t) { t.partition = true; }, false, "is a partition"},
        {"mounted", [](CardTarget& t) { t.inUse = {"mounted at /"}; }, true, "mounted at /"},
        {"fixed disk", [](CardTarget& t) { t.removable = false; }, false, "Error, Select disk Is Fixed HD"},
        {"fixed disk named", [](CardTarget& t) { t.removable = false; }, true, nullptr},
        {"the player's own disk, even named",
         [](CardTarget& t) {
             t.removable = false;
             t.holdsProgram = true;
         },
         true, "Error, Player's path is the same as this format disk"},
        {"fixed disk in use even when named",
         [](CardTarget& t) {
             t.removable = false;
             t.inUse = {"swap /dev/sdz2"};
         },
         true, "swap"},
    };
    for (const Case& c : cases) {
        // Every case works on its own copy, so no change carries into the next case.
        CardTarget t = card;
        c.change(t);
        const std::string why = TargetRefusal(t, c.named);
        if (!c.refusal) {
            EXPECT_EQ(why, "") << c.name;
        } else {
            EXPECT_NE(why.find(c.refusal), std::string::npos) << c.name << ": " << why;
        }
    }
    // The two results show a partition node built from the disk path: "1" is added for sdz and
    // "p1" for mmcblk0.
    EXPECT_EQ(card.PartitionNode(), "/dev/sdz1");
    card.kernelName = "mmcblk0";
    card.path = "/dev/mmcblk0";
    EXPECT_EQ(card.PartitionNode(), "/dev/mmcblk0p1");
}

TEST(CardTarget, MountsOfTheDiskAndItsPartitions) {
    const std::string mountinfo =
        "22 1 8:1 / / rw,relatime - ext4 /dev/sda1 rw\n"
        "40 22 8:17 / /media/u/NO\\040NAME rw - vfat /dev/sdb1 rw\n"
        "41 22 0:5 / /proc rw - proc proc rw\n"
        "42 22 8:16 / /mnt/whole rw - vfat /dev/sdb rw\n";
    // The result follows the order of the mountinfo lines, and the \040 escape comes back as a
    // space; the lines for 8:1 and 0:5 are not asked for, so they are left out.
    EXPECT_EQ(MountsOfDevices(mountinfo, {"8:16", "8:17"}),
              (std::vector<std::string>{"/media/u/NO NAME", "/mnt/whole"}));
    // A device with no matching line gives an empty list.
    EXPECT_TRUE(MountsOfDevices(mountinfo, {"8:32"}).empty());
}

TEST(CardTarget, ImageFilesAndTheRunningSystem) {
    TempDir dir;
    const auto image = test::SparseImage(dir, "card.img", 1 << 20);
    const CardTarget t = InspectTarget(image.string());
    EXPECT_TRUE(t.exists);
    EXPECT_FALSE(t.blockDevice);
    EXPECT_EQ(t.size, 1u << 20);
    // A sparse 1 MiB regular file is accepted as a target even without naming it.
    EXPECT_EQ(TargetRefusal(t, false), "");
    EXPECT_NE(TargetRefusal(InspectTarget((dir / "none.img").string()), false), "");
    // A file that is no disk image is never overwritten.
    const auto video = dir.WriteFile("movie.mp4", std::string(4096, 'v'));
    // A 4096-byte file of 'v' characters is refused by its contents, not by its size.
    EXPECT_NE(TargetRefusal(InspectTarget(video.string()), false).find("does not look like a card image"),
              std::string::npos);
    // A directory is refused.
    EXPECT_NE(TargetRefusal(InspectTarget(dir.Path().string()), false), "");

    // The disk that holds the root file system is always refused.
    struct stat st {};
    ASSERT_EQ(::stat("/", &st), 0);
    // The root file system's device number is built as major:minor, the form /sys/dev/block uses
    // for its entries.
    const std::string dev = std::to_string(major(st.st_dev)) + ":" + std::to_string(minor(st.st_dev));
    std::error_code ec;
    auto sys = std::filesystem::canonical("/sys/dev/block/" + dev, ec);
    if (ec) GTEST_SKIP() << "the root file system is not on a block device here";
    // In sysfs a partition's directory holds a "partition" file, and its parent directory is the
    // whole disk.
    if (std::filesystem::exists(sys / "partition")) sys = sys.parent_path();
    const std::string node = "/dev/" + sys.filename().string();
    struct stat nst {};
    if (::stat(node.c_str(), &nst) != 0 || !S_ISBLK(nst.st_mode))
        GTEST_SKIP() << node << " has no device node here";
    // Naming the disk is passed as true, so the refusal can only come from its mount at /.
    const std::string why = TargetRefusal(InspectTarget(node), true);
    EXPECT_NE(why.find("mounted at /"), std::string::npos) << why;
}

}  // namespace
}  // namespace vembra::cardprep
