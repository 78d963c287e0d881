// The recorder simulator's speed: pictures rendered, encoded and laid out on a card per
// second, as a ratio to FFmpeg's own command-line encode of the same number of pictures of
// the same size with the same libx264 settings, measured in the same run. "vs_ffmpeg" above
// 1 means the simulator (including sound, vehicle data and the card layout) is faster.

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "sim/CardWriter.h"
#include "sim/SimScenario.h"

namespace {

namespace fs = std::filesystem;
using namespace vembra::sim;

constexpr int kSeconds = 10;
constexpr int kFps = 10;

// Best of three runs of FFmpeg encoding kSeconds * kFps test pictures of 320x240.
double FfmpegSecondsPerPicture() {
    static const double seconds = [] {
        const std::string out = (fs::temp_directory_path() / "vembra-bench-sim.h264").string();
        const std::string cmd =
            "ffmpeg -nostdin -v error -y -f lavfi -i testsrc=size=320x240:rate=" + std::to_string(kFps) +
            " -frames:v " + std::to_string(kSeconds * kFps) +
            " -c:v libx264 -preset ultrafast -tune zerolatency -threads 1 -f h264 " + out;
        double best = 1e9;
        for (int i = 0; i < 3; ++i) {
            const auto t0 = std::chrono::steady_clock::now();
            if (std::system(cmd.c_str()) != 0) return 0.0;
            best =
                std::min(best, std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
        }
        fs::remove(out);
        return best / (kSeconds * kFps);
    }();
    return seconds;
}

void BM_SimulatedCard(benchmark::State& state) {
    const double ffmpeg = FfmpegSecondsPerPicture();
    PlanRequest request;
    request.channels = static_cast<int>(state.range(0));
    request.minutes = kSeconds / 60.0;
    request.fps = kFps;
    request.cardBytes = 1ull << 30;
    const CardPlan plan = MakePlan(request);
    const fs::path out = fs::temp_directory_path() / "vembra-bench-sim.img";
    std::int64_t pictures = 0;
    double spent = 0;
    for (auto _ : state) {
        WriterOptions options = plan.writer;
        options.replace = true;
        const auto t0 = std::chrono::steady_clock::now();
        CCardWriter writer(out, options);
        CRecorderSim recorder(plan.sim);
        recorder.Record(plan.recordings, writer);
        writer.Finish();
        spent += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        pictures += static_cast<std::int64_t>(recorder.Totals().pictures);
    }
    fs::remove(out);
    state.counters["pictures/s"] =
        benchmark::Counter(static_cast<double>(pictures), benchmark::Counter::kIsRate);
    if (ffmpeg > 0 && pictures > 0)
        state.counters["vs_ffmpeg"] = ffmpeg / (spent / static_cast<double>(pictures));
}
BENCHMARK(BM_SimulatedCard)->Arg(1)->Arg(4)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
