/*
 * Checks how CDigiStatic turns text into display cells and how it paints them. Each case sets a
 * style, assigns text, and compares every cell's width, segment count and lit mask against a
 * table. Further tests cover the style bits and the pixels drawn for lit and unlit segments.
 */
#include <gtest/gtest.h>

#include <QImage>

#include "controls/DigiStatic.h"
#include "controls/Skin.h"

namespace vembra::ui {
namespace {

struct Shown {
    int cellWidth;
    int segments;
    std::uint16_t mask;
};

std::vector<Shown> Show(CDigiStatic& d) {
    std::vector<Shown> out;
    // Snapshots each character cell in display order, so that one comparison covers the width, the
    // segment count and the mask of each cell.
    for (const auto& c : d.Characters()) out.push_back({c->CellWidth(), c->SegmentCount(), c->Mask()});
    return out;
}

TEST(DigiStatic, CharactersTakeTheirKindMaskAndCellWidth) {
    struct Case {
        const char* text;
        std::uint32_t addStyle;
        std::vector<std::tuple<int, int, int>> expected;  // cell width, segment count, mask
    };
    const Case cases[] = {
        {"000", 0, {{49, 7, 0x77}, {49, 7, 0x77}, {49, 7, 0x77}}},
        {"12:3", 0, {{49, 7, 0x24}, {49, 7, 0x5D}, {18, 3, 0x03}, {49, 7, 0x6D}}},
        {"x  1",
         0x02,
         {{49, 14, 0x001E}, {49, 14, 0}, {49, 14, 0}, {49, 14, 0x1800}}},  // lower case is raised
        {"7.-", 0, {{49, 7, 0x25}, {18, 3, 0x04}, {49, 7, 0x08}}},
        {"a#b", 0, {{49, 14, 0x3BC0}, {49, 14, 0x3CA1}}},  // the number sign takes no cell
        {"(*)+/\\'",
         0,
         {{49, 14, 0x14},
          {49, 14, 0xFF},
          {49, 14, 0x0A},
          {49, 14, 0xE1},
          {49, 14, 0x0C},
          {49, 14, 0x12},
          {49, 14, 0x01}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        CDigiStatic d;
        // Removes nothing and adds the case's style. With 0 the default style stays; with 0x02
        // every cell of "x  1", spaces included, reports 14 segments.
        d.ModifyDigiStyle(0, c.addStyle);
        d.SetText(c.text);
        const auto got = Show(d);
        // Stops the case before the loop could index past the shorter vector.
        ASSERT_EQ(got.size(), c.expected.size());
        for (size_t i = 0; i < got.size(); ++i) {
            EXPECT_EQ(got[i].cellWidth, std::get<0>(c.expected[i])) << i;
            EXPECT_EQ(got[i].segments, std::get<1>(c.expected[i])) << i;
            EXPECT_EQ(got[i].mask, std::get<2>(c.expected[i])) << i;
        }
    }
}

TEST(DigiStatic, QuestionMarkShowsTheWindowText) {
    CDigiStatic d;
    d.SetWindowText("42");
    ASSERT_EQ(d.Characters().size(), 2u);
    EXPECT_EQ(d.Characters()[0]->Mask(), 0x2E);
}

TEST(DigiStatic, ModifyStyleWithTheSameBitOnBothSidesIsRefused) {
    CDigiStatic d;
    EXPECT_EQ(d.Style(), 0x14u);
    // Removing and adding the same bit is refused, and the style stays 0x14.
    EXPECT_FALSE(d.ModifyDigiStyle(0x08, 0x08));
    EXPECT_EQ(d.Style(), 0x14u);
    // 0x14 with 0x10 removed is 0x04; adding 0x0A gives 0x0E.
    EXPECT_TRUE(d.ModifyDigiStyle(0x10, 0x0A));
    EXPECT_EQ(d.Style(), 0x0Eu);
}

TEST(DigiStatic, ZerosLightTheirFrameAndLeaveTheMiddleUnlitOrUndrawn) {
    // At 147 x 83 pixels each unit is one pixel: the middle bar of the first zero is at
    // (24, 41), the top bar at (24, 6).
    for (const bool hide : {false, true}) {
        SCOPED_TRACE(hide);
        CDigiStatic d;
        // The colour values put red in the low byte: 0x0000FF is expected back as QColor(255, 0,
        // 0).
        d.SetColours(0x0000FF, 0x00FF00);  // unlit red, lit green
        d.SetBackgroundColour(0x000000);
        // On the second pass unlit segments are not painted, so the middle bar shows the black
        // background instead of red.
        if (hide) d.ModifyDigiStyle(0, CDigiStatic::kHideUnlit);
        d.SetText("000");
        // 147 is three cells of 49, so the second zero's middle bar sits 49 pixels to the right of
        // the first one's.
        d.resize(147, 83);
        const QImage img = d.grab().toImage();
        EXPECT_EQ(img.pixelColor(24, 6), QColor(0, 255, 0));
        EXPECT_EQ(img.pixelColor(8, 24), QColor(0, 255, 0));
        EXPECT_EQ(img.pixelColor(24, 41), hide ? QColor(0, 0, 0) : QColor(255, 0, 0));
        EXPECT_EQ(img.pixelColor(49 + 24, 41), hide ? QColor(0, 0, 0) : QColor(255, 0, 0));
    }
}

}  // namespace
}  // namespace vembra::ui
