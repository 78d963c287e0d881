// Backward play on synthetic pictures: the queue's delivery of whole GOPs, newest first, is
// played through the player the way the decoder thread does, with a decoder that turns each
// frame into a picture carrying its stream index.

#include <gtest/gtest.h>

#include <cstring>
#include <numeric>
#include <string>
#include <vector>

#include "pipeline/BackwardGopPlayer.h"

namespace vembra {
namespace {

constexpr std::int64_t kClock0 = 1'700'000'000'000'000;
constexpr int kRate = 25;
constexpr std::int64_t kPeriodUs = 1'000'000 / kRate;
constexpr std::uint32_t kKeyBytes = 400;
constexpr std::uint32_t kDeltaBytes = 100;

std::uint32_t ClockLowOf(int picture) {
    return static_cast<std::uint32_t>(kClock0 + picture * kPeriodUs);
}

int IndexIn(const std::uint8_t* bytes) {
    int index = 0;
    std::memcpy(&index, bytes, sizeof index);
    return index;
}

// A decoded picture that is its stream index.
class FakePicture : public IDecodedPicture {
public:
    explicit FakePicture(int index) : m_index(index) {}
    bool CopyTo(std::vector<std::uint8_t>& buffer, int* w, int* h) const override {
        buffer.resize(sizeof m_index);
        std::memcpy(buffer.data(), &m_index, sizeof m_index);
        *w = *h = 1;
        return true;
    }

private:
    int m_index;
};

// Decodes a frame into its picture at once; records what it is asked to show.
class FakeHost : public IBackwardHost {
public:
    void RestartDecoder() override {}
    void DecodeAgain(const std::uint8_t* data, std::uint32_t, const PictureSink& out) override {
        ++decodedAgain;
        out(FakePicture(IndexIn(data)));
    }
    void DrainDecoder(const PictureSink&) override {}
    bool ShowPicture(const HeldPicture& p) override {
        const int index = IndexIn(p.buffer.data());
        offered.push_back(index);
        clocks.push_back(p.d.clockLow);
        // Left out: a step back's limit, or a picture later than the one before.
        return !(leaveOutOdd && index % 2 == 1);
    }

    bool leaveOutOdd = false;
    int decodedAgain = 0;
    std::vector<int> offered;  // stream index of each picture given to ShowPicture
    std::vector<std::uint32_t> clocks;
};

// A recording of GOPs (lengths oldest first) as backward reading queues it: each GOP whole,
// key frame first, newest GOP first. Every picture's time record comes before it in the stream,
// so a GOP brings the records of its delta frames and, last, the newer key frame's.
struct Recording {
    explicit Recording(const std::vector<int>& gops) {
        int first = 0;
        for (int n : gops) {
            for (int p = first; p < first + n; ++p) {
                bytes.emplace_back(p == first ? kKeyBytes : kDeltaBytes, std::uint8_t{0});
                std::memcpy(bytes.back().data(), &p, sizeof p);
                gopOf.push_back(n);
            }
            first += n;
        }
        first = static_cast<int>(bytes.size());
        for (auto it = gops.rbegin(); it != gops.rend(); ++it) {
            first -= *it;
            for (int p = first; p < first + *it; ++p) {
                if (p != first) queue.push_back(TimeRecord(p));
                queue.push_back(Picture(p, p == first ? kFrameKey : kFrameDelta));
            }
            queue.push_back(TimeRecord(first + *it));
        }
        FrameDesc end;
        end.type = kFrameEnd;
        end.speed = -1;
        queue.push_back(end);
    }
    static FrameDesc TimeRecord(int picture) {
        FrameDesc d;
        d.type = kFrameTime;
        d.speed = -1;
        d.clock = kClock0 + picture * kPeriodUs;
        return d;
    }
    FrameDesc Picture(int picture, std::uint32_t type) {
        FrameDesc d;
        d.type = type;
        d.speed = -1;
        d.rate = kRate;
        d.data = bytes[static_cast<std::size_t>(picture)].data();
        d.size = static_cast<std::uint32_t>(bytes[static_cast<std::size_t>(picture)].size());
        return d;
    }

