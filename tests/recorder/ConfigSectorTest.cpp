// The configuration sector on a card image: byte orders, both checksums and the read rules.

#include <gtest/gtest.h>

#include "CardImage.h"
#include "recorder/ConfigDevice.h"
#include "recorder/ConfigSector.h"
#include "recorder/TimeZoneTable.h"
#include "support/TempDir.h"

namespace vembra::recorder {
namespace {

using test::TempDir;

// The image header is written with this id, so a sector whose stored id differs from it fails the
// read; its top byte 0x12 is what the big-endian check later finds at sec::kCardId.
constexpr std::uint32_t kCardId = 0x12345678;

// Members initialise in declaration order: dir must exist before image names a path inside it, and
// device is bound to that path before the constructor body writes the image with kCardId.
struct Card {
    TempDir dir;
    std::filesystem::path image = dir / "card.img";
    CImageConfigDevice device{image};
    // 20700 s is 5 h 45 min; the sector stores offsets shifted by 43200, so this zone is kept as
    // 63900.
    CTimeZoneTable zones{20700};  // the computer's zone: +05:45
    Card() { test::MakeCardImage(image, kCardId); }
};

// Starts from the defaults and sets values on both sides of the settings block: frame rate and
// parking mode inside it, the account texts and unit speed outside, so a cleared block shows which
// fields it covers.
CConfigSector Sample(std::uint32_t cardId, const CTimeZoneTable& zones) {
    CConfigSector s = CConfigSector::Defaults(cardId, zones);
    s.SetInt(sec::kVideoFormat, 1);
    s.SetInt(sec::kFrontFrameRate, 25);
    s.SetInt(sec::kParkingMode, 49);
    s.SetText(sec::kUser1, 16, "admin");
    s.SetText(sec::kPassword2, 16, "pw");
    s.SetInt(sec::kUnitSpeed, 2);
    return s;
}

TEST(ConfigSector, DefaultsTakeTheComputersZone) {
    const CTimeZoneTable zones(20700);
    const CConfigSector s = CConfigSector::Defaults(7, zones);
    EXPECT_EQ(s.U32(sec::kMagic), kConfigSectorMagic);
    EXPECT_EQ(s.Int(sec::kFrontFrameRate), 15);
    EXPECT_EQ(s.Int(sec::kTable2 + 12), 10);
    EXPECT_EQ(s.Int(sec::kRecorderSetting), 1);
    EXPECT_EQ(s.Int(sec::kZoneCode), 18);
    EXPECT_EQ(s.Int(sec::kZoneCode2), 18);
    EXPECT_EQ(s.Text(sec::kZoneMarker, 4), "1000");
    // 43200 + 20700 = 63900, which keeps negative zones non-negative in storage.
    EXPECT_EQ(s.Int(sec::kZoneOffset), 43200 + 20700);
    EXPECT_EQ(s.CardId(), 7u);
    // Defaults seals both checksums itself, so a freshly built sector can be written without
    // another step.
    EXPECT_TRUE(s.ChecksumValid());
    EXPECT_TRUE(s.BlockChecksumValid());
    // A zone of no row (+05:15) has no code.
    EXPECT_EQ(CConfigSector::Defaults(7, CTimeZoneTable(18900)).Int(sec::kZoneCode), -1);
}

TEST(ConfigSector, CardFormIsBigEndianWhereTheRecorderExpectsIt) {
    Card card;
    const CConfigSector s = Sample(kCardId, card.zones);
    ASSERT_TRUE(WriteConfigSector(card.device, s));
    const auto raw = test::ReadAt(card.image, kConfigSectorOffset);
    // Big-endian puts the low byte last: 25 sits at +3 and the high byte at +0 is zero.
    EXPECT_EQ(raw[sec::kFrontFrameRate + 3], 25);  // big-endian
    EXPECT_EQ(raw[sec::kFrontFrameRate], 0);
    EXPECT_EQ(raw[sec::kParkingMode + 3], 49);
    EXPECT_EQ(raw[sec::kCardId], 0x12);
    EXPECT_EQ(raw[sec::kUnitSpeed + 3], 2);
    // The settings-block magic and the zone offset are stored as the computer holds them.
    EXPECT_EQ((std::array<int, 4>{raw[4], raw[5], raw[6], raw[7]}),
              (std::array<int, 4>{0x55, 0xAA, 0xCD, 0xAB}));
    // Little-endian here: 63900 is 0xF99C, so the first stored byte is 0x9C.
    EXPECT_EQ(raw[sec::kZoneOffset], (43200 + 20700) & 0xFF);
    // Read as a start byte and a count of 32-bit words: 127 words from byte 0 end at 508, where
    // the outer checksum lives, and 25 words from byte 4 end at 104, where the inner one lives.
    EXPECT_EQ(RawXor(raw.data(), 0, 127), RawXor(raw.data(), 508, 1));
    EXPECT_EQ(RawXor(raw.data(), 4, 25), RawXor(raw.data(), 104, 1));

    const SectorReadResult r = ReadConfigSector(card.device, card.zones);
    EXPECT_TRUE(r.valid);
    EXPECT_FALSE(r.blockCleared);
    EXPECT_EQ(r.sector.Int(sec::kFrontFrameRate), 25);
    EXPECT_EQ(r.sector.Int(sec::kParkingMode), 49);
    EXPECT_EQ(r.sector.Text(sec::kUser1, 16), "admin");
    EXPECT_EQ(r.sector.CardId(), kCardId);
}

TEST(ConfigSector, BadSettingsBlockChecksumLosesOnlyTheBlock) {
    Card card;
    ASSERT_TRUE(WriteConfigSector(card.device, Sample(kCardId, card.zones)));
    auto raw = test::ReadAt(card.image, kConfigSectorOffset);
    // Only the inner checksum word is damaged; the settings it covers are left intact.
    raw[sec::kBlockChecksum] ^= 0xFF;
    // Keep the outer checksum right so that only the inner one fails.
    const std::uint32_t outer = RawXor(raw.data(), 0, 127);
    // Without this the outer checksum would fail first and the whole sector would fall back to
    // defaults.
    std::memcpy(raw.data() + sec::kChecksum, &outer, 4);
    test::WriteAt(card.image, kConfigSectorOffset, raw.data(), raw.size());

    const SectorReadResult r = ReadConfigSector(card.device, card.zones);
    EXPECT_TRUE(r.valid);
    EXPECT_TRUE(r.blockCleared);
    // Bytes 4 to 107 are the settings block plus its checksum at 104; the read zeroes all of them
    // rather than returning the stored block.
    for (std::size_t i = 4; i < 108; ++i) ASSERT_EQ(r.sector.Bytes()[i], 0) << i;
    EXPECT_EQ(r.sector.Text(sec::kUser1, 16), "admin");
    EXPECT_EQ(r.sector.Text(sec::kPassword2, 16), "pw");
    EXPECT_EQ(r.sector.Int(sec::kUnitSpeed), 2);
    EXPECT_EQ(r.sector.CardId(), kCardId);
}

TEST(ConfigSector, SectorOfAnotherCardOrWithoutHeaderBecomesDefaults) {
    Card card;
    // The sector is intact but carries id 0xDEAD while the header says kCardId, so the whole read
    // falls back to defaults built for the header's id.
    ASSERT_TRUE(WriteConfigSector(card.device, Sample(0xDEAD, card.zones)));
    SectorReadResult r = ReadConfigSector(card.device, card.zones);
    EXPECT_FALSE(r.valid);
    EXPECT_EQ(r.sector, CConfigSector::Defaults(kCardId, card.zones));

    // A damaged header pair: the fallback card id.
    std::array<std::uint8_t, 512> zero{};
    test::WriteAt(card.image, kCardHeaderA, zero.data(), zero.size());
    r = ReadConfigSector(card.device, card.zones);
    // With the header unreadable the read cannot learn the card id and uses kFallbackCardId.
    EXPECT_FALSE(r.headerRead);
    EXPECT_EQ(r.sector.CardId(), kFallbackCardId);

    // A missing medium reads as defaults and cannot be written.
    CImageConfigDevice none(card.dir / "absent.img");
    EXPECT_FALSE(ReadConfigSector(none, card.zones).valid);
    EXPECT_FALSE(WriteConfigSector(none, Sample(1, card.zones)));
    // A write to an absent image fails without creating the file.
    EXPECT_FALSE(std::filesystem::exists(card.dir / "absent.img"));
}

}  // namespace
}  // namespace vembra::recorder
