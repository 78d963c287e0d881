// The vehicle data store, engine-data records and position sentences.

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "storage/CardLayout.h"
#include "support/TempDir.h"
#include "vehicle/PositionOffset.h"
#include "vehicle/PositionSentence.h"
#include "vehicle/VehicleDataStore.h"

namespace vembra {
namespace {

// Fills a trailer as a recorder would. It holds the magic, the sequence number and the sample
// count in one byte. Each sample is three 16-bit values at 6-byte steps from kGsensor, and an
// optional position text of at most 159 characters may follow.
ChunkTrailer Record(std::uint32_t seq, std::vector<GsensorSample> samples, const char* position = nullptr) {
    ChunkTrailer r;
    std::memcpy(r.data(), kTrailerMagicBytes, 4);
    r.SetU32(trailer_off::kSequence, seq);
    r.SetU8(record_off::kSampleCount, static_cast<std::uint8_t>(samples.size()));
    for (std::size_t i = 0; i < samples.size(); ++i) {
        std::uint8_t* p = r.data() + trailer_off::kGsensor + i * 6;
        // The cast keeps a negative value's two's-complement bits, so -6 is stored as 0xFFFA.
        StoreU16(p, static_cast<std::uint16_t>(samples[i].x));
        StoreU16(p + 2, static_cast<std::uint16_t>(samples[i].y));
        StoreU16(p + 4, static_cast<std::uint16_t>(samples[i].z));
    }
    if (position) std::strncpy(reinterpret_cast<char*>(r.data() + trailer_off::kPositionText), position, 159);
    return r;
}

// The text up to its first zero byte; an empty string when nothing was written there.
std::string PositionOf(const std::uint8_t* record) {
    return std::string(reinterpret_cast<const char*>(record + trailer_off::kPositionText));
}

TEST(VehicleDataStore, ZeroSamplesRepeatThePreviousOneAndPresentedRecordsCarryThem) {
    CVehicleDataStore store;
    // Starts a run, so nothing carried from earlier records applies.
    store.ResetRun();
    // A zero sample first in the run stays; later ones repeat the sample before them.
    ChunkTrailer a = Record(1, {{0, 0, 0}, {5, -6, 7}, {0, 0, 0}});
    ChunkTrailer b = Record(2, {});
    ChunkTrailer c = Record(3, {{0, 0, 0}, {1, 2, 3}});
    // Process returns, for each record, the index in Samples() where its samples begin and a slot
    // holding a copy of the record.
    const auto pa = store.Process(a);
    const auto pb = store.Process(b);
    const auto pc = store.Process(c);
    // Record a's three samples take indices 0 to 2, so b starts at 3. Record b adds none, so c
    // also starts at 3.
    EXPECT_EQ(pa.sampleIndex, 0);
    EXPECT_EQ(pb.sampleIndex, 3) << "a record without samples still gets an index and a slot";
    EXPECT_NE(pb.slot, pa.slot);
    EXPECT_EQ(pc.sampleIndex, 3);
    // Record a gives {0,0,0}, kept as the run's first sample, then {5,-6,7}, then its trailing
    // zero repeated as {5,-6,7}. Record c's leading zero repeats a's last sample before {1,2,3}.
    const std::vector<GsensorSample> want{{0, 0, 0}, {5, -6, 7}, {5, -6, 7}, {5, -6, 7}, {1, 2, 3}};
    EXPECT_EQ(store.Samples(), want);

    std::uint8_t shown[512];
    // Present writes the slot's record into shown with the processed samples from sampleIndex on,
    // so c's leading zero appears as {5,-6,7}.
    store.Present(pc.slot, pc.sampleIndex, shown);
    EXPECT_EQ(RecordSample(shown, 0), (GsensorSample{5, -6, 7}));
    std::uint8_t current[512];
    EXPECT_TRUE(store.CopyCurrent(current));
    // The current record is c's, with sequence 3.
    EXPECT_EQ(LoadU32(current + trailer_off::kSequence), 3u);

    // After the vectors were cleared (a seek), the record arrives without processed samples.
    store.ClearSamples();
    // With the vectors empty, a's record keeps its raw samples, so its trailing zero shows as
    // {0,0,0} again.
    store.Present(pa.slot, pa.sampleIndex, shown);
    EXPECT_EQ(RecordSample(shown, 1), (GsensorSample{5, -6, 7}));
    EXPECT_EQ(RecordSample(shown, 2), (GsensorSample{0, 0, 0}));

    store.InvalidateCurrent();
    // Once invalidated, CopyCurrent reports false.
    EXPECT_FALSE(store.CopyCurrent(current));
}

TEST(VehicleDataStore, PositionIsCarriedOverWithinARunButNotIntoTheNext) {
    CVehicleDataStore store;
    store.ResetRun();
    // Only a carries position text; b and c are built without it.
    ChunkTrailer a =
        Record(1, {}, "2016/05/01  10:00:00 $GPRMC,100000,A,4807.038,N,01131.000,E,10,84.4,010516,,*00");
    ChunkTrailer b = Record(2, {});
    ChunkTrailer c = Record(3, {});
    store.Process(a);
    const auto pb = store.Process(b);
    store.Process(c);
    // Process writes the carried text into the caller's own record, and into the slot as well.
    EXPECT_EQ(PositionOf(b.data()), PositionOf(a.data()));
    EXPECT_EQ(PositionOf(c.data()), PositionOf(a.data()));
    EXPECT_EQ(PositionOf(pb.slot), PositionOf(a.data()));
    // A new run forgets the last position, so d keeps an empty text.
    store.ResetRun();
    ChunkTrailer d = Record(4, {});
    store.Process(d);
    EXPECT_EQ(PositionOf(d.data()), "");
}

TEST(VehicleDataStore, RingWrapsAfter4096Records) {
    CVehicleDataStore store;
    store.ResetRun();
    ChunkTrailer r = Record(1, {});
    const auto first = store.Process(r);
    // The first record and 4095 more fill the 4096 slots, so the next record reuses the first
    // slot.
    for (int i = 1; i < 4096; ++i) store.Process(r);
    EXPECT_EQ(store.Process(r).slot, first.slot);
}

TEST(EngineData, DecodesFieldsAndTheLongForm) {
    // Builds a 4-byte prefix whose last byte is 4, followed by the digits as text. So 16 digits
    // give 4 + 16 = 20 bytes and 24 digits give 28.
    auto unit = [](const char* digits) {
        std::string u("\0\0\0\4", 4);
        return u + digits;
    };
    EngineData d;
    const std::string exact20 = unit("3C0BB8322064C30A");
    // The third argument is stored as frameTime.
    DecodeEngineData(reinterpret_cast<const std::uint8_t*>(exact20.data()), exact20.size(), 77, d);
    EXPECT_EQ(d.frameTime, 77);
    EXPECT_EQ(d.speed, 60);
    EXPECT_EQ(d.engineSpeed, 3000);
    EXPECT_EQ(d.engineLoad, 50);
    EXPECT_DOUBLE_EQ(d.batteryVolts, 13.2);
    EXPECT_EQ(d.temperature, 100 - 40);
    EXPECT_EQ(d.throttle, 0xC3);
    EXPECT_EQ(d.status, 0x0A);
    EXPECT_EQ(d.airMassFlow, 0) << "a unit of exactly 20 bytes has no long form";
    EXPECT_EQ(d.distance, 0);

    // The same EngineData is reused. The longer unit fills airMassFlow, distance and fuelEconomy,
    // which the 20-byte unit leaves at 0.
    const std::string longUnit = unit("000000000000000010012C96");
    DecodeEngineData(reinterpret_cast<const std::uint8_t*>(longUnit.data()), longUnit.size(), 1, d);
    EXPECT_DOUBLE_EQ(d.batteryVolts, 10.0);
    EXPECT_EQ(d.temperature, -40);
    EXPECT_EQ(d.airMassFlow, 3 * 0x10);
    EXPECT_EQ(d.distance, 0x012C);
    EXPECT_DOUBLE_EQ(d.fuelEconomy, 15.0);
}

// ---- Position sentences -------------------------------------------------------------------

const std::string kPrefix = "2016/07/15  10:20:30 ";

TEST(PositionSentence, ParsesTheExamples) {
    struct Case {
        std::string sentence;
        bool strict, lenient;
        double lat, lon, speed;
    };
    // Each sentence follows the recorder's date-and-time prefix. Strict accepts only data fit for
    // the map; lenient also takes mode N. For example, 4807.038 is 48 degrees and 7.038 minutes,
    // so 48 + 7.038 / 60 = 48.1173, and 01131.000 gives 11 + 31 / 60 = 11.516667. These are
    // negated for W and for S. Speed 10 knots times 1.852 gives 18.52, and an empty speed field
    // gives 0.
    const std::vector<Case> cases{
        {"$GPRMC,102030,A,4807.038,N,01131.000,W,10,84.4,150716,,,A*6A", true, true, 48.1173, -11.516667,
         18.52},
        {"$GNRMC,102030,A,4807.038,S,01131.000,E,,84.4,150716,,,A*6A", true, true, -48.1173, 11.516667, 0},
        // Mode indicator N: not valid data for the map, still a point of the trip log.
        {"$GPRMC,102030,A,4807.038,N,01131.000,E,10,84.4,150716,,,N*6A", false, true, 48.1173, 11.516667,
         18.52},
        {"$GPRMC,102030,V,4807.038,N,01131.000,E,10,84.4,150716,,,A*6A", false, false, 0, 0, 0},
        {"$GPRMC,102030,A,480.7038,N,01131.000,E,10,84.4,150716,,,A*6A", false, false, 0, 0, 0},
        {"$GPRMC,102030,A,4807.038,X,01131.000,E,10,84.4,150716,,,A*6A", false, false, 0, 0, 0},
        {"$GPRMC,102030,A,4807.038,N,01131.000,E,10,84.4,150716,,,A", false, false, 0, 0, 0},  // no '*'
        {"$GPGGA,102030,4807.038,N,01131.000,E,1,08*47", false, false, 0, 0, 0},
    };
    // Fresh results for each case. Positions are compared only where the lenient parse succeeds.
    for (const Case& c : cases) {
        ParsedPosition s, l;
        EXPECT_EQ(ParsePositionStrict(kPrefix + c.sentence, s), c.strict) << c.sentence;
        EXPECT_EQ(ParsePositionLenient(kPrefix + c.sentence, l), c.lenient) << c.sentence;
        if (c.lenient) {
            EXPECT_NEAR(l.latitude, c.lat, 1e-4) << c.sentence;
            EXPECT_NEAR(l.longitude, c.lon, 1e-6) << c.sentence;
            EXPECT_NEAR(l.speed, c.speed, 1e-9) << c.sentence;
            EXPECT_NEAR(l.course, 84.4, 1e-9);
            EXPECT_EQ(l.date, "2016/07/15");
            EXPECT_EQ(l.time, "10:20:30");
        }
    }
    // A text holding both sentences uses "$GPRMC".
    ParsedPosition both;
    // The "$GNRMC" sentence comes first, yet "$GPRMC" is used, giving 48.1173 rather than the
    // first sentence's latitude of 1.
    ASSERT_TRUE(ParsePositionStrict(kPrefix +
                                        "$GNRMC,1,A,0100.000,N,00200.000,E,0,0,1,,*0 $GPRMC,1,A,4807.038,N,"
                                        "01131.000,E,0,0,1,,*0",
                                    both));
    EXPECT_NEAR(both.latitude, 48.1173, 1e-4);
}

TEST(PositionSentence, FixClampsAndKeepsNoPosition) {
    // Each value out of range is clamped, and the fix stays valid: 95 becomes 90, 200 becomes 180,
    // speed -3 becomes 0 and course 400 becomes 360.
    const PositionFix f = MakeFix(95, 200, -3, 400, "2016/07/15", "10:20:30", 0);
    EXPECT_EQ(f.invalid, 0);
    EXPECT_EQ(f.latitude, 90);
    EXPECT_EQ(f.longitude, 180);
    EXPECT_EQ(f.speed, 0);
    EXPECT_EQ(f.course, 360);
    EXPECT_EQ(f.DateText(), "2016/07/15");
    // kNoPosition marks the fix invalid and is kept as the latitude rather than clamped.
    const PositionFix none = MakeFix(kNoPosition, 10, 1, 1, "", "", 0);
    EXPECT_EQ(none.invalid, 1);
    EXPECT_EQ(none.latitude, kNoPosition);
    const PositionFix empty = MakeEmptyFix();
    EXPECT_EQ(empty.invalid, 1);
    EXPECT_EQ(empty.speed, -1);
}

TEST(PositionSentence, StoreAppendsValidFixesAtRecorderTime) {
    CPositionStore store;
    // The "V" sentence is refused and adds nothing. Both valid fixes land in one segment whose
    // times come from the prefixes, 10:20:30 and 10:21:00, 30 seconds apart, and not from the
    // sentences' own time field "1".
    EXPECT_TRUE(store.ParseAndAppend(kPrefix + "$GPRMC,1,A,4807.038,N,01131.000,E,10,84.4,1,,,A*6A"));
    EXPECT_FALSE(store.ParseAndAppend(kPrefix + "$GPRMC,1,V,4807.038,N,01131.000,E,10,84.4,1,,,A*6A"));
    EXPECT_TRUE(
        store.ParseAndAppend("2016/07/15  10:21:00 $GPRMC,1,A,4807.038,N,01131.000,E,10,84.4,1,,,A*6A"));
    ASSERT_EQ(store.Segments().size(), 1u);
    const auto& seg = store.Segments()[0];
    ASSERT_EQ(seg.fixes.size(), 2u);
    EXPECT_EQ(store.ZoneOffset(), 0);
    EXPECT_EQ(seg.first, 1468578030);  // 2016-07-15 10:20:30 on the recorder's clock
    EXPECT_EQ(seg.last, seg.first + 30);
}

TEST(PositionSentence, LenientParserAppliesTheOffsetTable) {
    // One row at longitude 11.51, one cell at latitude 48.11, step 0.01.
    std::string file("$GPSOFF\0", 8);
    auto put = [&file](const void* p, std::size_t n) { file.append(static_cast<const char*>(p), n); };
    const double step = 0.01;
    const std::uint64_t rows = 1, cells = 1;
    put(&step, 8);
    put(&rows, 8);
    put(&cells, 8);
    const double rowKey = 11.515;
    const std::uint32_t count = 1, firstCell = 0;
    put(&rowKey, 8);
    file.append(16, '\0');
    put(&count, 4);
    put(&firstCell, 4);
    const double cellKey = 48.115, dLon = 0.5, dLat = -0.25;
    file.append(8, '\0');
    put(&cellKey, 8);
    file.append(16, '\0');
    put(&dLon, 8);
    put(&dLat, 8);
    test::TempDir dir;
    // The lenient parser consults this shared instance, so the table is loaded there.
    auto& table = PositionOffsetCorrector::Instance();
    ASSERT_TRUE(table.Load(dir.WriteFile("offset_min.bin", file)));
    ParsedPosition p;
    ASSERT_TRUE(ParsePositionLenient(kPrefix + "$GPRMC,1,A,4807.038,N,01131.000,E,10,84.4,1,,,A*6A", p));
    // Cleared right after parsing so the shared table does not reach later tests.
    table.Clear();
    EXPECT_NEAR(p.longitude, 11.516667 + 0.5, 1e-6);
    EXPECT_NEAR(p.latitude, 48.1173 - 0.25, 1e-4);
}

}  // namespace
}  // namespace vembra
