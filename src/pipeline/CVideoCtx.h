#pragma once
// The video decoding thread of one channel. It takes frame descriptors from the channel's
// video queue, interprets the records that travel with the pictures (time records, engine
// data, chunk trailers, the end marker), decodes H.264 (H264Decoder), converts each picture
// into the renderer's BGRA back buffer and presents it, paced by the channel's CFpsCtrl and
// the engine's multi-channel synchronisation.
//
// Backward play (BackwardGopPlayer, which this context owns) holds about half a GOP of decoded
// pictures: each GOP is decoded twice, and shown in reverse one GOP late. This context hands
// it the frames and the pictures of backward play, and decodes again and shows for it.
//
// Fields marked "decoder thread" belong to Run; the engine thread only reads the atomics.

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "pipeline/BackwardGopPlayer.h"
#include "pipeline/CFpsCtrl.h"
#include "pipeline/CMyThread.h"
#include "pipeline/CVBuffer2.h"
#include "pipeline/FastPlayGovernor.h"
#include "pipeline/H264Decoder.h"
#include "pipeline/PlaybackState.h"
#include "pipeline/Renderer.h"
#include "pipeline/StepHistory.h"
#include "pipeline/TextPainter.h"

struct AVFrame;
struct SwsContext;

namespace vembra {

class CVideoCtx : public CMyThread, private IBackwardHost {
public:
    // Present requests.
    static constexpr int kPresentNone = 0;
    static constexpr int kPresentShow = 1;
    static constexpr int kPresentClear = 2;

    CVideoCtx(PlaybackState* state, int channel, CVBuffer2* queue, CFpsCtrl* pacer,
              IRendererFactory* renderers);
    ~CVideoCtx() override;

    bool Start() override;
    bool Stop(int timeoutMs) override;
    unsigned Run() override;

    // Set before Start.
    void SetWindow(IVideoWindow* window) { m_window = window; }
    void SetSound(IClockSound* sound) { m_sound = sound; }
    // Drawn onto every converted picture before it is presented (null: nothing).
    void SetOverlay(IPictureOverlay* overlay) { m_overlay = overlay; }

    int Channel() const { return m_channel; }
    int PictureWidth() const { return m_width.load(); }
    int PictureHeight() const { return m_height.load(); }
    bool NothingShownYet() const { return m_nothingShown.load() != 0; }
    // Low half of the clock of the last decoded frame (0 = none).
    std::uint32_t ClockLow() const { return m_clockLow.load(); }
    std::int64_t CurrentClock() const { return m_currentClock.load(); }
    // 1: show the back buffer again; 2: clear it to black (nothing to show).
    void RequestPresent(int request) { m_presentRequest = request; }
    // The last chunk trailer shown (its G-sensor samples possibly substituted).
    std::array<std::uint8_t, 512> LastTrailer() const;
    // Engine data record shown last (text) and its time; empty when none or expired.
    std::string EngineData(int* time) const;
    // Runs f with the back buffer (tries up to ten times, 10 ms apart). False when the
    // renderer has no back buffer.
    bool Snapshot(const std::function<void(std::uint8_t* bits, int pitch, int w, int h)>& f);
    // The renderer (for its back end's own accessors); may be null before the first picture.
    IRenderer* Renderer() const { return m_renderer.get(); }

    // Statistics since Start (written by the decoder thread).
    struct Stats {
        int shown = 0;                // pictures presented
        int decoded = 0;              // pictures that came out of the decoder
        int deltasDecoded = 0;        // delta frames given to the decoder
        int keysDecoded = 0;          // key frames given to the decoder
        std::int64_t firstClock = 0;  // stream clock of the first shown picture
        std::int64_t lastClock = 0;   // and of the last one
        int sizeChanges = 0;          // 0x49A posted
        int decodedAtFirstShow = 0;   // pictures decoded when the first one was shown
        bool endReached = false;
        int decodedAgain = 0;  // backward play: pictures decoded a second time from kept frames
        int peakHeld = 0;      // backward play: most decoded pictures held at once
        int stepsFromRun = 0;  // steps forward shown from the pictures stepped through or decoded ahead
        std::vector<std::int64_t> shownClocks;  // when recording is on
    };
    Stats GetStats() const;
    void RecordClocks(bool on) { m_recordClocks = on; }

