// What the simulated recorder puts into its streams: sentences, records, sound and the
// determinism that tests rely on.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <set>
#include <string>

#include "sim/RecorderSim.h"
#include "sim/SimScenario.h"
#include "sim/SimSound.h"
#include "sim/SimStream.h"
#include "sim/SimVehicle.h"

namespace vembra::sim {
namespace {

// Field i (0 = "$GPRMC") of a sentence.
std::string Field(const std::string& sentence, int i) {
    // Skips i commas from the start, and the field ends at the next comma or at the '*' before the
    // checksum. So Field(rmc, 1) of "$GPRMC,061200.00,A,..." is "061200.00", and the last field
    // stops short of the checksum.
    std::size_t from = 0;
    for (int k = 0; k < i; ++k) from = sentence.find(',', from) + 1;
    return sentence.substr(from, sentence.find_first_of(",*", from) - from);
}

TEST(SimContent, RmcSentenceMatchesTheVehicle) {
    // Seed 7 and a start west of Greenwich; 600 steps of 0.1 s drive the vehicle for one simulated
    // minute before its state is sampled.
    CSimVehicle vehicle(7, 48.1173, -11.516667);
    for (int i = 0; i < 600; ++i) vehicle.Step(0.1);
    const VehicleState& s = vehicle.State();
    // The sentence gets a time 7200 s earlier than the one later given to MakePositionText, so its
    // time field reads 06:12:00 while the position text reads 08:12:00.
    const std::string rmc = MakeRmcSentence(s, 1468570320 - 7200);

    unsigned x = 0;
    const std::size_t star = rmc.find('*');
    // The NMEA checksum is the XOR of every byte between the leading '$' and the '*', compared
    // with the hex digits after the '*'.
    for (std::size_t i = 1; i < star; ++i) x ^= static_cast<unsigned char>(rmc[i]);
    EXPECT_EQ(std::strtoul(rmc.substr(star + 1).c_str(), nullptr, 16), x) << rmc;
    EXPECT_EQ(rmc.substr(0, 7), "$GPRMC,");
    EXPECT_EQ(Field(rmc, 1), "061200.00");
    EXPECT_EQ(Field(rmc, 2), "A");
    const std::string lat = Field(rmc, 3), lon = Field(rmc, 5);
    // Latitude is ddmm.mmmm and longitude dddmm.mmmm, so the point sits after four and five
    // digits; these asserts keep the splits below from reading the wrong digits.
    ASSERT_EQ(lat.find('.'), 4u) << lat;
    ASSERT_EQ(lon.find('.'), 5u) << lon;
    // Degrees plus minutes over 60 give back decimal degrees.
    EXPECT_NEAR(std::stod(lat.substr(0, 2)) + std::stod(lat.substr(2)) / 60, s.latitude, 1e-5);
    // Negated because the field carries no sign and the hemisphere is W.
    EXPECT_NEAR(-(std::stod(lon.substr(0, 3)) + std::stod(lon.substr(3)) / 60), s.longitude, 1e-5);
    EXPECT_EQ(Field(rmc, 6), "W");
    // Speed over ground is in knots; one knot is 1.852 km/h.
    EXPECT_NEAR(std::stod(Field(rmc, 7)) * 1.852, s.speedKmh, 0.1);
    EXPECT_NEAR(std::stod(Field(rmc, 8)), s.headingDeg, 0.06);
    EXPECT_EQ(Field(rmc, 9), "150716");

    const std::string text = MakePositionText(1468570320, rmc);
    EXPECT_EQ(text.substr(0, 21), "2016/07/15  08:12:00 ");
}

TEST(SimContent, RouteHasStopsTurnsAndConsistentEngine) {
    CSimVehicle vehicle(3, 48.0, 11.0);
    double minSpeed = 1e9, maxSpeed = 0;
    std::set<int> headings;
    // 6000 steps of 0.1 s.
    for (int i = 0; i < 10 * 600; ++i) {  // ten minutes
        vehicle.Step(0.1);
        const VehicleState& s = vehicle.State();
        // The first 300 steps (30 s) are left out of the minimum, so a start from standstill does
        // not count as a stop at a light.
        if (i > 300) minSpeed = std::min(minSpeed, s.speedKmh);
        maxSpeed = std::max(maxSpeed, s.speedKmh);
        // Headings fall into 45-degree buckets; two distinct buckets over the run show that the
        // route turned.
        headings.insert(static_cast<int>(s.headingDeg / 45));
        const std::string digits = vehicle.EngineDigits();
        // Engine digits are 24 uppercase hex characters whose first byte is the speed in km/h
        // rounded to an integer.
        ASSERT_EQ(digits.size(), 24u);
        ASSERT_EQ(digits.find_first_not_of("0123456789ABCDEF"), std::string::npos) << digits;
        ASSERT_EQ(std::stoi(digits.substr(0, 2), nullptr, 16), static_cast<int>(std::lround(s.speedKmh)));
        if (s.speedKmh > 20) {
            ASSERT_GT(s.rpm, 1000);
        }
        const GSample g = vehicle.Sense();
        // The vertical acceleration stays within 40 of one g at every step, in the sample's own
        // units.
        ASSERT_NEAR(g.z, kOneG, 40);
    }
    EXPECT_LT(minSpeed, 3.0);  // stopped at a light at least once
    EXPECT_GT(maxSpeed, 40.0);
    EXPECT_GE(headings.size(), 2u);  // turned
}

TEST(SimContent, UnitsNeverHideAStartCode) {
    // Each nibble becomes '0' plus its value, so 0xA to 0xF turn into ':' to '?'. Every byte of a
    // time record therefore lies in 0x30..0x3F and is never zero.
    const auto digits = TimeRecordDigits(0x0123456789ABCDEFull);
    EXPECT_EQ(std::string(digits.begin(), digits.end()), "0123456789:;<=>?");

    CSimSound sound(5);
    // Three seconds of sound from seed 5.
    const auto pcm = sound.Next(3 * kSoundRate);
    std::vector<std::uint8_t> stream;
    AppendUnit(stream, UnitKind::Audio, pcm);
    AppendUnit(stream, UnitKind::Time, digits.data(), 16);
    AppendUnit(stream, UnitKind::Engine, std::string_view("0A0C801E2682122A0001FFFF"));
    // Units are padded to whole 4-byte words.
    ASSERT_EQ(stream.size() % 4, 0u);
    // Counts aligned words of the form 00 00 00 xx with xx below 5. Exactly three means only the
    // three unit headers match, and no payload forms one.
    int starts = 0;
    for (std::size_t p = 0; p + 4 <= stream.size(); p += 4)
        if (stream[p] == 0 && stream[p + 1] == 0 && stream[p + 2] == 0 && stream[p + 3] < 5) ++starts;
    EXPECT_EQ(starts, 3);
    // The sound changes from second to second (drift must be audible).
    EXPECT_NE(std::vector<std::uint8_t>(pcm.begin() + 2000, pcm.begin() + 4000),
              std::vector<std::uint8_t>(pcm.begin() + 18000, pcm.begin() + 20000));
}

// Folds every byte the recorder emits into a 64-bit FNV-1a hash: XOR each byte in, then multiply
// by the prime.
struct HashSink : IChunkSink {
    std::uint64_t hash = 1469598103934665603ull;
    void Mix(const std::uint8_t* p, std::size_t n) {
        for (std::size_t i = 0; i < n; ++i) hash = (hash ^ p[i]) * 1099511628211ull;
    }
    void OnRecordingStart(const RecordingPlan&) override {}
    void OnRecordingEnd(const RecordingPlan&) override {}
    void OnChunk(const SimChunk& c) override {
        Mix(c.payload.data(), c.payload.size());
        Mix(reinterpret_cast<const std::uint8_t*>(c.positionText.data()), c.positionText.size());
        // Samples are hashed as their raw in-memory bytes.
        for (const auto& s : c.samples) Mix(reinterpret_cast<const std::uint8_t*>(&s), sizeof s);
    }
};

// Records the gsensor scenario on two channels for 0.05 minutes (3 s) with the given seed and
// returns the hash of everything emitted.
std::uint64_t RecordHash(std::uint64_t seed) {
    PlanRequest request;
    request.scenario = "gsensor";
    request.channels = 2;
    request.minutes = 0.05;
    request.seed = seed;
    const CardPlan plan = MakePlan(request);
    CRecorderSim recorder(plan.sim);
    HashSink sink;
    recorder.Record(plan.recordings, sink);
    return sink.hash;
}

TEST(SimContent, SameSeedSameBytes) {
    const std::uint64_t a = RecordHash(11);
    // The same seed must reproduce the same bytes; a different seed must change them.
    EXPECT_EQ(a, RecordHash(11));
    EXPECT_NE(a, RecordHash(12));
}

TEST(SimContent, EventList) {
    // Each event is a type letter, '@' and a time in seconds, separated by commas; g is a
    // protected G-sensor event and a is an unprotected alarm.
    const auto events = ParseEvents("g@12,b@30.5,a@45");
    ASSERT_EQ(events.size(), 3u);
    EXPECT_EQ(events[0].type, kEventGSensor);
    EXPECT_TRUE(events[0].protect);
    EXPECT_DOUBLE_EQ(events[1].atSeconds, 30.5);
    EXPECT_EQ(events[2].type, kEventAlarm);
    EXPECT_FALSE(events[2].protect);
    // Rejected forms are an unknown letter, no '@', no time, a negative time and a unit after the
    // number.
    for (const char* bad : {"x@1", "g12", "g@", "g@-1", "g@1s"})
        EXPECT_THROW(ParseEvents(bad), std::invalid_argument) << bad;
    PlanRequest request;
    request.scenario = "nope";
    // An unknown scenario name makes MakePlan throw.
    EXPECT_THROW(MakePlan(request), std::invalid_argument);
}

}  // namespace
}  // namespace vembra::sim
