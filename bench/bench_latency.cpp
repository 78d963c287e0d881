// How long the player keeps the user waiting, on eight 1280x720 channels of a simulated
// recorder at 25 pictures per second with a key frame every 25 pictures, through the engine
// with headless renderers and the silent sound device (channel 1's sound anchors the clock):
//
// 1. Seek: from `IbpSeek` (what the position slider's release calls) until every channel
//    shows a picture at the new place; 20 random seeks while playing, and 20 while paused,
//    done as the main window does them (lift the pause, seek, step forward).
// 2. Step: `IbpStepBackward` from a paused position until every channel shows the picture
//    before; `IbpStepForward` until every channel shows the next one. Steps that cross a
//    key frame are counted.
// 3. Start: from opening a 64 GB card image holding a day of recordings (sparse: only the
//    first recording has pictures, the index lists the rest of the day) to the first
//    picture of row 1, in parts: the index load, the record list (what the source panel
//    does for the main window's lists) and `IbpPlay` until every channel shows a picture.
//    Once with the image dropped from the page cache, then the median of five warm opens.
//
// Every figure is a median and a worst case in milliseconds, with the goal beside it.
//
// usage: bench_latency [--seconds S] [--keep] [--image PATH] [--verbose]
//   S: length of the recording with pictures (default 60); --keep keeps the image and says
//   where it is; --image measures on a kept image instead of making one; --verbose prints
//   every single figure.

#include <fcntl.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "backup/BackupPanelModel.h"
#include "engine/IbpApi.h"
#include "platform/HeadlessRenderer.h"
#include "platform/NullSoundDevice.h"
#include "sim/CardWriter.h"
#include "sim/RecorderSim.h"
#include "sim/SimRecords.h"
#include "sim/SimScenario.h"
#include "storage/CardLayout.h"
#include "storage/DriveTable.h"

namespace fs = std::filesystem;
using namespace vembra;
using Clock = std::chrono::steady_clock;

namespace {

constexpr int kFps = 25;
constexpr std::int64_t kPictureUs = 1000000 / kFps;
constexpr std::uint64_t kCardBytes = 64ull << 30;
// A wait longer than this counts as a failure (and as this long).
constexpr double kGiveUpMs = 5000;

double Ms(Clock::time_point a, Clock::time_point b) {
    return std::chrono::duration<double, std::milli>(b - a).count();
}

bool g_verbose = false;
// Pictures decoded by all channels together (verbose figures show the work behind each wait).
int g_decodedBefore = 0;
int Decoded(CIbpCtrl* e) {
    int n = 0;
    for (int ch = 0; ch < kChannelCount; ++ch)
        if (const CVideoCtx* v = e->Video(ch)) n += v->GetStats().decoded;
    return n;
}
CIbpCtrl* g_engine = nullptr;
// Processor time of the whole process (every engine thread), for the work behind each wait.
double ProcessCpuMs() {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_nsec) / 1e6;
}
double g_cpuBefore = 0;

struct Figures {
    std::vector<double> ms;
    int failed = 0;
    void Add(double v, bool ok, const char* note = "") {
        ms.push_back(ok ? v : kGiveUpMs);
        if (!ok) ++failed;
        if (g_verbose) {
            const int decoded = g_engine != nullptr ? Decoded(g_engine) : 0;
            std::printf("   %.1f ms%s%s, %d pictures decoded, %.0f ms of processor time\n", ms.back(),
                        ok ? "" : " (never arrived)", note, decoded - g_decodedBefore,
                        ProcessCpuMs() - g_cpuBefore);
        }
    }
    double Median() const {
        if (ms.empty()) return 0;
        std::vector<double> v = ms;
        std::sort(v.begin(), v.end());
        return v[v.size() / 2];
    }
    double Worst() const { return ms.empty() ? 0 : *std::max_element(ms.begin(), ms.end()); }
};

void Print(const char* what, const Figures& f, double goal) {
    std::printf("%s: median %.0f ms, worst %.0f ms over %zu (goal <= %.0f ms)%s\n", what, f.Median(),
                f.Worst(), f.ms.size(), goal, f.failed ? " -- some never arrived" : "");
    std::fflush(stdout);
}

