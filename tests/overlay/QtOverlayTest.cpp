// The Qt painter draws the overlay into the played picture itself: red text pixels appear
// where the speed line is, and nowhere near them without the vehicle font.

#include <gtest/gtest.h>

#include "OverlayRig.h"
#include "platform/qt/QtTextPainter.h"

namespace vembra {
namespace {

struct Box {
    int left, top, right, bottom;
};

// Pixels that are plainly red (the overlay's 0x0000FF) inside the box.
int RedPixels(const std::vector<std::uint8_t>& bgra, int width, const Box& b) {
    int n = 0;
    for (int y = b.top; y < b.bottom; ++y) {
        for (int x = b.left; x < b.right; ++x) {
            const std::uint8_t* p = &bgra[(static_cast<std::size_t>(y) * width + x) * 4];
            if (p[2] > 180 && p[1] < 80 && p[0] < 80) ++n;
        }
    }
    return n;
}

TEST(QtOverlay, PlayedPictureCarriesTheRedSpeedLine) {
    ASSERT_TRUE(InstallQtTextPainter());
    const Box speedLine{320 - 190, 10, 320, 10 + 16};
    {
        test::OverlayRig rig;
        IbpSetOverlayFont(rig.engine.get(), -190, 10, 255, 14, "Arial");
        ASSERT_TRUE(rig.PlayUntilEngineData());
        int w = 0, h = 0;
        const auto bgra = rig.BackBuffer(&w, &h);
        ASSERT_EQ(w, 320);
        ASSERT_EQ(h, 240);
        EXPECT_GT(RedPixels(bgra, w, speedLine), 40);
    }
    {
        // The same picture without the vehicle font: the simulator draws no red there.
        test::OverlayRig rig;
        ASSERT_TRUE(rig.PlayUntilEngineData());
        int w = 0, h = 0;
        const auto bgra = rig.BackBuffer(&w, &h);
        ASSERT_EQ(w, 320);
        EXPECT_LT(RedPixels(bgra, w, speedLine), 5);
    }
    InstallTextPainter(nullptr);
}

}  // namespace
}  // namespace vembra
