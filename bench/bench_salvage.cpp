// The salvage scan of a 64 GB card image whose headers and index tables are wiped, against
// `dd` reading the same data blocks in the same run. The scan reads only the 512-byte trailer
// of every 16 KiB chunk; the goal is a speed of at least 0.8 times dd's (the image is sparse:
// a few blocks hold recordings, the holes read fast for both). VEMBRA_BENCH_CARD_GB sets
// another size.

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "storage/CardLayout.h"
#include "storage/DriveTable.h"
#include "storage/MediumIndex.h"

namespace {

using namespace vembra;
using Clock = std::chrono::steady_clock;

// Written into the card-id field of every trailer that MakeCard writes, so all chunks of the image
// carry the same card id.
constexpr std::uint32_t kCardId = 0xC0FFEE;
// Blocks that hold recordings, spread over the card (the rest never written).
constexpr std::uint32_t kRecordedBlocks = 16;

// Builds a sparse image of `bytes` bytes, where ftruncate leaves every unwritten region a hole. It
// then writes a trailer to every chunk of kRecordedBlocks evenly spaced blocks. It returns the
// path, or an empty string if any open, truncate or write fails.
std::string MakeCard(std::uint64_t bytes, std::uint32_t blocks) {
    const auto path = (std::filesystem::temp_directory_path() / "vembra-bench-salvage.img").string();
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC, 0644);
    if (fd < 0) return {};
    bool ok = ::ftruncate(fd, static_cast<off_t>(bytes)) == 0;
    std::vector<std::uint8_t> trailers(kChunksPerBlock * kChunkSize);
    // The sequence runs on across blocks, so the trailers are numbered in card order with no
    // repeats.
    std::uint32_t sequence = 1;
    for (std::uint32_t r = 0; ok && r < kRecordedBlocks; ++r) {
        // Integer spacing, for example 4000 blocks give a step of 250 and the blocks 0, 250, …,
        // 3750.
        const std::uint32_t block = r * (blocks / kRecordedBlocks);
        for (std::uint32_t k = 0; k < kChunksPerBlock; ++k) {
            ChunkTrailer t;
            std::memcpy(t.data(), kTrailerMagicBytes, 4);
            t.SetU32(trailer_off::kSequence, sequence++);
            // The sequence is already incremented here, so the time grows by one second for every
            // eight sequence numbers.
            SecondsToRecorderTime(1462096800 + sequence / 8, t.data() + trailer_off::kTime);
            // Within a block the channel cycles 0 to 3, and only the block's first chunk is marked
            // as a start.
            t.SetU8(trailer_off::kChannel, static_cast<std::uint8_t>(k % 4));
            t.SetU8(trailer_off::kStartFlag, k == 0 ? 1 : 0);
            t.SetU32(trailer_off::kCardId, kCardId);
            // The checksum is updated after ToCard, on the bytes as they will be written.
            t.ToCard();
            t.UpdateChecksum();
            // Once a write comes up short, ok stays false, the remaining pwrite calls are skipped
            // by the && and the outer loop stops.
            ok = ok && ::pwrite(fd, t.data(), kRecordSize,
                                static_cast<off_t>(BlockPosition(kCardBlockBase, block) + ChunkOffset(k) +
                                                   kTrailerOffset)) == static_cast<ssize_t>(kRecordSize);
        }
    }
    ::close(fd);
    return ok ? path : std::string{};
}

// The vector is taken by value, so sorting leaves the caller's vector alone. main always passes
// three times, so this is index 1, the middle one.
double Median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

}  // namespace

int main() {
    const char* gb = std::getenv("VEMBRA_BENCH_CARD_GB");
    // The value counts GiB, so 64 << 30 gives 68719476736 bytes. A string that does not parse
    // gives 0, which the check below rejects.
    const std::uint64_t bytes = (gb ? std::strtoull(gb, nullptr, 10) : 64) << 30;
    // The image must reach past the block base by more than kRecordedBlocks blocks.
    if (bytes <= kCardBlockBase + kRecordedBlocks * kBlockSize) {
        std::fprintf(stderr, "card too small\n");
        return 1;
    }
    // The count of whole blocks after the base, capped at kMaxCardBlocks.
    const auto blocks = static_cast<std::uint32_t>(
        std::min<std::uint64_t>((bytes - kCardBlockBase) / kBlockSize, kMaxCardBlocks));
    const std::string path = MakeCard(bytes, blocks);
    if (path.empty()) {
        std::fprintf(stderr, "cannot write the card image\n");
        return 1;
    }
    // skip and count are in units of bs, so dd covers the scan's blocks only when kBlockSize is 16
    // MiB. The path is quoted for the shell.
    const std::string dd = "dd if='" + path +
                           "' of=/dev/null bs=16M skip=" + std::to_string(kCardBlockBase / kBlockSize) +
                           " count=" + std::to_string(blocks) + " status=none";
    // The image is attached as a drive, and with salvage set, Load takes the salvage path.
    SourceAddress card = ClassifySource("car2://" + std::to_string(CDriveTable::Instance().Attach(path)));
    card.salvage = true;
    std::vector<double> ddTimes, scanTimes;
    std::size_t listed = 0;
    for (int round = 0; round < 3; ++round) {
        auto t0 = Clock::now();
        if (std::system(dd.c_str()) != 0) {
            std::fprintf(stderr, "dd failed\n");
            return 1;
        }
        ddTimes.push_back(std::chrono::duration<double>(Clock::now() - t0).count());

        // A new reader and index each round, so every timing covers a full Load.
        CStoReader reader;
        CMediumIndex index(reader);
        t0 = Clock::now();
        if (!index.Load(card)) {
            std::fprintf(stderr, "salvage load failed: %s\n", index.Result().detail.c_str());
            return 1;
        }
        scanTimes.push_back(std::chrono::duration<double>(Clock::now() - t0).count());
        listed = index.Entries().size();
    }
    const double ddS = Median(ddTimes), scanS = Median(scanTimes);
    // The product is formed as 64-bit, so a large block count cannot overflow 32 bits.
    const double gib = static_cast<double>(std::uint64_t{blocks} * kBlockSize) / (1u << 30);
    std::printf(
        "salvage scan of %u blocks (%.1f GiB, %zu recordings rebuilt): %.2f s; dd of the same blocks: %.2f "
        "s\n",
        blocks, gib, listed, scanS, ddS);
    // Above 1 means the scan is faster. For example, dd at 10 s and the scan at 12 s give 0.83.
    std::printf("speed ratio salvage/dd: %.2f (goal: at least 0.8)\n", ddS / scanS);
    // Setting the variable to any value keeps the image.
    if (!std::getenv("VEMBRA_BENCH_KEEP")) std::filesystem::remove(path);
    return 0;
}
