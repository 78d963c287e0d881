// vembra2 mkcard / mkdemo: cards, backup, stream and index files written by the recorder
// simulator, with real H.264, sound and vehicle data, for trying the player without a
// recorder and for tests.

#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <ctime>
#include <stdexcept>

#include "cli/Args.h"
#include "cli/Command.h"
#include "cli/Json.h"
#include "sim/CardWriter.h"
#include "sim/H264Encoder.h"
#include "sim/SimScenario.h"

namespace vembra::cli {
namespace {

using namespace vembra::sim;

constexpr std::string_view kMkcardUsage =
    "usage: vembra2 mkcard OUT [--kind card|sd|ts|idx] [--channels 1..8] [--minutes M] [--size 8G]\n"
    "                      [--resolution 320x240|640x480|1280x720] [--fps N] [--audio-channels N]\n"
    "                      [--seed N] [--events EVENTS] [--scenario NAME] [--force] [--json]\n\n"
    "Writes a recorder card image (sparse), or a backup (.sd), stream (.ts) or index file (.idx,\n"
    "its data in dcim/NNNNNNNN.raw beside it), as a recorder would have written it.\n\n"
    "  --kind        medium; by default taken from OUT's extension, else card\n"
    "  --channels    camera channels (default 4)      --fps  pictures per second (default 10)\n"
    "  --minutes     recording length (basic), or total length of a scenario's recordings\n"
    "  --size        card size with K/M/G/T suffix (default 8G; sets the ring of .idx too)\n"
    "  --audio-channels  channels that carry sound, from channel 1 (default 1)\n"
    "  --seed        the same seed writes the same bytes (default 1)\n"
    "  --events      e.g. g@12,b@30,a@45: G-sensor (protects), push button (protects), alarm,\n"
    "                l lean angle, f false positive, at seconds after the first recording's start\n"
    "  --force       replace an existing OUT\n\n"
    "scenarios:\n";

constexpr std::string_view kMkdemoUsage =
    "usage: vembra2 mkdemo [OUT] [--force] [--json]\n\n"
    "Writes the demo card image (default vembra2-demo.img): 4 channels of 640x480 with sound,\n"
    "three minutes of driving with speed changes, a G-sensor event and a push-button event.\n";

std::uint64_t ParseSize(const std::string& text) {
    std::size_t used = 0;
    double value = 0;
    try {
        value = std::stod(text, &used);
    } catch (const std::exception&) {
        used = 0;
    }
    std::uint64_t unit = 1;
    if (used + 1 == text.size()) {
        switch (text.back()) {
            case 'K':
            case 'k':
                unit = 1ull << 10;
                break;
            case 'M':
            case 'm':
                unit = 1ull << 20;
                break;
            case 'G':
            case 'g':
                unit = 1ull << 30;
                break;
            case 'T':
            case 't':
                unit = 1ull << 40;
                break;
            default:
                used = 0;
        }
        if (used) ++used;
    }
    if (used == 0 || used != text.size() || !(value > 0) || value * static_cast<double>(unit) > 1.0e15)
        throw UsageError("--size: '" + text + "' is not a size such as 8G or 600M");
    return static_cast<std::uint64_t>(value * static_cast<double>(unit));
}

std::string TimeText(std::int64_t seconds) {
    return RecorderTimeText(seconds);
}

const char* KindName(MediumKind kind) {
    switch (kind) {
        case MediumKind::Card:
            return "card";
        case MediumKind::Backup:
            return "sd";
        case MediumKind::Stream:
            return "ts";
        case MediumKind::Index:
            return "idx";
    }
    return "card";
}

volatile std::sig_atomic_t g_interrupted = 0;

extern "C" void OnInterrupt(int) {
    g_interrupted = 1;
}

// Ctrl-C or a termination request stops the recording at the next second of it; the
// unfinished output is removed on the way out.
struct InterruptGuard {
    InterruptGuard() {
        g_interrupted = 0;
        m_int = std::signal(SIGINT, OnInterrupt);
        m_term = std::signal(SIGTERM, OnInterrupt);
    }
    ~InterruptGuard() {
        std::signal(SIGINT, m_int);
        std::signal(SIGTERM, m_term);
    }
    void (*m_int)(int);
    void (*m_term)(int);
};

int Produce(const std::string& out, const CardPlan& plan, bool json, bool replace) {
    WriterOptions writerOptions = plan.writer;
    writerOptions.replace = replace;
    const bool tty = ::isatty(STDERR_FILENO) != 0;
    const InterruptGuard guard;
    try {
        CCardWriter writer(out, writerOptions);
        CRecorderSim recorder(plan.sim);
        recorder.Record(plan.recordings, writer, [&](double done) {
            if (g_interrupted) throw CommandError("interrupted; " + out + " was not written", 130);
            if (tty) std::fprintf(stderr, "\rrecording %3d%%", static_cast<int>(done * 100));
        });
        writer.Finish();
        if (tty) std::fprintf(stderr, "\r              \r");

        const auto& totals = recorder.Totals();
        const auto entries = writer.Entries();
        if (json) {
            Json list = Json::MakeArray();
            for (const auto& e : entries)
                list.Push(Json::Object{{"slot", e.slot},
                                       {"sequence", e.sequence},
                                       {"first_chunk", e.firstChunk},
                                       {"last_chunk", e.lastChunk},
                                       {"chunks", e.chunks},
                                       {"start", TimeText(e.startSeconds)},
                                       {"end", TimeText(e.endSeconds)},
                                       {"recording_start", e.recordingStart},
                                       {"protection", static_cast<int>(e.protection)},
                                       {"events", e.events},
                                       {"in_table", e.written},
                                       {"damaged", e.corrupt}});
            Json files = Json::MakeArray();
            for (const auto& f : writer.Files()) files.Push(f.string());
            std::printf("%s\n", Json(Json::Object{{"kind", KindName(plan.writer.kind)},
                                                  {"files", files},
                                                  {"card_id", plan.writer.cardId},
                                                  {"blocks", writer.BlockCount()},
                                                  {"channels", plan.sim.channels},
                                                  {"resolution", std::to_string(plan.sim.width) + "x" +
                                                                     std::to_string(plan.sim.height)},
                                                  {"fps", plan.sim.fps},
                                                  {"chunks", totals.chunks},
                                                  {"pictures", totals.pictures},
                                                  {"first_chunk", totals.firstSequence},
                                                  {"last_chunk", totals.lastSequence},
                                                  {"entries", list}})
                                    .Dump()
                                    .c_str());
        } else {
            std::printf("%s: %s, card id %u, %u blocks, %d channels %dx%d at %d fps, %llu chunks\n",
                        out.c_str(), KindName(plan.writer.kind), plan.writer.cardId, writer.BlockCount(),
                        plan.sim.channels, plan.sim.width, plan.sim.height, plan.sim.fps,
                        static_cast<unsigned long long>(totals.chunks));
            std::printf(
                "slot  seq  chunks  first..last    start                end                  prot ev\n");
            for (const auto& e : entries)
                std::printf("%4d %4u  %6d  %6u..%-6u  %s  %s  %4d %2d%s%s%s\n", e.slot, e.sequence, e.chunks,
                            e.firstChunk, e.lastChunk, TimeText(e.startSeconds).c_str(),
                            TimeText(e.endSeconds).c_str(), e.protection, e.events,
                            e.recordingStart ? " start" : "", e.written ? "" : " (entry lost with the power)",
                            e.corrupt ? " (damaged in table A)" : "");
        }
    } catch (const WriterError& e) {
        throw CommandError(e.what());
    } catch (const EncoderError& e) {
        throw CommandError(e.what());
    }
    return 0;
}

int RunMkcard(const std::vector<std::string>& args) {
    const Args parsed(args, {{"--json", "--force"},
                             {"--kind", "--channels", "--minutes", "--size", "--resolution", "--fps",
                              "--audio-channels", "--seed", "--events", "--scenario"},
                             1,
                             1});
    const std::string out = parsed.Positional()[0];
    PlanRequest request;
    auto endsWith = [&](std::string_view ext) {
        return out.size() > ext.size() && out.compare(out.size() - ext.size(), ext.size(), ext) == 0;
    };
    const std::string kind = parsed.Option("--kind").value_or(endsWith(".sd")    ? "sd"
                                                              : endsWith(".ts")  ? "ts"
                                                              : endsWith(".idx") ? "idx"
                                                                                 : "card");
    if (kind == "card")
        request.kind = MediumKind::Card;
    else if (kind == "sd")
        request.kind = MediumKind::Backup;
    else if (kind == "ts")
        request.kind = MediumKind::Stream;
    else if (kind == "idx")
        request.kind = MediumKind::Index;
    else
        throw UsageError("--kind: '" + kind + "' is not one of card, sd, ts, idx");

    if (auto v = parsed.IntOption("--channels", 1, 8)) request.channels = static_cast<int>(*v);
    if (auto v = parsed.IntOption("--fps", 1, 60)) request.fps = static_cast<int>(*v);
    if (auto v = parsed.IntOption("--audio-channels", 0, 8)) request.audioChannels = static_cast<int>(*v);
    if (auto v = parsed.IntOption("--seed", 0, 0x7FFFFFFF)) request.seed = static_cast<std::uint64_t>(*v);
    if (auto v = parsed.Option("--minutes")) {
        std::size_t used = 0;
        double m = -1;
        try {
            m = std::stod(*v, &used);
        } catch (const std::exception&) {
            used = 0;
        }
        if (used != v->size() || !(m > 0) || m > 24 * 60)
            throw UsageError("--minutes: '" + *v + "' is not a length in minutes");
        request.minutes = m;
    }
    if (auto v = parsed.Option("--size")) request.cardBytes = ParseSize(*v);
    if (auto v = parsed.Option("--resolution")) {
        if (*v == "320x240")
            request.width = 320, request.height = 240;
        else if (*v == "640x480")
            request.width = 640, request.height = 480;
        else if (*v == "1280x720")
            request.width = 1280, request.height = 720;
        else
            throw UsageError("--resolution: '" + *v + "' is not one of 320x240, 640x480, 1280x720");
    }
    if (auto v = parsed.Option("--events")) {
        try {
            request.events = ParseEvents(*v);
        } catch (const std::invalid_argument& e) {
            throw UsageError(std::string("--events: ") + e.what());
        }
    }
    request.scenario = parsed.Option("--scenario").value_or("basic");
    CardPlan plan;
    try {
        plan = MakePlan(request);
    } catch (const std::invalid_argument& e) {
        throw UsageError(std::string("--scenario: ") + e.what());
    }
    for (const PlannedEvent& e : request.events)
        if (e.atSeconds >= plan.recordings.front().durationSeconds)
            throw UsageError("--events: " + std::to_string(static_cast<int>(e.atSeconds)) +
                             " s is after the end of the first recording (" +
                             std::to_string(static_cast<int>(plan.recordings.front().durationSeconds)) +
                             " s)");
    return Produce(out, plan, parsed.Flag("--json"), parsed.Flag("--force"));
}

int RunMkdemo(const std::vector<std::string>& args) {
    const Args parsed(args, {{"--json", "--force"}, {}, 0, 1});
    const std::string out = parsed.Positional().empty() ? "vembra2-demo.img" : parsed.Positional()[0];
    PlanRequest request;
    request.scenario = "basic";
    request.minutes = 3.0;
    request.channels = 4;
    request.width = 640;
    request.height = 480;
    request.fps = 15;
    request.audioChannels = 1;
    request.seed = 2016;
    request.events = {{50.0, kEventGSensor, true}, {130.0, kEventPushButton, true}};
    return Produce(out, MakePlan(request), parsed.Flag("--json"), parsed.Flag("--force"));
}

std::string MkcardUsage() {
    std::string text(kMkcardUsage);
    for (const auto& s : Scenarios())
        text +=
            "  " + std::string(s.name) + std::string(12 - s.name.size(), ' ') + std::string(s.summary) + "\n";
    return text;
}

const std::string kMkcardUsageText = MkcardUsage();
const CommandRegistration kMkcard{
    {"mkcard", "write a simulated recorder card, backup, stream or index file", kMkcardUsageText, RunMkcard}};
const CommandRegistration kMkdemo{{"mkdemo", "write the demo card image", kMkdemoUsage, RunMkdemo}};

}  // namespace
}  // namespace vembra::cli
