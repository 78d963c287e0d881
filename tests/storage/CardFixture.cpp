/*
 * Builds card-format bytes by hand for the storage tests: 512-byte records with big-endian fields
 * at fixed offsets, six-byte recorder times and a four-byte XOR seal, written into sparse files by
 * offset. MakeEntry, MakeHeader and MakeTrailer fill a zeroed Record through Be32, Be16 and
 * PutTime and call Seal last, because the seal covers every byte before it. SparseFile owns one
 * descriptor, opened with truncation, and writes records with pwrite and sizes with ftruncate.
 * CardImage uses it to lay out the header pair, both entry tables and the data area. Clock
 * arithmetic goes through timegm and gmtime_r, so results do not depend on the local time zone.
 */
#include "CardFixture.h"

#include <fcntl.h>
#include <unistd.h>

#include <ctime>
#include <stdexcept>

namespace vembra::test {

std::array<std::uint8_t, 6> TimeBytes(const Clock& c) {
    // The year byte is the year minus 1800, so 2016 gives 216 and 1970 gives 170; only years up to
    // 2055 (byte 255) fit.
    return {static_cast<std::uint8_t>(c.year - 1900 + 100),
            static_cast<std::uint8_t>(c.month),
            static_cast<std::uint8_t>(c.day),
            static_cast<std::uint8_t>(c.hour),
            static_cast<std::uint8_t>(c.minute),
            static_cast<std::uint8_t>(c.second)};
}

// timegm reads the fields as UTC, so the expected seconds do not depend on the TZ setting of the
// machine running the tests.
long long UtcSeconds(const Clock& c) {
    std::tm tm{};
    tm.tm_year = c.year - 1900;
    tm.tm_mon = c.month - 1;
    tm.tm_mday = c.day;
    tm.tm_hour = c.hour;
    tm.tm_min = c.minute;
    tm.tm_sec = c.second;
    return static_cast<long long>(timegm(&tm));
}

// Goes through epoch seconds and back, so carries ripple across minutes, days and months:
// 2016-05-01 10:00:00 plus 86400 gives 2016-05-02 10:00:00.
Clock Plus(const Clock& c, long long seconds) {
    const std::time_t t = static_cast<std::time_t>(UtcSeconds(c) + seconds);
    std::tm tm{};
    gmtime_r(&t, &tm);
    return {tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec};
}

// Most significant byte first, so 0x10000000 at offset 4 lands as 10 00 00 00.
void Be32(Record& r, std::size_t off, std::uint32_t v) {
    r[off] = static_cast<std::uint8_t>(v >> 24);
    r[off + 1] = static_cast<std::uint8_t>(v >> 16);
    r[off + 2] = static_cast<std::uint8_t>(v >> 8);
    r[off + 3] = static_cast<std::uint8_t>(v);
}

void Be16(Record& r, std::size_t off, std::uint16_t v) {
    r[off] = static_cast<std::uint8_t>(v >> 8);
    r[off + 1] = static_cast<std::uint8_t>(v);
}

// Each of the four lanes XORs every fourth byte of the 127 groups in 0..507, so the sum does not
// depend on byte order; XOR over all 128 groups, seal included, comes out zero.
void Seal(Record& r) {
    std::uint8_t x[4] = {0, 0, 0, 0};
    for (std::size_t i = 0; i < 508; ++i) x[i % 4] ^= r[i];
    for (int i = 0; i < 4; ++i) r[508 + static_cast<std::size_t>(i)] = x[i];
}

static void PutTime(Record& r, std::size_t off, const Clock& c) {
    const auto t = TimeBytes(c);
    for (std::size_t i = 0; i < 6; ++i) r[off + i] = t[i];
}

// Up to 16 events sit at a 12-byte stride from offset 8 (chunk u32, time, type u16); further
// events are dropped and the count byte at 213 is capped at 16 to match. An unsealed entry keeps
// zeros in 508..511 so tests can present a bad checksum.
Record MakeEntry(const EntrySpec& e) {
    Record r{};
    Be32(r, 0, e.magic);
    Be32(r, 4, e.sequence);
    for (std::size_t k = 0; k < e.events.size() && k < 16; ++k) {
        Be32(r, 8 + 12 * k, e.events[k].chunk);
        PutTime(r, 12 + 12 * k, e.events[k].time);
        Be16(r, 18 + 12 * k, e.events[k].type);
    }
    Be32(r, 200, e.first);
    PutTime(r, 204, e.start);
    r[210] = e.startFlag;
    r[212] = e.cls;
    r[213] = static_cast<std::uint8_t>(e.events.size() < 16 ? e.events.size() : 16);
    Be32(r, 216, e.last);
    // An entry with last chunk 0 keeps zeros where its end time would go.
    if (e.last != 0) PutTime(r, 220, e.end);
    r[227] = e.zoneFlag;
    Be16(r, 228, 1);
    Be16(r, 230, 1);
    Be16(r, 236, e.word5);
    Be32(r, 504, e.cardId);
    if (e.sealed) Seal(r);
    return r;
}

// The sequence at offset 4 stays 0 because the record starts zeroed.
Record EmptyEntry(std::uint32_t cardId) {
    Record r{};
    Be32(r, 0, 0xFEFEFEFE);
    Be32(r, 504, cardId);
    Seal(r);
    return r;
}

Record MakeHeader(std::uint16_t blockCount, std::uint32_t cardId, const Clock& formatted) {
    Record r{};
    Be32(r, 0, 0xBABABABA);
    Be32(r, 4, 0x10000000);
    Be16(r, 8, 1);
    Be16(r, 10, 1);
    Be16(r, 12, blockCount);
    PutTime(r, 14, formatted);
    Be32(r, 504, cardId);
    Seal(r);
    return r;
}

// The four fixed leading bytes are checked as a marker by TrailerValid; changing byte 3 makes a
// trailer invalid even when resealed.
Record MakeTrailer(const TrailerSpec& t) {
    Record r{};
    r[0] = 0x00;
    r[1] = 0x00;
    r[2] = 0x01;
    r[3] = 0xA5;
    Be32(r, 4, t.sequence);
    PutTime(r, 8, t.time);
    r[14] = t.channel;
    r[15] = t.startFlag;
    r[16] = t.protect;
    Be16(r, 22, t.eventType);
    Be32(r, 504, t.cardId);
    Seal(r);
    return r;
}

// Bytes past the end of the file stay zero because the record starts zeroed and a short pread is
// not an error; open or read failure throws.
Record ReadAt(const std::string& path, std::uint64_t offset) {
    Record r{};
    const int fd = ::open(path.c_str(), O_RDONLY);
    if (fd < 0) throw std::runtime_error("cannot open " + path);
    const ssize_t n = ::pread(fd, r.data(), r.size(), static_cast<off_t>(offset));
    ::close(fd);
    if (n < 0) throw std::runtime_error("cannot read " + path);
    return r;
}

SparseFile::SparseFile(std::string path) : m_path(std::move(path)) {
    // O_TRUNC empties an existing file of the same name in place, so older content never survives
    // and readers already holding the file see the new bytes.
    m_fd = ::open(m_path.c_str(), O_RDWR | O_CREAT | O_TRUNC, 0644);
    if (m_fd < 0) throw std::runtime_error("cannot create " + m_path);
}

SparseFile::~SparseFile() {
    if (m_fd >= 0) ::close(m_fd);
}

// Anything short of all 512 bytes written throws, so a fixture never silently leaves a record
// half-written.
void SparseFile::Put(std::uint64_t offset, const Record& r) {
    if (::pwrite(m_fd, r.data(), r.size(), static_cast<off_t>(offset)) != static_cast<ssize_t>(r.size()))
        throw std::runtime_error("write failed");
}

// Growing with ftruncate leaves holes, so a card of gigabytes costs only the sectors later
// written.
void SparseFile::Size(std::uint64_t bytes) {
    if (::ftruncate(m_fd, static_cast<off_t>(bytes)) != 0) throw std::runtime_error("truncate failed");
}

// Chunk k sits at dataPosition + k * 0x4000 and its trailer fills the last 512 bytes
// (0x3E00..0x3FFF); only the first trailer carries startFlagOfFirst.
void SparseFile::Chunks(std::uint64_t dataPosition, std::uint32_t firstSeq, std::uint32_t count,
                        const Clock& t0, std::uint32_t cardId, std::uint8_t startFlagOfFirst) {
    for (std::uint32_t k = 0; k < count; ++k) {
        TrailerSpec t;
        t.sequence = firstSeq + k;
        t.time = Plus(t0, k);
        t.cardId = cardId;
        t.startFlag = k == 0 ? startFlagOfFirst : 0;
        Put(dataPosition + k * 0x4000ULL + 0x3E00, MakeTrailer(t));
    }
}

CardImage::CardImage(const std::string& path, std::uint16_t blocks, std::uint32_t id)
    : file(path), cardId(id) {
    // Data blocks start at 0x18000000, one per slot of 0x1000000 bytes plus 8 more; 4 blocks give
    // 0x18000000 + 12 * 0x1000000 = 0x24000000 bytes.
    file.Size(0x18000000ULL + (blocks + 8ULL) * 0x1000000ULL);
    // Both header copies are identical, at 0x6000000 and 0x7000000.
    file.Put(0x6000000, MakeHeader(blocks, id));
    file.Put(0x7000000, MakeHeader(blocks, id));
    // Tables A (0x8000000) and B (0xA000000) get an empty sealed entry per slot, 512 bytes apart,
    // so unused slots read as formatted.
    for (std::uint32_t s = 0; s < blocks; ++s) {
        file.Put(0x8000000ULL + s * 512ULL, EmptyEntry(id));
        file.Put(0xA000000ULL + s * 512ULL, EmptyEntry(id));
    }
}

}  // namespace vembra::test
