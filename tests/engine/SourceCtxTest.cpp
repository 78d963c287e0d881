// The reader thread of the source context over real backup files and card images written
// byte by byte by the storage fixtures. The splitters are watched through the context's
// hooks, so these tests see exactly which chunks the reader hands on, when it flushes the
// pipeline and when it reports the end.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <mutex>
#include <thread>

#include "../storage/CardFixture.h"
#include "engine/CSourceBoxCtx.h"
#include "storage/DriveTable.h"
#include "support/TempDir.h"

namespace vembra {
namespace {

using test::Clock;
using test::EntrySpec;
using test::Plus;
using test::Record;
using test::SparseFile;
using test::TrailerSpec;
using test::UtcSeconds;

constexpr std::uint32_t kCard = 0x1234;
const Clock kT0{2016, 5, 1, 10, 0, 0};

struct Step {
    char kind;          // 'D' delivered, 'R' all splitters reset, 'G' resync after lost chunks,
                        // 'L' camera lost, 'E' end markers
    std::uint32_t seq;  // chunk sequence for 'D' and 'L', channel mask for 'G'
};

class TracingCtx : public CSourceBoxCtx {
public:
    using CSourceBoxCtx::CSourceBoxCtx;
    ~TracingCtx() override { Stop(-1); }

    std::vector<Step> Steps() const {
        std::lock_guard lock(m_mutex);
        return m_steps;
    }
    std::vector<std::uint32_t> Delivered() const {
        std::vector<std::uint32_t> out;
        for (const Step& s : Steps())
            if (s.kind == 'D') out.push_back(s.seq);
        return out;
    }
    int Count(char kind) const {
        int n = 0;
        for (const Step& s : Steps()) n += s.kind == kind;
        return n;
    }
    void Clear() {
        std::lock_guard lock(m_mutex);
        m_steps.clear();
    }

protected:
    bool DeliverChunk(int, const std::uint8_t*, const ChunkTrailer& rec, std::uint8_t*, int,
                      double) override {
        Log({'D', rec.Sequence()});
        return true;
    }
    void ResetAllSplitters(double) override { Log({'R', 0}); }
    void ResyncSplitters(std::uint8_t channels, double) override { Log({'G', channels}); }
    bool CameraLost(int channel, double) override {
        Log({'L', static_cast<std::uint32_t>(channel)});
        return true;
    }
    void QueueEndMarkers() override { Log({'E', 0}); }

private:
    void Log(Step s) {
        std::lock_guard lock(m_mutex);
        m_steps.push_back(s);
    }
    mutable std::mutex m_mutex;
    std::vector<Step> m_steps;
};

class RecordingSink : public INotifySink {
public:
    void Post(std::uint32_t message, std::int64_t value) override {
        std::lock_guard lock(m);
        posts.emplace_back(message, value);
    }
    bool Has(std::uint32_t message, std::int64_t value) {
        std::lock_guard lock(m);
        for (auto& p : posts)
            if (p.first == message && p.second == value) return true;
        return false;
    }
    std::mutex m;
    std::vector<std::pair<std::uint32_t, std::int64_t>> posts;
};

template <class Pred>
bool WaitFor(Pred pred, int ms = 5000) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (!pred()) {
        if (std::chrono::steady_clock::now() > until) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

// One block of a fixture: an entry and its chunks (sequence first + j, one second apart).
struct BlockSpec {
    std::uint32_t sequence;
    std::uint32_t first;
    std::uint32_t count;
    Clock start;
    std::vector<std::uint32_t> missing{};  // chunk indexes left without a trailer
    std::uint32_t lastOverride = 0;        // entry's last chunk when not first + count - 1
    std::vector<test::EventSpec> events{};
    std::vector<std::uint32_t> noVideo{};  // chunk indexes whose trailer says "no picture"
    std::vector<std::uint32_t> damaged{};  // chunk indexes whose trailer fails its checksum
    int endBeyond = 0;                     // seconds the entry's end time claims past its last chunk
    std::uint32_t perSecond = 1;           // chunks closed in each second
};

EntrySpec EntryFor(const BlockSpec& b) {
    EntrySpec e;
    e.sequence = b.sequence;
    e.first = b.first;
    e.last = b.lastOverride ? b.lastOverride : b.first + b.count - 1;
    e.start = b.start;
    e.end = Plus(b.start, static_cast<int>((b.count - 1) / b.perSecond) + b.endBeyond);
    e.cardId = kCard;
    e.events = b.events;
    return e;
}

void WriteChunks(SparseFile& f, std::uint64_t base, const BlockSpec& b) {
    for (std::uint32_t j = 0; j < b.count; ++j) {
        if (std::find(b.missing.begin(), b.missing.end(), j) != b.missing.end()) continue;
        TrailerSpec t;
        t.sequence = b.first + j;
        t.time = Plus(b.start, static_cast<int>(j / b.perSecond));
        t.channel = static_cast<std::uint8_t>(j % 2);
        t.cardId = kCard;
        Record r = test::MakeTrailer(t);
        if (std::find(b.noVideo.begin(), b.noVideo.end(), j) != b.noVideo.end()) {
            r[24] = 1;
            test::Seal(r);
        }
        if (std::find(b.damaged.begin(), b.damaged.end(), j) != b.damaged.end()) r[100] ^= 0x40;
        // A payload byte that identifies the chunk in copies.
        Record p{};
        p[0] = static_cast<std::uint8_t>(t.sequence);
        p[1] = 0xC5;
        f.Put(base + j * 0x4000ULL, p);
        f.Put(base + j * 0x4000ULL + 0x3E00, r);
    }
}

// A backup file (".sd") holding the blocks in slot order.
std::string MakeBackup(const test::TempDir& dir, const std::string& name,
                       const std::vector<BlockSpec>& blocks) {
    const std::string path = (dir / name).string();
    SparseFile f(path);
    for (std::size_t k = 0; k < blocks.size(); ++k) {
        f.Put(k * 512, test::MakeEntry(EntryFor(blocks[k])));
        WriteChunks(f, 0x2000000ULL + k * 0x1000000ULL, blocks[k]);
    }
    f.Size(0x2000000ULL + blocks.size() * 0x1000000ULL);
    return path;
}

// Counts the engine-side resets of the channel pipelines (audio queues and pacers).
struct CountingHost : CSourceHostBase {
    void ResetChannelPipelines() override { ++pipelineResets; }
    void ClearSeekTarget(std::int64_t target) override {
        if (onClear) onClear();
        CSourceHostBase::ClearSeekTarget(target);
    }
    std::atomic<int> pipelineResets{0};
    std::function<void()> onClear;  // on the reader thread, before a seek target is cleared
};

struct Fixture {
    CountingHost host;
    TracingCtx ctx{host};
    RecordingSink sink;

    explicit Fixture(const std::string& address) {
        host.playing = true;
        ctx.SetNotifySink(&sink);
        ctx.SetSource(ClassifySource(address));
    }
    const ListedEntry* Entry(std::uint32_t sequence) {
        if (!ctx.FirstEntry()) return nullptr;
        for (const ListedEntry& e : ctx.AllEntries())
            if (e.entry->Sequence() == sequence) return &e;
        return nullptr;
    }
};

std::vector<std::uint32_t> Range(std::uint32_t from, std::uint32_t to) {
    std::vector<std::uint32_t> v;
    for (std::uint32_t s = from; s <= to; ++s) v.push_back(s);
    return v;
}

std::vector<std::uint32_t> Descending(std::uint32_t from, std::uint32_t to) {
    std::vector<std::uint32_t> v;
    for (std::uint32_t s = from; s >= to && s > 0; --s) v.push_back(s);
    return v;
}

std::vector<const ListedEntry*> AllOf(CSourceBoxCtx& ctx) {
    std::vector<const ListedEntry*> out;
    for (const ListedEntry& e : ctx.AllEntries()) out.push_back(&e);
    return out;
}

TEST(SourceCtx, ForwardPlayWalksEntriesInOrderAndWaitsAtTheEnd) {
    test::TempDir dir;
    const Clock t1 = Plus(kT0, 100);
    Fixture f(MakeBackup(dir, "a.sd", {{5, 100, 6, kT0}, {6, 106, 4, t1}}));
    ASSERT_TRUE(f.ctx.Play(f.Entry(5), 0));
    ASSERT_TRUE(WaitFor([&] { return f.ctx.AtEnd(); }));
    auto want = Range(100, 109);
    EXPECT_EQ(f.ctx.Delivered(), want);
    // The first chunk is a jump; the next entry continues the sequence: one reset only.
    EXPECT_EQ(f.ctx.Count('R'), 1);
    EXPECT_EQ(f.ctx.Count('E'), 1);
    EXPECT_EQ(f.host.currentTime.load(), UtcSeconds(kT0));
    EXPECT_EQ(f.ctx.CurrentEntrySequence(), 6u);
    // Without a reader thread the current data record reads as none.
    ASSERT_TRUE(f.ctx.Stop(1000));
    std::uint8_t rec[512];
    EXPECT_FALSE(f.ctx.CurrentDataRecord(rec));
}

TEST(SourceCtx, StartEventNumberStartsAtTheEventChunkOrAtZeroWhenTheSlotIsEmpty) {
    test::TempDir dir;
    BlockSpec b{1, 50, 8, kT0};
    b.events = {{55, Plus(kT0, 5), 1}};
    const std::string path = MakeBackup(dir, "e.sd", {b});
    for (int event : {1, 2}) {
        Fixture f(path);
        ASSERT_TRUE(f.ctx.Play(f.Entry(1), event));
        ASSERT_TRUE(WaitFor([&] { return f.ctx.AtEnd(); }));
        EXPECT_EQ(f.ctx.Delivered(), event == 1 ? Range(55, 57) : Range(50, 57)) << "event " << event;
    }
}

TEST(SourceCtx, LostChunksWhileReadingOnResyncOnlyTheStreamsTheyBelongedTo) {
    // Chunks alternate between channels 0 and 1. A chunk without a trailer cannot be charged
    // to a channel, so every stream gives up its partial unit; a trailer that only fails its
    // checksum still names its channel. Nothing queued is flushed and the time stays.
    struct Case {
        const char* name;
        std::vector<std::uint32_t> missing, damaged;
        double speed;
        std::vector<Step> want;
    };
    const std::vector<Case> cases{
        {"missing",
         {3, 4},
         {},
         1.0,
         {{'R', 0},
          {'D', 200},
          {'D', 201},
          {'D', 202},
          {'G', 0xFF},
          {'D', 205},
          {'D', 206},
          {'D', 207},
          {'E', 0}}},
        {"damaged",
         {},
         {3},
         1.0,
         {{'R', 0},
          {'D', 200},
          {'D', 201},
          {'D', 202},
          {'G', 0x02},
          {'D', 204},
          {'D', 205},
          {'D', 206},
          {'D', 207},
          {'E', 0}}},
        {"damaged backward",
         {},
         {4},
         -1.0,
         {{'R', 0},
          {'D', 207},
          {'D', 206},
          {'D', 205},
          {'G', 0x01},
          {'D', 203},
          {'D', 202},
          {'D', 201},
          {'D', 200},
          {'E', 0}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test::TempDir dir;
        BlockSpec b{1, 200, 8, kT0};
        b.missing = c.missing;
        b.damaged = c.damaged;
        // Backward play starts at the last chunk through an event there.
        if (c.speed < 0) b.events = {{207, Plus(kT0, 7), 1}};
        Fixture f(MakeBackup(dir, "g.sd", {b}));
        f.host.speed = c.speed;
        ASSERT_TRUE(f.ctx.Play(nullptr, c.speed < 0 ? 1 : 0));
        ASSERT_TRUE(WaitFor([&] { return f.ctx.AtEnd(); }));
        const auto steps = f.ctx.Steps();
        ASSERT_EQ(steps.size(), c.want.size());
        for (std::size_t i = 0; i < steps.size(); ++i) {
            EXPECT_EQ(steps[i].kind, c.want[i].kind) << i;
            EXPECT_EQ(steps[i].seq, c.want[i].seq) << i;
        }
        EXPECT_EQ(f.host.currentTime.load(), UtcSeconds(Plus(kT0, c.speed < 0 ? 7 : 0)));
    }
}

TEST(SourceCtx, GapAfterASeekOrBetweenRecordingsStillFlushes) {
    // Entry 1 loses its last chunk; entry 2 does not continue its sequences.
    test::TempDir dir;
    BlockSpec a{1, 200, 4, kT0};
    a.damaged = {3};
    Fixture f(MakeBackup(dir, "j.sd", {a, {2, 300, 4, Plus(kT0, 4)}}));
    ASSERT_TRUE(f.ctx.Play(nullptr, 0));
    ASSERT_TRUE(WaitFor([&] { return f.ctx.AtEnd(); }));
    EXPECT_EQ(f.ctx.Count('G'), 0);
    EXPECT_EQ(f.ctx.Count('R'), 2);
}

TEST(SourceCtx, SeekBetweenEntriesIsAbandonedAndSeekAfterTheEndResumes) {
    test::TempDir dir;
    const Clock t1 = Plus(kT0, 100);
    Fixture f(MakeBackup(dir, "s.sd", {{1, 10, 10, kT0}, {2, 30, 10, t1}}));
    ASSERT_TRUE(f.ctx.Play(nullptr, 0));
    ASSERT_TRUE(WaitFor([&] { return f.ctx.AtEnd(); }));

    // Between the first entry's end (t0+9) and the second's start (t0+100): abandoned.
    f.ctx.Clear();
    f.host.seekTarget = UtcSeconds(Plus(kT0, 50));
    ASSERT_TRUE(
        WaitFor([&] { return f.host.seekTarget.load() == 0 && f.ctx.AtEnd() && f.ctx.Count('E') > 0; }));
    for (std::uint32_t s : f.ctx.Delivered()) EXPECT_GE(s, 30u) << "nothing of the first entry is read";
    EXPECT_EQ(f.host.pipelineResets.load(), 0);

    // An earlier time inside the first entry: reading resumes there without a new play.
    f.ctx.Clear();
    f.host.seekTarget = UtcSeconds(Plus(kT0, 4));
    ASSERT_TRUE(
        WaitFor([&] { return f.host.seekTarget.load() == 0 && f.ctx.AtEnd() && f.ctx.Count('E') > 0; }));
    const auto got = f.ctx.Delivered();
    std::vector<std::uint32_t> want = Range(14, 19);
    const auto second = Range(30, 39);
    want.insert(want.end(), second.begin(), second.end());
    EXPECT_EQ(got, want);
    EXPECT_EQ(f.ctx.Steps().front().kind, 'R');
    EXPECT_EQ(f.host.pipelineResets.load(), 1) << "moving to another entry flushes the channels";
    // The last jump, into the second entry, set the playback time.
    EXPECT_EQ(f.host.currentTime.load(), UtcSeconds(t1));

    // A seek inside the last entry while waiting at its end: searched backwards, chunk by chunk.
    f.ctx.Clear();
    f.host.seekTarget = UtcSeconds(Plus(t1, 7));
    ASSERT_TRUE(
        WaitFor([&] { return f.host.seekTarget.load() == 0 && f.ctx.AtEnd() && f.ctx.Count('E') > 0; }));
    EXPECT_EQ(f.ctx.Delivered(), Range(37, 39));
}

TEST(SourceCtx, SeekInsideAnEntryLandsOnTheSecondSoughtFromEitherSide) {
    // Four chunks a second: chunks 12-15 (sequences 112-115) were closed at t0+3. Reading
    // forwards goes on from the first of them, backwards from the last, wherever the reader was.
    struct Case {
        const char* what;
        double speed;
        bool fromEnd;  // the reader waits at the end of the recordings (else at their start)
        std::vector<std::uint32_t> damaged;
        std::uint32_t first;  // first chunk delivered after the seek
    };
    const Case cases[] = {
        {"forwards, from later", 1.0, true, {}, 112},
        {"forwards, from earlier", 1.0, false, {}, 112},
        {"backwards, from later", -1.0, true, {}, 115},
        {"backwards, from earlier", -1.0, false, {}, 115},
        // Chunks the search would look at are damaged: the ones after them stand in.
        {"forwards, damaged chunks on the way", 1.0, true, {20, 21}, 112},
        {"backwards, damaged chunks on the way", -1.0, false, {20, 9}, 115},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        test::TempDir dir;
        BlockSpec b{1, 100, 40, kT0};
        b.perSecond = 4;
        b.damaged = c.damaged;
        std::atomic<int> resetsAtClear{-1};  // outlives the reader thread
        Fixture f(MakeBackup(dir, "l.sd", {b}));
        f.host.speed = c.fromEnd ? 1.0 : -1.0;
        ASSERT_TRUE(f.ctx.Play(nullptr, 0));
        ASSERT_TRUE(WaitFor([&] { return f.ctx.AtEnd(); }));
        f.host.speed = c.speed;
        f.ctx.Clear();
        // The decoders take what is queued once the target is cleared: nothing from before
        // the seek may be left by then.
        f.host.onClear = [&] { resetsAtClear = f.ctx.Count('R'); };
        f.host.seekTarget = UtcSeconds(Plus(kT0, 3));
        ASSERT_TRUE(WaitFor([&] { return f.host.seekTarget.load() == 0 && !f.ctx.Delivered().empty(); }));
        EXPECT_EQ(f.ctx.Delivered().front(), c.first);
        EXPECT_GE(resetsAtClear.load(), 1);
        f.host.onClear = nullptr;
    }
}

TEST(SourceCtx, ASecondThatBeganInTheEntryBeforeIsSoughtFromThere) {
    // Entry 1 (sequences 100-109) ends in t0+2, where entry 2 (110-117) begins.
    for (const double speed : {1.0, -1.0}) {
        SCOPED_TRACE(speed);
        test::TempDir dir;
        BlockSpec a{1, 100, 10, kT0}, b{2, 110, 8, Plus(kT0, 2)};
        a.perSecond = b.perSecond = 4;
        Fixture f(MakeBackup(dir, "e.sd", {a, b}));
        ASSERT_TRUE(f.ctx.Play(nullptr, 0));
        ASSERT_TRUE(WaitFor([&] { return f.ctx.AtEnd(); }));
        f.host.speed = speed;
        f.ctx.Clear();
        f.host.seekTarget = UtcSeconds(Plus(kT0, 2));
        ASSERT_TRUE(WaitFor([&] { return f.host.seekTarget.load() == 0 && !f.ctx.Delivered().empty(); }));
        // Forwards from the second's first chunk, backwards from its last.
        EXPECT_EQ(f.ctx.Delivered().front(), speed > 0 ? 108u : 113u);
    }
}

TEST(SourceCtx, SeekPastAnEntrysLastChunkEndsInsteadOfBouncingBetweenEntries) {
    test::TempDir dir;
    BlockSpec a{1, 10, 5, kT0};
    a.endBeyond = 5;  // the entry claims t0+9, its chunks end at t0+4
    Fixture f(MakeBackup(dir, "p.sd", {a, {2, 30, 4, Plus(kT0, 100)}}));
    ASSERT_TRUE(f.ctx.Play(nullptr, 0));
    ASSERT_TRUE(WaitFor([&] { return f.ctx.AtEnd(); }));
    f.ctx.Clear();
    f.host.seekTarget = UtcSeconds(Plus(kT0, 7));
    ASSERT_TRUE(
        WaitFor([&] { return f.host.seekTarget.load() == 0 && f.ctx.AtEnd() && f.ctx.Count('E') > 0; }));
    EXPECT_EQ(f.ctx.Delivered(), Range(30, 33));
}

TEST(SourceCtx, BackwardPlayCrossesIntoThePreviousEntryAndStopsAtTheFirst) {
    // The card's first entry starts at chunk sequence 1: entered from above, it continues the
    // sequence like any other entry (nothing queued is flushed at the boundary).
    for (const std::uint32_t first : {10u, 1u}) {
        test::TempDir dir;
        Fixture f(MakeBackup(dir, "b.sd", {{1, first, 4, kT0}, {2, first + 4, 4, Plus(kT0, 4)}}));
        f.host.speed = -1.0;
        ASSERT_TRUE(f.ctx.Play(f.Entry(2), 0));
        ASSERT_TRUE(WaitFor([&] { return f.ctx.AtEnd(); }));
        // Chunk 0 of the second entry, then the first entry from its last chunk down.
        std::vector<std::uint32_t> want{first + 4};
        const auto down = Descending(first + 3, first);
        want.insert(want.end(), down.begin(), down.end());
        EXPECT_EQ(f.ctx.Delivered(), want) << "first chunk " << first;
        EXPECT_EQ(f.ctx.Count('R'), 1) << "first chunk " << first;
    }
}

TEST(SourceCtx, NoVideoChunkTellsItsChannelsSplitterInsteadOfDelivering) {
    test::TempDir dir;
    BlockSpec b{1, 10, 4, kT0};
    b.noVideo = {2};
    Fixture f(MakeBackup(dir, "n.sd", {b}));
    ASSERT_TRUE(f.ctx.Play(nullptr, 0));
    ASSERT_TRUE(WaitFor([&] { return f.ctx.AtEnd(); }));
    EXPECT_EQ(f.ctx.Delivered(), (std::vector<std::uint32_t>{10, 11, 13}));
    const auto steps = f.ctx.Steps();
    ASSERT_EQ(steps.size(), 6u);
    EXPECT_EQ(steps[3].kind, 'L');
    EXPECT_EQ(steps[3].seq, 0u);
    EXPECT_EQ(f.ctx.Count('R'), 1) << "a camera loss flushes nothing";
}

TEST(SourceCtx, UnreadableChunksAreSkippedNotReplayed) {
    // The entry promises 8 chunks but the file ends after the sixth: the last two reads fail.
    test::TempDir dir;
    BlockSpec b{1, 40, 8, kT0};
    b.count = 6;
    b.lastOverride = 47;
    const std::string path = MakeBackup(dir, "t.sd", {b});
    std::filesystem::resize_file(path, 0x2000000 + 6 * 0x4000);
    {
        Fixture f(path);
        const auto t0 = std::chrono::steady_clock::now();
        ASSERT_TRUE(f.ctx.Play(nullptr, 0));
        ASSERT_TRUE(WaitFor([&] { return f.ctx.AtEnd(); }));
        EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(2)) << "retries are bounded";
        EXPECT_EQ(f.ctx.Delivered(), Range(40, 45)) << "no chunk is delivered twice";
    }
    Fixture f(path);
    ASSERT_TRUE(f.ctx.FirstEntry());
    ASSERT_TRUE(f.ctx.StartEntryBackup((dir / "t-out.sd").string(), AllOf(f.ctx)));
    ASSERT_TRUE(WaitFor([&] { return !f.ctx.HasLiveThread(); }));
    EXPECT_EQ(f.ctx.LastBackupOutcome(), BackupOutcome::Completed);
    EXPECT_EQ(f.ctx.ChunksWritten(), 6u);
    EXPECT_EQ(f.ctx.ChunksSkipped(), 2u);
}

TEST(SourceCtx, PlayRefusesUnplayableKindsAndUnreadableMedia) {
    test::TempDir dir;
    for (const std::string& address : {std::string("clip.avi"), (dir / "missing.sd").string()}) {
        Fixture f(address);
        EXPECT_FALSE(f.ctx.Play(nullptr, 0)) << address;
        EXPECT_FALSE(f.ctx.HasLiveThread());
    }
}

// ---- Raw backups -------------------------------------------------------------------------

bool AllZero(const std::string& path, std::uint64_t from, std::uint64_t to) {
    for (std::uint64_t off = from; off < to; off += 512) {
        const Record r = test::ReadAt(path, off);
        for (auto b : r)
            if (b) return false;
    }
    return true;
}

TEST(SourceCtxBackup, CardBackupPacksThreeBlocksWithHeaderCopyAndHoles) {
    test::TempDir dir;
    const std::string card = (dir / "card.img").string();
    {
        test::CardImage img(card, 6, kCard);
        const std::vector<BlockSpec> blocks{
            {7, 300, 5, kT0}, {8, 305, 3, Plus(kT0, 5)}, {9, 308, 4, Plus(kT0, 8)}};
        for (std::uint32_t k = 0; k < 3; ++k) {
            // Slots 2, 3 and 4 of the card; the middle one loses chunk 1.
            BlockSpec b = blocks[k];
            if (k == 1) b.missing = {1};
            img.Entry(k + 2, EntryFor(b));
            WriteChunks(img.file, test::CardImage::Block(k + 2), b);
        }
    }
    const int drive = CDriveTable::Instance().Attach(card);
    Fixture f("car2://" + std::to_string(drive));
    ASSERT_TRUE(f.ctx.FirstEntry());
    const std::string out = (dir / "out.sd").string();
    ASSERT_TRUE(f.ctx.StartEntryBackup(out, AllOf(f.ctx)));
    ASSERT_TRUE(WaitFor([&] { return !f.ctx.BackupRunning() && !f.ctx.HasLiveThread(); }));
    EXPECT_EQ(f.ctx.LastBackupOutcome(), BackupOutcome::Completed);
    EXPECT_TRUE(f.sink.Has(kMsgEndOfStream, kBackupFinished));
    EXPECT_TRUE(f.sink.Has(kMsgDataUpdate, 0));
    EXPECT_FALSE(std::filesystem::exists(out + ".part"));

    // Entries at 0, 512, 1024 (big-endian, sealed), nothing else before the header copy.
    for (std::uint32_t k = 0; k < 3; ++k) {
        const Record e = test::ReadAt(out, k * 512);
        EXPECT_EQ(ReadBe32(e.data() + 4), 7 + k);
        EXPECT_TRUE(ChecksumMatches(e.data()));
    }
    EXPECT_TRUE(AllZero(out, 0x600, 0x1FFFC00));
    const Record header = test::ReadAt(out, 0x1FFFC00);
    EXPECT_EQ(LoadU32(header.data()), kCardHeaderMagic) << "host order copy of the card header";
    // Data slots: chunk j of slot k byte for byte, the invalid chunk a zero hole.
    EXPECT_EQ(test::ReadAt(out, 0x2000000)[0], 300 & 0xFF);
    EXPECT_EQ(test::ReadAt(out, 0x2000000 + 4 * 0x4000)[0], 304 & 0xFF);
    EXPECT_EQ(test::ReadAt(out, 0x3000000)[0], 305 & 0xFF);
    EXPECT_TRUE(AllZero(out, 0x3000000 + 0x4000, 0x3000000 + 0x8000));
    EXPECT_EQ(test::ReadAt(out, 0x3000000 + 2 * 0x4000)[0], 307 & 0xFF);
    EXPECT_EQ(test::ReadAt(out, 0x4000000 + 3 * 0x4000 + 0x3E00),
              test::ReadAt(card, test::CardImage::Block(4) + 3 * 0x4000 + 0x3E00));
    EXPECT_EQ(f.ctx.ChunksWritten(), 11u);
    EXPECT_EQ(f.ctx.ChunksSkipped(), 1u);

    // The backup plays back: its chunks read in order, the hole skipped.
    Fixture back(out);
    ASSERT_TRUE(back.ctx.Play(nullptr, 0));
    ASSERT_TRUE(WaitFor([&] { return back.ctx.AtEnd(); }));
    std::vector<std::uint32_t> want = Range(300, 311);
    want.erase(std::find(want.begin(), want.end(), 306u));
    EXPECT_EQ(back.ctx.Delivered(), want);

    // A backup of the backup carries no header copy.
    const std::string again = (dir / "again.sd").string();
    ASSERT_TRUE(back.ctx.Stop(1000));
    ASSERT_TRUE(back.ctx.StartEntryBackup(again, AllOf(back.ctx)));
    ASSERT_TRUE(WaitFor([&] { return !back.ctx.HasLiveThread(); }));
    EXPECT_EQ(back.ctx.LastBackupOutcome(), BackupOutcome::Completed);
    EXPECT_TRUE(AllZero(again, 0x600, 0x2000000));
    EXPECT_EQ(test::ReadAt(again, 0x4000000 + 3 * 0x4000), test::ReadAt(out, 0x4000000 + 3 * 0x4000));
}

TEST(SourceCtxBackup, RangeEndEqualToTheEntryEndKeepsItsLastChunk) {
    test::TempDir dir;
    const std::string src = MakeBackup(dir, "r.sd", {{1, 10, 5, kT0}});
    const std::int64_t start = UtcSeconds(kT0);
    const std::int64_t end = UtcSeconds(Plus(kT0, 4));
    for (const auto& [rangeEnd, chunks] :
         std::vector<std::pair<std::int64_t, std::uint64_t>>{{end, 5}, {end - 1, 4}}) {
        Fixture f(src);
        ASSERT_TRUE(f.ctx.FirstEntry());
        f.ctx.SetBackupRange(start + 1, rangeEnd);
        const std::string out = (dir / ("r" + std::to_string(rangeEnd - start) + ".sd")).string();
        ASSERT_TRUE(f.ctx.StartEntryBackup(out, AllOf(f.ctx)));
        ASSERT_TRUE(WaitFor([&] { return !f.ctx.HasLiveThread(); }));
        // The range start lies inside the entry: its first chunk stays a hole.
        EXPECT_EQ(f.ctx.ChunksWritten(), chunks - 1) << rangeEnd - start;
        EXPECT_TRUE(AllZero(out, 0x2000000, 0x2004000));
        EXPECT_EQ(test::ReadAt(out, 0x2000000 + 4 * 0x4000)[0] != 0, chunks == 5);
    }
}

TEST(SourceCtxBackup, SelectionStopsBeforeAnEntryWithSequenceOne) {
    test::TempDir dir;
    Fixture f(MakeBackup(dir, "w.sd", {{1, 1, 3, kT0}, {2, 4, 3, Plus(kT0, 3)}}));
    ASSERT_TRUE(f.ctx.FirstEntry());
    const std::string out = (dir / "w-out.sd").string();
    ASSERT_TRUE(f.ctx.StartEntryBackup(out, {f.Entry(2), f.Entry(1)}));
    ASSERT_TRUE(WaitFor([&] { return !f.ctx.HasLiveThread(); }));
    EXPECT_EQ(f.ctx.ChunksWritten(), 3u);
    // Only the copied entry is indexed.
    EXPECT_EQ(ReadBe32(test::ReadAt(out, 0).data() + 4), 2u);
    EXPECT_TRUE(AllZero(out, 512, 1024));
}

TEST(SourceCtxBackup, RefusesWrongKindsAndTheSourceItself) {
    test::TempDir dir;
    const std::string src = MakeBackup(dir, "x.sd", {{1, 1, 3, kT0}});
    Fixture f(src);
    ASSERT_TRUE(f.ctx.FirstEntry());
    EXPECT_FALSE(f.ctx.StartEntryBackup(src, AllOf(f.ctx)));
    EXPECT_FALSE(f.ctx.StartEntryBackup(dir.Path().string(), AllOf(f.ctx)));
    EXPECT_FALSE(f.ctx.StartEntryBackup((dir / "y.sd").string(), {}));
    std::filesystem::copy_file(src, dir / "x.ts");
    Fixture ts((dir / "x.ts").string());
    ts.ctx.FirstEntry();
    EXPECT_FALSE(ts.ctx.StartEntryBackup((dir / "z.sd").string(), AllOf(ts.ctx)));
    EXPECT_FALSE(std::filesystem::exists(dir / "z.sd"));
    EXPECT_FALSE(std::filesystem::exists(dir / "z.sd.part"));
}

TEST(SourceCtxBackup, AFailedWriteLeavesNoFile) {
    test::TempDir dir;
    Fixture f(MakeBackup(dir, "f.sd", {{1, 1, 6, kT0}}));
    ASSERT_TRUE(f.ctx.FirstEntry());
    const std::string out = (dir / "f-out.sd").string();
    // The file system refuses to grow the output past its third chunk.
    ::signal(SIGXFSZ, SIG_IGN);
    rlimit old{};
    ::getrlimit(RLIMIT_FSIZE, &old);
    rlimit small = old;
    small.rlim_cur = 0x2000000 + 3 * 0x4000;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
    const bool started = f.ctx.StartEntryBackup(out, AllOf(f.ctx));
    const bool ended = WaitFor([&] { return !f.ctx.HasLiveThread(); });
    ::setrlimit(RLIMIT_FSIZE, &old);
    ASSERT_TRUE(started);
    ASSERT_TRUE(ended);
    EXPECT_EQ(f.ctx.LastBackupOutcome(), BackupOutcome::WriteFailed);
    EXPECT_FALSE(std::filesystem::exists(out));
    EXPECT_FALSE(std::filesystem::exists(out + ".part"));
    EXPECT_TRUE(f.sink.Has(kMsgEndOfStream, kBackupFinished));
}

}  // namespace
}  // namespace vembra
