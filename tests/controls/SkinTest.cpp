/*
 * Checks the skin bitmap library against its own entry table and against the bitmap numbers the
 * main window uses. Each entry's pixmap must have the entry's height and one frame of the entry's
 * width for each state it stores. A rendered button strip must draw each state differently and end
 * in a mask frame.
 */
#include <gtest/gtest.h>

#include <set>

#include "controls/Skin.h"
#include "ui/SizeModes.h"

namespace vembra::ui {
namespace {

TEST(Skin, EveryNumberRendersAsAStripOfWholeFrames) {
    std::set<int> seen;
    for (const SkinEntry& e : SkinLibrary::Entries()) {
        SCOPED_TRACE(e.id);
        // insert reports false for an id already in the set, which catches duplicate numbers.
        EXPECT_TRUE(seen.insert(e.id).second) << "number used twice";
        const QPixmap pm = SkinLibrary::Instance().Bitmap(e.id);
        ASSERT_FALSE(pm.isNull());
        EXPECT_EQ(pm.height(), e.height);
        const bool strip = e.kind == SkinKind::Button || e.kind == SkinKind::Track ||
                           e.kind == SkinKind::MarkTrack || e.kind == SkinKind::Level;
        // Buttons, tracks, mark tracks and levels hold their frames side by side; a mask adds
        // frames, so the width is the entry width times kFramesWithMask or kFramesWithoutMask.
        const int frames = !strip ? 1 : (e.mask ? kFramesWithMask : kFramesWithoutMask);
        EXPECT_EQ(pm.width(), e.width * frames);
    }
    EXPECT_TRUE(SkinLibrary::Instance().Bitmap(99999).isNull());
}

TEST(Skin, TheMainWindowsNumbersAreAllInTheSkin) {
    auto has = [](int id) { return SkinLibrary::Find(id) != nullptr; };
    // Every bitmap number the main window uses must be found, in every size mode.
    for (int m = 0; m < kSizeModeCount; ++m) {
        SCOPED_TRACE(m);
        for (const auto& b : kTransportButtons) EXPECT_TRUE(has(b.bitmaps[m])) << b.name;
        for (const auto& b : kToolButtons) EXPECT_TRUE(has(b.bitmaps[m])) << b.name;
        for (const auto& b : kWindowButtons) EXPECT_TRUE(has(b.bitmaps[m])) << b.name;
        const MainSkin& s = kMainSkins[m];
        for (int id :
             {s.background, s.backgroundNoMark, s.mask, s.maskNoMark, kPositionTrack[m], kVolumeTrack[m],
              kSpeedTrack[m], kMarkTrack[m], kSliderThumb[m], kLevelChannel[m], kLevelActive[m],
              kGsensorGrid[m], kGauge[m], UnitImage(0, m), UnitImage(1, m), UnitImage(2, m)})
            EXPECT_TRUE(has(id)) << id;
        // Transport buttons have the mode's button size.
        const int heights[] = {32, 24, 17};
        // Only the first transport button is checked, against the height the mode expects.
        EXPECT_EQ(SkinLibrary::Find(kTransportButtons[0].bitmaps[m])->height, heights[m]);
    }
}

TEST(Skin, StatesAreDrawnDifferentlyAndTheMaskFrameIsBlackInsideWhiteOutside) {
    const QImage strip = SkinLibrary::RenderButtonStrip("play", 50, 30, true);
    // 250 pixels are five frames of 50: four states, then the mask frame starting at x 200.
    ASSERT_EQ(strip.width(), 250);
    const QPoint centre(25, 15);
    std::set<QRgb> centres;
    // Samples the centre of each of the four state frames; four distinct colours mean no two
    // states look alike.
    for (int f = 0; f < 4; ++f) centres.insert(strip.pixel(centre + QPoint(f * 50, 0)));
    EXPECT_EQ(centres.size(), 4u);  // the icon's colour differs per state
    EXPECT_EQ(strip.pixelColor(200 + 25, 15), QColor(Qt::black));
    EXPECT_EQ(strip.pixelColor(200 + 0, 0), QColor(Qt::white));  // rounded corner
}

}  // namespace
}  // namespace vembra::ui
