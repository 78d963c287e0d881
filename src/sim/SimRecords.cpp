/*
 * Builds each 512-byte on-medium record in its stored form. Header, index entry and trailer are
 * filled in host form through the card layout's setters, converted with ToCard and only then
 * sealed, so the checksum is computed over the bytes as stored. Every time field passes through
 * TimeOf. Both kinds of index entry share PutEntryConstants. The configuration sector is written
 * byte by byte in its stored order and never goes through ToCard.
 */
#include "sim/SimRecords.h"

#include <algorithm>
#include <cstring>

namespace vembra::sim {
namespace {

// Starts from a value-initialised buffer and lets SecondsToRecorderTime fill it, so each encoder
// gets the recorder's time form from plain seconds.
RecorderTime TimeOf(std::int64_t seconds) {
    RecorderTime t{};
    SecondsToRecorderTime(seconds, t.data());
    return t;
}

// Empty and filled entries both call this, so a slot left by the format tool and a used slot carry
// the same magic, fixed words and card id.
void PutEntryConstants(IndexEntry& e, std::uint32_t cardId) {
    e.SetU32(entry_off::kMagic, kEntryMagic);
    static constexpr std::uint16_t kWords[5] = {1, 1, 0, 0, 0};
    for (std::size_t i = 0; i < 5; ++i) e.SetU16(entry_off::kWords + 2 * i, kWords[i]);
    e.SetU32(entry_off::kCardId, cardId);
}

// Must run after ToCard, since the checksum is meant to cover the final stored bytes.
RawRecord Sealed(RawRecord r) {
    r.UpdateChecksum();
    return r;
}

}  // namespace

RawRecord EncodeCardHeader(std::uint32_t blockCount, std::int64_t formatSeconds, std::uint32_t cardId) {
    CardHeader h;
    h.SetU32(header_off::kMagic, kCardHeaderMagic);
    h.SetU32(header_off::kFormat, kCardFormatConstant);
    h.SetU16(header_off::kOne1, 1);
    h.SetU16(header_off::kOne2, 1);
    h.SetU16(header_off::kBlockCount, static_cast<std::uint16_t>(blockCount));
    h.CopyTime(header_off::kFormatTime, TimeOf(formatSeconds).data());
    h.SetU32(header_off::kCardId, cardId);
    h.ToCard();
    return Sealed(h);
}

RawRecord EncodeEmptyEntry(std::uint32_t cardId) {
    IndexEntry e;
    PutEntryConstants(e, cardId);
    e.ToCard();
    return Sealed(e);
}

RawRecord EncodeEntry(const EntryFields& f, std::uint32_t cardId) {
    IndexEntry e;
    PutEntryConstants(e, cardId);
    e.SetSequence(f.sequence);
    // Events beyond kEventSlotCount are dropped. The count written to kEventCount is this clipped
    // number, so it always matches the slots filled.
    const int events = static_cast<int>(std::min<std::size_t>(f.events.size(), kEventSlotCount));
    for (int k = 0; k < events; ++k) {
        const EntryEvent& ev = f.events[static_cast<std::size_t>(k)];
        e.SetEvent(k, EventSlot{ev.chunk, TimeOf(ev.seconds), ev.type});
    }
    e.SetFirstChunk(f.firstChunk);
    e.SetStartTime(TimeOf(f.startSeconds).data());
    e.SetU8(entry_off::kStartFlag, f.recordingStart ? 1 : 0);
    e.SetClass(f.protection);
    e.SetU8(entry_off::kEventCount, static_cast<std::uint8_t>(events));
    e.SetLastChunk(f.lastChunk);
    // An entry with lastChunk 0 leaves its end-time field as constructed, so no end time is
    // written for it.
    if (f.lastChunk != 0) e.SetEndTime(TimeOf(f.endSeconds).data());
    e.ToCard();
    return Sealed(e);
}

RawRecord EncodeTrailer(const SimChunk& c, std::uint32_t cardId) {
    ChunkTrailer t;
    std::memcpy(t.data(), kTrailerMagicBytes, 4);
    t.SetU32(trailer_off::kSequence, c.sequence);
    t.CopyTime(trailer_off::kTime, TimeOf(c.recorderSeconds).data());
    t.SetU8(trailer_off::kChannel, static_cast<std::uint8_t>(c.channel));
    t.SetU8(trailer_off::kStartFlag, c.recordingStart ? 1 : 0);
    t.SetU8(trailer_off::kProtectFlag, c.protect ? 1 : 0);
    // Clipped to the trailer's sample capacity. Each sample takes 6 bytes (x, y, z as 16-bit
    // values), so sample 2 starts at kGsensor + 12. Negative readings are stored as their
    // two's-complement bit pattern.
    const std::size_t n = std::min<std::size_t>(c.samples.size(), trailer_off::kGsensorCount);
    t.SetU8(17, static_cast<std::uint8_t>(n));  // number of valid G-sensor samples
    t.SetU8(19, c.formatCode);                  // video format code
    t.SetU8(20, c.fps);                         // frames per second
    t.SetU16(trailer_off::kEventType, c.eventType);
    t.SetU8(24, c.noVideo ? 1 : 0);  // no-video flag
    for (std::size_t i = 0; i < n; ++i) {
        const std::size_t at = trailer_off::kGsensor + i * 6;
        t.SetU16(at, static_cast<std::uint16_t>(c.samples[i].x));
        t.SetU16(at + 2, static_cast<std::uint16_t>(c.samples[i].y));
        t.SetU16(at + 4, static_cast<std::uint16_t>(c.samples[i].z));
    }
    // Zero-terminated within the 160 bytes.
    std::memcpy(t.data() + trailer_off::kPositionText, c.positionText.data(),
                std::min(c.positionText.size(), trailer_off::kPositionTextSize - 1));
    t.SetU32(trailer_off::kCardId, cardId);
    t.ToCard();
    return Sealed(t);
}

RawRecord EncodeConfigSector(std::uint32_t cardId, int frameRate) {
    RawRecord r;
    WriteBe32(r.data() + config_off::kMagic, kConfigMagic);
    // The settings-block constant is stored as the recorder writes it, little-endian.
    WriteLe32(r.data() + config_off::kInnerConst, kConfigInnerConstant);
    // The recorder records at the frame rate its configuration holds.
    WriteBe32(r.data() + config_off::kFrameRate, static_cast<std::uint32_t>(frameRate));
    // XORs the 32-bit words from kInnerConst up to kInnerXor. It runs after the constant and the
    // frame rate are written, so both are covered by the result.
    std::uint32_t inner = 0;
    for (std::size_t i = config_off::kInnerConst; i < config_off::kInnerXor; i += 4)
        inner ^= LoadU32(r.data() + i);
    StoreU32(r.data() + config_off::kInnerXor, inner);
    WriteBe32(r.data() + config_off::kCardId, cardId);
    // No ToCard here, because the Be32 and Le32 writes already put every field in stored order.
    return Sealed(r);
}

}  // namespace vembra::sim
