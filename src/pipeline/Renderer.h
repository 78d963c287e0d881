#pragma once
// The picture output of one channel: a 32-bit BGRA back buffer of the picture's size that
// the decoder locks and converts pictures into, that can be cleared to black and drawn on,
// and that is presented from a source rectangle into a destination rectangle of the
// channel's window. Back ends: headless (memory only, platform/HeadlessRenderer) and the
// desktop window's.
//
// Used by the channel's decoder thread; only AccessBackBuffer may also be called by the
// thread that takes snapshots (it serialises with the decoder's lock).

#include <cstdint>
#include <functional>
#include <memory>

namespace vembra {

struct PixelRect {
    int left = 0, top = 0, right = 0, bottom = 0;
    int Width() const { return right - left; }
    int Height() const { return bottom - top; }
    bool operator==(const PixelRect&) const = default;
};

// The window a renderer presents into; owned by the user interface.
class IVideoWindow {
public:
    virtual ~IVideoWindow() = default;
    // Client area size in pixels.
    virtual int ClientWidth() const = 0;
    virtual int ClientHeight() const = 0;
};

class IRenderer {
public:
    virtual ~IRenderer() = default;
    // Releases everything, then makes a back buffer of width x height for the window
    // (null window: a window of the picture's size). False leaves the renderer released.
    virtual bool Create(IVideoWindow* window, int width, int height, int adapter) = 0;
    virtual void Release() = 0;
    virtual bool HasDevice() const = 0;
    // Bits per pixel of the back buffer (32: BGRA).
    virtual int BitsPerPixel() const = 0;
    virtual int Width() const = 0;
    virtual int Height() const = 0;
    virtual void Clear(std::uint32_t colour) = 0;
    // The back buffer for writing; false when it cannot be locked (the picture is skipped).
    virtual bool LockBackBuffer(std::uint8_t** bits, int* pitch) = 0;
    virtual void UnlockBackBuffer() = 0;
    // Shows the back buffer's src rectangle stretched into dst of the window's client area.
    virtual void Present(const PixelRect& src, const PixelRect& dst) = 0;
    // Calls f with the back buffer under the renderer's lock (text drawing, snapshots);
    // false when there is no back buffer.
    virtual bool AccessBackBuffer(
        const std::function<void(std::uint8_t* bits, int pitch, int w, int h)>& f) = 0;
    // The window presented into (null for none).
    virtual IVideoWindow* Window() const = 0;
};

// Makes one renderer per channel.
class IRendererFactory {
public:
    virtual ~IRendererFactory() = default;
    virtual std::unique_ptr<IRenderer> CreateRenderer(int channel) = 0;
};

// Where a picture of pw x ph goes inside a w x h client area when its aspect ratio is kept:
// the letter-boxed rectangle, centred.
PixelRect KeepRatioRect(int w, int h, int pw, int ph);
// The presented source rectangle: the crop margins (left, top, right, bottom) applied to
// the picture; right and bottom are added to the picture's size (negative values crop).
PixelRect CropRect(const int crop[4], int pw, int ph);

}  // namespace vembra
