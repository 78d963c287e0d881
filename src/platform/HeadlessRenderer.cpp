/*
 * Keeps a back buffer of four bytes per pixel in memory, and records each presented pair of
 * rectangles instead of showing them. Create sizes the buffer and Release frees it. Drawing code
 * either brackets its writes with LockBackBuffer and UnlockBackBuffer, which hold the mutex across
 * both calls, or passes a function to AccessBackBuffer, which holds it for that call. The other
 * accessors here take the same mutex, so tests can read sizes, rectangles and Snapshot copies from
 * another thread.
 */
#include "platform/HeadlessRenderer.h"

#include <cstring>

namespace vembra {

bool HeadlessRenderer::Create(IVideoWindow* window, int width, int height, int) {
    std::lock_guard lock(m_mutex);
    // The old image and size are dropped first, so a failed Create leaves no device rather than
    // the previous one.
    m_image.clear();
    m_width = m_height = 0;
    if (width <= 0 || height <= 0) return false;
    try {
        // Sizes are multiplied in size_t: 1920 by 1080 gives 8,294,400 zeroed bytes.
        m_image.assign(static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 4, 0);
    } catch (const std::bad_alloc&) {
        return false;
    }
    m_width = width;
    m_height = height;
    m_window = window;
    ++m_creates;
    return true;
}

void HeadlessRenderer::Release() {
    std::lock_guard lock(m_mutex);
    m_image.clear();
    // Asks for the memory itself back, not just an empty size.
    m_image.shrink_to_fit();
    m_width = m_height = 0;
    m_window = nullptr;
}

bool HeadlessRenderer::HasDevice() const {
    std::lock_guard lock(m_mutex);
    return !m_image.empty();
}

int HeadlessRenderer::Width() const {
    std::lock_guard lock(m_mutex);
    return m_width;
}

int HeadlessRenderer::Height() const {
    std::lock_guard lock(m_mutex);
    return m_height;
}

void HeadlessRenderer::Clear(std::uint32_t colour) {
    std::lock_guard lock(m_mutex);
    // The colour's four bytes are copied into each pixel in the machine's byte order.
    for (std::size_t i = 0; i + 4 <= m_image.size(); i += 4) std::memcpy(&m_image[i], &colour, 4);
}

bool HeadlessRenderer::LockBackBuffer(std::uint8_t** bits, int* pitch) {
    // Locked by hand because the lock must outlive this call. On success it stays held until
    // UnlockBackBuffer, which must follow exactly once; on failure it is released here.
    m_mutex.lock();
    if (m_image.empty()) {
        m_mutex.unlock();
        return false;
    }
    *bits = m_image.data();
    *pitch = m_width * 4;
    return true;
}

void HeadlessRenderer::UnlockBackBuffer() {
    m_mutex.unlock();
}

void HeadlessRenderer::Present(const PixelRect& src, const PixelRect& dst) {
    std::lock_guard lock(m_mutex);
    m_src = src;
    // Only the last pair is kept; the counter tells how many presents happened.
    m_dst = dst;
    ++m_presents;
}

bool HeadlessRenderer::AccessBackBuffer(const std::function<void(std::uint8_t*, int, int, int)>& f) {
    std::lock_guard lock(m_mutex);
    if (m_image.empty()) return false;
    f(m_image.data(), m_width * 4, m_width, m_height);
    return true;
}

PixelRect HeadlessRenderer::LastSource() const {
    std::lock_guard lock(m_mutex);
    return m_src;
}

PixelRect HeadlessRenderer::LastDestination() const {
    std::lock_guard lock(m_mutex);
    return m_dst;
}

std::vector<std::uint8_t> HeadlessRenderer::Snapshot(int* width, int* height) const {
    std::lock_guard lock(m_mutex);
    if (width != nullptr) *width = m_width;
    if (height != nullptr) *height = m_height;
    // Copied under the lock, so later drawing does not change the caller's image.
    return m_image;
}

std::unique_ptr<IRenderer> HeadlessRendererFactory::CreateRenderer(int) {
    return std::make_unique<HeadlessRenderer>();
}

}  // namespace vembra
