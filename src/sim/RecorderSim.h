#pragma once
// The simulated recorder: drives the vehicle, films every channel, records the sound and
// cuts each channel's stream into 16 KiB chunks with their data records, in the order a
// recorder writes them to the card (chunk sequences consecutive over all channels).
// Where the chunks land on the medium is the layout writer's business (CardWriter.h).

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "sim/SimVehicle.h"
#include "storage/CardLayout.h"

namespace vembra::sim {

inline constexpr std::size_t kPayloadBytes = vembra::kChunkPayloadSize;  // stream bytes per chunk
inline constexpr int kMaxTrailerSamples = 50;  // G-sensor samples one data record holds
inline constexpr int kMaxChannels = 8;

enum EventType : std::uint16_t {
    kEventGSensor = 1,
    kEventPushButton = 2,
    kEventAlarm = 8,
};

// Something that happens during a recording, seconds after its start.
struct PlannedEvent {
    double atSeconds = 0;
    std::uint16_t type = kEventGSensor;
    bool protect = false;
};

struct RecordingPlan {
    std::int64_t startSeconds = 0;  // recorder wall-clock time, seconds since 1970 as if UTC
    double durationSeconds = 10;
    std::vector<PlannedEvent> events;
    bool powerLoss = false;  // the recorder loses power at the end: nothing is closed
};

struct SimSettings {
    int channels = 4;
    int width = 320;
    int height = 240;
    int fps = 10;
    int audioChannels = 1;  // channels 0 .. audioChannels-1 carry sound
    int bitRate = 0;        // per channel; 0 picks one for the picture size
    std::uint64_t seed = 1;
    double latitude = 48.1173;  // where the drive starts
    double longitude = 11.5167;
    int utcOffsetSeconds = 7200;  // recorder local time minus UTC (for the GPS sentences)
};

// One chunk as the recorder produced it, before it is laid out on a medium.
struct SimChunk {
    std::uint32_t sequence = 0;
    int channel = 0;
    std::int64_t recorderSeconds = 0;
    bool recordingStart = false;
    bool protect = false;
    std::uint16_t eventType = 0;
    std::uint8_t fps = 0;
    std::uint8_t formatCode = 0;
    std::vector<GSample> samples;       // at most kMaxTrailerSamples
    std::string positionText;           // empty when this chunk brings no new fix
    std::vector<std::uint8_t> payload;  // kPayloadBytes stream bytes
};

// Receives the recorder's output in writing order.
class IChunkSink {
public:
    virtual ~IChunkSink() = default;
    virtual void OnRecordingStart(const RecordingPlan& plan) = 0;
    virtual void OnChunk(const SimChunk& chunk) = 0;
    virtual void OnRecordingEnd(const RecordingPlan& plan) = 0;
};

// Counts that tests and the command report.
struct SimTotals {
    std::uint64_t chunks = 0;
    std::uint64_t pictures = 0;  // per channel summed
    std::array<std::uint64_t, kMaxChannels> picturesPerChannel{};
    std::uint64_t audioBytes = 0;
    std::uint32_t firstSequence = 0;
    std::uint32_t lastSequence = 0;
};

class CRecorderSim {
public:
    explicit CRecorderSim(const SimSettings& settings);

    // Records every plan in order into the sink. progress (may be empty) gets the
    // fraction of the recorded time done, once per recorded second; it may throw to cancel.
    // Throws EncoderError when encoding fails.
    void Record(const std::vector<RecordingPlan>& plans, IChunkSink& sink,
                const std::function<void(double)>& progress = {});

    const SimTotals& Totals() const { return m_totals; }
    const SimSettings& Settings() const { return m_settings; }

private:
    void RecordOne(const RecordingPlan& plan, IChunkSink& sink, const std::function<void(double)>& progress,
                   double doneBefore, double total);

    SimSettings m_settings;
    CSimVehicle m_vehicle;
    std::uint64_t m_seedForChannels;
    std::uint32_t m_nextSequence = 1;
    SimTotals m_totals;
};

// Recorder time text "YYYY-MM-DD hh:mm:ss" as burnt into the pictures.
std::string RecorderTimeText(std::int64_t seconds);

}  // namespace vembra::sim
