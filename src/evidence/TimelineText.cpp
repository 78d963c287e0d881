/*
 * Renders a Timeline as lines of text for people. TimelineText writes the span header, a UTC line
 * when the GPS gives a start offset, and the hash. For each channel it adds picture counts and the
 * gaps that belong to that channel or to all channels. It ends with the GPS clock line and up to
 * 20 disagreeing samples. GapLine and GpsClockLine each build one line, and every signed number
 * goes through SignedSeconds, so no state is shared between calls.
 */
#include "evidence/TimelineText.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "storage/CivilTime.h"
#include "vehicle/GpsClock.h"

namespace vembra {

namespace {

std::string Clock(std::int64_t t) {
    return FormatUtc(t);
}

// The sign is ignored when choosing the word, so -1 takes the singular form. Zero takes the
// plural: Plural(0, "chunk", "chunks") gives "0 chunks".
std::string Plural(std::int64_t n, const char* one, const char* many) {
    return std::to_string(n) + " " + (n == 1 || n == -1 ? one : many);
}

}  // namespace

std::string SignedSeconds(double seconds) {
    char text[48];
    // "%+.3f" always gives a sign and three decimals. 7203.0 becomes "+7203.000" and is trimmed to
    // "+7203"; -0.25 becomes "-0.250" and is trimmed to "-0.25". Trimming stops at the dot, so the
    // zeros of 100 stay.
    std::snprintf(text, sizeof text, "%+.3f", seconds);
    std::string s = text;
    while (s.back() == '0') s.pop_back();
    if (s.back() == '.') s.pop_back();
    // -0.0004 prints as "-0.000" and trims to "-0", so it is replaced and a zero always reads
    // "+0".
    if (s == "-0") s = "+0";
    return s;
}

std::string GapLine(const TimelineGap& g) {
    std::string line = Clock(g.start) + " .. " + Clock(g.end) + "  " + GapCauseText(g.cause) + " (";
    switch (g.cause) {
        case GapCause::Damaged:
        case GapCause::SequenceJump:
            line += Plural(g.amount, "chunk", "chunks") + " missing";
            break;
        case GapCause::CameraLost:
            line += Plural(g.amount, "\"no video\" chunk", "\"no video\" chunks");
            line += g.beforeChunk == 0 ? ", still lost at the end" : "";
            break;
        case GapCause::ClockForward:
        case GapCause::ClockBack:
            // For clock gaps, amount is the signed jump in seconds rather than a chunk count.
            line += SignedSeconds(static_cast<double>(g.amount)) + " s";
            break;
        case GapCause::Restart:
            line += Plural(g.amount, "second", "seconds") + " between the recordings";
            break;
    }
    line += ", after chunk " + std::to_string(g.afterChunk);
    if (g.beforeChunk != 0) line += ", before chunk " + std::to_string(g.beforeChunk);
    return line + ")";
}

std::string GpsClockLine(const GpsClockSummary& g) {
    // Without a start offset, none of the other summary fields are printed.
    if (!g.startOffset) return "no position sentence with a UTC time and date in the span";
    std::string line = "recorder minus GPS (UTC) at the start " + SignedSeconds(*g.startOffset) + " s";
    // With a matching zone, an error under half a second counts as exact.
    if (g.zoneMinutes)
        line += ": zone " + ZoneText(*g.zoneMinutes) + ", the clock " +
                (std::fabs(g.clockError) < 0.5 ? std::string("exact to the second")
                                               : SignedSeconds(g.clockError) + " s off it");
    else
        line += ": no zone is that far from UTC, the clock is wrong";
    line += "; drift " + SignedSeconds(g.drift) + " s over the span (";
    if (g.steps != 0) line += SignedSeconds(g.steps) + " s of it in steps, ";
    // SignedSeconds always starts with a sign, so substr(1) prints the tolerance without one.
    line +=
        SignedSeconds(g.driftPerDay) + " s a day running) from " + std::to_string(g.fixes) + " fixes; " +
        Plural(static_cast<std::int64_t>(g.disagreements.size()), "record disagrees", "records disagree") +
        " by more than " + SignedSeconds(kClockTolerance).substr(1) + " s after the offset is taken out";
    return line;
}

std::string TimelineText(const Timeline& tl) {
    std::string out;
    out += "span " + Clock(tl.from) + " .. " + Clock(tl.to) + " (recorder clock), chunks " +
           std::to_string(tl.firstChunk) + ".." + std::to_string(tl.lastChunk) + ", " +
           std::to_string(tl.chunks) + " read valid\n";
    // UTC is the recorder time minus the offset. The end uses endOffset, so drift over the span is
    // applied there: a recorder 10:00:00 with offset +3600 s shows as 09:00:00 UTC.
    if (tl.gps.startOffset)
        out += "     " + IsoUtc(static_cast<double>(tl.from) - *tl.gps.startOffset) + " .. " +
               IsoUtc(static_cast<double>(tl.to) - tl.gps.endOffset) + " (UTC by the GPS clock)\n";
    out += "sha256 of the span's chunks " + tl.sha256 + "\n";
    for (const ChannelTimeline& c : tl.channels) {
        // Channels are numbered from 1 for readers.
        out += "channel " + std::to_string(c.channel + 1) + ": " + std::to_string(c.pictures) +
               " pictures in " + std::to_string(c.chunks) + " chunks, " + std::to_string(c.frameRate) +
               " per second recorded";
        if (c.startOffset)
            out += ", starts " + SignedSeconds(*c.startOffset) + " s after the earliest channel";
        // The slowest whole second inside the channel's run (its first and last are cut short).
        if (c.perSecond.size() > 2) {
            // With exactly three seconds, only the middle one is a candidate. min_element keeps
            // the earliest of equal minima.
            const auto low =
                std::min_element(c.perSecond.begin() + 1, c.perSecond.end() - 1,
                                 [](const auto& a, const auto& b) { return a.pictures < b.pictures; });
            out += ", fewest " + std::to_string(low->pictures) + " pictures in a second (" +
                   Clock(low->second) + ")";
        }
        out += "\n";
        // A gap with channel -1 concerns every channel and is repeated under each one.
        for (const TimelineGap& g : tl.gaps)
            if (g.channel == c.channel || g.channel == -1) out += "  gap " + GapLine(g) + "\n";
    }
    out += "GPS clock: " + GpsClockLine(tl.gps) + "\n";
    const std::size_t shown = std::min<std::size_t>(tl.gps.disagreements.size(), 20);
    for (std::size_t i = 0; i < shown; ++i) {
        const ClockSample& s = tl.gps.disagreements[i];
        out += "  chunk " + std::to_string(s.chunk) + "  recorder " + Clock(s.recorder) + "  GPS " +
               IsoUtc(s.utc) + "  " + SignedSeconds(s.residual) + " s\n";
    }
    if (shown < tl.gps.disagreements.size())
        out +=
            "  ... and " + std::to_string(tl.gps.disagreements.size() - shown) + " more (--json lists all)\n";
    return out;
}

}  // namespace vembra
