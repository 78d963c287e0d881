/*
 * Computes two presentation rectangles: a centred letter-boxed destination that keeps the
 * picture's aspect ratio, and a source rectangle cut by crop margins.
 */
#include "pipeline/Renderer.h"

namespace vembra {

PixelRect KeepRatioRect(int w, int h, int pw, int ph) {
    PixelRect r{0, 0, w, h};
    if (w <= 0 || h <= 0 || pw <= 0 || ph <= 0) return r;
    // Compares h/w with ph/pw. For example, a 1000x1000 client with a 1600x900 picture gives a
    // ratio of 1.78, 562 shown rows and a margin of 219, so the rows run 219..781.
    const double ratio = (static_cast<double>(h) * pw) / (static_cast<double>(w) * ph);
    if (ratio > 1.0) {
        // The window is taller than the picture: bars above and below.
        const int shown = static_cast<int>(static_cast<long long>(w) * ph / pw);
        const int margin = (h - shown) / 2;
        r.top += margin;
        r.bottom -= margin;
    } else {
        const int shown = static_cast<int>(static_cast<long long>(h) * pw / ph);
        const int margin = (w - shown) / 2;
        r.left += margin;
        r.right -= margin;
    }
    return r;
}

PixelRect CropRect(const int crop[4], int pw, int ph) {
    return PixelRect{crop[0], crop[1], crop[2] + pw, crop[3] + ph};
}

}  // namespace vembra
