/*
 * Turns a named scenario plus command-line overrides into a CardPlan, and records such a plan onto
 * a medium. MakePlan first fills the simulator settings, writer options and recording list for the
 * scenario, then applies the request's set values on top, so a set field replaces the scenario's
 * value; events, camera losses and clock jumps from the request are added to the first recording.
 * The Parse functions turn comma-separated option lists into those request vectors and throw
 * std::invalid_argument on a malformed item. RecordMedium drives a CRecorderSim into a CCardWriter
 * and gathers what the written medium holds, including which pictures depend on damaged chunks.
 */
#include "sim/SimScenario.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <stdexcept>

namespace vembra::sim {
namespace {

constexpr std::int64_t kHour = 3600;
constexpr std::int64_t kMidnight = 1468627200;  // 2016-07-16 00:00:00

// Builds one recording: its start in recorder seconds, its length in seconds, the events planned
// in it, and whether power is lost while it is written.
RecordingPlan Rec(std::int64_t start, double seconds, std::vector<PlannedEvent> events = {},
                  bool powerLoss = false) {
    RecordingPlan p;
    p.startSeconds = start;
    p.durationSeconds = seconds;
    p.events = std::move(events);
    p.powerLoss = powerLoss;
    return p;
}

// 384 MiB of fixed areas, the wanted number of 16 MiB blocks and the 8 left unused.
constexpr std::uint64_t CardBytesForBlocks(std::uint64_t blocks) {
    // Shifting by 20 turns MiB into bytes; for 4 wanted blocks this is (384 + 16 × 12) << 20, that
    // is 576 MiB.
    return (384ull + 16ull * (blocks + 8)) << 20;
}

}  // namespace

const std::vector<ScenarioInfo>& Scenarios() {
    // Built once on the first call and returned by reference, so the names' string_views stay
    // valid for the program's lifetime.
    static const std::vector<ScenarioInfo> kList{
        {"basic", "one recording of --minutes (default 1), with the --events given"},
        {"day", "three recordings on one day with hours between them"},
        {"midnight", "a recording that runs across midnight, and one on the next day"},
        {"gaps", "recordings with short and long gaps between them"},
        {"gsensor", "a G-sensor event that protects its block"},
        {"button", "a push-button event that protects its block"},
        {"alarm", "an alarm event (block not protected)"},
        {"powerloss", "power lost while writing: the newest entry is left open"},
        {"wrap", "a small card whose ring wrapped, a protected block kept, power lost while overwriting"},
        {"corrupt", "a damaged chunk and a damaged index entry (table A)"},
        {"720p8", "8 channels of 1280x720 over more than one block"},
    };
    return kList;
}

std::vector<PlannedEvent> ParseEvents(std::string_view list) {
    std::vector<PlannedEvent> events;
    // One comma-separated item per pass; an empty list gives no events, and an empty item such as
    // the middle of "g@1,,b@2" fails the size check below.
    while (!list.empty()) {
        const std::size_t comma = list.find(',');
        const std::string_view item = list.substr(0, comma);
        list = comma == std::string_view::npos ? std::string_view{} : list.substr(comma + 1);
        // The shortest valid item is a kind letter, '@' and one digit, e.g. "g@1".
        if (item.size() < 3 || item[1] != '@')
            throw std::invalid_argument("event '" + std::string(item) + "' is not KIND@SECONDS");
        PlannedEvent e;
        switch (item[0]) {
            case 'g':
                // The fields are time, kind, and whether the event protects its block; the time is
                // filled in once the number is parsed.
                e = {0, kEventGSensor, true};
                break;
            case 'b':
                e = {0, kEventPushButton, true};
                break;
            case 'a':
                e = {0, kEventAlarm, false};
                break;
            case 'l':
                e = {0, 32, false};
                break;
            case 'f':
                e = {0, 64, false};
                break;
            default:
                throw std::invalid_argument("event kind '" + std::string(1, item[0]) +
                                            "' is not one of g b a l f");
        }
        const std::string number(item.substr(2));
        std::size_t used = 0;
        double at = -1;
        // std::stod throws when there are no digits or the value is out of range; both cases set
        // used to 0, so the single check below rejects them.
        try {
            at = std::stod(number, &used);
        } catch (const std::exception&) {
            used = 0;
        }
        // Rejects trailing text such as "12s" (used stops short), negative times, NaN (which fails
        // at >= 0) and infinity.
        if (used != number.size() || !(at >= 0) || !std::isfinite(at))
            throw std::invalid_argument("event time '" + number + "' is not a number of seconds");
        e.atSeconds = at;
        events.push_back(e);
    }
    return events;
}

std::vector<CameraLoss> ParseCameraLosses(std::string_view list) {
    std::vector<CameraLoss> losses;
    while (!list.empty()) {
        const std::size_t comma = list.find(',');
        const std::string item(list.substr(0, comma));
        list = comma == std::string_view::npos ? std::string_view{} : list.substr(comma + 1);
        const std::size_t at = item.find('@');
        int channel = 0;
        // Parses the channel digits only up to '@', or over the whole item if there is none; an
        // empty or non-numeric prefix is reported through ec.
        const auto [end, ec] = std::from_chars(item.data(), item.data() + std::min(at, item.size()), channel);
        // end must stop exactly at '@', so "2x@5" or a missing '@' fails; channels are accepted as
        // 1..kMaxChannels and stored 0-based.
        if (at == std::string::npos || ec != std::errc() || end != item.data() + at || channel < 1 ||
            channel > kMaxChannels)
            throw std::invalid_argument("'" + item + "' is not CHANNEL@SECONDS with a channel 1..8");
        const std::string number = item.substr(at + 1);
        std::size_t used = 0;
        double seconds = -1;
        try {
            seconds = std::stod(number, &used);
        } catch (const std::exception&) {
            used = 0;
        }
        if (used == 0 || used != number.size() || !(seconds >= 0) || !std::isfinite(seconds))
            throw std::invalid_argument("time '" + number + "' is not a number of seconds");
        // A channel may be lost only once per list; "2@5,2@9" throws because both would be stored
        // as channel 1.
        for (const CameraLoss& other : losses)
            if (other.channel == channel - 1)
                throw std::invalid_argument("channel " + std::to_string(channel) + " is lost twice");
        losses.push_back({channel - 1, seconds});
    }
    return losses;
}

std::vector<ClockJump> ParseClockJumps(std::string_view list) {
    std::vector<ClockJump> jumps;
    while (!list.empty()) {
        const std::size_t comma = list.find(',');
        const std::string item(list.substr(0, comma));
        list = comma == std::string_view::npos ? std::string_view{} : list.substr(comma + 1);
        const std::size_t at = item.find('@');
        // A leading '+' is skipped because from_chars does not accept it, while a '-' is left in
        // place for from_chars to read as the sign.
        const char* first = item.data() + (!item.empty() && item[0] == '+' ? 1 : 0);
        int by = 0;
        const auto [end, ec] = std::from_chars(first, item.data() + std::min(at, item.size()), by);
        // A zero jump is refused, and the size of a jump is capped at kMaxClockJump seconds in
        // either direction.
        if (at == std::string::npos || ec != std::errc() || end != item.data() + at || by == 0 ||
            by < -kMaxClockJump || by > kMaxClockJump)
            throw std::invalid_argument("'" + item + "' is not SECONDS@AT with a jump of 1.." +
                                        std::to_string(kMaxClockJump) + " seconds either way");
        const std::string number = item.substr(at + 1);
        std::size_t used = 0;
        double seconds = -1;
        try {
            seconds = std::stod(number, &used);
        } catch (const std::exception&) {
            used = 0;
        }
        if (used == 0 || used != number.size() || !(seconds >= 0) || !std::isfinite(seconds))
            throw std::invalid_argument("time '" + number + "' is not a number of seconds");
        jumps.push_back({seconds, by});
    }
    return jumps;
}

CardPlan MakePlan(const PlanRequest& r) {
    CardPlan plan;
    plan.sim.seed = r.seed;
    plan.writer.kind = r.kind;
    // The card id follows from the seed, so different seeds give different ids: seed 1 gives
    // 10005, and every seed gives a value from 10000 to 259995.
    plan.writer.cardId = 10000 + static_cast<std::uint32_t>(r.seed % 50000) * 5;
    // The card counts as formatted 30 days before the scenarios' first recording.
    plan.writer.formatSeconds = kScenarioDay - 30 * 24 * kHour;
    const std::int64_t t0 = kScenarioDay;
    auto& recs = plan.recordings;
    const std::string& name = r.scenario;

    if (name == "basic") {
        // Only basic takes --minutes as its length; the other scenarios have their durations
        // rescaled further down.
        recs.push_back(Rec(t0, 60.0 * r.minutes.value_or(1.0)));
    } else if (name == "day") {
        recs = {Rec(t0, 6), Rec(t0 + 4 * kHour + 18 * 60, 5), Rec(t0 + 9 * kHour + 33 * 60 + 10, 6)};
    } else if (name == "midnight") {
        recs = {Rec(kMidnight - 4, 8), Rec(kMidnight + 10 * 60, 4)};
    } else if (name == "gaps") {
        // The gaps between one recording's end and the next start are 12 s, 300 s and 6874 s.
        recs = {Rec(t0, 5), Rec(t0 + 5 + 12, 4), Rec(t0 + 5 + 12 + 4 + 300, 5), Rec(t0 + 2 * kHour, 2)};
    } else if (name == "gsensor") {
        recs = {Rec(t0, 8, {{3.0, kEventGSensor, true}})};
    } else if (name == "button") {
        recs = {Rec(t0, 8, {{4.0, kEventPushButton, true}})};
    } else if (name == "alarm") {
        recs = {Rec(t0, 8, {{3.0, kEventAlarm, false}})};
    } else if (name == "powerloss") {
        recs = {Rec(t0, 5), Rec(t0 + 60, 6, {}, true)};
        plan.writer.powerLoss = PowerLossKind::OpenEntry;
    } else if (name == "wrap") {
        // Four blocks: seven recordings go round the ring; the second one is protected and
        // is skipped; the last loses power while overwriting the oldest ordinary block.
        plan.writer.cardBytes = CardBytesForBlocks(4);
        // Recordings start 600 s apart and last 4 s each; only the second (i == 1) carries a
        // protecting G-sensor event, at 1 s.
        for (int i = 0; i < 6; ++i) {
            std::vector<PlannedEvent> ev;
            if (i == 1) ev.push_back({1.0, kEventGSensor, true});
            recs.push_back(Rec(t0 + i * 600, 4, ev));
        }
        // The seventh recording, 2 s long at t0 + 3600, is the one that loses power.
        recs.push_back(Rec(t0 + 6 * 600, 2, {}, true));
        plan.writer.powerLoss = PowerLossKind::Unwritten;
    } else if (name == "corrupt") {
        recs = {Rec(t0, 6), Rec(t0 + 600, 4), Rec(t0 + 1200, 4)};
        // Index entry slot 1 and chunk 5 are the ones the writer damages.
        plan.writer.corruptEntrySlots = {1};
        plan.writer.corruptChunks = {5};
    } else if (name == "720p8") {
        plan.sim.channels = 8;
        plan.sim.width = 1280;
        plan.sim.height = 720;
        plan.sim.fps = 10;
        plan.sim.bitRate = 4000000;  // a recorder's high-quality setting; fills a block in 4 s
        recs = {Rec(t0, 5)};
    } else {
        throw std::invalid_argument("unknown scenario '" + name + "'");
    }
    // Request events are appended after the scenario's own events on the first recording, so both
    // kinds happen. recs is never empty here, because every branch above either adds a recording
    // or throws.
    if (!r.events.empty())
        recs.front().events.insert(recs.front().events.end(), r.events.begin(), r.events.end());
    // Example: day totals 17 s, so with --minutes 2 each recording is multiplied by 120 / 17; 6 s
    // becomes about 42.4 s, and the lengths keep their ratios.
    if (r.minutes && name != "basic") {
        // Scale every recording so that together they last the asked time.
        double total = 0;
        for (const auto& rec : recs) total += rec.durationSeconds;
        for (auto& rec : recs) rec.durationSeconds *= 60.0 * *r.minutes / total;
    }
    if (r.channels) plan.sim.channels = *r.channels;
    if (r.width) plan.sim.width = *r.width;
    if (r.height) plan.sim.height = *r.height;
    // The test uses the size left after any override. The rate grows with the pixel count,
    // computed in 64 bits so the product cannot overflow int, and sizes at or below 1280x720 keep
    // 4 Mbit/s.
    if (name == "720p8" && plan.sim.width * plan.sim.height > 1280 * 720) {
        // The same quality over more pixels: 9 Mbit/s at 1920x1080.
        plan.sim.bitRate = static_cast<int>(4000000LL * plan.sim.width * plan.sim.height / (1280 * 720));
    }
    if (r.fps) plan.sim.fps = *r.fps;
    // The writer takes the final frame rate, so this line must come after the fps override.
    plan.writer.frameRate = plan.sim.fps;
    if (r.audioChannels) plan.sim.audioChannels = *r.audioChannels;
    if (r.cardBytes) plan.writer.cardBytes = *r.cardBytes;
    // The clamp comes after both overrides, so audio never has more channels than video; for
    // example, 4 audio channels with 2 video channels become 2.
    if (plan.sim.audioChannels > plan.sim.channels) plan.sim.audioChannels = plan.sim.channels;
    if (r.slices) plan.sim.slices = *r.slices;
    if (r.nalRefIdc) plan.sim.nalRefIdc = *r.nalRefIdc;
    plan.sim.sei = r.sei;
    // Losses and jumps from the request go only to the first recording, like the events.
    auto& losses = recs.front().cameraLosses;
    losses.insert(losses.end(), r.cameraLosses.begin(), r.cameraLosses.end());
    auto& jumps = recs.front().clockJumps;
    jumps.insert(jumps.end(), r.clockJumps.begin(), r.clockJumps.end());
    if (r.gpsOffset) plan.sim.utcOffsetSeconds = *r.gpsOffset;
    plan.writer.damagedTrailers = r.damagedTrailers;
    plan.writer.trailerDamage = r.trailerDamage;
    // Damaged trailers need picture mapping, so mapPictures follows damagedTrailers.
    plan.sim.mapPictures = r.damagedTrailers > 0;
    return plan;
}

}  // namespace vembra::sim

