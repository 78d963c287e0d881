#include "engine/CChannelSplitter.h"

#include <chrono>
#include <cstring>
#include <mutex>
#include <thread>

#include "engine/StreamUnit.h"

namespace vembra {

namespace {

// Payload bytes of one chunk.
constexpr int kPayload = static_cast<int>(kChunkPayloadSize);
// Backward reset: the current unit starts one payload minus the rescan bytes above the
// write position.
constexpr int kBackwardStartOffset = kPayload - CChannelSplitter::kRescanBytes;
// Two time records further apart than this restart the sound clock.
constexpr std::int64_t kClockJumpUs = 1'000'000;
// Sound is 8 kHz 16-bit mono: 16 bytes per millisecond.
constexpr int kAudioBytesPerMs = 16;
// Poll step while waiting for the decoders to drain after fast play.
constexpr auto kDrainPollStep = std::chrono::milliseconds(10);
// Type-99 frames point at a whole data record.
constexpr std::uint32_t kRecordBytes = static_cast<std::uint32_t>(kRecordSize);

bool Backward(double speed) {
    return speed < 0.0;
}

std::int64_t Distance(std::int64_t a, std::int64_t b) {
    return a > b ? a - b : b - a;
}

bool IsPicture(std::uint32_t type) {
    return type == kFrameKey || type == kFrameDelta;
}

// The byte after the NAL header of a video unit, or one that reads as "first slice of a
// picture" when the unit holds no more (so that nothing is joined to it).
std::uint8_t ByteAfterHeader(const std::uint8_t* unit, std::size_t size) {
    return size > kStartCodeSize + 1 ? unit[kStartCodeSize + 1] : 0x80;
}

}  // namespace

std::uint32_t CChannelSplitter::UnitLimit() const {
    return static_cast<std::uint32_t>(m_video->MaxFrameSize() - kChunkRoom);
}

void CChannelSplitter::Init(int channel, CVBuffer2* video, CABuffer2* audio, ISplitterHost* host,
                            SharedStreamClock* clock, IAudioClockSink* audioSink, IAviUnitSink* aviSink) {
    m_channel = channel;
    m_video = video;
    m_audio = audio;
    m_host = host;
    m_clock = clock;
    m_audioSink = audioSink;
    m_aviSink = aviSink;
    if (m_audio != nullptr) m_audio->Rewind(m_audioFrame);
    m_video->Rewind(m_cur);
    m_cur.channel = channel;
    m_write = m_video->RingBase();
    m_backward.clear();
    m_pendingAudio = nullptr;
    m_auHasSlice = false;
    m_needKey = false;
    m_cameraLost = false;
}

void CChannelSplitter::RestartUnit(double speed) {
    m_backward.clear();
    m_cur.data = Backward(speed) ? m_write + kBackwardStartOffset : m_write;
    m_cur.size = 0;
    m_cur.type = kFrameNone;
    m_cur.speed = speed;
    m_pendingAudio = nullptr;
    m_auHasSlice = false;
    m_topOpen = Backward(speed);
}

void CChannelSplitter::Reset(double speed) {
    m_video->Flush();
    if (m_audio != nullptr) m_audio->Rewind(m_audioFrame);
    RestartUnit(speed);
    // The flushed queue's gate holds back delta frames until the next key frame.
    m_needKey = false;
    m_gopDeltasQueued = true;
}

void CChannelSplitter::Resync(double speed) {
    if (Backward(speed) != Backward(m_cur.speed)) return;  // the turn resets the channel anyway
    if (Backward(speed)) {
        // Above the gap the units wait for a key frame below it: only a complete GOP stays.
        if (!QueueBackwardGop()) return;
    } else {
        m_needKey = true;
    }
    RestartUnit(speed);
}

bool CChannelSplitter::CameraLost(double speed) {
    if (m_cameraLost) return true;
    m_cameraLost = true;
    if (Backward(speed) == Backward(m_cur.speed)) {
        if (Backward(speed)) {
            if (!QueueBackwardGop()) return false;
        } else {
            // The stream ends where the last payload ends: its last unit is complete.
            if (m_pendingAudio != nullptr) CompleteAudio(m_write);
            m_cur.size = static_cast<std::uint32_t>(m_write - m_cur.data);
            if (m_cur.type == kFrameTime && m_cur.size >= kTimeRecordSize)
                m_clock->StoreTime(DecodeTimeRecord(m_cur.data));
            if (m_cur.type != kFrameNone && !QueueUnit(m_cur)) return false;
        }
    }
    RestartUnit(speed);
    // A camera that comes back starts with a key frame; anything else has no reference.
    m_needKey = !Backward(speed);
    const bool decoderFed = !m_host->IsBackupRunning() || m_host->IsDecodingExportRunning();
    if (!decoderFed) return true;
    FrameDesc marker = m_cur;
    marker.type = kFrameNoVideo;
    marker.size = 0;
    return Backward(speed) ? m_video->PushUnchecked(marker)
                           : m_video->PushWait(marker) || !m_video->IsReleased();
}

bool CChannelSplitter::Deliver(const std::uint8_t* payload, const ChunkTrailer& trailer, std::uint8_t* record,
                               int sampleIndex, double speed) {
    std::memcpy(m_write, payload, kChunkPayloadSize);
    m_host->AddChannelBytes(m_channel, static_cast<int>(kChunkSize));
    const bool backup = m_host->IsBackupRunning();
    // Video again after a camera loss: the decoder shows the window with its next picture.
    m_cameraLost = false;
    if (Backward(speed) != Backward(m_cur.speed)) Reset(speed);
    if (speed != 1.0 && m_audio != nullptr && m_audio->FrameCount() > 0) m_audio->Flush();

    const int rate = trailer.U8(kTrailerFrameRateOffset);
    if (speed == 1.0 && m_cur.speed != 1.0) {
        // Back to normal speed: let the decoders work off the fast-play frames down to about
        // a second of video before the clock is taken over.
        while (m_host->IsSourceRunning() && m_video->FrameCount() > rate)
            std::this_thread::sleep_for(kDrainPollStep);
        m_host->AdoptPresentationTime();
    }

    const std::int32_t seconds = static_cast<std::int32_t>(trailer.Seconds(trailer_off::kTime).value_or(0));
    if (!backup && m_cur.size < static_cast<std::uint32_t>(m_video->MaxFrameSize())) {
        FrameDesc t = m_cur;
        t.data = record;
        t.size = kRecordBytes;
        t.type = kFrameTrailer;
        t.rate = sampleIndex;
        t.speed = speed;
        t.time = seconds;
        t.position = static_cast<std::int32_t>(trailer.Sequence());
        t.channel = m_channel;
        const bool ok = Backward(speed) ? m_video->PushUnchecked(t) : m_video->PushWait(t);
        if (!ok) return false;
    }

    m_cur.rate = rate;
    m_cur.time = seconds;
    m_cur.position = static_cast<std::int32_t>(trailer.Sequence());
    m_cur.speed = speed;
    m_cur.channel = m_channel;

    if (Backward(speed)) return SplitBackward();
    m_write += kPayload;
    return SplitForward();
}

bool CChannelSplitter::SplitForward() {
    std::uint8_t* const end = m_write;
    // Positions whose NAL header byte may not have arrived yet are left for the next chunk.
    std::uint8_t* const limit = end - kRescanBytes;
    for (std::uint8_t* p = FindStartCode(m_cur.data + m_cur.size, limit); p < limit;
         p = FindStartCode(p + 4, limit)) {
        if (!m_host->IsSourceRunning()) return false;
        const std::uint8_t kind = p[3];
        if (kind == kUnitVideo && IsPicture(m_cur.type) && ClassifyUnit(kind, p[4], false) != kFrameNone &&
            ContinuesAccessUnit(m_auHasSlice, p[4], p[5])) {
            // Another NAL unit of the same picture: the access unit grows.
            if (ClassifyUnit(kind, p[4], false) == kFrameKey) m_cur.type = kFrameKey;
            m_auHasSlice = m_auHasSlice || IsSliceNal(NalType(p[4]));
            continue;
        }
        // The unit before this start code is complete.
        if (m_cur.type == kFrameTime && p - m_cur.data >= static_cast<std::ptrdiff_t>(kTimeRecordSize)) {
            m_clock->StoreTime(DecodeTimeRecord(m_cur.data));
            if (m_aviSink != nullptr)
                m_aviSink->NoteStreamTime(static_cast<std::uint32_t>(m_clock->latestTime));
        }
        if (m_pendingAudio != nullptr) CompleteAudio(p);
        m_cur.size = static_cast<std::uint32_t>(p - m_cur.data);
        if (m_cur.type != kFrameNone && !QueueUnit(m_cur)) return false;

        m_cur.type = ClassifyUnit(kind, p[4], p == m_cur.data);
        // A slice that continues no picture is the rest of one whose start is lost (bytes
        // went missing): no decoder or container can use it.
        if (IsPicture(m_cur.type) && IsSliceNal(NalType(p[4])) && !IsFirstSliceOfPicture(NalType(p[4]), p[5]))
            m_cur.type = kFrameNone;
        m_cur.data = p;
        m_cur.size = 0;
        m_auHasSlice = IsPicture(m_cur.type) && IsSliceNal(NalType(p[4]));
        if (kind == kUnitAudio) {
            m_pendingAudio = p;
            m_host->NoteAudioStream(kFrameAudio);
        }
    }

    m_cur.size = static_cast<std::uint32_t>(end - m_cur.data);
    if (m_cur.size >= UnitLimit()) {
        // No start code for nearly a whole maximum frame: a corrupt stream must not block the
        // ring, so the bytes go out as they are and scanning restarts near the end.
        FrameDesc whole = m_cur;
        if (!m_video->PushWait(whole) && m_video->IsReleased()) return false;
        m_cur.data = end - kRescanBytes;
        m_cur.size = kRescanBytes;
        m_cur.type = kFrameNone;
        m_pendingAudio = nullptr;
        m_auHasSlice = false;
    }
    const bool hadAudio = m_pendingAudio != nullptr;
    std::uint8_t* const next = m_video->MakeRoom(m_cur, kChunkRoom);
    if (next == nullptr) return false;
    m_write = next;
    if (hadAudio) m_pendingAudio = m_cur.data;
    m_cur.size -= kRescanBytes;
    return StillWanted();
}

bool CChannelSplitter::QueueUnit(const FrameDesc& unit) {
    if (m_needKey && IsPicture(unit.type)) {
        // After missing bytes the pictures up to the next key frame refer to what is lost:
        // neither the decoder nor an export gets them.
        if (unit.type == kFrameDelta) return true;
        m_needKey = false;
    }
    if (m_host->IsBackupRunning()) {
        if (!m_host->IsDataExportRunning() && !m_host->IsDecodingExportRunning() &&
            m_host->IsAviChannelSelected(m_channel) && m_aviSink != nullptr) {
            m_aviSink->WriteVideoUnit(unit);
        }
        if (!m_host->IsDecodingExportRunning()) return true;
    }
    if (!m_clock->firstKeyQueued.load() && m_host->IsAudioEnabled(m_channel)) {
        // Sound timing starts at the first key frame of the source.
        m_clock->timeSeen = false;
        if (unit.type == kFrameKey) {
            m_clock->timeSeen = true;
            m_clock->firstKeyQueued.store(true);
        }
    }
    FrameDesc d = unit;
    if (unit.type == kFrameKey) {
        // A GOP is queued whole or as its key frame alone, as the channel wants it when the GOP
        // begins: a decoder that turns to every picture again starts at a key frame.
        m_gopDeltasQueued = m_host->WantsDeltaFrames(m_channel);
        if (m_gopDeltasQueued) d.flags |= kFrameDeltasFollow;
    } else if (unit.type == kFrameDelta && !m_gopDeltasQueued) {
        // Key frames only: skip the bytes without a queue entry.
        m_video->PushAdvance(d);
        return !m_video->IsReleased();
    }
    return m_video->PushWait(d);
}

void CChannelSplitter::CompleteAudio(const std::uint8_t* end) {
    const std::uint8_t* const start = m_pendingAudio + kStartCodeSize;
    m_pendingAudio = nullptr;
    if (end <= start) return;
    const auto size = static_cast<std::size_t>(end - start);

    if (m_host->IsBackupRunning()) {
        if (m_host->IsDataExportRunning()) {
            m_host->NotifyDataUpdate();
        } else if (m_aviSink != nullptr && m_host->IsAviChannelSelected(m_channel)) {
            m_aviSink->WriteAudio(start, size, m_cur);
        }
        return;
    }
    if (m_cur.speed != 1.0 || !m_host->IsAudioEnabled(m_channel) || m_audio == nullptr) {
        // Sound plays at normal speed only; it restarts with a fresh clock.
        m_clock->audioResyncPending.store(true);
        m_clock->timeSeen = false;
        return;
    }
    // A frame longer than the audio ring's reserve would be written over queued frames.
    if (size > static_cast<std::size_t>(m_audio->MaxFrameSize())) return;

    std::memcpy(m_audioFrame.data, start, size);
    m_audioFrame.size = static_cast<std::uint32_t>(size);
    m_audioFrame.type = kFrameAudio;
    m_audioFrame.time = m_cur.time;
    m_audioFrame.rate = m_cur.rate;
    m_audioFrame.position = m_cur.position;
    m_audioFrame.speed = m_cur.speed;
    m_audioFrame.channel = m_channel;
    if (m_clock->timeSeen) {
        const std::int64_t t = m_clock->latestTime;
        if (Distance(t, m_clock->lastAudioTime) > kClockJumpUs || m_clock->audioResyncPending.load()) {
            const int delayMs = m_clock->audioFramesBeforeTime * static_cast<int>(size) / kAudioBytesPerMs;
            if (m_audioSink != nullptr) m_audioSink->SyncToTimeRecord(t, delayMs);
            m_clock->audioResyncPending.store(false);
            m_clock->audioFramesBeforeTime = 0;
        }
        m_clock->lastAudioTime = t;
    } else {
        ++m_clock->audioFramesBeforeTime;
    }
    m_audioFrame.clock = m_clock->latestTime;
    if (m_host->PresentedSpeed() == 1.0) {
        if (m_audio->Push(m_audioFrame) && m_channel == 0 && m_audioSink != nullptr) {
            m_audioSink->AddSoundLead(static_cast<int>(size) / kAudioBytesPerMs);
        }
    }
}

bool CChannelSplitter::QueueBackwardGop() {
    if (m_backward.empty() || m_backward.front().type != kFrameKey) {
        m_backward.clear();
        return true;
    }
    // A whole GOP, key frame first, ready for the decoder to play in reverse.
    m_video->OpenGateForBackward();
    // A lone key frame needs no hold; a GOP waits until the decoder has started on the GOP
    // queued before it.
    if (m_backward.size() > 1 && !m_video->HoldForBackward(static_cast<int>(m_backward.size()))) return false;
    // Queued whole under the queue's lock, so that the decoder finds the GOP's length with
    // its key frame (PushUnchecked never waits).
    std::lock_guard lock(*m_video);
    for (FrameDesc& d : m_backward) {
        if (!m_video->PushUnchecked(d)) return false;
    }
    m_backward.clear();
    return true;
}

bool CChannelSplitter::SplitBackward() {
    std::uint8_t* const lower = m_write;
    std::uint8_t* upper = m_cur.data + m_cur.size;
    for (std::uint8_t* p = m_cur.data - 4; p >= lower; p -= 4) {
        if (!IsStartCode(p)) continue;
        if (!m_host->IsSourceRunning()) return false;
        const std::uint8_t kind = p[3];
        const auto size = static_cast<std::uint32_t>(upper - p);
        const std::uint8_t header = size > kStartCodeSize ? p[4] : 0;
        FrameDesc unit = m_cur;
        unit.type = ClassifyUnit(kind, header, false);
        unit.data = p;
        unit.size = size;
        unit.channel = m_channel;
        unit.clock = m_clock->latestTime;
        upper = p;
        if (m_topOpen && unit.type != kFrameNone) {
            // Backward from a fresh start: the newest unit ends in a chunk that is not read.
            // A record is whole at its fixed size; a picture is not.
            m_topOpen = false;
            if (IsPicture(unit.type)) unit.type = kFrameNone;
        }
        if (unit.type == kFrameTime && size >= kTimeRecordSize) {
            const std::int64_t t = DecodeTimeRecord(p);
            m_clock->StoreTime(t);
            if (Distance(t, m_clock->lastAudioTime) > kClockJumpUs && !m_clock->clockRestarted) {
                m_host->RestartPlaybackClock(t);
                m_clock->clockRestarted = true;
            }
        }
        if (IsPicture(unit.type) && !m_backward.empty()) {
            // Found from the end backwards: a NAL unit right below an access unit may lead it
            // (parameter sets, SEI) or be an earlier slice of the same picture.
            FrameDesc& next = m_backward.front();
            if (IsPicture(next.type) && next.data == p + size &&
                ContinuesAccessUnit(IsSliceNal(NalType(header)), next.data[kStartCodeSize],
                                    ByteAfterHeader(next.data, next.size))) {
                next.data = p;
                next.size += size;
                if (unit.type == kFrameKey) next.type = kFrameKey;
                if (p == lower) break;
                continue;
            }
        }
        // Anything else below a key frame's access unit completes it, and with it the GOP.
        if (!m_backward.empty() && m_backward.front().type == kFrameKey && !QueueBackwardGop()) return false;
        // Each unit goes before the ones found after it.
        if (unit.type != kFrameNone) m_backward.push_front(unit);
        if (p == lower) break;
    }
    m_cur.data = lower;
    m_cur.size = static_cast<std::uint32_t>(upper - lower);
    if (m_cur.size >= UnitLimit()) {
        m_cur.type = kFrameNone;
        m_cur.size = kRescanBytes;
    }
    // The access unit right above the partial unit may still grow downwards: when the ring
    // wraps, it moves to the ring end together with the partial unit, so that its NAL units
    // stay back to back.
    FrameDesc* const lead = !m_backward.empty() && IsPicture(m_backward.front().type) &&
                                    m_backward.front().data == m_cur.data + m_cur.size
                                ? &m_backward.front()
                                : nullptr;
    FrameDesc span = m_cur;
    if (lead != nullptr) span.size += lead->size;
    std::uint8_t* const next = m_video->MakeRoom(span, -kPayload);
    if (next == nullptr) return false;
    m_cur.data = span.data;
    if (lead != nullptr) lead->data = span.data + m_cur.size;
    m_write = next;
    // A GOP larger than the ring allows: the next payload would land on units of it that
    // wait for their key frame. They are given up rather than queued damaged.
    for (const FrameDesc& u : m_backward) {
        if (u.data < next + kPayload && next < u.data + u.size) {
            m_backward.clear();
            break;
        }
    }
    return m_host->IsPlaying();
}

bool CChannelSplitter::QueueEndMarker() {
    // Backward at the start of the recordings: nothing lies below the oldest key frame.
    if (Backward(m_cur.speed) && !QueueBackwardGop()) return false;
    FrameDesc end = m_cur;
    end.type = kFrameEnd;
    return m_video->PushRetrying(end);
}

}  // namespace vembra
