// vembra2 play: plays a recording through the real engine without a screen and reports how
// well the channels kept in step with each other, with the sound and with the wall clock.

#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <sstream>
#include <thread>

#include "app/SettingsStore.h"
#include "cli/Args.h"
#include "cli/Command.h"
#include "cli/Json.h"
#include "cli/RecorderTimeArg.h"
#include "cli/SourceOpen.h"
#include "engine/IbpApi.h"
#include "engine/OverlaySettingsFile.h"
#include "platform/HeadlessRenderer.h"
#include "platform/NullSoundDevice.h"
#include "platform/PulseSoundDevice.h"
#include "platform/qt/QtTextPainter.h"
#include "storage/RecordList.h"

namespace vembra::cli {
namespace {

constexpr std::string_view kUsage =
    "usage: vembra2 play SOURCE --headless [--row N | --from T] [--seconds S] [--speed X] [--reverse]\n"
    "                    [--channels 1,2,...] [--sound] [--json] [--salvage]\n\n"
    "Plays through the playback engine with a headless picture output and a silent sound device\n"
    "that plays in real time (--sound: the computer's sound output), then reports per channel the\n"
    "pictures shown, picture size, first and last stream clock and pictures per second; the\n"
    "largest clock difference between channels once playback settled; the sound clock against\n"
    "the picture clock; how late each channel's pictures came against the clock; at 2x and up\n"
    "how often a channel fell back to key frames; and wall time against media time.\n\n"
    "  --row N       play row N of 'vembra2 list' (default 1)\n"
    "  --from T      start at recorder time T (\"YYYY-MM-DD HH:MM:SS\" or seconds since 1970)\n"
    "  --seconds S   wall-clock seconds to play (default 10)\n"
    "  --speed X     playback speed, e.g. 0.5, 2, 16 (default 1)\n"
    "  --reverse     play backwards (from --from, or from near the end of the row)\n"
    "  --channels    channels to decode, 1-based (default all)\n"
    "  --salvage     the recordings the salvage load finds (see 'vembra2 list --help')\n\n"
    "Exit codes: 0 played, 2 wrong arguments, 3 cannot open or play, 4 not a recorder card,\n"
    "5 unreadable, 6 no recordings (or none at --from), 8 no picture was shown on any chosen\n"
    "channel (the recordings' data does not read valid; the report is printed all the same),\n"
    "1 any other failure.\n";

// Seconds to let the clock settle before differences count (the start countdown, the first
// sound block).
constexpr double kSettleSeconds = 2.0;
// How often the run is sampled.
constexpr auto kSampleStep = std::chrono::milliseconds(20);

// Counts end-of-stream notifications from the engine in an atomic. After the run, a non-zero count
// decides which "nothing shown" message is used and fills "end_reached".
class CountingSink : public INotifySink {
public:
    void Post(std::uint32_t message, std::int64_t) override {
        if (message == kMsgEndOfStream) ++ends;
    }
    std::atomic<int> ends{0};
};

// Adds user and system time, with the seconds and microseconds summed separately. The difference
// between two calls is the CPU time the whole process used between them.
double CpuSeconds() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
           static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

// Peak resident memory of the process in MiB (VmHWM).
double PeakResidentMiB() {
    // VmHWM is given in kB: "VmHWM:   204800 kB" gives 200 MiB. The function returns 0 when the
    // file or the line cannot be read.
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("VmHWM:", 0) == 0) {
            std::istringstream in(line.substr(6));
            double kb = 0;
            in >> kb;
            return kb / 1024.0;
        }
    }
    return 0;
}

