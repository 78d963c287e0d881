/*
 * Reads simulated recorder media straight from their bytes, without the storage code. A RawMedium
 * learns the slot count (and, on cards, the card id) when it is built. Entries decodes the entry
 * table into RawEntry values, and Chunk decodes one 16 KiB chunk into its payload and RawTrailer.
 * ChannelStreams walks each entry's chunks through Chunk and joins the payloads by channel, and
 * SplitUnits cuts such a stream into units at its start codes. Every read goes through Read, which
 * for index media sends chunk reads to the part files.
 */
#include "RawCard.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <stdexcept>

namespace vembra::test {

// Big-endian: the bytes 00 00 01 A5 give 0x000001A5.
std::uint32_t Be32(const std::uint8_t* p) {
    return (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) | (std::uint32_t{p[2]} << 8) | p[3];
}
std::uint16_t Be16(const std::uint8_t* p) {
    return static_cast<std::uint16_t>((p[0] << 8) | p[1]);
}

// Needs 512 readable bytes. Byte i is folded into lane i % 4, so lane 0 collects the first byte of
// each 4-byte word; the comparison is byte by byte, so it does not depend on the host's byte
// order.
bool XorOk(const std::uint8_t* record) {
    std::uint8_t x[4] = {0, 0, 0, 0};
    for (int i = 0; i < 508; ++i) x[i % 4] ^= record[i];
    return std::memcmp(x, record + 508, 4) == 0;
}

namespace {
// Six bytes: the year counted from 1800, then month, day, hour, minute and second, with no range
// check. The trailer bytes 216 7 15 8 12 0 print as "2016-07-15 08:12:00", and even all-255 bytes
// fit the 40-byte buffer.
std::string TimeText(const std::uint8_t* t) {
    char text[40];
    std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d:%02d", t[0] + 1800, t[1], t[2], t[3], t[4],
                  t[5]);
    return text;
}
}  // namespace

RawMedium::RawMedium(std::filesystem::path path, std::string kind)
    : m_path(std::move(path)), m_kind(std::move(kind)) {
    // Only cards read their header here, so a missing card file throws from the constructor, while
    // other kinds fail on their first read.
    if (m_kind == "card") {
        const auto header = Read(0x6000000, 512);
        // The header keeps the slot count big-endian at byte 12 and the card id at byte 504;
        // Entries and Chunk later use the id to reject records that carry another one.
        m_slots = Be16(&header[12]);
        m_cardId = Be32(&header[504]);
    } else {
        // File media have a fixed table of 8192 slots, which is 4 MiB of 512-byte entries.
        m_slots = 8192;
    }
}

std::vector<std::uint8_t> RawMedium::Read(std::uint64_t offset, std::size_t size) const {
    std::filesystem::path file = m_path;
    // Only whole-chunk reads inside the block area go to part files; the index table is read with
    // other sizes and so stays in the index file. Each part holds 1 GiB and parts are numbered
    // from 1: q = 0x40004000 gives part 00000002.raw at offset 0x4000.
    if (m_kind == "idx" && offset >= 0x2000000 && size == 0x4000) {
        const std::uint64_t q = offset - 0x2000000;
        char name[32];
        std::snprintf(name, sizeof name, "%08llu.raw", static_cast<unsigned long long>(1 + (q >> 30)));
        file = m_path.parent_path() / "dcim" / name;
        offset = q & ((1ull << 30) - 1);
    }
    std::vector<std::uint8_t> out(size, 0);
    // The file is opened on every call; the class keeps no descriptor.
    const int fd = ::open(file.c_str(), O_RDONLY);
    if (fd < 0) throw std::runtime_error("cannot open " + file.string());
    const ssize_t n = ::pread(fd, out.data(), size, static_cast<off_t>(offset));
    ::close(fd);
    // A short read is no error: the unread tail keeps its zeros.
    if (n < 0) throw std::runtime_error("cannot read " + file.string());
    return out;  // past the end reads as zeros, like a hole
}

// Blocks are 16 MiB apart, each holding 1024 chunks of 0x4000 bytes; card slot 2 begins at
// 0x18000000 + 2 × 0x1000000 = 0x1A000000.
std::uint64_t RawMedium::BlockPosition(int slot) const {
    return (m_kind == "card" ? 0x18000000ull : 0x2000000ull) +
           static_cast<std::uint64_t>(slot) * 0x1000000ull;
}

std::vector<RawEntry> RawMedium::Entries() const {
    // The table offset depends on the kind: 0x8000000 on cards, 0x2000000 in index files, and 0
    // for the other file kinds.
    const std::uint64_t table = m_kind == "card" ? 0x8000000 : (m_kind == "idx" ? 0x2000000 : 0);
    const auto bytes = Read(table, static_cast<std::size_t>(m_slots) * 512);
    std::vector<RawEntry> out;
    for (std::uint32_t i = 0; i < m_slots; ++i) {
        const std::uint8_t* e = &bytes[i * 512];
        // Unused slots carry the magic with sequence 0, so the sequence test drops them before the
        // checksum is computed.
        if (Be32(e) != 0xFEFEFEFE || Be32(e + 4) == 0 || !XorOk(e)) continue;
        if (m_kind == "card" && Be32(e + 504) != m_cardId) continue;
        RawEntry r;
        r.slot = static_cast<int>(i);
        r.sequence = Be32(e + 4);
        r.first = Be32(e + 200);
        r.last = Be32(e + 216);
        r.startFlag = e[210];
        r.protection = e[212];
        r.events = e[213];
        r.start = TimeText(e + 204);
        r.end = TimeText(e + 220);
        // Event slots are 12 bytes each, starting at offset 8, with the type at +10. At most 16
        // are read whatever the count byte says, which ends them at 200, where the chunk numbers
        // start.
        for (int k = 0; k < r.events && k < 16; ++k) r.eventTypes.push_back(Be16(e + 8 + 12 * k + 10));
        out.push_back(r);
    }
    // Sorting puts entries in recording order, not slot order, so a wrapped table comes back
    // oldest first.
    std::sort(out.begin(), out.end(),
              [](const RawEntry& a, const RawEntry& b) { return a.sequence < b.sequence; });
    return out;
}