// Polls until done() holds; the time it took, or a negative value when it never did.
double WaitFor(Clock::time_point from, const std::function<bool()>& done) {
    if (g_engine != nullptr) g_decodedBefore = Decoded(g_engine);
    g_cpuBefore = ProcessCpuMs();
    for (;;) {
        if (done()) return Ms(from, Clock::now());
        if (Ms(from, Clock::now()) > kGiveUpMs) return -1;
        std::this_thread::sleep_for(std::chrono::microseconds(500));
    }
}

// Records the recording with pictures, then lists the rest of a day in the unused slots of
// both index tables: entries whose blocks were never written (holes in the sparse image).
bool MakeCard(const std::string& path, int seconds, std::int64_t& start, std::int64_t& end) {
    sim::PlanRequest request;
    request.kind = sim::MediumKind::Card;
    request.scenario = "720p8";
    request.fps = kFps;
    request.minutes = seconds / 60.0;
    request.cardBytes = kCardBytes;
    sim::CardPlan plan = sim::MakePlan(request);
    plan.writer.replace = true;
    sim::CCardWriter writer(path, plan.writer);
    sim::CRecorderSim recorder(plan.sim);
    recorder.Record(plan.recordings, writer);
    writer.Finish();
    const auto written = writer.Entries();
    if (written.empty()) return false;
    start = written.front().startSeconds;
    end = written.back().endSeconds;
    std::vector<bool> used(writer.BlockCount(), false);
    std::uint32_t sequence = 0, chunk = 0;
    for (const auto& e : written) {
        used[static_cast<std::size_t>(e.slot)] = true;
        sequence = std::max(sequence, e.sequence);
        chunk = std::max(chunk, e.lastChunk);
    }
    const std::uint32_t free = writer.BlockCount() - static_cast<std::uint32_t>(written.size());
    // The free slots share the rest of the day; a new recording every half hour.
    const std::int64_t dayLeft = 24 * 3600 - (end - start) - 60;
    const std::int64_t perBlock = std::max<std::int64_t>(1, dayLeft / std::max<std::uint32_t>(1, free));
    std::int64_t t = end + 60;
    std::int64_t lastStart = 0;
    const int fd = ::open(path.c_str(), O_RDWR);
    if (fd < 0) return false;
    bool ok = true;
    for (std::uint32_t slot = 0; slot < writer.BlockCount() && ok; ++slot) {
        if (used[slot]) continue;
        sim::EntryFields f;
        f.sequence = ++sequence;
        f.firstChunk = chunk + 1;
        f.lastChunk = chunk + kChunksPerBlock;
        chunk = f.lastChunk;
        f.startSeconds = t;
        f.endSeconds = t + perBlock - 1;
        f.recordingStart = lastStart == 0 || t - lastStart >= 1800;
        if (f.recordingStart) lastStart = t;
        t += perBlock;
        const RawRecord r = sim::EncodeEntry(f, plan.writer.cardId);
        const auto at = static_cast<off_t>(slot) * static_cast<off_t>(kRecordSize);
        ok = ::pwrite(fd, r.data(), kRecordSize, static_cast<off_t>(kCardTableAOffset) + at) ==
                 static_cast<ssize_t>(kRecordSize) &&
             ::pwrite(fd, r.data(), kRecordSize, static_cast<off_t>(kCardTableBOffset) + at) ==
                 static_cast<ssize_t>(kRecordSize);
    }
    ok = ::fsync(fd) == 0 && ok;
    ::close(fd);
    std::printf("card image: %.0f GiB, %u blocks, %zu with pictures (%lld s), %u more listed over the day\n",
                static_cast<double>(kCardBytes) / (1ull << 30), writer.BlockCount(), written.size(),
                static_cast<long long>(end - start), free);
    return ok;
}

