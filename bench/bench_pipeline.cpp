// The reader's hot path: every payload byte is copied once into the video ring and scanned
// for start codes at 4-byte steps. Measured against plain memcpy of the same bytes in the
// same chunk-sized pieces into a ring of the same size; the splitter should reach at least
// a third of memcpy's throughput. Also the cost of one descriptor push and pop.

#include <benchmark/benchmark.h>
#include <time.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <random>
#include <vector>

#include "engine/CChannelSplitter.h"
#include "engine/FixedSplitterHost.h"
#include "engine/StreamUnit.h"

namespace vembra {
namespace {

constexpr std::size_t kStreamBytes = 64u << 20;
constexpr std::size_t kRingBytes = 16u << 20;
constexpr std::size_t kMaxFrame = 1u << 20;

double g_splitSeconds = 0, g_memcpySeconds = 0, g_pushPopNs = 0;

// CPU time of this thread: the machine is shared, and both sides run on one thread.
double ThreadSeconds() {
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

// 25 pictures a second: a key frame of 60 KB every 25, deltas of 6-14 KB, a time record
// per picture, sound every picture and an engine-data record every fifth; then zero fill
// up to whole chunks.
const std::vector<std::uint8_t>& Stream() {
    static std::vector<std::uint8_t> s = [] {
        std::vector<std::uint8_t> v;
        v.reserve(kStreamBytes + kChunkPayloadSize);
        std::mt19937 rng(7);
        auto unit = [&](std::uint8_t kind, std::uint8_t first, std::size_t size) {
            v.insert(v.end(), {0, 0, 0, kind, first});
            for (std::size_t i = 5; i < size; ++i) v.push_back(static_cast<std::uint8_t>(1 + rng() % 255));
            while (v.size() % 4 != 0) v.push_back(0);
        };
        for (int f = 0; v.size() < kStreamBytes - 100000; ++f) {
            const std::size_t at = v.size();
            v.resize(at + kTimeRecordSize);
            EncodeTimeRecord(v.data() + at, 1'000'000LL + f * 40'000LL);
            unit(kUnitVideo, f % 25 == 0 ? 0x67 : 0x41, f % 25 == 0 ? 60000 : 6000 + rng() % 8000);
            if (f % 5 == 0) unit(kUnitEngineData, '3', 28);
            unit(kUnitAudio, 7, 644);
        }
        v.resize(kStreamBytes, 0);
        return v;
    }();
    return s;
}

void BM_MemcpyChunksIntoRing(benchmark::State& state) {
    const auto& s = Stream();
    std::vector<std::uint8_t> ring(kRingBytes);
    double best = 1e9;
    for (auto _ : state) {
        const double t0 = ThreadSeconds();
        std::size_t w = 0;
        for (std::size_t off = 0; off < s.size(); off += kChunkPayloadSize) {
            if (w + kChunkPayloadSize > ring.size()) w = 0;
            std::memcpy(ring.data() + w, s.data() + off, kChunkPayloadSize);
            w += kChunkPayloadSize;
        }
        benchmark::DoNotOptimize(ring.data());
        benchmark::ClobberMemory();
        best = std::min(best, ThreadSeconds() - t0);
    }
    g_memcpySeconds = best;
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * s.size()));
}
BENCHMARK(BM_MemcpyChunksIntoRing)->Unit(benchmark::kMillisecond)->MinTime(1.0);

void BM_SplitForward(benchmark::State& state) {
    const auto& s = Stream();
    CVBuffer2 video;
    CABuffer2 audio;
    FixedSplitterHost host;
    SharedStreamClock clock;
    CChannelSplitter splitter;
    RawRecord record;
    ChunkTrailer trailer;
    std::memcpy(trailer.data(), kTrailerMagicBytes, 4);
    trailer.SetU8(kTrailerFrameRateOffset, 25);
    double best = 1e9;
    std::int64_t frames = 0;
    for (auto _ : state) {
        video.Init(kRingBytes, kMaxFrame, false);
        audio.Init(2u << 20, 16u << 10, false);
        splitter.Init(0, &video, &audio, &host, &clock);
        const double t0 = ThreadSeconds();
        FrameDesc d;
        for (std::size_t off = 0; off < s.size(); off += kChunkPayloadSize) {
            trailer.SetU32(trailer_off::kSequence, static_cast<std::uint32_t>(1 + off / kChunkPayloadSize));
            splitter.Deliver(s.data() + off, trailer, record.data(), 0, 1.0);
            // The decoders' side: take everything (the frames are read in place).
            while (video.Pop(d)) ++frames;
            while (audio.Pop(d)) ++frames;
        }
        best = std::min(best, ThreadSeconds() - t0);
    }
    g_splitSeconds = best;
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * s.size()));
    state.counters["frames"] = static_cast<double>(frames) / static_cast<double>(state.iterations());
}
BENCHMARK(BM_SplitForward)->Unit(benchmark::kMillisecond)->MinTime(1.0);

// One Push and one Pop of a small key frame on a warm queue.
void BM_QueuePushPop(benchmark::State& state) {
    CVBuffer2 q;
    q.Init(kRingBytes, kMaxFrame, false);
    FrameDesc w;
    q.Rewind(w);
    FrameDesc out;
    const double t0 = ThreadSeconds();
    for (auto _ : state) {
        FrameDesc f;
        f.data = w.data;
        f.size = 64;
        f.type = kFrameKey;
        q.Push(f);
        w.data = f.data;
        q.Pop(out);
        benchmark::DoNotOptimize(out);
    }
    g_pushPopNs = (ThreadSeconds() - t0) * 1e9 / static_cast<double>(state.iterations()) / 2;
    state.SetItemsProcessed(state.iterations() * 2);
}
BENCHMARK(BM_QueuePushPop);

}  // namespace
}  // namespace vembra

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    if (vembra::g_splitSeconds > 0 && vembra::g_memcpySeconds > 0) {
        const double ratio = vembra::g_memcpySeconds / vembra::g_splitSeconds;
        std::printf(
            "split forward throughput / memcpy throughput (thread CPU time) = %.2f (goal >= 0.33): %s\n",
            ratio, ratio >= 1.0 / 3.0 ? "met" : "NOT met");
    }
    if (vembra::g_pushPopNs > 0) {
        std::printf("video queue: %.1f ns per push or pop (goal < 1000 ns): %s\n", vembra::g_pushPopNs,
                    vembra::g_pushPopNs < 1000 ? "met" : "NOT met");
    }
    return 0;
}