bool RawMedium::Chunk(int slot, int k, std::vector<std::uint8_t>& payload, RawTrailer& t) const {
    // Chunk k of a block sits k × 0x4000 bytes past BlockPosition. Its last 512 bytes, from
    // 0x3E00, are the trailer, and the 15872 bytes before them are the payload.
    const auto bytes = Read(BlockPosition(slot) + static_cast<std::uint64_t>(k) * 0x4000, 0x4000);
    const std::uint8_t* r = &bytes[0x3E00];
    static constexpr std::uint8_t kMagic[4] = {0x00, 0x00, 0x01, 0xA5};
    // On false, payload and t are left untouched.
    if (std::memcmp(r, kMagic, 4) != 0 || !XorOk(r) || Be32(r + 4) == 0) return false;
    if (m_kind == "card" && Be32(r + 504) != m_cardId) return false;
    payload.assign(bytes.begin(), bytes.begin() + 0x3E00);
    t.sequence = Be32(r + 4);
    t.channel = r[14];
    t.startFlag = r[15];
    t.protect = r[16];
    t.samples = r[17];
    t.format = r[19];
    t.fps = r[20];
    t.event = Be16(r + 22);
    t.noVideo = r[24];
    t.time = TimeText(r + 8);
    t.gsensor.clear();
    // Samples are 6 bytes each (signed big-endian x, y, z) starting at offset 44. At most 50 are
    // read, which ends at 344, where the position text begins.
    for (int i = 0; i < r[17] && i < 50; ++i) {
        const std::uint8_t* g = r + 44 + 6 * i;
        t.gsensor.push_back({static_cast<std::int16_t>(Be16(g)), static_cast<std::int16_t>(Be16(g + 2)),
                             static_cast<std::int16_t>(Be16(g + 4))});
    }
    // The position text is at most 160 bytes, running up to the card id at 504, and stops at its
    // first zero byte.
    t.position.assign(reinterpret_cast<const char*>(r + 344),
                      strnlen(reinterpret_cast<const char*>(r + 344), 160));
    return true;
}

std::map<int, std::vector<std::uint8_t>> ChannelStreams(const RawMedium& medium,
                                                        const std::vector<RawEntry>& entries,
                                                        std::vector<RawTrailer>* trailers) {
    std::map<int, std::vector<std::uint8_t>> streams;
    std::vector<std::uint8_t> payload;
    for (const RawEntry& e : entries) {
        // An entry whose last is below its first, such as an open one with last 0, gives no chunks
        // here.
        if (e.last < e.first) continue;
        // Chunks are counted from the entry's first; a count above 2048 is cut there.
        for (std::uint32_t k = 0; k <= e.last - e.first && k < 2048; ++k) {
            RawTrailer t;
            // A chunk whose sequence is not first + k belongs to another recording, for instance
            // one written over the block later. It is skipped rather than ending the walk.
            if (!medium.Chunk(e.slot, static_cast<int>(k), payload, t) || t.sequence != e.first + k) continue;
            // Streams are keyed by the trailer's channel byte, and the map keeps them in channel
            // order.
            auto& s = streams[t.channel];
            s.insert(s.end(), payload.begin(), payload.end());
            if (trailers) trailers->push_back(t);
        }
    }
    return streams;
}

// Splits only at offsets that are multiples of 4. A unit runs from its start code to the next one
// or to the end of the stream, so trailing bytes belong to the last unit. For example, starts at 0
// (00 00 00 03) and 24 (00 00 00 01) give a kind-3 unit of 24 bytes and a kind-1 unit holding the
// rest.
std::vector<StreamUnit> SplitUnits(const std::vector<std::uint8_t>& stream) {
    std::vector<StreamUnit> units;
    std::size_t start = std::string::npos;
    // Does nothing before the first start code has been seen, which is how leading bytes get
    // dropped.
    auto close = [&](std::size_t end) {
        if (start != std::string::npos)
            units.push_back({stream[start + 3],
                             {stream.begin() + static_cast<std::ptrdiff_t>(start),
                              stream.begin() + static_cast<std::ptrdiff_t>(end)}});
    };
    for (std::size_t p = 0; p + 4 <= stream.size(); p += 4) {
        if (stream[p] == 0 && stream[p + 1] == 0 && stream[p + 2] == 0 && stream[p + 3] < 5) {
            close(p);
            start = p;
        }
    }
    close(stream.size());
    return units;
}

}  // namespace vembra::test
