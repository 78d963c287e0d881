// Writing a backup file and reading it back as a medium.

#include <gtest/gtest.h>

#include <filesystem>

#include "CardFixture.h"
#include "StorageTestSupport.h"
#include "storage/BackupFile.h"
#include "support/TempDir.h"

namespace vembra {
namespace {

// Slot 0 holds chunks 1..3 and slot 1 chunks 4..6 with its middle chunk skipped, so the file must
// end after slot 1's third chunk and keep a zero hole in place of the skipped one.
TEST(BackupFile, LayoutTruncationAndReadBack) {
    test::TempDir dir;
    const auto path = (dir / "out.sd").string();
    {
        // An older, longer backup of the same name: nothing of it may survive.
        test::SparseFile old(path);
        // The old file is 0x8000000 bytes with six entries at 0..2560; only truncation on open
        // lets the zero-byte checks below pass.
        old.Size(0x2000000 + 6 * 0x1000000ULL);
        for (std::uint32_t k = 0; k < 6; ++k) {
            test::EntrySpec e;
            e.sequence = 100 + k;
            old.Put(k * 512ULL, test::MakeEntry(e));
        }
    }
    IndexEntry entries[2];
    for (int k = 0; k < 2; ++k) {
        test::EntrySpec spec;
        spec.sequence = 7 + static_cast<std::uint32_t>(k);
        spec.first = 1 + 3 * static_cast<std::uint32_t>(k);
        spec.last = spec.first + 2;
        const test::Record r = test::MakeEntry(spec);
        std::memcpy(entries[k].data(), r.data(), 512);
        // ToHost hands the writer host-order entries, as they would be read from a card; entry 0
        // is sequence 7 over chunks 1..3, entry 1 sequence 8 over chunks 4..6.
        entries[k].ToHost();
    }
    CardHeader header;
    const test::Record h = test::MakeHeader(4, 0x1234);
    std::memcpy(header.data(), h.data(), 512);
    header.ToHost();

    AlignedBuffer chunk(kChunkSize);
    CBackupWriter w;
    ASSERT_TRUE(w.Open(path));
    for (std::uint32_t k = 0; k < 2; ++k) {
        ASSERT_TRUE(w.BeginSlot(k));
        for (std::uint32_t j = 0; j < 3; ++j) {
            if (k == 1 && j == 1) {
                ASSERT_TRUE(w.SkipChunk());  // a chunk that did not read valid
                continue;
            }
            test::TrailerSpec t;
            // The sequence follows the entry's first chunk, so slot 1, chunk 2 gets sequence 6.
            t.sequence = entries[k].FirstChunk() + j;
            const test::Record tr = test::MakeTrailer(t);
            std::memcpy(chunk.data() + kTrailerOffset, tr.data(), 512);
            ASSERT_TRUE(w.WriteChunk(chunk.data()));
        }
    }
    ASSERT_TRUE(w.WriteEntries({&entries[0], &entries[1]}));
    ASSERT_TRUE(w.WriteCardHeaderCopy(header));
    w.Close();

    // Slot 1's data starts at 0x3000000 and its third chunk ends 3 * 0x4000 later; nothing lies
    // past it.
    EXPECT_EQ(std::filesystem::file_size(path), 0x3000000u + 3 * 0x4000u);
    const std::string bytes = test::ReadFile(path);
    const auto* b = reinterpret_cast<const std::uint8_t*>(bytes.data());
    // Entries at 0 and 512, big-endian with a fresh checksum, exactly as the card had them.
    for (int k = 0; k < 2; ++k) {
        test::EntrySpec spec;
        spec.sequence = 7 + static_cast<std::uint32_t>(k);
        spec.first = 1 + 3 * static_cast<std::uint32_t>(k);
        spec.last = spec.first + 2;
        EXPECT_EQ(0, std::memcmp(b + k * 512, test::MakeEntry(spec).data(), 512)) << k;
    }
    // Old entries at 1024..3071 are gone; only the two new entries and the header copy below may
    // be nonzero here.
    for (std::size_t i = 1024; i < 0x1FFFC00; ++i) ASSERT_EQ(b[i], 0) << "byte " << i;
    EXPECT_EQ(0, std::memcmp(b + 0x1FFFC00, header.data(), 512));  // host order, as held
    // Offset 4 of the trailer in slot 1's first chunk is its big-endian sequence, 4 being that
    // slot's first chunk.
    EXPECT_EQ(ReadBe32(b + 0x3000000 + 0x3E00 + 4), 4u);
    // The skipped chunk is slot 1's second, 0x3004000..0x3007FFF, and must read as zeros.
    for (std::size_t i = 0x3004000; i < 0x3008000; ++i) ASSERT_EQ(b[i], 0) << "hole at " << i;

    auto l = test::LoadSource(path, false);
    ASSERT_NE(l->first, nullptr);
    ASSERT_EQ(l->index.Entries().size(), 2u);
    EXPECT_EQ(l->index.Entries()[1].dataPosition, 0x3000000u);
}

}  // namespace
}  // namespace vembra
