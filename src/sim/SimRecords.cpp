#include "sim/SimRecords.h"

#include <algorithm>
#include <cstring>
#include <ctime>

namespace vembra::sim {
namespace {

constexpr std::uint32_t kHeaderMagic = 0xBABABABA;
constexpr std::uint32_t kHeaderFormatConstant = 0x10000000;
constexpr std::uint32_t kEntryMagic = 0xFEFEFEFE;
constexpr std::uint32_t kConfigMagic = 0xABABABAB;
constexpr std::size_t kPositionTextBytes = 160;

}  // namespace

void PutBE16(std::uint8_t* p, std::uint16_t v) {
    p[0] = static_cast<std::uint8_t>(v >> 8);
    p[1] = static_cast<std::uint8_t>(v);
}

void PutBE32(std::uint8_t* p, std::uint32_t v) {
    p[0] = static_cast<std::uint8_t>(v >> 24);
    p[1] = static_cast<std::uint8_t>(v >> 16);
    p[2] = static_cast<std::uint8_t>(v >> 8);
    p[3] = static_cast<std::uint8_t>(v);
}

std::uint32_t GetBE32(const std::uint8_t* p) {
    return (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) | (std::uint32_t{p[2]} << 8) | p[3];
}

void PutRecorderTime(std::uint8_t* p, std::int64_t seconds) {
    const std::time_t t = static_cast<std::time_t>(seconds);
    std::tm tm{};
    gmtime_r(&t, &tm);
    p[0] = static_cast<std::uint8_t>(tm.tm_year + 100);
    p[1] = static_cast<std::uint8_t>(tm.tm_mon + 1);
    p[2] = static_cast<std::uint8_t>(tm.tm_mday);
    p[3] = static_cast<std::uint8_t>(tm.tm_hour);
    p[4] = static_cast<std::uint8_t>(tm.tm_min);
    p[5] = static_cast<std::uint8_t>(tm.tm_sec);
}

void SealRecord(Record512& record) {
    std::uint32_t x = 0;
    for (std::size_t i = 0; i < 508; i += 4) {
        std::uint32_t word;
        std::memcpy(&word, record.data() + i, 4);
        x ^= word;
    }
    std::memcpy(record.data() + 508, &x, 4);
}

Record512 EncodeCardHeader(std::uint32_t blockCount, std::int64_t formatSeconds, std::uint32_t cardId) {
    Record512 r{};
    PutBE32(&r[0], kHeaderMagic);
    PutBE32(&r[4], kHeaderFormatConstant);
    PutBE16(&r[8], 1);
    PutBE16(&r[10], 1);
    PutBE16(&r[12], static_cast<std::uint16_t>(blockCount));
    PutRecorderTime(&r[14], formatSeconds);
    PutBE32(&r[504], cardId);
    SealRecord(r);
    return r;
}

namespace {
void PutEntryConstants(Record512& r, std::uint32_t cardId) {
    PutBE32(&r[0], kEntryMagic);
    static constexpr std::uint16_t kDefaults[5] = {1, 1, 0, 0, 0};
    for (std::size_t i = 0; i < 5; ++i) PutBE16(&r[228 + 2 * i], kDefaults[i]);
    PutBE32(&r[504], cardId);
}
}  // namespace

Record512 EncodeEmptyEntry(std::uint32_t cardId) {
    Record512 r{};
    PutEntryConstants(r, cardId);
    SealRecord(r);
    return r;
}

Record512 EncodeEntry(const EntryFields& e, std::uint32_t cardId) {
    Record512 r{};
    PutEntryConstants(r, cardId);
    PutBE32(&r[4], e.sequence);
    const std::size_t events = std::min<std::size_t>(e.events.size(), kEventSlots);
    for (std::size_t k = 0; k < events; ++k) {
        std::uint8_t* slot = &r[8 + 12 * k];
        PutBE32(slot, e.events[k].chunk);
        PutRecorderTime(slot + 4, e.events[k].seconds);
        PutBE16(slot + 10, e.events[k].type);
    }
    PutBE32(&r[200], e.firstChunk);
    PutRecorderTime(&r[204], e.startSeconds);
    r[210] = e.recordingStart ? 1 : 0;
    r[212] = e.protection;
    r[213] = static_cast<std::uint8_t>(events);
    PutBE32(&r[216], e.lastChunk);
    if (e.lastChunk != 0) PutRecorderTime(&r[220], e.endSeconds);
    SealRecord(r);
    return r;
}

Record512 EncodeTrailer(const SimChunk& c, std::uint32_t cardId) {
    Record512 r{};
    r[0] = 0x00;
    r[1] = 0x00;
    r[2] = 0x01;
    r[3] = 0xA5;
    PutBE32(&r[4], c.sequence);
    PutRecorderTime(&r[8], c.recorderSeconds);
    r[14] = static_cast<std::uint8_t>(c.channel);
    r[15] = c.recordingStart ? 1 : 0;
    r[16] = c.protect ? 1 : 0;
    const std::size_t n = std::min<std::size_t>(c.samples.size(), kMaxTrailerSamples);
    r[17] = static_cast<std::uint8_t>(n);
    r[19] = c.formatCode;
    r[20] = c.fps;
    PutBE16(&r[22], c.eventType);
    for (std::size_t i = 0; i < n; ++i) {
        PutBE16(&r[44 + 6 * i], static_cast<std::uint16_t>(c.samples[i].x));
        PutBE16(&r[46 + 6 * i], static_cast<std::uint16_t>(c.samples[i].y));
        PutBE16(&r[48 + 6 * i], static_cast<std::uint16_t>(c.samples[i].z));
    }
    std::memcpy(&r[344], c.positionText.data(), std::min(c.positionText.size(), kPositionTextBytes - 1));
    PutBE32(&r[504], cardId);
    SealRecord(r);
    return r;
}

Record512 EncodeConfigSector(std::uint32_t cardId) {
    Record512 r{};
    PutBE32(&r[0], kConfigMagic);
    // The settings-block magic is stored as the recorder writes it, little-endian.
    r[4] = 0x55;
    r[5] = 0xAA;
    r[6] = 0xCD;
    r[7] = 0xAB;
    std::uint32_t inner = 0;
    for (std::size_t i = 4; i < 104; i += 4) {
        std::uint32_t word;
        std::memcpy(&word, &r[i], 4);
        inner ^= word;
    }
    std::memcpy(&r[104], &inner, 4);
    PutBE32(&r[504], cardId);
    SealRecord(r);
    return r;
}

}  // namespace vembra::sim
