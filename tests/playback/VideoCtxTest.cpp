// The video decoding context fed by the real splitter and queues with real H.264, shown
// through the headless renderer.

#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <mutex>
#include <thread>

#include "H264Clip.h"
#include "SplitterHarness.h"
#include "pipeline/CVideoCtx.h"
#include "platform/HeadlessRenderer.h"

namespace vembra {
namespace {

using namespace std::chrono_literals;
using test::AccessUnit;
using test::Chunk;
using test::StreamBuilder;

constexpr std::int64_t kClock0 = 1'700'000'000'000'000;  // recorders count stream time from 1970
constexpr std::int64_t kFrameUs = 40'000;

class Notifications : public INotifySink {
public:
    void Post(std::uint32_t message, std::int64_t value) override {
        std::lock_guard lock(m_mutex);
        ++m_counts[{message, value}];
    }
    int Count(std::uint32_t message, std::int64_t value) {
        std::lock_guard lock(m_mutex);
        return m_counts[{message, value}];
    }

private:
    std::mutex m_mutex;
    std::map<std::pair<std::uint32_t, std::int64_t>, int> m_counts;
};

// One channel: stream -> splitter (feeder thread) -> video queue -> CVideoCtx.
struct ChannelRig {
    ChannelRig(const std::vector<AccessUnit>& aus) {
        StreamBuilder s;
        for (std::size_t f = 0; f < aus.size(); ++f) {
            s.Time(kClock0 + static_cast<std::int64_t>(f) * kFrameUs);
            s.Raw(aus[f].bytes);
        }
        s.Time(kClock0 + static_cast<std::int64_t>(aus.size()) * kFrameUs);
        chunks = s.Chunks(0);
        ok = video.Init(16u << 20, 1u << 20, true) && audio.Init(2u << 20, 16u << 10, true);
        splitter.Init(0, &video, &audio, &host, &clock);
        state.pacers[0] = &pacer;
        state.notify = &notes;
        state.playing = 1;
        ctx.RecordClocks(true);
    }
    ~ChannelRig() { Stop(); }

    void Play(double speed, bool endMarker = true) {
        state.speed = speed;
        ASSERT_TRUE(ctx.Start());
        feeder = std::thread([this, speed, endMarker] {
            if (speed < 0) {
                for (auto it = chunks.rbegin(); it != chunks.rend(); ++it) Deliver(*it, speed);
            } else {
                for (const Chunk& c : chunks) Deliver(c, speed);
            }
            if (endMarker) splitter.QueueEndMarker();
        });
    }
    void Deliver(const Chunk& c, double speed) {
        if (!host.running.load()) return;
        splitter.Deliver(c.payload.data(), c.trailer, records[next++ % records.size()].data(), 0, speed);
    }
    // Waits until the decoder reached the end marker and reported it (or the time limit). It
    // marks the end in its statistics just before it posts the notification.
    bool WaitForEnd(std::chrono::milliseconds limit = 10s) {
        const auto until = std::chrono::steady_clock::now() + limit;
        while (std::chrono::steady_clock::now() < until) {
            if (ctx.GetStats().endReached && notes.Count(kMsgEndOfStream, 0) > 0) return true;
            std::this_thread::sleep_for(5ms);
        }
        return false;
    }
    void Stop() {
        host.running = false;
        video.Release();
        audio.Release();
        if (feeder.joinable()) feeder.join();
        ctx.Stop(-1);
    }

