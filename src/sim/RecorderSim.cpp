/*
 * Simulates a multi-channel recorder: for each planned recording it steps a vehicle model, renders
 * and encodes one picture per channel per frame, appends time, engine, video and audio units to
 * each channel's byte stream, and cuts those streams into fixed-size chunks handed to an
 * IChunkSink. Record runs the plans in order, each between OnRecordingStart and OnRecordingEnd.
 * Chunk sequences, totals, picture maps and the vehicle persist across recordings in CRecorderSim.
 * With mapPictures set, each channel run notes which of its chunks every picture spans, so
 * PicturesHitBy and PicturesLost can later count the pictures a set of damaged chunks destroys.
 */
#include "sim/RecorderSim.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <deque>
#include <limits>
#include <memory>

#include "sim/H264Encoder.h"
#include "sim/SimPicture.h"
#include "sim/SimSound.h"
#include "sim/SimStream.h"

namespace vembra::sim {
namespace {

constexpr double kGSensorHz = 10.0;  // G-sensor readings per second
constexpr std::uint64_t kMicro = 1000000;

// Chooses by pixel count against fixed sizes: 640x360 (230400 pixels) gives 800000.
int DefaultBitRate(int width, int height) {
    const int pixels = width * height;
    if (pixels <= 320 * 240) return 250000;
    if (pixels <= 640 * 480) return 800000;
    if (pixels <= 1280 * 720) return 2000000;
    return 4000000;
}

// One camera channel during a recording.
struct Camera {
    int channel = 0;
    std::unique_ptr<CH264Encoder> encoder;
    std::unique_ptr<CSimSound> sound;  // null when the channel has no microphone
    // cutBytes + stream.size() is the offset of the stream's end within this recording; dividing
    // an offset by kPayloadBytes gives the chunk's ordinal in the channel.
    std::vector<std::uint8_t> stream;  // bytes not yet cut into chunks
    std::uint64_t cutBytes = 0;        // bytes of this recording's stream already cut into chunks
    SimPicture picture;
    // Infinity means the camera never stops.
    double lossAt = std::numeric_limits<double>::infinity();  // seconds after the start
    bool lost = false;
    int lossReport = -1;  // index into SimTotals::cameraLosses once lost
    int run = -1;         // index of its picture map, -1 when no map is kept
};

}  // namespace

// Reads the seconds as UTC with gmtime_r, so no local time zone enters: 0 gives "1970-01-01
// 00:00:00".
std::string RecorderTimeText(std::int64_t seconds) {
    const std::time_t t = static_cast<std::time_t>(seconds);
    std::tm tm{};
    gmtime_r(&t, &tm);
    char text[64];
    std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d:%02d", tm.tm_year + 1900, tm.tm_mon + 1,
                  tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec);
    return text;
}

// The vehicle and the channel seeds come from separate forks of the seed, so one seed reproduces
// the whole run.
CRecorderSim::CRecorderSim(const SimSettings& settings)
    : m_settings(settings),
      m_vehicle(CSimRandom(settings.seed).Fork(1).Next(), settings.latitude, settings.longitude),
      m_seedForChannels(CSimRandom(settings.seed).Fork(2).Next()) {
    if (m_settings.bitRate <= 0) m_settings.bitRate = DefaultBitRate(settings.width, settings.height);
}

// Progress is seconds of recordings done over their total; doneBefore grows only after each
// recording, and 1.0 is reported at the end.
void CRecorderSim::Record(const std::vector<RecordingPlan>& plans, IChunkSink& sink,
                          const std::function<void(double)>& progress) {
    double total = 0;
    for (const auto& p : plans) total += p.durationSeconds;
    double done = 0;
    for (std::size_t i = 0; i < plans.size(); ++i) {
        RecordOne(plans[i], static_cast<int>(i), sink, progress, done, total);
        done += plans[i].durationSeconds;
    }
    if (progress) progress(1.0);
}

