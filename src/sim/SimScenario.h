#pragma once
// Named card scenarios for tests and users: what is recorded when, which events happen,
// and how the medium is left (power loss, ring wrap-around, damaged records).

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

// Parses an event list such as "g@12,b@30.5,a@45": kind letter g (G-sensor, protects the
// block), b (push button, protects), a (alarm), l (lean angle), f (false positive), then
// '@' and the seconds after the recording's start. Throws std::invalid_argument.
std::vector<PlannedEvent> ParseEvents(std::string_view list);

// The recorder time the scenarios start from: 2016-07-15 08:12:00.
inline constexpr std::int64_t kScenarioDay = 1468570320;

}  // namespace vembra::sim
