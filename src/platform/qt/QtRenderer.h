#pragma once
// The desktop renderer: the back buffer is a QImage in memory (32-bit BGRA, Format_RGB32)
// that the decoder locks and converts pictures into and the overlay draws on. Presenting
// scales the source rectangle of the back buffer into the destination rectangle of a
// window-sized picture on the decoder's own thread and hands that picture to the channel's
// window, which paints it 1:1 on the GUI thread.
//
// Back-pressure at the window: handing over never waits for the GUI thread. A window keeps
// one picture ready to paint; a newer picture replaces it when it was not painted yet (the
// older one is dropped, never queued). A window that is not visible gets nothing, so hidden
// channels cost no scaling.
//
// Lifetime: the windows must outlive the renderers made for them (the engine, which owns
// the renderers, is destroyed before the channel windows).

#include <QImage>
#include <array>
#include <atomic>
#include <mutex>

#include "pipeline/Renderer.h"

namespace vembra {

// What a Qt window offers the renderer; the channel window implements it.
class IQtPictureWindow : public IVideoWindow {
public:
    // Whether pictures would be seen now (the window is visible); any thread.
    virtual bool WantsPictures() const = 0;
    // Screen pixels per client unit (2 on a high-density screen): pictures are made at the
    // screen's resolution so no detail is lost on the way. Any thread.
    virtual double PixelRatio() const { return 1.0; }
    // The picture size of the channel changed; any thread, must not block.
    virtual void NotePictureSize(int width, int height) = 0;
    // Takes a finished window-sized picture by swapping it with the window's ready one; the
    // renderer gets back a buffer to reuse. Any thread; never waits for painting.
    virtual void DeliverPicture(QImage& picture) = 0;
};

class CQtRenderer : public IRenderer {
public:
    // slot: where the factory keeps the channel's window (read at each Create).
    explicit CQtRenderer(const std::atomic<IQtPictureWindow*>* slot = nullptr) : m_slot(slot) {}

    bool Create(IVideoWindow* window, int width, int height, int adapter) override;
    void Release() override;
    bool HasDevice() const override;
    int BitsPerPixel() const override { return 32; }
    int Width() const override;
    int Height() const override;
    void Clear(std::uint32_t colour) override;
    bool LockBackBuffer(std::uint8_t** bits, int* pitch) override;
    void UnlockBackBuffer() override;
    void Present(const PixelRect& src, const PixelRect& dst) override;
    bool AccessBackBuffer(const std::function<void(std::uint8_t* bits, int pitch, int w, int h)>& f) override;
    IVideoWindow* Window() const override;

    // Pictures handed to the window, and presents skipped because it was not visible.
    int Presented() const { return m_presented.load(); }
    int Skipped() const { return m_skipped.load(); }

private:
    const std::atomic<IQtPictureWindow*>* const m_slot;
    mutable std::mutex m_mutex;
    // --- guarded by m_mutex (held between LockBackBuffer and UnlockBackBuffer)
    QImage m_back;
    QImage m_work;  // the window-sized picture being made; swapped with the window's
    IVideoWindow* m_window = nullptr;
    IQtPictureWindow* m_target = nullptr;
    std::atomic<int> m_presented{0};
    std::atomic<int> m_skipped{0};
};

// One renderer per channel, each presenting into the window set for its channel.
class CQtRendererFactory : public IRendererFactory {
public:
    // Sets the channel's window (null: none); renderers take it at their next Create.
    void SetWindow(int channel, IQtPictureWindow* window);
    IQtPictureWindow* WindowOf(int channel) const;
    std::unique_ptr<IRenderer> CreateRenderer(int channel) override;

private:
    std::array<std::atomic<IQtPictureWindow*>, 8> m_windows{};
};

}  // namespace vembra
