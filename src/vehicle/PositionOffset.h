#pragma once
// The position offset corrector: a table of local offsets, "offset_min.bin", that moves
// recorded positions onto the map's grid. The earth is cut into cells of one grid step;
// each cell carries an offset to add to longitude and latitude. Loaded once at start
// (when "GPS_Offset_Auto" is 1) and only read afterwards; without a table every look-up
// finds nothing and positions stay as recorded.
//
// File layout, little-endian: a 32-byte header ("$GPSOFF\0", step as double, rows R and
// cells N as u64), then R rows of 32 bytes (longitude key, cell count, first cell index),
// then N cells of 48 bytes (latitude key, longitude offset, latitude offset). The file
// length must be exactly 32 + 32*R + 48*N.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <vector>

namespace vembra {

struct PositionOffsetCell {
    double latitude = 0;         // the cell's key, a multiple of the step
    double longitudeOffset = 0;  // degrees added to a longitude
    double latitudeOffset = 0;   // degrees added to a latitude
};

class PositionOffsetCorrector {
public:
    // Reads a table file. False when it cannot be opened, its header is short or wrong, or its
    // length is not the one the header announces; the table is then left as it was, except
    // after a short read of the body, which leaves it empty.
    bool Load(const std::filesystem::path& path);

    // The cell for a position: both coordinates are snapped to the grid by truncation towards
    // zero; the first row whose key is at or above the snapped longitude and, in it, the first
    // cell at or above the snapped latitude win when they lie within one step. None without a
    // table, with a zero step, or when nothing is near enough.
    std::optional<PositionOffsetCell> Lookup(double longitude, double latitude) const;

    bool Empty() const { return m_rows.empty(); }
    double Step() const { return m_step; }
    void Clear();

    // The process-wide corrector used by the map and the position-sentence parser.
    static PositionOffsetCorrector& Instance();

private:
    struct Row {
        double longitude;
        std::uint32_t cellCount;
        std::uint32_t firstCell;
    };
    double m_step = 0;
    std::vector<Row> m_rows;
    std::vector<PositionOffsetCell> m_cells;
};

inline constexpr const char* kPositionOffsetFileName = "offset_min.bin";

}  // namespace vembra
