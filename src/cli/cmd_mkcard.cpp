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
    "                      [--resolution 320x240|640x480|1280x720|1920x1080] [--fps N] [--audio-channels N]\n"
    "                      [--seed N] [--events EVENTS] [--scenario NAME] [--force] [--json]\n"
    "                      [--slices N] [--nal-ref-idc 1..3] [--sei] [--camera-loss CH@S]\n"
    "                      [--damage N[:wipe]] [--gps-offset S] [--clock-jump S@T]\n\n"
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
    "What other recorders' encoders write (the default is this recorder's own stream):\n"
    "  --slices      every picture cut into N slices (1..8, at most one per 16 lines)\n"
    "  --nal-ref-idc every NAL unit with a nal_ref_idc other than 0 gets this one\n"
    "                (1: SPS 27, PPS 28, IDR 25, P 21, as some hardware encoders write)\n"
    "  --sei         SEI units kept: the encoder's banner and a user-data SEI before every\n"
    "                key picture, after its SPS and PPS\n"
    "Faults (reported by --json):\n"
    "  --camera-loss camera CH (1..8) stops S seconds after the first recording's start; its\n"
    "                chunks then announce no video, one a second; repeat it or give a list\n"
    "                such as 2@5,3@12.5\n"
    "  --damage      N chunks spread over the recordings get a damaged data record (trailer):\n"
    "                bit errors that fail its checksum (N or N:bits), or a zeroed sector\n"
    "                (N:wipe); payloads stay intact; the report names the pictures lost with them\n"
    "Clock (reported by --json):\n"
    "  --gps-offset  the recorder's clock runs S seconds ahead of the UTC time of the position\n"
    "                sentences: its zone and any error (default 7200: UTC+2, kept exactly)\n"
    "  --clock-jump  the recorder's clock moves by S seconds (+ forward, - back) T seconds after\n"
    "                the first recording's start; repeat it or give a list such as +60@20,-5@40\n\n"
    "scenarios:\n";

constexpr std::string_view kMkdemoUsage =
    "usage: vembra2 mkdemo [OUT] [--force] [--json]\n\n"
    "Writes the demo card image (default vembra2-demo.img): 4 channels of 640x480 with sound,\n"
    "three minutes of driving with speed changes, a G-sensor event and a push-button event.\n";

// Reads a decimal number, fractions allowed, with an optional single K/M/G/T suffix in either
// case, counted in powers of 1024. For example, "1.5G" parses 1.5 with used=3, then G gives
// 1.5*2^30 = 1610612736 bytes; "600" alone means 600 bytes.
std::uint64_t ParseSize(const std::string& text) {
    std::size_t used = 0;
    double value = 0;
    try {
        value = std::stod(text, &used);
    } catch (const std::exception&) {
        // Text that does not start with a number makes stod throw; setting used to 0 makes the
        // check below refuse it.
        used = 0;
    }
    std::uint64_t unit = 1;
    // Only exactly one character after the number is taken as a suffix; two or more leave used
    // short of the text's length, and the check below refuses them.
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
                // An unknown suffix letter zeroes used, so the text is refused.
                used = 0;
        }
        // The suffix counts as consumed, so that used can reach the full length.
        if (used) ++used;
    }
    // !(value > 0) also rejects zero, negatives and NaN; the 1e15-byte cap keeps the conversion
    // below well inside uint64_t.
    if (used == 0 || used != text.size() || !(value > 0) || value * static_cast<double>(unit) > 1.0e15)
        throw UsageError("--size: '" + text + "' is not a size such as 8G or 600M");
    // The conversion truncates toward zero, so "0.5K" gives 512.
    return static_cast<std::uint64_t>(value * static_cast<double>(unit));
}

std::string TimeText(std::int64_t seconds) {
    return RecorderTimeText(seconds);
}

// Maps a medium to its --kind spelling, the same words RunMkcard accepts; the final return covers
// values outside the enumerators.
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

// Written only by OnInterrupt and polled by Produce's progress callback; volatile
// std::sig_atomic_t is the type a signal handler may write.
volatile std::sig_atomic_t g_interrupted = 0;

// Has C linkage because it is handed to std::signal; it only sets the flag and leaves stopping to
// the callback.
extern "C" void OnInterrupt(int) {
    g_interrupted = 1;
}

