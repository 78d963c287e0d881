#pragma once
// The continuity of a span and the recorder's clock: per channel the pictures per second
// over time, every gap with its cause, and where each channel starts against the others;
// and the recorder's clock against the GPS clock of the position sentences (offset at the
// start, drift, the zone it implies, and the records where the two disagree).
//
// Built from the chunks in recording order (ForEachChunkInRange). Times are recorder
// seconds (the recorder's wall clock counted as if UTC) unless a name says UTC.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "export/Sha256.h"

namespace vembra {

class CMediumIndex;
struct ChunkVisit;

enum class GapCause {
    Damaged,       // chunks skipped because they did not read valid
    CameraLost,    // the channel's chunks announce "no video"
    SequenceJump,  // chunks missing between two that read valid, not charged to a channel
    ClockForward,  // the recorder's clock moved ahead between two consecutive chunks
    ClockBack,     // ... or back
    Restart,       // the recorder began a new recording
};
const char* GapCauseText(GapCause cause);  // "damaged chunks", "camera lost", ...
const char* GapCauseKey(GapCause cause);   // "damaged", "camera_lost", ... (JSON)

struct TimelineGap {
    GapCause cause = GapCause::Damaged;
    int channel = -1;               // 0-based; -1: every channel
    std::int64_t start = 0;         // the last chunk before the gap (of that channel when it has one)
    std::int64_t end = 0;           // the first chunk after it; for a camera still lost, the span's end
    std::uint32_t afterChunk = 0;   // sequence of the chunk before it
    std::uint32_t beforeChunk = 0;  // and after it (0: none, the span ended)
    // Damaged, SequenceJump: chunks missing; ClockForward, ClockBack: seconds the clock
    // moved; CameraLost: "no video" chunks; Restart: seconds between the recordings.
    std::int64_t amount = 0;
};

struct PicturesInSecond {
    std::int64_t second = 0;  // of the stream clock (time records), else of the chunks
    int pictures = 0;
};

struct ChannelTimeline {
    int channel = 0;  // 0-based
    std::uint64_t chunks = 0;
    std::uint64_t pictures = 0;
    int frameRate = 0;                        // pictures per second the data records announce
    std::optional<std::int64_t> firstMicros;  // stream time of the first picture
    std::optional<std::int64_t> lastMicros;
    std::optional<double> startOffset;        // seconds after the earliest channel's first picture
    std::vector<PicturesInSecond> perSecond;  // seconds that hold pictures, in order
};

struct ClockSample {
    std::uint32_t chunk = 0;
    std::int64_t recorder = 0;  // the recorder's time of the position text
    double utc = 0;             // the sentence's UTC time
    double residual = 0;        // (recorder - utc) - the offset at the start
};

struct GpsClockSummary {
    std::size_t fixes = 0;  // distinct sentences with a readable time and date
    std::optional<ClockSample> first, last;
    std::optional<double> startOffset;  // recorder - UTC at the first fix, seconds
    double endOffset = 0;
    double drift = 0;        // endOffset - startOffset
    double steps = 0;        // the part of the drift in steps above kClockTolerance (the clock was set)
    double driftPerDay = 0;  // the rest, the clock running fast or slow, scaled to a day of UTC
    std::optional<int> zoneMinutes;          // the zone the start offset implies
    double clockError = 0;                   // startOffset - the zone: how far the clock was off it
    std::vector<ClockSample> disagreements;  // |residual| above kClockTolerance
    std::vector<ClockSample> samples;        // every fix, in recording order
};

struct Timeline {
    std::int64_t from = 0, to = 0;  // recorder times of the first and the last chunk walked
    std::uint32_t firstChunk = 0, lastChunk = 0;
    std::uint64_t chunks = 0;
    std::vector<ChannelTimeline> channels;  // the channels that delivered chunks, in order
    std::vector<TimelineGap> gaps;          // in the order found
    GpsClockSummary gps;
    std::string sha256;  // of the span's chunks as read, 16 KiB each, in recording order
};

// More than this between two consecutive chunks is the clock moving, not the recording.
inline constexpr std::int64_t kClockStepSeconds = 5;
// Recorder and GPS clocks disagree when they differ by more than this after the offset at the
// start is taken out (the recorder's clock has whole seconds).
inline constexpr double kClockTolerance = 1.0;

class CTimelineBuilder {
public:
    void Add(const ChunkVisit& visit);
    Timeline Finish();

private:
    struct Channel {
        ChannelTimeline line;
        bool seen = false;
        std::vector<std::uint8_t> carry;           // stream bytes not yet scanned
        std::optional<std::int64_t> streamMicros;  // the latest time record
        std::int64_t lastSeconds = 0;
        std::uint32_t lastChunk = 0;
        int openDamage = -1;  // index of a damage gap waiting for the channel's next chunk
        int openLoss = -1;    // index of a camera-lost gap still open
        std::int64_t lastVideoSeconds = 0;
        std::uint32_t lastVideoChunk = 0;
    };
    void Scan(Channel& c, const std::uint8_t* payload, std::int64_t chunkSeconds);
    void CountPicture(Channel& c, std::int64_t chunkSeconds);

    Timeline m_t;
    Channel m_ch[8];
    bool m_any = false;
    std::int64_t m_prevSeconds = 0;
    std::uint32_t m_prevChunk = 0;
    std::string m_prevText;
    std::vector<ClockSample> m_clock;
    CSha256 m_hash;
};

// What a timeline covers: recorder seconds (0 for an open end), or, when firstChunk is set,
// the chunks firstChunk..lastChunk whatever their times (a recording whose clock went back
// is walked whole).
struct SpanBounds {
    std::int64_t from = 0, to = 0;
    std::uint32_t firstChunk = 0, lastChunk = 0;
};

// Walks a span of a medium in recording order, handing each chunk to visit (false stops).
void ForEachChunkInSpan(CMediumIndex& index, const SpanBounds& span,
                        const std::function<bool(const ChunkVisit&)>& visit);

// Walks a span of a medium into its timeline.
Timeline BuildTimeline(CMediumIndex& index, const SpanBounds& span);

}  // namespace vembra
