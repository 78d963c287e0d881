#include "platform/qt/QtRenderer.h"

#include <QPainter>
#include <algorithm>
#include <cmath>

namespace vembra {

namespace {

// The back buffer's pixels are BGRA words; Format_RGB32 reads them as 0xffRRGGBB and ignores
// the top byte, so alpha written by the decoder or the overlay never shows.
constexpr QImage::Format kBackFormat = QImage::Format_RGB32;

QRect ToQRect(const PixelRect& r) {
    return QRect(r.left, r.top, r.Width(), r.Height());
}

}  // namespace

bool CQtRenderer::Create(IVideoWindow* window, int width, int height, int) {
    std::lock_guard lock(m_mutex);
    m_back = QImage();
    m_window = nullptr;
    m_target = nullptr;
    if (width <= 0 || height <= 0) return false;
    QImage back(width, height, kBackFormat);
    if (back.isNull()) return false;  // out of memory
    back.fill(Qt::black);
    m_back = std::move(back);
    m_target = dynamic_cast<IQtPictureWindow*>(window);
    if (m_target == nullptr && m_slot != nullptr) m_target = m_slot->load();
    m_window = window != nullptr ? window : m_target;
    if (m_target != nullptr) m_target->NotePictureSize(width, height);
    return true;
}

void CQtRenderer::Release() {
    std::lock_guard lock(m_mutex);
    m_back = QImage();
    m_work = QImage();
    m_window = nullptr;
    m_target = nullptr;
}

bool CQtRenderer::HasDevice() const {
    std::lock_guard lock(m_mutex);
    return !m_back.isNull();
}

int CQtRenderer::Width() const {
    std::lock_guard lock(m_mutex);
    return m_back.width();
}

int CQtRenderer::Height() const {
    std::lock_guard lock(m_mutex);
    return m_back.height();
}

IVideoWindow* CQtRenderer::Window() const {
    std::lock_guard lock(m_mutex);
    return m_window;
}

void CQtRenderer::Clear(std::uint32_t colour) {
    std::lock_guard lock(m_mutex);
    if (m_back.isNull()) return;
    // The colour is a BGRA word as stored; the top byte is made opaque.
    m_back.fill(colour | 0xFF000000u);
}

bool CQtRenderer::LockBackBuffer(std::uint8_t** bits, int* pitch) {
    m_mutex.lock();
    if (m_back.isNull()) {
        m_mutex.unlock();
        return false;
    }
    *bits = m_back.bits();
    *pitch = static_cast<int>(m_back.bytesPerLine());
    return true;
}

void CQtRenderer::UnlockBackBuffer() {
    m_mutex.unlock();
}

void CQtRenderer::Present(const PixelRect& src, const PixelRect& dst) {
    std::lock_guard lock(m_mutex);
    if (m_back.isNull() || m_target == nullptr) return;
    if (!m_target->WantsPictures()) {
        ++m_skipped;
        return;
    }
    const int cw = m_target->ClientWidth(), ch = m_target->ClientHeight();
    if (cw <= 0 || ch <= 0) return;
    // Source edges beyond the picture (positive right or bottom crop values) show what exists.
    const QRect from = ToQRect(src).intersected(m_back.rect());
    // The window's rectangles are in client units; the picture is made in screen pixels.
    const double ratio = std::clamp(m_target->PixelRatio(), 1.0, 4.0);
    auto px = [ratio](int v) { return static_cast<int>(std::lround(v * ratio)); };
    const QRect to = ratio == 1.0 ? ToQRect(dst)
                                  : QRect(QPoint(px(dst.left), px(dst.top)),
                                          QPoint(px(dst.right) - 1, px(dst.bottom) - 1));
    if (from.isEmpty() || to.isEmpty()) return;
    const QSize size(px(cw), px(ch));
    if (m_work.size() != size) m_work = QImage(size, kBackFormat);
    if (m_work.isNull()) return;
    m_work.setDevicePixelRatio(1.0);  // paint in pixels
    {
        QPainter p(&m_work);
        // Bars outside the destination stay black.
        const QRegion bars = QRegion(m_work.rect()).subtracted(QRegion(to));
        for (const QRect& r : bars) p.fillRect(r, Qt::black);
        // Nearest-pixel scaling: eight channels at the stream rate cannot afford filtering.
        p.setRenderHint(QPainter::SmoothPixmapTransform, false);
        if (from.size() == to.size())
            p.drawImage(to.topLeft(), m_back, from);
        else
            p.drawImage(to, m_back, from);
    }
    m_work.setDevicePixelRatio(ratio);
    m_target->DeliverPicture(m_work);
    ++m_presented;
}

bool CQtRenderer::AccessBackBuffer(const std::function<void(std::uint8_t*, int, int, int)>& f) {
    std::lock_guard lock(m_mutex);
    if (m_back.isNull()) return false;
    f(m_back.bits(), static_cast<int>(m_back.bytesPerLine()), m_back.width(), m_back.height());
    return true;
}

void CQtRendererFactory::SetWindow(int channel, IQtPictureWindow* window) {
    if (channel >= 0 && channel < static_cast<int>(m_windows.size()))
        m_windows[static_cast<std::size_t>(channel)].store(window);
}

IQtPictureWindow* CQtRendererFactory::WindowOf(int channel) const {
    if (channel < 0 || channel >= static_cast<int>(m_windows.size())) return nullptr;
    return m_windows[static_cast<std::size_t>(channel)].load();
}

std::unique_ptr<IRenderer> CQtRendererFactory::CreateRenderer(int channel) {
    if (channel < 0 || channel >= static_cast<int>(m_windows.size())) return std::make_unique<CQtRenderer>();
    return std::make_unique<CQtRenderer>(&m_windows[static_cast<std::size_t>(channel)]);
}

}  // namespace vembra