// Ctrl-C or a termination request stops the recording at the next second of it; the
// unfinished output is removed on the way out.
struct InterruptGuard {
    // Clears any flag left from an earlier run before installing the handler for both signals, and
    // keeps the previous handlers so they can be restored.
    InterruptGuard() {
        g_interrupted = 0;
        m_int = std::signal(SIGINT, OnInterrupt);
        m_term = std::signal(SIGTERM, OnInterrupt);
    }
    // Puts the previous handlers back when Produce returns or throws.
    ~InterruptGuard() {
        std::signal(SIGINT, m_int);
        std::signal(SIGTERM, m_term);
    }
    void (*m_int)(int);
    void (*m_term)(int);
};

const char* DamageName(TrailerDamage kind) {
    return kind == TrailerDamage::Wipe ? "wipe" : "bits";
}

// The faults of a medium and what they did, for the JSON report.
void AddFaults(Json& report, const WrittenMedium& made) {
    // The per-channel arrays are indexed by zero-based channel, while the report shows channels
    // and recordings one-based.
    const int channels = made.plan.sim.channels;
    Json perChannel = Json::MakeArray();
    for (int c = 0; c < channels; ++c) {
        const auto i = static_cast<std::size_t>(c);
        perChannel.Push(Json::Object{{"channel", c + 1},
                                     {"pictures", made.totals.picturesPerChannel[i]},
                                     {"pictures_lost", made.picturesLost[i]}});
    }
    Json damaged = Json::MakeArray();
    // damaged and hits are read with the same index, so hits[i] gives the pictures affected by
    // damaged[i].
    for (std::size_t i = 0; i < made.damaged.size(); ++i) {
        const DamagedChunk& d = made.damaged[i];
        const PicturesHit& hit = made.hits[i];
        damaged.Push(Json::Object{{"chunk", d.sequence},
                                  {"channel", d.channel + 1},
                                  {"recording", d.recording + 1},
                                  {"kind", DamageName(d.kind)},
                                  {"first_picture", hit.firstPicture},
                                  {"pictures", hit.inChunk},
                                  {"to_next_key", hit.toNextKey}});
    }
    Json losses = Json::MakeArray();
    for (const CameraLossReport& l : made.totals.cameraLosses)
        losses.Push(Json::Object{{"channel", l.channel + 1},
                                 {"recording", l.recording + 1},
                                 {"at", l.atSeconds},
                                 {"pictures_before", l.picturesBefore},
                                 {"first_no_video_chunk", l.firstNoVideoChunk},
                                 {"no_video_chunks", l.noVideoChunks}});
    const SimSettings& sim = made.plan.sim;
    report.Set("encoder",
               Json::Object{{"slices", sim.slices}, {"nal_ref_idc", sim.nalRefIdc}, {"sei", sim.sei}});
    report.Set("per_channel", perChannel);
    report.Set("damaged_chunks", damaged);
    report.Set("camera_losses", losses);
    Json jumps = Json::MakeArray();
    // Clock jumps are taken from the first recording's plan only.
    for (const ClockJump& j : made.plan.recordings.front().clockJumps)
        jumps.Push(Json::Object{{"at", j.atSeconds}, {"by", j.bySeconds}});
    report.Set("gps_offset", sim.utcOffsetSeconds);
    report.Set("clock_jumps", jumps);
}

