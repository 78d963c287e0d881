// The replay of a trip log's points on its own thread: the order of the points, pause and
// step, a jump (the path is cleared first), stop, and the rate.
#include <gtest/gtest.h>

#include <chrono>
#include <mutex>
#include <thread>
#include <vector>

#include "vehicle/MapModel.h"

namespace vembra {
namespace {

using namespace std::chrono_literals;

std::vector<PositionFix> Points(int n) {
    std::vector<PositionFix> v;
    for (int i = 0; i < n; ++i) {
        PositionFix f = MakeFix(10 + i * 0.001, 20, 30, 90, "2016/07/15", "08:00:00", 0);
        f.seconds = 1000 + i;
        v.push_back(f);
    }
    return v;
}

// What the replay sent, as the window would receive it.
struct Log {
    std::mutex lock;
    std::vector<std::pair<std::string, int>> pushes;  // status, point
    bool finished = false;
    int range = -1;
    std::atomic<double> rate{32.0};  // 6.25 ms a point
    std::atomic<bool> trackMode{true};

    CMapReplay::Hooks Hooks() {
        CMapReplay::Hooks h;
        h.range = [this](int n) { range = n; };
        h.push = [this](const MapFields& f, int point) {
            std::lock_guard g(lock);
            pushes.emplace_back(f.status, point);
        };
        h.trackMode = [this] { return trackMode.load(); };
        h.rate = [this] { return rate.load(); };
        h.finished = [this] {
            std::lock_guard g(lock);
            finished = true;
        };
        return h;
    }
    std::size_t Count() {
        std::lock_guard g(lock);
        return pushes.size();
    }
    bool Finished() {
        std::lock_guard g(lock);
        return finished;
    }
};

bool WaitFor(const std::function<bool()>& done, std::chrono::milliseconds limit = 10s) {
    const auto until = std::chrono::steady_clock::now() + limit;
    while (!done() && std::chrono::steady_clock::now() < until) std::this_thread::sleep_for(1ms);
    return done();
}

TEST(MapReplay, StartPointCountsWithinTheTimeWindow) {
    // Times 1000..1009; the window 1003..1006 holds points 3-6.
    const auto points = Points(10);
    struct Case {
        int n;
        std::int64_t first, last;
        int index;
    } cases[] = {
        {-1, 1003, 1006, -1},                                          // the remembered start point
        {0, 1003, 1006, 3},   {2, 1003, 1006, 5}, {9, 1003, 1006, 6},  // beyond the window's points: its last
        {0, 2000, 3000, 9},  // a window after every point: the last point
        {1, 0, 500, 0},      // one before them all: the first after it
        {4, 0, 5000, 4},     // the whole log
    };
    for (const Case& c : cases)
        EXPECT_EQ(ReplayPointInWindow(points, c.n, c.first, c.last), c.index) << c.n << " " << c.first;
    EXPECT_EQ(ReplayPointInWindow({}, 3, 0, 10), 0);
}

TEST(MapReplay, PlaysEveryPointInOrderFromTheStartPointAndForgetsItAtTheEnd) {
    Log log;
    CMapReplay replay;
    replay.SetStartPoint(3);
    replay.Start(Points(10), -1, log.Hooks());
    ASSERT_TRUE(WaitFor([&] { return log.Finished(); }));
    EXPECT_EQ(log.range, 10);
    ASSERT_EQ(log.pushes.size(), 7u);
    for (std::size_t i = 0; i < log.pushes.size(); ++i) {
        EXPECT_EQ(log.pushes[i].first, "running");
        EXPECT_EQ(log.pushes[i].second, static_cast<int>(i) + 3);
    }
    EXPECT_FALSE(replay.Running());
    EXPECT_EQ(replay.StartPoint(), -1);
}

TEST(MapReplay, PauseHoldsAStepShowsOnePointAJumpClearsFirstAndStopEndsIt) {
    Log log;
    log.rate = 1.0;  // 200 ms a point: time enough to act between points
    CMapReplay replay;
    replay.Start(Points(50), 0, log.Hooks());
    ASSERT_TRUE(WaitFor([&] { return log.Count() >= 1; }));
    replay.SetPaused(true);
    std::this_thread::sleep_for(300ms);  // the point under way ends
    const std::size_t held = log.Count();
    std::this_thread::sleep_for(500ms);
    EXPECT_EQ(log.Count(), held) << "points went on while paused";

    replay.RequestStep();
    ASSERT_TRUE(WaitFor([&] { return log.Count() == held + 1; }));
    std::this_thread::sleep_for(500ms);
    EXPECT_EQ(log.Count(), held + 1) << "a step shows one point, then pauses again";
    EXPECT_TRUE(replay.Paused());

    replay.JumpTo(40);
    ASSERT_TRUE(WaitFor([&] { return log.Count() >= held + 3; }));
    {
        std::lock_guard g(log.lock);
        EXPECT_EQ(log.pushes[held + 1].first, "clear");
        EXPECT_EQ(log.pushes[held + 2], (std::pair<std::string, int>{"running", 40}));
    }
    const auto before = std::chrono::steady_clock::now();
    replay.Stop();
    EXPECT_LT(std::chrono::steady_clock::now() - before, 1s);
    EXPECT_FALSE(replay.Running());
    EXPECT_TRUE(log.Finished());
}

TEST(MapReplay, LeavingTrackModeEndsTheReplay) {
    Log log;
    log.rate = 1.0;
    CMapReplay replay;
    replay.Start(Points(50), 0, log.Hooks());
    ASSERT_TRUE(WaitFor([&] { return log.Count() >= 1; }));
    log.trackMode = false;
    ASSERT_TRUE(WaitFor([&] { return log.Finished(); }, 2s));
    EXPECT_LE(log.Count(), 3u);
}

}  // namespace
}  // namespace vembra
