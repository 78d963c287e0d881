// Raw backup throughput: 1 GiB of recorder blocks (64 entries of 1024 valid chunks) copied
// from the page cache into a ".sd" file by the source context's reader thread, against `dd`
// copying the same bytes to the same file system in the same run. Both make the copy durable
// (the backup syncs before it renames its output; dd with conv=fdatasync). The goal is a
// throughput of at least 0.7 times dd's.

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "engine/CSourceBoxCtx.h"

namespace {

using namespace vembra;
using Clock = std::chrono::steady_clock;

// Four-byte card id written into every index entry and every chunk trailer, so the whole file
// reads as one card.
constexpr std::uint32_t kBlocks = 64;  // 64 x 16 MiB = 1 GiB
constexpr std::uint32_t kCardId = 0x5151;

// A backup file whose every block is full of valid chunks.
bool WriteSource(const std::string& path) {
    // O_TRUNC makes every run start from an empty file; records and blocks are then placed with
    // pwrite at fixed offsets.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd < 0) return false;
    std::vector<std::uint8_t> block(kBlockSize);
    std::uint8_t time[6];
    // One fixed recorder time is used for every entry and trailer, so each entry's start and end
    // times are equal.
    SecondsToRecorderTime(1468570320, time);
    bool ok = true;
    // ok is part of the loop condition, so the first short write ends the loop and the function
    // returns false.
    for (std::uint32_t k = 0; k < kBlocks && ok; ++k) {
        // Chunk numbers run on across blocks: block 0 holds 1..kChunksPerBlock, and with 1024
        // chunks per block, block 1 holds 1025..2048.
        const std::uint32_t first = 1 + k * kChunksPerBlock;
        IndexEntry e;
        e.SetU32(entry_off::kMagic, kEntryMagic);
        e.SetSequence(k + 1);
        e.SetFirstChunk(first);
        e.SetLastChunk(first + kChunksPerBlock - 1);
        e.SetStartTime(time);
        e.SetEndTime(time);
        e.SetU32(entry_off::kCardId, kCardId);
        e.ToCard();
        // The checksum is updated last, after ToCard, so it covers the record in the form pwrite
        // stores it.
        e.UpdateChecksum();
        // Entry k goes to index slot k, at k * kRecordSize.
        ok = ::pwrite(fd, e.data(), kRecordSize, k * kRecordSize) == static_cast<ssize_t>(kRecordSize);
        for (std::uint32_t j = 0; j < kChunksPerBlock; ++j) {
            std::uint8_t* chunk = block.data() + j * kChunkSize;
            // The payload is only a per-chunk filler pattern; the trailer copied below overwrites
            // the bytes from kTrailerOffset on.
            for (std::size_t i = 0; i < kChunkPayloadSize; ++i)
                chunk[i] = static_cast<std::uint8_t>(i * 7 + j);
            ChunkTrailer t;
            std::memcpy(t.data(), kTrailerMagicBytes, 4);
            t.SetU32(trailer_off::kSequence, first + j);
            t.CopyTime(trailer_off::kTime, time);
            t.SetU32(trailer_off::kCardId, kCardId);
            t.ToCard();
            t.UpdateChecksum();
            std::memcpy(chunk + kTrailerOffset, t.data(), kRecordSize);
        }
        // The && skips the block write once the index write has failed.
        ok = ok &&
             ::pwrite(fd, block.data(), block.size(), static_cast<off_t>(BlockPosition(kFileBlockBase, k))) ==
                 static_cast<ssize_t>(block.size());
    }
    ::close(fd);
    return ok;
}

// Takes a copy to sort; with the three runs below it returns the second smallest time.
double Median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

}  // namespace

int main() {
    const auto dir = std::filesystem::temp_directory_path() / "vembra-bench-backup";
    std::filesystem::create_directories(dir);
    const std::string src = (dir / "source.sd").string();
    const std::string out = (dir / "copy.sd").string();
    const std::string ddOut = (dir / "dd.bin").string();
    if (!WriteSource(src)) {
        std::fprintf(stderr, "cannot write %s\n", src.c_str());
        return 1;
    }
    // Into the page cache.
    const std::string warm = "cat '" + src + "' > /dev/null";
    // Reading the whole file once puts it in the page cache, so dd and the backup both read from
    // memory and only their writes differ.
    if (std::system(warm.c_str()) != 0) return 1;
    // Copies 1024 pieces of 1 MiB after skipping 32 MiB: 1 GiB, the same amount the backup writes.
    const std::string dd =
        "dd if='" + src + "' of='" + ddOut + "' bs=1M skip=32 count=1024 conv=fdatasync status=none";

    std::vector<double> ddTimes, backupTimes;
    for (int run = 0; run < 3; ++run) {
        // Removing the old output makes each dd run write a new file instead of overwriting one.
        std::filesystem::remove(ddOut);
        auto t0 = Clock::now();
        if (std::system(dd.c_str()) != 0) {
            std::fprintf(stderr, "dd failed\n");
            return 1;
        }
        ddTimes.push_back(std::chrono::duration<double>(Clock::now() - t0).count());

        std::filesystem::remove(out);
        // A fresh host and context each run, so nothing from the previous backup carries over.
        CSourceHostBase host;
        CSourceBoxCtx ctx(host);
        ctx.SetSource(ClassifySource(src));
        // FirstEntry must succeed before AllEntries is read.
        if (!ctx.FirstEntry()) {
            std::fprintf(stderr, "cannot load %s\n", src.c_str());
            return 1;
        }
        std::vector<const ListedEntry*> all;
        for (const ListedEntry& e : ctx.AllEntries()) all.push_back(&e);
        // The clock starts after the index is loaded and the entries are gathered, so only the
        // copy is timed.
        t0 = Clock::now();
        if (!ctx.StartEntryBackup(out, all)) {
            std::fprintf(stderr, "backup did not start\n");
            return 1;
        }
        while (ctx.HasLiveThread()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        backupTimes.push_back(std::chrono::duration<double>(Clock::now() - t0).count());
        // Counts as complete only with the Completed outcome and all 64 x 1024 = 65536 chunks
        // written.
        if (ctx.LastBackupOutcome() != BackupOutcome::Completed ||
            ctx.ChunksWritten() != kBlocks * kChunksPerBlock) {
            std::fprintf(stderr, "backup incomplete\n");
            return 1;
        }
    }
    const double ddS = Median(ddTimes), backupS = Median(backupTimes);
    const double gib = kBlocks * double(kBlockSize) / (1 << 30);
    std::printf("raw backup of %.0f GiB: %.2f s (%.0f MiB/s); dd of the same bytes: %.2f s (%.0f MiB/s)\n",
                gib, backupS, gib * 1024 / backupS, ddS, gib * 1024 / ddS);
    // Both copy the same bytes, so the time ratio ddS / backupS is the throughput ratio: dd 1.00 s
    // and backup 1.25 s give 0.80.
    std::printf("throughput ratio backup/dd: %.2f (goal: at least 0.7)\n", ddS / backupS);
    // Setting VEMBRA_BENCH_KEEP keeps the directory and its files for a look afterwards.
    if (!std::getenv("VEMBRA_BENCH_KEEP")) std::filesystem::remove_all(dir);
    return 0;
}