// Records the planned medium to out, showing progress on stderr and honouring interrupts, then
// prints either a JSON report or a text summary with one line per entry, camera loss and damaged
// chunk.
int Produce(const std::string& out, const CardPlan& plan, bool json, bool replace) {
    // Progress is drawn only when stderr is a terminal, so redirected stderr receives no
    // carriage-return lines.
    const bool tty = ::isatty(STDERR_FILENO) != 0;
    // The guard covers the whole recording, so Ctrl-C during it sets g_interrupted instead of
    // ending the process at once.
    const InterruptGuard guard;
    try {
        const WrittenMedium made = RecordMedium(out, plan, replace, [&](double done) {
            // The callback is the only place the flag is checked; throwing here ends RecordMedium,
            // and 130 is the usual exit status for SIGINT (128 + 2).
            if (g_interrupted) throw CommandError("interrupted; " + out + " was not written", 130);
            // done is treated as a fraction, so 0.42 shows " 42%"; the leading \r rewrites the
            // same terminal line.
            if (tty) std::fprintf(stderr, "\rrecording %3d%%", static_cast<int>(done * 100));
        });
        // Fourteen spaces cover "recording 100%", and the final \r leaves the cursor at the start
        // of the line.
        if (tty) std::fprintf(stderr, "\r              \r");
        // Receiving fewer damaged chunks than requested is only a warning, and the output is still
        // reported.
        if (made.damaged.size() < static_cast<std::size_t>(plan.writer.damagedTrailers))
            std::fprintf(stderr, "vembra2 mkcard: only %zu of %d chunks could be damaged (too few chunks)\n",
                         made.damaged.size(), plan.writer.damagedTrailers);

        const auto& totals = made.totals;
        const auto& entries = made.entries;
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
            for (const auto& f : made.files) files.Push(f.string());
            Json report(Json::Object{
                {"kind", KindName(plan.writer.kind)},
                {"files", files},
                {"card_id", plan.writer.cardId},
                {"blocks", made.blocks},
                {"channels", plan.sim.channels},
                {"resolution", std::to_string(plan.sim.width) + "x" + std::to_string(plan.sim.height)},
                {"fps", plan.sim.fps},
                {"chunks", totals.chunks},
                {"pictures", totals.pictures},
                {"first_chunk", totals.firstSequence},
                {"last_chunk", totals.lastSequence},
                {"entries", list}});
            AddFaults(report, made);
            std::printf("%s\n", report.Dump().c_str());
        } else {
            std::printf("%s: %s, card id %u, %u blocks, %d channels %dx%d at %d fps, %llu chunks\n",
                        out.c_str(), KindName(plan.writer.kind), plan.writer.cardId, made.blocks,
                        plan.sim.channels, plan.sim.width, plan.sim.height, plan.sim.fps,
                        static_cast<unsigned long long>(totals.chunks));
            std::printf(
                "slot  seq  chunks  first..last    start                end                  prot ev\n");
            // After the columns, " start" marks an entry that begins a recording, and notes are
            // added for an entry that never reached the table and for one damaged in table A.
            for (const auto& e : entries)
                std::printf("%4d %4u  %6d  %6u..%-6u  %s  %s  %4d %2d%s%s%s\n", e.slot, e.sequence, e.chunks,
                            e.firstChunk, e.lastChunk, TimeText(e.startSeconds).c_str(),
                            TimeText(e.endSeconds).c_str(), e.protection, e.events,
                            e.recordingStart ? " start" : "", e.written ? "" : " (entry lost with the power)",
                            e.corrupt ? " (damaged in table A)" : "");
            for (const CameraLossReport& l : totals.cameraLosses)
                std::printf(
                    "camera %d lost %.1f s into recording %d after %llu pictures; no-video chunks from %u\n",
                    l.channel + 1, l.atSeconds, l.recording + 1,
                    static_cast<unsigned long long>(l.picturesBefore), l.firstNoVideoChunk);
            for (std::size_t i = 0; i < made.damaged.size(); ++i)
                std::printf(
                    "chunk %u (channel %d) damaged trailer (%s): %d pictures in it, %d more up to the "
                    "next key picture\n",
                    made.damaged[i].sequence, made.damaged[i].channel + 1, DamageName(made.damaged[i].kind),
                    made.hits[i].inChunk, made.hits[i].toNextKey);
        }
    } catch (const WriterError& e) {
        throw CommandError(e.what());
    } catch (const EncoderError& e) {
        throw CommandError(e.what());
    }
    return 0;
}

