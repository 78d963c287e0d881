#pragma once
// The splitter of one channel: turns the channel's chunk payloads into frames.
//
// Each payload is copied once, straight into the channel's video ring; the splitter finds
// the unit boundaries there and queues descriptors that point at the bytes in place: video
// and record units on the video queue, audio frames (copied once more, into the audio
// ring) on the audio queue, and one type-99 frame per chunk that carries the chunk's
// trailer. One unit stays incomplete between chunks. Forward play scans upwards and queues
// unit by unit; backward play receives chunks in reverse order, scans downwards and queues
// whole GOPs, key frame first.
//
// Runs on the source context's reader thread only.

#include <cstdint>
#include <deque>

#include "engine/SplitterHost.h"
#include "pipeline/CABuffer2.h"
#include "pipeline/CVBuffer2.h"
#include "storage/CardLayout.h"

namespace vembra {

class CChannelSplitter {
public:
    // Units are queued before they reach the maximum frame size minus one chunk, so that a
    // unit never grows past the reserve the queue keeps free behind its write position.
    static constexpr int kChunkRoom = static_cast<int>(kChunkSize);
    // Bytes rescanned at the end of the stream: a start code whose NAL byte is not yet there.
    static constexpr int kRescanBytes = 8;

    // Binds the channel's queues and contexts (audio and avi may be null), then
    // initialises: both queues rewound, the video queue waits for a key frame, the current
    // unit starts empty at the ring base.
    void Init(int channel, CVBuffer2* video, CABuffer2* audio, ISplitterHost* host, SharedStreamClock* clock,
              IAudioClockSink* audioSink = nullptr, IAviUnitSink* aviSink = nullptr);
    // Flushes the video queue, rewinds the audio queue and forgets the partial unit; the
    // current unit starts at the write position (forward) or one payload minus 8 bytes
    // above it (backward).
    void Reset(double speed);
    // Splits one chunk. payload: its 15872 bytes; trailer: its trailer in host order;
    // record: the trailer's slot in the record store (what the type-99 frame points at);
    // sampleIndex: G-sensor samples stored before this record. False when the source was
    // stopped, playback was switched off or the ring had no room.
    bool Deliver(const std::uint8_t* payload, const ChunkTrailer& trailer, std::uint8_t* record,
                 int sampleIndex, double speed);
    // End of the recordings: the current unit is queued as the end marker.
    bool QueueEndMarker();

    bool Hidden() const { return m_hidden; }
    void SetHidden(bool hidden) { m_hidden = hidden; }
    int Channel() const { return m_channel; }
    const FrameDesc& CurrentUnit() const { return m_cur; }

private:
    bool SplitForward();
    bool SplitBackward();
    bool QueueUnit(const FrameDesc& unit);
    void CompleteAudio(const std::uint8_t* end);
    bool StillWanted() const { return m_host->IsSourceRunning() && m_host->IsPlaying(); }
    // Frame size at which a unit without an end is queued (forward) or given up (backward).
    std::uint32_t UnitLimit() const;

    int m_channel = -1;
    CVBuffer2* m_video = nullptr;
    CABuffer2* m_audio = nullptr;
    ISplitterHost* m_host = nullptr;
    SharedStreamClock* m_clock = nullptr;
    IAudioClockSink* m_audioSink = nullptr;
    IAviUnitSink* m_aviSink = nullptr;

    bool m_hidden = false;
    FrameDesc m_cur;                         // the unit being assembled
    std::uint8_t* m_write = nullptr;         // end of the accumulated payload (backward: lower limit)
    std::uint8_t* m_pendingAudio = nullptr;  // start of an audio unit whose end is not yet known
    FrameDesc m_audioFrame;                  // next audio frame, at the audio ring's write position
    std::deque<FrameDesc> m_backward;        // backward scan: units of the current GOP, stream order
};

}  // namespace vembra
