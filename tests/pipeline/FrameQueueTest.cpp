// Single-threaded rules of the frame queues: placement in the ring, the held frame, the
// key-frame gate, trailers and drop-when-full. Thread behaviour is in FrameQueueThreadTest.

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <chrono>
#include <cstring>
#include <thread>

#include "pipeline/CABuffer2.h"
#include "pipeline/CVBuffer2.h"

namespace vembra {
namespace {

constexpr std::size_t kMiB = 1024 * 1024;

FrameDesc Frame(std::uint8_t* at, std::uint32_t size, std::uint32_t type) {
    FrameDesc d;
    d.data = at;
    d.size = size;
    d.type = type;
    return d;
}

TEST(FrameQueue, FirstPopReturnsTheFirstFrameAndKeepsItHeld) {
    CVBuffer2 q;
    ASSERT_TRUE(q.Init(16 * kMiB, kMiB, false));
    FrameDesc w;
    q.Rewind(w);
    EXPECT_EQ(w.data, q.RingBase());
    FrameDesc f = Frame(w.data, 1000, kFrameKey);
    f.position = 42;
    ASSERT_TRUE(q.Push(f));
    EXPECT_EQ(f.data, q.RingBase() + 1000);  // the next write position

    FrameDesc out;
    ASSERT_TRUE(q.Pop(out));
    EXPECT_EQ(out.position, 42);
    EXPECT_EQ(out.data, q.RingBase());
    EXPECT_EQ(q.Count(), 1);  // the held frame stays in the list
    EXPECT_FALSE(q.Pop(out));
    EXPECT_EQ(q.Count(), 0);
    EXPECT_FALSE(q.Pop(out));
}

TEST(FrameQueue, RewindHandsOutThePositionBehindTheHeldFrame) {
    CVBuffer2 q;
    ASSERT_TRUE(q.Init(16 * kMiB, kMiB, false));
    FrameDesc w;
    q.Rewind(w);
    for (int i = 0; i < 3; ++i) {
        FrameDesc f = Frame(w.data, 5000, kFrameKey);
        ASSERT_TRUE(q.Push(f));
        w.data = f.data;
    }
    FrameDesc out;
    ASSERT_TRUE(q.Pop(out));
    ASSERT_TRUE(q.Pop(out));  // holds the second frame at base + 5000
    q.Rewind(w);
    EXPECT_EQ(q.Count(), 1);
    EXPECT_EQ(q.QueuedBytes(), 5000);
    EXPECT_EQ(w.data, q.RingBase() + 10000);
    EXPECT_EQ(w.type, 0u);
    EXPECT_EQ(q.KeyFrameState(), -1);
}

TEST(FrameQueue, RewindWhileATrailerIsHeldStaysInsideTheRing) {
    CVBuffer2 q;
    ASSERT_TRUE(q.Init(16 * kMiB, kMiB, false));
    std::array<std::uint8_t, 512> record{};
    FrameDesc w;
    q.Rewind(w);
    FrameDesc f = Frame(w.data, 3000, kFrameKey);
    ASSERT_TRUE(q.Push(f));
    FrameDesc t = Frame(record.data(), 512, kFrameTrailer);
    ASSERT_TRUE(q.Push(t));
    FrameDesc out;
    ASSERT_TRUE(q.Pop(out));
    ASSERT_TRUE(q.Pop(out));
    ASSERT_EQ(out.type, kFrameTrailer);  // the consumer holds the record, not ring bytes
    q.Rewind(w);
    EXPECT_GE(w.data, q.RingBase());
    EXPECT_LE(w.data + q.MaxFrameSize(), q.RingEnd());
    EXPECT_EQ(q.QueuedBytes(), 0);
}

// Ring 16 MiB, maximum frame 1 MiB: where the next frame may go, given the write position
// and the start of the held frame (both as offsets from the ring base).
TEST(FrameQueue, RingPlacementKeepsAMaximumFrameFreeBehindEveryWrite) {
    struct Case {
        const char* what;
        std::size_t heldAt;
        std::size_t writeAt;
        std::uint32_t size;
        bool accepted;
        std::size_t next;
    };
    const std::size_t end = 16 * kMiB;
    const std::array<Case, 6> cases{{
        {"ahead of the reader, room before the end", 0, 4 * kMiB, 1000, true, 4 * kMiB + 1000},
        {"ends less than M before the end, reader far from base", 2 * kMiB, end - kMiB - 10, 20, true, 0},
        {"wrap refused: held frame within M of the base", kMiB - 4, end - kMiB - 10, 20, false, 0},
        {"wrap accepted: held frame exactly M after the base", kMiB, end - kMiB - 10, 20, true, 0},
        {"behind the reader with room", 8 * kMiB, 4 * kMiB, 1000, true, 4 * kMiB + 1000},
        {"behind the reader, M would reach the held frame", 8 * kMiB, 7 * kMiB, 1, false, 0},
    }};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CVBuffer2 q;
        ASSERT_TRUE(q.Init(16 * kMiB, kMiB, false));
        std::uint8_t* const base = q.RingBase();
        // Make the consumer hold a frame at heldAt.
        FrameDesc held = Frame(base + c.heldAt, 16, kFrameKey);
        ASSERT_TRUE(q.Push(held));
        FrameDesc out;
        ASSERT_TRUE(q.Pop(out));
        ASSERT_EQ(q.ReadPosition(), base + c.heldAt);

        FrameDesc f = Frame(base + c.writeAt, c.size, kFrameKey);
        const int before = q.Count();
        EXPECT_EQ(q.Advance(f), c.accepted);
        if (c.accepted) {
            EXPECT_EQ(f.data, base + c.next);
        } else {
            EXPECT_EQ(f.data, base + c.writeAt);  // unchanged
        }
        EXPECT_EQ(q.Count(), before);  // Advance queues nothing
    }
}

TEST(FrameQueue, KeyFrameGateDropsDeltasAndRecordsAsTheStateSays) {
    CVBuffer2 q;
    ASSERT_TRUE(q.Init(16 * kMiB, kMiB, false));
    FrameDesc w;
    q.Rewind(w);
    auto push = [&](std::uint32_t type) {
        FrameDesc f = Frame(w.data, 100, type);
        EXPECT_TRUE(q.Push(f));
        w.data = f.data;
    };
    // State -1 after Rewind: deltas, time and engine records are dropped.
    push(kFrameDelta);
    push(kFrameTime);
    push(kFrameEngineData);
    push(kFrameNone);
    EXPECT_EQ(q.Count(), 0);
    push(kFrameKey);
    EXPECT_EQ(q.KeyFrameState(), 1);
    push(kFrameDelta);
    push(kFrameTime);
    push(kFrameKey);
    EXPECT_EQ(q.KeyFrameState(), 2);
    EXPECT_EQ(q.Count(), 5);  // key twice (placeholder), delta, time, key

    FrameDesc out;
    ASSERT_TRUE(q.Pop(out));
    EXPECT_EQ(out.type, kFrameKey);
    EXPECT_EQ(q.KeyFrameState(), 1);  // popping a key frame counts down, not below 1

    // After Flush with a key frame seen, the state is 0: records pass, deltas do not.
    q.Flush();
    EXPECT_EQ(q.KeyFrameState(), 0);
    EXPECT_EQ(q.Count(), 1);
    push(kFrameDelta);
    push(kFrameTime);
    push(kFrameEngineData);
    EXPECT_EQ(q.Count(), 3);

    // After Rewind everything but key frames waits again.
    q.Rewind(w);
    push(kFrameTime);
    EXPECT_EQ(q.Count(), 1);
    EXPECT_EQ(q.KeyFrameState(), -1);
    // A Flush while still waiting keeps waiting.
    q.Flush();
    EXPECT_EQ(q.KeyFrameState(), -1);
}

TEST(FrameQueue, TrailersGoBeyondCapacityAndTheFirstOneIsNotLost) {
    CVBuffer2 q(4);
    ASSERT_TRUE(q.Init(16 * kMiB, kMiB, true));
    std::array<std::uint8_t, 512> record{};
    // A trailer into an empty queue: the first Pop must hand it out.
    for (int i = 0; i < 10; ++i) {
        FrameDesc t = Frame(record.data(), 512, kFrameTrailer);
        t.rate = i;
        ASSERT_TRUE(q.Push(t));            // would block if trailers counted against the capacity of 4
        EXPECT_EQ(t.data, record.data());  // trailers do not move the write position
    }
    EXPECT_EQ(q.TrailerCount(), 10);
    EXPECT_EQ(q.FrameCount(), 1);  // the held-frame placeholder only
    EXPECT_EQ(q.QueuedBytes(), 0);
    for (int i = 0; i < 10; ++i) {
        FrameDesc out;
        ASSERT_TRUE(q.Pop(out));
        EXPECT_EQ(out.type, kFrameTrailer);
        EXPECT_EQ(out.rate, i);
    }
    EXPECT_EQ(q.TrailerCount(), 0);
    FrameDesc out;
    EXPECT_FALSE(q.Pop(out));
    EXPECT_EQ(q.FrameCount(), 0);
}

TEST(FrameQueue, DropWhenFullDiscardsTheOldestAndKeepsTheWritePosition) {
    CABuffer2 q(8);
    ASSERT_TRUE(q.Init(2 * kMiB, 16 * 1024, true));
    q.SetDropWhenFull(true);
    FrameDesc w;
    q.Rewind(w);
    for (int i = 0; i < 100; ++i) {
        std::memset(w.data, i, 640);
        FrameDesc f = Frame(w.data, 640, kFrameAudio);
        f.position = i;
        std::uint8_t* const expectedNext = w.data + 640;
        ASSERT_TRUE(q.Push(f));  // never blocks: nobody pops
        ASSERT_EQ(f.data, expectedNext);
        w.data = f.data;
        EXPECT_LE(q.FrameCount(), 8);
    }
    // The newest frames survive, intact.
    FrameDesc out;
    int last = -1;
    while (q.Pop(out)) {
        EXPECT_GT(out.position, last);
        EXPECT_EQ(out.data[0], static_cast<std::uint8_t>(out.position));
        EXPECT_EQ(out.data[639], static_cast<std::uint8_t>(out.position));
        last = out.position;
    }
    EXPECT_EQ(last, 99);
}

TEST(FrameQueue, InitReusesALargeEnoughRingAndRefusesAnUnusableOne) {
    CVBuffer2 q;
    ASSERT_TRUE(q.Init(16 * kMiB, kMiB, true));
    std::uint8_t* const ring = q.RingBase();
    ASSERT_TRUE(q.Init(8 * kMiB, kMiB, false));
    EXPECT_EQ(q.RingBase(), ring);
    EXPECT_FALSE(q.IsBlocking());
    EXPECT_FALSE(q.Init(2 * kMiB, kMiB, true));  // a wrap could reach the held frame
    EXPECT_EQ(q.RingBase(), ring);
}

TEST(FrameQueue, AFlushKeepsTheHeldFramesBytesOutOfTheWritersWay) {
    CVBuffer2 q;
    ASSERT_TRUE(q.Init(16 * kMiB, kMiB, false));
    std::uint8_t* const base = q.RingBase();
    FrameDesc held = Frame(base + 8 * kMiB, 1000, kFrameKey);
    ASSERT_TRUE(q.Push(held));
    FrameDesc queued = held;
    ASSERT_TRUE(q.Push(queued));
    FrameDesc out;
    ASSERT_TRUE(q.Pop(out));
    q.Flush();  // a seek: the decoder still holds its frame
    EXPECT_EQ(q.ReadPosition(), base + 8 * kMiB);
    // A writer below the held frame (after a wrap, or after backward play) may not reach it.
    FrameDesc f = Frame(base + 7 * kMiB, 1000, kFrameKey);
    EXPECT_FALSE(q.Advance(f));
    FrameDesc part = Frame(base + 8 * kMiB - 10000, 100, kFrameNone);
    std::atomic<bool> done{false};
    std::thread writer([&] {
        q.MakeRoom(part, 16384);
        done = true;
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    EXPECT_FALSE(done.load());  // waits for the decoder to let go
    EXPECT_FALSE(q.Pop(out));
    writer.join();
    EXPECT_TRUE(done.load());
}

TEST(FrameQueue, AFlushWhileATrailerIsHeldLeavesTheWholeRingToTheWriter) {
    // After backward play the writer sits high in the ring and the decoder holds a trailer
    // (no ring bytes). Nothing in the ring is protected: a frame that must wrap to the base,
    // and a partial frame moved there, go at once instead of waiting for a Pop that frees
    // nothing.
    CVBuffer2 q;
    ASSERT_TRUE(q.Init(16 * kMiB, kMiB, false));
    std::uint8_t* const base = q.RingBase();
    FrameDesc key = Frame(base + 14 * kMiB, 1000, kFrameKey);
    ASSERT_TRUE(q.Push(key));
    FrameDesc trailer = Frame(nullptr, 512, kFrameTrailer);
    ASSERT_TRUE(q.Push(trailer));
    FrameDesc out;
    ASSERT_TRUE(q.Pop(out));
    ASSERT_TRUE(q.Pop(out));
    ASSERT_EQ(out.type, kFrameTrailer);
    q.Flush();
    FrameDesc part = Frame(base + 16 * kMiB - 30000, 20000, kFrameNone);
    std::uint8_t* const next = q.MakeRoom(part, 16384);
    EXPECT_EQ(part.data, base);
    EXPECT_EQ(next, base + 20000);
    FrameDesc wrap = Frame(base + 15 * kMiB + 800 * 1024, 4000, kFrameKey);
    EXPECT_TRUE(q.PushWait(wrap));
    EXPECT_EQ(q.FrameCount(), 2);  // the held trailer and the new frame
    EXPECT_EQ(q.ReadPosition(), base + 15 * kMiB + 800 * 1024);
}

TEST(FrameQueue, MakeRoomMovesAPartialFrameInBothDirections) {
    CVBuffer2 q;
    ASSERT_TRUE(q.Init(16 * kMiB, kMiB, false));
    std::uint8_t* const base = q.RingBase();
    std::uint8_t* const end = q.RingEnd();

    // Forward: 100 bytes assembled 50 bytes before the end, 16 KiB to come.
    FrameDesc part = Frame(end - 50, 100 - 50, kFrameNone);
    std::memset(part.data, 0xAB, part.size);
    std::uint8_t* at = q.MakeRoom(part, 16384);
    EXPECT_EQ(part.data, base);
    EXPECT_EQ(at, base + 50);
    EXPECT_EQ(base[0], 0xAB);
    EXPECT_EQ(base[49], 0xAB);
    // No move needed.
    part = Frame(base + 1000, 10, kFrameNone);
    EXPECT_EQ(q.MakeRoom(part, 16384), base + 1010);
    EXPECT_EQ(part.data, base + 1000);

    // Backward: the payload goes below the partial frame; near the base it moves to the end.
    part = Frame(base + 100, 64, kFrameNone);
    std::memset(part.data, 0xCD, 64);
    at = q.MakeRoom(part, -15872);
    EXPECT_EQ(part.data, end - kMiB);
    EXPECT_EQ(at, end - kMiB - 15872);
    EXPECT_EQ(part.data[63], 0xCD);
    part = Frame(base + 20000, 64, kFrameNone);
    EXPECT_EQ(q.MakeRoom(part, -15872), base + 20000 - 15872);
}

}  // namespace
}  // namespace vembra
