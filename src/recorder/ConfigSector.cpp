/*
 * Converts the 512-byte configuration sector between its in-memory form, where every word is in
 * the computer's byte order, and its card form, where the listed fields are big-endian. It also
 * keeps the sector's two XOR checksums. ReadConfigSector checks the raw card bytes, converts them
 * to host order and falls back to Defaults when it rejects them. WriteConfigSector writes what
 * ToCard produces. Each checksum is computed over the bytes in the byte order they are stored in.
 */
#include "recorder/ConfigSector.h"

#include <algorithm>
#include <cstring>

#include "recorder/ConfigDevice.h"
#include "recorder/TimeZoneTable.h"

namespace vembra::recorder {
namespace {

std::uint32_t LoadNative(const std::uint8_t* p) {
    std::uint32_t v;
    std::memcpy(&v, p, 4);
    return v;
}
void StoreNative(std::uint8_t* p, std::uint32_t v) {
    std::memcpy(p, &v, 4);
}

std::uint32_t LoadBE(const std::uint8_t* p) {
    return static_cast<std::uint32_t>(p[0]) << 24 | static_cast<std::uint32_t>(p[1]) << 16 |
           static_cast<std::uint32_t>(p[2]) << 8 | p[3];
}
void StoreBE(std::uint8_t* p, std::uint32_t v) {
    p[0] = static_cast<std::uint8_t>(v >> 24);
    p[1] = static_cast<std::uint8_t>(v >> 16);
    p[2] = static_cast<std::uint8_t>(v >> 8);
    p[3] = static_cast<std::uint8_t>(v);
}

// Visits the head list and then the tail list (+172, +176, +504), so the two conversions swap
// exactly the same offsets.
template <typename F>
void ForEachBigEndianField(F&& f) {
    for (std::size_t off : kBigEndianFields) f(off);
    for (std::size_t off : kBigEndianFieldsTail) f(off);
}

}  // namespace

// Native-order XOR of consecutive words: 25 words from +4 end just before the block checksum at
// +104, and 127 words from 0 end just before the sector checksum at +508.
std::uint32_t RawXor(const std::uint8_t* bytes, std::size_t off, std::size_t words) {
    std::uint32_t x = 0;
    for (std::size_t i = 0; i < words; ++i) x ^= LoadNative(bytes + off + 4 * i);
    return x;
}

std::uint32_t CConfigSector::U32(std::size_t off) const {
    return LoadNative(m_bytes.data() + off);
}
void CConfigSector::SetU32(std::size_t off, std::uint32_t v) {
    StoreNative(m_bytes.data() + off, v);
}

// A text that fills the whole width has no terminating zero, so the result is cut at width bytes
// instead.
std::string CConfigSector::Text(std::size_t off, std::size_t width) const {
    const auto* p = m_bytes.data() + off;
    const auto* end = static_cast<const std::uint8_t*>(std::memchr(p, 0, width));
    return std::string(reinterpret_cast<const char*>(p), end ? static_cast<std::size_t>(end - p) : width);
}

// Zero-fills the field first, so no old bytes remain: width 16 with "abc" gives "abc" and 13
// zeros, while a text of 16 or more bytes is cut to 16 with no zero.
void CConfigSector::SetText(std::size_t off, std::size_t width, std::string_view text) {
    std::memset(m_bytes.data() + off, 0, width);
    std::memcpy(m_bytes.data() + off, text.data(), std::min(width, text.size()));
}

void CConfigSector::SetTimeZone(const CTimeZoneTable& zones, int row) {
    if (!zones.ValidRow(row)) row = 0;
    const TimeZoneRow& r = zones.Row(row);
    // Row 0 (the computer's zone) is stored with the code of the fixed row of that offset.
    const int code = row == 0 ? zones.ZoneCodeOfOffset(r.offsetSeconds + kZoneOffsetBias) : r.zoneCode;
    SetInt(sec::kZoneCode, code);
    SetInt(sec::kZoneCode2, code);
    std::memcpy(m_bytes.data() + sec::kZoneMarker, "1000", 4);
    SetInt(sec::kZoneOffset, r.offsetSeconds + kZoneOffsetBias);
}

CConfigSector CConfigSector::Defaults(std::uint32_t cardId, const CTimeZoneTable& zones) {
    CConfigSector s;
    s.SetU32(sec::kMagic, kConfigSectorMagic);
    s.SetU32(sec::kBlockMagic, kSettingsBlockMagic);
    s.SetInt(sec::kFrontFrameRate, 15);
    // The twelve words +24 to +68, the three tables, are set to 10.
    for (std::size_t off = sec::kTable1; off < sec::kParkingMode; off += 4) s.SetInt(off, 10);
    s.SetInt(sec::kRecorderSetting, 1);
    s.SetTimeZone(zones, 0);
    s.SetU32(sec::kCardId, cardId);
    s.Seal();
    return s;
}

// The block checksum is stored first because the sector XOR covers +104; in the other order +508
// would hold a stale value.
void CConfigSector::Seal() {
    SetU32(sec::kBlockChecksum, RawXor(m_bytes.data(), 4, 25));
    SetU32(sec::kChecksum, RawXor(m_bytes.data(), 0, 127));
}

bool CConfigSector::BlockChecksumValid() const {
    return U32(sec::kBlockChecksum) == RawXor(m_bytes.data(), 4, 25);
}
bool CConfigSector::ChecksumValid() const {
    return U32(sec::kChecksum) == RawXor(m_bytes.data(), 0, 127);
}

// Swapping a word's bytes changes its XOR contribution, so both checksums are recomputed over the
// card bytes.
CConfigSector::Raw CConfigSector::ToCard() const {
    Raw card = m_bytes;
    StoreNative(card.data() + sec::kMagic, kConfigSectorMagic);
    ForEachBigEndianField(
        [&](std::size_t off) { StoreBE(card.data() + off, LoadNative(m_bytes.data() + off)); });
    StoreNative(card.data() + sec::kBlockMagic, kSettingsBlockMagic);
    StoreNative(card.data() + sec::kBlockChecksum, RawXor(card.data(), 4, 25));
    StoreNative(card.data() + sec::kChecksum, RawXor(card.data(), 0, 127));
    return card;
}

SectorReadResult ReadConfigSector(IConfigDevice& device, const CTimeZoneTable& zones) {
    SectorReadResult r;
    const auto header = device.HeaderCardId();
    r.headerRead = header.has_value();
    r.headerCardId = header.value_or(kFallbackCardId);

    CConfigSector::Raw raw{};
    const bool read = device.ReadSector(kConfigSectorOffset, raw);
    // Validity is judged on the bytes as read, before the clearing below; without a readable
    // header the sector is never taken.
    bool valid = r.headerRead && read && LoadNative(raw.data()) == kConfigSectorMagic &&
                 LoadNative(raw.data() + sec::kChecksum) == RawXor(raw.data(), 0, 127);
    // A failed block checksum zeroes +4..+107, the block and its checksum together.
    if (read && LoadNative(raw.data() + sec::kBlockChecksum) != RawXor(raw.data(), 4, 25)) {
        std::memset(raw.data() + 4, 0, 104);
        r.blockCleared = true;
    }
    CConfigSector host(raw);
    // The card id is compared only after this conversion because +504 is big-endian on the card.
    ForEachBigEndianField([&](std::size_t off) { host.SetU32(off, LoadBE(raw.data() + off)); });
    if (valid && host.CardId() != r.headerCardId) valid = false;
    r.valid = valid;
    r.sector = valid ? host : CConfigSector::Defaults(r.headerCardId, zones);
    return r;
}

bool WriteConfigSector(IConfigDevice& device, const CConfigSector& sector) {
    return device.WriteSector(kConfigSectorOffset, sector.ToCard());
}

}  // namespace vembra::recorder
