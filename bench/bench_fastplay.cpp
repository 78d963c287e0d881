// Fast play on eight 1280x720 H.264 channels at 25 pictures per second (a GOP of 25), through
// `vembra2 play --headless` at 2x, 4x, 8x and 32x: pictures shown per channel and second, pictures
// decoded, the processor time, how often channels fell back to key frames, and how late the
// latest picture of any channel was against the playback clock (in stream time and in GOPs;
// goal: at most one GOP). Beside each speed, what key frames alone would show.
//
// usage: bench_fastplay [--card FILE.sd] [--seconds S]
//   --card     play this backup instead of simulating one (it must last 32 x S seconds)
//   --seconds  wall seconds per speed (default 6)

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "BenchTools.h"

namespace fs = std::filesystem;
using vembra::bench::Capture;
using vembra::bench::Numbers;
using vembra::bench::Vembra2;

namespace {

constexpr int kFps = 25;
constexpr int kGop = 25;  // the simulator's encoder starts a GOP every second

double Sum(const std::vector<double>& v) {
    double s = 0;
    for (double x : v) s += x;
    return s;
}

// What the key frames alone show per channel and second: one a GOP, and above 8x one of every
// speed / 4.
double KeyFramesOnly(double speed) {
    const double keysPerSecond = speed * kFps / kGop;
    return speed > 8 ? keysPerSecond / static_cast<int>(speed / 4) : keysPerSecond;
}

}  // namespace

int main(int argc, char** argv) {
    std::string card;
    int seconds = 6;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--card" && i + 1 < argc) {
            card = argv[++i];
        } else if (a == "--seconds" && i + 1 < argc) {
            seconds = std::max(3, std::atoi(argv[++i]));
        } else {
            std::fprintf(stderr, "usage: bench_fastplay [--card FILE.sd] [--seconds S]\n");
            return 2;
        }
    }
    const std::string vembra2 = Vembra2();
    if (!fs::exists(vembra2)) {
        std::fprintf(stderr, "vembra2 not found beside this program (%s)\n", vembra2.c_str());
        return 1;
    }
    const fs::path dir = fs::temp_directory_path() / ("vembra_bench_fastplay." + std::to_string(getpid()));
    if (card.empty()) {
        fs::create_directories(dir);
        card = (dir / "hd8.sd").string();
        // 32x for the given seconds, and the start of playback.
        const double minutes = (32.0 * seconds + 20) / 60;
        std::printf("simulating %.1f minutes of eight 1280x720 channels at %d/s...\n", minutes, kFps);
        std::fflush(stdout);
        const std::string make = vembra2 + " mkcard " + card + " --scenario 720p8 --fps " +
                                 std::to_string(kFps) + " --minutes " + std::to_string(minutes) +
                                 " --size 8G --force > /dev/null";
        if (std::system(make.c_str()) != 0) {
            std::fprintf(stderr, "could not simulate the card\n");
            return 1;
        }
    }
    std::printf("%5s  %-24s %12s %10s %6s %10s  %s\n", "speed", "shown/s per channel", "decoded/s",
                "keys only", "cores", "fall-backs", "latest behind clock");
    for (const double speed : {2.0, 4.0, 8.0, 32.0}) {
        const std::string json =
            Capture(vembra2 + " play " + card + " --headless --speed " + std::to_string(speed) +
                    " --seconds " + std::to_string(seconds) + " --json 2>/dev/null");
        const auto rates = Numbers(json, "pictures_per_second");
        const auto decoded = Numbers(json, "pictures_decoded");
        const auto fallBacks = Numbers(json, "fast_play_fall_backs");
        const auto lag = Numbers(json, "max_lag_behind_clock_ms");
        const auto cores = Numbers(json, "cpu_cores");
        const auto wall = Numbers(json, "wall_seconds");
        if (rates.empty() || cores.empty() || wall.empty() || lag.empty()) {
            std::printf("%4.0fx  play failed\n", speed);
            continue;
        }
        const double latest = *std::max_element(lag.begin(), lag.end());
        char shown[64];
        std::snprintf(shown, sizeof shown, "min %.1f mean %.1f",
                      *std::min_element(rates.begin(), rates.end()),
                      Sum(rates) / static_cast<double>(rates.size()));
        std::printf("%4.0fx  %-24s %12.0f %10.1f %6.2f %10.0f  %.0f ms (%.2f GOP)\n", speed, shown,
                    Sum(decoded) / rates.size() / wall.front(), KeyFramesOnly(speed), cores.front(),
                    Sum(fallBacks), latest, latest / (1000.0 * kGop / kFps));
        std::fflush(stdout);
    }
    if (fs::exists(dir)) fs::remove_all(dir);
    return 0;
}
