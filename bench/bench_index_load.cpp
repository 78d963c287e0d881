// Loading the index of a full card (65535 blocks: two 32 MiB index tables) from the page
// cache, against `dd` reading the same 64 MiB in the same run. The goal is a ratio of at most
// 1.5: parsing, validation, sorting and the open-entry scan must cost less than half a copy.

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "storage/CardLayout.h"
#include "storage/DriveTable.h"
#include "storage/MediumIndex.h"

namespace {

using namespace vembra;
using Clock = std::chrono::steady_clock;

// The block count is written into a 16-bit header field; 0xFFFF is 65535 blocks.
constexpr std::uint16_t kBlocks = 0xFFFF;
constexpr std::uint32_t kCardId = 0xC0FFEE;

std::string MakeCard() {
    const auto path = (std::filesystem::temp_directory_path() / "vembra-bench-card.img").string();
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC, 0644);
    if (fd < 0) return {};
    CardHeader h;
    h.SetU32(header_off::kMagic, kCardHeaderMagic);
    h.SetU32(header_off::kFormat, kCardFormatConstant);
    h.SetU16(header_off::kBlockCount, kBlocks);
    SecondsToRecorderTime(1462096800, h.data() + header_off::kFormatTime);
    h.SetU32(header_off::kCardId, kCardId);
    h.ToCard();
    h.UpdateChecksum();
    // The same header goes to both header offsets; ok is false unless both writes are complete.
    bool ok = ::pwrite(fd, h.data(), kRecordSize, kCardHeaderAOffset) == kRecordSize &&
              ::pwrite(fd, h.data(), kRecordSize, kCardHeaderBOffset) == kRecordSize;
    // A card that has wrapped: every slot holds a recording, the newest in the middle.
    std::vector<IndexEntry> table(kBlocks);
    for (std::uint32_t slot = 0; slot < kBlocks; ++slot) {
        // Slot 32768 gets age (32768 + 32767) % 65535 = 0, the oldest, and slot 32767 gets 65534,
        // the newest, so the wrap lies in the middle of the table.
        const std::uint32_t age = (slot + kBlocks / 2) % kBlocks;  // 0 = oldest
        IndexEntry& e = table[slot];
        e.SetU32(entry_off::kMagic, kEntryMagic);
        e.SetSequence(age + 1);
        // Chunks follow age, not slot: age 0 holds 1..kChunksPerBlock, age 1 the next
        // kChunksPerBlock.
        e.SetFirstChunk(age * kChunksPerBlock + 1);
        e.SetLastChunk((age + 1) * kChunksPerBlock);
        // Each entry starts 1024 s after the one before it and ends 1023 s after its own start, so
        // the times never overlap.
        SecondsToRecorderTime(1462096800 + age * 1024LL, e.data() + entry_off::kStartTime);
        SecondsToRecorderTime(1462096800 + age * 1024LL + 1023, e.data() + entry_off::kEndTime);
        e.SetU16(entry_off::kWords, 1);
        e.SetU16(entry_off::kWords + 2, 1);
        e.SetU32(entry_off::kCardId, kCardId);
        e.ToCard();
        e.UpdateChecksum();
    }
    const auto bytes = static_cast<ssize_t>(table.size() * kRecordSize);
    // Both tables get identical contents. ftruncate then sets the file length to kCardBlockBase,
    // so the image ends there and holds no block data.
    ok = ok && ::pwrite(fd, table.data(), static_cast<std::size_t>(bytes), kCardTableAOffset) == bytes &&
         ::pwrite(fd, table.data(), static_cast<std::size_t>(bytes), kCardTableBOffset) == bytes &&
         ::ftruncate(fd, static_cast<off_t>(kCardBlockBase)) == 0;
    ::close(fd);
    // An empty path reports failure; main checks for it.
    return ok ? path : std::string{};
}

double Median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

}  // namespace

int main() {
    const std::string path = MakeCard();
    if (path.empty()) {
        std::fprintf(stderr, "cannot write the card image\n");
        return 1;
    }
    // Reads 64 pieces of 1 MiB after skipping 128 MiB and throws them away, so only the read is
    // timed.
    const std::string dd = "dd if='" + path + "' of=/dev/null bs=1M skip=128 count=64 status=none";
    const SourceAddress card =
        ClassifySource("car2://" + std::to_string(CDriveTable::Instance().Attach(path)));
    CStoReader reader;
    CMediumIndex index(reader);
    std::vector<double> ddTimes, loadTimes;
    std::size_t listed = 0;
    // Seven rounds, so the median is the fourth smallest time.
    for (int round = 0; round < 7; ++round) {
        auto t0 = Clock::now();
        if (std::system(dd.c_str()) != 0) {
            std::fprintf(stderr, "dd failed\n");
            return 1;
        }
        ddTimes.push_back(std::chrono::duration<double, std::milli>(Clock::now() - t0).count());

        // Closing the reader before each timed Load keeps a handle opened in the previous round
        // from carrying into this one.
        reader.Close();
        t0 = Clock::now();
        if (!index.Load(card)) {
            std::fprintf(stderr, "index load failed: %s\n", index.Result().detail.c_str());
            return 1;
        }
        loadTimes.push_back(std::chrono::duration<double, std::milli>(Clock::now() - t0).count());
        // Taken from the last round; every round loads the same image.
        listed = index.Entries().size();
    }
    const double ddMs = Median(ddTimes), loadMs = Median(loadTimes);
    std::printf("index load of %u blocks (%zu entries listed): %.1f ms; dd of the same 64 MiB: %.1f ms\n",
                kBlocks, listed, loadMs, ddMs);
    // For example, a 30 ms load against a 25 ms dd gives 1.20, within the goal.
    std::printf("ratio load/dd: %.2f (goal: at most 1.5)\n", loadMs / ddMs);
    if (!std::getenv("VEMBRA_BENCH_KEEP")) std::filesystem::remove(path);
    return 0;
}
