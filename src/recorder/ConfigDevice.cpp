#include "recorder/ConfigDevice.h"

#include <unistd.h>

#include <cstring>

#include "storage/CardFunctions.h"
#include "storage/StoReader.h"

namespace vembra::recorder {
namespace {

bool Open(CStoReader& reader, const std::filesystem::path& path, int drive, StoAccess access) {
    if (drive >= 0) return reader.OpenPhysicalDrive(drive, access);
    if (access == StoAccess::ReadWrite) {
        // Opening for writing would create a missing file: the card must already exist.
        std::error_code ec;
        if (!std::filesystem::exists(path, ec)) return false;
    }
    return reader.OpenFile(path.string(), access);
}

}  // namespace

std::string CCardConfigDevice::Describe() const {
    return m_drive >= 0 ? "car2://" + std::to_string(m_drive) : m_path.string();
}

bool CCardConfigDevice::ReadSector(std::uint64_t offset, std::array<std::uint8_t, 512>& out) {
    if (offset % kSectorSize != 0) return false;
    CStoReader reader;
    AlignedBuffer buf(kSectorSize);
    if (!buf.data() || !Open(reader, m_path, m_drive, StoAccess::Read) ||
        !reader.Seek(static_cast<std::int64_t>(offset)) || !reader.Read(buf.data(), kSectorSize))
        return false;
    std::memcpy(out.data(), buf.data(), kSectorSize);
    return true;
}

bool CCardConfigDevice::WriteSector(std::uint64_t offset, const std::array<std::uint8_t, 512>& data) {
    if (offset % kSectorSize != 0) return false;
    CStoReader reader;
    AlignedBuffer buf(kSectorSize);
    if (!buf.data() || !Open(reader, m_path, m_drive, StoAccess::ReadWrite)) return false;
    // Never grow anything: the sector must already exist on the medium.
    if (reader.DiskSize() < offset + kSectorSize) return false;
    std::memcpy(buf.data(), data.data(), kSectorSize);
    return reader.Seek(static_cast<std::int64_t>(offset)) && reader.Write(buf.data(), kSectorSize) &&
           reader.Sync();
}

std::optional<std::uint32_t> CCardConfigDevice::HeaderCardId() {
    CStoReader reader;
    if (!Open(reader, m_path, m_drive, StoAccess::Read)) return std::nullopt;
    CardHeader header;
    if (ReadCardHeader(reader, header) != HeaderStatus::Ok) return std::nullopt;
    return header.CardId();
}

}  // namespace vembra::recorder
