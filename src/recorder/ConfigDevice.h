#pragma once
// Raw access to the sectors of a card that the recorder configuration needs: the card
// header's card id and whole 512-byte sectors at byte offsets. CCardConfigDevice does it
// through the storage reader and its card functions, so a card is reached the same way
// whether it is an image file, a block device or a drive of the drive table ("car2://N").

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

// A card image file, a block device, or entry N of the drive table. Every call opens its own
// storage reader: read-only for reading, read-write only for the one sector written, so
// reading a card never holds it writable. A write never creates or grows the medium.
class CCardConfigDevice final : public IConfigDevice {
public:
    explicit CCardConfigDevice(std::filesystem::path path) : m_path(std::move(path)) {}
    // Drive number 0-9 of the drive table.
    explicit CCardConfigDevice(int drive) : m_drive(drive) {}

    std::optional<std::uint32_t> HeaderCardId() override;
    bool ReadSector(std::uint64_t offset, std::array<std::uint8_t, 512>& out) override;
    bool WriteSector(std::uint64_t offset, const std::array<std::uint8_t, 512>& data) override;
    std::string Describe() const override;

private:
    std::filesystem::path m_path;
    int m_drive = -1;
};

// The name tests and older callers know: a path-based card device.
using CImageConfigDevice = CCardConfigDevice;

}  // namespace vembra::recorder
