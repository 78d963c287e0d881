// The overlay's texts, fonts, colours and positions, decided without any painter.

#include <gtest/gtest.h>

#include "vehicle/Overlay.h"

namespace vembra {
namespace {

// Fixed values chosen so that each VehicleLines line can be checked as text: 1709 RPM, 71% load,
// 14.2 V and 67% throttle; only speed, temperature and status vary per test.
EngineData Record(int speed, int temperature, int status = 0) {
    EngineData e;
    e.frameTime = 1468570325;
    e.speed = speed;
    e.engineSpeed = 1709;
    e.engineLoad = 71;
    e.batteryVolts = 14.2;
    e.temperature = temperature;
    e.throttle = 67;
    e.status = status;
    return e;
}

// Default speed 1.0 is normal play, which draws no speed label.
OverlayFrame Picture(int w, int h, const EngineData& engine, double speed = 1.0) {
    OverlayFrame f;
    f.width = w;
    f.height = h;
    f.engine = engine;
    f.speed = speed;
    return f;
}

std::vector<std::string> Texts(const std::vector<TextItem>& items) {
    std::vector<std::string> out;
    for (const TextItem& i : items) out.push_back(i.text);
    return out;
}

// Unit index 1 gives miles: 60 km/h becomes 37.3 Mile/h. Index 2 gives knots: 60 becomes 32.4. The
// true flag turns 90 C into 90 * 9 / 5 + 32 = 194 F.
TEST(Overlay, VehicleLinesWithUnits) {
    const auto miles = VehicleLines(Record(60, 90), 1, false);
    ASSERT_EQ(miles.size(), 6u);
    EXPECT_EQ(miles[0], "Speed: 37.3 Mile/h");
    EXPECT_EQ(miles[1], "RPM: 1709");
    EXPECT_EQ(miles[2], "Engine Loading: 71%");
    EXPECT_EQ(miles[3], "Battery Voltage: 14.2 V");
    EXPECT_EQ(miles[4], "Engine Temperature: 90 C");
    EXPECT_EQ(miles[5], "Throttle Position: 67%");
    // Status 0x80 adds an "Emergency Braking" line after the six value lines.
    const auto knots = VehicleLines(Record(60, 90, 0x80), 2, true);
    EXPECT_EQ(knots[0], "Speed: 32.4 Knot");
    EXPECT_EQ(knots[4], "Engine Temperature: 194 F");
    EXPECT_EQ(knots.back(), "Emergency Braking");
    // An index outside the unit table falls back to km/h rather than reading past it.
    EXPECT_EQ(VehicleLines(Record(60, 90), 7, false)[0], "Speed: 60.0 Km/h");
    // A default EngineData gives no lines at all, whatever the units.
    EXPECT_TRUE(VehicleLines(EngineData{}, 0, false).empty());
}

TEST(Overlay, VehicleLinesFromTheEdgesGoUpFromTheBottom) {
    OverlayConfig config;
    config.vehicleLines = true;
    // Negative offsets count from the right and bottom edges: x = 1280 - 190 = 1090 and the first
    // line's y = 720 - 100 = 620.
    config.left = -190;
    config.top = -100;
    config.colour = 0x00FF00;
    const auto items = BuildOverlay(config, Picture(1280, 720, Record(60, 90)));
    ASSERT_EQ(items.size(), 6u);
    for (std::size_t i = 0; i < items.size(); ++i) {
        EXPECT_EQ(items[i].x, 1090);
        // From the bottom the lines stack upward 20 pixels apart: 620, 600, ... 520 for the sixth.
        EXPECT_EQ(items[i].y, 620 - 20 * static_cast<int>(i));
        EXPECT_EQ(items[i].colour, 0x00FF00u);
        EXPECT_EQ(items[i].font, (TextFont{"Arial", 14, 900}));
    }
    config.left = 10;
    config.top = 10;
    const auto down = BuildOverlay(config, Picture(1280, 720, Record(60, 90)));
    EXPECT_EQ(down[1].x, 10);
    EXPECT_EQ(down[1].y, 30);
    // Without the vehicle font there are no vehicle lines.
    config.vehicleLines = false;
    EXPECT_TRUE(BuildOverlay(config, Picture(1280, 720, Record(60, 90))).empty());
}

TEST(Overlay, WithoutARecordDiagnosticsAndSpeedLabelStillAppear) {
    OverlayConfig config;
    config.vehicleLines = true;
    config.timingLines = true;
    config.soundLines = true;
    // EngineData{} has no record, so the vehicle lines drop out, and speed 0.25 brings the "1/4x"
    // label.
    OverlayFrame frame = Picture(1280, 720, EngineData{}, 0.25);
    frame.diag.pts = 123456789;
    frame.diag.apts = 123400000;
    frame.diag.fps = 25;
    frame.diag.kbps = 1024;
    frame.diag.gop = 24;
    frame.diag.videoCount = 3;
    frame.diag.videoKB = 120;
    frame.diag.syncMs = -12;
    frame.diag.soundLead = 480;
    const auto items = BuildOverlay(config, frame);
    // The audio line shows zeros because no audio counts were set; the label comes after the six
    // diagnostic lines.
    EXPECT_EQ(Texts(items), (std::vector<std::string>{
                                " pts = 123456789 Apts =123400000", "fps: 25, bps: 1024 kbps, P/I: 24",
                                "video: q =  3, c =  120 KB", "audio: q =  0, c =    0 KB",
                                "music Synchronous: -12 ms ", "m_musicWait : 480 ", "1/4x"}));
    // Diagnostic lines are 24 pixels apart from y = 100, at x = 10, in size 24, weight 400, with
    // no family named.
    for (std::size_t i = 0; i < 6; ++i) {
        EXPECT_EQ(items[i].x, 10);
        EXPECT_EQ(items[i].y, 100 + 24 * static_cast<int>(i));
        EXPECT_EQ(items[i].font, (TextFont{"", 24, 400}));
    }
    // The label near the lower left corner, in red, in the diagnostic font.
    EXPECT_EQ(items.back().x, 42);
    EXPECT_EQ(items.back().y, 688);
    // 255 is the same red value QtOverlayTest looks for as 0x0000FF.
    EXPECT_EQ(items.back().colour, 255u);
    // A small picture, cropped: the label moves with the crop and further up.
    frame.width = 320;
    frame.height = 240;
    // Crop of 8 on the left and -16 at the bottom; with the picture now 320x240 the label lands at
    // x 38 and y 186.
    frame.crop = {8, 0, 0, -16};
    config = OverlayConfig{};
    const auto small = BuildOverlay(config, frame);
    // A default OverlayConfig turns off all text lines, so only the speed label is left.
    ASSERT_EQ(small.size(), 1u);
    EXPECT_EQ(small[0].x, 38);
    EXPECT_EQ(small[0].y, 240 - 16 - 38);
    // At normal speed nothing at all.
    EXPECT_TRUE(BuildOverlay(config, Picture(1280, 720, EngineData{}, 1.0)).empty());
}

// Normal speed, 1.1, -1.1 and 0 give no label; whole speeds read "Nx", including -1, and fractions
// read "1/Nx" with the sign kept, so 0.04166666 gives 1/24.
TEST(Overlay, SpeedLabels) {
    const std::vector<std::pair<double, std::string>> cases{{1.0, ""},
                                                            {1.1, ""},
                                                            {-1.1, ""},
                                                            {2, "2x"},
                                                            {16, "16x"},
                                                            {32, "32x"},
                                                            {-1, "-1x"},
                                                            {0.5, "1/2x"},
                                                            {0.25, "1/4x"},
                                                            {0.125, "1/8x"},
                                                            {0.04166666, "1/24x"},
                                                            {0.03125, "1/32x"},
                                                            {-2, "-2x"},
                                                            {-0.5, "-1/2x"},
                                                            {0, ""}};
    // Streaming the speed into the failure message shows which case failed.
    for (const auto& [speed, label] : cases) EXPECT_EQ(SpeedLabel(speed), label) << speed;
}

}  // namespace
}  // namespace vembra
