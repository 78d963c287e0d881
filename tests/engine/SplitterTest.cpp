// The splitter on one thread: queues that are never full.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <tuple>

#include "SplitterHarness.h"

namespace vembra {
namespace {

using test::Chunk;
using test::SplitterHarness;
using test::StreamBuilder;

// A NAL unit with a 4-byte start code. Slices start a picture (first_mb_in_slice 0) unless
// firstSlice is false.
std::vector<std::uint8_t> Nal(std::uint8_t header, std::size_t size, int seed, bool firstSlice = true) {
    std::vector<std::uint8_t> v{0, 0, 0, 1, header};
    for (std::size_t i = 5; i < size; ++i) v.push_back(static_cast<std::uint8_t>(1 + (seed * 17 + i) % 200));
    if (size > 5) v[5] = firstSlice ? (v[5] | 0x80) : (v[5] & 0x7F);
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

TEST(Splitter, SeiIsDroppedAsTheFirstUnitAfterAResetAndLeadsItsPictureElsewhere) {
    StreamBuilder s;
    s.Raw(Nal(0x06, 40, 1));  // first unit of the stream
    const std::size_t key = s.Raw(Nal(0x67, 400, 2));
    s.Raw(Nal(0x65, 400, 3));
    const std::size_t sei = s.Raw(Nal(0x06, 40, 4));
    s.Raw(Nal(0x41, 400, 5));
    const std::size_t time = s.Time(5);
    SplitterHarness h;
    ASSERT_TRUE(h.Deliver(s.Chunks(0)[0], 1.0));
    const std::vector<FrameDesc> units = Units(h.PopAllVideo());
    ASSERT_EQ(units.size(), 3u);
    EXPECT_EQ(units[0].type, kFrameKey);
    EXPECT_EQ(units[0].data, h.video.RingBase() + key);
    EXPECT_EQ(units[0].size, sei - key);
    EXPECT_EQ(units[1].type, kFrameDelta);
    EXPECT_EQ(units[1].data, h.video.RingBase() + sei);
    EXPECT_EQ(units[1].size, time - sei);
    EXPECT_EQ(units[2].type, kFrameTime);
}

// The pictures of a stream: NAL units (header byte, size, first slice of a picture) laid
// back to back as an encoder writes them, and the access units the splitter must make of
// them (index of the first NAL unit of each, and its frame type).
struct GroupingCase {
    const char* name;
    std::vector<std::tuple<std::uint8_t, std::size_t, bool>> nals;
    std::vector<std::pair<std::size_t, std::uint32_t>> pictures;
};

const std::vector<GroupingCase>& GroupingCases() {
    static const std::vector<GroupingCase> cases{
        {"one slice a picture",
         {{0x67, 30, true}, {0x68, 10, true}, {0x65, 9000, true}, {0x41, 3000, true}, {0x61, 2000, true}},
         {{0, kFrameKey}, {3, kFrameDelta}, {4, kFrameDelta}}},
        {"four slices a picture, SEI before the key picture",
         {{0x67, 30, true},
          {0x68, 10, true},
          {0x06, 700, true},
          {0x65, 6000, true},
          {0x65, 7000, false},
          {0x65, 6000, false},
          {0x65, 9000, false},
          {0x41, 900, true},
          {0x41, 800, false},
          {0x41, 20000, false},
          {0x41, 700, false},
          {0x41, 900, true},
          {0x41, 800, false}},
         {{0, kFrameKey}, {7, kFrameDelta}, {11, kFrameDelta}}},
        {"nal_ref_idc 1 and non-reference slices",
         {{0x27, 30, true},
          {0x28, 10, true},
          {0x25, 9000, true},
          {0x21, 3000, true},
          {0x01, 2000, true},
          {0x21, 4000, true},
          {0x21, 1000, false}},
         {{0, kFrameKey}, {3, kFrameDelta}, {4, kFrameDelta}, {5, kFrameDelta}}},
    };
    return cases;
}

// Lays a case out twice in a row (so the second key picture closes the first GOP backwards)
// behind a time record; returns each expected access unit's offset, size and type.
std::vector<Expected> LayOut(const GroupingCase& c, StreamBuilder& s) {
    std::vector<Expected> want;
    s.Time(1'000'000);
    for (int round = 0; round < 2; ++round) {
        std::vector<std::size_t> at;
        for (std::size_t i = 0; i < c.nals.size(); ++i) {
            const auto& [header, size, first] = c.nals[i];
            at.push_back(s.Raw(Nal(header, size, static_cast<int>(i), first)));
        }
        at.push_back(s.Size());
        for (std::size_t k = 0; k < c.pictures.size(); ++k) {
            const std::size_t from = at[c.pictures[k].first];
            const std::size_t to = k + 1 < c.pictures.size() ? at[c.pictures[k + 1].first] : at.back();
            want.push_back({from, to - from, c.pictures[k].second});
        }
    }
    s.Time(2'000'000);
    return want;
}

TEST(Splitter, GroupsTheNalUnitsOfEachPictureIntoOneAccessUnitForwardAndBackward) {
    for (const GroupingCase& c : GroupingCases()) {
        SCOPED_TRACE(c.name);
        StreamBuilder s;
        const std::vector<Expected> want = LayOut(c, s);
        const std::vector<Chunk> chunks = s.Chunks(0);
        for (const double speed : {1.0, -1.0}) {
            SCOPED_TRACE(speed);
            SplitterHarness h;
            std::vector<FrameDesc> got;
            if (speed > 0) {
                for (const Chunk& k : chunks) ASSERT_TRUE(h.Deliver(k, speed));
            } else {
                for (auto k = chunks.rbegin(); k != chunks.rend(); ++k) ASSERT_TRUE(h.Deliver(*k, speed));
                ASSERT_TRUE(h.splitter.QueueEndMarker());
            }
            for (const FrameDesc& d : Units(h.PopAllVideo()))
                if (d.type == kFrameKey || d.type == kFrameDelta) got.push_back(d);
            // Backwards the GOPs come newest first (and the ring may wrap): compare the access
            // units' bytes and types regardless of order.
            using Picture = std::pair<std::vector<std::uint8_t>, std::uint32_t>;
            std::vector<Picture> gotPictures, wantPictures;
            for (const FrameDesc& d : got)
                gotPictures.emplace_back(std::vector(d.data, d.data + d.size), d.type);
            for (const Expected& w : want) {
                const std::uint8_t* at = s.Bytes().data() + w.offset;
                wantPictures.emplace_back(std::vector(at, at + w.size), w.type);
            }
            std::sort(gotPictures.begin(), gotPictures.end());
            std::sort(wantPictures.begin(), wantPictures.end());
            EXPECT_TRUE(gotPictures == wantPictures);
        }
    }
}

// A GOP of ten pictures of `size` bytes, each behind its time record.
std::vector<std::size_t> Gop(StreamBuilder& s, std::int64_t& t, std::size_t size = 5000) {
    std::vector<std::size_t> pictures;
    for (int f = 0; f < 10; ++f) {
        s.Time(t);
        t += 40'000;
        pictures.push_back(s.Raw(Nal(f == 0 ? 0x65 : 0x41, size, f)));
    }
    return pictures;
}

TEST(Splitter, ACameraLossQueuesEverythingBeforeItThenItsMarker) {
    StreamBuilder s;
    std::int64_t t = 1'000'000;
    Gop(s, t);
    const std::vector<Chunk> before = s.Chunks(0);
    StreamBuilder after;
    Gop(after, t);
    SplitterHarness h;
    for (const Chunk& c : before) ASSERT_TRUE(h.Deliver(c, 1.0));
    ASSERT_TRUE(h.splitter.CameraLost(1.0));
    ASSERT_TRUE(h.splitter.CameraLost(1.0));  // later "no video" chunks add nothing
    std::vector<std::uint32_t> types;
    for (const FrameDesc& d : Units(h.PopAllVideo())) types.push_back(d.type);
    // All ten pictures, the last one ending with the stream, then one marker.
    EXPECT_EQ(std::count(types.begin(), types.end(), kFrameKey) +
                  std::count(types.begin(), types.end(), kFrameDelta),
              10);
    ASSERT_FALSE(types.empty());
    EXPECT_EQ(types.back(), kFrameNoVideo);
    EXPECT_EQ(std::count(types.begin(), types.end(), kFrameNoVideo), 1);
    // The camera comes back: the stream starts afresh at its key frame.
    for (const Chunk& c : after.Chunks(0, 50)) ASSERT_TRUE(h.Deliver(c, 1.0));
    EXPECT_FALSE(h.splitter.IsCameraLost());
    const std::vector<FrameDesc> again = Units(h.PopAllVideo());
    const auto first =
        std::find_if(again.begin(), again.end(), [](const FrameDesc& d) { return d.type != kFrameTime; });
    ASSERT_NE(first, again.end());
    EXPECT_EQ(first->type, kFrameKey);
}

TEST(Splitter, LostBytesCostTheirPictureAndTheDeltasUpToTheNextKeyFrameOnly) {
    StreamBuilder s;
    std::int64_t t = 1'000'000;
    const std::vector<std::size_t> gop1 = Gop(s, t, 5000);
    Gop(s, t, 5004);
    s.Time(t);
    const std::vector<Chunk> chunks = s.Chunks(0);
    ASSERT_GE(chunks.size(), 6u);
    // Chunk 1 goes missing.
    SplitterHarness h;
    ASSERT_TRUE(h.Deliver(chunks[0], 1.0));
    const int queuedBefore = h.video.FrameCount();
    h.splitter.Resync(1.0);
    for (std::size_t k = 2; k < chunks.size(); ++k) ASSERT_TRUE(h.Deliver(chunks[k], 1.0));
    EXPECT_GE(h.video.FrameCount(), queuedBefore) << "nothing queued was flushed";
    std::vector<std::pair<std::uint32_t, std::uint32_t>> shown;  // type, size
    for (const FrameDesc& d : Units(h.PopAllVideo()))
        if (d.type == kFrameKey || d.type == kFrameDelta) shown.emplace_back(d.type, d.size);
    // The pictures wholly in chunk 0, then the second GOP whole.
    std::vector<std::pair<std::uint32_t, std::uint32_t>> want;
    for (std::size_t p : gop1)
        if (p + 5000 <= kChunkPayloadSize) want.emplace_back(p == gop1[0] ? kFrameKey : kFrameDelta, 5000);
    for (int f = 0; f < 10; ++f) want.emplace_back(f == 0 ? kFrameKey : kFrameDelta, 5004);
    EXPECT_EQ(shown, want);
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

TEST(Splitter, FastPlayQueuesAGopWholeOrItsKeyFrameAloneAsTheChannelWantsWhenTheGopBegins) {
    // GOPs of 10 pictures, about a GOP per chunk, so that the channel's wish changes within GOPs.
    StreamBuilder s;
    for (int f = 0; f < 100; ++f) {
        s.Time(1'000'000 + f * 40'000);
        s.Raw(Nal(f % 10 == 0 ? 0x67 : 0x41, 1500 + 7 * f, f));
    }
    s.Time(9'000'000);
    SplitterHarness h;
    h.host.presented = 4.0;
    const std::vector<Chunk> chunks = s.Chunks(0);
    for (std::size_t k = 0; k < chunks.size(); ++k) {
        h.host.wantsDeltas = k % 3 == 1 ? 0 : 1;
        ASSERT_TRUE(h.Deliver(chunks[k], 4.0));
    }
    int whole = 0, alone = 0, deltasInGop = -1;
    bool gopWhole = false;
    const auto endGop = [&]() {
        if (deltasInGop < 0) return;
        if (gopWhole) {
            EXPECT_EQ(deltasInGop, 9) << "a GOP queued whole has every delta frame";
            ++whole;
        } else {
            ++alone;
        }
    };
    for (const FrameDesc& d : h.PopAllVideo()) {
        if (d.type == kFrameKey) {
            endGop();
            gopWhole = (d.flags & kFrameDeltasFollow) != 0;
            deltasInGop = 0;
        } else if (d.type == kFrameDelta) {
            ASSERT_TRUE(gopWhole) << "a delta frame without the GOP's key frame asking for it";
            ++deltasInGop;
        }
    }
    // The last GOP may still be open in the splitter.
    EXPECT_GE(whole, 4);
    EXPECT_GE(alone, 2);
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
