// The configuration sector and the card header come straight off a card.
#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>

#include "recorder/CardLogin.h"
#include "recorder/ConfigDevice.h"
#include "recorder/ConfigSector.h"
#include "recorder/TimeZoneTable.h"

using namespace vembra::recorder;

namespace {
// Serves the fuzz input as a card. Its first 512 bytes are the configuration sector, and bytes 512
// to 515 are the header's card id.
class MemoryDevice final : public IConfigDevice {
public:
    MemoryDevice(const std::uint8_t* data, std::size_t size) {
        // A shorter input leaves the rest of the sector zero.
        std::memcpy(m_sector.data(), data, std::min(size, m_sector.size()));
        // With exactly 516 bytes the id is copied, but HeaderCardId still reports no header.
        m_header = size > 516;
        if (size >= 516) std::memcpy(&m_cardId, data + 512, 4);
    }
    std::optional<std::uint32_t> HeaderCardId() override {
        return m_header ? std::optional<std::uint32_t>(m_cardId) : std::nullopt;
    }
    // The sector number is ignored, so every read returns the one sector, including whatever the
    // last write stored.
    bool ReadSector(std::uint64_t, std::array<std::uint8_t, 512>& out) override {
        out = m_sector;
        return true;
    }
    bool WriteSector(std::uint64_t, const std::array<std::uint8_t, 512>& data) override {
        m_sector = data;
        return true;
    }
    std::string Describe() const override { return "memory"; }

private:
    std::array<std::uint8_t, 512> m_sector{};
    std::uint32_t m_cardId = 0;
    bool m_header = false;
};
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    MemoryDevice device(data, size);
    const CTimeZoneTable zones(3600);
    // The sector parsed from the input then feeds the login check, both zone look-ups and the
    // write back.
    const SectorReadResult r = ReadConfigSector(device, zones);
    (void)CheckCardLogin(r.sector, "admin", "pw");
    (void)zones.RowOfOffset(r.sector.Int(sec::kZoneOffset));
    (void)zones.RowOfZoneCode(r.sector.Int(sec::kZoneCode));
    (void)WriteConfigSector(device, r.sector);
    return 0;
}
