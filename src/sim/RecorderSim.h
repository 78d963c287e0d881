#pragma once
// The simulated recorder: drives the vehicle, films every channel, records the sound and
// cuts each channel's stream into 16 KiB chunks with their data records, in the order a
// recorder writes them to the card (chunk sequences consecutive over all channels).
// Where the chunks land on the medium is the layout writer's business (CardWriter.h).
//
// Faults of the recorder itself are simulated here: a camera that stops during a
// recording. Faults of the medium (damaged trailers) belong to the layout writer; the
// recorder keeps a map of where each picture's bytes went, so that the pictures such damage
// takes with it can be told afterwards (PicturesHitBy).

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <utility>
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

// A camera that stops delivering pictures during a recording (cable cut, camera broken).
struct CameraLoss {
    int channel = 0;       // 0-based
    double atSeconds = 0;  // after the recording's start
};

// The recorder's clock set forward (positive) or back during a recording, as a badly kept
// clock or a late synchronisation does. Pictures and data records follow the new clock; the
// GPS time in the position sentences does not.
struct ClockJump {
    double atSeconds = 0;  // after the recording's start
    int bySeconds = 0;
};

struct RecordingPlan {
    std::int64_t startSeconds = 0;  // recorder wall-clock time, seconds since 1970 as if UTC
    double durationSeconds = 10;
    std::vector<PlannedEvent> events;
    bool powerLoss = false;                // the recorder loses power at the end: nothing is closed
    std::vector<CameraLoss> cameraLosses;  // at most one per channel
    std::vector<ClockJump> clockJumps;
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
    // Encoder variations of other recorders (see H264Settings); the defaults write what
    // this recorder always wrote.
    int slices = 1;
    int nalRefIdc = 0;
    bool sei = false;
    // Keep the map of which chunks hold each picture's bytes (memory: a few bytes per picture),
    // needed by PicturesHitBy.
    bool mapPictures = false;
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
    bool noVideo = false;               // the channel's camera delivers no pictures any more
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

// A camera loss as it happened.
struct CameraLossReport {
    int recording = 0;  // index into the plans
    int channel = 0;    // 0-based
    double atSeconds = 0;
    std::uint64_t picturesBefore = 0;     // pictures of this recording written before the loss
    std::uint32_t firstNoVideoChunk = 0;  // sequence of the first chunk flagged "no video"
    int noVideoChunks = 0;
};

// Counts that tests and the command report.
struct SimTotals {
    std::uint64_t chunks = 0;
    std::uint64_t pictures = 0;  // per channel summed
    std::array<std::uint64_t, kMaxChannels> picturesPerChannel{};
    std::uint64_t audioBytes = 0;
    std::uint32_t firstSequence = 0;
    std::uint32_t lastSequence = 0;
    std::vector<CameraLossReport> cameraLosses;
};

// The pictures of one channel that a damaged chunk takes with it.
struct PicturesHit {
    std::uint32_t chunk = 0;         // sequence of the damaged chunk
    int channel = 0;                 // 0-based
    int recording = -1;              // index into the plans; -1 when the channel has no such chunk
    std::uint64_t firstPicture = 0;  // index among the channel's pictures of all recordings
    int inChunk = 0;                 // pictures with (some of) their bytes in the chunk
    int toNextKey = 0;  // pictures after those, up to the channel's next key picture, that refer to them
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

    // For each damaged chunk (sequence, 0-based channel), the pictures whose bytes lie in it
    // and the pictures up to the channel's next key picture. Needs SimSettings::mapPictures.
    std::vector<PicturesHit> PicturesHitBy(const std::vector<std::pair<std::uint32_t, int>>& chunks) const;
    // Per channel: how many different pictures the damaged chunks take with them (the pictures
    // counted by PicturesHitBy, each once).
    static std::array<std::uint64_t, kMaxChannels> PicturesLost(const std::vector<PicturesHit>& hits);

private:
    // Where a picture's bytes went: the channel's chunks (counted from its first chunk of the
    // recording) that hold the first and the last of them.
    struct PictureSpan {
        std::uint32_t firstChunk = 0;
        std::uint32_t lastChunk = 0;
        bool key = false;
    };
    // One channel during one recording.
    struct ChannelRun {
        int recording = 0;
        int channel = 0;
        std::uint64_t firstPicture = 0;     // index of its first picture among the channel's
        std::vector<std::uint32_t> chunks;  // sequences of its chunks with stream bytes
        std::vector<PictureSpan> pictures;
    };

    void RecordOne(const RecordingPlan& plan, int recording, IChunkSink& sink,
                   const std::function<void(double)>& progress, double doneBefore, double total);

    SimSettings m_settings;
    CSimVehicle m_vehicle;
    std::uint64_t m_seedForChannels;
    std::uint32_t m_nextSequence = 1;
    SimTotals m_totals;
    std::vector<ChannelRun> m_runs;  // only with SimSettings::mapPictures
};

// Recorder time text "YYYY-MM-DD hh:mm:ss" as burnt into the pictures.
std::string RecorderTimeText(std::int64_t seconds);

}  // namespace vembra::sim