// The panel's engine port, noting when the index has been loaded (its first FirstEntry).
class TimedPort : public CEnginePanelPort {
public:
    using CEnginePanelPort::CEnginePanelPort;
    const ListedEntry* FirstEntry() override {
        const ListedEntry* e = CEnginePanelPort::FirstEntry();
        if (loaded == Clock::time_point{}) loaded = Clock::now();
        return e;
    }
    Clock::time_point loaded;
};

bool AllShowing(CIbpCtrl* e) {
    for (int ch = 0; ch < kChannelCount; ++ch)
        if (IbpShownClock(e, ch) == 0) return false;
    return true;
}

// Every channel shows a picture within a second and a half of seconds.
bool AllAt(CIbpCtrl* e, std::int64_t seconds) {
    for (int ch = 0; ch < kChannelCount; ++ch) {
        const std::int64_t c = IbpShownClock(e, ch);
        if (c == 0 || c < seconds * 1000000 - 1500000 || c > seconds * 1000000 + 1500000) return false;
    }
    return true;
}

// Verbose: where each channel's picture is after a seek to `seconds` (seconds from there), and
// what each decoder did when the picture never came.
void Where(CIbpCtrl* e, std::int64_t seconds, double ms) {
    if (!g_verbose) return;
    std::printf("   sought %lld:", static_cast<long long>(seconds));
    for (int ch = 0; ch < kChannelCount; ++ch)
        std::printf(" %+.2f", static_cast<double>(IbpShownClock(e, ch) - seconds * 1000000) / 1e6);
    std::printf("\n");
    if (ms >= 0) return;
    for (int ch = 0; ch < kChannelCount; ++ch) {
        const auto st = e->Video(ch)->GetStats();
        std::printf("   channel %d: %d shown, %d decoded, %d key frames\n", ch + 1, st.shown, st.decoded,
                    st.keysDecoded);
    }
    std::printf("   paused %d, speed %g, %u steps asked\n", e->State().paused.load(), e->State().speed.load(),
                e->State().stepRequests.load());
}

// Channels that show a picture of that very second.
int InSecond(CIbpCtrl* e, std::int64_t seconds) {
    int n = 0;
    for (int ch = 0; ch < kChannelCount; ++ch) n += IbpShownClock(e, ch) / 1000000 == seconds;
    return n;
}

void Configure(CIbpCtrl* e) {
    for (int ch = 0; ch < kChannelCount; ++ch) {
        IbpSetVideoEnable(e, ch, true);
        IbpSetAudioEnable(e, ch, ch == 0);
    }
}

struct StartFigures {
    double index = 0, list = 0, picture = 0, total = 0;
    bool ok = false;
};

StartFigures OpenAndStart(const std::string& image, int drive, ISoundDeviceFactory* sound) {
    StartFigures s;
    HeadlessRendererFactory renderers;
    std::unique_ptr<CIbpCtrl> engine(IbpCreate(&renderers, sound));
    Configure(engine.get());
    TimedPort port(*engine);
    CBackupPanelModel model(port);
    const auto t0 = Clock::now();
    if (!model.OpenCard(drive) || model.Rows().empty()) {
        std::fprintf(stderr, "cannot open %s: %s\n", image.c_str(), model.OpenError().c_str());
        return s;
    }
    const auto t1 = Clock::now();
    const PanelRow& row = model.Rows().front();
    if (!IbpPlay(engine.get(), row.entries.front(), 0)) return s;
    const double shown = WaitFor(t1, [&] { return AllShowing(engine.get()); });
    const auto t2 = Clock::now();
    s.index = Ms(t0, port.loaded);
    s.list = Ms(port.loaded, t1);
    s.picture = shown < 0 ? kGiveUpMs : Ms(t1, t2);
    s.total = Ms(t0, t2);
    s.ok = shown >= 0;
    IbpStop(engine.get());
    return s;
}

