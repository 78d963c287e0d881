// The playback engine on eight 1280x720 (or 1920x1080) H.264 channels of a simulated
// recorder at 25 pictures per second, four figures in one run:
//
// 1. Decoding throughput against FFmpeg's own decoder, measured in the same run on the same
//    streams. Ours: reader thread, splitters, queues, eight decoders and the conversion into
//    the headless back buffers, unpaced (as while an export runs). Two yardsticks: eight
//    `ffmpeg -threads 1 -f null` processes at once, one per channel's elementary stream (what
//    the machine's cores can decode at all: the fair one), and `ffmpeg -threads 2 -f null`
//    over the streams one after the other. Each decode runs twice, taking turns with the
//    others, and keeps its better round; the CPU time per picture is printed beside (it
//    hardly depends on what else the machine runs).
// 2. Normal play (`vembra2 play --headless`, silent sound device in real time): CPU used as
//    a fraction of one core, the largest offset of a channel to the master clock after the
//    start countdown, and the largest drift between the sound at the speaker and the
//    pictures' clock.
// 3. Backward play at -1 (`vembra2 play --reverse`): pictures per channel and second, and the
//    largest spread of the channels' clocks.
// 4. The peak resident memory of the process during that backward play.
//
// Plays run in their own `vembra2` process, so that each one's memory and CPU are its own.
//
// usage: bench_playback [--drift-seconds S] [--resolution WxH]
//   --drift-seconds  normal play lasts S seconds (default 20; 120 for the two-minute drift figure)
//   --resolution     the channels' picture size (default 1280x720; 1920x1080 for 1080p cameras)

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "BenchTools.h"
#include "engine/CSourceBoxCtx.h"
#include "engine/IbpApi.h"
#include "platform/HeadlessRenderer.h"
#include "platform/NullSoundDevice.h"
#include "sim/CardWriter.h"
#include "sim/RecorderSim.h"
#include "sim/SimScenario.h"

namespace fs = std::filesystem;
using vembra::bench::Capture;
using vembra::bench::First;
using vembra::bench::Numbers;
using vembra::bench::Vembra2;
using namespace vembra;
using Clock = std::chrono::steady_clock;

