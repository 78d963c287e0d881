#pragma once
// The recorder's configuration sector: 512 bytes at 0xC000000 of the card. In memory (and in
// "ConfigTable.cfg" and "vembrasetting.vbq") every field is in the computer's byte order;
// on the card the fields listed in kBigEndianFields are big-endian. Two checksums guard it:
// the settings block (+4..+103, XOR at +104) and the whole sector (XOR at +508).

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace vembra::recorder {

class CTimeZoneTable;
class IConfigDevice;

inline constexpr std::size_t kSectorBytes = 512;
inline constexpr std::uint64_t kConfigSectorOffset = 0xC000000;
inline constexpr std::uint32_t kConfigSectorMagic = 0xABABABAB;
inline constexpr std::uint32_t kSettingsBlockMagic = 0xABCDAA55;
// The card id a card header falls back to when it cannot be read.
inline constexpr std::uint32_t kFallbackCardId = 10000;

// Field offsets.
namespace sec {
inline constexpr std::size_t kMagic = 0;
inline constexpr std::size_t kBlockMagic = 4;
inline constexpr std::size_t kVideoFormat = 8;
inline constexpr std::size_t kFrontFrameRate = 12;
inline constexpr std::size_t kVideoQuality = 16;
inline constexpr std::size_t kParkingFrameRate = 20;
inline constexpr std::size_t kTable1 = 24;
inline constexpr std::size_t kTable2 = 40;
inline constexpr std::size_t kTable3 = 56;
inline constexpr std::size_t kParkingMode = 72;
inline constexpr std::size_t kRecorderSetting = 76;
inline constexpr std::size_t kZoneCode = 80;
inline constexpr std::size_t kPlate = 84;
inline constexpr std::size_t kPlateBytes = 20;
inline constexpr std::size_t kBlockChecksum = 104;
inline constexpr std::size_t kUser1 = 108;
inline constexpr std::size_t kUser2 = 124;
inline constexpr std::size_t kPassword1 = 140;
inline constexpr std::size_t kPassword2 = 156;
inline constexpr std::size_t kAccountBytes = 16;
inline constexpr std::size_t kZoneCode2 = 172;
inline constexpr std::size_t kUnitSpeed = 176;
inline constexpr std::size_t kZoneMarker = 180;  // the four characters "1000"
inline constexpr std::size_t kZoneOffset = 184;  // offset + 43200, host order on the card too
inline constexpr std::size_t kPlaybackPassword = 188;
inline constexpr std::size_t kFormatPassword = 192;
inline constexpr std::size_t kFrontLensPassword = 196;
inline constexpr std::size_t kRearLensPassword = 200;
inline constexpr std::size_t kBothLensPassword = 204;
inline constexpr std::size_t kCardId = 504;
inline constexpr std::size_t kChecksum = 508;
}  // namespace sec

// Every u32 field stored big-endian on the card.
inline constexpr std::array<std::size_t, 19> kBigEndianFields{sec::kVideoFormat,
                                                              sec::kFrontFrameRate,
                                                              sec::kVideoQuality,
                                                              sec::kParkingFrameRate,
                                                              24,
                                                              28,
                                                              32,
                                                              36,
                                                              40,
                                                              44,
                                                              48,
                                                              52,
                                                              56,
                                                              60,
                                                              64,
                                                              68,
                                                              sec::kParkingMode,
                                                              sec::kRecorderSetting,
                                                              sec::kZoneCode};
inline constexpr std::array<std::size_t, 3> kBigEndianFieldsTail{sec::kZoneCode2, sec::kUnitSpeed,
                                                                 sec::kCardId};

class CConfigSector {
public:
    using Raw = std::array<std::uint8_t, kSectorBytes>;

    CConfigSector() { m_bytes.fill(0); }
    explicit CConfigSector(const Raw& hostOrder) : m_bytes(hostOrder) {}

    // The defaults with this card id; zone fields from the computer's standard offset.
    static CConfigSector Defaults(std::uint32_t cardId, const CTimeZoneTable& zones);

    const Raw& Bytes() const { return m_bytes; }
    Raw& Bytes() { return m_bytes; }

    std::uint32_t U32(std::size_t off) const;
    void SetU32(std::size_t off, std::uint32_t v);
    int Int(std::size_t off) const { return static_cast<int>(U32(off)); }
    void SetInt(std::size_t off, int v) { SetU32(off, static_cast<std::uint32_t>(v)); }
    std::string Text(std::size_t off, std::size_t width) const;
    void SetText(std::size_t off, std::size_t width, std::string_view text);

    std::uint32_t CardId() const { return U32(sec::kCardId); }
    // Whether +180 holds the "1" marker that makes +184 meaningful.
    bool HasZoneOffset() const { return m_bytes[sec::kZoneMarker] == '1'; }
    // Sets +80, +172, the marker and +184 from a time-zone row.
    void SetTimeZone(const CTimeZoneTable& zones, int row);

    // Stores both checksums (over the bytes as they are now).
    void Seal();
    bool BlockChecksumValid() const;
    bool ChecksumValid() const;

    // The card form of the sector: BE fields swapped, magics and both checksums set.
    Raw ToCard() const;
    bool operator==(const CConfigSector&) const = default;

private:
    Raw m_bytes;
};

// XOR of `words` 32-bit words of raw bytes starting at off; byte order does not matter as
// long as the same is used for storing.
std::uint32_t RawXor(const std::uint8_t* bytes, std::size_t off, std::size_t words);

struct SectorReadResult {
    CConfigSector sector;
    bool valid = false;  // header and sector read, magic, checksum and card id as expected
    bool headerRead = false;
    bool blockCleared = false;  // the settings-block checksum failed and +4..+107 were cleared
    std::uint32_t headerCardId = kFallbackCardId;
};

// Reads and validates the configuration sector of a card; an invalid sector or one of
// another card comes back as the defaults with the header's card id.
SectorReadResult ReadConfigSector(IConfigDevice& device, const CTimeZoneTable& zones);
// Writes the sector to the card in its card form; false when the write failed.
bool WriteConfigSector(IConfigDevice& device, const CConfigSector& sector);

}  // namespace vembra::recorder