// Takes every value of an option that may be repeated out of the arguments (Args keeps
// only one value per option).
std::vector<std::string> TakeRepeated(std::vector<std::string>& args, const std::string& name) {
    std::vector<std::string> values;
    // Scanning stops at "--", so words after it stay positional even when they look like the
    // option.
    for (std::size_t i = 0; i < args.size() && args[i] != "--";) {
        if (args[i] == name) {
            // Both "--camera-loss 2@5" and "--camera-loss=2@5" are taken; erasing moves the next
            // word into position i, so i is not advanced.
            if (i + 1 >= args.size()) throw UsageError("option '" + name + "' needs a value");
            values.push_back(args[i + 1]);
            args.erase(args.begin() + static_cast<std::ptrdiff_t>(i),
                       args.begin() + static_cast<std::ptrdiff_t>(i + 2));
        } else if (args[i].rfind(name + "=", 0) == 0) {
            values.push_back(args[i].substr(name.size() + 1));
            args.erase(args.begin() + static_cast<std::ptrdiff_t>(i));
        } else {
            ++i;
        }
    }
    return values;
}

int RunMkcard(const std::vector<std::string>& givenArgs) {
    // A copy, because the repeated options are cut out of it before Args sees the rest.
    std::vector<std::string> args = givenArgs;
    const std::vector<std::string> cameraLosses = TakeRepeated(args, "--camera-loss");
    const std::vector<std::string> clockJumps = TakeRepeated(args, "--clock-jump");
    // Switches come first, then the options that take a value; OUT is the single positional word.
    const Args parsed(
        args, {{"--json", "--force", "--sei"},
               {"--kind", "--channels", "--minutes", "--size", "--resolution", "--fps", "--audio-channels",
                "--seed", "--events", "--scenario", "--slices", "--nal-ref-idc", "--damage", "--gps-offset"},
               1,
               1});
    const std::string out = parsed.Positional()[0];
    PlanRequest request;
    // The name must be longer than the extension, so an OUT of just ".sd" counts as a card.
    auto endsWith = [&](std::string_view ext) {
        return out.size() > ext.size() && out.compare(out.size() - ext.size(), ext.size(), ext) == 0;
    };
    // --kind overrides the extension, so "x.ts --kind sd" writes a backup.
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
    // Seeds are limited to 0..0x7FFFFFFF.
    if (auto v = parsed.IntOption("--seed", 0, 0x7FFFFFFF)) request.seed = static_cast<std::uint64_t>(*v);
    // --minutes accepts fractions such as 2.5, up to 1440; trailing text, zero or a negative value
    // is refused.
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
    // Only these four resolutions are accepted, matched by exact text.
    if (auto v = parsed.Option("--resolution")) {
        if (*v == "320x240")
            request.width = 320, request.height = 240;
        else if (*v == "640x480")
            request.width = 640, request.height = 480;
        else if (*v == "1280x720")
            request.width = 1280, request.height = 720;
        else if (*v == "1920x1080")
            request.width = 1920, request.height = 1080;
        else
            throw UsageError("--resolution: '" + *v +
                             "' is not one of 320x240, 640x480, 1280x720, 1920x1080");
    }
    if (auto v = parsed.Option("--events")) {
        try {
            // A std::invalid_argument from ParseEvents becomes a usage error prefixed with the
            // option name.
            request.events = ParseEvents(*v);
        } catch (const std::invalid_argument& e) {
            throw UsageError(std::string("--events: ") + e.what());
        }
    }
    if (auto v = parsed.IntOption("--slices", 1, 8)) request.slices = static_cast<int>(*v);
    if (auto v = parsed.IntOption("--nal-ref-idc", 1, 3)) request.nalRefIdc = static_cast<int>(*v);
    request.sei = parsed.Flag("--sei");
    // Each --camera-loss value may hold a list; every loss is checked against those already
    // accepted, so a channel named twice, in one list or across repeats, is refused.
    for (const std::string& list : cameraLosses) {
        try {
            for (const CameraLoss& loss : ParseCameraLosses(list)) {
                for (const CameraLoss& other : request.cameraLosses)
                    if (other.channel == loss.channel)
                        throw std::invalid_argument("channel " + std::to_string(loss.channel + 1) +
                                                    " is lost twice");
                request.cameraLosses.push_back(loss);
            }
        } catch (const std::invalid_argument& e) {
            throw UsageError(std::string("--camera-loss: ") + e.what());
        }
    }
    for (const std::string& list : clockJumps) {
        try {
            // Unlike losses, clock jumps may repeat, and they are kept in the order given.
            for (const ClockJump& jump : ParseClockJumps(list)) request.clockJumps.push_back(jump);
        } catch (const std::invalid_argument& e) {
            throw UsageError(std::string("--clock-jump: ") + e.what());
        }
    }
    // The GPS offset is bounded by the same limit as a clock jump.
    if (auto v = parsed.IntOption("--gps-offset", -kMaxClockJump, kMaxClockJump))
        request.gpsOffset = static_cast<int>(*v);
    // The form is N or N:KIND, and without a colon the kind is bits; "3:wipe" asks for 3 wiped
    // trailers and "5" for 5 with bit errors. Only wipe changes trailerDamage.
    if (auto v = parsed.Option("--damage")) {
        const std::size_t colon = v->find(':');
        const std::string kindText = colon == std::string::npos ? "bits" : v->substr(colon + 1);
        if (kindText == "wipe")
            request.trailerDamage = TrailerDamage::Wipe;
        else if (kindText != "bits")
            throw UsageError("--damage: '" + kindText + "' is not one of bits, wipe");
        // With no colon, substr(0, npos) takes the whole text as N, which must be 1..100000;
        // asking for more than there are chunks is only warned about in Produce.
        request.damagedTrailers = static_cast<int>(ParseIntArg(v->substr(0, colon), "--damage", 1, 100000));
    }
    request.scenario = parsed.Option("--scenario").value_or("basic");
    CardPlan plan;
    try {
        // Any std::invalid_argument from MakePlan is reported under --scenario, whichever request
        // field caused it.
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
    for (const ClockJump& jump : request.clockJumps)
        if (jump.atSeconds >= plan.recordings.front().durationSeconds)
            throw UsageError("--clock-jump: " + std::to_string(static_cast<int>(jump.atSeconds)) +
                             " s is after the end of the first recording (" +
                             std::to_string(static_cast<int>(plan.recordings.front().durationSeconds)) +
                             " s)");
    for (const CameraLoss& loss : request.cameraLosses) {
        // loss.channel is zero-based, so channel 5 (stored as 4) on a 4-channel plan is refused.
        if (loss.channel >= plan.sim.channels)
            throw UsageError("--camera-loss: there is no channel " + std::to_string(loss.channel + 1) + " (" +
                             std::to_string(plan.sim.channels) + " channels)");
        if (loss.atSeconds >= plan.recordings.front().durationSeconds)
            throw UsageError("--camera-loss: " + std::to_string(static_cast<int>(loss.atSeconds)) +
                             " s is after the end of the first recording (" +
                             std::to_string(static_cast<int>(plan.recordings.front().durationSeconds)) +
                             " s)");
    }
    // Each slice needs at least 16 lines: a picture 240 lines high allows 15 slices, and 480 lines
    // allow 30.
    if (plan.sim.slices > plan.sim.height / 16)
        throw UsageError("--slices: a picture " + std::to_string(plan.sim.height) +
                         " lines high has room for " + std::to_string(plan.sim.height / 16) +
                         " slices at most");
    return Produce(out, plan, parsed.Flag("--json"), parsed.Flag("--force"));
}

// Writes a fixed demo configuration; only OUT, --force and --json come from the command line.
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
    // The two events, at 50 s and 130 s, both fall inside the 3-minute (180 s) recording.
    request.events = {{50.0, kEventGSensor, true}, {130.0, kEventPushButton, true}};
    return Produce(out, MakePlan(request), parsed.Flag("--json"), parsed.Flag("--force"));
}

// Appends one line per scenario, with each name padded to 12 columns so the summaries line up.
std::string MkcardUsage() {
    std::string text(kMkcardUsage);
    for (const auto& s : Scenarios())
        text +=
            "  " + std::string(s.name) + std::string(12 - s.name.size(), ' ') + std::string(s.summary) + "\n";
    return text;
}

// Built during static initialization; kMkcard is defined after it in this file, so this text
// already exists when kMkcard is initialized.
const std::string kMkcardUsageText = MkcardUsage();
const CommandRegistration kMkcard{
    {"mkcard", "write a simulated recorder card, backup, stream or index file", kMkcardUsageText, RunMkcard}};
const CommandRegistration kMkdemo{{"mkdemo", "write the demo card image", kMkdemoUsage, RunMkdemo}};

}  // namespace
}  // namespace vembra::cli
