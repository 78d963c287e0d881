// The card functions on image files: header pair, configuration sector, older-format probe,
// and the drive table built from a sysfs-like folder.

#include <gtest/gtest.h>

#include <filesystem>

#include "CardFixture.h"
#include "storage/CardFunctions.h"
#include "storage/DriveTable.h"
#include "support/TempDir.h"

namespace vembra {
namespace {

// A disk of 0x18000000 + 20 * 0x1000000 bytes holds 20 data blocks, and the default header leaves
// 8 of them out.
TEST(CardFunctions, HeaderWriteMatchesTheLayoutAndReadsBack) {
    test::TempDir dir;
    const auto path = (dir / "card.img").string();
    {
        test::SparseFile f(path);
        f.Size(0x18000000ULL + 20 * 0x1000000ULL);
    }
    CStoReader rw;
    ASSERT_TRUE(rw.OpenFile(path, StoAccess::ReadWrite));
    CardHeader h;
    BuildDefaultHeader(rw, h, 0x1234);
    EXPECT_EQ(h.BlockCount(), 12);  // 20 blocks on the disk, 8 left out at the end
    const test::Clock formatted{2020, 2, 3, 4, 5, 6};
    const auto t = test::TimeBytes(formatted);
    // Fixing the format time lets the expected record from MakeHeader, seal included, match byte
    // for byte.
    h.CopyTime(header_off::kFormatTime, t.data());
    ASSERT_TRUE(WriteCardHeader(rw, h, kCardHeaderAOffset));
    ASSERT_TRUE(WriteCardHeader(rw, h, kCardHeaderBOffset));
    EXPECT_EQ(h.BlockCount(), 12);  // the caller keeps its host-order header
    rw.Close();

    const test::Record want = test::MakeHeader(12, 0x1234, formatted);
    // Both copies must equal a record built independently of the project's structs, at 0x6000000
    // and 0x7000000.
    EXPECT_EQ(test::ReadAt(path, 0x6000000), want);
    EXPECT_EQ(test::ReadAt(path, 0x7000000), want);

    CStoReader r;
    ASSERT_TRUE(r.OpenFile(path, StoAccess::Read));
    CardHeader back;
    ASSERT_EQ(ReadCardHeader(r, back), HeaderStatus::Ok);
    EXPECT_EQ(back.CardId(), 0x1234u);
    EXPECT_EQ(back.BlockCount(), 12);
    EXPECT_EQ(*RecorderTimeToSeconds(back.FormatTime()), test::UtcSeconds(formatted));
}

TEST(CardFunctions, ConfigSectorIsCheckedAgainstTheHeader) {
    test::TempDir dir;
    const auto path = (dir / "card.img").string();
    // The sector is magic, four marker bytes, one setting at 20 and the card id at 504, with two
    // checksums: an inner XOR of bytes 4..103 stored in 104..107, then the outer seal.
    test::Record sector{};
    test::Be32(sector, 0, 0xABABABAB);
    sector[4] = 0x55, sector[5] = 0xAA, sector[6] = 0xCD, sector[7] = 0xAB;
    sector[20] = 7;
    test::Be32(sector, 504, 0x1234);
    std::uint8_t inner[4] = {0, 0, 0, 0};
    // Same four-lane XOR as Seal, so byte 4 goes into lane 0 and byte 103 into lane 3.
    for (std::size_t i = 4; i < 104; ++i) inner[i % 4] ^= sector[i];
    std::memcpy(sector.data() + 104, inner, 4);
    // The outer seal must come after the inner one, since 104..107 fall inside the sealed range.
    test::Seal(sector);
    {
        test::CardImage card(path, 4, 0x1234);
        card.file.Put(0xC000000, sector);
    }
    CStoReader r;
    ASSERT_TRUE(r.OpenFile(path, StoAccess::Read));
    RawRecord got;
    const auto c = ReadConfigSector(r, got);
    EXPECT_TRUE(c.Valid());
    EXPECT_TRUE(c.innerOk);
    EXPECT_EQ(got.bytes[20], 7);
    {
        // Rebuilding on the same path truncates and rewrites the file in place; the headers now
        // carry 0x9999 while the sector still says 0x1234, and the already open reader r sees
        // this.
        test::CardImage card(path, 4, 0x9999);  // formatted again: the old sector is stale
        card.file.Put(0xC000000, sector);
    }
    EXPECT_FALSE(ReadConfigSector(r, got).Valid());

    // Writing puts the 512 bytes at 0x0C000000 unchanged.
    CStoReader rw;
    ASSERT_TRUE(rw.OpenFile(path, StoAccess::ReadWrite));
    RawRecord out;
    std::memcpy(out.data(), sector.data(), 512);
    // Written back to the card of id 0x9999, the sector must land unchanged, with no resealing or
    // id rewrite.
    ASSERT_TRUE(WriteConfigSector(rw, out));
    EXPECT_EQ(test::ReadAt(path, 0xC000000), sector);
}

// An all-zero file of 0x8000000 bytes must not probe as the older format; four marker bytes at
// 0x7D82001 must make it probe true through the same open reader.
TEST(CardFunctions, OlderFormatProbe) {
    test::TempDir dir;
    const auto path = (dir / "old.img").string();
    {
        test::SparseFile f(path);
        f.Size(0x8000000);
    }
    CStoReader r;
    ASSERT_TRUE(r.OpenFile(path, StoAccess::Read));
    EXPECT_FALSE(ProbeOlderCardFormat(r));
    {
        std::FILE* f = std::fopen(path.c_str(), "r+b");
        ASSERT_NE(f, nullptr);
        std::fseek(f, 0x7D82001, SEEK_SET);
        std::fwrite("\x00\x41\x46\x53", 1, 4, f);
        std::fclose(f);
    }
    EXPECT_TRUE(ProbeOlderCardFormat(r));
}

// Of four fake sysfs disks only sda and sdb are listed, in name order; loop0 and dm-0 are left
// out.
TEST(DriveTable, WholeDisksFromSysfsThenAttachedImages) {
    test::TempDir dir;
    const auto sys = dir / "block";
    struct Disk {
        const char* name;
        const char* removable;
        const char* sectors;
        const char* model;
    };
    for (const Disk& d : {Disk{"sdb", "1", "62333952", "SD Card Reader"}, Disk{"sda", "0", "1000", "SSD"},
                          Disk{"loop0", "0", "8", ""}, Disk{"dm-0", "0", "8", ""}}) {
        std::filesystem::create_directories(sys / d.name / "device");
        dir.WriteFile(std::string("block/") + d.name + "/removable", std::string(d.removable) + "\n");
        dir.WriteFile(std::string("block/") + d.name + "/size", std::string(d.sectors) + "\n");
        dir.WriteFile(std::string("block/") + d.name + "/device/model", std::string(d.model) + "   \n");
    }
    CDriveTable table(sys.string());
    table.Refresh();
    const auto drives = table.Drives();
    ASSERT_EQ(drives.size(), 2u);
    EXPECT_EQ(drives[0].path, "/dev/sda");
    EXPECT_EQ(drives[1].path, "/dev/sdb");
    EXPECT_TRUE(drives[1].removable);
    // Size is the sysfs sector count times 512, and the model loses its trailing spaces and
    // newline.
    EXPECT_EQ(drives[1].size, 62333952ULL * 512);
    EXPECT_EQ(drives[1].model, "SD Card Reader");

    const auto img = dir.WriteFile("card.img", "x").string();
    // Images are numbered after the two disks, and a path already attached keeps its number.
    EXPECT_EQ(table.Attach(img), 2);
    EXPECT_EQ(table.Attach(img), 2);  // attaching again keeps the number
    EXPECT_EQ(table.Drive(2)->path, img);
    EXPECT_TRUE(table.Drive(2)->isImage);
    // Seven more images take 3..9; the next attach fails with -1 and no drive 10 exists.
    for (int i = 0; i < 7; ++i)
        EXPECT_EQ(table.Attach(dir.WriteFile("c" + std::to_string(i), "x").string()), 3 + i);
    EXPECT_EQ(table.Attach(dir.WriteFile("one-too-many", "x").string()), -1);
    EXPECT_FALSE(table.Drive(10).has_value());
}

}  // namespace
}  // namespace vembra