namespace vembra::sim {

// Drops the recording details and keeps only the plan that was recorded.
CardPlan WriteMedium(const std::string& out, const PlanRequest& request, bool replace) {
    return RecordMedium(out, MakePlan(request), replace).plan;
}

WrittenMedium RecordMedium(const std::string& out, CardPlan plan, bool replace,
                           const std::function<void(double)>& progress) {
    plan.writer.replace = replace;
    // Repeated here because RecordMedium also accepts plans that were not built by MakePlan.
    if (plan.writer.damagedTrailers > 0) plan.sim.mapPictures = true;
    CCardWriter writer(out, plan.writer);
    CRecorderSim recorder(plan.sim);
    recorder.Record(plan.recordings, writer, progress);
    // Finish must come after Record and before the writer's entries, files, block count and
    // damaged chunks are read below.
    writer.Finish();

    WrittenMedium made;
    made.totals = recorder.Totals();
    made.entries = writer.Entries();
    made.files = writer.Files();
    made.blocks = writer.BlockCount();
    made.damaged = writer.DamagedChunks();
    // PicturesHitBy takes each damaged chunk as a (sequence, channel) pair; PicturesLost then
    // folds the per-chunk hits into per-channel counts.
    std::vector<std::pair<std::uint32_t, int>> chunks;
    for (const DamagedChunk& d : made.damaged) chunks.emplace_back(d.sequence, d.channel);
    made.hits = recorder.PicturesHitBy(chunks);
    made.picturesLost = recorder.PicturesLost(made.hits);
    // The plan is moved in last, after the writer and recorder built from its parts have finished
    // with them.
    made.plan = std::move(plan);
    return made;
}

}  // namespace vembra::sim
