#pragma once
// Writing a backup file (".sd"): the copied blocks packed into consecutive data slots, their
// index entries in the index area at the start, and, when the source was a card, a copy of
// the card header just before the first slot:
//
//   0x0                      entry k at k * 512 (big-endian, fresh checksum)
//   0x1FFFC00                card header copy (host order as held in memory; never read back)
//   0x2000000 + k * 16 MiB   data slot k: chunk j at + j * 16 KiB, byte for byte from the source
//
// An existing file is truncated on open, so that an older, longer backup's later entries and
// slots cannot reappear inside the new one. Chunks that did not read valid are skipped,
// leaving a zero hole that the trailer check passes over when the file is played. The
// reading thread of the source context drives these primitives; they never throw.

#include <cstdint>
#include <string>
#include <vector>

#include "storage/CardLayout.h"
#include "storage/StoReader.h"

namespace vembra {

class CBackupWriter {
public:
    // Creates or truncates the file and positions at the first data slot.
    bool Open(const std::string& path);
    bool IsOpen() const { return m_out.IsOpen(); }
    // Positions at data slot k (slot 0 is where Open left the file).
    bool BeginSlot(std::uint32_t k);
    // Writes one 16 KiB chunk as read from the source at the current position.
    bool WriteChunk(const std::uint8_t* chunk);
    // Moves on by 16 KiB without writing (a chunk that failed the check).
    bool SkipChunk();
    // Writes the entries (host order, as held in memory) at 0, k * 512, each converted to
    // big-endian with a fresh checksum; stops at the first write failure (false then).
    bool WriteEntries(const std::vector<const IndexEntry*>& entries);
    // Writes the card header (host order as held in memory) at 0x1FFFC00.
    bool WriteCardHeaderCopy(const CardHeader& header);
    // Flushes the file to its medium before it is declared complete.
    bool Sync() { return m_out.Sync(); }
    void Close() { m_out.Close(); }
    int LastError() const { return m_out.LastError(); }

private:
    CStoReader m_out;
};

}  // namespace vembra
