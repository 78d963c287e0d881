#pragma once
// Named card scenarios for tests and users: what is recorded when, which events happen,
// and how the medium is left (power loss, ring wrap-around, damaged records).

#include <array>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "sim/CardWriter.h"
#include "sim/RecorderSim.h"

namespace vembra::sim {

struct CardPlan {
    SimSettings sim;
    WriterOptions writer;
    std::vector<RecordingPlan> recordings;
};

// What the user asked for on the command line; unset fields keep the scenario's choice.
struct PlanRequest {
    std::string scenario = "basic";
    std::optional<int> channels, width, height, fps, audioChannels;
    std::optional<double> minutes;
    std::optional<std::uint64_t> cardBytes;
    std::uint64_t seed = 1;
    std::vector<PlannedEvent> events;  // added to the first recording
    MediumKind kind = MediumKind::Card;
    // Encoder variations (SimSettings); unset keeps the recorder's own encoder.
    std::optional<int> slices, nalRefIdc;
    bool sei = false;
    std::vector<CameraLoss> cameraLosses;  // added to the first recording
    std::vector<ClockJump> clockJumps;     // added to the first recording
    std::optional<int> gpsOffset;          // SimSettings::utcOffsetSeconds
    int damagedTrailers = 0;               // WriterOptions::damagedTrailers
    TrailerDamage trailerDamage = TrailerDamage::BitErrors;
};

// The scenario names with one line each.
struct ScenarioInfo {
    std::string_view name;
    std::string_view summary;
};
const std::vector<ScenarioInfo>& Scenarios();

// Builds the plan; throws std::invalid_argument for an unknown scenario name.
CardPlan MakePlan(const PlanRequest& request);

// Plans the request and records it into out in one go (tests, benchmarks, fixtures); replace
// allows writing over an existing file. Returns the plan that was recorded.
CardPlan WriteMedium(const std::string& out, const PlanRequest& request, bool replace = false);

// Everything a test may want to know about a medium it had written.
struct WrittenMedium {
    CardPlan plan;  // as recorded
    SimTotals totals;
    std::vector<WrittenEntry> entries;
    std::vector<std::filesystem::path> files;
    std::uint32_t blocks = 0;
    std::vector<DamagedChunk> damaged;  // in sequence order
    std::vector<PicturesHit> hits;      // one per damaged chunk, in the same order
    // Per channel: pictures that depend on bytes of a damaged chunk (each counted once), so
    // a player that passes over the damage shows the channel's recorded pictures minus these.
    std::array<std::uint64_t, kMaxChannels> picturesLost{};
};

// Records a plan into out (see WriteMedium); progress as for CRecorderSim::Record. Throws
// WriterError or EncoderError.
WrittenMedium RecordMedium(const std::string& out, CardPlan plan, bool replace = false,
                           const std::function<void(double)>& progress = {});

// Parses an event list such as "g@12,b@30.5,a@45": kind letter g (G-sensor, protects the
// block), b (push button, protects), a (alarm), l (lean angle), f (false positive), then
// '@' and the seconds after the recording's start. Throws std::invalid_argument.
std::vector<PlannedEvent> ParseEvents(std::string_view list);

// Parses camera losses such as "2@5,3@12.5": the channel counted from 1, '@' and the
// seconds after the recording's start (channels come back 0-based). Throws
// std::invalid_argument.
std::vector<CameraLoss> ParseCameraLosses(std::string_view list);

// Parses clock jumps such as "+3600@20,-5@40": the seconds the clock moves (signed), '@'
// and the seconds after the recording's start. Throws std::invalid_argument.
std::vector<ClockJump> ParseClockJumps(std::string_view list);
inline constexpr int kMaxClockJump = 366 * 24 * 3600;

// The recorder time the scenarios start from: 2016-07-15 08:12:00.
inline constexpr std::int64_t kScenarioDay = 1468570320;

}  // namespace vembra::sim
