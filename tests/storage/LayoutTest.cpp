// The byte-level helpers of the card layout: checksum, recorder time, byte order, source kinds.

#include <gtest/gtest.h>

#include "CardFixture.h"
#include "storage/CardFunctions.h"
#include "storage/CardLayout.h"
#include "storage/CivilTime.h"
#include "storage/SourceAddress.h"

namespace vembra {
namespace {

using test::Clock;
using test::Record;

// Years 1970..2055 span year bytes 170..255; each must convert to timegm's seconds and back to the
// same six bytes.
TEST(CardLayout, RecorderTimeConvertsAsUtcAndRejectsWhatCannotConvert) {
    for (const Clock& c :
         {Clock{1970, 1, 1, 0, 0, 0}, Clock{2016, 2, 29, 23, 59, 59}, Clock{2038, 1, 19, 3, 14, 8},
          Clock{2050, 12, 31, 12, 0, 0}, Clock{2055, 12, 31, 23, 59, 59}}) {
        const auto bytes = test::TimeBytes(c);
        const auto s = RecorderTimeToSeconds(bytes.data());
        ASSERT_TRUE(s.has_value()) << c.year;
        EXPECT_EQ(*s, test::UtcSeconds(c)) << c.year;
        std::uint8_t back[6];
        ASSERT_TRUE(SecondsToRecorderTime(*s, back));
        EXPECT_EQ(0, std::memcmp(back, bytes.data(), 6)) << c.year;
    }
    // Before 1970 (byte 0 below 170), months and clock fields out of range: no time.
    const std::uint8_t bad[][6] = {{169, 12, 31, 23, 59, 59}, {116, 5, 1, 0, 0, 0}, {216, 0, 1, 0, 0, 0},
                                   {216, 13, 1, 0, 0, 0},     {216, 5, 0, 0, 0, 0}, {216, 5, 1, 24, 0, 0},
                                   {216, 5, 1, 0, 60, 0},     {0, 0, 0, 0, 0, 0}};
    for (const auto& b : bad)
        EXPECT_FALSE(RecorderTimeToSeconds(b).has_value()) << int(b[0]) << "/" << int(b[1]);
    std::uint8_t out[6];
    // Negative seconds have no recorder time.
    EXPECT_FALSE(SecondsToRecorderTime(-1, out));
}

TEST(CivilTime, UtcFieldsConvertAndRejectWhatIsOutOfRange) {
    // Fields go in directly here and come back as an optional that is empty when out of range.
    EXPECT_EQ(UtcSeconds(1970, 1, 1, 0, 0, 0), 0);
    EXPECT_EQ(UtcSeconds(2016, 2, 29, 23, 59, 59), 1456790399);
    EXPECT_EQ(UtcSeconds(2055, 12, 31, 23, 59, 59), 2713910399);
    // A day past the month's end rolls over, as the recorder's own clock bytes do.
    EXPECT_EQ(UtcSeconds(2017, 2, 31, 0, 0, 0), 1488499200);
    struct Bad {
        int month, day, hour, minute, second;
    };
    for (const Bad& b : {Bad{0, 1, 0, 0, 0}, Bad{13, 1, 0, 0, 0}, Bad{5, 0, 0, 0, 0}, Bad{5, 32, 0, 0, 0},
                         Bad{5, 1, -1, 0, 0}, Bad{5, 1, 24, 0, 0}, Bad{5, 1, 0, 60, 0}, Bad{5, 1, 0, 0, 60},
                         Bad{5, 1, 0, 0, -1}})
        EXPECT_FALSE(UtcSeconds(2016, b.month, b.day, b.hour, b.minute, b.second).has_value())
            << b.month << " " << b.day << " " << b.hour << ":" << b.minute << ":" << b.second;
}

// Byte 507 is the last one the seal covers, so flipping it must break the match.
TEST(CardLayout, ChecksumIsByteOrderFreeXorOfFirst127Groups) {
    Record r{};
    for (std::size_t i = 0; i < 512; ++i) r[i] = static_cast<std::uint8_t>(i * 7 + 3);
    test::Seal(r);
    EXPECT_TRUE(ChecksumMatches(r.data()));
    r[507] ^= 1;
    EXPECT_FALSE(ChecksumMatches(r.data()));
}

TEST(CardLayout, EntryConversionCoversExactlyTheListedFields) {
    // Every byte distinct-ish; after ToHost the listed fields read as their big-endian value
    // and every other byte is untouched.
    Record raw{};
    // i * 31 + 1 gives varying bytes, so a swapped or shifted field reads differently from its
    // big-endian value.
    for (std::size_t i = 0; i < 512; ++i) raw[i] = static_cast<std::uint8_t>(i * 31 + 1);
    IndexEntry e;
    std::memcpy(e.data(), raw.data(), 512);
    e.ToHost();
    // Converted: u32 at 4, 200, 216, 240 and 504, each event's chunk u32 and type u16, and five
    // u16 at 228..236; the count byte, flags and times are left alone.
    std::vector<std::pair<std::size_t, int>> fields = {{4, 4}, {200, 4}, {216, 4}, {240, 4}, {504, 4}};
    for (std::size_t k = 0; k < 16; ++k) {
        fields.push_back({8 + 12 * k, 4});
        fields.push_back({18 + 12 * k, 2});
    }
    for (std::size_t w = 0; w < 5; ++w) fields.push_back({228 + 2 * w, 2});
    std::vector<bool> covered(512, false);
    for (auto [off, width] : fields) {
        if (width == 4) {
            EXPECT_EQ(e.U32(off), ReadBe32(raw.data() + off)) << off;
        } else {
            EXPECT_EQ(e.U16(off), ReadBe16(raw.data() + off)) << off;
        }
        for (int i = 0; i < width; ++i) covered[off + static_cast<std::size_t>(i)] = true;
    }
    // Bytes 0..3 are skipped and not asserted either way.
    for (std::size_t i = 4; i < 512; ++i)
        if (!covered[i]) {
            EXPECT_EQ(e.bytes[i], raw[i]) << "byte " << i << " must not be converted";
        }
    // ToCard must undo ToHost exactly, restoring all 512 bytes.
    e.ToCard();
    EXPECT_EQ(0, std::memcmp(e.data(), raw.data(), 512));

    // Trailer: 4, 22, the 150 u16 at 44..343, 504; the channel and flags stay.
    ChunkTrailer t;
    std::memcpy(t.data(), raw.data(), 512);
    t.ToHost();
    EXPECT_EQ(t.Sequence(), ReadBe32(raw.data() + 4));
    EXPECT_EQ(t.EventType(), ReadBe16(raw.data() + 22));
    // The last of the 150 words at 44..343 sits at 342; byte 344 just after it stays raw.
    EXPECT_EQ(t.Gsensor(49, 2), ReadBe16(raw.data() + 342));
    EXPECT_EQ(t.CardId(), ReadBe32(raw.data() + 504));
    EXPECT_EQ(t.bytes[344], raw[344]);
    EXPECT_EQ(t.bytes[18], raw[18]);
}

TEST(CardLayout, ValidationRules) {
    test::EntrySpec spec;
    Record e = test::MakeEntry(spec);
    // Card entries must carry the card's id, file entries need only a nonzero sequence and a
    // matching seal.
    EXPECT_TRUE(CardEntryValid(e.data(), 0x1234));
    EXPECT_FALSE(CardEntryValid(e.data(), 0x1235));  // another formatting
    EXPECT_TRUE(FileEntryValid(e.data()));           // files ignore the card id
    spec.sequence = 0;
    EXPECT_FALSE(FileEntryValid(test::MakeEntry(spec).data()));
    spec.sequence = 3;
    spec.sealed = false;
    EXPECT_FALSE(FileEntryValid(test::MakeEntry(spec).data()));

    test::TrailerSpec ts;
    Record t = test::MakeTrailer(ts);
    EXPECT_TRUE(TrailerValid(t.data(), 0x1234));
    EXPECT_FALSE(TrailerValid(t.data(), 0x4321));
    ts.sequence = 0;
    EXPECT_FALSE(TrailerValid(test::MakeTrailer(ts).data(), 0x1234));
    // Resealed after the change, so only the byte-3 marker can make it fail.
    t[3] = 0xA6;
    test::Seal(t);
    EXPECT_FALSE(TrailerValid(t.data(), 0x1234));
}

// Positions from 0x2000000 split into 1 GiB (0x40000000) part files numbered from 1; 0x2000000 +
// 0x240000000 + 512 is 9 GiB in, so part 10, offset 512.
TEST(CardLayout, PartFileMapping) {
    struct Case {
        std::uint64_t position;
        std::uint32_t number;
        std::uint64_t offset;
    };
    for (const Case& c :
         {Case{0x2000000, 1, 0}, Case{0x2000000 + 63 * 0x1000000ULL + 0x4000, 1, 0x3F004000},
          Case{0x2000000 + 0x40000000ULL, 2, 0}, Case{0x2000000 + 0xC0000000ULL + 5, 4, 5},
          Case{0x2000000 + 0x100000000ULL, 5, 0}, Case{0x2000000 + 0x240000000ULL + 512, 10, 512}}) {
        const auto p = MapPartFile(c.position);
        EXPECT_EQ(p.number, c.number) << std::hex << c.position;
        EXPECT_EQ(p.offset, c.offset) << std::hex << c.position;
    }
}

TEST(CardLayout, DefaultHeaderBlockCount) {
    // Disks too small for any block get 127; otherwise whole 0x1000000 blocks after 0x18000000
    // minus 8, so 100 blocks and 5 spare bytes give 92.
    EXPECT_EQ(BlockCountForDiskSize(0), 127);
    EXPECT_EQ(BlockCountForDiskSize(0x18000000), 127);
    EXPECT_EQ(BlockCountForDiskSize(0x18000000ULL + 100 * 0x1000000ULL + 5), 92);
    EXPECT_EQ(BlockCountForDiskSize(2ULL << 40), 0xFFFF);  // the u16 field caps it
    // With a closed reader there is no disk size, so the header falls back to 127 blocks yet is
    // still complete: magic, id, seal and a valid format time.
    CStoReader closed;
    CardHeader h;
    BuildDefaultHeader(closed, h, 77);
    EXPECT_EQ(h.Magic(), kCardHeaderMagic);
    EXPECT_EQ(h.BlockCount(), 127);
    EXPECT_EQ(h.CardId(), 77u);
    EXPECT_TRUE(h.ChecksumOk());
    EXPECT_TRUE(RecorderTimeToSeconds(h.FormatTime()).has_value());
}

TEST(CardLayout, ConfigSectorChecks) {
    Record s{};
    test::Be32(s, 0, 0xABABABAB);
    s[4] = 0x55, s[5] = 0xAA, s[6] = 0xCD, s[7] = 0xAB;
    s[50] = 9;
    test::Be32(s, 504, 0x1234);
    // Fills both the inner XOR and the outer seal, as done by hand in the card functions test.
    SealConfigSector(s.data());
    EXPECT_TRUE(CheckConfigSector(s.data(), true, 0x1234).Valid());
    // Without a valid header the sector is never valid; a different id clears only cardIdOk.
    EXPECT_FALSE(CheckConfigSector(s.data(), false, 0x1234).Valid());  // no header: never valid
    EXPECT_FALSE(CheckConfigSector(s.data(), true, 0x9999).cardIdOk);
    // A wrong inner XOR clears 4..107 but leaves the rest.
    s[104] ^= 0xFF;
    test::Seal(s);
    const auto c = CheckConfigSector(s.data(), true, 0x1234);
    EXPECT_TRUE(c.Valid());
    EXPECT_FALSE(c.innerOk);
    for (std::size_t i = 4; i < 108; ++i) ASSERT_EQ(s[i], 0) << i;
    EXPECT_EQ(ReadBe32(s.data()), kConfigMagic);
}

TEST(SourceKinds, ClassifiedAsTabled) {
    struct Case {
        const char* address;
        int kind;
        int drive;
    };
    // Only the last extension counts ("a.avi.sd" like "x.sd", "a.sd.avi" like "a.avi"),
    // surrounding whitespace is trimmed, and "a.SD" and bare "sd" fall with each other, apart from
    // the lowercase ".sd".
    for (const Case& c : {Case{"", 0, -1},
                          Case{"  ", 0, -1},
                          Case{"a.SD", 1, -1},
                          Case{"x/a.sd", 12, -1},
                          Case{" x.sd\t", 12, -1},
                          Case{"a.ts", 13, -1},
                          Case{"a.idx", 14, -1},
                          Case{"a.avi", 2, -1},
                          Case{"a.avi.sd", 12, -1},
                          Case{"a.sd.avi", 2, -1},
                          Case{"v.mjpg", 9, -1},
                          Case{"v.rec", 10, -1},
                          Case{"sd", 1, -1},
                          Case{"car2://3", 11, 3},
                          Case{"CAR2://3", 0, -1},
                          Case{"car2://1:80/x", 11, 1},
                          Case{"car2://x", 11, 'x' - '0'},
                          Case{"car2://", 11, -1},
                          Case{"http://h/a.sd", 4, -1},
                          Case{"udp://h", 3, -1},
                          Case{"rmtp://h", 7, -1},
                          Case{"mcast://h", 6, -1},
                          Case{"stream://h", 5, -1},
                          Case{"mjpg://h", 8, -1},
                          Case{"ftp://h", 0, -1}}) {
        const auto a = ClassifySource(c.address);
        EXPECT_EQ(a.kind, c.kind) << c.address;
        EXPECT_EQ(a.drive, c.drive) << c.address;
    }
    // The host ends at the first '/' or ':', so a port or path after the number is dropped.
    EXPECT_EQ(ClassifySource("car2://7/path:9").host, "7");
    EXPECT_EQ(ClassifySource("car2://12:80").host, "12");
}

}  // namespace
}  // namespace vembra
