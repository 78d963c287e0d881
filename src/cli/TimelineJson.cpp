/*
 * Turns a Timeline into the JSON of the timeline command: one object per channel, every gap, and
 * the GPS clock summary. Channel numbers are shown counted from 1, and a gap of all channels is
 * listed under every channel as well as once in the top-level list. Absent values come out as JSON
 * null, and the GPS offset fields are also null whenever no start offset was found.
 */
#include "cli/TimelineJson.h"

#include "cli/SourceOpen.h"
#include "vehicle/GpsClock.h"

namespace vembra::cli {

namespace {

Json GapJson(const TimelineGap& g) {
    // Channel -1 marks a gap on every channel and prints as "all"; other channels print 1-based,
    // so channel 0 appears as 1. A before_chunk of 0 comes out as null rather than as a chunk
    // number.
    return Json::Object{{"cause", GapCauseKey(g.cause)},
                        {"channel", g.channel < 0 ? Json("all") : Json(g.channel + 1)},
                        {"start", FormatRecorderTime(g.start)},
                        {"end", FormatRecorderTime(g.end)},
                        {"start_seconds", static_cast<long long>(g.start)},
                        {"end_seconds", static_cast<long long>(g.end)},
                        {"after_chunk", g.afterChunk},
                        {"before_chunk", g.beforeChunk == 0 ? Json() : Json(g.beforeChunk)},
                        {"amount", static_cast<long long>(g.amount)}};
}

Json SampleJson(const ClockSample& s) {
    // Offset is recorder time minus UTC in seconds: recorder 1000 against UTC 994 gives 6.
    return Json::Object{{"chunk", s.chunk},
                        {"recorder", FormatRecorderTime(s.recorder)},
                        {"utc", IsoUtc(s.utc)},
                        {"offset", static_cast<double>(s.recorder) - s.utc},
                        {"residual", s.residual}};
}

}  // namespace

Json TimelineJson(const Timeline& tl) {
    Json channels = Json::MakeArray();
    for (const ChannelTimeline& c : tl.channels) {
        Json perSecond = Json::MakeArray();
        // Each second becomes a two-item array of recorder second and picture count.
        for (const auto& s : c.perSecond)
            perSecond.Push(Json::Array{static_cast<long long>(s.second), s.pictures});
        Json gaps = Json::MakeArray();
        // A channel's list holds its own gaps plus every gap whose channel is -1.
        for (const TimelineGap& g : tl.gaps)
            if (g.channel == c.channel || g.channel == -1) gaps.Push(GapJson(g));
        channels.Push(Json::Object{
            {"channel", c.channel + 1},
            {"chunks", c.chunks},
            {"pictures", c.pictures},
            {"frame_rate", c.frameRate},
            {"start_offset", c.startOffset ? Json(*c.startOffset) : Json()},
            {"first_picture_us", c.firstMicros ? Json(static_cast<long long>(*c.firstMicros)) : Json()},
            {"pictures_per_second", perSecond},
            {"gaps", gaps}});
    }
    Json gaps = Json::MakeArray();
    for (const TimelineGap& g : tl.gaps) gaps.Push(GapJson(g));
    const GpsClockSummary& g = tl.gps;
    Json disagreements = Json::MakeArray();
    for (const ClockSample& s : g.disagreements) disagreements.Push(SampleJson(s));
    // These plain fields are written only when startOffset is set; without it they are null
    // whatever they hold.
    Json gps = Json::Object{{"fixes", static_cast<long long>(g.fixes)},
                            {"start_offset", g.startOffset ? Json(*g.startOffset) : Json()},
                            {"end_offset", g.startOffset ? Json(g.endOffset) : Json()},
                            {"drift", g.startOffset ? Json(g.drift) : Json()},
                            {"steps", g.startOffset ? Json(g.steps) : Json()},
                            {"drift_per_day", g.startOffset ? Json(g.driftPerDay) : Json()},
                            {"zone", g.zoneMinutes ? Json(ZoneText(*g.zoneMinutes)) : Json()},
                            {"zone_minutes", g.zoneMinutes ? Json(*g.zoneMinutes) : Json()},
                            {"clock_error", g.startOffset ? Json(g.clockError) : Json()},
                            {"first", g.first ? SampleJson(*g.first) : Json()},
                            {"last", g.last ? SampleJson(*g.last) : Json()},
                            {"disagreements", disagreements}};
    // from_utc and to_utc subtract the offsets from recorder time: a start of 1000 with start
    // offset 6 gives UTC 994; the end uses endOffset instead of startOffset.
    return Json::Object{
        {"from", FormatRecorderTime(tl.from)},
        {"to", FormatRecorderTime(tl.to)},
        {"from_utc", g.startOffset ? Json(IsoUtc(static_cast<double>(tl.from) - *g.startOffset)) : Json()},
        {"to_utc", g.startOffset ? Json(IsoUtc(static_cast<double>(tl.to) - g.endOffset)) : Json()},
        {"first_chunk", tl.firstChunk},
        {"last_chunk", tl.lastChunk},
        {"chunks", tl.chunks},
        {"sha256", tl.sha256},
        {"channels", channels},
        {"gaps", gaps},
        {"gps_clock", gps}};
}

}  // namespace vembra::cli
