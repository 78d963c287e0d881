// A damaged card can hold any bytes in its index tables and chunk trailers: loading its index,
// rebuilding the open entry, salvaging what the checks refuse and grouping the rows must stay
// safe for all of them.
#include <fcntl.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "ScratchPath.h"
#include "storage/CardLayout.h"
#include "storage/DriveTable.h"
#include "storage/MediumIndex.h"
#include "storage/RecordList.h"

using namespace vembra;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const std::string path = ScratchPath("card") + ".img";
    static const int drive = CDriveTable::Instance().Attach(path);
    constexpr std::uint16_t kBlocks = 4;
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC, 0644);
    if (fd < 0) return 0;
    CardHeader h;
    h.SetU32(header_off::kMagic, kCardHeaderMagic);
    h.SetU16(header_off::kBlockCount, kBlocks);
    h.SetU32(header_off::kCardId, 0x1234);
    h.ToCard();
    h.UpdateChecksum();
    bool ok = ::pwrite(fd, h.data(), 512, kCardHeaderAOffset) == 512 &&
              ::pwrite(fd, h.data(), 512, kCardHeaderBOffset) == 512;
    // The input fills table A, then table B, then the trailers of the first chunks of block 0 and 1.
    const std::size_t table = kBlocks * 512;
    std::size_t used = 0;
    const auto put = [&](std::uint64_t offset, std::size_t n) {
        n = std::min(n, size - used);
        if (n > 0)
            ok = ok && ::pwrite(fd, data + used, n, static_cast<off_t>(offset)) == static_cast<ssize_t>(n);
        used += n;
    };
    put(kCardTableAOffset, table);
    put(kCardTableBOffset, table);
    for (std::uint32_t k = 0; used < size && k < 8; ++k)
        put(kCardBlockBase + (k % 2) * kBlockSize + (k / 2) * kChunkSize + kTrailerOffset, 512);
    ok = ok && ::ftruncate(fd, static_cast<off_t>(kCardBlockBase + (kBlocks + 1) * kBlockSize)) == 0;
    ::close(fd);
    if (!ok) return 0;

    CStoReader reader;
    CMediumIndex index(reader);
    if (index.Load(ClassifySource("car2://" + std::to_string(drive)))) {
        for (const auto& row : BuildRecordList(index)) (void)row.eventName;
        for (const ListedEntry* e = index.First(); e; e = index.Next(e)) (void)e->entry->EventType();
    }
    // The salvage load takes the same bytes with every check that fails passed over.
    SourceAddress rescue = ClassifySource("car2://" + std::to_string(drive));
    rescue.salvage = true;
    CStoReader rescueReader;
    CMediumIndex rescued(rescueReader);
    if (rescued.Load(rescue)) {
        for (const auto& row : BuildRecordList(rescued)) (void)row.eventName;
        for (const ListedEntry* e = rescued.First(); e; e = rescued.Next(e)) (void)e->entry->EventType();
    }
    return 0;
}
