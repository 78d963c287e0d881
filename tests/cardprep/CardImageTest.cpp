// The built-in card image, byte by byte where the recorder and the system look, and judged
// by the outside FAT and partition tools.

#include <gtest/gtest.h>

#include <cstring>

#include "CardPrepSupport.h"
#include "cardprep/CardImage.h"
#include "support/TempDir.h"

namespace vembra::cardprep {
namespace {

using test::Judge;
using test::ShellQuote;
using test::TempDir;

// Byte 3 is widened to 32 bits before its shift, because a promoted int shifted by 24 would
// overflow once that byte is 0x80 or more; the lower three shifts fit in int.
std::uint32_t Le32(const std::uint8_t* p) {
    return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}
std::uint16_t Le16(const std::uint8_t* p) {
    return static_cast<std::uint16_t>(p[0] | (p[1] << 8));
}

TEST(CardImage, SectorTable) {
    const auto& img = CardImage();
    // 1048576 bytes is 2048 sectors of 512, the same count the zero scan at the end walks.
    ASSERT_EQ(img.size(), 1048576u);
    const std::uint8_t* s = img.data();
    auto sector = [&](std::size_t n) { return s + n * 512; };
    // MBR: no boot code, one FAT32 partition entry, signature.
    for (std::size_t i = 0; i < 446; ++i) ASSERT_EQ(s[i], 0) << i;
    // Only the first 8 bytes of the single partition entry at 446 are compared raw; its start (62)
    // and sector count (166346) follow as little-endian words and are the figures sfdisk must
    // print in OutsideToolsAcceptIt.
    const std::uint8_t entry[8] = {0x00, 0x01, 0x01, 0x00, 0x0B, 0x79, 0x3E, 0x15};
    EXPECT_EQ(std::memcmp(s + 446, entry, 8), 0);
    EXPECT_EQ(Le32(s + 454), 62u);
    EXPECT_EQ(Le32(s + 458), 166346u);
    for (std::size_t i = 462; i < 510; ++i) EXPECT_EQ(s[i], 0) << i;
    EXPECT_EQ(s[510], 0x55);
    EXPECT_EQ(s[511], 0xAA);

    // The boot sector sits in sector 62, the start recorded in the partition entry.
    const std::uint8_t* bs = sector(62);
    EXPECT_EQ(std::memcmp(bs, "\xEB\x58\x90MSDOS5.0", 11), 0);
    struct Field {
        std::size_t off;
        int width;
        std::uint32_t value;
    };
    // Each field is read little-endian at its width in bytes.
    const Field fields[] = {{11, 2, 512},       {13, 1, 2},      {14, 2, 38},  {16, 1, 2},  {17, 2, 0},
                            {19, 2, 0},         {21, 1, 0xF8},   {22, 2, 0},   {24, 2, 63}, {26, 2, 255},
                            {28, 4, 62},        {32, 4, 166346}, {36, 4, 645}, {40, 2, 0},  {42, 2, 0},
                            {44, 4, 2},         {48, 2, 1},      {50, 2, 6},   {64, 1, 0},  {66, 1, 0x29},
                            {67, 4, 0x14DB19C6}};
    for (const Field& f : fields) {
        const std::uint32_t v = f.width == 1 ? bs[f.off] : f.width == 2 ? Le16(bs + f.off) : Le32(bs + f.off);
        EXPECT_EQ(v, f.value) << "boot sector offset " << f.off;
    }
    EXPECT_EQ(std::memcmp(bs + 71, "NO NAME    FAT32   ", 19), 0);
    EXPECT_EQ(bs[510], 0x55);
    EXPECT_EQ(bs[511], 0xAA);

    const std::uint8_t* fsi = sector(63);
    EXPECT_EQ(std::memcmp(fsi, "RRaA", 4), 0);
    EXPECT_EQ(std::memcmp(fsi + 484, "rrAa", 4), 0);
    EXPECT_EQ(Le32(fsi + 488), 0xFFFFFFFFu);
    EXPECT_EQ(Le32(fsi + 492), 2u);
    // Read little-endian, 0xAA550000 means bytes 00 00 55 AA at offsets 508 to 511.
    EXPECT_EQ(Le32(fsi + 508), 0xAA550000u);
    EXPECT_EQ(sector(64)[510], 0x55);
    EXPECT_EQ(sector(64)[511], 0xAA);
    // Sectors 68 to 70 must equal sectors 62 to 64 byte for byte.
    EXPECT_EQ(std::memcmp(sector(68), sector(62), 3 * 512), 0);

    const std::uint8_t fat[12] = {0xF8, 0xFF, 0xFF, 0x0F, 0xFF, 0xFF, 0xFF, 0x0F, 0xFF, 0xFF, 0xFF, 0x0F};
    // 100 is 62 plus the 38 checked at boot-sector offset 14, and 745 is 100 plus the 645 checked
    // at offset 36, so both sectors hold the same first 12 bytes.
    for (std::size_t at : {100u, 745u}) {
        EXPECT_EQ(std::memcmp(sector(at), fat, 12), 0) << at;
        for (std::size_t i = 12; i < 512; ++i) ASSERT_EQ(sector(at)[i], 0) << at;
    }
    // Everything else is zero, the root directory at sector 1390 included.
    std::size_t nonZero = 0;
    for (std::size_t n = 0; n < 2048; ++n) {
        // The skipped sectors are exactly those whose contents were checked above; sector 0 has
        // zeros before 446 but a non-zero entry and signature.
        if (n == 0 || n == 62 || n == 63 || n == 64 || n == 68 || n == 69 || n == 70 || n == 100 || n == 745)
            continue;
        for (std::size_t i = 0; i < 512; ++i) nonZero += sector(n)[i] != 0;
    }
    EXPECT_EQ(nonZero, 0u);
}

TEST(CardImage, OutsideToolsAcceptIt) {
    TempDir dir;
    // 100 MiB is larger than the partition's end, (62 + 166346) * 512 = 85200896 bytes; the file
    // stays sparse apart from the 1 MiB written over its start.
    const auto image = test::SparseImage(dir, "card.img", 100ull << 20);
    const auto& img = CardImage();
    test::WriteFileAt(image, 0, img);
    std::string out;
    ASSERT_EQ(Judge("sfdisk --dump " + ShellQuote(image.string()), &out), 0) << out;
    EXPECT_NE(out.find("start=          62, size=      166346, type=b"), std::string::npos) << out;
    // A second "start=" after the first would mean sfdisk found another partition.
    EXPECT_EQ(out.find("start=", out.find("start=") + 1), std::string::npos) << "one partition only:\n"
                                                                             << out;

    // The fsck check runs on the partition alone, copied out of the image from sector 62.
    const auto part = test::ExtractPartition(image, 62, 166346, dir / "part.img");
    ASSERT_EQ(Judge("fsck.fat -n " + ShellQuote(part.string()), &out), 0) << out;
    EXPECT_NE(out.find("0 files"), std::string::npos) << out;

    // mtools' @@ suffix gives a byte offset into the image: 62 * 512 = 31744, where the partition
    // begins.
    ASSERT_EQ(Judge("mdir -i " + ShellQuote(image.string() + "@@31744") + " ::", &out), 0) << out;
    EXPECT_NE(out.find("No files"), std::string::npos) << out;
}

}  // namespace
}  // namespace vembra::cardprep
