// The splitter feeding a real consumer thread, with real H.264 where pictures matter.

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <thread>

#include "H264Clip.h"
#include "SplitterHarness.h"

namespace vembra {
namespace {

using namespace std::chrono_literals;
using test::AccessUnit;
using test::Chunk;
using test::SplitterHarness;
using test::StreamBuilder;

// A recorder's stream of one channel: per picture a time record, the access unit, an
// engine-data record now and then and 40 ms of sound.
StreamBuilder RecorderStream(const std::vector<AccessUnit>& aus) {
    StreamBuilder s;
    for (std::size_t f = 0; f < aus.size(); ++f) {
        s.Time(1'000'000 + static_cast<std::int64_t>(f) * 40'000);
        s.Raw(aus[f].bytes);
        if (f % 5 == 0) s.EngineData("3C0BB8281E5A0F");
        s.Audio(640, static_cast<int>(f));
    }
    s.Time(99'000'000);  // closes the last picture
    return s;
}

// Which access unit these bytes are (-1 for none).
int FindUnit(const std::vector<AccessUnit>& aus, const FrameDesc& d) {
    for (std::size_t i = 0; i < aus.size(); ++i) {
        if (aus[i].bytes.size() == d.size && std::memcmp(aus[i].bytes.data(), d.data, d.size) == 0) {
            return static_cast<int>(i);
        }
    }
    return -1;
}

// Pops from the video queue on its own thread, copying what it is handed, until stopped.
class Consumer {
public:
    explicit Consumer(CVBuffer2& q) : m_q(q), m_thread([this] { Loop(); }) {}
    ~Consumer() { Stop(); }
    void Stop() {
        m_stop = true;
        if (m_thread.joinable()) m_thread.join();
    }
    struct Got {
        FrameDesc d;
        std::vector<std::uint8_t> bytes;
    };
    std::vector<Got> got;

private:
    void Loop() {
        FrameDesc d;
        while (!m_stop) {
            if (!m_q.Pop(d)) {
                std::this_thread::sleep_for(1ms);
                continue;
            }
            Got g{d, {}};
            if (d.type != kFrameTrailer) g.bytes.assign(d.data, d.data + d.size);
            got.push_back(std::move(g));
        }
        while (m_q.Pop(d)) {
        }
    }
    CVBuffer2& m_q;
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
};

TEST(SplitterThreads, ForwardRealH264ThroughASmallRingDecodesEveryPicture) {
    const std::vector<AccessUnit> aus = test::EncodeH264Clip(500, 25);
    ASSERT_EQ(aus.size(), 500u) << "libx264 through libavcodec is needed";
    const StreamBuilder s = RecorderStream(aus);
    const std::vector<Chunk> chunks = s.Chunks(0);

    // A blocking queue over a ring of 96 KiB: the stream wraps it several times and the
    // reader is held at 16 frames.
    SplitterHarness h(true, 96 * 1024, 32 * 1024);
    ASSERT_TRUE(h.ok);
    ASSERT_GT(s.Size(), 3 * h.video.RingSize());
    Consumer consumer(h.video);
    for (const Chunk& c : chunks) ASSERT_TRUE(h.Deliver(c, 1.0));
    while (h.video.FrameCount() > 1) std::this_thread::sleep_for(1ms);
    consumer.Stop();

    std::vector<std::vector<std::uint8_t>> pictures;
    for (const auto& g : consumer.got) {
        if (g.d.type == kFrameKey || g.d.type == kFrameDelta) pictures.push_back(g.bytes);
    }
    ASSERT_EQ(pictures.size(), aus.size());
    for (std::size_t i = 0; i < aus.size(); ++i) ASSERT_EQ(pictures[i], aus[i].bytes) << "picture " << i;
    EXPECT_EQ(test::DecodePictureCount(pictures), 500);
}

TEST(SplitterThreads, BackwardSplittingQueuesRealH264GopByGop) {
    const int gop = 10;
    const std::vector<AccessUnit> aus = test::EncodeH264Clip(40, gop);
    ASSERT_EQ(aus.size(), 40u);
    const StreamBuilder s = RecorderStream(aus);
    const std::vector<Chunk> chunks = s.Chunks(0);
    ASSERT_GE(chunks.size(), 2u);

    SplitterHarness h(true);
    Consumer consumer(h.video);
    // Forward first, then backwards from the last chunk to the first.
    for (auto it = chunks.rbegin(); it != chunks.rend(); ++it) ASSERT_TRUE(h.Deliver(*it, -1.0));
    while (h.video.FrameCount() > 1) std::this_thread::sleep_for(1ms);
    consumer.Stop();

    // Group the pictures into GOPs as the decoder will: a key frame starts one.
    std::vector<std::vector<int>> gops;
    for (const auto& g : consumer.got) {
        EXPECT_LT(g.d.speed, 0.0);
        if (g.d.type != kFrameKey && g.d.type != kFrameDelta) continue;
        FrameDesc copy = g.d;
        copy.data = const_cast<std::uint8_t*>(g.bytes.data());
        const int index = FindUnit(aus, copy);
        ASSERT_GE(index, 0) << "a picture's bytes were damaged";
        if (g.d.type == kFrameKey) gops.emplace_back();
        ASSERT_FALSE(gops.empty()) << "a delta frame before any key frame";
        gops.back().push_back(index);
    }
    // The last GOP first; inside each GOP the pictures in stream order.
    ASSERT_EQ(gops.size(), 4u);
    for (int g = 0; g < 4; ++g) {
        const int first = (3 - g) * gop;
        ASSERT_EQ(gops[static_cast<std::size_t>(g)].size(), static_cast<std::size_t>(gop));
        for (int k = 0; k < gop; ++k)
            EXPECT_EQ(gops[static_cast<std::size_t>(g)][static_cast<std::size_t>(k)], first + k);
        // Each GOP decodes on its own.
        std::vector<std::vector<std::uint8_t>> units;
        for (int k = 0; k < gop; ++k) units.push_back(aus[static_cast<std::size_t>(first + k)].bytes);
        EXPECT_EQ(test::DecodePictureCount(units), gop);
    }
}

TEST(SplitterThreads, ARingWithoutRoomFailsTheDeliveryOnceReleased) {
    StreamBuilder s;
    std::vector<std::uint8_t> key{0, 0, 0, 1, 0x67};
    key.resize(30000, 0x55);
    for (int i = 0; i < 40; ++i) s.Raw(key);
    const std::vector<Chunk> chunks = s.Chunks(0);
    // Nobody pops: the ring of 3 maximum frames fills up and the splitter waits for room.
    SplitterHarness h(false, 3 * 64 * 1024, 64 * 1024);
    ASSERT_TRUE(h.ok);
    std::atomic<int> result{-1};
    std::thread reader([&] {
        for (const Chunk& c : chunks) {
            if (!h.Deliver(c, 1.0)) {
                result = 0;
                return;
            }
        }
        result = 1;
    });
    std::this_thread::sleep_for(100ms);
    EXPECT_EQ(result, -1);
    h.video.Release();
    reader.join();
    EXPECT_EQ(result, 0);
}

TEST(SplitterThreads, AStreamWithoutStartCodesIsCutAtTheMaximumFrameAndNeverBlocks) {
    StreamBuilder s;
    s.Raw({0, 0, 0, 1, 0x67, 1, 2, 3});
    std::vector<std::uint8_t> junk(600 * 1024);
    for (std::size_t i = 0; i < junk.size(); ++i) junk[i] = static_cast<std::uint8_t>(1 + i % 251);
    s.Raw(junk);
    SplitterHarness h(true, 256 * 1024, 64 * 1024);
    Consumer consumer(h.video);
    for (const Chunk& c : s.Chunks(0)) ASSERT_TRUE(h.Deliver(c, 1.0));
    while (h.video.FrameCount() > 1) std::this_thread::sleep_for(1ms);
    consumer.Stop();
    int cut = 0;
    for (const auto& g : consumer.got) {
        EXPECT_LT(g.d.size, static_cast<std::uint32_t>(h.video.MaxFrameSize()));
        if (g.d.type == kFrameKey) ++cut;
    }
    // The open unit went out once, cut at the limit; the bytes after it have no type and
    // are skipped until the next start code.
    EXPECT_EQ(cut, 1);
}

}  // namespace
}  // namespace vembra

namespace vembra {
namespace {

TEST(SplitterThreads, TurningBackwardNeverWritesOverTheFrameTheDecoderHolds) {
    StreamBuilder s;
    s.Raw(test::EncodeH264Clip(1, 1).at(0).bytes);
    std::vector<std::uint8_t> delta{0, 0, 0, 1, 0x41};
    delta.resize(2000, 0x77);
    delta[5] = 0x88;  // first_mb_in_slice 0: every one a picture of its own
    while (s.Size() < 3 * kChunkPayloadSize) s.Raw(delta);
    const std::vector<Chunk> chunks = s.Chunks(0);
    SplitterHarness h;
    for (int k = 0; k < 3; ++k) ASSERT_TRUE(h.Deliver(chunks[static_cast<std::size_t>(k)], 1.0));
    // The decoder holds the newest complete unit, just below the write position.
    FrameDesc held, d;
    while (h.video.Pop(d)) {
        held = d;
        if (h.video.Count() == 1) break;
    }
    ASSERT_EQ(held.type, kFrameDelta);
    const std::vector<std::uint8_t> before(held.data, held.data + held.size);

    std::atomic<bool> done{false};
    std::thread reader([&] {
        h.Deliver(chunks[2], -1.0);
        h.Deliver(chunks[1], -1.0);
        done = true;
    });
    std::this_thread::sleep_for(50ms);
    EXPECT_FALSE(done);  // waiting until the decoder lets go
    EXPECT_EQ(std::vector<std::uint8_t>(held.data, held.data + held.size), before);
    while (h.video.Pop(d)) {
    }
    reader.join();
    EXPECT_TRUE(done);
}

TEST(SplitterThreads, ForwardAfterBackwardOnAnEmptiedQueueGoesOn) {
    // One chunk read backwards leaves the writer high in the ring; the decoder takes
    // everything and holds a trailer, which has no ring bytes. Forward play from the start
    // must find the ring free instead of waiting for room that no Pop will ever make.
    const std::vector<AccessUnit> aus = test::EncodeH264Clip(60, 25, 320, 240);
    ASSERT_EQ(aus.size(), 60u);
    const std::vector<Chunk> chunks = RecorderStream(aus).Chunks(0);
    ASSERT_GE(chunks.size(), 4u);
    SplitterHarness h;
    ASSERT_TRUE(h.Deliver(chunks[3], -1.0));
    FrameDesc d, held;
    while (h.video.Pop(d)) held = d;
    ASSERT_EQ(held.type, kFrameTrailer);
    std::atomic<bool> done{false};
    std::thread reader([&] {
        for (std::size_t k = 0; k < 4; ++k) ASSERT_TRUE(h.Deliver(chunks[k], 1.0));
        done = true;
    });
    const auto until = std::chrono::steady_clock::now() + 5s;
    while (!done && std::chrono::steady_clock::now() < until) std::this_thread::sleep_for(1ms);
    if (!done) h.video.Release();  // lets a stuck reader end, so that the test can report
    reader.join();
    ASSERT_TRUE(done) << "the forward reader waited for room";
    std::vector<std::vector<std::uint8_t>> pictures;
    while (h.video.Pop(d))
        if (d.type == kFrameKey || d.type == kFrameDelta) pictures.emplace_back(d.data, d.data + d.size);
    EXPECT_GT(test::DecodePictureCount(pictures), 0);
}

}  // namespace
}  // namespace vembra
