// The splitter on one thread: queues that are never full.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

#include "SplitterHarness.h"

namespace vembra {
namespace {

using test::Chunk;
using test::SplitterHarness;
using test::StreamBuilder;

std::vector<std::uint8_t> Nal(std::uint8_t header, std::size_t size, int seed) {
    std::vector<std::uint8_t> v{0, 0, 0, 1, header};
    for (std::size_t i = 5; i < size; ++i) v.push_back(static_cast<std::uint8_t>(1 + (seed * 17 + i) % 200));
    return v;
}

struct Expected {
    std::size_t offset;
    std::size_t size;
    std::uint32_t type;
};

// Video-queue frames without the per-chunk trailers.
std::vector<FrameDesc> Units(const std::vector<FrameDesc>& frames) {
    std::vector<FrameDesc> out;
    std::copy_if(frames.begin(), frames.end(), std::back_inserter(out),
                 [](const FrameDesc& d) { return d.type != kFrameTrailer; });
    return out;
}

TEST(Splitter, ForwardQueuesEveryUnitInPlaceAndFindsStartCodesSplitAcrossChunks) {
    StreamBuilder s;
    std::vector<Expected> want;
    auto add = [&](std::size_t at, std::uint32_t type) { want.push_back({at, 0, type}); };
    s.Time(999'000);  // dropped: the queue waits for a key frame
    add(s.Raw(Nal(0x67, 3001, 1)), kFrameKey);
    add(s.Time(1'000'000), kFrameTime);
    add(s.EngineData("3C0BB8281E5A0F"), kFrameEngineData);
    add(s.Raw(Nal(0x41, 700, 2)), kFrameDelta);
    s.Audio(640, 1);
    add(s.Raw(Nal(0x41, 9000, 3)), kFrameDelta);
    // A start code in the last four bytes of the first chunk: its NAL header byte is in the
    // next chunk.
    s.PadTo(kChunkPayloadSize - 4);
    add(s.Raw(Nal(0x41, 5000, 4)), kFrameDelta);
    // And one in the last eight bytes of the second chunk.
    s.PadTo(2 * kChunkPayloadSize - 8);
    add(s.Raw(Nal(0x61, 4000, 5)), kFrameDelta);
    add(s.Time(1'040'000), kFrameTime);
    add(s.Raw(Nal(0x41, 30000, 6)), kFrameDelta);
    // The zeros that fill the last chunk are filler units: they end the last time record.
    add(s.Time(1'080'000), kFrameTime);
    ASSERT_EQ(want[5].offset, kChunkPayloadSize - 4);
    // Each unit ends at the next start code (padding zeros are fillers).
    for (std::size_t i = 0; i < want.size(); ++i) {
        std::size_t end = i + 1 < want.size() ? want[i + 1].offset : s.Size();
        for (std::size_t p = want[i].offset + 4; p < end; p += 4) {
            if (IsStartCode(s.Bytes().data() + p)) {
                end = p;
                break;
            }
        }
        want[i].size = end - want[i].offset;
    }

    SplitterHarness h;
    ASSERT_TRUE(h.ok);
    const std::vector<Chunk> chunks = s.Chunks(0, 100);
    for (std::size_t k = 0; k < chunks.size(); ++k)
        ASSERT_TRUE(h.Deliver(chunks[k], 1.0, static_cast<int>(k * 10)));
    EXPECT_EQ(h.host.bytes, static_cast<int>(chunks.size() * kChunkSize));
    EXPECT_EQ(h.host.audioType, kFrameAudio);

    const std::vector<FrameDesc> frames = h.PopAllVideo();
    // One trailer frame per chunk, in chunk order, ahead of that chunk's units.
    std::vector<FrameDesc> trailers;
    std::copy_if(frames.begin(), frames.end(), std::back_inserter(trailers),
                 [](const FrameDesc& d) { return d.type == kFrameTrailer; });
    ASSERT_EQ(trailers.size(), chunks.size());
    for (std::size_t k = 0; k < trailers.size(); ++k) {
        EXPECT_EQ(trailers[k].data, h.records[k].data());
        EXPECT_EQ(trailers[k].size, kRecordSize);
        EXPECT_EQ(trailers[k].rate, static_cast<int>(k * 10));  // the sample index
        EXPECT_EQ(trailers[k].position, static_cast<int>(100 + k));
    }
    EXPECT_EQ(frames.front().type, kFrameTrailer);

    const std::vector<FrameDesc> units = Units(frames);
    ASSERT_EQ(units.size(), want.size());
    for (std::size_t i = 0; i < want.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(units[i].type, want[i].type);
        ASSERT_EQ(units[i].size, want[i].size);
        EXPECT_EQ(std::memcmp(units[i].data, s.Bytes().data() + want[i].offset, want[i].size), 0);
        EXPECT_EQ(units[i].channel, 0);
        EXPECT_EQ(units[i].rate, 25);
        EXPECT_DOUBLE_EQ(units[i].speed, 1.0);
    }
    // The time records reached the shared clock.
    EXPECT_EQ(h.clock.latestTime, 1'080'000);
    EXPECT_EQ(h.clock.previousTime, 1'040'000);
}

TEST(Splitter, SeiIsDroppedAsTheFirstUnitAfterAResetAndQueuedElsewhere) {
    StreamBuilder s;
    s.Raw(Nal(0x06, 40, 1));  // first unit of the stream
    s.Raw(Nal(0x67, 400, 2));
    const std::size_t sei = s.Raw(Nal(0x06, 40, 3));
    s.Raw(Nal(0x41, 400, 4));
    s.Time(5);
    SplitterHarness h;
    ASSERT_TRUE(h.Deliver(s.Chunks(0)[0], 1.0));
    const std::vector<FrameDesc> units = Units(h.PopAllVideo());
    ASSERT_EQ(units.size(), 4u);
    EXPECT_EQ(units[0].type, kFrameKey);
    EXPECT_EQ(units[1].type, kFrameDelta);
    EXPECT_EQ(units[1].data[4], 0x06);
    EXPECT_EQ(std::memcmp(units[1].data, s.Bytes().data() + sei, 40), 0);
    EXPECT_EQ(units[2].type, kFrameDelta);
    EXPECT_EQ(units[3].type, kFrameTime);
}

TEST(Splitter, FastPlayQueuesOnlyKeyFramesRecordsAndTrailers) {
    StreamBuilder s;
    for (int f = 0; f < 60; ++f) {
        s.Time(1'000'000 + f * 40'000);
        if (f % 3 == 0) s.EngineData("3C0BB8281E5A0F");
        s.Raw(Nal(f % 10 == 0 ? 0x67 : 0x41, 1500 + 7 * f, f));
        s.Audio(640, f);
    }
    s.Time(9'000'000);
    SplitterHarness h;
    h.host.presented = 4.0;
    const std::vector<Chunk> chunks = s.Chunks(0);
    for (const Chunk& c : chunks) ASSERT_TRUE(h.Deliver(c, 4.0));
    int keys = 0, times = 0, engine = 0, trailers = 0;
    for (const FrameDesc& d : h.PopAllVideo()) {
        switch (d.type) {
            case kFrameKey:
                ++keys;
                break;
            case kFrameTime:
                ++times;
                break;
            case kFrameEngineData:
                ++engine;
                break;
            case kFrameTrailer:
                ++trailers;
                break;
            default:
                ADD_FAILURE() << "type " << d.type << " reached the decoder at speed 4";
        }
    }
    // The records before the first key frame meet a closed gate.
    EXPECT_EQ(keys, 6);
    EXPECT_EQ(engine, 19);
    EXPECT_EQ(times, 60);
    EXPECT_EQ(trailers, static_cast<int>(chunks.size()));
    // No sound away from normal speed, and the clock will resynchronise.
    EXPECT_EQ(h.audio.FrameCount(), 0);
    EXPECT_TRUE(h.clock.audioResyncPending);
}

TEST(Splitter, TurningBackwardForgetsThePartialUnitAndFlushesTheQueue) {
    StreamBuilder s;
    s.Raw(Nal(0x67, 2000, 1));
    for (int f = 0; f < 12; ++f) s.Raw(Nal(0x41, 3000, f + 2));
    s.Raw(Nal(0x41, 40000, 99));  // still open at the end of the second chunk
    const std::vector<Chunk> chunks = s.Chunks(0);
    ASSERT_GE(chunks.size(), 3u);
    SplitterHarness h;
    ASSERT_TRUE(h.Deliver(chunks[0], 1.0));
    ASSERT_TRUE(h.Deliver(chunks[1], 1.0));
    FrameDesc held;
    ASSERT_TRUE(h.video.Pop(held));  // the decoder holds a frame
    ASSERT_GT(h.video.FrameCount(), 3);

    ASSERT_TRUE(h.Deliver(chunks[1], -1.0));
    // Everything read forwards is gone but the held frame; what follows was read backwards.
    const std::vector<FrameDesc> frames = h.PopAllVideo();
    ASSERT_FALSE(frames.empty());
    for (const FrameDesc& d : frames) EXPECT_LT(d.speed, 0.0) << "type " << d.type;
    EXPECT_LT(h.splitter.CurrentUnit().speed, 0.0);
}

TEST(Splitter, AudioFollowsTheClockAndResynchronisesOnceAfterAJump) {
    StreamBuilder s;
    std::vector<std::size_t> audioAt;
    std::int64_t t = 10'000'000;
    for (int f = 0; f < 40; ++f) {
        if (f == 20) t += 5'000'000;  // a jump in the middle of the recording
        s.Time(t);
        s.Raw(Nal(f % 10 == 0 ? 0x67 : 0x41, 900, f));
        audioAt.push_back(s.Audio(640, f));
        t += 40'000;
    }
    s.Time(t);
    SplitterHarness h;
    for (const Chunk& c : s.Chunks(0)) ASSERT_TRUE(h.Deliver(c, 1.0));

    ASSERT_EQ(h.sink.syncs.size(), 2u);
    EXPECT_EQ(h.sink.syncs[0], 10'000'000);
    EXPECT_EQ(h.sink.syncs[1], 10'000'000 + 20 * 40'000 + 5'000'000);
    FrameDesc d;
    int n = 0;
    while (h.audio.Pop(d)) {
        ASSERT_EQ(d.type, kFrameAudio);
        ASSERT_EQ(d.size, 640u);
        // The bytes after the start code, copied into the audio ring.
        EXPECT_EQ(std::memcmp(d.data, s.Bytes().data() + audioAt[static_cast<std::size_t>(n)] + 4, 640), 0);
        ++n;
    }
    EXPECT_EQ(n, 40);
    EXPECT_EQ(h.sink.lead, 40 * 640 / 16);

    // At double speed the sound is dropped; back at normal speed it restarts with a sync.
    StreamBuilder more;
    for (int f = 0; f < 30; ++f) {
        more.Time(t);
        more.Raw(Nal(0x41, 900, f));
        more.Audio(640, f);
        t += 40'000;
    }
    const std::vector<Chunk> chunks = more.Chunks(0);
    ASSERT_GE(chunks.size(), 2u);
    h.host.presented = 2.0;
    ASSERT_TRUE(h.Deliver(chunks[0], 2.0));
    EXPECT_EQ(h.audio.FrameCount(), 0);
    EXPECT_TRUE(h.clock.audioResyncPending);
    h.host.presented = 1.0;
    h.PopAllVideo();  // the decoders work off the fast-play frames
    ASSERT_TRUE(h.Deliver(chunks[1], 1.0));
    EXPECT_EQ(h.sink.syncs.size(), 3u);
    EXPECT_FALSE(h.clock.audioResyncPending);
    EXPECT_EQ(h.host.adopted, 2);  // the first chunk after Init and the return from speed 2
}

TEST(Splitter, StopsWhenPlaybackIsSwitchedOff) {
    StreamBuilder s;
    s.Raw(Nal(0x67, 20000, 1));
    SplitterHarness h;
    const std::vector<Chunk> chunks = s.Chunks(0);
    ASSERT_TRUE(h.Deliver(chunks[0], 1.0));
    h.host.playing = false;
    EXPECT_FALSE(h.Deliver(chunks[1], 1.0));
}

}  // namespace
}  // namespace vembra
