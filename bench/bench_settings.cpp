// Reading a key of a typical settings file. Every read parses the file (there is no
// cache, by design); this shows what that costs next to a plain read of the same file.

#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "app/SettingsStore.h"

namespace {

std::filesystem::path MakeConfig() {
    const auto path = std::filesystem::temp_directory_path() / "vembra-bench-Config.ini";
    std::ofstream out(path);
    out << "[Config]\n";
    for (int i = 0; i < 60; ++i) out << "Key" << i << "=" << i << "\n";
    for (int c = 1; c <= 8; ++c) out << "[Channel-0" << c << "]\nEnableAudio=0\nEnableVideo=1\n";
    out << "[Config]\nLast=1\n";
    return path;
}

void BM_PlainFileRead(benchmark::State& state) {
    const auto path = MakeConfig();
    for (auto _ : state) {
        std::ifstream in(path, std::ios::binary);
        std::stringstream s;
        s << in.rdbuf();
        benchmark::DoNotOptimize(s.str());
    }
}
BENCHMARK(BM_PlainFileRead);

void BM_ReadIntLastChannel(benchmark::State& state) {
    const auto path = MakeConfig();
    vembra::CSettingsStore store(path, "/tmp/");
    for (auto _ : state) benchmark::DoNotOptimize(store.ReadInt("Channel-08", "EnableVideo", 0));
}
BENCHMARK(BM_ReadIntLastChannel);

}  // namespace

BENCHMARK_MAIN();