void CRecorderSim::RecordOne(const RecordingPlan& plan, int recording, IChunkSink& sink,
                             const std::function<void(double)>& progress, double doneBefore, double total) {
    const SimSettings& s = m_settings;
    const int fps = s.fps;
    // Rounded to whole frames: 2.5 s at 15 fps gives 38.
    const auto frames = static_cast<std::int64_t>(std::llround(plan.durationSeconds * fps));
    const std::uint8_t formatCode = VideoFormatCode(s.width, s.height);

    // Mixing in the start time gives each recording its own audio seeds, still the same from run
    // to run.
    CSimRandom channelSeeds(m_seedForChannels ^ static_cast<std::uint64_t>(plan.startSeconds));
    std::vector<Camera> cameras(static_cast<std::size_t>(s.channels));
    for (int c = 0; c < s.channels; ++c) {
        Camera& cam = cameras[static_cast<std::size_t>(c)];
        cam.channel = c;
        // gop equals fps, so each channel has one key picture per second.
        cam.encoder = std::make_unique<CH264Encoder>(
            H264Settings{s.width, s.height, fps, fps, s.bitRate, s.slices, s.nalRefIdc, s.sei});
        if (c < s.audioChannels)
            cam.sound = std::make_unique<CSimSound>(channelSeeds.Fork(static_cast<std::uint64_t>(c)).Next());
        cam.picture.Allocate(s.width, s.height);
        // Of several losses planned for a channel, the earliest counts.
        for (const CameraLoss& loss : plan.cameraLosses)
            if (loss.channel == c) cam.lossAt = std::min(cam.lossAt, loss.atSeconds);
        if (s.mapPictures) {
            cam.run = static_cast<int>(m_runs.size());
            ChannelRun run;
            run.recording = recording;
            run.channel = c;
            // Picture numbers continue across recordings, so firstPicture plus a picture's index
            // in this run is its number in the channel.
            run.firstPicture = m_totals.picturesPerChannel[static_cast<std::size_t>(c)];
            m_runs.push_back(std::move(run));
        }
    }
    sink.OnRecordingStart(plan);

    std::vector<PlannedEvent> events = plan.events;
    // std::sort is not stable, so events at equal times may trade places.
    std::sort(events.begin(), events.end(),
              [](const auto& a, const auto& b) { return a.atSeconds < b.atSeconds; });
    std::size_t nextEvent = 0;
    // If several events fall before the next chunk, only the last one is carried.
    const PlannedEvent* pendingEvent = nullptr;  // happened, not yet carried by a chunk
    std::deque<GSample> samples;
    std::string pendingPosition;
    bool firstChunk = true;
    double sampleClock = 0;
    std::int64_t frameSeconds = plan.startSeconds;

    // Packs one chunk for a channel; the pending event, G-sensor readings and position text go to
    // whichever channel emits next, then are cleared.
    auto emit = [&](Camera& cam, bool noVideo) {
        SimChunk chunk;
        chunk.sequence = m_nextSequence++;
        chunk.channel = cam.channel;
        chunk.recorderSeconds = frameSeconds;
        chunk.recordingStart = firstChunk;
        chunk.fps = static_cast<std::uint8_t>(fps);
        chunk.formatCode = formatCode;
        chunk.noVideo = noVideo;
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
        if (noVideo) {
            // Without a camera there is no encoder output to pack, and the player never reads
            // the payload of a chunk flagged "no video" (it resets the channel instead): the
            // recorder leaves it blank, which reads as filler units.
            chunk.payload.assign(kPayloadBytes, 0);
            CameraLossReport& report = m_totals.cameraLosses[static_cast<std::size_t>(cam.lossReport)];
            if (report.noVideoChunks++ == 0) report.firstNoVideoChunk = chunk.sequence;
        } else {
            // Callers only emit video once the stream holds at least kPayloadBytes.
            chunk.payload.assign(cam.stream.begin(),
                                 cam.stream.begin() + static_cast<std::ptrdiff_t>(kPayloadBytes));
            cam.stream.erase(cam.stream.begin(),
                             cam.stream.begin() + static_cast<std::ptrdiff_t>(kPayloadBytes));
            cam.cutBytes += kPayloadBytes;
            // Sequences are appended in emission order, so each run's list ascends, as
            // PicturesHitBy's binary search requires.
            if (cam.run >= 0) m_runs[static_cast<std::size_t>(cam.run)].chunks.push_back(chunk.sequence);
        }
        if (m_totals.chunks == 0) m_totals.firstSequence = chunk.sequence;
        m_totals.lastSequence = chunk.sequence;
        ++m_totals.chunks;
        // Only the recording's first chunk, of whichever channel, is flagged as its start.
        firstChunk = false;
        sink.OnChunk(chunk);
    };

    const double dt = 1.0 / fps;
    for (std::int64_t f = 0; f < frames; ++f) {
        const double t = static_cast<double>(f) / fps;
        std::int64_t clockShift = 0;  // the recorder's clock against the true time
        // Sums every jump at or before t: +3600 at 10 s and -60 at 20 s give a shift of 3540 from
        // 20 s on.
        for (const ClockJump& jump : plan.clockJumps)
            if (jump.atSeconds <= t) clockShift += jump.bySeconds;
        const std::int64_t trueSeconds = plan.startSeconds + f / fps;
        frameSeconds = trueSeconds + clockShift;
        // The picture's time on the recorder clock in microseconds: at 15 fps, picture 7 lies
        // 466666 µs after the start.
        const std::uint64_t streamMicros =
            static_cast<std::uint64_t>(plan.startSeconds + clockShift) * kMicro +
            static_cast<std::uint64_t>(f) * kMicro / static_cast<std::uint64_t>(fps);

        while (nextEvent < events.size() && events[nextEvent].atSeconds <= t) {
            pendingEvent = &events[nextEvent];
            // A G-sensor event also jolts the vehicle, so the readings show it.
            if (pendingEvent->type == kEventGSensor) m_vehicle.Jolt();
            ++nextEvent;
        }
        m_vehicle.Step(dt);
        // Adds 10 readings per second's worth each frame; at 15 fps that is two readings in every
        // three frames.
        for (sampleClock += dt * kGSensorHz; sampleClock >= 1.0; sampleClock -= 1.0)
            samples.push_back(m_vehicle.Sense());
        const bool newSecond = f % fps == 0;
        if (newSecond)
            pendingPosition = MakePositionText(
                frameSeconds, MakeRmcSentence(m_vehicle.State(), trueSeconds - s.utcOffsetSeconds));

        const std::string timeText = RecorderTimeText(frameSeconds);
        std::vector<Camera*> stopped;  // cameras that stop at this picture
        for (Camera& cam : cameras) {
            if (cam.lost) continue;
            // At the first picture at or after lossAt the camera is marked lost and reported, with
            // the pictures before it as picturesBefore, and renders nothing more.
            if (t >= cam.lossAt) {
                cam.lost = true;
                cam.lossReport = static_cast<int>(m_totals.cameraLosses.size());
                CameraLossReport report;
                report.recording = recording;
                report.channel = cam.channel;
                report.atSeconds = cam.lossAt;
                report.picturesBefore = static_cast<std::uint64_t>(f);
                m_totals.cameraLosses.push_back(report);
                stopped.push_back(&cam);
                continue;
            }
            // Each picture is written as time, then engine data once a second, then its video
            // units, then its audio.
            const auto digits = TimeRecordDigits(streamMicros);
            AppendUnit(cam.stream, UnitKind::Time, digits.data(), digits.size());
            if (newSecond) AppendUnit(cam.stream, UnitKind::Engine, m_vehicle.EngineDigits());
            RenderChannelPicture(cam.picture, cam.channel, f, fps, timeText);
            const EncodedPicture encoded = cam.encoder->Encode(cam.picture);
            const std::uint64_t pictureStart = cam.cutBytes + cam.stream.size();
            for (const auto& nal : encoded.nals) AppendUnit(cam.stream, UnitKind::Video, nal);
            if (cam.run >= 0) {
                const std::uint64_t pictureEnd = cam.cutBytes + cam.stream.size();
                // Ordinals of the chunks holding the picture's first and last byte: a picture from
                // byte P-10 to P+20, with P the payload size, spans chunks 0 and 1.
                m_runs[static_cast<std::size_t>(cam.run)].pictures.push_back(
                    {static_cast<std::uint32_t>(pictureStart / kPayloadBytes),
                     static_cast<std::uint32_t>((pictureEnd - 1) / kPayloadBytes), encoded.key});
            }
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
        // Channels emit in order after all pictures of the frame, which sets how their sequences
        // interleave.
        for (Camera& cam : cameras) {
            while (cam.stream.size() >= kPayloadBytes) emit(cam, false);
            const bool stopsNow = std::find(stopped.begin(), stopped.end(), &cam) != stopped.end();
            if (stopsNow && !cam.stream.empty()) {
                // What the camera delivered before it stopped goes out now, the last chunk
                // padded with filler, so those pictures are complete on the medium.
                cam.stream.resize(kPayloadBytes, 0);
                emit(cam, false);
            }
            // A recorder whose camera stopped still closes a chunk of that channel once a
            // second, so the channel's data records (and its "no video" state) keep coming.
            if (stopsNow || (cam.lost && newSecond)) emit(cam, true);
        }
        if (progress && f % fps == 0 && total > 0) progress((doneBefore + t) / total);
    }

    // After a power loss the unfilled rest of each stream is never written.
    if (!plan.powerLoss) {
        // Closing a recording writes out what each channel still holds, padded with filler.
        for (Camera& cam : cameras) {
            if (cam.stream.empty()) continue;
            cam.stream.resize(kPayloadBytes, 0);
            emit(cam, false);
        }
    }
    sink.OnRecordingEnd(plan);
    m_vehicle.Park();
}

// For each damaged chunk, finds the run of that channel whose list holds it, takes its ordinal
// there, and collects the pictures touching that ordinal plus those after them up to the next key
// picture; a chunk in no run leaves the hit with its defaults.
std::vector<PicturesHit> CRecorderSim::PicturesHitBy(
    const std::vector<std::pair<std::uint32_t, int>>& chunks) const {
    std::vector<PicturesHit> hits;
    for (const auto& [sequence, channel] : chunks) {
        PicturesHit hit;
        hit.chunk = sequence;
        hit.channel = channel;
        for (const ChannelRun& run : m_runs) {
            if (run.channel != channel || run.chunks.empty() || sequence < run.chunks.front() ||
                sequence > run.chunks.back())
                continue;
            const auto at = std::lower_bound(run.chunks.begin(), run.chunks.end(), sequence);
            // A sequence inside one run's range cannot be in another run of that channel, since
            // sequences only grow; a chunk missing from the list, such as a "no video" chunk, hits
            // nothing.
            if (at == run.chunks.end() || *at != sequence) break;
            const auto ordinal = static_cast<std::uint32_t>(at - run.chunks.begin());
            hit.recording = run.recording;
            // Pictures are in stream order, so both their first and their last chunks grow.
            const auto first =
                std::lower_bound(run.pictures.begin(), run.pictures.end(), ordinal,
                                 [](const PictureSpan& p, std::uint32_t o) { return p.lastChunk < o; });
            auto end = first;
            while (end != run.pictures.end() && end->firstChunk <= ordinal) ++end;
            hit.firstPicture = run.firstPicture + static_cast<std::uint64_t>(first - run.pictures.begin());
            hit.inChunk = static_cast<int>(end - first);
            if (hit.inChunk > 0) {
                // Pictures after the hit ones depend on them until the next key picture: hit
                // pictures 4 and 5 with a key at 10 add 6 to 9, so toNextKey is 4.
                for (; end != run.pictures.end() && !end->key; ++end) ++hit.toNextKey;
            }
            break;
        }
        hits.push_back(hit);
    }
    return hits;
}

// Per channel, takes the union of the spans each hit breaks and counts it once: [3,8) and [5,12)
// give 5 + 4 = 9 pictures.
std::array<std::uint64_t, kMaxChannels> CRecorderSim::PicturesLost(const std::vector<PicturesHit>& hits) {
    std::array<std::uint64_t, kMaxChannels> lost{};
    for (int c = 0; c < kMaxChannels; ++c) {
        std::vector<std::pair<std::uint64_t, std::uint64_t>> spans;  // [first, end)
        for (const PicturesHit& h : hits)
            if (h.channel == c && h.inChunk > 0)
                spans.emplace_back(h.firstPicture,
                                   h.firstPicture + static_cast<std::uint64_t>(h.inChunk + h.toNextKey));
        std::sort(spans.begin(), spans.end());
        std::uint64_t covered = 0;  // end of the spans counted so far
        for (const auto& [from, to] : spans) {
            const std::uint64_t start = std::max(from, covered);
            if (to > start) lost[static_cast<std::size_t>(c)] += to - start;
            covered = std::max(covered, to);
        }
    }
    return lost;
}

}  // namespace vembra::sim