    std::vector<std::vector<std::uint8_t>> bytes;  // each picture's frame
    std::vector<int> gopOf;                        // length of each picture's GOP
    std::vector<FrameDesc> queue;
};

struct Played {
    bool endReported = false;
    int decoded = 0;                         // frames of the first passes given to the decoder
    std::vector<std::size_t> offeredAtKeys;  // pictures offered when each key frame came from the queue
    int peakHeld = 0;
    int heldAtEnd = -1;
    int heldAfterClear = -1;
    std::vector<int> offeredAfterClear;
};

// The decoder thread's loop for backward play: pictures still to be decoded again go first,
// then the unit that waits, then the queue. `clearAfter` queue units in, the player is
// cleared (a seek) and the recording starts over. Pictures from `bound` (a picture number; -1
// for none) on are no longer shown, as after a turn or a step back.
Played PlayBackward(const Recording& rec, std::size_t keptBytes, int clearAfter, FakeHost& host,
                    int bound = -1) {
    BackwardGopPlayer player(&host);
    player.SetKeptBytesLimit(keptBytes);
    Played out;
    std::int64_t recordClock = 0;
    std::size_t next = 0;
    int taken = 0;
    FrameDesc shown;
    std::size_t offeredAtClear = 0;
    for (int guard = 0; guard < 100000 && !out.endReported; ++guard) {
        if (player.DecodingAgain()) {
            player.DecodeAgainStep(&shown);
            continue;
        }
        FrameDesc d;
        if (!player.TakeWaitingUnit(&d)) {
            if (next == rec.queue.size()) break;
            if (++taken == clearAfter) {
                player.Clear();
                out.heldAfterClear = player.Held();
                offeredAtClear = host.offered.size();
                next = 0;
            }
            d = rec.queue[next++];
            if (d.type == kFrameKey) out.offeredAtKeys.push_back(host.offered.size());
        }
        const auto decode = [&] {
            ++out.decoded;
            player.FirstPassPicture(d, recordClock, FakePicture(IndexIn(d.data)), &shown);
        };
        switch (d.type) {
            case kFrameTime:
                recordClock = d.clock;
                break;
            case kFrameEnd:
                if (!player.EndMarker(d, recordClock)) {
                    out.endReported = true;
                } else if (!player.DecodingAgain()) {
                    player.ShowNext(&shown);
                }
                break;
            case kFrameKey:
                if (player.KeyFrame(d, recordClock, rec.gopOf[static_cast<std::size_t>(IndexIn(d.data))], 0))
                    decode();
                break;
            default: {
                const std::int64_t boundClock = bound < 0 ? 0 : kClock0 + bound * kPeriodUs;
                const auto cut = player.AtBound(recordClock, boundClock, d.rate);
                if (cut == BackwardGopPlayer::Bound::Finished && !player.DecodingAgain())
                    player.ShowNext(&shown);
                if (cut != BackwardGopPlayer::Bound::Decode) break;
                player.DeltaFrame(d);
                decode();
                break;
            }
        }
    }
    out.peakHeld = player.PeakHeld();
    out.heldAtEnd = player.Held();
    out.offeredAfterClear.assign(host.offered.begin() + static_cast<std::ptrdiff_t>(offeredAtClear),
                                 host.offered.end());
    return out;
}

TEST(BackwardGopPlayer, ShowsEveryPictureOnceInReverseStreamOrderHoldingAboutHalfAGop) {
    constexpr std::size_t kAll = BackwardGopPlayer::kKeptBytesLimit;
    struct Case {
        const char* what;
        std::vector<int> gops;  // oldest first
        std::size_t keptBytes;
        int clearAfter;  // queue units before a seek (0: none)
        bool leaveOutOdd;
        int decodedAgain;  // frames decoded a second time
        int maxHeld;
    };
    const Case cases[] = {
        {"a lone key frame", {1}, kAll, 0, false, 0, 1},
        {"lone key frames", {1, 1, 1, 1}, kAll, 0, false, 0, 1},
        // Fewer than four pictures are held whole.
        {"GOPs of two", {2, 2, 2}, kAll, 0, false, 0, 2},
        // Four of seven decoded again; three held, and one more while the second pass runs.
        {"one GOP of seven", {7}, kAll, 0, false, 4, 4},
        {"GOPs of seven", {7, 7, 7}, kAll, 0, false, 3 * 4, 4},
        {"GOPs of 25", {25, 25, 25}, kAll, 0, false, 3 * 13, 13},
        // A queue count of one is no GOP length: the lone key frame takes the length of the
        // GOP before it and is decoded again too.
        {"GOPs of several lengths", {25, 1, 7, 2, 25, 4}, kAll, 0, false, 13 + 1 + 4 + 13 + 2, 13},
        // The store takes the key frame and two deltas: the other 22 pictures are held.
        {"store full in the first half", {25, 25}, kKeyBytes + 2 * kDeltaBytes, 0, false, 2 * 3, 23},
        {"nothing kept", {25, 25}, 0, 0, false, 0, 25},
        {"pictures left out", {7, 7}, kAll, 0, true, 2 * 4, 4},
        {"a seek while a GOP is shown", {7, 7, 7}, kAll, 17, false, 4 + 3 * 4, 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Recording rec(c.gops);
        FakeHost host;
        host.leaveOutOdd = c.leaveOutOdd;
        const Played played = PlayBackward(rec, c.keptBytes, c.clearAfter, host);
        EXPECT_TRUE(played.endReported);
        const int pictures = std::accumulate(c.gops.begin(), c.gops.end(), 0);
        std::vector<int> reverse(static_cast<std::size_t>(pictures));
        std::iota(reverse.rbegin(), reverse.rend(), 0);
        EXPECT_EQ(c.clearAfter != 0 ? played.offeredAfterClear : host.offered, reverse);
        // Each picture is shown with its own clock (a key frame alone in its GOP has no
        // second picture to take its clock from).
        for (std::size_t i = 0; i < host.offered.size(); ++i) {
            const int p = host.offered[i];
            if (rec.gopOf[static_cast<std::size_t>(p)] > 1) {
                EXPECT_EQ(host.clocks[i], ClockLowOf(p)) << p;
            }
        }
        EXPECT_EQ(host.decodedAgain, c.decodedAgain);
        EXPECT_LE(played.peakHeld, c.maxHeld);
        EXPECT_EQ(played.heldAtEnd, 0);
        if (c.clearAfter != 0) {
            EXPECT_EQ(played.heldAfterClear, 0);
        }
    }
}

TEST(BackwardGopPlayer, PicturesPastTheBoundAreNotDecodedAndTheOnesBeforeShowWithoutTheOlderKeyFrame) {
    // Three GOPs of 25 (pictures 0-24, 25-49, 50-74), newest first; the bound is the first
    // picture no longer shown. The pictures before it are shown in reverse all the same.
    struct Case {
        const char* what;
        int bound;
        int decoded;  // first-pass decodes: the pictures before the bound, and the newest GOP's
                      // key frame when the bound is at or before it
        int decodedAgain;
        int olderKey;  // the key frame (0: the newest GOP's) that comes after the bound's GOP; -1: none
    };
    const Case cases[] = {
        {"no picture past the bound", 75, 75, 3 * 13, -1},
        {"inside the newest GOP", 60, 60, 5 + 2 * 13, 1},
        {"the newest GOP's first delta", 51, 51, 1 + 2 * 13, 1},
        {"the newest GOP's key frame", 50, 51, 2 * 13, -1},
        {"inside the GOP before", 40, 41, 8 + 13, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Recording rec({25, 25, 25});
        FakeHost host;
        // The newest GOP's next key frame is what normally releases a GOP: it never comes
        // for the GOP the bound is in, so its pictures must show before the queue goes on.
        const Played played = PlayBackward(rec, BackwardGopPlayer::kKeptBytesLimit, 0, host, c.bound);
        EXPECT_TRUE(played.endReported);
        std::vector<int> reverse(static_cast<std::size_t>(std::min(c.bound, 75)));
        std::iota(reverse.rbegin(), reverse.rend(), 0);
        EXPECT_EQ(host.offered, reverse);
        for (std::size_t i = 0; i < host.offered.size(); ++i)
            EXPECT_EQ(host.clocks[i], ClockLowOf(host.offered[i]));
        EXPECT_EQ(played.decoded, c.decoded);
        EXPECT_EQ(host.decodedAgain, c.decodedAgain);
        EXPECT_EQ(played.heldAtEnd, 0);
        ASSERT_EQ(played.offeredAtKeys.size(), 3u);
        if (c.olderKey >= 0) {
            EXPECT_GT(played.offeredAtKeys[static_cast<std::size_t>(c.olderKey)], 0u);
        }
    }
}

}  // namespace
}  // namespace vembra