namespace {

double Seconds(Clock::time_point a, Clock::time_point b) {
    return std::chrono::duration<double>(b - a).count();
}

// Copies each channel's access units out of the real reader into elementary stream files.
int ExtractStreams(const std::string& source, const fs::path& dir) {
    CSourceHostBase host;
    host.playing = true;
    CSourceBoxCtx ctx(host);
    ctx.SetSource(ClassifySource(source));
    std::vector<std::unique_ptr<CVBuffer2>> queues;
    for (int ch = 0; ch < kChannelCount; ++ch) {
        queues.push_back(std::make_unique<CVBuffer2>());
        queues.back()->Init(16u << 20, 1u << 20, true);
        ctx.BindChannel(ch, queues.back().get(), nullptr);
    }
    std::vector<std::ofstream> out;
    for (int ch = 0; ch < kChannelCount; ++ch)
        out.emplace_back(dir / ("ch" + std::to_string(ch + 1) + ".h264"), std::ios::binary);
    if (!ctx.Play(ctx.FirstEntry(), 0)) return 0;
    int units = 0;
    std::vector<bool> ended(kChannelCount, false);
    for (;;) {
        bool any = false;
        for (int ch = 0; ch < kChannelCount; ++ch) {
            FrameDesc d;
            while (queues[static_cast<std::size_t>(ch)]->Pop(d)) {
                any = true;
                if (d.type == kFrameEnd) ended[static_cast<std::size_t>(ch)] = true;
                if (d.type != kFrameKey && d.type != kFrameDelta) continue;
                out[static_cast<std::size_t>(ch)].write(reinterpret_cast<const char*>(d.data), d.size);
                ++units;
            }
        }
        if (!any && (ctx.AtEnd() || std::all_of(ended.begin(), ended.end(), [](bool e) { return e; }))) break;
        if (!any) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    host.playing = false;
    for (auto& q : queues) q->Release();
    ctx.Stop(10000);
    return units;
}

// Runs the commands at once, each in its own process, and returns the seconds until the
// last one ended; false in *ok when any failed.
double RunTogether(const std::vector<std::string>& commands, bool* ok) {
    const auto t0 = Clock::now();
    std::vector<FILE*> running;
    for (const std::string& cmd : commands) running.push_back(popen(cmd.c_str(), "r"));
    *ok = true;
    for (FILE* p : running) {
        if (p == nullptr) {
            *ok = false;
            continue;
        }
        std::array<char, 256> buf{};
        while (std::fread(buf.data(), 1, buf.size(), p) > 0) {
        }
        if (pclose(p) != 0) *ok = false;
    }
    return Seconds(t0, Clock::now());
}

// One decoding run: pictures, wall seconds and the CPU seconds it took.
struct Decode {
    long long pictures = 0;
    double seconds = 0;
    double cpuSeconds = 0;
    bool ok = true;
    double Rate() const { return seconds > 0 ? static_cast<double>(pictures) / seconds : 0.0; }
};

Decode Better(const Decode& a, const Decode& b) {
    return b.Rate() > a.Rate() ? b : a;
}

double CpuSeconds(int who) {
    rusage u{};
    getrusage(who, &u);
    return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
           static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec) * 1e-6;
}

// FFmpeg over the channel streams, all at once or one after the other.
Decode RunFfmpeg(const std::vector<std::string>& commands, bool together, long long pictures) {
    Decode d;
    d.pictures = pictures;
    const double cpu0 = CpuSeconds(RUSAGE_CHILDREN);
    if (together) {
        d.seconds = RunTogether(commands, &d.ok);
    } else {
        const auto t0 = Clock::now();
        for (const std::string& cmd : commands) {
            bool ok = true;
            RunTogether({cmd}, &ok);
            d.ok = d.ok && ok;
        }
        d.seconds = Seconds(t0, Clock::now());
    }
    d.cpuSeconds = CpuSeconds(RUSAGE_CHILDREN) - cpu0;
    return d;
}

// Ours: the engine, unpaced, into headless back buffers, until no picture came for 2 s.
Decode RunPipeline(const std::string& card) {
    HeadlessRendererFactory renderers;
    std::unique_ptr<CIbpCtrl> engine(IbpCreate(&renderers, nullptr));
    IbpSetSourceAddress(engine.get(), card.c_str());
    for (int ch = 0; ch < kChannelCount; ++ch) IbpSetAudioEnable(engine.get(), ch, false);
    engine->State().exportRunning = 1;
    const double cpu0 = CpuSeconds(RUSAGE_SELF);
    const auto o0 = Clock::now();
    IbpPlay(engine.get(), IbpFirstEntry(engine.get()), 0);
    int decoded = 0;
    auto last = o0;
    double cpuAtLast = cpu0;
    while (Seconds(last, Clock::now()) < 2.0) {
        int sum = 0;
        for (int ch = 0; ch < kChannelCount; ++ch) sum += engine->Video(ch)->GetStats().decoded;
        if (sum != decoded) {
            decoded = sum;
            last = Clock::now();
            cpuAtLast = CpuSeconds(RUSAGE_SELF);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    IbpStop(engine.get());
    Decode d;
    d.pictures = decoded;
    d.seconds = Seconds(o0, last);
    d.cpuSeconds = cpuAtLast - cpu0;
    return d;
}

}  // namespace

int main(int argc, char** argv) {
    int driftSeconds = 20;
    int width = 1280, height = 720;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--drift-seconds" && i + 1 < argc) {
            driftSeconds = std::max(5, std::atoi(argv[++i]));
        } else if (a == "--resolution" && i + 1 < argc &&
                   std::sscanf(argv[++i], "%dx%d", &width, &height) == 2 && width >= 16 && height >= 16 &&
                   width <= 4096 && height <= 2304) {
        } else {
            std::fprintf(stderr, "usage: bench_playback [--drift-seconds S] [--resolution WxH]\n");
            return 2;
        }
    }
    const std::string size = std::to_string(width) + "x" + std::to_string(height);
    // Backward play lasts this long, from the end of the recording.
    constexpr int kReverseSeconds = 10;
    // Rounds of the decoding comparison.
    constexpr int kRounds = 2;
    const std::string vembra2 = Vembra2();
    if (!fs::exists(vembra2)) {
        std::fprintf(stderr, "vembra2 not found beside this program (%s)\n", vembra2.c_str());
        return 1;
    }
    // A folder of this run's own: two runs at once (from two build trees) must not play or
    // delete each other's recording.
    const fs::path dir = fs::temp_directory_path() / ("vembra_bench_playback." + std::to_string(getpid()));
    fs::create_directories(dir);
    const std::string card = (dir / "hd8.sd").string();
    long long pictures = 0;
    {
        sim::PlanRequest request;
        request.kind = sim::MediumKind::Backup;
        request.scenario = "720p8";
        request.fps = 25;
        request.width = width;
        request.height = height;
        // Long enough for normal play and backward play to run in one recording.
        request.minutes = (std::max(driftSeconds, kReverseSeconds) + 8) / 60.0;
        request.cardBytes = 1ull << 30;
        sim::CardPlan plan = sim::MakePlan(request);
        plan.writer.replace = true;
        sim::CCardWriter writer(card, plan.writer);
        sim::CRecorderSim recorder(plan.sim);
        recorder.Record(plan.recordings, writer);
        writer.Finish();
        pictures = static_cast<long long>(recorder.Totals().pictures);
    }
    const int units = ExtractStreams(card, dir);
    std::printf("eight %s channels, %lld pictures (%d units)\n", size.c_str(), pictures, units);