void PrintStart(const char* what, const StartFigures& s) {
    std::printf(
        "%s: %.0f ms (goal <= 1000): index load %.0f ms, record list %.0f ms, first picture %.0f ms%s\n",
        what, s.total, s.index, s.list, s.picture, s.ok ? "" : " -- no picture");
    std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
    int seconds = 60;
    bool keep = false;
    std::string kept;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--seconds" && i + 1 < argc) {
            seconds = std::max(20, std::atoi(argv[++i]));
        } else if (a == "--keep") {
            keep = true;
        } else if (a == "--image" && i + 1 < argc) {
            kept = argv[++i];
        } else if (a == "--verbose") {
            g_verbose = true;
        } else {
            std::fprintf(stderr, "usage: bench_latency [--seconds S] [--keep] [--image PATH] [--verbose]\n");
            return 2;
        }
    }
    const fs::path dir = fs::temp_directory_path() / ("vembra_bench_latency." + std::to_string(getpid()));
    if (kept.empty()) fs::create_directories(dir);
    const std::string image = kept.empty() ? (dir / "day64g.img").string() : kept;
    std::int64_t start = 0, end = 0;
    if (kept.empty() && !MakeCard(image, seconds, start, end)) {
        std::fprintf(stderr, "cannot write the card image\n");
        return 1;
    }
    const int drive = CDriveTable::Instance().Attach(image);
    NullSoundDeviceFactory sound;
    if (!kept.empty()) {
        // The recording with pictures is row 1.
        HeadlessRendererFactory none;
        CIbpCtrl probe(&none, nullptr);
        CEnginePanelPort port(probe);
        CBackupPanelModel model(port);
        if (!model.OpenCard(drive) || model.Rows().empty()) {
            std::fprintf(stderr, "cannot open %s\n", image.c_str());
            return 1;
        }
        start = model.Rows().front().start;
        end = model.Rows().front().end;
    }

    // 3. Start, first with the image out of the page cache.
    {
        const int fd = ::open(image.c_str(), O_RDONLY);
        if (fd >= 0) {
            ::fdatasync(fd);  // written pages stay in the cache until they are clean
            ::posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED);
            ::close(fd);
        }
        PrintStart("3. start, image not in the page cache", OpenAndStart(image, drive, &sound));
        std::vector<StartFigures> warm;
        for (int i = 0; i < 5; ++i) warm.push_back(OpenAndStart(image, drive, &sound));
        std::sort(warm.begin(), warm.end(),
                  [](const StartFigures& a, const StartFigures& b) { return a.total < b.total; });
        PrintStart("3. start, warm (median of 5)", warm[2]);
    }

    HeadlessRendererFactory renderers;
    std::unique_ptr<CIbpCtrl> engine(IbpCreate(&renderers, &sound));
    CIbpCtrl* e = engine.get();
    g_engine = e;
    Configure(e);
    IbpSetSourceAddress(e, ("car2://" + std::to_string(drive)).c_str());
    if (!IbpPlay(e, IbpFirstEntry(e), 0) || WaitFor(Clock::now(), [&] { return AllShowing(e); }) < 0) {
        std::fprintf(stderr, "playback did not start\n");
        return 1;
    }
    std::mt19937 random(7);
    // A place at least four seconds from where channel 1 is, well inside the recording.
    const auto newPlace = [&] {
        const std::int64_t now = IbpShownClock(e, 0) / 1000000;
        std::uniform_int_distribution<std::int64_t> pick(start + 2, end - 4);
        for (;;) {
            const std::int64_t t = pick(random);
            if (std::llabs(t - now) >= 4) return t;
        }
    };
    const auto sleepMs = [](int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); };

    // 1. Seeks while playing.
    Figures playing;
    int playingExact = 0, pausedExact = 0;
    for (int i = 0; i < 20; ++i) {
        sleepMs(300);
        const std::int64_t t = newPlace();
        const auto t0 = Clock::now();
        IbpSeek(e, static_cast<int>(t));
        const double ms = WaitFor(t0, [&] { return AllAt(e, t); });
        Where(e, t, ms);
        playing.Add(ms, ms >= 0);
        playingExact += InSecond(e, t);
    }
    Print("1. seek while playing", playing, 150);
    std::printf("   %d of %zu first pictures in the second sought\n", playingExact,
                playing.ms.size() * kChannelCount);

    // Seeks while paused, as the window does them.
    IbpPause(e, true);
    sleepMs(300);
    Figures paused;
    for (int i = 0; i < 20; ++i) {
        const std::int64_t t = newPlace();
        const auto t0 = Clock::now();
        IbpPause(e, false);
        IbpSeek(e, static_cast<int>(t));
        IbpStepForward(e);
        const double ms = WaitFor(t0, [&] { return AllAt(e, t); });
        Where(e, t, ms);
        paused.Add(ms, ms >= 0);
        pausedExact += InSecond(e, t);
        sleepMs(100);
    }
    Print("1. seek while paused (pause lifted, seek, step forward)", paused, 150);
    std::printf("   %d of %zu pictures in the second sought\n", pausedExact,
                paused.ms.size() * kChannelCount);

    // 2. Steps from four paused places: five back, then five forward.
    Figures back, forward;
    int backCrossed = 0, forwardCrossed = 0, wrongBack = 0, wrongForward = 0;
    const auto clocks = [&] {
        std::vector<std::int64_t> v;
        for (int ch = 0; ch < kChannelCount; ++ch) v.push_back(IbpShownClock(e, ch));
        return v;
    };
    // The picture index within its GOP (0: key frame) of a stream clock.
    const auto inGop = [&](std::int64_t clock) { return ((clock - start * 1000000) / kPictureUs) % kFps; };
    for (int place = 0; place < 4; ++place) {
        const std::int64_t t = newPlace();
        IbpPause(e, false);
        IbpSeek(e, static_cast<int>(t));
        IbpStepForward(e);
        WaitFor(Clock::now(), [&] { return AllAt(e, t); });
        sleepMs(200);
        for (int k = 0; k < 5; ++k) {
            const auto before = clocks();
            const std::int64_t limit = *std::min_element(before.begin(), before.end());
            const auto t0 = Clock::now();
            IbpStepBackward(e);
            const double ms = WaitFor(t0, [&] {
                for (int ch = 0; ch < kChannelCount; ++ch) {
                    const std::int64_t c = IbpShownClock(e, ch);
                    if (c == 0 || c >= limit) return false;
                }
                return true;
            });
            back.Add(ms, ms >= 0, inGop(limit) == 0 ? " (crossed)" : "");
            if (inGop(limit) == 0) ++backCrossed;
            for (const std::int64_t c : clocks()) wrongBack += c != limit - kPictureUs;
            sleepMs(100);
        }
        for (int k = 0; k < 5; ++k) {
            const auto before = clocks();
            const auto t0 = Clock::now();
            IbpStepForward(e);
            const double ms = WaitFor(t0, [&] {
                for (int ch = 0; ch < kChannelCount; ++ch)
                    if (IbpShownClock(e, ch) <= before[static_cast<std::size_t>(ch)]) return false;
                return true;
            });
            forward.Add(ms, ms >= 0, inGop(before[0] + kPictureUs) == 0 ? " (key frame)" : "");
            if (inGop(before[0] + kPictureUs) == 0) ++forwardCrossed;
            const auto after = clocks();
            for (int ch = 0; ch < kChannelCount; ++ch)
                wrongForward +=
                    after[static_cast<std::size_t>(ch)] != before[static_cast<std::size_t>(ch)] + kPictureUs;
            sleepMs(100);
        }
    }
    Print("2. step backward", back, 100);
    std::printf(
        "   %d of %zu steps back crossed into the GOP before; %d channel pictures not the one before\n",
        backCrossed, back.ms.size(), wrongBack);
    Print("2. step forward", forward, 50);
    std::printf("   %d of %zu steps forward reached a key frame; %d channel pictures not the next one\n",
                forwardCrossed, forward.ms.size(), wrongForward);
    IbpStop(e);
    engine.reset();
    if (!keep && kept.empty()) fs::remove_all(dir);
    if (keep && kept.empty()) std::printf("image kept: %s\n", image.c_str());
    return 0;
}
