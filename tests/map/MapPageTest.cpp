// The map page in the real browser engine (offscreen, no network needed): what the player's
// calls make it draw, read back from the page itself.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QWidget>
#include <memory>

#include "MapSupport.h"
#include "app/SettingsKeys.h"
#include "app/SettingsStore.h"
#include "map/CMapDlg.h"
#include "support/TempDir.h"
#include "vehicle/MapPage.h"

namespace vembra::ui {
namespace {

using test::PageState;
using test::PositionText;
using test::WaitFor;

struct MapRig {
    explicit MapRig(const std::string& ini = "") {
        if (!ini.empty()) dir.WriteFile("Config.ini", ini);
        settings = std::make_unique<CSettingsStore>(dir / "Config.ini", dir.Path().string() + "/");
        // No tile server: the page must draw without one.
        settings->Write(cfg::kMapTileUrl, "none");
        host.resize(600, 500);
        map = new CMapDlg(*settings, &host);
        map->SetDockedRect(QRect(0, 0, 600, 500));
        host.show();
        map->show();
        ready = WaitFor([&] { return map->PageLoaded(); });
    }
    // A point through the data-record path, stamped with the given time.
    void Record(double lat, double lng, std::int64_t stamp, double course = 90) {
        map->SetTimeStamp(stamp);
        ASSERT_TRUE(map->NewPosition(PositionText(lat, lng, course)));
    }
    test::TempDir dir;
    std::unique_ptr<CSettingsStore> settings;
    QWidget host;
    CMapDlg* map = nullptr;
    bool ready = false;
};

QStringList MarkerKinds(const QJsonObject& state) {
    QStringList kinds;
    for (const auto& m : state["markers"].toArray()) kinds << m.toObject()["kind"].toString();
    return kinds;
}

TEST(MapPage, OpensOfflineAtTheDefaultPositionAndSaysTilesAreMissing) {
    MapRig rig;
    ASSERT_TRUE(rig.ready);
    const QJsonObject s = PageState(*rig.map);
    EXPECT_TRUE(s["loaded"].toBool());
    EXPECT_EQ(s["zoom"].toInt(), 16);
    // The map reports its centre from whole screen pixels: at zoom 16 a pixel is about 2.1e-5
    // degrees of longitude, and where the centre falls within it depends on the view's size.
    constexpr double kPixelDegrees = 360.0 / (256 << 16);
    EXPECT_NEAR(s["center"].toArray()[0].toDouble(), 24.07799, kPixelDegrees);
    EXPECT_NEAR(s["center"].toArray()[1].toDouble(), 120.5295, kPixelDegrees);
    EXPECT_TRUE(s["tilesUnavailable"].toBool());
    EXPECT_EQ(s["notice"].toString(), "Map tiles are unavailable");
}

TEST(MapPage, AfterAResetTheFirstFivePointsDrawNothingAndTheSixthStartsThePath) {
    MapRig rig;
    ASSERT_TRUE(rig.ready);
    // A path drawn before the reset must go with it.
    for (int i = 0; i < 8; ++i) rig.Record(48.1 + i * 0.001, 11.5, 500 + i);
    ASSERT_FALSE(PageState(*rig.map)["path"].toArray().isEmpty());
    rig.map->Reset();
    for (int i = 0; i < 5; ++i) {
        rig.Record(48.2 + i * 0.001, 11.6, 1000 + i);
        const QJsonObject s = PageState(*rig.map);
        EXPECT_TRUE(s["markers"].toArray().isEmpty()) << i;
        EXPECT_TRUE(s["path"].toArray().isEmpty()) << i;
        EXPECT_TRUE(s["segments"].toArray().isEmpty()) << i;
    }
    rig.Record(48.21, 11.6, 1005);
    QJsonObject s = PageState(*rig.map);
    EXPECT_EQ(MarkerKinds(s), (QStringList{"Start Point", "Car Point"}));
    ASSERT_EQ(s["path"].toArray().size(), 1);
    EXPECT_NEAR(s["path"].toArray()[0].toArray()[0].toDouble(), 48.21, 1e-6);

    // The first three points of a path each start it afresh; from the fourth on the segments
    // carry the time stamp of their point, and the car moves with the newest point.
    rig.Record(48.22, 11.6, 1006);
    rig.Record(48.23, 11.6, 1007);
    rig.Record(48.24, 11.6, 1008);
    rig.Record(48.25, 11.6, 1009);
    s = PageState(*rig.map);
    const QJsonArray segments = s["segments"].toArray();
    ASSERT_EQ(segments.size(), 2);
    EXPECT_EQ(segments[0].toObject()["time"].toInt(), 1008);
    EXPECT_EQ(segments[1].toObject()["time"].toInt(), 1009);
    EXPECT_EQ(MarkerKinds(s), (QStringList{"Start Point", "Car Point"}));
    EXPECT_NEAR(s["markers"].toArray()[1].toObject()["at"].toArray()[0].toDouble(), 48.25, 1e-6);
    EXPECT_EQ(s["path"].toArray().size(), 3);
}

TEST(MapPage, FloatingAndDockingAgainKeepsThePageAndWhatItDrew) {
    MapRig rig;
    ASSERT_TRUE(rig.ready);
    for (int i = 0; i < 9; ++i) rig.Record(50 + i * 0.001, 8, 100 + i);
    const int drawn = PageState(*rig.map)["path"].toArray().size();
    ASSERT_GT(drawn, 0);
    rig.map->Float();
    EXPECT_TRUE(rig.map->isWindow());
    EXPECT_TRUE(rig.map->isVisible());
    rig.Record(50.01, 8, 200);
    EXPECT_EQ(PageState(*rig.map)["path"].toArray().size(), drawn + 1);
    // Closing the floating window is a request; the owner docks (or hides) it.
    bool asked = false;
    QObject::connect(rig.map, &CMapDlg::CloseRequested, [&] { asked = true; });
    rig.map->close();
    EXPECT_TRUE(asked);
    rig.map->Dock();
    EXPECT_FALSE(rig.map->isWindow());
    EXPECT_EQ(rig.map->geometry(), QRect(0, 0, 600, 500));
    EXPECT_EQ(PageState(*rig.map)["path"].toArray().size(), drawn + 1);
}

TEST(MapPage, TheCarShowsOneOfSixteenDirectionsByHeading) {
    MapRig rig;
    ASSERT_TRUE(rig.ready);
    const struct {
        double heading;
        const char* direction;
    } cases[] = {{350, "N"}, {10, "N"},  {11, "N"},    {12, "NNE"}, {34, "NNE"},  {35, "NE"},   {90, "E"},
                 {180, "S"}, {191, "S"}, {192, "SSW"}, {326, "NW"}, {327, "NNW"}, {349, "NNW"}, {0, "N"}};
    int i = 0;
    for (const auto& c : cases) {
        MapFields f;
        f.status = "running";
        f.lat = 30 + 0.001 * ++i;  // a new point each time (an equal one is ignored)
        f.lng = 120;
        f.angle = c.heading;
        rig.map->PushFields(f);
        const QJsonArray markers = PageState(*rig.map)["markers"].toArray();
        ASSERT_FALSE(markers.isEmpty());
        EXPECT_EQ(markers.last().toObject()["direction"].toString().toStdString(), c.direction) << c.heading;
    }
}

TEST(MapPage, ManualOffsetXMovesTheTrackNorthAndYEast) {
    const struct {
        const char* ini;
        double north, east;
    } cases[] = {{"[Config]\nGPS_Offset_Auto=0\nGPS_Offset_X=0.001\n", 0.001, 0},
                 {"[Config]\nGPS_Offset_Auto=0\nGPS_Offset_Y=0.002\n", 0, 0.002}};
    for (const auto& c : cases) {
        MapRig rig(c.ini);
        ASSERT_TRUE(rig.ready);
        for (int i = 0; i < 6; ++i) rig.Record(40.0 + i * 0.0001, -3.7, 10 + i);
        const QJsonArray markers = PageState(*rig.map)["markers"].toArray();
        ASSERT_EQ(markers.size(), 2) << c.ini;
        const QJsonArray at = markers[1].toObject()["at"].toArray();
        EXPECT_NEAR(at[0].toDouble(), 40.0005 + c.north, 1e-6) << c.ini;
        EXPECT_NEAR(at[1].toDouble(), -3.7 + c.east, 1e-6) << c.ini;
    }
}

TEST(MapPage, ABaseLineBreaksWherePointsLieMoreThanFiftySecondsApart) {
    MapRig rig;
    ASSERT_TRUE(rig.ready);
    const struct {
        int gap;
        int pieces;
    } cases[] = {{50, 1}, {51, 2}};
    for (const auto& c : cases) {
        rig.map->ResetTrack();
        const std::int64_t t0 = 1468578000;
        for (const std::int64_t t : {t0, t0 + 10, t0 + 10 + c.gap, t0 + 20 + c.gap})
            rig.map->Store().ParseAndAppend(PositionText(45 + (t - t0) * 1e-4, 7.6), t);
        rig.map->SendBaseLine();
        const QJsonObject s = PageState(*rig.map);
        const QJsonArray lines = s["baseLines"].toArray();
        ASSERT_EQ(lines.size(), c.pieces) << c.gap;
        EXPECT_EQ(lines.first().toArray().size(), c.pieces == 1 ? 4 : 2) << c.gap;
        // Each drawn piece of the base line carries the time of its point.
        const QJsonArray stamps = s["baseStamps"].toArray();
        ASSERT_FALSE(stamps.isEmpty());
        EXPECT_EQ(stamps.last().toInt(), t0 + 20 + c.gap);
    }
}

TEST(MapKey, TheImportPutsTheKeyFirstInTheTileAddressQuery) {
    test::TempDir dir;
    CSettingsStore settings(dir / "Config.ini", dir.Path().string() + "/");
    QString message;
    EXPECT_FALSE(CGenGMapKey::ImportKey(settings, "", &message));
    EXPECT_EQ(message, "Please input Map Key.");
    EXPECT_FALSE(QFile::exists(CMapDlg::PageFilePath(settings)));

    ASSERT_TRUE(CGenGMapKey::ImportKey(settings, "KEY", &message)) << message.toStdString();
    EXPECT_EQ(message, "Import Map key Successfully, please restart the program.");
    const QString path = CMapDlg::PageFilePath(settings);
    EXPECT_EQ(path, QDir(QString::fromStdString(dir.Path().string())).filePath("mapdlg.htm"));
    // The page file is the built-in page with the key inserted, nothing else changed.
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const std::string text = file.readAll().toStdString();
    const std::string page(BuiltInMapPage());
    const auto at = page.find("v=3.");
    ASSERT_NE(at, std::string::npos);
    EXPECT_EQ(text, page.substr(0, at) + "key=KEY&" + page.substr(at));

    // The map now shows the page file, and the tiles it asks for carry the key first.
    settings.Write(cfg::kMapTileUrl, "none");
    QWidget host;
    auto* map = new CMapDlg(settings, &host);
    host.show();
    map->show();
    ASSERT_TRUE(WaitFor([&] { return map->PageLoaded(); }));
    const QString address = test::PageValue(*map, "tileAddress(\"https://tiles.example/{z}/{x}/{y}.png\")");
    EXPECT_TRUE(address.startsWith("https://tiles.example/{z}/{x}/{y}.png?key=KEY&v=3."))
        << address.toStdString();
}

}  // namespace
}  // namespace vembra::ui
