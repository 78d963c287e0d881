// Loading the index of every medium: table choice, validation, and rebuilding the open entry.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>

#include "CardFixture.h"
#include "StorageTestSupport.h"
#include "support/TempDir.h"

namespace vembra {
namespace {

using test::CardImage;
using test::Clock;
using test::EntrySpec;
using test::LoadSource;
using test::TempDir;
using ::testing::ElementsAre;

constexpr Clock kT0{2016, 5, 1, 10, 0, 0};

// Builds an entry for sequence seq covering chunks first..last, which starts startOffset seconds
// after kT0 and lasts one second per chunk step. For example, Block(2, 1025, 2048, 1024) starts at
// kT0+1024 and ends at kT0+2047.
EntrySpec Block(std::uint32_t seq, std::uint32_t first, std::uint32_t last, long long startOffset = 0) {
    EntrySpec e;
    e.sequence = seq;
    e.first = first;
    e.last = last;
    e.start = test::Plus(kT0, startOffset);
    // When last is below first, as with the open entries built with last 0, the duration is
    // clamped to zero instead of wrapping the unsigned subtraction. So Block(2, 1025, 0, 1024)
    // ends at its own start.
    e.end = test::Plus(e.start, last >= first ? last - first : 0);
    return e;
}

TEST(MediumIndex, FreshCardHasNoRecordingsUntilTheFirstChunkIsWritten) {
    // Each CardImage or SparseFile lives in an inner scope that closes before LoadSource opens the
    // same path.
    TempDir dir;
    const auto path = (dir / "fresh.img").string();
    { CardImage card(path, 4); }
    // A card holding only its formatted layout loads without a first entry and reports
    // NoRecordings rather than a parse failure.
    auto l = LoadSource(path, true);
    EXPECT_EQ(l->first, nullptr);
    EXPECT_EQ(l->index.Result().status, IndexStatus::NoRecordings);
    EXPECT_TRUE(l->index.Entries().empty());

    // The recorder began slot 0 and lost power before writing its entry.
    {
        CardImage card(path, 4);
        // Five chunks with sequences 1..5, one second apart, are written into block 0 while slot 0
        // has no entry. The loader must rebuild slot 0 from these chunks alone.
        card.file.Chunks(CardImage::Block(0), 1, 5, kT0, card.cardId, 1);
    }
    l = LoadSource(path, true);
    ASSERT_NE(l->first, nullptr);
    const IndexEntry& e = *l->first->entry;
    EXPECT_EQ(e.Sequence(), 1u);
    EXPECT_EQ(e.FirstChunk(), 1u);
    EXPECT_EQ(e.LastChunk(), 5u);
    // Rebuilt and StartFlag are both set on an entry made from chunks. Its end time is kT0+4, the
    // time of the fifth chunk.
    EXPECT_EQ(e.Rebuilt(), 1);
    EXPECT_EQ(e.StartFlag(), 1);
    EXPECT_EQ(*e.Seconds(entry_off::kEndTime), test::UtcSeconds(kT0) + 4);
    EXPECT_EQ(l->first->dataPosition, CardImage::Block(0));
    // The rebuilt entry still reports slot 0's table position, although nothing was ever written
    // there.
    EXPECT_EQ(l->first->entryPosition, 0x8000000u);
}

TEST(MediumIndex, SlotWithoutMagicMakesACardUnreadableButIsSkippedInABackupFile) {
    TempDir dir;
    const auto cardPath = (dir / "card.img").string();
    {
        CardImage card(cardPath, 4);
        card.Entry(0, Block(1, 1, 1024));
        // Slot 2's table record is overwritten with a blank record, so it has no magic. Slot
        // records lie 512 bytes apart from 0x8000000.
        card.file.Put(0x8000000 + 2 * 512, test::Record{});
    }
    auto l = LoadSource(cardPath, true);
    EXPECT_EQ(l->first, nullptr);
    // On a card the blank slot fails the whole table, and the detail names the slot so the user
    // can find it.
    EXPECT_EQ(l->index.Result().status, IndexStatus::TableParseFailed);
    EXPECT_NE(l->index.Result().detail.find("slot 2"), std::string::npos);

    const auto sdPath = (dir / "b.sd").string();
    {
        test::SparseFile sd(sdPath);
        sd.Size(0x2000000 + 3 * 0x1000000ULL);
        // In a backup file the slots start at offset 0, 512 bytes apart. The blank record sits
        // between two valid entries.
        sd.Put(0, test::MakeEntry(Block(1, 1, 1024)));
        sd.Put(512, test::Record{});
        sd.Put(1024, test::MakeEntry(Block(2, 1025, 2048)));
    }
    l = LoadSource(sdPath, false);
    ASSERT_NE(l->first, nullptr);
    EXPECT_THAT(l->Sequences(), ElementsAre(1u, 2u));
    // Sequence 2 sits in slot 2, so its data lies at 0x2000000 + 2 * 0x1000000. Data positions
    // follow the slot index, not the count of valid entries before it.
    EXPECT_EQ(l->Listed(2).dataPosition, 0x2000000 + 2 * 0x1000000ULL);
}

TEST(MediumIndex, HeaderCopies) {
    TempDir dir;
    const auto path = (dir / "card.img").string();
    {
        // Copies with different ids: copy B is taken whole, so only entries of B's id count.
        CardImage card(path, 4, 0x1111);
        // The copy at 0x7000000 is replaced by a valid header carrying id 0x2222. The card was
        // made with id 0x1111.
        card.file.Put(0x7000000, test::MakeHeader(4, 0x2222));
        EntrySpec a = Block(1, 1, 1024);
        a.cardId = 0x1111;
        EntrySpec b = Block(2, 1025, 2048, 1024);
        b.cardId = 0x2222;
        // Entry a carries the other copy's id. Because it is missing from the result, entries are
        // filtered by the id of the header that was chosen.
        card.Entry(0, a);
        card.Entry(1, b);
    }
    auto l = LoadSource(path, true);
    ASSERT_NE(l->first, nullptr);
    EXPECT_EQ(l->index.Header().CardId(), 0x2222u);
    EXPECT_THAT(l->Sequences(), ElementsAre(2u));

    // A damaged copy makes the card unreadable, whichever it is.
    for (const std::uint64_t copy : {0x6000000ULL, 0x7000000ULL}) {
        {
            // Each pass first rebuilds a fresh card and then damages exactly one copy. A load that
            // succeeds on one offset therefore cannot hide a failure on the other.
            CardImage card(path, 4);
            test::Record bad = test::MakeHeader(4, 0x1234);
            bad[100] = 1;  // checksum no longer matches
            card.file.Put(copy, bad);
        }
        l = LoadSource(path, true);
        // The offset is streamed into the failure message, so a broken case shows which copy it
        // was.
        EXPECT_EQ(l->index.Result().status, IndexStatus::HeaderInvalid) << copy;
    }
}

TEST(MediumIndex, PowerLossRebuildsTheNewestEntryFromItsBlock) {
    TempDir dir;
    const auto path = (dir / "card.img").string();
    {
        CardImage card(path, 4);
        card.Entry(0, Block(1, 1, 1024));
        // Slot 1 holds an open entry (last 0) starting at chunk 1025. Its end must come from the
        // trailers in block 1.
        card.Entry(1, Block(2, 1025, 0, 1024));
        // 20 chunks, every one with an event: a plain push first, then a protected G-sensor
        // event (class 1), then a protected push that must not change the class again.
        for (std::uint32_t k = 0; k < 20; ++k) {
            test::TrailerSpec t;
            t.sequence = 1025 + k;
            t.time = test::Plus(kT0, 1024 + k);
            t.eventType = k == 3 ? 1 : 2;
            t.protect = k >= 3 ? 1 : 0;
            // Chunks follow each other every 0x4000 bytes, and each chunk's trailer is written
            // 0x3E00 bytes into it.
            card.file.Put(CardImage::Block(1) + k * 0x4000ULL + 0x3E00, test::MakeTrailer(t));
        }
    }
    auto l = LoadSource(path, true);
    ASSERT_NE(l->first, nullptr);
    EXPECT_THAT(l->Sequences(), ElementsAre(1u, 2u));
    const IndexEntry& e = l->BySequence(2);
    // Twenty trailers starting at 1025 put the last chunk at 1025 + 19 = 1044. The end time is the
    // last trailer's time, kT0+1024+19.
    EXPECT_EQ(e.LastChunk(), 1044u);
    EXPECT_EQ(*e.Seconds(entry_off::kEndTime), test::UtcSeconds(kT0) + 1024 + 19);
    EXPECT_EQ(e.Rebuilt(), 1);
    // The class is set by the first protected event (chunk 3, type 1). The later protected pushes
    // leave it unchanged.
    EXPECT_EQ(e.Class(), kClassGsensor);
    ASSERT_EQ(e.EventCount(), 16);  // the 17th and later events are dropped
    EXPECT_EQ(e.Event(0).type, 2);
    EXPECT_EQ(e.Event(3).type, 1);
    // Event 15 is the chunk 1025 + 15 = 1040. Events keep chunk order up to the cap.
    EXPECT_EQ(e.Event(15).chunk, 1025u + 15);
    // Only the open entry is rebuilt. The sealed entry in slot 0 keeps its recorded last chunk.
    EXPECT_EQ(l->BySequence(1).LastChunk(), 1024u);

    // Nothing valid in the block: the start becomes the end.
    {
        // The reopened card gets the same two entries but no trailers in block 1. The second load
        // relies on those trailers being gone.
        CardImage card(path, 4);
        card.Entry(0, Block(1, 1, 1024));
        card.Entry(1, Block(2, 1025, 0, 1024));
    }
    l = LoadSource(path, true);
    ASSERT_NE(l->first, nullptr);
    const IndexEntry& f = l->BySequence(2);
    // With no trailer to read, the last chunk falls back to the first chunk, 1025, and the end
    // time to the start time.
    EXPECT_EQ(f.LastChunk(), 1025u);
    EXPECT_EQ(*f.Seconds(entry_off::kEndTime), *f.Seconds(entry_off::kStartTime));
    EXPECT_EQ(f.Rebuilt(), 1);
}

TEST(MediumIndex, TableBNewerThanAIsUsed) {
    TempDir dir;
    const auto path = (dir / "card.img").string();
    {
        CardImage card(path, 4);
        card.Entry(0, Block(1, 1, 1024));
        card.Entry(1, Block(2, 1025, 2048, 1024));
        // Sequence 3 exists only in table B. B holds the newest entry, so B is chosen and all
        // three sequences are listed.
        card.EntryB(2, Block(3, 2049, 3072, 2048));
    }
    auto l = LoadSource(path, true);
    ASSERT_NE(l->first, nullptr);
    EXPECT_EQ(l->index.TableUsed(), 'B');
    EXPECT_THAT(l->Sequences(), ElementsAre(1u, 2u, 3u));

    // An empty table A also falls back to B; an older B is ignored.
    {
        // A's newest sequence is 9 and B's newest is 8, so A is used. B's entries are not merged
        // in, not even sequence 1, which A lacks.
        CardImage card(path, 4);
        card.EntryB(0, Block(1, 1, 1024));
        card.EntryA(3, Block(9, 1, 1024));
        card.EntryB(3, Block(8, 1, 1024));
    }
    l = LoadSource(path, true);
    EXPECT_EQ(l->index.TableUsed(), 'A');
    EXPECT_THAT(l->Sequences(), ElementsAre(9u));
}

TEST(MediumIndex, RingWrapSplitsTheOldestBlockBetweenNewAndOldRecording) {
    TempDir dir;
    const auto path = (dir / "card.img").string();
    {
        CardImage card(path, 4);
        // Slots 0 to 3 hold sequences 5, 6, 3, 4. Slot 2 holds the oldest recording, sequence 3,
        // so it is the block the ring wraps into.
        card.Entry(0, Block(5, 4097, 5120, 4096));
        card.Entry(1, Block(6, 5121, 6144, 5120));
        EntrySpec oldest = Block(3, 2049, 3072, 2048);
        // Events are given as chunk, time, type. Chunk 2060 lies in the part of block 2 that gets
        // overwritten; chunk 2500 lies in the part that survives.
        oldest.events = {{2060, test::Plus(kT0, 2059), 2}, {2500, test::Plus(kT0, 2499), 1}};
        card.Entry(2, oldest);
        card.Entry(3, Block(4, 3073, 4096, 3072));
        // Block 2: 100 chunks of the new recording, then what remains of the old one.
        card.file.Chunks(CardImage::Block(2), 6145, 100, test::Plus(kT0, 9000), card.cardId);
        card.file.Chunks(CardImage::Block(2) + 100 * 0x4000ULL, 2149, 924, test::Plus(kT0, 2148),
                         card.cardId);
    }
    auto l = LoadSource(path, true);
    ASSERT_NE(l->first, nullptr);
    // The new recording gets sequence 7, one above the highest listed sequence, 6, and is listed
    // in slot 2.
    EXPECT_THAT(l->Sequences(), ElementsAre(3u, 4u, 5u, 6u, 7u));
    const ListedEntry& fresh = l->Listed(7);
    EXPECT_EQ(fresh.slot, 2u);
    EXPECT_EQ(fresh.entry->FirstChunk(), 6145u);
    EXPECT_EQ(fresh.entry->LastChunk(), 6244u);
    EXPECT_EQ(fresh.dataPosition, CardImage::Block(2));
    const ListedEntry& old = l->Listed(3);
    // The old entry is trimmed to its surviving chunks, 2149..3072. It takes its start time from
    // chunk 2149 (kT0+2148) and its data position from 100 chunks into the block.
    EXPECT_EQ(old.entry->FirstChunk(), 2149u);
    EXPECT_EQ(old.entry->LastChunk(), 3072u);
    EXPECT_EQ(*old.entry->Seconds(entry_off::kStartTime), test::UtcSeconds(kT0) + 2148);
    EXPECT_EQ(old.dataPosition, CardImage::Block(2) + 100 * 0x4000ULL);
    ASSERT_EQ(old.entry->EventCount(), 1);  // the event in the overwritten part is gone
    EXPECT_EQ(old.entry->Event(0).chunk, 2500u);
    // Chunk k of the old entry is still where its sequence says.
    EXPECT_EQ(CMediumIndex::ChunkPosition(old, 0), CardImage::Block(2) + 100 * 0x4000ULL);
}

TEST(MediumIndex, ANewRecordingThatFillsTwoBlocksDropsTheOverwrittenOldest) {
    TempDir dir;
    const auto path = (dir / "card.img").string();
    {
        CardImage card(path, 4);
        card.Entry(0, Block(3, 2049, 3072, 2048));
        card.Entry(1, Block(4, 3073, 4096, 3072));
        // Slot 2 holds sequence 1, the oldest. The new chunks start at block 2 with sequence 4097,
        // one past the highest existing chunk, 4096.
        card.Entry(2, Block(1, 1, 1024));
        card.Entry(3, Block(2, 1025, 2048, 1024));
        card.file.Chunks(CardImage::Block(2), 4097, 2048, test::Plus(kT0, 5000), card.cardId);
    }
    auto l = LoadSource(path, true);
    ASSERT_NE(l->first, nullptr);
    // Sequence 1, whose slot the new recording took, is no longer listed. The new entry becomes
    // sequence 5.
    EXPECT_THAT(l->Sequences(), ElementsAre(2u, 3u, 4u, 5u));
    // 2048 chunks from 4097 put the rebuilt end at 6144.
    EXPECT_EQ(l->BySequence(5).LastChunk(), 4097u + 2047);
    EXPECT_EQ(l->Listed(5).slot, 2u);
}

TEST(MediumIndex, AnOpenEntryEndsWhereItsDirectSuccessorStarts) {
    // Slot order 5, 3 (open), 4: entry 3 must end before 4, not stretch over it up to 5.
    TempDir dir;
    const auto path = (dir / "b.sd").string();
    {
        test::SparseFile f(path);
        f.Size(0x2000000 + 3 * 0x1000000ULL);
        f.Put(0, test::MakeEntry(Block(5, 3000, 3100, 300)));
        // Entry 3 is open (last 0) and starts at chunk 1000. Its successor by sequence, 4, starts
        // at chunk 2000 at kT0+200.
        f.Put(512, test::MakeEntry(Block(3, 1000, 0, 100)));
        f.Put(1024, test::MakeEntry(Block(4, 2000, 2100, 200)));
    }
    auto l = LoadSource(path, false);
    ASSERT_NE(l->first, nullptr);
    // It ends one chunk before 4's first chunk, 1999. Its end time is exactly 4's start time,
    // kT0+200.
    EXPECT_EQ(l->BySequence(3).LastChunk(), 1999u);
    EXPECT_EQ(*l->BySequence(3).Seconds(entry_off::kEndTime), test::UtcSeconds(kT0) + 200);
}

TEST(MediumIndex, IndexFileReadsItsBlocksFromPartFiles) {
    TempDir dir;
    std::filesystem::create_directories(dir / "dcim");
    const auto idx = (dir / "rec.idx").string();
    {
        test::SparseFile f(idx);
        // The index file holds table records at 0x2000000 and carries no block data itself. Chunk
        // data is read from the numbered .raw files under dcim.
        f.Size(0xA000000 + 8192 * 512ULL);
        EntrySpec a = Block(1, 1, 2);
        a.cardId = 0x77;
        EntrySpec b = Block(2, 3, 0, 10);
        b.cardId = 0x77;
        f.Put(0x2000000, test::MakeEntry(a));
        // Slot 70's entry is open, so its end can only come from the chunks in part file 2.
        f.Put(0x2000000 + 70 * 512ULL, test::MakeEntry(b));
        // Slot 0 lies in part file 1 at 0; slot 70 in part file 2 at 6 * 16 MiB.
        test::SparseFile p1((dir / "dcim" / "00000001.raw").string());
        p1.Chunks(0, 1, 2, kT0, 0x77);
        test::SparseFile p2((dir / "dcim" / "00000002.raw").string());
        // Seven chunks from sequence 3 put the rebuilt last chunk at 3 + 7 - 1 = 9.
        p2.Chunks(0x6000000, 3, 7, test::Plus(kT0, 10), 0x77);
    }
    auto l = LoadSource(idx, false);
    ASSERT_NE(l->first, nullptr) << l->index.Result().detail;
    EXPECT_EQ(l->index.CardId(), 0x77u);
    EXPECT_THAT(l->Sequences(), ElementsAre(1u, 2u));
    EXPECT_EQ(l->BySequence(2).LastChunk(), 9u);  // rebuilt through the part-file mapping
    // Data positions stay in the index's own address space, 0x2000000 + slot * 0x1000000, even
    // though the bytes live in a part file.
    EXPECT_EQ(l->Listed(2).dataPosition, 0x2000000 + 70 * 0x1000000ULL);

    AlignedBuffer chunk(kChunkSize);
    // Chunk 1 of entry 1 is sequence 2. The sequence is read as a big-endian word 4 bytes into the
    // chunk's trailer.
    ASSERT_TRUE(l->index.ReadChunk(CMediumIndex::ChunkPosition(l->Listed(1), 1), chunk.data()));
    EXPECT_EQ(ReadBe32(chunk.data() + kTrailerOffset + 4), 2u);
    // This position maps to a part file that does not exist. The read fails and must not create
    // that file.
    EXPECT_FALSE(l->index.ReadChunk(0x2000000 + 200 * 0x1000000ULL, chunk.data()));  // no part file 4
    EXPECT_FALSE(std::filesystem::exists(dir / "dcim" / "00000004.raw"));            // and none was created

    // Loading again reads the index file, not the part file the reader last held.
    ASSERT_TRUE(l->index.ReadChunk(CMediumIndex::ChunkPosition(l->Listed(1), 0), chunk.data()));
    // The reader still holds part file 1 from the read above. Load must reopen the index file
    // itself, or it would parse chunk data as table records.
    ASSERT_NE(l->index.Load(ClassifySource(idx)), nullptr) << l->index.Result().detail;
    EXPECT_EQ(l->index.Entries().size(), 2u);
}

TEST(MediumIndex, BackupAndStreamFilesSkipInvalidEntriesAndSortBySequence) {
    TempDir dir;
    // Backup (.sd) and stream (.ts) files must behave the same, so both run through identical
    // content.
    for (const char* name : {"b.sd", "s.ts"}) {
        const auto path = (dir / name).string();
        {
            test::SparseFile f(path);
            f.Size(0x2000000 + 4 * 0x1000000ULL);
            f.Put(0, test::MakeEntry(Block(5, 3000, 3100, 500)));
            EntrySpec bad = Block(4, 2000, 2100, 400);
            bad.sealed = false;
            // An unsealed entry in slot 1 is skipped entirely. Neither sequence 4 nor its data
            // appears.
            f.Put(512, test::MakeEntry(bad));
            EntrySpec other = Block(3, 1000, 0, 100);  // another card's id: files do not care
            other.cardId = 0x9999;
            f.Put(1024, test::MakeEntry(other));
        }
        auto l = LoadSource(path, false);
        ASSERT_NE(l->first, nullptr) << name;
        // Slot order is 5, (skipped), 3, but the list is sorted by sequence, and each data
        // position still follows the slot.
        EXPECT_THAT(l->Sequences(), ElementsAre(3u, 5u)) << name;
        EXPECT_EQ(l->Listed(3).dataPosition, 0x2000000 + 2 * 0x1000000ULL);
        EXPECT_EQ(l->Listed(5).dataPosition, 0x2000000u);
        // A missing end is taken from the next entry.
        EXPECT_EQ(l->BySequence(3).LastChunk(), 2999u);
        EXPECT_EQ(*l->BySequence(3).Seconds(entry_off::kEndTime), test::UtcSeconds(kT0) + 500);
        EXPECT_EQ(l->index.Next(l->first)->entry->Sequence(), 5u);
        // Next walks the sorted list and returns null after the last entry.
        EXPECT_EQ(l->index.Next(l->index.Next(l->first)), nullptr);
    }
    const auto empty = (dir / "empty.sd").string();
    {
        test::SparseFile f(empty);
        // A file no larger than the data start holds no table records, so it gives NoRecordings.
        f.Size(0x2000000);
    }
    auto l = LoadSource(empty, false);
    EXPECT_EQ(l->index.Result().status, IndexStatus::NoRecordings);
    // A path that does not exist is reported as OpenFailed, distinct from an empty medium.
    l = LoadSource((dir / "missing.sd").string(), false);
    EXPECT_EQ(l->index.Result().status, IndexStatus::OpenFailed);
}

}  // namespace
}  // namespace vembra