    // Backward play keeps at most this many bytes of a GOP's compressed frames; set before Start.
    static constexpr std::size_t kKeptBytesLimit = BackwardGopPlayer::kKeptBytesLimit;
    void SetKeptBytesLimit(std::size_t bytes) { m_backward.SetKeptBytesLimit(bytes); }

private:
    bool OpenDecoder(int w, int h, int bits);
    void CloseDecoder();
    bool OpenRenderer(int w, int h);
    void Present();
    // Sends d (or the drain request when d is null) and shows every picture that comes out.
    void Decode(const FrameDesc* d, FrameDesc& shown, bool& any);
    bool ConvertAndShow(FrameDesc& d, AVFrame* picture);
    // Reopens the renderer for pictures of w x h when they are not its size; false when it
    // could not.
    bool FitRenderer(int w, int h);
    // Backward play: the decoder again and the renderer, for the player.
    void RestartDecoder() override;
    void DecodeAgain(const std::uint8_t* data, std::uint32_t size, const PictureSink& out) override;
    void DrainDecoder(const PictureSink& out) override;
    // Hands the pictures decoded again to the player.
    void ReceiveAgain(const PictureSink& out);
    // Shows a held picture, unless it is later than the one before or not before a step
    // back's limit; false when nothing was shown.
    bool ShowPicture(const HeldPicture& p) override;
    // Shows the next backward picture waiting to be shown, if any.
    void ShowNextHeld(FrameDesc& shown, bool& any);
    // Copies the player's peak of held pictures into the statistics.
    void NotePeakHeld();
    // Bookkeeping of a shown picture.
    void OnShown(const FrameDesc& cur, FrameDesc& shown, bool& any);
    // Converts a picture into the renderer's back buffer.
    bool ToBackBuffer(const std::uint8_t* const planes[4], const int strides[4], int format, int w, int h);
    // The same from a held copy: planar YUV 4:2:0, w x h, planes back to back.
    bool Yuv420ToBackBuffer(const std::uint8_t* yuv, int w, int h);
    void PauseWait();
    // A step was requested that this channel has not shown its picture for yet.
    bool StepOwed() const;
    void HandleTrailer(const FrameDesc& d);
    // Starts fast play's choice afresh (new speed, seek); gopWhole: the GOP under way was
    // decoded whole so far.
    void ResetFastPlay(double speed, bool gopWhole);
    // Whether a picture decoded at fast play is shown (or only decoded for the next ones).
    bool DueAtFastPlay(const FrameDesc& d);
    // After a picture of a whole GOP was decoded at a fast speed in busyMs of wall time, cpuMs
    // of it on this thread.
    void NoteFastPicture(const FrameDesc& d, double busyMs, double cpuMs, double speed);
    // After a picture of a whole GOP was shown at a fast speed and synchronised.
    void NoteFastPictureLag(const FrameDesc& shown);
    void NoteFallBack();
    // Stream time of the channel's GOP (a second while its length is not known).
    double GopMs(int rate) const;
    // The picture of this clock was shown; keyClock: the key frame of its GOP (0: unknown).
    void NoteShownGop(std::int64_t clock, std::int64_t keyClock);
    // Backwards: the earliest clock a picture can no longer be shown at (0: none).
    std::int64_t BackwardBound() const;
    void NoteShown(std::int64_t clock);
    // Keeps a copy of a picture a step showed or that was decoded ahead of the steps: after
    // `before` (forwards) or before `after` (a step back) in the stream.
    void RememberAfter(const IDecodedPicture& pic, const FrameDesc& d, std::int64_t clock,
                       std::int64_t before);
    void RememberBefore(const HeldPicture& p, std::int64_t clock, std::int64_t after);
    // A step forward shows the picture after the one shown from the run of stepped pictures
    // (or the decoder's own, decoded ahead); false when it is not there.
    bool StepFromHistory();

    PlaybackState* const m_state;
    const int m_channel;
    CVBuffer2* const m_queue;
    CFpsCtrl* const m_pacer;
    IRendererFactory* const m_renderers;
    IVideoWindow* m_window = nullptr;
    IClockSound* m_sound = nullptr;
    IPictureOverlay* m_overlay = nullptr;

    std::atomic<int> m_width{1280};
    std::atomic<int> m_height{720};
    std::atomic<std::int64_t> m_currentClock{0};
    std::atomic<std::uint32_t> m_clockLow{0};
    std::atomic<int> m_nothingShown{1};
    std::atomic<int> m_presentRequest{kPresentNone};
    std::atomic<bool> m_recordClocks{false};

    // --- decoder thread
    std::int64_t m_lastShownClock = 0;
    // Forwards after a seek that goes on from the pictures shown: the clock of the picture
    // this channel showed before it, which it passes over (0 = none).
    std::int64_t m_continueFrom = 0;
    // And the clock of the key frame of that picture's GOP: frames before it are not decoded
    // (0 = none).
    std::int64_t m_continueKey = 0;
    int m_closePolls = 0;            // idle polls left at the short step (started or sought)
    bool m_keyUndated = false;       // a key frame decoded without its time record, while skipping
    bool m_clockFresh = false;       // a time record came since the last seek
    std::int64_t m_keyClock = 0;     // forwards: the clock of the key frame decoded last (0: unknown)
    bool m_dateKeyAtDelta = false;   // that key frame came without its time record
    std::int64_t m_shownGopOf = 0;   // the picture shown last whose GOP's key frame is known
    std::int64_t m_shownGopKey = 0;  // and that key frame's clock
    std::int64_t m_shownClock = 0;   // clock of the backward picture just shown
    std::int64_t m_timeRecordClock = 0;
    int m_firstSecond = 0;
    int m_framesToNewSecond = -1;
    int m_picturesSinceStart = 0;
    int m_lastPacerRate = 0;
    std::uint32_t m_stepsTaken = 0;  // of PlaybackState::stepRequests
    std::uint32_t m_seeksSeen = 0;   // of PlaybackState::seekCount
    int m_targetSeen = 0;            // the seek target at the last pass
    // From speed 2 on: every picture or key frames only; the speed it was reset for.
    FastPlayGovernor m_fastPlay{m_channel};
    double m_fastPlaySpeed = 0;
    std::int64_t m_nextShownClock = 0;  // fast play shows no picture before this clock (0: any)
    // Stepping: the pictures around the one shown, and whether the decoder is decoding ahead
    // of the steps forward into it (behind a step the run showed).
    StepHistory m_steps;
    bool m_stepAhead = false;
    std::int64_t m_displayedClock = 0;  // clock of the picture shown last
    H264Decoder m_decoder;
    SwsContext* m_scaler = nullptr;
    int m_outWidth = 0, m_outHeight = 0, m_outBits = 0;
    std::unique_ptr<IRenderer> m_renderer;
    BackwardGopPlayer m_backward{this};

    // --- guarded by m_infoLock (read by other threads)
    mutable std::mutex m_infoLock;
    std::array<std::uint8_t, 512> m_lastTrailer{};
    std::string m_engineData;
    int m_engineDataTime = 0;
    Stats m_stats;
};

}  // namespace vembra
