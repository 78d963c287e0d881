#pragma once
// Raw access to the sectors of a card that the recorder configuration needs: the card
// header's card id and whole 512-byte sectors at byte offsets.
//
// The storage reader (card header pair, drive table, "car2://N" addresses) will implement
// this interface for cards opened through it; until then CImageConfigDevice reads an image
// file or a block device directly, with the same header validation.

#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

namespace vembra::recorder {

class IConfigDevice {
public:
    virtual ~IConfigDevice() = default;
    // The card id of the card header; nothing when the header pair cannot be read or is invalid.
    virtual std::optional<std::uint32_t> HeaderCardId() = 0;
    // Whole aligned sectors only: offset a multiple of 512.
    virtual bool ReadSector(std::uint64_t offset, std::array<std::uint8_t, 512>& out) = 0;
    virtual bool WriteSector(std::uint64_t offset, const std::array<std::uint8_t, 512>& data) = 0;
    // What to call the device in messages.
    virtual std::string Describe() const = 0;
};

// An image file or block device. Opened read-only for reading; a write opens it for
// writing only for that one sector, so reading a card never holds it writable.
class CImageConfigDevice final : public IConfigDevice {
public:
    explicit CImageConfigDevice(std::filesystem::path path) : m_path(std::move(path)) {}
    std::optional<std::uint32_t> HeaderCardId() override;
    bool ReadSector(std::uint64_t offset, std::array<std::uint8_t, 512>& out) override;
    bool WriteSector(std::uint64_t offset, const std::array<std::uint8_t, 512>& data) override;
    std::string Describe() const override { return m_path.string(); }

private:
    std::filesystem::path m_path;
};

// Card header copies A and B and their magic, as the recorder lays them out.
inline constexpr std::uint64_t kCardHeaderA = 0x6000000;
inline constexpr std::uint64_t kCardHeaderB = 0x7000000;
inline constexpr std::uint32_t kCardHeaderMagic = 0xBABABABA;

}  // namespace vembra::recorder