    // The three decodes take turns, twice, and each keeps its best round: on a machine
    // shared with other work a round that ran beside someone's build says little.
    std::vector<std::string> parallel;
    for (int ch = 1; ch <= kChannelCount; ++ch)
        parallel.push_back("ffmpeg -nostdin -v error -threads 1 -i " +
                           (dir / ("ch" + std::to_string(ch) + ".h264")).string() + " -f null - 2>&1");
    std::vector<std::string> serial;
    for (int ch = 1; ch <= kChannelCount; ++ch)
        serial.push_back("ffmpeg -nostdin -v error -threads 2 -i " +
                         (dir / ("ch" + std::to_string(ch) + ".h264")).string() + " -f null - 2>&1");
    Decode parallelBest, serialBest, oursBest;
    for (int round = 0; round < kRounds; ++round) {
        // Fair yardstick: one single-threaded FFmpeg per channel, all at once, as our eight
        // decoders run.
        const Decode p = RunFfmpeg(parallel, true, pictures);
        if (!p.ok) std::printf("an ffmpeg -threads 1 failed\n");
        parallelBest = Better(parallelBest, p);
        // FFmpeg with two threads, the streams one after the other.
        const Decode f = RunFfmpeg(serial, false, pictures);
        if (!f.ok) std::printf("an ffmpeg -threads 2 failed\n");
        serialBest = Better(serialBest, f);
        oursBest = Better(oursBest, RunPipeline(card));
    }
    const auto perPicture = [](const Decode& d) {
        return d.pictures > 0 ? 1000.0 * d.cpuSeconds / d.pictures : 0.0;
    };
    std::printf("8 x ffmpeg -threads 1 -f null at once: %.0f pictures/s (%.2f s; %.2f ms CPU per picture)\n",
                parallelBest.Rate(), parallelBest.seconds, perPicture(parallelBest));
    std::printf("ffmpeg -threads 2 -f null, one after the other: %.0f pictures/s (%.2f s)\n",
                serialBest.Rate(), serialBest.seconds);
    std::printf(
        "our pipeline (decode + BGRA conversion): %lld pictures, %.0f pictures/s (%.2f s; %.2f ms CPU per "
        "picture)\n",
        oursBest.pictures, oursBest.Rate(), oursBest.seconds, perPicture(oursBest));
    std::printf(
        "1. decode ratio ours/(8 x ffmpeg -threads 1 at once): %.2f (goal >= 0.9); "
        "ours/(ffmpeg -threads 2 one after the other): %.2f (goal >= 0.85); best of %d rounds; "
        "CPU per picture ffmpeg -threads 1/ours: %.2f\n",
        oursBest.Rate() / parallelBest.Rate(), oursBest.Rate() / serialBest.Rate(), kRounds,
        perPicture(oursBest) > 0 ? perPicture(parallelBest) / perPicture(oursBest) : 0.0);
    std::fflush(stdout);

    // Normal play, with the silent sound device playing channel 1's sound in real time.
    const std::string forward = Capture(vembra2 + " play " + card + " --headless --seconds " +
                                        std::to_string(driftSeconds) + " --json 2>/dev/null");
    const auto fwdRates = Numbers(forward, "pictures_per_second");
    std::printf(
        "2. normal play for %d s: %.2f of one core (goal <= 0.6), largest offset of a channel to the "
        "clock %.0f ms (goal <= 40), sound against pictures at most %.0f ms (goal < 60), "
        "slowest channel %.1f pictures/s\n",
        driftSeconds, First(forward, "cpu_cores"), First(forward, "max_offset_to_clock_ms"),
        First(forward, "max_audio_video_drift_ms"),
        fwdRates.empty() ? 0.0 : *std::min_element(fwdRates.begin(), fwdRates.end()));

    const std::string backward = Capture(vembra2 + " play " + card + " --headless --reverse --seconds " +
                                         std::to_string(kReverseSeconds) + " --json 2>/dev/null");
    const auto revRates = Numbers(backward, "pictures_per_second");
    std::string perChannel;
    double sum = 0;
    for (double r : revRates) {
        char b[16];
        std::snprintf(b, sizeof b, " %.1f", r);
        perChannel += b;
        sum += r;
    }
    std::printf(
        "3. backward play for %d s: pictures per channel and second:%s (mean %.1f, slowest %.1f; "
        "goal 25), largest clock spread between channels %.0f ms\n",
        kReverseSeconds, perChannel.c_str(), revRates.empty() ? 0.0 : sum / revRates.size(),
        revRates.empty() ? 0.0 : *std::min_element(revRates.begin(), revRates.end()),
        First(backward, "max_channel_spread_ms"));
    std::printf("4. peak resident memory during backward play: %.0f MiB (goal < 400)\n",
                First(backward, "peak_resident_mib"));
    fs::remove_all(dir);
    return 0;
}
