#pragma once
// The renderer without a screen: the back buffer is a BGRA image in memory and presenting
// only records what would have been shown. Used by the command line and the tests.

#include <atomic>
#include <mutex>
#include <vector>

#include "pipeline/Renderer.h"

namespace vembra {

class HeadlessRenderer : public IRenderer {
public:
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
    IVideoWindow* Window() const override { return m_window; }

    int PresentCount() const { return m_presents.load(); }
    int CreateCount() const { return m_creates.load(); }
    PixelRect LastSource() const;
    PixelRect LastDestination() const;
    // A copy of the back buffer (empty without one).
    std::vector<std::uint8_t> Snapshot(int* width, int* height) const;

private:
    mutable std::mutex m_mutex;
    // --- guarded by m_mutex (held between Lock and Unlock)
    std::vector<std::uint8_t> m_image;
    int m_width = 0;
    int m_height = 0;
    PixelRect m_src, m_dst;
    IVideoWindow* m_window = nullptr;
    std::atomic<int> m_presents{0};
    std::atomic<int> m_creates{0};
};

class HeadlessRendererFactory : public IRendererFactory {
public:
    std::unique_ptr<IRenderer> CreateRenderer(int channel) override;
};

}  // namespace vembra
