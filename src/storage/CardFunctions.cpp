/*
 * Reads and writes the card's header pair and configuration sector through a CStoReader, builds
 * the default header of a new card, and probes for the older format. Reads land in page-aligned
 * per-thread buffers and are validated in card form before they are converted or copied out.
 * Writes convert a per-thread copy to card form and recompute its checksum just before writing.
 * Each drive-number overload opens a local reader on that drive and hands it to the matching
 * reader overload.
 */
#include "storage/CardFunctions.h"

#include <ctime>

namespace vembra {

namespace {

// Reads one header copy; valid when read, magic and checksum match; converted to host order.
bool ReadHeaderCopy(CStoReader& reader, std::uint64_t position, CardHeader& out) {
    if (!reader.Seek(static_cast<std::int64_t>(position)) || !reader.Read(out.data(), kRecordSize))
        return false;
    // Validation runs on the big-endian bytes as read, so it must come before ToHost.
    if (!CardHeaderValid(out.data())) return false;
    out.ToHost();
    return true;
}

}  // namespace

bool ReadCardHeaderCopy(CStoReader& reader, std::uint64_t position, CardHeader& out) {
    alignas(kPageSize) static thread_local CardHeader copy;
    // The read goes into the per-thread buffer and out is assigned only on success, so an invalid
    // copy leaves out unchanged.
    if (!ReadHeaderCopy(reader, position, copy)) return false;
    out = copy;
    return true;
}

namespace {

void DefaultHeaderFallback(CardHeader& out) {
    CStoReader none;
    BuildDefaultHeader(none, out, kFallbackCardId);
}

}  // namespace

HeaderStatus ReadCardHeader(CStoReader& reader, CardHeader& out) {
    if (!reader.IsOpen()) return HeaderStatus::OpenFailed;
    alignas(kPageSize) static thread_local CardHeader a, b;
    // A failed copy A decides the result without looking at copy B: out becomes the default header
    // with the fallback card id.
    if (!ReadHeaderCopy(reader, kCardHeaderAOffset, a)) {
        DefaultHeaderFallback(out);
        return HeaderStatus::CopyAInvalid;
    }
    if (!ReadHeaderCopy(reader, kCardHeaderBOffset, b)) {
        // Copy A is valid here, so it is used on its own even though the status reports a failure.
        out = a;
        return HeaderStatus::CopyBInvalid;
    }
    // When both copies are valid, disagreeing card ids select copy B whole rather than mixing
    // fields. The status is Ok either way.
    out = a.CardId() == b.CardId() ? a : b;
    return HeaderStatus::Ok;
}

bool ReadCardHeader(int drive, CardHeader& out) {
    CStoReader reader;
    if (!reader.OpenPhysicalDrive(drive, StoAccess::Read)) {
        // Even when the drive cannot be opened, out still receives the default header, so callers
        // always get a usable image.
        DefaultHeaderFallback(out);
        return false;
    }
    return ReadCardHeader(reader, out) == HeaderStatus::Ok;
}

bool WriteCardHeader(CStoReader& reader, const CardHeader& header, std::uint64_t position) {
    alignas(kPageSize) static thread_local CardHeader card;
    // The caller's header stays in host order; only the per-thread copy is swapped. Its checksum
    // is recomputed after the swap because swapping moves bytes between checksum lanes.
    card = header;
    card.ToCard();
    card.UpdateChecksum();
    return reader.Seek(static_cast<std::int64_t>(position)) && reader.Write(card.data(), kRecordSize);
}

bool WriteCardHeader(int drive, const CardHeader& header, std::uint64_t position) {
    CStoReader reader;
    return reader.OpenPhysicalDrive(drive, StoAccess::ReadWrite) && WriteCardHeader(reader, header, position);
}

std::uint16_t BlockCountForDiskSize(std::uint64_t size) {
    if (size <= kCardBlockBase) return kDefaultBlockCount;
    // For example, a disk of 0x18000000 + 100 * 16 MiB bytes gives 100 blocks, so the count is 100
    // - 8 = 92. Any larger result is capped at 0xFFFF to fit the u16 field.
    const std::uint64_t blocks = (size - kCardBlockBase) / kBlockSize;
    // A disk with fewer than nine blocks would leave nothing after the reserved tail.
    if (blocks <= kReservedTailBlocks) return kDefaultBlockCount;
    const std::uint64_t count = blocks - kReservedTailBlocks;
    return static_cast<std::uint16_t>(count > kMaxCardBlocks ? kMaxCardBlocks : count);
}

void BuildDefaultHeader(const CStoReader& reader, CardHeader& out, std::uint32_t cardId) {
    out.bytes.fill(0);
    out.SetU32(header_off::kMagic, kCardHeaderMagic);
    out.SetU32(header_off::kFormat, kCardFormatConstant);
    out.SetU16(header_off::kOne1, 1);
    out.SetU16(header_off::kOne2, 1);
    // Every field is stored in host order, and the checksum at the end covers this host image.
    // WriteCardHeader recomputes it after converting to card form.
    out.SetU16(header_off::kBlockCount, BlockCountForDiskSize(reader.DiskSize()));
    // The recorder's clock is local wall-clock time: store local time as if it were UTC.
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    SecondsToRecorderTime(static_cast<std::int64_t>(now) + local.tm_gmtoff,
                          out.data() + header_off::kFormatTime);
    out.SetU32(header_off::kCardId, cardId);
    out.UpdateChecksum();
}

std::uint32_t ConfigInnerXor(const std::uint8_t* s) {
    std::uint8_t x[4] = {0, 0, 0, 0};
    // Byte i goes into lane i mod 4, covering 100 bytes, that is 25 groups at 4..103. Because XOR
    // is commutative, the order of the groups does not matter.
    for (std::size_t i = 4; i < 104; ++i) x[i & 3] ^= s[i];
    return LoadU32(x);
}

void SealConfigSector(std::uint8_t* s) {
    // The inner XOR is stored first because the outer checksum also covers bytes 104..107.
    StoreU32(s + config_off::kInnerXor, ConfigInnerXor(s));
    StoreChecksum(s);
}

ConfigSectorCheck CheckConfigSector(std::uint8_t* s, bool headerRead, std::uint32_t headerCardId) {
    ConfigSectorCheck c;
    c.headerRead = headerRead;
    c.magicOk = ReadBe32(s + config_off::kMagic) == kConfigMagic;
    // Every check is taken on the bytes as read, before any clearing below. The card id is read
    // big-endian and compared with the header's host-order id.
    c.checksumOk = ChecksumMatches(s);
    c.cardIdOk = ReadBe32(s + config_off::kCardId) == headerCardId;
    c.innerOk = ConfigInnerXor(s) == LoadU32(s + config_off::kInnerXor);
    // The cleared range 4..107 includes the stored inner XOR. innerOk does not enter Valid(), so a
    // sector with only a bad inner XOR can still be valid.
    if (!c.innerOk) std::fill(s + 4, s + 108, std::uint8_t{0});
    return c;
}

ConfigSectorCheck ReadConfigSector(CStoReader& reader, RawRecord& sector) {
    CardHeader header;
    // The header's card id is used even when the header status is not Ok. In that case it comes
    // from copy A or from the default header.
    const bool headerRead = ReadCardHeader(reader, header) == HeaderStatus::Ok;
    alignas(kPageSize) static thread_local RawRecord raw;
    if (!reader.Seek(static_cast<std::int64_t>(kConfigSectorOffset)) ||
        !reader.Read(raw.data(), kRecordSize)) {
        // On a failed seek or read, the sector is zeroed and every check except headerRead stays
        // false.
        sector.bytes.fill(0);
        ConfigSectorCheck c;
        c.headerRead = headerRead;
        return c;
    }
    sector = raw;
    return CheckConfigSector(sector.data(), headerRead, header.CardId());
}

bool ReadConfigSector(int drive, RawRecord& sector, ConfigSectorCheck* check) {
    CStoReader reader;
    ConfigSectorCheck c;
    // If the drive cannot be opened, c keeps its defaults: all false, so the sector is reported
    // invalid.
    if (reader.OpenPhysicalDrive(drive, StoAccess::Read)) c = ReadConfigSector(reader, sector);
    if (check) *check = c;
    return c.Valid();
}

bool WriteConfigSector(CStoReader& reader, const RawRecord& sector) {
    alignas(kPageSize) static thread_local RawRecord raw;
    // The bytes are written exactly as given; the caller must already have sealed them with
    // SealConfigSector.
    raw = sector;
    return reader.Seek(static_cast<std::int64_t>(kConfigSectorOffset)) &&
           reader.Write(raw.data(), kRecordSize);
}

bool WriteConfigSector(int drive, const RawRecord& sector) {
    CStoReader reader;
    return reader.OpenPhysicalDrive(drive, StoAccess::ReadWrite) && WriteConfigSector(reader, sector);
}

bool ProbeOlderCardFormat(CStoReader& reader) {
    std::uint8_t buf[kRecordSize];
    if (reader.IsBlockDevice()) return false;  // an unaligned read of a raw device fails
    if (!reader.Seek(static_cast<std::int64_t>(kOlderFormatProbeOffset)) || !reader.Read(buf, sizeof buf))
        return false;
    // The four bytes 00 41 46 53, read little-endian, give 0x53464100.
    return ReadLe32(buf) == kOlderFormatMagicLe;
}

bool ProbeOlderCardFormat(int drive) {
    // Read access is enough to look; the probe never writes.
    CStoReader reader;
    return reader.OpenPhysicalDrive(drive, StoAccess::Read) && ProbeOlderCardFormat(reader);
}

}  // namespace vembra
