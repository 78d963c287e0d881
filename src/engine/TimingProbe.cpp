/*
 * Samples the master clock, each channel's shown picture clock, the first sounding channel's heard
 * clock and the GPS time in the current data record into a TimingReading. TimingLines then renders
 * that reading as translated text lines.
 */
#include "engine/TimingProbe.h"

#include <cmath>
#include <cstring>

#include "engine/CIbpCtrl.h"
#include "pipeline/CAudioCtx.h"
#include "pipeline/CFpsCtrl.h"
#include "storage/CardLayout.h"
#include "vehicle/GpsClock.h"

namespace vembra {

namespace {

// Rounds to whole units with an explicit sign, so -12.4 with "ms" gives "-12 ms".
std::string Signed(double v, const char* unit) {
    char text[48];
    std::snprintf(text, sizeof text, "%+.0f %s", v, unit);
    return text;
}

}  // namespace

TimingReading ReadTiming(const CIbpCtrl& engine) {
    TimingReading r;
    auto& state = const_cast<CIbpCtrl&>(engine).State();
    const CMasterClock::State clock = state.clock.Get();
    r.masterChannel = clock.masterChannel;
    const std::int64_t expected =
        state.clock.ClockAt(static_cast<std::int64_t>(TickMs()), state.presentedSpeed.load());
    r.anchored = expected != 0;
    for (int ch = 0; ch < 8; ++ch) {
        const std::int64_t shown = engine.ShownClock(ch);
        if (r.anchored && shown != 0)
            r.channelMs[static_cast<std::size_t>(ch)] = static_cast<int>((shown - expected) / 1000);
    }
    // Only the first channel with a device and a non-zero heard clock is reported.
    for (int ch = 0; ch < 8 && r.anchored; ++ch) {
        const CAudioCtx* a = engine.Audio(ch);
        if (a == nullptr || !a->HasDevice()) continue;
        const std::int64_t heard = a->HeardClock();
        if (heard == 0) continue;
        r.soundMs = static_cast<int>((heard - expected) / 1000);
        r.soundChannel = ch;
        break;
    }
    std::array<std::uint8_t, kRecordSize> record{};
    if (engine.CurrentDataRecord(record.data())) {
        const char* raw = reinterpret_cast<const char*>(record.data() + trailer_off::kPositionText);
        // The position text may fill its field without a terminator, so strnlen bounds it to the
        // field size.
        if (const auto gps = ReadGpsClock(std::string(raw, strnlen(raw, trailer_off::kPositionTextSize)))) {
            r.recorderMinusGps = static_cast<double>(gps->recorderSeconds) - gps->utcSeconds;
            r.zoneMinutes = ZoneMinutesFor(*r.recorderMinusGps);
        }
    }
    return r;
}

std::vector<std::string> TimingLines(const TimingReading& r, std::string (*tr)(const char*)) {
    std::vector<std::string> lines;
    if (!r.anchored) {
        lines.push_back(tr("The master clock does not run (nothing plays)."));
    } else {
        std::string master = tr("Master clock") + std::string(": ");
        // -2 marks sound as the master; other negative values mean no picture has been shown yet.
        master += r.masterChannel == -2 ? tr("driven by the sound")
                  : r.masterChannel >= 0
                      ? tr("channel") + std::string(" ") + std::to_string(r.masterChannel + 1)
                      : tr("waiting for the first picture");
        lines.push_back(master);
        for (int ch = 0; ch < 8; ++ch) {
            const auto& ms = r.channelMs[static_cast<std::size_t>(ch)];
            if (ms) lines.push_back("CH" + std::to_string(ch + 1) + ": " + Signed(*ms, "ms"));
        }
        lines.push_back(tr("Sound against the pictures") + std::string(": ") +
                        (r.soundMs
                             ? Signed(*r.soundMs, "ms") + " (CH" + std::to_string(r.soundChannel + 1) + ")"
                             : tr("no sound")));
    }
    std::string gps = tr("Recorder minus GPS") + std::string(": ");
    if (r.recorderMinusGps) {
        gps += Signed(*r.recorderMinusGps, "s");
        if (r.zoneMinutes) {
            gps += " (" + ZoneText(*r.zoneMinutes);
            // This is what remains after the zone, shown only from half a second. For example,
            // 3601 s with a 60-minute zone leaves 1 s.
            const double off = *r.recorderMinusGps - *r.zoneMinutes * 60.0;
            if (std::fabs(off) >= 0.5) gps += ", " + Signed(off, "s");
            gps += ")";
        }
    } else {
        gps += tr("no GPS time");
    }
    lines.push_back(gps);
    return lines;
}

}  // namespace vembra
