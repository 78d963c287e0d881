#pragma once
// Backward play of one channel, GOP by GOP: which pictures to hold, which compressed frames
// to keep for decoding again, and which picture to show next.
//
// The queue delivers each GOP whole, key frame first, newest GOP first. A GOP is decoded
// twice so that a channel holds about half a GOP of decoded pictures, not a whole one:
//  1. the first pass decodes it from the queue, keeps a copy of the compressed frames of its
//     first half, notes every picture's descriptor and clock, and holds only the decoded
//     pictures of its second half;
//  2. when the next (older) GOP's key frame arrives, the second half is shown from its end
//     while the decoder, restarted, decodes the kept first half again (one frame per picture
//     shown) and holds those pictures;
//  3. the first half is then shown from its end while the older GOP's first pass runs (about
//     two frames decoded per picture shown).
// So a GOP is shown in reverse one GOP late, each picture with its own clock, at about 1.5
// decodes per picture shown. A GOP whose first half does not fit the kept-frame store holds
// the rest of its pictures decoded instead; GOPs of fewer than four pictures are held whole.
// At the start of the recordings the end marker waits until the oldest GOP, which no older
// key frame releases, has been shown the same way. Buffers are reused from the free list
// (last released first).
//
// The decoder thread hands it the frames of backward play before it decodes them and the
// pictures of the first pass as they come out of its decoder; decoding a GOP again and
// showing a held picture go through IBackwardHost. It knows neither the decoder nor the
// renderer. Decoder thread only.

#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <utility>
#include <vector>

#include "pipeline/FrameDesc.h"

namespace vembra {

// A picture as it comes out of the decoder.
class IDecodedPicture {
public:
    virtual ~IDecodedPicture() = default;
    // Copies the picture into `buffer` (resized to fit; planar YUV 4:2:0 for the decoder
    // thread) and gives its size; false when it could not.
    virtual bool CopyTo(std::vector<std::uint8_t>& buffer, int* w, int* h) const = 0;
};

// A decoded picture held for backward play.
struct HeldPicture {
    FrameDesc d;                       // its frame's descriptor, no bytes; clockLow: its own clock
    std::vector<std::uint8_t> buffer;  // as IDecodedPicture::CopyTo left it
    int w = 0, h = 0;
    int index = 0;  // place in its GOP's decoding order
};

// What backward play needs from the decoder thread.
class IBackwardHost {
public:
    using PictureSink = std::function<void(const IDecodedPicture&)>;
    virtual ~IBackwardHost() = default;
    // A GOP is about to be decoded again from its key frame: the decoder forgets the
    // pictures and references it holds.
    virtual void RestartDecoder() = 0;
    // Decodes a kept frame again and hands every picture that comes out to `out`.
    virtual void DecodeAgain(const std::uint8_t* data, std::uint32_t size, const PictureSink& out) = 0;
    // Every kept frame was given: the pictures the decoder still holds back come out to
    // `out`, then it forgets everything.
    virtual void DrainDecoder(const PictureSink& out) = 0;
    // Shows a held picture (or leaves it out); true when it was shown. Its buffer is taken
    // back afterwards either way.
    virtual bool ShowPicture(const HeldPicture& p) = 0;
};

class BackwardGopPlayer {
public:
    // At most this many bytes of a GOP's compressed frames are kept (a GOP's first half of
    // 720p is a few hundred KiB).
    static constexpr std::size_t kKeptBytesLimit = 8u << 20;

    explicit BackwardGopPlayer(IBackwardHost* host) : m_host(host) {}
    BackwardGopPlayer(const BackwardGopPlayer&) = delete;
    BackwardGopPlayer& operator=(const BackwardGopPlayer&) = delete;

    void SetKeptBytesLimit(std::size_t bytes) { m_keptBytesLimit = bytes; }

    // --- the frames of backward play in queue order, each before it is decoded.
    // `timeRecordClock` is the clock of the latest time record the queue delivered.
    //
    // A key frame. Finishes the GOP before it: true when the key frame is to be decoded now
    // (its GOP's first pass begins); false when the GOP before it is decoded again first, and
    // the key frame waits (TakeWaitingUnit) meanwhile. The GOP's length is the count of
    // pictures queued with the key frame when above one, else the last GOP's, else the GOP
    // length forward play measured + 1.
    bool KeyFrame(const FrameDesc& key, std::int64_t timeRecordClock, int queuedPictures,
                  int measuredGopLength);
    // A delta frame (kept for the second pass while the GOP's first half lasts).
    void DeltaFrame(const FrameDesc& delta);
    // Before a delta frame: after a turn or a step back only pictures before `bound` (a
    // stream clock; 0 for none) may still be shown, and the pictures after the bound need
    // not be decoded. `clock` is the delta frame's time record, `rate` the stream's pictures
    // per second. The GOP's first delta frame dates its key frame: a GOP with no picture
    // before the bound is dropped whole, and one with some holds about the last half of them
    // decoded. At the first frame past the bound the pictures before it are shown without
    // waiting for the older key frame (with the GOP decoded again from its kept frames, if
    // any); the rest of the GOP is left out.
    enum class Bound { Decode, LeaveOut, Finished };
    Bound AtBound(std::int64_t clock, std::int64_t bound, int rate);
    // A picture of the first pass came out of the decoder after frame d was given. Shows the
    // held picture due now, if any, and then holds this one when it belongs to the GOP's
    // second half; true when a picture was shown (*shown: its descriptor). Each picture's
    // clock is the time record that came before its frame. The last picture of a GOP queued
    // whole finishes it: its pictures need not wait for the older key frame.
    bool FirstPassPicture(const FrameDesc& d, std::int64_t timeRecordClock, const IDecodedPicture& pic,
                          FrameDesc* shown);
    // The end of the recordings, reached backwards. True when the oldest GOP still has
    // pictures to show: the marker waits (TakeWaitingUnit) until they were shown.
    bool EndMarker(const FrameDesc& end, std::int64_t timeRecordClock);

