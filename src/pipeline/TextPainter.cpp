/*
 * Keeps the installed text painter in an atomic pointer and forwards drawing to it only when there
 * is a painter, items and a nonempty buffer.
 */
#include "pipeline/TextPainter.h"

#include <atomic>

namespace vembra {

namespace {
// Not owned here; each drawing call loads it once.
std::atomic<ITextPainter*> g_painter{nullptr};
}

void InstallTextPainter(ITextPainter* painter) {
    g_painter = painter;
}

ITextPainter* InstalledTextPainter() {
    return g_painter.load();
}

bool PaintTexts(std::uint8_t* bits, int pitch, int width, int height, const std::vector<TextItem>& items) {
    ITextPainter* painter = g_painter.load();
    if (painter == nullptr || items.empty() || bits == nullptr || width <= 0 || height <= 0) return false;
    painter->Draw(bits, pitch, width, height, items);
    return true;
}

}  // namespace vembra