    bool ok = false;
    PlaybackState state;
    Notifications notes;
    CFpsCtrl pacer{25, 0};
    HeadlessRendererFactory renderers;
    CVBuffer2 video;
    CABuffer2 audio;
    test::FakeHost host;
    SharedStreamClock clock;
    CChannelSplitter splitter;
    std::array<RawRecord, 64> records{};
    std::size_t next = 0;
    std::vector<Chunk> chunks;
    CVideoCtx ctx{&state, 0, &video, &pacer, &renderers};
    std::thread feeder;
};

TEST(VideoCtx, NormalPlayShowsEveryPictureInOrderAtStreamRateAndNotifiesTheSizeOnce) {
    const auto aus = test::EncodeH264Clip(30, 10);
    ASSERT_EQ(aus.size(), 30u);
    ChannelRig rig(aus);
    ASSERT_TRUE(rig.ok);
    const auto start = std::chrono::steady_clock::now();
    rig.Play(1.0);
    ASSERT_TRUE(rig.WaitForEnd());
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    const auto stats = rig.ctx.GetStats();
    EXPECT_EQ(stats.shown, 30);
    ASSERT_EQ(stats.shownClocks.size(), 30u);
    // The first picture's time record came before the queue had its key frame and was dropped.
    for (std::size_t i = 1; i < stats.shownClocks.size(); ++i)
        EXPECT_EQ(stats.shownClocks[i], kClock0 + static_cast<std::int64_t>(i) * kFrameUs) << i;
    // 30 pictures at 25 per second, plus the end marker's second.
    EXPECT_GT(seconds, 1.0 + 0.9);
    EXPECT_EQ(rig.ctx.PictureWidth(), 96);
    EXPECT_EQ(rig.ctx.PictureHeight(), 64);
    EXPECT_EQ(rig.notes.Count(kMsgPictureSize, 0), 1);
    EXPECT_EQ(rig.notes.Count(kMsgEndOfStream, 0), 1);
    // The picture reached the back buffer: the burned-in pattern is not all black.
    auto* r = dynamic_cast<HeadlessRenderer*>(rig.ctx.Renderer());
    ASSERT_NE(r, nullptr);
    int w = 0, h = 0;
    const auto image = r->Snapshot(&w, &h);
    EXPECT_EQ(w, 96);
    bool lit = false;
    for (std::size_t i = 0; i < image.size(); i += 4) lit = lit || image[i] > 16 || image[i + 1] > 16;
    EXPECT_TRUE(lit);
    EXPECT_GT(r->PresentCount(), 0);
}

TEST(VideoCtx, FastPlayDecodesEveryPictureAndShowsThemAtTheStreamRate) {
    const auto aus = test::EncodeH264Clip(64, 4);  // 16 GOPs of 4
    ChannelRig rig(aus);
    rig.Play(4.0);
    ASSERT_TRUE(rig.WaitForEnd());
    const auto stats = rig.ctx.GetStats();
    EXPECT_EQ(stats.keysDecoded, 16);
    EXPECT_EQ(stats.deltasDecoded, 48);
    // Every fourth picture at 4x (the first one and the rest of the last GOP give or take one).
    EXPECT_GE(stats.shown, 15);
    EXPECT_LE(stats.shown, 17);
    for (std::size_t i = 1; i < stats.shownClocks.size(); ++i)
        EXPECT_GE(stats.shownClocks[i] - stats.shownClocks[i - 1], 3 * kFrameUs) << i;
}

TEST(VideoCtx, FastPlayFallenBackDecodesKeyFramesOnlyAndAboveEightEveryQuarterSpeedthKey) {
    struct Case {
        double speed;
        int keysDecoded;
    };
    const auto aus = test::EncodeH264Clip(64, 4);  // 16 key frames
    ASSERT_EQ(aus.size(), 64u);
    for (const Case c : {Case{4, 16}, Case{16, 4}, Case{32, 2}}) {
        ChannelRig rig(aus);
        // The channel fell behind: the reader queues the GOPs' key frames alone.
        rig.host.wantsDeltas = 0;
        rig.Play(c.speed);
        ASSERT_TRUE(rig.WaitForEnd()) << c.speed;
        const auto stats = rig.ctx.GetStats();
        EXPECT_EQ(stats.deltasDecoded, 0) << c.speed;
        EXPECT_EQ(stats.keysDecoded, c.keysDecoded) << c.speed;
    }
}

TEST(VideoCtx, BackwardPlayShowsEachGopInReverseOneGopLate) {
    const int gop = 8;
    const auto aus = test::EncodeH264Clip(40, gop);
    ChannelRig rig(aus);
    rig.Play(-1.0);
    ASSERT_TRUE(rig.WaitForEnd());
    // Nothing is shown while the first (newest) GOP is decoded: the first picture comes
    // with the older GOP's key frame.
    EXPECT_EQ(rig.ctx.GetStats().decodedAtFirstShow, gop + 1);

    const auto stats = rig.ctx.GetStats();
    // Every GOP is shown, the oldest one at the start of the recordings too.
    EXPECT_GE(stats.shown, 40 - 4);
    EXPECT_LE(stats.shown, 40);
    for (std::size_t i = 1; i < stats.shownClocks.size(); ++i)
        EXPECT_LT(stats.shownClocks[i], stats.shownClocks[i - 1])
            << "picture " << i << " is later than the one before";
    ASSERT_FALSE(stats.shownClocks.empty());
    EXPECT_EQ(stats.shownClocks.front(), kClock0 + 39 * kFrameUs);
}

// A hash of every picture that reaches the back buffer, in the order shown.
class PictureHashes : public IPictureOverlay {
public:
    void DrawOverlay(int, IRenderer& renderer) override {
        renderer.AccessBackBuffer([this](std::uint8_t* bits, int pitch, int w, int h) {
            std::uint64_t hash = 1469598103934665603ull;
            for (int y = 0; y < h; ++y) {
                for (int x = 0; x < w * 4; ++x) hash = (hash ^ bits[y * pitch + x]) * 1099511628211ull;
            }
            std::lock_guard lock(m_mutex);
            m_hashes.push_back(hash);
        });
    }
    std::vector<std::uint64_t> Hashes() {
        std::lock_guard lock(m_mutex);
        return m_hashes;
    }

private:
    std::mutex m_mutex;
    std::vector<std::uint64_t> m_hashes;
};

// Plays the clip unpaced (decoders do not wait, as while an export runs) and returns each
// shown picture's clock with its hash.
std::vector<std::pair<std::int64_t, std::uint64_t>> PlayUnpaced(const std::vector<AccessUnit>& aus,
                                                                double speed, std::size_t keptBytes,
                                                                CVideoCtx::Stats* statsOut = nullptr) {
    ChannelRig rig(aus);
    PictureHashes hashes;
    rig.ctx.SetOverlay(&hashes);
    rig.ctx.SetKeptBytesLimit(keptBytes);
    rig.state.exportRunning = 1;
    rig.Play(speed);
    EXPECT_TRUE(rig.WaitForEnd());
    rig.Stop();
    const auto stats = rig.ctx.GetStats();
    if (statsOut != nullptr) *statsOut = stats;
    const auto h = hashes.Hashes();
    EXPECT_EQ(h.size(), stats.shownClocks.size());
    std::vector<std::pair<std::int64_t, std::uint64_t>> out;
    for (std::size_t i = 0; i < std::min(h.size(), stats.shownClocks.size()); ++i)
        out.emplace_back(stats.shownClocks[i], h[i]);
    return out;
}

TEST(VideoCtx, BackwardPlayShowsEveryPictureOfEachGopExactlyAsForwardPlayHoldingAboutHalfAGop) {
    const int gop = 25;
    const auto aus = test::EncodeH264Clip(3 * gop, gop);
    ASSERT_EQ(aus.size(), 75u);
    // Forward play: each picture's clock and how it looked.
    std::map<std::int64_t, std::uint64_t> forward;
    for (const auto& [clock, hash] : PlayUnpaced(aus, 1.0, CVideoCtx::kKeptBytesLimit)) forward[clock] = hash;
    ASSERT_GE(forward.size(), 74u);
    ASSERT_NE(forward[kClock0 + 30 * kFrameUs], forward[kClock0 + 31 * kFrameUs]) << "the clip must move";

    std::size_t keyBytes = 0;
    for (int g = 0; g < 3; ++g)
        keyBytes = std::max(keyBytes, aus[static_cast<std::size_t>(g * gop)].bytes.size());
    struct Case {
        const char* what;
        std::size_t keptBytes;
        int minDecodedAgain, maxDecodedAgain;  // over the three GOPs
        int maxHeld;
    };
    const Case cases[] = {
        // Second halves held (12 pictures), first halves (13) decoded again.
        {"kept frames", CVideoCtx::kKeptBytesLimit, 3 * 13, 3 * 13, gop / 2 + 1},
        // The store fills up within the first half: the rest of each GOP is held decoded.
        {"store full early", keyBytes, 3, 3 * 13 - 1, gop},
        // Nothing fits: every picture is held, a GOP at a time.
        {"nothing kept", 0, 0, 0, gop},
    };
    for (const Case& c : cases) {
        CVideoCtx::Stats stats;
        const auto backward = PlayUnpaced(aus, -1.0, c.keptBytes, &stats);
        // Every picture once, newest first, exactly as forward play showed it; the oldest GOP
        // too, when backward play reaches the start of the recording.
        ASSERT_EQ(backward.size(), 3u * gop) << c.what;
        for (std::size_t i = 0; i < backward.size(); ++i) {
            const std::int64_t clock = kClock0 + static_cast<std::int64_t>(3 * gop - 1 - i) * kFrameUs;
            EXPECT_EQ(backward[i].first, clock) << c.what << ", picture " << i;
            // (Forward play skips the very first picture: its time record came before the key frame.)
            if (forward.count(clock) != 0) {
                EXPECT_EQ(backward[i].second, forward[clock]) << c.what << ", picture " << i;
            }
        }
        EXPECT_GE(stats.decodedAgain, c.minDecodedAgain) << c.what;
        EXPECT_LE(stats.decodedAgain, c.maxDecodedAgain) << c.what;
        EXPECT_LE(stats.peakHeld, c.maxHeld) << c.what;
    }
}

TEST(VideoCtx, StepForwardShowsExactlyOnePictureAndPauses) {
    const auto aus = test::EncodeH264Clip(30, 10);
    ChannelRig rig(aus);
    rig.Play(kStepForward, false);
    const auto until = std::chrono::steady_clock::now() + 5s;
    while (rig.state.paused.load() == 0 && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(1ms);
    ASSERT_EQ(rig.state.paused.load(), 1);
    std::this_thread::sleep_for(200ms);
    EXPECT_EQ(rig.ctx.GetStats().shown, 1);
    EXPECT_FALSE(rig.ctx.NothingShownYet());
}

TEST(VideoCtx, SeekTargetEmptiesTheQueueBeforeTheNextFrame) {
    const auto aus = test::EncodeH264Clip(60, 10);
    ChannelRig rig(aus);
    rig.state.paused = 0;
    rig.Play(1.0, false);
    const auto until = std::chrono::steady_clock::now() + 5s;
    while (rig.ctx.GetStats().shown < 3 && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(1ms);
    ASSERT_GT(rig.video.FrameCount(), 1);
    rig.state.seekTarget = 1234;
    // The reader carries out the seek: here it just stops delivering.
    rig.host.running = false;
    if (rig.feeder.joinable()) rig.feeder.join();
    const int shownAtSeek = rig.ctx.GetStats().shown;
    // The decoder flushes what was queued at its next pass (however late a loaded machine
    // runs it) and shows nothing while the target is pending.
    const auto flushed = std::chrono::steady_clock::now() + 5s;
    while (rig.video.FrameCount() > 1 && std::chrono::steady_clock::now() < flushed)
        std::this_thread::sleep_for(1ms);
    std::this_thread::sleep_for(100ms);
    EXPECT_LE(rig.video.FrameCount(), 1);
    EXPECT_LE(rig.ctx.GetStats().shown, shownAtSeek + 1);
    EXPECT_EQ(rig.state.presentationTime[0].load(), 1234);
    EXPECT_EQ(rig.state.TimeOfChannel(0), 1234);
}

}  // namespace
}  // namespace vembra

namespace vembra {
namespace {

TEST(VideoCtx, PictureSizeChangeRecreatesTheRendererAndNotifiesOncePerChange) {
    auto aus = test::EncodeH264Clip(10, 5, 96, 64);
    const auto smaller = test::EncodeH264Clip(10, 5, 64, 48);
    aus.insert(aus.end(), smaller.begin(), smaller.end());
    ChannelRig rig(aus);
    rig.Play(1.0);
    ASSERT_TRUE(rig.WaitForEnd());
    EXPECT_EQ(rig.ctx.GetStats().shown, 20);
    // The first picture sets the size, the change to 64x48 sets it once more.
    EXPECT_EQ(rig.notes.Count(kMsgPictureSize, 0), 2);
    EXPECT_EQ(rig.ctx.GetStats().sizeChanges, 2);
    EXPECT_EQ(rig.ctx.PictureWidth(), 64);
    auto* r = dynamic_cast<HeadlessRenderer*>(rig.ctx.Renderer());
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->CreateCount(), 2);
    EXPECT_EQ(r->Width(), 64);
}

}  // namespace
}  // namespace vembra
