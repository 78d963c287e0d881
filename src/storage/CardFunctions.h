#pragma once
// The card functions: reading and writing the card header pair, the default header of a new
// card, the configuration sector's raw 512 bytes with their card-level validity checks, and
// the probe for the older card format. Each function that takes a drive number opens and
// closes a temporary reader of its own; the reader variants work on an open medium.

#include <cstdint>
#include <string>

#include "storage/CardLayout.h"
#include "storage/StoReader.h"

namespace vembra {

// Why a card header read failed (for messages); Ok when both copies are valid.
enum class HeaderStatus { Ok, OpenFailed, CopyAInvalid, CopyBInvalid };

// Reads both copies. Copy A invalid -> out is the default header with card id 10000.
// Both valid: copy A when the card ids agree, else copy B whole. out is in host order.
HeaderStatus ReadCardHeader(CStoReader& reader, CardHeader& out);
// One copy at position: true when it reads with magic and checksum (out then in host order).
bool ReadCardHeaderCopy(CStoReader& reader, std::uint64_t position, CardHeader& out);
bool ReadCardHeader(int drive, CardHeader& out);

// Writes one copy (host-order header) at position, with a fresh checksum; header stays host order.
bool WriteCardHeader(CStoReader& reader, const CardHeader& header, std::uint64_t position);
bool WriteCardHeader(int drive, const CardHeader& header, std::uint64_t position);

// Magic, 0x10000000, 1, 1, block count from the disk size (127 when unknown or too small,
// else (size - 0x18000000) / 16 MiB - 8), the current local time, cardId and the checksum of
// this host-order image.
void BuildDefaultHeader(const CStoReader& reader, CardHeader& out, std::uint32_t cardId);
// The block count rule on its own, for a disk of the given size.
std::uint16_t BlockCountForDiskSize(std::uint64_t diskSize);

// ---- Configuration sector (raw; field meanings live with the recorder settings) ----------
struct ConfigSectorCheck {
    bool headerRead = false;  // the card header pair could be read
    bool magicOk = false;     // 0xABABABAB at 0
    bool checksumOk = false;  // XOR at 508
    bool cardIdOk = false;    // +504 equals the header's card id
    bool innerOk = false;     // XOR of bytes 4..103 at 104
    bool Valid() const { return headerRead && magicOk && checksumOk && cardIdOk; }
};
// Checks the sector (card form) against the header's card id. When the inner XOR does not
// match, bytes 4..107 are cleared. An invalid sector is the caller's to replace by defaults.
ConfigSectorCheck CheckConfigSector(std::uint8_t* sector, bool headerRead, std::uint32_t headerCardId);
// The inner XOR of the 25 groups at 4..103 (byte-wise, order independent).
std::uint32_t ConfigInnerXor(const std::uint8_t* sector);
// Stores the inner XOR at 104 and the outer checksum at 508 of a card-form sector.
void SealConfigSector(std::uint8_t* sector);

// Reads the raw sector at 0x0C000000 and checks it against the card header.
ConfigSectorCheck ReadConfigSector(CStoReader& reader, RawRecord& sector);
bool ReadConfigSector(int drive, RawRecord& sector, ConfigSectorCheck* check = nullptr);
// Writes 512 bytes (already sealed, card form) at 0x0C000000.
bool WriteConfigSector(CStoReader& reader, const RawRecord& sector);
bool WriteConfigSector(int drive, const RawRecord& sector);

// The older card format: 00 41 46 53 at byte 0x7D82001. The offset is not sector-aligned,
// so a raw device refuses the read and the probe reports no match.
bool ProbeOlderCardFormat(int drive);
bool ProbeOlderCardFormat(CStoReader& reader);

}  // namespace vembra
