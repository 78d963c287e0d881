// Trip logs (".log" databases written by the sqlite3 tool) dropped on the main window: the
// G-sensor strip takes their span, the map their whole track; a file that is no trip log
// is refused and changes nothing.
#include <gtest/gtest.h>

#include <QJsonArray>
#include <memory>

#include "MapSupport.h"
#include "app/SettingsKeys.h"
#include "app/SettingsStore.h"
#include "eventlog/CEventLog.h"
#include "map/CMapDlg.h"
#include "platform/NullSoundDevice.h"
#include "support/TempDir.h"
#include "ui/GsensorPanel.h"
#include "ui/MainDlg.h"

namespace vembra::ui {
namespace {

using test::PageState;
using test::PositionText;
using test::RunCommand;
using test::ShellQuote;
using test::WaitFor;

constexpr const char* kColumns =
    "deviceid, vehicleid, driverid, stime, g_format, g_install, gps, vsp FLOAT, gsensorX FLOAT, gsensorY "
    "FLOAT, "
    "taxi, direction, brakes, otherExternal, optionalExternal, mobileLdws, mobileHw1 FLOAT, mobileUfcw, "
    "mobilefcw, mobileLdw_trigger, mobileHw1_trigger, mobileHw1_signal, mobilefcw_trigger, serious_trigger, "
    "event, overspeed, idle, roadtype, g_sensor_trigger, overspeed_trigger, idle_trigger, acc_status";

// One row at hh:mm:ss of 2016-07-15 with a position (the bare sentence, as the log's
// 80-character column holds it); gTrigger marks a G-sensor event.
std::string Row(const std::string& hhmmss, double lat, double lng, int gx, char gTrigger = '0') {
    const std::string stime =
        "20160715" + hhmmss.substr(0, 2) + hhmmss.substr(3, 2) + hhmmss.substr(6, 2) + "000";
    const std::string text = PositionText(lat, lng, 0, 20, hhmmss);
    return "INSERT INTO q73_log VALUES('DEV','BUS01','DRV','" + stime + "','0','0','" +
           text.substr(text.find('$')) + "',37," + std::to_string(gx) +
           ",0,'0','0','0','0','0','0',0,'0','0','0','0','0','0','0','000','0','0','0','" + gTrigger +
           "','0','0','1');";
}

struct WindowRig {
    WindowRig() {
        settings = std::make_unique<CSettingsStore>(dir / "Config.ini", dir.Path().string() + "/");
        settings->Write(cfg::kMapTileUrl, "none");
        MainDlgSetup setup;
        setup.screen = {1024, 600};
        setup.sounds = &sounds;
        window = std::make_unique<CMainDlg>(*settings, setup);
        window->SetMessageReceiver([this](const QString& m) { messages << m; });
        window->show();
    }
    std::string MakeLog(const std::string& name, const std::string& sql) {
        const std::string path = (dir / name).string();
        std::string out, err;
        EXPECT_EQ(RunCommand("sqlite3 " + ShellQuote(path) + " " + ShellQuote(sql), &out, &err), 0) << err;
        return path;
    }
    test::TempDir dir;
    NullSoundDeviceFactory sounds;
    std::unique_ptr<CSettingsStore> settings;
    std::unique_ptr<CMainDlg> window;
    QStringList messages;
};

TEST(TripLog, ADroppedLogSetsTheStripSpanAndDrawsItsTrackWithABreak) {
    WindowRig rig;
    // Written in capitals: the ending is matched in any letter case. 51 s between the third
    // and the fourth row break the track there.
    const std::string path = rig.MakeLog(
        "TRIP.LOG", std::string("CREATE TABLE q73_log (") + kColumns + ");" +
                        Row("08:00:00", 24.0, 120.50, 10) + Row("08:00:01", 24.0001, 120.50, 20) +
                        Row("08:00:02", 24.0002, 120.50, -30, '1') + Row("08:00:53", 24.0100, 120.51, 5) +
                        Row("08:00:54", 24.0101, 120.51, 0));
    rig.window->DropFile(QString::fromStdString(path));
    EXPECT_TRUE(rig.messages.isEmpty()) << rig.messages.join("\n").toStdString();
    ASSERT_NE(rig.window->TripLog(), nullptr);
    EXPECT_EQ(rig.window->TripLog()->Entries().size(), 5u);
    EXPECT_TRUE(rig.window->TrackMode());

    const GsensorBar& bar = rig.window->MainGsensorBar();
    EXPECT_TRUE(bar.TripLog());
    EXPECT_EQ(bar.Length(), 55);
    ASSERT_EQ(bar.Marks().size(), 1u);  // the G-sensor trigger of the third row

    // The input and event displays under the panel's strip, in the strip's columns: every row
    // with its input state (brake "0" brakes while the brakes mode is off), and the trigger
    // on the event display in the very column of its mark.
    const auto shown = rig.window->GsensorPanel()->TripView()->CurrentColumns();
    ASSERT_EQ(static_cast<int>(shown.size()), bar.Columns());
    int filled = 0;
    for (const auto& c : shown) {
        if (c.Empty()) continue;
        ++filled;
        EXPECT_EQ(c.inputState, eventlog::kBrakeBit);
    }
    EXPECT_EQ(filled, 5);
    const auto& mark = shown[static_cast<std::size_t>(bar.Marks()[0].column)];
    EXPECT_EQ(mark.flags, 1u << eventlog::kGsensorTrigger);

    CMapDlg* map = rig.window->Map();
    ASSERT_NE(map, nullptr);
    ASSERT_TRUE(map->isVisible());
    ASSERT_TRUE(WaitFor([&] { return map->PageLoaded(); }));
    const QJsonArray lines = PageState(*map)["baseLines"].toArray();
    ASSERT_EQ(lines.size(), 2);
    EXPECT_EQ(lines[0].toArray().size(), 3);
    EXPECT_EQ(lines[1].toArray().size(), 2);
    EXPECT_NEAR(lines[1].toArray()[0].toArray()[0].toDouble(), 24.01, 1e-6);
}

TEST(TripLog, AFileThatIsNoTripLogIsRefusedAndChangesNothing) {
    WindowRig rig;
    const std::string good =
        rig.MakeLog("good.log", std::string("CREATE TABLE q73_log (") + kColumns + ");" +
                                    Row("09:00:00", 52.5, 13.4, 0) + Row("09:00:09", 52.5001, 13.4, 0));
    rig.window->DropFile(QString::fromStdString(good));
    ASSERT_NE(rig.window->TripLog(), nullptr);
    const std::int64_t length = rig.window->MainGsensorBar().Length();

    test::TempDir& dir = rig.dir;
    const std::string damaged = dir.WriteFile("damaged.log", std::string(4096, '\x5a')).string();
    const std::string columns =
        rig.MakeLog("columns.log", "CREATE TABLE q73_log (a, b, c); INSERT INTO q73_log VALUES(1,2,3);");
    const std::string empty =
        rig.MakeLog("empty.log", std::string("CREATE TABLE q73_log (") + kColumns + ");");
    for (const std::string& bad : {damaged, columns, empty}) {
        rig.messages.clear();
        rig.window->DropFile(QString::fromStdString(bad));
        ASSERT_EQ(rig.messages.size(), 1) << bad;
        EXPECT_TRUE(rig.messages[0].contains(QString::fromStdString(bad))) << rig.messages[0].toStdString();
        EXPECT_EQ(rig.window->TripLog()->LoadedPath(), good) << bad;
        EXPECT_EQ(rig.window->MainGsensorBar().Length(), length) << bad;
        EXPECT_EQ(rig.window->Map()->Store().Segments().front().fixes.size(), 2u) << bad;
    }
}

}  // namespace
}  // namespace vembra::ui
