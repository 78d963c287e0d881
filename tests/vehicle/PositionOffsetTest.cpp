/*
 * Builds offset tables byte by byte, least significant byte first, and checks how
 * PositionOffsetCorrector loads them and answers lookups. A table is a 32-byte header (an 8-byte
 * magic, the step, then the row and cell counts), then one 32-byte record per row (longitude, 16
 * filler bytes, cell count, index of the row's first cell), then one 48-byte record per cell (8
 * filler bytes, latitude, 16 filler bytes, then the two offsets). The tests load a good table and
 * then damaged ones. They check that a failed load leaves the good table answering.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "support/TempDir.h"
#include "vehicle/PositionOffset.h"

namespace vembra {
namespace {

using test::TempDir;

struct CellSpec {
    double latitude, dLon, dLat;
};
struct RowSpec {
    double longitude;
    std::vector<CellSpec> cells;
};

// Least significant byte first, whatever the host's own order.
void PutU64(std::string& out, std::uint64_t v) {
    for (int i = 0; i < 8; ++i) out.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
}
void PutU32(std::string& out, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
}
// Copies the double's bits unchanged, so the file holds its binary form in the same byte order as
// the integers.
void PutDouble(std::string& out, double d) {
    std::uint64_t v;
    std::memcpy(&v, &d, sizeof v);
    PutU64(out, v);
}

// Builds "offset_min.bin" bytes; header counts may be overridden to fake damaged files.
std::string MakeTable(double step, const std::vector<RowSpec>& rows, std::uint64_t* rowCount = nullptr,
                      std::uint64_t* cellCount = nullptr) {
    std::uint64_t cells = 0;
    for (const auto& r : rows) cells += r.cells.size();
    // The literal has seven characters, so the eighth byte taken is its terminating zero.
    std::string out("$GPSOFF", 8);
    PutDouble(out, step);
    PutU64(out, rowCount ? *rowCount : rows.size());
    PutU64(out, cellCount ? *cellCount : cells);
    // Running index of each row's first cell in the one shared cell array: for kRows the rows
    // start at 0, 1 and 4.
    std::uint32_t first = 0;
    for (const auto& r : rows) {
        PutDouble(out, r.longitude);
        // Filler bytes in fields these tests do not set.
        out.append(16, '\xEE');
        PutU32(out, static_cast<std::uint32_t>(r.cells.size()));
        PutU32(out, first);
        first += static_cast<std::uint32_t>(r.cells.size());
    }
    for (const auto& r : rows)
        for (const auto& c : r.cells) {
            out.append(8, '\xEE');
            PutDouble(out, c.latitude);
            out.append(16, '\xEE');
            PutDouble(out, c.dLon);
            PutDouble(out, c.dLat);
        }
    return out;
}

// Rows ascend by longitude and each row's cells by latitude. Their counts, 1 + 3 + 1, give the
// header's cell count of 5.
const std::vector<RowSpec> kRows = {
    {-121.00, {{25.00, -0.5, -0.25}}},
    {121.00, {{24.99, 0.001, 0.002}, {25.00, 0.003, 0.004}, {25.10, 0.005, 0.006}}},
    {121.01, {{25.00, 0.007, 0.008}}},
};

TEST(PositionOffset, LookupSnapsTowardsZeroAndNeedsRowAndCellWithinOneStep) {
    TempDir dir;
    PositionOffsetCorrector c;
    // Before any Load, every lookup is empty.
    EXPECT_FALSE(c.Lookup(121.0, 25.0));  // nothing loaded
    ASSERT_TRUE(c.Load(dir.WriteFile("offset_min.bin", MakeTable(0.01, kRows))));
    struct Case {
        double lon, lat;
        bool found;
        double dLon;
    };
    const Case cases[] = {
        {121.009, 25.001, true, 0.003},  // 121.009 -> 121.00, 25.001 -> 25.00
        {-121.009, 25.009, true, -0.5},  // -121.009 -> -121.00, not -121.01
        {121.0, 24.985, true, 0.001},    // 24.98: first cell at or above is 24.99
        {121.0, 25.05, false, 0},        // 25.10 is above 25.05 but more than a step away
        {121.015, 25.0, true, 0.007},
        {-122.0, 25.0, false, 0},  // first row at or above is -121, more than a step away
        {122.0, 25.0, false, 0},   // beyond the last row
        {121.0, 25.2, false, 0},   // no cell at or above
        {121.0, 24.5, false, 0},   // first cell above is too far
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(std::to_string(k.lon) + "," + std::to_string(k.lat));
        const auto cell = c.Lookup(k.lon, k.lat);
        // Stops this case before a missing cell would be read.
        ASSERT_EQ(cell.has_value(), k.found);
        if (k.found) {
            EXPECT_DOUBLE_EQ(cell->longitudeOffset, k.dLon);
        }
    }
}

TEST(PositionOffset, ZeroStepFindsNothing) {
    TempDir dir;
    PositionOffsetCorrector c;
    ASSERT_TRUE(c.Load(dir.WriteFile("t.bin", MakeTable(0.0, kRows))));
    EXPECT_FALSE(c.Lookup(121.0, 25.0));
}

TEST(PositionOffset, BadFilesAreRejectedAndKeepTheLoadedTable) {
    TempDir dir;
    PositionOffsetCorrector c;
    ASSERT_TRUE(c.Load(dir.WriteFile("good.bin", MakeTable(0.01, kRows))));

    // The damaged variants are cut from a fresh copy of the same bytes the loaded table came from.
    const std::string good = MakeTable(0.01, kRows);
    std::string badMagic = good;
    badMagic[1] = 'X';
    std::uint64_t hugeRows = (1ULL << 59);  // 32 * 2^59 wraps to 0 in 64 bits
    std::string wrapped = MakeTable(0.01, {}, &hugeRows);
    // In order: one byte too many, one byte short, shorter than the 32-byte header, a broken
    // magic, and a header announcing 2^59 rows with no row data behind it.
    const std::string bad[] = {good + '\0', good.substr(0, good.size() - 1), good.substr(0, 20), badMagic,
                               wrapped};
    int n = 0;
    for (const auto& bytes : bad) {
        SCOPED_TRACE(n);
        EXPECT_FALSE(c.Load(dir.WriteFile("bad" + std::to_string(n++), bytes)));
        EXPECT_TRUE(c.Lookup(121.009, 25.001));  // still the good table
    }
    // A missing file fails the same way and keeps the loaded table too.
    EXPECT_FALSE(c.Load(dir / "missing.bin"));
    EXPECT_TRUE(c.Lookup(121.009, 25.001));
}

TEST(PositionOffset, RowPointingPastTheCellsFindsNothing) {
    // One row announcing three cells when the file holds one: answered as none, never read.
    std::string bytes = MakeTable(0.01, {{121.0, {{25.0, 1, 1}}}});
    // Offset 56 is the low byte of the only row's cell count: the 32-byte header plus 24 bytes
    // into the row record.
    bytes[32 + 24] = 3;
    TempDir dir;
    PositionOffsetCorrector c;
    ASSERT_TRUE(c.Load(dir.WriteFile("t.bin", bytes)));
    EXPECT_FALSE(c.Lookup(121.0, 25.0));
    bytes[32 + 24] = 1;
    // Offset 60 is the low byte of the first-cell index. Index 7 lies past the single cell stored.
    bytes[32 + 28] = 7;  // first cell beyond the array
    ASSERT_TRUE(c.Load(dir.WriteFile("t2.bin", bytes)));
    EXPECT_FALSE(c.Lookup(121.0, 25.0));
}

}  // namespace
}  // namespace vembra
