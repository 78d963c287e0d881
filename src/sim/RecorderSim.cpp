#include "sim/RecorderSim.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <deque>
#include <memory>

#include "sim/H264Encoder.h"
#include "sim/SimPicture.h"
#include "sim/SimSound.h"
#include "sim/SimStream.h"

namespace vembra::sim {
namespace {

constexpr double kGSensorHz = 10.0;  // G-sensor readings per second
constexpr std::uint64_t kMicro = 1000000;

int DefaultBitRate(int width, int height) {
    const int pixels = width * height;
    if (pixels <= 320 * 240) return 250000;
    if (pixels <= 640 * 480) return 800000;
    return 2000000;
}

// One camera channel during a recording.
struct Camera {
    int channel = 0;
    std::unique_ptr<CH264Encoder> encoder;
    std::unique_ptr<CSimSound> sound;  // null when the channel has no microphone
    std::vector<std::uint8_t> stream;  // bytes not yet cut into chunks
    SimPicture picture;
};

}  // namespace

std::string RecorderTimeText(std::int64_t seconds) {
    const std::time_t t = static_cast<std::time_t>(seconds);
    std::tm tm{};
    gmtime_r(&t, &tm);
    char text[64];
    std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d:%02d", tm.tm_year + 1900, tm.tm_mon + 1,
                  tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec);
    return text;
}

CRecorderSim::CRecorderSim(const SimSettings& settings)
    : m_settings(settings),
      m_vehicle(CSimRandom(settings.seed).Fork(1).Next(), settings.latitude, settings.longitude),
      m_seedForChannels(CSimRandom(settings.seed).Fork(2).Next()) {
    if (m_settings.bitRate <= 0) m_settings.bitRate = DefaultBitRate(settings.width, settings.height);
}

void CRecorderSim::Record(const std::vector<RecordingPlan>& plans, IChunkSink& sink,
                          const std::function<void(double)>& progress) {
    double total = 0;
    for (const auto& p : plans) total += p.durationSeconds;
    double done = 0;
    for (const auto& plan : plans) {
        RecordOne(plan, sink, progress, done, total);
        done += plan.durationSeconds;
    }
    if (progress) progress(1.0);
}

