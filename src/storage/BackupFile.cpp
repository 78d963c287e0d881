/*
 * Writes a backup file as positioning and writing steps over one read-write reader. Open truncates
 * and parks at slot 0, BeginSlot jumps to slot k, and each chunk is then written or skipped in 16
 * KiB steps. The index entries and the header copy go to their fixed offsets, which lie before the
 * data slots.
 */
#include "storage/BackupFile.h"

#include <cstring>

namespace vembra {

bool CBackupWriter::Open(const std::string& path) {
    if (!m_out.OpenFile(path, StoAccess::ReadWrite)) return false;
    // Truncate first: a shorter backup must not keep an older file's later blocks.
    if (!m_out.Truncate(0) || !m_out.Seek(static_cast<std::int64_t>(kFileBlockBase))) {
        m_out.Close();
        return false;
    }
    return true;
}

bool CBackupWriter::BeginSlot(std::uint32_t k) {
    // For example, BeginSlot(2) seeks to 0x2000000 + 2 * 0x1000000 = 0x4000000.
    return m_out.Seek(static_cast<std::int64_t>(BlockPosition(kFileBlockBase, k)));
}

bool CBackupWriter::WriteChunk(const std::uint8_t* chunk) {
    return m_out.Write(chunk, kChunkSize);
}

bool CBackupWriter::SkipChunk() {
    return m_out.Seek(static_cast<std::int64_t>(kChunkSize), StoOrigin::Current);
}

bool CBackupWriter::WriteEntries(const std::vector<const IndexEntry*>& entries) {
    if (!m_out.Seek(0)) return false;
    AlignedBuffer buf(kRecordSize);
    for (const IndexEntry* e : entries) {
        // Each entry is copied into the scratch buffer before conversion, so the caller's
        // host-order entries stay untouched. The checksum is taken after ToCard, over the
        // big-endian form that is stored. Writes are consecutive from 0, so entry k lands at k *
        // 512.
        auto* card = reinterpret_cast<IndexEntry*>(buf.data());
        *card = *e;
        card->ToCard();
        card->UpdateChecksum();
        if (!m_out.Write(buf.data(), kRecordSize)) return false;
    }
    return true;
}

bool CBackupWriter::WriteCardHeaderCopy(const CardHeader& header) {
    AlignedBuffer buf(kRecordSize);
    std::memcpy(buf.data(), header.data(), kRecordSize);
    return m_out.Seek(static_cast<std::int64_t>(kBackupHeaderCopyOffset)) &&
           m_out.Write(buf.data(), kRecordSize);
}

}  // namespace vembra
