#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "pipeline/CAutoResetEvent.h"
#include "pipeline/CMyThread.h"

namespace vembra {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// Counts its runs and sleeps until stopped, or ignores the stop request while `stubborn`.
class Worker : public CMyThread {
public:
    ~Worker() override {
        stubborn = false;
        Stop(-1);
    }
    unsigned Run() override {
        ++runs;
        while (IsRunning() || stubborn) {
            if (IsRunning()) {
                SleepWhileRunning(10000);
            } else {
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
        }
        return 7;
    }
    std::atomic<int> runs{0};
    std::atomic<bool> stubborn{false};
};

TEST(MyThread, StopOfANeverStartedThreadReturnsAtOnce) {
    Worker w;
    const auto t0 = Clock::now();
    EXPECT_TRUE(w.Stop(5000));
    EXPECT_LT(Clock::now() - t0, 1s);  // not the 5 s the stop may wait
    EXPECT_EQ(w.runs, 0);
}

TEST(MyThread, StopEndsASleepingRunPromptlyAndTheThreadRestarts) {
    Worker w;
    for (int round = 1; round <= 3; ++round) {
        ASSERT_TRUE(w.Start());
        while (w.runs < round) std::this_thread::sleep_for(1ms);
        EXPECT_TRUE(w.IsRunning());
        const auto t0 = Clock::now();
        EXPECT_TRUE(w.Stop(-1));
        // SleepWhileRunning(10000) notices the cleared flag within its 10 ms step; a stop that
        // waited for the sleep would take ten seconds.
        EXPECT_LT(Clock::now() - t0, 2s);
        EXPECT_FALSE(w.HasLiveThread());
        EXPECT_EQ(w.ExitCode(), 7u);
    }
}

TEST(MyThread, TimedOutStopKeepsASecondRunFromStarting) {
    Worker w;
    w.stubborn = true;
    ASSERT_TRUE(w.Start());
    while (w.runs < 1) std::this_thread::sleep_for(1ms);
    EXPECT_FALSE(w.Stop(30));
    EXPECT_TRUE(w.HasLiveThread());
    EXPECT_FALSE(w.Start());  // Run must never execute twice at once on one object
    w.stubborn = false;
    EXPECT_TRUE(w.Stop(-1));
    ASSERT_TRUE(w.Start());
    EXPECT_TRUE(w.Stop(-1));
    EXPECT_EQ(w.runs, 2);
}

TEST(AutoResetEvent, ASignalWaitsForItsWaiterAndWakesOnlyOne) {
    CAutoResetEvent ev;
    EXPECT_FALSE(ev.WaitFor(1ms));
    ev.Set();
    ev.Set();  // still one signal
    EXPECT_TRUE(ev.WaitFor(0ms));
    EXPECT_FALSE(ev.WaitFor(1ms));

    std::atomic<bool> woke{false};
    std::thread waiter([&] {
        ev.Wait();
        woke = true;
    });
    std::this_thread::sleep_for(20ms);
    EXPECT_FALSE(woke);
    ev.Set();
    waiter.join();
    EXPECT_TRUE(woke);
}

}  // namespace
}  // namespace vembra