int RunPlay(const std::vector<std::string>& args) {
    const Args parsed(args, {{"--headless", "--reverse", "--json", "--sound", kSalvageFlag},
                             {"--row", "--from", "--seconds", "--speed", "--channels"},
                             1,
                             1});
    if (!parsed.Flag("--headless"))
        throw UsageError("play needs --headless (the desktop player shows pictures on screen)");
    if (parsed.Option("--row") && parsed.Option("--from"))
        throw UsageError("--row and --from exclude each other");
    // --seconds is bounded to 1..86400 and defaults to 10.
    const double seconds = static_cast<double>(parsed.IntOption("--seconds", 1, 86400).value_or(10));
    double speed = 1.0;
    if (auto s = parsed.Option("--speed")) {
        char* end = nullptr;
        speed = std::strtod(s->c_str(), &end);
        // The text must be consumed to its end. The negated range test also rejects NaN, because
        // every comparison with NaN is false.
        if (end == s->c_str() || *end != '\0' || !(std::fabs(speed) >= 0.01 && std::fabs(speed) <= 64))
            throw UsageError("--speed: expected a number between 0.01 and 64, got '" + *s + "'");
    }
    const bool reverse = parsed.Flag("--reverse");
    // --reverse forces a negative speed whatever sign was given, so "--speed 2 --reverse" plays at
    // -2.
    if (reverse) speed = -std::fabs(speed);
    std::array<bool, kChannelCount> wanted{};
    wanted.fill(true);
    // --channels names channels 1-based and is mapped to 0-based slots. Naming a channel twice
    // just sets the same slot again.
    if (auto list = parsed.Option("--channels")) {
        wanted.fill(false);
        std::stringstream in(*list);
        std::string item;
        while (std::getline(in, item, ','))
            wanted[static_cast<std::size_t>(ParseIntArg(item, "--channels", 1, 8) - 1)] = true;
    }

    // Find the row (or the entry holding --from) on the medium.
    const auto src = OpenRecordingSource(parsed.Positional()[0], false, parsed.Flag(kSalvageFlag));
    const auto rows = BuildRecordList(*src->index);
    if (rows.empty()) throw CommandError("no recordings on " + src->given, kExitNoRecordings);
    std::uint32_t entrySequence = 0;
    std::int64_t startAt = 0;
    if (auto from = parsed.Option("--from")) {
        startAt = ParseRecorderTimeArg(*from, "--from");
        // The loop does not stop at the first match, so when several entries hold startAt, the
        // last one in Entries() order wins. Sequence 0 marks "none found".
        for (const ListedEntry& e : src->index->Entries()) {
            const auto a = e.entry->Seconds(entry_off::kStartTime), b = e.entry->Seconds(entry_off::kEndTime);
            if (a && b && *a <= startAt && startAt <= *b) {
                entrySequence = e.entry->Sequence();
            }
        }
        if (entrySequence == 0) throw CommandError("no recording holds " + *from, kExitNoRecordings);
    } else {
        // Rows are 1-based and bounded by the number of rows listed.
        const auto row = parsed.IntOption("--row", 1, static_cast<long long>(rows.size())).value_or(1);
        const RecordRow& r = rows[static_cast<std::size_t>(row - 1)];
        entrySequence = r.entries.front()->entry->Sequence();
        if (reverse) {
            // Backward play without --from starts one second before the end time of the row's last
            // entry, inside that entry.
            startAt = r.entries.back()->entry->Seconds(entry_off::kEndTime).value_or(0) - 1;
            entrySequence = r.entries.back()->entry->Sequence();
        }
    }

    HeadlessRendererFactory renderers;
    NullSoundDeviceFactory nullSound;
    PulseSoundDeviceFactory pulse;
    // Without --sound, the null device plays silently in real time, so timing stays realistic.
    ISoundDeviceFactory* sound =
        parsed.Flag("--sound") ? static_cast<ISoundDeviceFactory*>(&pulse) : &nullSound;
    // The pictures carry the overlay the player would draw on them.
    InstallQtTextPainter();
    std::unique_ptr<CIbpCtrl> engine(IbpCreate(&renderers, sound));
    if (!engine) throw CommandError("not enough memory for the playback engine");
    ApplyOverlaySettings(engine.get(), CSettingsStore::Instance());
    CountingSink sink;
    IbpSetNotifySink(engine.get(), &sink);
    // The engine opens the source from its address on its own. Only a playable kind of source goes
    // on.
    if (!IsPlayableKind(
            IbpSetSourceAddress(engine.get(), src->address.address.c_str(), src->address.salvage)))
        throw CommandError(src->given + " cannot be played", kExitCannotOpen);
    // The chosen entry is looked up by sequence number in the engine's own entry list. IbpPlay is
    // given an entry from IbpFirstEntry/IbpNextEntry, not one from src->index.
    const ListedEntry* entry = IbpFirstEntry(engine.get());
    while (entry != nullptr && entry->entry->Sequence() != entrySequence)
        entry = IbpNextEntry(engine.get(), entry);
    if (entry == nullptr) throw CommandError("cannot read the recordings of " + src->given, kExitUnreadable);
    // Sound is enabled only on the first channel, and only when that channel is wanted.
    for (int ch = 0; ch < kChannelCount; ++ch) {
        IbpSetVideoEnable(engine.get(), ch, wanted[static_cast<std::size_t>(ch)]);
        IbpSetAudioEnable(engine.get(), ch, ch == 0 && wanted[0]);
    }

    // These baselines come before IbpPlay, so totalWall and the CPU figure include startup and any
    // wait for the backward turn.
    const double cpu0 = CpuSeconds();
    const auto wall0 = std::chrono::steady_clock::now();
    if (!IbpPlay(engine.get(), entry, 0)) throw CommandError("playback did not start", kExitUnreadable);
    // startAt 0 means "play the entry from its start", so no seek is made.
    if (startAt != 0) IbpSeek(engine.get(), static_cast<int>(startAt));
    // Backward play: pictures shown by each channel when the engine turned, and how long
    // it took until every channel showed its first backward picture.
    std::array<int, kChannelCount> shownAtTurn{};
    std::chrono::steady_clock::time_point turnTime;
    double reverseStart = -1;
    // The engine first reads forward until channel 0 has a clock, waiting at most 10 s from wall0.
    // The pictures shown so far and the turn time are recorded before the negative speed is set.
    // This lets backward progress be told apart from what was shown while reading forward.
    if (reverse) {
        // Find the place reading forwards, then turn: the engine repositions for backward reading.
        const auto until = wall0 + std::chrono::seconds(10);
        while (IbpClockOfChannel(engine.get(), 0) == 0 && std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for(kSampleStep);
        for (int ch = 0; ch < kChannelCount; ++ch) {
            if (CVideoCtx* v = engine->Video(ch))
                shownAtTurn[static_cast<std::size_t>(ch)] = v->GetStats().shown;
        }
        turnTime = std::chrono::steady_clock::now();
        IbpSetSpeed(engine.get(), speed);
    } else if (speed != 1.0) {
        IbpSetSpeed(engine.get(), speed);
    }

    PlaybackState& st = engine->State();
    const auto start = std::chrono::steady_clock::now();
    // The --seconds window starts here, after any backward turn, not at wall0.
    const auto until = start + std::chrono::duration<double>(seconds);
    std::array<int, kChannelCount> shownAtSettle{};
    bool settled = false;
    std::chrono::steady_clock::time_point settleTime;
    double maxSpread = 0, maxDrift = 0, lastDrift = 0;
    int driftSamples = 0;
    while (std::chrono::steady_clock::now() < until) {
        std::this_thread::sleep_for(kSampleStep);
        const auto now = std::chrono::steady_clock::now();
        // reverseStart is measured once: the first sample at which every wanted channel that
        // showed pictures before the turn has shown more. If no channel qualifies, it stays -1 and
        // is reported as null.
        if (reverse && reverseStart < 0) {
            // Channels that showed nothing before the turn have no pictures here to wait for.
            bool all = true, any = false;
            for (int ch = 0; ch < kChannelCount; ++ch) {
                CVideoCtx* v = engine->Video(ch);
                const int before = shownAtTurn[static_cast<std::size_t>(ch)];
                if (v == nullptr || !wanted[static_cast<std::size_t>(ch)] || before == 0) continue;
                any = true;
                all = all && v->GetStats().shown > before;
            }
            if (all && any) reverseStart = std::chrono::duration<double>(now - turnTime).count();
        }
        // Settling needs both kSettleSeconds elapsed and the clock reporting Settled(). At that
        // moment, shown counts are saved as baselines, and offsets and maximum lags are reset.
        // From then on, rates, offsets and lags cover only the settled part of the run.
        if (!settled && std::chrono::duration<double>(now - start).count() >= kSettleSeconds &&
            st.clock.Settled()) {
            settled = true;
            settleTime = now;
            for (int ch = 0; ch < kChannelCount; ++ch) {
                if (CVideoCtx* v = engine->Video(ch))
                    shownAtSettle[static_cast<std::size_t>(ch)] = v->GetStats().shown;
                // Offsets count from here: the first second holds the sound's anchoring of the
                // clock, which the channels then move to.
                st.maxOffset[ch] = 0;
            }
            st.clock.ResetMaxLag();
        }
        // Spread and drift are sampled only after settling.
        if (!settled) continue;
        // Spread of the channels' current clocks (each the last shown picture's clock).
        std::int64_t lo = INT64_MAX, hi = INT64_MIN;
        for (int ch = 0; ch < kChannelCount; ++ch) {
            CVideoCtx* v = engine->Video(ch);
            if (v == nullptr || !wanted[static_cast<std::size_t>(ch)]) continue;
            const auto s = v->GetStats();
            if (s.shown == 0) continue;
            lo = std::min(lo, s.lastClock);
            hi = std::max(hi, s.lastClock);
        }
        if (hi >= lo) maxSpread = std::max(maxSpread, static_cast<double>(hi - lo) / 1000.0);
        // Sound heard against the master clock.
        if (CAudioCtx* a = engine->Audio(0); a != nullptr && !reverse) {
            const std::int64_t heard = a->HeardClock();
            const std::int64_t video =
                st.clock.ClockAt(static_cast<std::int64_t>(TickMs()), st.presentedSpeed.load());
            if (heard != 0 && video != 0) {
                // lastDrift keeps its sign (positive: sound ahead of the picture clock), while
                // maxDrift tracks its largest magnitude.
                lastDrift = static_cast<double>(heard - video) / 1000.0;
                maxDrift = std::max(maxDrift, std::fabs(lastDrift));
                ++driftSamples;
            }
        }
    }
    // wall counts from the window start, settledWall from settling (0 if the run never settled),
    // and totalWall from before IbpPlay. Only totalWall is used for the CPU share.
    const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    const double settledWall =
        settled ? std::chrono::duration<double>(std::chrono::steady_clock::now() - settleTime).count() : 0.0;
    const double cpu = CpuSeconds() - cpu0;
    const double totalWall = std::chrono::duration<double>(std::chrono::steady_clock::now() - wall0).count();

    Json channels = Json::MakeArray();
    double mediaSeconds = 0;
    int maxOffset = 0;
    // Pictures per channel and second once settled: the slowest channel and the mean.
    double minRate = -1, rateSum = 0;
    int rated = 0;
    // Channels that neither decoded nor showed anything are left out of the per-channel report and
    // out of the rate figures.
    for (int ch = 0; ch < kChannelCount; ++ch) {
        CVideoCtx* v = engine->Video(ch);
        if (v == nullptr || !wanted[static_cast<std::size_t>(ch)]) continue;
        const auto s = v->GetStats();
        if (s.shown == 0 && s.decoded == 0) continue;
        // The rate is pictures shown since settling divided by the settled seconds. For example,
        // 250 pictures over 10 s gives 25.0. It is 0 when playback never settled.
        const double rate =
            settledWall > 0 ? (s.shown - shownAtSettle[static_cast<std::size_t>(ch)]) / settledWall : 0;
        // Media time is the largest first-to-last clock span over the channels, converted from µs
        // to s. fabs covers backward play, where the last clock is below the first.
        mediaSeconds =
            std::max(mediaSeconds, std::fabs(static_cast<double>(s.lastClock - s.firstClock)) / 1e6);
        maxOffset = std::max(maxOffset, st.maxOffset[ch].load());
        // minRate uses -1 to mean "no channel rated yet".
        minRate = minRate < 0 ? rate : std::min(minRate, rate);
        rateSum += rate;
        ++rated;
        channels.Push(Json::Object{{"channel", ch + 1},
                                   {"pictures", s.shown},
                                   {"width", v->PictureWidth()},
                                   {"height", v->PictureHeight()},
                                   {"first_clock_us", static_cast<long long>(s.firstClock)},
                                   {"last_clock_us", static_cast<long long>(s.lastClock)},
                                   {"pictures_per_second", std::round(rate * 10) / 10},
                                   {"max_offset_to_clock_ms", st.maxOffset[ch].load()},
                                   {"max_lag_behind_clock_ms", st.clock.MaxLagMs(ch)},
                                   {"fast_play_fall_backs", st.fastPlayFallBacks[ch].load()},
                                   {"pictures_decoded", s.decoded},
                                   {"peak_held_pictures", s.peakHeld}});
    }
    const double memory = PeakResidentMiB();
    // The total is taken before IbpStop. It decides whether the run ends with kExitNoReadableData.
    int picturesShown = 0;
    for (int ch = 0; ch < kChannelCount; ++ch) {
        CVideoCtx* v = engine->Video(ch);
        if (v != nullptr && wanted[static_cast<std::size_t>(ch)]) picturesShown += v->GetStats().shown;
    }
    IbpStop(engine.get());
    // A play that showed nothing is no play: the index may list recordings whose data is gone.
    const auto nothingShown = [&]() {
        return CommandError(sink.ends.load() > 0 ? "no picture was shown on any channel: the recordings of " +
                                                       src->given + " hold no picture that reads valid"
                                                 : "no picture was shown on any channel within " +
                                                       std::to_string(static_cast<long long>(seconds)) + " s",
                            kExitNoReadableData);
    };

    Json out = Json::MakeObject();
    out.Set("source", src->given);
    out.Set("speed", speed);
    out.Set("channels", channels);
    // round(x * 10) / 10 keeps one decimal: 24.96 becomes 25.0. The value is null when no channel
    // was rated.
    out.Set("min_pictures_per_second", rated > 0 ? Json(std::round(minRate * 10) / 10) : Json());
    out.Set("mean_pictures_per_second", rated > 0 ? Json(std::round(rateSum / rated * 10) / 10) : Json());
    out.Set("max_channel_spread_ms", std::round(maxSpread));
    int maxLag = 0;
    for (int ch = 0; ch < kChannelCount; ++ch)
        if (wanted[static_cast<std::size_t>(ch)]) maxLag = std::max(maxLag, st.clock.MaxLagMs(ch));
    out.Set("max_lag_behind_clock_ms", maxLag);
    out.Set("max_offset_to_clock_ms", maxOffset);
    out.Set("audio_video_drift_ms", driftSamples > 0 ? Json(std::round(lastDrift)) : Json());
    out.Set("max_audio_video_drift_ms", driftSamples > 0 ? Json(std::round(maxDrift)) : Json());
    // The key appears only for backward play, and is null when not every channel reached a
    // backward picture.
    if (reverse)
        out.Set("backward_start_seconds",
                reverseStart >= 0 ? Json(std::round(reverseStart * 100) / 100) : Json());
    out.Set("wall_seconds", std::round(wall * 100) / 100);
    out.Set("media_seconds", std::round(mediaSeconds * 100) / 100);
    out.Set("cpu_seconds", std::round(cpu * 100) / 100);
    // cpu_cores is CPU seconds per wall second since before IbpPlay. For example, 3 s of CPU over
    // 12 s gives 0.25.
    out.Set("cpu_cores", totalWall > 0 ? std::round(cpu / totalWall * 1000) / 1000 : 0.0);
    out.Set("peak_resident_mib", std::round(memory));
    out.Set("end_reached", sink.ends.load() > 0);
    // The JSON report is printed in full before the no-picture error is thrown, so a script gets
    // both the report and exit code 8.
    if (parsed.Flag("--json")) {
        std::printf("%s\n", out.Dump().c_str());
        if (picturesShown == 0) throw nothingShown();
        return 0;
    }
    std::printf("played %s at speed %g for %.1f s (media %.1f s)\n", src->given.c_str(), speed, wall,
                mediaSeconds);
    std::printf(
        "  ch  pictures  size        first clock (us)     last clock (us)      pict/s  max offset ms\n");
    for (int ch = 0; ch < kChannelCount; ++ch) {
        CVideoCtx* v = engine->Video(ch);
        if (v == nullptr || !wanted[static_cast<std::size_t>(ch)]) continue;
        const auto s = v->GetStats();
        if (s.shown == 0 && s.decoded == 0) continue;
        // The rate is computed the same way as for the JSON report, so both outputs agree.
        const double rate =
            settledWall > 0 ? (s.shown - shownAtSettle[static_cast<std::size_t>(ch)]) / settledWall : 0;
        std::printf("  %2d  %8d  %4dx%-5d  %19lld  %19lld  %6.1f  %d\n", ch + 1, s.shown, v->PictureWidth(),
                    v->PictureHeight(), static_cast<long long>(s.firstClock),
                    static_cast<long long>(s.lastClock), rate, st.maxOffset[ch].load());
    }
    if (rated > 0)
        std::printf("pictures per channel and second: %.1f on the slowest channel, %.1f on average\n",
                    minRate, rateSum / rated);
    std::printf("largest clock spread between channels: %.0f ms (largest offset to the clock %d ms)\n",
                maxSpread, maxOffset);
    if (driftSamples > 0)
        std::printf("sound against pictures: %.0f ms now, %.0f ms at most\n", lastDrift, maxDrift);
    else
        std::printf("sound against pictures: no sound played\n");
    if (reverse && reverseStart >= 0)
        std::printf("every channel showed its first backward picture %.2f s after the turn\n", reverseStart);
    std::printf("cpu %.2f s (%.2f of one core), peak memory %.0f MiB\n", cpu,
                totalWall > 0 ? cpu / totalWall : 0.0, memory);
    // Same as the JSON path: report first, then the error exit.
    if (picturesShown == 0) throw nothingShown();
    return 0;
}

const CommandRegistration kPlay{
    {"play", "play a recording headless and report synchronisation", kUsage, RunPlay}};

}  // namespace
}  // namespace vembra::cli
