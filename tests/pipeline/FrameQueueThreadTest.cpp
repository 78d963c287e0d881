// The frame queues between real threads: one producer and one consumer, as in playback.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <random>
#include <thread>

#include "pipeline/CABuffer2.h"
#include "pipeline/CVBuffer2.h"

namespace vembra {
namespace {

using namespace std::chrono_literals;

std::uint8_t PatternByte(int seq, std::uint32_t i) {
    return static_cast<std::uint8_t>(seq * 131 + i * 7 + (i >> 8));
}

void WritePattern(std::uint8_t* at, std::uint32_t size, int seq) {
    for (std::uint32_t i = 0; i < size; ++i) at[i] = PatternByte(seq, i);
}

bool PatternIntact(const FrameDesc& d) {
    for (std::uint32_t i = 0; i < d.size; ++i) {
        if (d.data[i] != PatternByte(d.position, i)) return false;
    }
    return true;
}

// Streams `frames` frames of random sizes up to the maximum through a small ring (so the
// writer wraps hundreds of times). The consumer checks every frame when it gets it and
// once more just before it lets it go: the writer must never touch a held frame.
template <typename Queue>
void RunProducerConsumer(Queue& q, int frames, std::uint32_t maxFrame, bool videoTypes) {
    std::atomic<bool> consumerDone{false};
    int received = 0, torn = 0, outOfOrder = 0;
    std::uint64_t bytes = 0;

    std::thread consumer([&] {
        FrameDesc d;
        int last = -1;
        int spin = 0;
        while (true) {
            if (!q.Pop(d)) {
                std::this_thread::yield();
                continue;
            }
            if (d.type == kFrameTime) continue;  // records may be dropped when the ring is full
            if (!PatternIntact(d)) ++torn;
            if (d.position <= last) ++outOfOrder;
            last = d.position;
            ++received;
            bytes += d.size;
            if (++spin % 7 == 0) std::this_thread::yield();  // let the writer run while we hold d
            if (!PatternIntact(d)) ++torn;
            if (d.position == frames - 1) break;
        }
        consumerDone = true;
    });

    std::mt19937 rng(1234);
    std::uniform_int_distribution<std::uint32_t> sizeOf(1, maxFrame);
    FrameDesc w;
    q.Rewind(w);
    std::uint64_t written = 0;
    for (int seq = 0; seq < frames; ++seq) {
        FrameDesc f;
        f.data = w.data;
        f.size = sizeOf(rng);
        f.position = seq;
        f.type = videoTypes ? ((seq % 10 == 0 || seq == frames - 1) ? kFrameKey : kFrameDelta) : kFrameAudio;
        WritePattern(f.data, f.size, seq);
        ASSERT_TRUE(q.Push(f));
        w.data = f.data;
        written += f.size;
        if (videoTypes && seq % 5 == 0) {
            // A small record that may be dropped when there is no room.
            FrameDesc t;
            t.data = w.data;
            t.size = 20;
            t.type = kFrameTime;
            t.position = -1;
            if (q.Push(t)) w.data = t.data;
        }
    }
    consumer.join();
    EXPECT_TRUE(consumerDone);
    EXPECT_EQ(received, frames);
    EXPECT_EQ(torn, 0);
    EXPECT_EQ(outOfOrder, 0);
    EXPECT_EQ(bytes, written);
    // Many wraps happened.
    EXPECT_GT(written, 100 * q.RingSize());
}

TEST(FrameQueueThreads, VideoFramesSurviveManyRingWraps) {
    CVBuffer2 q;
    ASSERT_TRUE(q.Init(64 * 1024, 8 * 1024, true));
    RunProducerConsumer(q, 40000, 8 * 1024, true);
}

TEST(FrameQueueThreads, AudioFramesSurviveManyRingWraps) {
    CABuffer2 q;
    ASSERT_TRUE(q.Init(48 * 1024, 4 * 1024, true));
    RunProducerConsumer(q, 40000, 4 * 1024, false);
}

TEST(FrameQueueThreads, BlockingQueueHoldsTheProducerAtCapacityUntilPopOrRelease) {
    CVBuffer2 q;  // capacity 16
    ASSERT_TRUE(q.Init(16 * 1024 * 1024, 1024 * 1024, true));
    std::atomic<int> pushed{0};
    std::thread producer([&] {
        FrameDesc w;
        q.Rewind(w);
        for (int i = 0; i < 40; ++i) {
            FrameDesc f;
            f.data = w.data;
            f.size = 100;
            f.type = kFrameKey;
            f.position = i;
            q.Push(f);
            w.data = f.data;
            pushed = i + 1;
        }
    });
    // The list holds the consumer's frame (here the placeholder) plus 15 queued: 16. Waits
    // until the producer got that far (however late a loaded machine runs it), then a while
    // longer for any push that should not happen.
    auto settle = [&](int expected) {
        const auto until = std::chrono::steady_clock::now() + 10s;
        while (pushed.load() < expected && std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for(1ms);
        std::this_thread::sleep_for(50ms);
    };
    settle(14);
    EXPECT_EQ(q.FrameCount(), 16);
    EXPECT_EQ(pushed, 14);  // the 15th push is waiting

    // One pop lets exactly one more frame in.
    FrameDesc out;
    ASSERT_TRUE(q.Pop(out));
    settle(15);
    EXPECT_EQ(pushed, 15);
    EXPECT_EQ(q.FrameCount(), 16);

    // Release frees the producer at once and for good.
    const auto t0 = std::chrono::steady_clock::now();
    q.Release();
    producer.join();
    EXPECT_LT(std::chrono::steady_clock::now() - t0, 1s);
    EXPECT_EQ(pushed, 40);
    EXPECT_FALSE(q.IsBlocking());
}

TEST(FrameQueueThreads, ReleaseEndsAProducerWaitingForRingRoom) {
    CVBuffer2 q;
    ASSERT_TRUE(q.Init(3 * 1024 * 1024, 1024 * 1024, false));
    std::atomic<bool> gaveUp{false};
    std::thread producer([&] {
        FrameDesc w;
        q.Rewind(w);
        // Nobody pops: the ring fills and a key frame retries for room.
        for (int i = 0; i < 100; ++i) {
            FrameDesc f;
            f.data = w.data;
            f.size = 512 * 1024;
            f.type = kFrameKey;
            if (!q.Push(f)) {
                gaveUp = true;
                return;
            }
            w.data = f.data;
        }
    });
    std::this_thread::sleep_for(50ms);
    EXPECT_FALSE(gaveUp);
    q.Release();
    producer.join();
    EXPECT_TRUE(gaveUp);
}

TEST(FrameQueueThreads, DropWhenFullNeverBlocksTheProducer) {
    CABuffer2 q;  // capacity 128
    ASSERT_TRUE(q.Init(2 * 1024 * 1024, 16 * 1024, true));
    q.SetDropWhenFull(true);
    std::atomic<int> pushed{0};
    std::thread producer([&] {
        FrameDesc w;
        q.Rewind(w);
        for (int i = 0; i < 5000; ++i) {
            FrameDesc f;
            f.data = w.data;
            f.size = 2048;
            f.type = kFrameAudio;
            f.position = i;
            WritePattern(f.data, f.size, i);
            q.Push(f);
            w.data = f.data;
            pushed = i + 1;
        }
    });
    producer.join();  // would hang if a full queue blocked
    EXPECT_EQ(pushed, 5000);
    EXPECT_LE(q.FrameCount(), 128);
    FrameDesc out;
    int n = 0;
    while (q.Pop(out)) {
        EXPECT_TRUE(PatternIntact(out));
        ++n;
    }
    EXPECT_EQ(out.position, 4999);
    EXPECT_GT(n, 100);
}

TEST(FrameQueueThreads, BackwardReadingWaitsForEveryQueuedFrameInItsWayAndHoldsAGopAtATime) {
    CVBuffer2 q;
    ASSERT_TRUE(q.Init(16u << 20, 1u << 20, true));
    std::uint8_t* const base = q.RingBase();
    // Backward GOPs are queued key frame first and the newest GOP first, so a queued frame
    // that the decoder has not reached can lie below the one it holds.
    q.OpenGateForBackward();
    FrameDesc held;
    held.data = base + 100000;
    held.size = 1000;
    held.type = kFrameKey;
    FrameDesc queued = held;
    queued.data = base + 50000;
    queued.type = kFrameDelta;
    ASSERT_TRUE(q.PushUnchecked(held));
    ASSERT_TRUE(q.PushUnchecked(queued));
    FrameDesc d;
    ASSERT_TRUE(q.Pop(d));
    ASSERT_EQ(d.data, base + 100000);

    // The next payload would go over the queued frame: the reader waits until it is popped.
    std::atomic<std::uint8_t*> at{nullptr};
    std::thread reader([&] {
        FrameDesc part;
        part.data = base + 60000;
        at = q.MakeRoom(part, -15872);
    });
    std::this_thread::sleep_for(50ms);
    EXPECT_EQ(at.load(), nullptr);
    ASSERT_TRUE(q.Pop(d));  // now the decoder holds it
    std::this_thread::sleep_for(20ms);
    EXPECT_EQ(at.load(), nullptr);
    EXPECT_FALSE(q.Pop(d));  // and lets go
    reader.join();
    EXPECT_EQ(at.load(), base + 60000 - 15872);

    // A GOP of 3 frames waits while more than 3 frames are queued besides the held one.
    for (int i = 0; i < 5; ++i) {
        FrameDesc f = queued;
        ASSERT_TRUE(q.PushUnchecked(f));
    }
    std::atomic<bool> held3{false};
    std::thread gop([&] { held3 = q.HoldForBackward(3); });
    std::this_thread::sleep_for(50ms);
    EXPECT_FALSE(held3.load());
    ASSERT_TRUE(q.Pop(d));
    std::this_thread::sleep_for(20ms);
    EXPECT_FALSE(held3.load());  // still 4 queued
    ASSERT_TRUE(q.Pop(d));
    gop.join();
    EXPECT_TRUE(held3.load());
    EXPECT_EQ(q.FrameCount(), 4);  // the held frame and three queued

    // Release ends a hold at once.
    std::thread late([&] { held3 = q.HoldForBackward(0); });
    q.Release();
    late.join();
    EXPECT_FALSE(held3.load());
}

}  // namespace
}  // namespace vembra
