// Decoding throughput of the playback pipeline against FFmpeg's own decoder, measured in the
// same run on the same eight 1280x720 H.264 streams of a simulated recorder.
//
// Ours: reader thread, splitters, queues, eight decoders and the conversion into the
// headless back buffers, unpaced (as while an export runs). Yardstick: `ffmpeg -threads 2
// -f null` over each channel's elementary stream, one after the other.

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>
#include <vector>

#include "engine/CSourceBoxCtx.h"
#include "engine/IbpApi.h"
#include "platform/HeadlessRenderer.h"
#include "platform/NullSoundDevice.h"
#include "sim/CardWriter.h"
#include "sim/RecorderSim.h"
#include "sim/SimScenario.h"

namespace fs = std::filesystem;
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

}  // namespace

int main() {
    const fs::path dir = fs::temp_directory_path() / "vembra_bench_playback";
    fs::create_directories(dir);
    const std::string card = (dir / "hd8.sd").string();
    long long pictures = 0;
    {
        sim::PlanRequest request;
        request.kind = sim::MediumKind::Backup;
        request.scenario = "720p8";
        request.fps = 25;
        request.minutes = 8.0 / 60.0;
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
    std::printf("eight 1280x720 channels, %lld pictures (%d units)\n", pictures, units);

    // Yardstick: FFmpeg decoding the same streams.
    const auto f0 = Clock::now();
    for (int ch = 1; ch <= kChannelCount; ++ch) {
        const std::string cmd = "ffmpeg -nostdin -v error -threads 2 -i " +
                                (dir / ("ch" + std::to_string(ch) + ".h264")).string() +
                                " -f null - > /dev/null 2>&1";
        if (std::system(cmd.c_str()) != 0) std::printf("ffmpeg failed on channel %d\n", ch);
    }
    const double ffmpegSeconds = Seconds(f0, Clock::now());

    // Ours: the engine, unpaced, into headless back buffers.
    HeadlessRendererFactory renderers;
    std::unique_ptr<CIbpCtrl> engine(IbpCreate(&renderers, nullptr));
    IbpSetSourceAddress(engine.get(), card.c_str());
    for (int ch = 0; ch < kChannelCount; ++ch) IbpSetAudioEnable(engine.get(), ch, false);
    engine->State().exportRunning = 1;
    const auto o0 = Clock::now();
    IbpPlay(engine.get(), IbpFirstEntry(engine.get()), 0);
    int decoded = 0;
    auto last = o0;
    while (Seconds(last, Clock::now()) < 2.0) {
        int sum = 0;
        for (int ch = 0; ch < kChannelCount; ++ch) sum += engine->Video(ch)->GetStats().decoded;
        if (sum != decoded) {
            decoded = sum;
            last = Clock::now();
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    const double oursSeconds = Seconds(o0, last);
    IbpStop(engine.get());

    const double ffmpegRate = static_cast<double>(pictures) / ffmpegSeconds;
    const double oursRate = decoded / oursSeconds;
    std::printf("ffmpeg -threads 2 -f null: %.0f pictures/s (%.2f s)\n", ffmpegRate, ffmpegSeconds);
    std::printf("our pipeline (decode + BGRA conversion): %d pictures, %.0f pictures/s (%.2f s)\n", decoded,
                oursRate, oursSeconds);
    std::printf("ratio ours/ffmpeg: %.2f (goal >= 0.85)\n", oursRate / ffmpegRate);
    fs::remove_all(dir);
    return 0;
}
