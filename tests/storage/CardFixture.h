#pragma once
// Fixtures for the storage tests, written byte by byte from the on-card layout (offsets and
// big-endian fields spelled out here, checksum computed here) rather than through the
// project's own structs, so that a mistake shared by writer and reader cannot hide.
// Files are sparse: a card of a few blocks costs only the sectors written.

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace vembra::test {

using Record = std::array<std::uint8_t, 512>;

struct Clock {
    int year = 2016, month = 5, day = 1, hour = 10, minute = 0, second = 0;
};
// The 6 recorder-time bytes of a clock, and of a clock moved on by some seconds.
std::array<std::uint8_t, 6> TimeBytes(const Clock& c);
Clock Plus(const Clock& c, long long seconds);
// Seconds since 1970 of a clock read as UTC (via timegm, independent of the code under test).
long long UtcSeconds(const Clock& c);

void Be32(Record& r, std::size_t off, std::uint32_t v);
void Be16(Record& r, std::size_t off, std::uint16_t v);
void Seal(Record& r);  // XOR of bytes 0..507 into 508..511

struct EventSpec {
    std::uint32_t chunk;
    Clock time;
    std::uint16_t type;
};

struct EntrySpec {
    std::uint32_t sequence = 1;
    std::uint32_t first = 1;
    std::uint32_t last = 1024;
    Clock start;
    Clock end;
    std::uint8_t startFlag = 0;
    std::uint8_t cls = 0;
    std::uint8_t zoneFlag = 0;
    std::uint16_t word5 = 0;
    std::vector<EventSpec> events;
    std::uint32_t cardId = 0x1234;
    std::uint32_t magic = 0xFEFEFEFE;
    bool sealed = true;
};
Record MakeEntry(const EntrySpec& e);
// A formatted but unused slot: magic only, sequence 0, sealed.
Record EmptyEntry(std::uint32_t cardId);

Record MakeHeader(std::uint16_t blockCount, std::uint32_t cardId, const Clock& formatted = {});

struct TrailerSpec {
    std::uint32_t sequence = 1;
    Clock time;
    std::uint8_t channel = 0;
    std::uint8_t startFlag = 0;
    std::uint8_t protect = 0;
    std::uint16_t eventType = 0;
    std::uint32_t cardId = 0x1234;
};
Record MakeTrailer(const TrailerSpec& t);

// The 512 bytes at an offset of a file (zeros past its end).
Record ReadAt(const std::string& path, std::uint64_t offset);

// A sparse file written by offset.
class SparseFile {
public:
    explicit SparseFile(std::string path);
    ~SparseFile();
    void Put(std::uint64_t offset, const Record& r);
    void Size(std::uint64_t bytes);
    // Trailers of `count` consecutive chunks from a data position: sequences first.., one
    // second apart from t0; events[i] = type for chunk i (0 none); protect likewise.
    void Chunks(std::uint64_t dataPosition, std::uint32_t firstSeq, std::uint32_t count, const Clock& t0,
                std::uint32_t cardId, std::uint8_t startFlagOfFirst = 0);
    const std::string& Path() const { return m_path; }

private:
    std::string m_path;
    int m_fd = -1;
};

// A card image: header pair, both tables of `blocks` formatted slots, data area sized.
struct CardImage {
    CardImage(const std::string& path, std::uint16_t blocks, std::uint32_t cardId = 0x1234);
    void EntryA(std::uint32_t slot, const EntrySpec& e) {
        file.Put(0x8000000ULL + slot * 512ULL, MakeEntry(e));
    }
    void EntryB(std::uint32_t slot, const EntrySpec& e) {
        file.Put(0xA000000ULL + slot * 512ULL, MakeEntry(e));
    }
    void Entry(std::uint32_t slot, const EntrySpec& e) {
        EntryA(slot, e);
        EntryB(slot, e);
    }
    static std::uint64_t Block(std::uint32_t slot) { return 0x18000000ULL + slot * 0x1000000ULL; }
    SparseFile file;
    std::uint32_t cardId;
};

}  // namespace vembra::test
