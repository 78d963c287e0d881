/*
 * Tests the skinned push, check and radio buttons, the one-thumb and two-handle skinned sliders,
 * and the bitmap level slider. Each control is driven by Qt test events or by its setters. Each
 * control's parent is a MessageLog, and the tests check the messages the control sends to it and
 * the values it reports. A value comes from the pointer's fraction of the control's extent times
 * the range, plus 0.5, truncated toward zero. Radio unchecking goes through posted events, so
 * those tests flush the event queue before checking.
 */
#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>
#include <QTest>

#include "MessageLog.h"
#include "controls/BitmapSlider.h"
#include "controls/VxSkinButton.h"
#include "controls/VxSkinSldButton.h"

namespace vembra::ui {
namespace {

using test::Message;
using test::MessageLog;

// Returns a pixmap of one colour, used as a skin strip or a thumb where only the sizes matter.
QPixmap Solid(int w, int h, QColor c = Qt::gray) {
    QPixmap pm(w, h);
    pm.fill(c);
    return pm;
}

// The same 200-pixel strip gives 40-pixel frames (five frames) when the last flag is true, and
// 50-pixel frames (four frames) when it is false.
TEST(SkinButton, FrameWidthComesFromTheStripAndTheMaskFlag) {
    CVxSkinButton b;
    b.SetSkin(Solid(200, 30), false, -3, true);
    EXPECT_EQ(b.FrameWidth(), 40);
    EXPECT_EQ(b.FrameHeight(), 30);
    b.SetSkin(Solid(200, 30), false, 0, false);
    EXPECT_EQ(b.FrameWidth(), 50);
}

// Frames seen here: 0 at rest, 1 with the pointer over it, 2 when checked, 3 when disabled.
// Disabled wins over checked, and checked wins over hover.
TEST(SkinButton, FrameChoiceDisabledThenPressedOrCheckedThenHover) {
    MessageLog parent;
    CVxSkinButton check(&parent, CVxSkinButton::Kind::CheckBox);
    check.SetSkin(Solid(200, 30), false, 0, false);
    EXPECT_EQ(check.CurrentFrame(), 0);
    QEnterEvent enter(QPointF(1, 1), QPointF(1, 1), QPointF(1, 1));
    // The enter event is sent straight to the widget, so the hover frame shows with no real
    // pointer.
    QCoreApplication::sendEvent(&check, &enter);
    EXPECT_EQ(check.CurrentFrame(), 1);
    check.SetCheck(true);
    EXPECT_EQ(check.CurrentFrame(), 2);
    check.setEnabled(false);
    EXPECT_EQ(check.CurrentFrame(), 3);
}

TEST(SkinButton, PushNeverChecksAndARadioUnchecksTheOthersOfItsGroup) {
    MessageLog parent;
    CVxSkinButton push(&parent);
    // A plain push button ignores SetCheck and stays unchecked.
    push.SetCheck(true);
    EXPECT_FALSE(push.GetCheck());

    CVxSkinButton a(&parent, CVxSkinButton::Kind::Radio), b(&parent, CVxSkinButton::Kind::Radio);
    CVxSkinButton other(&parent, CVxSkinButton::Kind::Radio);
    // Puts other in group 7, away from a and b, so checking it must not affect them.
    other.SetGroup(7);
    for (auto* r : {&a, &b, &other}) r->SetSkin(Solid(200, 30), false, 0, false);
    a.SetCheck(true);
    other.SetCheck(true);
    // Flushes the posted events that unchecking relies on before the state is read.
    QCoreApplication::sendPostedEvents();
    EXPECT_TRUE(a.GetCheck());

    // Clicking b checks it; a unchecks itself on the posted 0x0500; another group is untouched.
    b.resize(50, 30);
    QTest::mouseClick(&b, Qt::LeftButton, {}, QPoint(10, 10));
    QCoreApplication::sendPostedEvents();
    EXPECT_TRUE(b.GetCheck());
    EXPECT_FALSE(a.GetCheck());
    EXPECT_TRUE(other.GetCheck());

    // A check box toggles on click and on the space key.
    CVxSkinButton box(&parent, CVxSkinButton::Kind::CheckBox);
    box.resize(50, 30);
    QTest::mouseClick(&box, Qt::LeftButton, {}, QPoint(5, 5));
    EXPECT_TRUE(box.GetCheck());
    QTest::keyClick(&box, Qt::Key_Space);
    EXPECT_FALSE(box.GetCheck());
}

// The slider is 100 pixels wide, so one pixel is one percent. Slider number 3 comes back as the
// second field of every message it sends.
struct SliderFixture : ::testing::Test {
    MessageLog parent;
    CVxSkinSldButton slider{&parent};
    SliderFixture() {
        slider.SetSkin(Solid(400, 20), false, 0, false);
        slider.SetThumb(Solid(10, 20, Qt::white));
        slider.setGeometry(0, 0, 100, 20);
        slider.SetSliderNumber(3);
    }
};

TEST_F(SliderFixture, PointerAt40PercentOfRange0To12GivesFive) {
    slider.SetRange(0, 12);
    QTest::mousePress(&slider, Qt::LeftButton, {}, QPoint(40, 10));
    QTest::mouseRelease(&slider, Qt::LeftButton, {}, QPoint(40, 10));
    // The press posts 0x0C00 and the release posts 0x0C01, each with the slider number and the
    // value.
    EXPECT_EQ(slider.GetValue(), 5);  // trunc(12 * 0.4 + 0.5)
    const std::vector<Message> expected = {{0x0C00, 3, 5}, {0x0C01, 3, 5}};
    EXPECT_EQ(parent.Take(), expected);

    // Upright, the fraction counts from the bottom: 40 % of the height is y = 60 of 100.
    slider.SetVertical(true);
    slider.setGeometry(0, 0, 20, 100);
    // With height 100, y = 60 is 40 pixels above the bottom: 12 × 0.4 + 0.5 = 5.3, which gives 5.
    QTest::mousePress(&slider, Qt::LeftButton, {}, QPoint(10, 60));
    EXPECT_EQ(slider.GetValue(), 5);
    QTest::mouseRelease(&slider, Qt::LeftButton, {}, QPoint(10, 60));
}

TEST_F(SliderFixture, DraggingPastTheLeftEndReportsNegativeValuesWhileTheThumbStaysAtTheEnd) {
    slider.SetRange(0, 100);
    // Pressing at x = 10 in range 0..100 gives value 10. The left button is held through the move
    // that follows.
    QTest::mousePress(&slider, Qt::LeftButton, {}, QPoint(10, 10));
    QMouseEvent move(QEvent::MouseMove, QPointF(-30, 10), QPointF(-30, 10), Qt::NoButton, Qt::LeftButton, {});
    QCoreApplication::sendEvent(&slider, &move);
    const auto& got = parent.Take();
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[0], (Message{0x0C00, 3, 10}));
    // A move while held posts 0x0C02. The value is not clamped, so it can go below the range
    // minimum.
    EXPECT_EQ(got[1], (Message{0x0C02, 3, -29}));  // trunc(-30 + 0.5)
    // The same position again changes nothing and posts nothing.
    QCoreApplication::sendEvent(&slider, &move);
    EXPECT_EQ(parent.Take().size(), 2u);
    slider.grab();  // paint: the thumb is held at the left end
    // Painting clamps only the thumb's drawn position, not the reported value.
    EXPECT_EQ(slider.ThumbPosition(), 0);
}

// Link forwards range, value and slider number to the other slider. That slider is 200 pixels
// wide, so it computes its own fraction from its own width.
TEST_F(SliderFixture, SettingsGoToTheLinkedSliderToo) {
    MessageLog otherParent;
    CVxSkinSldButton other(&otherParent);
    other.setGeometry(0, 0, 200, 20);
    slider.Link(&other);
    slider.SetRange(10, 20);
    slider.SetValue(15);
    slider.SetSliderNumber(9);
    EXPECT_EQ(other.GetMin(), 10);
    EXPECT_EQ(other.GetMax(), 20);
    EXPECT_EQ(other.GetValue(), 15);
    EXPECT_EQ(other.SliderNumber(), 9);
    // 15 in 10..20 is half the range, whatever the width.
    EXPECT_DOUBLE_EQ(other.Fraction(), 0.5);
    // An empty range puts the value at the start rather than dividing by zero.
    slider.SetRange(5, 5);
    slider.SetValue(5);
    EXPECT_EQ(slider.Fraction(), 0.0);
}

// The bar is 110 pixels wide with 10-pixel thumbs, so a handle at the maximum sits at x = 100. It
// sends messages with slider number 5.
struct MarkBarFixture : ::testing::Test {
    MessageLog parent;
    CVxSkinSldButton2 bar{&parent};
    MarkBarFixture() {
        bar.SetSkin(Solid(400, 20), false, 0, false);
        bar.SetThumb(0, Solid(10, 16, Qt::red));
        bar.SetThumb(1, Solid(10, 16, Qt::blue));
        bar.setGeometry(0, 0, 110, 20);
        bar.SetSliderNumber(5);
    }
};

TEST_F(MarkBarFixture, RangePutsTheHandlesOnItsEndsAndAnEmptyRangeIgnoresValues) {
    bar.SetRange(10, 20);
    EXPECT_EQ(bar.GetHandleValue(0), 10);
    EXPECT_EQ(bar.GetHandleValue(1), 20);
    EXPECT_EQ(bar.HandleX(0), 0);
    EXPECT_EQ(bar.HandleX(1), 100);  // width - thumb width

    bar.SetRange(7, 7);
    bar.SetHandleValue(0, 3);
    bar.SetHandleValue(1, 9);
    // With an empty range, each SetHandleValue is dropped and the handles stay at 7.
    EXPECT_EQ(bar.GetHandleValue(0), 7);  // clamped, never set
    EXPECT_EQ(bar.GetHandleValue(1), 7);
}

TEST_F(MarkBarFixture, HandlesMayNotCrossAndTheOneTheProgramSetLastWins) {
    struct Case {
        int firstHandle, firstValue, secondHandle, secondValue;
        int expected0, expected1;
    };
    const Case cases[] = {
        {1, 12, 0, 18, 18, 18},  // handle 0 set last: handle 1 is pushed to it
        {0, 18, 1, 12, 12, 12},  // handle 1 set last: handle 0 is pulled back to it
        {0, 12, 1, 18, 12, 18},  // in order: nothing moves
    };
    // Each case starts again from SetRange(10, 20), which puts the handles back on the ends before
    // the two settings.
    for (const auto& c : cases) {
        bar.SetRange(10, 20);
        bar.SetHandleValue(c.firstHandle, c.firstValue);
        bar.SetHandleValue(c.secondHandle, c.secondValue);
        // The rule runs on every move, with or without a button held.
        QMouseEvent move(QEvent::MouseMove, QPointF(55, 10), QPointF(55, 10), Qt::NoButton, Qt::NoButton, {});
        QCoreApplication::sendEvent(&bar, &move);
        EXPECT_EQ(bar.GetHandleValue(0), c.expected0);
        EXPECT_EQ(bar.GetHandleValue(1), c.expected1);
    }
}

TEST_F(MarkBarFixture, PressAndReleaseMoveTheNearestHandleAndReportIt) {
    bar.SetRange(0, 100);
    QTest::mousePress(&bar, Qt::LeftButton, {}, QPoint(88, 10));  // nearer handle 1
    QTest::mouseRelease(&bar, Qt::LeftButton, {}, QPoint(88, 10));
    // 100 × 88 / 110 = 80, plus 0.5 is 80.5, which truncates to 80. Handle 0 at x = 0 is farther
    // from 88 than handle 1 at x = 100, so handle 1 moves.
    EXPECT_EQ(bar.GetHandleValue(1), 80);  // trunc(100 * 88 / 110 + 0.5)
    EXPECT_EQ(bar.GetHandleValue(0), 0);
    const std::vector<Message> expected = {{0x0C00, 5, 80}, {0x0C01, 5, 80}};
    EXPECT_EQ(parent.Take(), expected);
}

TEST(BitmapSlider, DragToTheFarRightOfALevelSliderPosts27) {
    MessageLog parent;
    // 1601 is the control id the slider puts into the second field of its messages.
    CBitmapSlider level(&parent, 1601);
    ASSERT_TRUE(level.SetChannel(2133, 2130));
    // An unknown bitmap id makes SetChannel fail. The call after it sets the valid bitmaps again
    // before the slider is used.
    EXPECT_FALSE(level.SetChannel(99999, 0));  // missing bitmap
    ASSERT_TRUE(level.SetChannel(2133, 2130));
    level.setGeometry(0, 0, 120, 24);
    level.SetRange(0, 27);
    level.SetPos(13);
    QTest::mousePress(&level, Qt::LeftButton, {}, QPoint(60, 10));
    // A move far past the 120-pixel width clamps the position at the range maximum of 27.
    QMouseEvent move(QEvent::MouseMove, QPointF(500, 10), QPointF(500, 10), Qt::NoButton, Qt::LeftButton, {});
    QCoreApplication::sendEvent(&level, &move);
    QTest::mouseRelease(&level, Qt::LeftButton, {}, QPoint(500, 10));
    const auto& got = parent.Take();
    ASSERT_GE(got.size(), 2u);
    // Only the last two messages are checked: 0x28D1 from the last move and 0x28D2 from the
    // release, both carrying 27.
    EXPECT_EQ(got[got.size() - 2], (Message{0x28D1, 1601, 27}));
    EXPECT_EQ(got.back(), (Message{0x28D2, 1601, 27}));
    EXPECT_EQ(level.GetPos(), 27);

    // Positions are held in the range; a disabled slider ignores the mouse.
    level.SetPos(40);
    EXPECT_EQ(level.GetPos(), 27);
    // Once disabled, a press at the far left leaves the position at 27.
    level.Enable(false);
    QTest::mousePress(&level, Qt::LeftButton, {}, QPoint(0, 10));
    EXPECT_EQ(level.GetPos(), 27);
}

}  // namespace
}  // namespace vembra::ui
