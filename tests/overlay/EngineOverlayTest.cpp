// The engine draws the overlay onto every picture a channel decoder converts, through the
// installed text painter: a recording painter collects what would be painted.

#include <gtest/gtest.h>

#include <algorithm>
#include <mutex>

#include "OverlayRig.h"
#include "app/SettingsStore.h"
#include "engine/OverlaySettingsFile.h"
#include "support/TempDir.h"

namespace vembra {
namespace {

class RecordingPainter : public ITextPainter {
public:
    RecordingPainter() { InstallTextPainter(this); }
    ~RecordingPainter() override { InstallTextPainter(nullptr); }
    void Draw(std::uint8_t*, int, int width, int height, const std::vector<TextItem>& items) override {
        std::lock_guard lock(m_lock);
        for (const TextItem& i : items) m_items.push_back(i);
        m_width = width;
        m_height = height;
    }
    std::vector<TextItem> Items() const {
        std::lock_guard lock(m_lock);
        return m_items;
    }
    const TextItem* Find(const std::string& start) const {
        std::lock_guard lock(m_lock);
        for (const TextItem& i : m_items)
            if (i.text.rfind(start, 0) == 0) return &i;
        return nullptr;
    }

private:
    mutable std::mutex m_lock;
    std::vector<TextItem> m_items;
    int m_width = 0, m_height = 0;
};

CSettingsStore SettingsFile(const test::TempDir& dir, const std::string& text) {
    dir.WriteFile("Config.ini", text);
    return CSettingsStore(dir / "Config.ini", dir.Path().string() + "/", [](std::string_view) { return ""; });
}

TEST(EngineOverlay, SettingsFileDecidesTheVehicleLinesDrawnOnThePictures) {
    test::TempDir dir;
    const CSettingsStore settings = SettingsFile(dir, "[Config]\nSetEDR_Speed=1\nSetEDR_Temperature=1\n");
    RecordingPainter painter;
    test::OverlayRig rig;
    ApplyOverlaySettings(rig.engine.get(), settings);
    ASSERT_TRUE(rig.PlayUntilEngineData());
    const TextItem* speed = painter.Find("Speed: ");
    ASSERT_NE(speed, nullptr);
    EXPECT_NE(speed->text.find(" Mile/h"), std::string::npos) << speed->text;
    EXPECT_EQ(speed->x, 320 - 190);
    EXPECT_EQ(speed->y, 10);
    EXPECT_EQ(speed->colour, 255u);
    EXPECT_EQ(speed->font, (TextFont{"Arial", 14, 900}));
    const TextItem* temperature = painter.Find("Engine Temperature: ");
    ASSERT_NE(temperature, nullptr);
    EXPECT_EQ(temperature->text.back(), 'F');
    EXPECT_EQ(temperature->y, 10 + 4 * 20);
    // Diagnostic lines are off by default; the queue counts are kept all the same.
    EXPECT_EQ(painter.Find("fps: "), nullptr);
    // The reader runs far ahead of ten pictures a second: the last drawn picture had more
    // pictures queued behind it.
    EXPECT_GT(rig.engine->QueueCounts(0)[0], 0);
}

TEST(EngineOverlay, WithoutTheVehicleFontTimingLinesAndSpeedLabelOnly) {
    test::TempDir dir;
    const CSettingsStore settings = SettingsFile(dir, "[Config]\nShowEDR=0\nShowOSDTime=1\n");
    RecordingPainter painter;
    test::OverlayRig rig;
    ApplyOverlaySettings(rig.engine.get(), settings);
    IbpSetSpeed(rig.engine.get(), 0.5);
    ASSERT_TRUE(rig.PlayUntilEngineData());
    EXPECT_EQ(painter.Find("Speed: "), nullptr);
    const TextItem* fps = painter.Find("fps: ");
    ASSERT_NE(fps, nullptr);
    EXPECT_EQ(fps->x, 10);
    EXPECT_EQ(fps->y, 124);
    EXPECT_NE(painter.Find("video: q = "), nullptr);
    const TextItem* label = painter.Find("1/2x");
    ASSERT_NE(label, nullptr);
    // A picture smaller than 640 x 480: 30 in from the left, 38 up from the bottom.
    EXPECT_EQ(label->x, 30);
    EXPECT_EQ(label->y, 240 - 38);
}

}  // namespace
}  // namespace vembra
