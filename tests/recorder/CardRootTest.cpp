// Finding a card's FAT32 volume in the mount table, and safe folder names from card texts.

#include <gtest/gtest.h>

#include "recorder/CardRoot.h"
#include "support/TempDir.h"

namespace vembra::recorder {
namespace {

using test::TempDir;

// Mount-table lines carry the device numbers in the third field and the mount point in the fifth.
// A whole disk matches the mount points of its partitions, a partition matches only its own line,
// and a malformed line must be skipped.
TEST(CardRoot, MountPointOfTheDiskOrItsPartitions) {
    TempDir dir;
    const auto plain = dir / "plain";
    const auto card = dir / "my card";
    std::filesystem::create_directories(plain);
    std::filesystem::create_directories(card / "car_set");
    // A blank in a mount point is escaped as \040.
    const std::string cardEscaped = (dir.Path() / "my\\040card").string();
    const std::string info =
        "22 1 8:1 / / rw,relatime shared:1 - ext4 /dev/sda1 rw\n"
        "40 22 8:17 / " +
        plain.string() +
        " rw shared:2 - vfat /dev/sdb1 rw\n"
        "41 22 8:18 / " +
        cardEscaped +
        " rw shared:3 - vfat /dev/sdb2 rw\n"
        "42 22 179:1 / /media/sd rw - vfat /dev/mmcblk0p1 rw\n"
        "garbage line\n";
    // Partitions 8:17 and 8:18 of sdb are both mounted, but only the second one's folder has
    // "car_set", so that one is expected over "plain".
    const BlockDeviceId sdb{8, 16, "sdb"};
    EXPECT_EQ(FindMountPoint(sdb, info), card);  // the partition holding "car_set" wins
    EXPECT_EQ(FindMountPoint(BlockDeviceId{8, 17, "sdb1"}, info), plain);
    // An mmcblk disk names its partitions with a "p" before the number, as in "mmcblk0p1", and the
    // test expects that form to be matched.
    EXPECT_EQ(FindMountPoint(BlockDeviceId{179, 0, "mmcblk0"}, info), std::filesystem::path("/media/sd"));
    EXPECT_FALSE(FindMountPoint(BlockDeviceId{8, 32, "sdc"}, info));
    EXPECT_FALSE(FindMountPoint(BlockDeviceId{8, 0, "sd"}, info));  // "sda1" is not a partition of "sd"
    // A plain folder is not a block device, so it yields no id.
    EXPECT_FALSE(IdentifyBlockDevice(plain));
}

// An attached image reaches its volume through the loop device whose backing file it is.
TEST(CardRoot, ImageVolumeThroughItsLoopDevice) {
    TempDir dir;
    const auto image = dir.WriteFile("card.img", "");
    dir.WriteFile("sys/loop0/loop/backing_file", (dir / "other.img").string() + "\n");
    dir.WriteFile("sys/loop0/dev", "7:0\n");
    dir.WriteFile("sys/loop3/loop/backing_file", image.string() + "\n");
    dir.WriteFile("sys/loop3/dev", "7:3\n");
    dir.WriteFile("sys/sda/dev", "8:0\n");
    // The "." in the path does not appear in backing_file, so the lookup must compare normalized
    // paths. "sys/sda" has no backing_file and is passed over.
    const auto loop = LoopDeviceOf(dir / "." / "card.img", dir / "sys");
    ASSERT_TRUE(loop);
    EXPECT_EQ(loop->name, "loop3");
    EXPECT_EQ(loop->minor, 3u);
    EXPECT_FALSE(LoopDeviceOf(dir / "absent.img", dir / "sys"));
    // loop0p1 belongs to loop0, and loop31 only shares the text "loop3". Only loop3p1 may match,
    // though its device numbers 259:5 differ from the loop's 7:3.
    const std::string info =
        "40 22 7:1 / /media/other rw - vfat /dev/loop0p1 rw\n"
        "39 22 7:31 / /media/loop31 rw - vfat /dev/loop31 rw\n"
        "41 22 259:5 / /media/card rw - vfat /dev/loop3p1 rw\n";
    EXPECT_EQ(FindMountPoint(*loop, info), std::filesystem::path("/media/card"));
}

TEST(CardRoot, SafeFolderNames) {
    const struct {
        const char* in;
        const char* out;
    } cases[] = {{"AB123", "AB123"}, {"../../etc", "_.._etc"}, {"a/b\\c:d", "a_b_c_d"}, {"..", "_"},
                 {"", "_"},          {"car.", "car"},          {"x\ny", "x_y"},         {" ok ", " ok"}};
    // Separators, colons and control characters become "_", climbing parts cannot survive, and
    // trailing dots and blanks are cut while a leading blank stays. An empty or ".." name becomes
    // "_".
    for (const auto& c : cases) EXPECT_EQ(SafeFolderName(c.in), c.out) << c.in;
    // Over-long names are cut to 64 bytes.
    EXPECT_EQ(SafeFolderName(std::string(100, 'a')).size(), 64u);
    // A path that climbs out through ".." is refused, while a trailing "." still counts as inside.
    EXPECT_TRUE(PathInside("/card", "/card/car_set/x"));
    EXPECT_FALSE(PathInside("/card", "/card/../etc"));
    EXPECT_TRUE(PathInside("/card", "/card/."));
}

}  // namespace
}  // namespace vembra::recorder
