/*
 * Implements the record helpers of the card layout: the XOR checksum, conversion between the
 * 6-byte recorder time and seconds since 1970, the in-place byte swaps of each record type, the
 * validity tests on card-form records and the mapping of an index-file position to a part file.
 * Each swap lists the multi-byte fields of its record, so the same call converts either way. The
 * validity tests read fields big-endian and must run before ToHost.
 */
#include "storage/CardLayout.h"

#include <algorithm>

namespace vembra {

std::uint32_t XorChecksum(const std::uint8_t* record) {
    // Word-wise XOR in memory order: the bytes of the result are the byte-wise XORs of each
    // lane, so it reads the same in either byte order.
    // 504 bytes as 63 eight-byte words, in three independent streams.
    std::uint64_t acc[3] = {0, 0, 0};
    // 21 passes of 24 bytes cover bytes 0..503. The three accumulators can be merged afterwards
    // because XOR is associative.
    for (std::size_t i = 0; i < 504; i += 24) {
        std::uint64_t v[3];
        std::memcpy(v, record + i, sizeof v);
        acc[0] ^= v[0];
        acc[1] ^= v[1];
        acc[2] ^= v[2];
    }
    const std::uint64_t wide = acc[0] ^ acc[1] ^ acc[2];
    std::uint8_t lanes[8];
    // Copying the 64-bit sum back through memory keeps byte positions, so lanes 0..3 and 4..7 each
    // line up with a four-byte group. Folding them gives the XOR of groups 0..125, and bytes
    // 504..507 add group 126.
    std::memcpy(lanes, &wide, sizeof lanes);
    return LoadU32(lanes) ^ LoadU32(lanes + 4) ^ LoadU32(record + 504);
}

bool ChecksumMatches(const std::uint8_t* record) {
    // Both sides are read in memory order, matching how StoreChecksum stores the value.
    return XorChecksum(record) == LoadU32(record + 508);
}

void StoreChecksum(std::uint8_t* record) {
    StoreU32(record + 508, XorChecksum(record));
}

namespace {

// Days since 1970-01-01 of a proleptic Gregorian date (H. Hinnant's algorithm).
std::int64_t DaysFromCivil(std::int64_t y, unsigned m, unsigned d) {
    // The year is counted from March so that the leap day ends it. For example, 1970-03-01 gives
    // era 4, yoe 370, doy 0 and doe 135139, and the result is 584388 + 135139 - 719468 = 59.
    y -= m <= 2;
    const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
    const auto yoe = static_cast<unsigned>(y - era * 400);
    // doy counts days from March 1, so March maps to 0 and January to 306.
    const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + static_cast<std::int64_t>(doe) - 719468;
}

void CivilFromDays(std::int64_t z, std::int64_t& y, unsigned& m, unsigned& d) {
    // Shifts day 0 to 0000-03-01 and inverts DaysFromCivil. For example, z = 59 gives doe 135139,
    // yoe 370 and doy 0, that is 1970-03-01.
    z += 719468;
    // Subtracting 146096 makes the division floor for negative days.
    const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const auto doe = static_cast<unsigned>(z - era * 146097);
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    y = static_cast<std::int64_t>(yoe) + era * 400;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const unsigned mp = (5 * doy + 2) / 153;
    d = doy - (153 * mp + 2) / 5 + 1;
    m = mp < 10 ? mp + 3 : mp - 9;
    y += m <= 2;
}

}  // namespace

std::optional<std::int64_t> RecorderTimeToSeconds(const std::uint8_t* t) {
    // Day 31 is accepted for any month, and year bytes below 170 (before 1970) are rejected.
    if (t[0] < 170 || t[1] < 1 || t[1] > 12 || t[2] < 1 || t[2] > 31 || t[3] > 23 || t[4] > 59 || t[5] > 59)
        return std::nullopt;
    // Like a calendar conversion, a day past the month's end rolls into the next month.
    const std::int64_t year = 1900 + t[0] - 100;
    // For example, bytes 170, 1, 1, 0, 0, 0 give year 1970 and 0 seconds. Bytes 170, 2, 30 land on
    // 1970-03-02, because the day is added to the first of the month.
    return DaysFromCivil(year, t[1], 1) * 86400 + (t[2] - 1) * 86400LL + t[3] * 3600LL + t[4] * 60LL + t[5];
}

bool SecondsToRecorderTime(std::int64_t seconds, std::uint8_t* t) {
    // The bytes are zeroed first, so a rejected time leaves all six at zero.
    std::fill(t, t + kRecorderTimeSize, 0);
    std::int64_t days = seconds / 86400;
    std::int64_t rest = seconds % 86400;
    // This turns the truncating division into a floor. For example, -1 second gives day -1 with
    // 86399 seconds left, which falls in 1969 and is rejected.
    if (rest < 0) {
        rest += 86400;
        --days;
    }
    std::int64_t y = 0;
    unsigned m = 0, d = 0;
    CivilFromDays(days, y, m, d);
    if (y < 1970 || y > 2055) return false;
    // Byte 0 is y - 1800, so 1970 gives 170 and 2055 gives 255, the largest value a byte holds.
    t[0] = static_cast<std::uint8_t>(y - 1900 + 100);
    t[1] = static_cast<std::uint8_t>(m);
    t[2] = static_cast<std::uint8_t>(d);
    t[3] = static_cast<std::uint8_t>(rest / 3600);
    t[4] = static_cast<std::uint8_t>(rest / 60 % 60);
    t[5] = static_cast<std::uint8_t>(rest % 60);
    return true;
}

void CardHeader::ToHost() {
    std::uint8_t* p = data();
    // The format time is not swapped because it is stored byte by byte.
    SwapField32(p + header_off::kMagic);
    SwapField32(p + header_off::kFormat);
    SwapField16(p + header_off::kOne1);
    SwapField16(p + header_off::kOne2);
    SwapField16(p + header_off::kBlockCount);
    SwapField32(p + header_off::kCardId);
}

int IndexEntry::EventCount() const {
    // A stored count above 16, such as 200, reads as 16.
    return std::min<int>(U8(entry_off::kEventCount), kEventSlotCount);
}

EventSlot IndexEntry::Event(int k) const {
    // k is not range-checked. Slots 0..15 lie at 8..199, ending where the first-chunk field
    // begins.
    const std::size_t base = entry_off::kEvents + static_cast<std::size_t>(k) * kEventSlotSize;
    EventSlot slot;
    slot.chunk = U32(base + entry_off::kEventChunk);
    std::memcpy(slot.time.data(), Time(base + entry_off::kEventTime), kRecorderTimeSize);
    slot.type = U16(base + entry_off::kEventType);
    return slot;
}

void IndexEntry::SetEvent(int k, const EventSlot& slot) {
    const std::size_t base = entry_off::kEvents + static_cast<std::size_t>(k) * kEventSlotSize;
    SetU32(base + entry_off::kEventChunk, slot.chunk);
    CopyTime(base + entry_off::kEventTime, slot.time.data());
    SetU16(base + entry_off::kEventType, slot.type);
}

void IndexEntry::ToHost() {
    std::uint8_t* p = data();
    SwapField32(p + entry_off::kMagic);
    SwapField32(p + entry_off::kSequence);
    for (std::size_t k = 0; k < kEventSlotCount; ++k) {
        SwapField32(p + entry_off::kEvents + k * kEventSlotSize + entry_off::kEventChunk);
        SwapField16(p + entry_off::kEvents + k * kEventSlotSize + entry_off::kEventType);
    }
    SwapField32(p + entry_off::kFirstChunk);
    SwapField32(p + entry_off::kLastChunk);
    // The five u16 words occupy bytes 228..237.
    for (std::size_t i = 0; i < 5; ++i) SwapField16(p + entry_off::kWords + 2 * i);
    SwapField32(p + entry_off::kU32_240);
    SwapField32(p + entry_off::kCardId);
}

void ChunkTrailer::ToHost() {
    std::uint8_t* p = data();
    SwapField32(p + trailer_off::kSequence);
    SwapField16(p + trailer_off::kEventType);
    // 150 u16 values, from 44 through 343.
    for (std::size_t i = 0; i < trailer_off::kGsensorCount * 3; ++i)
        SwapField16(p + trailer_off::kGsensor + 2 * i);
    SwapField32(p + trailer_off::kCardId);
}

bool TrailerValid(const std::uint8_t* r, std::uint32_t cardId) {
    // The magic is compared as raw bytes, and the card id and sequence are read big-endian, so the
    // test does not depend on host order.
    return std::memcmp(r, kTrailerMagicBytes, 4) == 0 && ReadBe32(r + trailer_off::kCardId) == cardId &&
           ChecksumMatches(r) && ReadBe32(r + trailer_off::kSequence) != 0;
}

bool CardEntryValid(const std::uint8_t* r, std::uint32_t cardId) {
    return FileEntryValid(r) && ReadBe32(r + entry_off::kCardId) == cardId;
}

bool FileEntryValid(const std::uint8_t* r) {
    return ReadBe32(r + entry_off::kMagic) == kEntryMagic && ReadBe32(r + entry_off::kSequence) != 0 &&
           ChecksumMatches(r);
}

bool CardHeaderValid(const std::uint8_t* r) {
    return ReadBe32(r + header_off::kMagic) == kCardHeaderMagic && ChecksumMatches(r);
}

PartFilePosition MapPartFile(std::uint64_t position) {
    // Positions below the data base clamp to q = 0, which gives part 1, offset 0.
    const std::uint64_t q = position >= kFileBlockBase ? position - kFileBlockBase : 0;
    PartFilePosition out;
    // For example, position 0x2000000 + 0x50000000 gives q = 0x50000000, so the part number is 1 +
    // 0 + 1 = 2 and the offset is 0x10000000.
    out.number = static_cast<std::uint32_t>(1 + 4 * (q >> 32) + ((q & 0xFFFFFFFFULL) >> 30));
    out.offset = q & (kPartFileSize - 1);
    return out;
}

}  // namespace vembra
