/*
 * Loads the binary offset table into a row array and a cell array, then answers position look-ups
 * from them. Load checks the header and the exact file length before it touches the current table,
 * decodes each row and cell with a little-endian reader that works on any host byte order, and
 * swaps the new arrays in only at the end. Lookup snaps a position to the grid, scans the rows for
 * the longitude, then scans that row's slice of cells for the latitude. Instance gives the one
 * shared corrector, which Load fills and Lookup only reads.
 */
#include "vehicle/PositionOffset.h"

#include <cmath>
#include <cstring>
#include <fstream>

namespace vembra {
namespace {

constexpr std::uint64_t kHeaderSize = 32;
constexpr std::uint64_t kRowSize = 32;
constexpr std::uint64_t kCellSize = 48;

// Builds the value byte by byte, lowest address as lowest byte, so the result is the same on any
// host. A double is first built as its 64-bit pattern and then copied bit for bit.
template <typename T>
T ReadLE(const unsigned char* p) {
    std::uint64_t v = 0;
    for (std::size_t i = 0; i < sizeof(T); ++i) v |= static_cast<std::uint64_t>(p[i]) << (8 * i);
    if constexpr (std::is_same_v<T, double>) {
        double d;
        std::memcpy(&d, &v, sizeof d);
        return d;
    } else {
        return static_cast<T>(v);
    }
}

}  // namespace

PositionOffsetCorrector& PositionOffsetCorrector::Instance() {
    // A function-local static: created on the first call and shared by every caller after that.
    static PositionOffsetCorrector corrector;
    return corrector;
}

void PositionOffsetCorrector::Clear() {
    m_step = 0;
    m_rows.clear();
    m_cells.clear();
}

bool PositionOffsetCorrector::Load(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    in.seekg(0, std::ios::end);
    const std::streamoff end = in.tellg();
    if (end < 0) return false;
    const auto length = static_cast<std::uint64_t>(end);
    in.seekg(0);

    unsigned char header[kHeaderSize];
    if (!in.read(reinterpret_cast<char*>(header), kHeaderSize)) return false;
    if (std::memcmp(header, "$GPSOFF", 8) != 0) return false;  // the text and its terminating zero
    const double step = ReadLE<double>(header + 8);
    const auto rows = ReadLE<std::uint64_t>(header + 16);
    const auto cells = ReadLE<std::uint64_t>(header + 24);

    // 32*R + 48*N must equal the body length. Compare by division first: the products of a
    // hostile header would wrap around 64 bits and could then match a small file.
    const std::uint64_t body = length - kHeaderSize;
    if (rows > body / kRowSize || cells > body / kCellSize) return false;
    // For example, a body of 112 bytes accepts 2 rows and 1 cell (64 + 48), while 1 row and 1 cell
    // (80) is refused.
    if (rows * kRowSize + cells * kCellSize != body) return false;

    // Clearing here, before the body is read, is what leaves the table empty when that read falls
    // short.
    Clear();
    std::vector<unsigned char> buffer(body);
    if (body > 0 && !in.read(reinterpret_cast<char*>(buffer.data()), static_cast<std::streamsize>(body)))
        return false;

    std::vector<Row> rowTable;
    rowTable.reserve(rows);
    for (std::uint64_t r = 0; r < rows; ++r) {
        const unsigned char* p = buffer.data() + r * kRowSize;
        // Row bytes: longitude key at 0, cell count at 24, first cell index at 28; bytes 8 to 23
        // are not read.
        rowTable.push_back({ReadLE<double>(p), ReadLE<std::uint32_t>(p + 24), ReadLE<std::uint32_t>(p + 28)});
    }
    std::vector<PositionOffsetCell> cellTable;
    cellTable.reserve(cells);
    const unsigned char* cellBase = buffer.data() + rows * kRowSize;
    for (std::uint64_t c = 0; c < cells; ++c) {
        const unsigned char* p = cellBase + c * kCellSize;
        // Cell bytes: latitude key at 8, longitude offset at 32, latitude offset at 40; the other
        // bytes of the 48 are not read.
        cellTable.push_back({ReadLE<double>(p + 8), ReadLE<double>(p + 32), ReadLE<double>(p + 40)});
    }
    // The step and both arrays change together, and only after the whole body has decoded.
    m_step = step;
    m_rows = std::move(rowTable);
    m_cells = std::move(cellTable);
    return true;
}

std::optional<PositionOffsetCell> PositionOffsetCorrector::Lookup(double longitude, double latitude) const {
    const double s = m_step;
    if (m_rows.empty() || s == 0) return std::nullopt;
    // Truncation goes towards zero: with a step of 0.5, longitude 116.7 snaps to 116.5 and -0.7
    // snaps to -0.5.
    const double x = s * std::trunc(longitude / s);
    const double y = s * std::trunc(latitude / s);

    const Row* row = nullptr;
    // A linear scan in stored order, so the row found is the first stored one whose key is at or
    // above x.
    for (const Row& r : m_rows) {
        if (r.longitude >= x) {
            row = &r;
            break;
        }
    }
    if (!row || std::fabs(row->longitude - x) > s) return std::nullopt;

    // A row whose cells run past the cell array is damaged: it answers nothing rather than
    // reading beyond the table.
    const std::uint64_t first = row->firstCell;
    const std::uint64_t count = row->cellCount;
    if (first > m_cells.size() || count > m_cells.size() - first) return std::nullopt;
    for (std::uint64_t i = first; i < first + count; ++i) {
        const PositionOffsetCell& cell = m_cells[i];
        // The same first-at-or-above rule, limited to this row's cells.
        if (cell.latitude >= y) {
            if (std::fabs(cell.latitude - y) > s) return std::nullopt;
            return cell;
        }
    }
    return std::nullopt;
}

}  // namespace vembra