    // The key frame or end marker that waits, taken back to be handled again.
    bool HasWaitingUnit() const { return m_haveWaitingUnit; }
    bool TakeWaitingUnit(FrameDesc* unit);

    // A GOP is being decoded again: each step decodes one kept frame and shows the next
    // picture; true when a picture was shown (*shown: its descriptor).
    bool DecodingAgain() const { return m_againActive; }
    bool DecodeAgainStep(FrameDesc* shown);
    // Shows the next picture waiting to be shown, if any.
    bool ShowNext(FrameDesc* shown);

    // Pictures are waiting to be shown, or the GOP in its first pass has pictures.
    bool HasPictures() const { return !m_show.empty() || !m_pass.pictures.empty(); }
    // Gives every held picture back and forgets the GOPs and the waiting unit (seek, turn,
    // stop). Free buffers stay.
    void Clear();
    // The picture size changed: the pictures held for showing and those of the first pass
    // are dropped with the free buffers (a GOP's kept frames stay).
    void DropHeldPictures();

    // Decoded pictures held, and the most held at once since ResetPeakHeld.
    int Held() const { return m_held; }
    int PeakHeld() const { return m_peakHeld; }
    void ResetPeakHeld() { m_peakHeld = m_held; }

private:
    // One pass of decoding over a GOP.
    struct GopPass {
        std::vector<std::uint8_t> bytes;                           // kept compressed frames, back to back
        std::vector<std::pair<std::size_t, std::uint32_t>> units;  // offset and size of each
        std::vector<FrameDesc> pictures;  // each decoded picture's descriptor; clock low = its clock
        std::vector<HeldPicture> held;    // decoded pictures held, ascending index
        int split = 0;                    // pictures before this one are decoded again, not held
        bool keeping = false;             // frames are still being kept
        int given = 0;                    // frames given to the decoder
        int queued = 0;                   // pictures queued with the key frame (0: not known)
        bool cut = false;                 // the rest of the GOP is past the bound
        void Clear();
    };
    // Finishes the first pass of the GOP before a key frame; true when its first half is
    // now decoded again.
    bool FinishGopPass(std::int64_t timeRecordClock);
    void StartGopPass(int queuedPictures, int measuredGopLength);
    // Keeps a copy of a frame of the first pass for the second one.
    void KeepUnit(const FrameDesc& d);
    // Pictures of the first pass to have shown once `decoded` pictures came out of it.
    int ShowsDue(int decoded) const;
    // Shows a held picture and gives its buffer back; false when it was not shown.
    bool ShowHeld(HeldPicture& p);
    // Copies a decoded picture into a held buffer; false when it could not.
    bool HoldPicture(const IDecodedPicture& pic, int index, std::vector<HeldPicture>& into);
    void GiveBack(HeldPicture& p);

    IBackwardHost* const m_host;
    // The GOP in its first pass (from the queue) and the one decoded again (from its kept
    // frames), the pictures ready to be shown (front first), free buffers.
    GopPass m_pass, m_again;
    bool m_againActive = false;
    bool m_againRestarted = false;
    std::size_t m_againNext = 0;  // next kept frame to decode again
    int m_againOut = 0;           // pictures out of the second pass
    FrameDesc m_waitingUnit;      // the key frame (or end marker) waiting for held pictures to be shown
    bool m_haveWaitingUnit = false;
    std::deque<HeldPicture> m_show;
    std::vector<std::vector<std::uint8_t>> m_free;
    int m_passQuota = 0;  // pictures to show during the first pass under way
    int m_passHint = 0;   // pictures that pass is expected to decode
    int m_passShown = 0;
    int m_lastGopPictures = 0;
    int m_held = 0;  // decoded pictures held
    int m_peakHeld = 0;
    std::size_t m_keptBytesLimit = kKeptBytesLimit;
};

}  // namespace vembra
