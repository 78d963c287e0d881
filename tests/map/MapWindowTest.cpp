// The map in the main window: positions of a playing recording drawn live, and track mode,
// where the transport replays a trip log on the map.
#include <gtest/gtest.h>
#include <unistd.h>

#include <QAbstractButton>
#include <QImage>
#include <QJsonArray>
#include <QTest>
#include <filesystem>
#include <memory>

#include "MapSupport.h"
#include "app/SettingsKeys.h"
#include "app/SettingsStore.h"
#include "controls/VxSkinSldButton.h"
#include "map/CMapDlg.h"
#include "platform/NullSoundDevice.h"
#include "support/TempDir.h"
#include "ui/CalendarPanel.h"
#include "ui/MainDlg.h"
#include "ui/SmallPanels.h"

namespace vembra::ui {
namespace {

using test::PageState;
using test::RunCommand;
using test::ShellQuote;
using test::WaitFor;

struct Rig {
    Rig() {
        settings = std::make_unique<CSettingsStore>(dir / "Config.ini", dir.Path().string() + "/");
        settings->Write(cfg::kMapTileUrl, "none");
        MainDlgSetup setup;
        setup.screen = {1024, 600};
        setup.sounds = &sounds;
        window = std::make_unique<CMainDlg>(*settings, setup);
        window->SetMessageReceiver([this](const QString& m) { messages << m; });
        window->show();
    }
    void Press(int id) {
        auto* b = window->findChild<QAbstractButton*>(QString::number(id), Qt::FindDirectChildrenOnly);
        ASSERT_NE(b, nullptr) << id;
        QTest::mouseClick(b, Qt::LeftButton);
    }
    test::TempDir dir;
    NullSoundDeviceFactory sounds;
    std::unique_ptr<CSettingsStore> settings;
    std::unique_ptr<CMainDlg> window;
    QStringList messages;
};

TEST(MapWindow, APlayingRecordingDrawsItsTrackAfterTheFirstFivePositions) {
    Rig rig;
    const std::string card = (rig.dir / "drive.sd").string();
    std::string out, err;
    ASSERT_EQ(RunCommand(std::string(VEMBRA_BIN_DIR) + "/vembra2 mkcard " + ShellQuote(card) +
                             " --minutes 1 --channels 2",
                         &out, &err),
              0)
        << err;
    ASSERT_TRUE(rig.window->OpenSourcePath(QString::fromStdString(card)));
    // Layout 4 hides the map until "Map" asks for it; a second press hides it again.
    CMapDlg* map = rig.window->Map();
    EXPECT_FALSE(map->isVisible());
    rig.Press(1032);
    EXPECT_TRUE(map->isVisible());
    rig.Press(1032);
    EXPECT_FALSE(map->isVisible());
    rig.Press(1032);

    ASSERT_TRUE(rig.window->PlayRowAt(0));
    ASSERT_TRUE(WaitFor([&] { return map->PageLoaded(); }));
    ASSERT_TRUE(
        WaitFor([&] { return PageState(*map)["path"].toArray().size() >= 3; }, std::chrono::seconds(20)));
    EXPECT_EQ(map->PointsSinceReset(), 5);
    // The path follows the recorded positions, stamped with the records' times.
    const QJsonArray segments = PageState(*map)["segments"].toArray();
    ASSERT_FALSE(segments.isEmpty());
    EXPECT_GT(segments.last().toObject()["time"].toInt(), 1400000000);

    // Stop resets the map: its path goes.
    rig.Press(1024);
    EXPECT_TRUE(PageState(*map)["path"].toArray().isEmpty());
}

TEST(MapWindow, TrackModeReplaysTheTripLogWithTheTransport) {
    Rig rig;
    std::string sql = "CREATE TABLE q73_log (";
    for (int c = 0; c < 32; ++c) sql += (c ? ",c" : "c") + std::to_string(c);
    sql += ");";
    for (int t = 0; t < 40; ++t) {
        char row[256];
        std::snprintf(row, sizeof row,
                      "INSERT INTO q73_log VALUES('D','V','R','2016071508%02d%02d000','0','0',"
                      "'$GPRMC,08%02d%02d,A,2400.%04d,N,12030.0000,E,010.0,000.0,150716,,,A*6A',18,0,0",
                      t / 60, t % 60, t / 60, t % 60, t * 10);
        sql += row;
        for (int c = 10; c < 32; ++c) sql += ",'0'";
        sql += ");";
    }
    const std::string log = (rig.dir / "trip.log").string();
    std::string out, err;
    ASSERT_EQ(RunCommand("sqlite3 " + ShellQuote(log) + " " + ShellQuote(sql), &out, &err), 0) << err;
    ASSERT_TRUE(rig.window->LoadTripLog(QString::fromStdString(log)));
    ASSERT_TRUE(rig.window->TrackMode());
    CMapDlg* map = rig.window->Map();
    ASSERT_TRUE(map->isVisible());
    ASSERT_TRUE(WaitFor([&] { return map->PageLoaded(); }));

    rig.window->SetSpeedIndex(12);  // 32x: 6 ms a point
    rig.Press(1025);                // Play: the replay runs from the first point
    CVxSkinSldButton* slider = rig.window->PositionSlider();
    ASSERT_TRUE(WaitFor([&] { return slider->GetMax() == 40 && slider->GetValue() >= 10; }));
    rig.Press(1023);  // Pause
    ASSERT_TRUE(WaitFor([&] { return PageState(*map)["path"].toArray().size() >= 5; }));
    const int held = slider->GetValue();
    QTest::qWait(200);
    EXPECT_EQ(slider->GetValue(), held);
    rig.Press(1026);  // NextFrame: one point on
    ASSERT_TRUE(WaitFor([&] { return slider->GetValue() == held + 1; }));

    // A release of the position slider jumps there: the path begins afresh.
    rig.window->CommitPosition(30);
    rig.Press(1023);  // Pause again: play on
    ASSERT_TRUE(WaitFor([&] { return !map->Replay().Running(); }));
    EXPECT_EQ(slider->GetValue(), 39);
    const QJsonArray path = PageState(*map)["path"].toArray();
    ASSERT_FALSE(path.isEmpty());
    // The first three points of a path each start it afresh: the line begins at point 32.
    EXPECT_NEAR(path.first().toArray()[0].toDouble(), 24 + 0.032 / 60, 1e-7);

    // The side panel's button bar along the bottom would cover the map's lower edge: the map
    // moves up until it ends right above the bar.
    const int bottomBefore = map->mapToGlobal(QPoint(0, map->height())).y();
    rig.window->ShowSidePanel(1);
    const int barTop = rig.window->ControlBar()->mapToGlobal(QPoint(0, 0)).y();
    ASSERT_GT(bottomBefore, barTop);
    EXPECT_EQ(map->mapToGlobal(QPoint(0, map->height())).y(), barTop);
    rig.window->ShowSidePanel(0);

    // "DIT/MAP" leaves track mode; the transport is the engine's again.
    rig.Press(1048);
    EXPECT_FALSE(rig.window->TrackMode());

    // Outside track mode with the map hidden, command 1780 opens the compass with the map.
    map->hide();
    rig.Press(1780);
    EXPECT_TRUE(rig.window->CompassPanel()->isVisible());
    EXPECT_TRUE(map->isVisible());
}

// The player on the demo card with the map shown, offline: the picture is left in the build
// folder for review (build/map-demo.png), and the route must be on it as a track.
TEST(MapWindow, TheDemoCardPlaysWithItsRouteOnTheMap) {
    namespace fs = std::filesystem;
    const fs::path fixtures = fs::path(VEMBRA_BUILD_DIR) / "ui-fixture";
    const fs::path demo = fixtures / "map-demo.img";
    std::string out, err;
    if (!fs::exists(demo)) {
        fs::create_directories(fixtures);
        const fs::path work = fixtures / ("map-demo-" + std::to_string(::getpid()) + ".img");
        ASSERT_EQ(RunCommand(std::string(VEMBRA_BIN_DIR) + "/vembra2 mkdemo " + ShellQuote(work.string()),
                             &out, &err),
                  0)
            << err;
        fs::rename(work, demo);
    }
    test::TempDir dir;
    const std::string ini = dir.WriteFile("Config.ini", "[Config]\nMapTileUrl=none\n").string();
    const std::string shot = std::string(VEMBRA_BUILD_DIR) + "/map-demo.png";
    ASSERT_EQ(
        RunCommand("QT_QPA_PLATFORM=offscreen VEMBRA2_SOUND=null VEMBRA2_CONFIG=" + ShellQuote(ini) + " " +
                       std::string(VEMBRA_BIN_DIR) + "/vembra2-player --image " + ShellQuote(demo.string()) +
                       " --play 0 --show map --screenshot " + ShellQuote(shot) + " --after 10",
                   &out, &err),
        0)
        << err;
    const QImage picture(QString::fromStdString(shot));
    ASSERT_FALSE(picture.isNull());
    // The map's cell, lower right: the path and the car's arrow are its only red.
    int track = 0;
    for (int y = picture.height() * 62 / 100; y < picture.height(); ++y)
        for (int x = picture.width() * 72 / 100; x < picture.width(); ++x) {
            const QColor c = picture.pixelColor(x, y);
            track += c.red() >= 200 && c.green() <= 130 && c.blue() <= 130;
        }
    EXPECT_GT(track, 100) << "no track on " << shot;
}

}  // namespace
}  // namespace vembra::ui