void CRecorderSim::RecordOne(const RecordingPlan& plan, IChunkSink& sink,
                             const std::function<void(double)>& progress, double doneBefore, double total) {
    const SimSettings& s = m_settings;
    const int fps = s.fps;
    const auto frames = static_cast<std::int64_t>(std::llround(plan.durationSeconds * fps));
    const std::uint8_t formatCode = VideoFormatCode(s.width, s.height);

    CSimRandom channelSeeds(m_seedForChannels ^ static_cast<std::uint64_t>(plan.startSeconds));
    std::vector<Camera> cameras(static_cast<std::size_t>(s.channels));
    for (int c = 0; c < s.channels; ++c) {
        Camera& cam = cameras[static_cast<std::size_t>(c)];
        cam.channel = c;
        cam.encoder = std::make_unique<CH264Encoder>(H264Settings{s.width, s.height, fps, fps, s.bitRate});
        if (c < s.audioChannels)
            cam.sound = std::make_unique<CSimSound>(channelSeeds.Fork(static_cast<std::uint64_t>(c)).Next());
        cam.picture.Allocate(s.width, s.height);
    }
    sink.OnRecordingStart(plan);

    std::vector<PlannedEvent> events = plan.events;
    std::sort(events.begin(), events.end(),
              [](const auto& a, const auto& b) { return a.atSeconds < b.atSeconds; });
    std::size_t nextEvent = 0;
    const PlannedEvent* pendingEvent = nullptr;  // happened, not yet carried by a chunk
    std::deque<GSample> samples;
    std::string pendingPosition;
    bool firstChunk = true;
    double sampleClock = 0;
    std::int64_t frameSeconds = plan.startSeconds;

    auto emit = [&](Camera& cam) {
        SimChunk chunk;
        chunk.sequence = m_nextSequence++;
        chunk.channel = cam.channel;
        chunk.recorderSeconds = frameSeconds;
        chunk.recordingStart = firstChunk;
        chunk.fps = static_cast<std::uint8_t>(fps);
        chunk.formatCode = formatCode;
        if (pendingEvent) {
            chunk.eventType = pendingEvent->type;
            chunk.protect = pendingEvent->protect;
            pendingEvent = nullptr;
        }
        // A data record holds at most 50 readings; a recorder that falls behind drops the oldest.
        while (samples.size() > static_cast<std::size_t>(kMaxTrailerSamples)) samples.pop_front();
        chunk.samples.assign(samples.begin(), samples.end());
        samples.clear();
        chunk.positionText = std::move(pendingPosition);
        pendingPosition.clear();
        chunk.payload.assign(cam.stream.begin(),
                             cam.stream.begin() + static_cast<std::ptrdiff_t>(kPayloadBytes));
        cam.stream.erase(cam.stream.begin(), cam.stream.begin() + static_cast<std::ptrdiff_t>(kPayloadBytes));
        if (m_totals.chunks == 0) m_totals.firstSequence = chunk.sequence;
        m_totals.lastSequence = chunk.sequence;
        ++m_totals.chunks;
        firstChunk = false;
        sink.OnChunk(chunk);
    };

    const double dt = 1.0 / fps;
    for (std::int64_t f = 0; f < frames; ++f) {
        const double t = static_cast<double>(f) / fps;
        frameSeconds = plan.startSeconds + f / fps;
        const std::uint64_t streamMicros =
            static_cast<std::uint64_t>(plan.startSeconds) * kMicro +
            static_cast<std::uint64_t>(f) * kMicro / static_cast<std::uint64_t>(fps);

        while (nextEvent < events.size() && events[nextEvent].atSeconds <= t) {
            pendingEvent = &events[nextEvent];
            if (pendingEvent->type == kEventGSensor) m_vehicle.Jolt();
            ++nextEvent;
        }
        m_vehicle.Step(dt);
        for (sampleClock += dt * kGSensorHz; sampleClock >= 1.0; sampleClock -= 1.0)
            samples.push_back(m_vehicle.Sense());
        const bool newSecond = f % fps == 0;
        if (newSecond)
            pendingPosition = MakePositionText(
                frameSeconds, MakeRmcSentence(m_vehicle.State(), frameSeconds - s.utcOffsetSeconds));

        const std::string timeText = RecorderTimeText(frameSeconds);
        for (Camera& cam : cameras) {
            const auto digits = TimeRecordDigits(streamMicros);
            AppendUnit(cam.stream, UnitKind::Time, digits.data(), digits.size());
            if (newSecond) AppendUnit(cam.stream, UnitKind::Engine, m_vehicle.EngineDigits());
            RenderChannelPicture(cam.picture, cam.channel, f, fps, timeText);
            const EncodedPicture encoded = cam.encoder->Encode(cam.picture);
            for (const auto& nal : encoded.nals) AppendUnit(cam.stream, UnitKind::Video, nal);
            ++m_totals.pictures;
            ++m_totals.picturesPerChannel[static_cast<std::size_t>(cam.channel)];
            if (cam.sound) {
                // Sound in whole sample pairs, so every audio unit ends on a 4-byte boundary.
                const auto pairs =
                    static_cast<int>((f + 1) * (kSoundRate / 2) / fps - f * (kSoundRate / 2) / fps);
                const auto pcm = cam.sound->Next(2 * pairs);
                AppendUnit(cam.stream, UnitKind::Audio, pcm);
                m_totals.audioBytes += pcm.size();
            }
        }
        for (Camera& cam : cameras)
            while (cam.stream.size() >= kPayloadBytes) emit(cam);
        if (progress && f % fps == 0 && total > 0) progress((doneBefore + t) / total);
    }

    if (!plan.powerLoss) {
        // Closing a recording writes out what each channel still holds, padded with filler.
        for (Camera& cam : cameras) {
            if (cam.stream.empty()) continue;
            cam.stream.resize(kPayloadBytes, 0);
            emit(cam);
        }
    }
    sink.OnRecordingEnd(plan);
    m_vehicle.Park();
}

}  // namespace vembra::sim
