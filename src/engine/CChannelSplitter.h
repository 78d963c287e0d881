#pragma once
// The splitter of one channel: turns the channel's chunk payloads into frames.
//
// Each payload is copied once, straight into the channel's video ring; the splitter finds
// the unit boundaries there and queues descriptors that point at the bytes in place: video
// and record units on the video queue, audio frames (copied once more, into the audio
// ring) on the audio queue, and one type-99 frame per chunk that carries the chunk's
// trailer. One unit stays incomplete between chunks. The H.264 NAL units of one picture
// (parameter sets, SEI and all its slices, which an encoder writes back to back) travel as
// one access unit, so that the decoder and every container see one frame per picture.
// Forward play scans upwards and queues unit by unit; backward play receives chunks in
// reverse order, scans downwards and queues whole GOPs, key frame first.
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
    // End of the recordings: a GOP still waiting for the unit before its key frame (backward
    // play) is queued, then the current unit as the end marker.
    bool QueueEndMarker();
    // The channel's chunks announce that its camera stopped. The first such chunk completes
    // the unit being assembled (the stream ends there) and queues a camera-loss marker behind
    // everything queued, so the decoder resets and the window hides only when the pictures
    // before the loss have been shown; later ones do nothing until video returns. False when
    // the queue was released.
    bool CameraLost(double speed);
    // Chunks of the stream went missing just before the next one delivered here (a damaged
    // chunk during continuous play). Only what depends on the missing bytes is given up: the
    // partial unit, and forward the delta frames up to the next key frame (backward: the
    // units above the gap that wait for their key frame). Nothing queued is flushed.
    void Resync(double speed);

    bool IsCameraLost() const { return m_cameraLost; }
    int Channel() const { return m_channel; }
    const FrameDesc& CurrentUnit() const { return m_cur; }

private:
    bool SplitForward();
    bool SplitBackward();
    bool QueueUnit(const FrameDesc& unit);
    void CompleteAudio(const std::uint8_t* end);
    // The current unit starts afresh at the write position (forward) or just above it
    // (backward), empty, without touching the queues.
    void RestartUnit(double speed);
    // Backward: queues the GOP collected so far when it begins with a complete key frame.
    bool QueueBackwardGop();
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

    bool m_cameraLost = false;               // a camera-loss marker was queued and no video came since
    bool m_auHasSlice = false;               // the access unit being assembled already holds a slice
    bool m_needKey = false;                  // forward: delta frames are dropped until the next key frame
    bool m_gopDeltasQueued = true;           // forward: the GOP being cut goes to the queue whole
    bool m_topOpen = false;                  // backward: the next unit found runs on into bytes never read
    FrameDesc m_cur;                         // the unit being assembled
    std::uint8_t* m_write = nullptr;         // end of the accumulated payload (backward: lower limit)
    std::uint8_t* m_pendingAudio = nullptr;  // start of an audio unit whose end is not yet known
    FrameDesc m_audioFrame;                  // next audio frame, at the audio ring's write position
    // Backward scan: units of the current GOP, stream order. The front access unit may still
    // grow downwards (its parameter sets lie below it) until a unit below it is found.
    std::deque<FrameDesc> m_backward;
};

}  // namespace vembra
