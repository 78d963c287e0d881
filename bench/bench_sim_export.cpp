// Stream-copy AVI export of one channel against FFmpeg's own remux of the same H.264 into
// AVI, measured in the same run. The channel's elementary stream is extracted beforehand,
// so FFmpeg does only what the export does: read the stream and write AVI samples.
// "vs_ffmpeg" above 1 means the export (which also reads the chunk layout, splits the units
// and writes subtitles and a table) is faster.

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "backup/ReaderExport.h"
#include "sim/CardWriter.h"
#include "sim/RecorderSim.h"
#include "sim/SimScenario.h"

namespace {

namespace fs = std::filesystem;
using namespace vembra;
using namespace vembra::sim;

constexpr double kMinutes = 1.0;
constexpr int kFps = 25;

struct Fixture {
    fs::path dir = fs::temp_directory_path() / "vembra-bench-export";
    fs::path source = dir / "rec.sd";
    fs::path elementary = dir / "cam1.h264";
    bool ok = false;

    Fixture() {
        fs::create_directories(dir);
        PlanRequest request;
        request.channels = 1;
        request.width = 640;
        request.height = 480;
        request.fps = kFps;
        request.minutes = kMinutes;
        request.kind = MediumKind::Backup;
        const CardPlan plan = MakePlan(request);
        WriterOptions options = plan.writer;
        options.replace = true;
        CCardWriter writer(source, options);
        CRecorderSim recorder(plan.sim);
        recorder.Record(plan.recordings, writer);
        writer.Finish();
        if (Export(dir / "x-Cam.avi") <= 0) return;
        const std::string extract = "ffmpeg -nostdin -v error -y -i " + (dir / "x-Cam1.avi").string() +
                                    " -map 0:v -c copy -f h264 " + elementary.string();
        ok = std::system(extract.c_str()) == 0;
    }
    ~Fixture() { fs::remove_all(dir); }

    // Seconds for one export of channel 1 (no sound on the yardstick's side either).
    double Export(const fs::path& out) const {
        StreamCopyOptions o;
        o.outputPath = out.string();
        o.channels = 1;
        o.sound = false;
        const auto t0 = std::chrono::steady_clock::now();
        const StreamCopyResult r = RunReaderExport(ClassifySource(source.string()), o);
        const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        return r.ok && !r.files.empty() ? s : -1;
    }
    double Ffmpeg() const {
        const std::string cmd = "ffmpeg -nostdin -v error -y -framerate " + std::to_string(kFps) + " -i " +
                                elementary.string() + " -c copy " + (dir / "ff.avi").string();
        const auto t0 = std::chrono::steady_clock::now();
        if (std::system(cmd.c_str()) != 0) return -1;
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    }
};

void BM_StreamCopyExport(benchmark::State& state) {
    static Fixture fixture;
    if (!fixture.ok) {
        state.SkipWithError("no simulated recording or no ffmpeg");
        return;
    }
    double ours = 0, theirs = 0;
    for (auto _ : state) {
        ours += fixture.Export(fixture.dir / "b-Cam.avi");
        theirs += fixture.Ffmpeg();
    }
    if (ours > 0 && theirs > 0) state.counters["vs_ffmpeg"] = theirs / ours;
}
BENCHMARK(BM_StreamCopyExport)->Iterations(3)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
