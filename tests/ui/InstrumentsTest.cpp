// The instruments on the offscreen platform: the G-sensor panel's strip clicks, the calendar's
// grids and minute clicks over the real engine, the unit image, the gauges' hide and show,
// and screenshots of the main window playing with its curve and dial and of both panels
// (saved into the build folder for reviewers to look at).
#include <gtest/gtest.h>
#include <unistd.h>

#include <QApplication>
#include <QImage>
#include <QLabel>
#include <QSignalSpy>
#include <QTest>
#include <QTreeWidget>
#include <chrono>
#include <filesystem>
#include <functional>
#include <thread>

#include "WindowRig.h"
#include "app/SettingsStore.h"
#include "controls/MonthCalCtrlEx.h"
#include "controls/TimeGrid.h"
#include "controls/VxSkinSldButton.h"
#include "engine/IbpApi.h"
#include "platform/NullSoundDevice.h"
#include "recorder/SettingFile.h"
#include "recorder/SettingFiles.h"
#include "sim/RecorderSim.h"
#include "sim/SimScenario.h"
#include "support/TempDir.h"
#include "ui/CalendarPanel.h"
#include "ui/CalendarView.h"
#include "ui/GsensorPanel.h"
#include "ui/Instruments.h"
#include "ui/MainDlg.h"
#include "ui/SizeModes.h"

namespace vembra::ui {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

using rig::Fixture;
using rig::WaitUntil;

// One recording of three minutes from 2016-07-15 08:12:00, four channels.
const std::string& ThreeMinutes() {
    static const std::string path = [] {
        sim::PlanRequest r;
        r.kind = sim::MediumKind::Backup;
        r.channels = 4;
        r.width = 320;
        r.height = 240;
        r.fps = 10;
        r.minutes = 3;
        return Fixture("instruments-3min-v2.sd", r);
    }();
    return path;
}

const std::string& Midnight() {
    static const std::string path = [] {
        sim::PlanRequest r;
        r.scenario = "midnight";
        r.kind = sim::MediumKind::Backup;
        return Fixture("instruments-midnight-v1.sd", r);
    }();
    return path;
}

void Save(QWidget* w, const char* name) {
    const QString file = QString(VEMBRA_BUILD_DIR) + "/" + name;
    EXPECT_TRUE(w->grab().save(file)) << name;
}

// The window on a screen large enough for the largest size mode.
struct Rig : rig::WindowRig {
    explicit Rig(const std::string& ini = "") : WindowRig(ini, {1440, 900}) {}
    // Buttons the size mode hides are pressed too (as the key of the command would).
    void Press(int id) {
        auto* b = window->findChild<QAbstractButton*>(QString::number(id), Qt::FindDirectChildrenOnly);
        ASSERT_NE(b, nullptr) << id;
        b->click();
    }
};

TEST(Instruments, StripClickSeeksOnlyWhilePlaying) {
    CGsensorPanel panel;
    // One second per pixel of the strip's columns (the client width less both margins, + 2).
    const int pixels = panel.Strip()->width() - GsensorBar::kLeftMargin - GsensorBar::kRightMargin + 2;
    panel.PositionSlider()->SetRange(1000, 1000 + pixels);
    QSignalSpy commits(&panel, &CGsensorPanel::PositionCommit);
    const int x = GsensorBar::kLeftMargin + 100;
    panel.StripReleased(x, false);
    EXPECT_EQ(commits.count(), 0);
    EXPECT_EQ(panel.Bar().Cursor(), x - GsensorBar::kLeftMargin);
    panel.StripReleased(x, true);
    ASSERT_EQ(commits.count(), 1);
    EXPECT_EQ(commits.front().front().toInt(), 1100);
    // A locked panel stays shown when toggled.
    panel.SetLocked(true);
    EXPECT_TRUE(panel.ShowRequest(-1));
    EXPECT_TRUE(panel.isVisible());
}

TEST(Instruments, CurveZeroesWhatTheStripKeeps) {
    std::vector<GsensorSample> history;
    AppendGsensorSample(history, {600, 0, 0}, 10);
    EXPECT_EQ(history.back(), (GsensorSample{0, 0, 0}));
    GsensorBar bar;
    bar.SetGeometry(0, 0, 174, 100);
    bar.SetSpan(0, 100);
    bar.AddSample(600, 0, 0, 1);
    bar.BuildColumns();
    EXPECT_EQ(bar.ColumnData()[0].max.x, 600);
    EXPECT_EQ(CompassText(-33.5, true), "33.500000 S");
    EXPECT_EQ(CompassText(121.25, false), "121.250000 E");
}

TEST(Instruments, CalendarGridsAcrossMidnight) {
    CCalendarView view;
    view.resize(300, 320);
    const std::int64_t day = 20000;
    const std::int64_t t0 = day * 86400 + 23 * 3600 + 50 * 60;
    view.SetRows({{t0, t0 + 20 * 60}});  // 23:50 to 00:10 of the next day
    const auto& marked = view.Calendar()->MarkedDates();
    ASSERT_EQ(marked.size(), 2u);
    EXPECT_EQ(marked[1], marked[0].addDays(1));
    QSignalSpy chosen(&view, &CCalendarView::MinuteChosen);
    view.ShowDay(day);
    view.ChooseHour(23);
    EXPECT_EQ(view.Grid(1502)->Value(11), 2);  // hour 23 green
    EXPECT_EQ(view.Grid(1504)->Value(19), 0);  // 23:49 grey
    EXPECT_EQ(view.Grid(1504)->Value(20), 2);  // 23:50 green
    EXPECT_EQ(view.Grid(1503)->Value(29), 0);
    view.ChooseMinute(49);  // grey: only selected
    EXPECT_EQ(chosen.count(), 0);
    EXPECT_EQ(view.Grid(1504)->Selected(), 19);
    view.ChooseMinute(55);  // green: play from there
    ASSERT_EQ(chosen.count(), 1);
    EXPECT_EQ(chosen.front().front().toLongLong(), t0 + 5 * 60);
    // The next day shows 00:00-00:10.
    view.ShowDay(day + 1);
    view.ChooseHour(0);
    EXPECT_EQ(view.Grid(1503)->Value(10), 2);
    EXPECT_EQ(view.Grid(1503)->Value(11), 0);
}

TEST(Instruments, UnitImageAndGauges) {
    Rig rig;
    auto* unit = rig.window->findChild<QLabel*>("SpeedUnit");
    ASSERT_NE(unit, nullptr);
    const int mode = rig.window->SizeMode();
    const struct { int setting, bitmap; } cases[] = {{0, 1712}, {1, 1711}, {2, 1710}, {7, 1712}};
    for (const auto& c : cases) {
        rig.settings->Write(cfg::kSetEdrSpeed, c.setting);
        rig.Press(1207);
        EXPECT_EQ(rig.window->SpeedUnitBitmap(), c.bitmap + 10 * mode) << c.setting;
        EXPECT_EQ(unit->property("bitmap").toInt(), c.bitmap + 10 * mode) << c.setting;
    }
    rig.Press(1102);
    EXPECT_FALSE(rig.window->Dial()->isVisible());
    EXPECT_FALSE(unit->isVisible());
    rig.Press(1207);
    EXPECT_TRUE(rig.window->Dial()->isVisible());
    // 1049 and 1788 toggle the panels.
    rig.Press(1049);
    EXPECT_TRUE(rig.window->GsensorPanel()->isVisible());
    rig.Press(1049);
    EXPECT_FALSE(rig.window->GsensorPanel()->isVisible());
    rig.Press(1788);
    EXPECT_TRUE(rig.window->CalendarPanel()->isVisible());
}

TEST(Instruments, MidnightMarksBothDaysAndMinuteClickPlaysThere) {
    Rig rig;
    ASSERT_TRUE(rig.window->OpenSourcePath(QString::fromStdString(Midnight())))
        << rig.messages.join("\n").toStdString();
    ASSERT_EQ(rig.window->Rows().size(), 2u);
    const auto& marked = rig.window->CalendarView()->Calendar()->MarkedDates();
    ASSERT_EQ(marked.size(), 2u);
    EXPECT_EQ(marked[0], QDate(2016, 7, 15));
    EXPECT_EQ(marked[1], QDate(2016, 7, 16));
    // 00:10 on the second day belongs to row 2.
    CCalendarView* view = rig.window->CalendarView();
    view->ShowDay(QDate(1970, 1, 1).daysTo(QDate(2016, 7, 16)));
    view->ChooseHour(0);
    view->ChooseMinute(10);
    ASSERT_TRUE(WaitUntil([&] { return rig.window->CurrentRow() == 1; }, 5s)) << rig.window->CurrentRow();
    EXPECT_TRUE(rig.window->IsPlaying());
    rig.window->OnStop();
    // No setting files beside this source: "-".
    EXPECT_EQ(rig.window->SettingsList()->topLevelItem(1)->text(1), "-");
    EXPECT_EQ(rig.window->SettingsList()->topLevelItem(2)->text(1), "-");
}

TEST(Instruments, SettingsListReadsTheCardsSettingFiles) {
    Rig rig;
    const fs::path media = rig.dir / "media";
    fs::create_directories(media / "car_set");
    fs::copy_file(Midnight(), media / "mid.sd");
    ASSERT_TRUE(recorder::WriteTwin(media / "car_set" / "recaudio.acf", recorder::EncodeRecAudio(false)));
    ASSERT_TRUE(recorder::WriteTwin(media / "car_set" / "sensor2.gse", recorder::EncodeSensor2Gse(4, 1)));
    rig.dir.WriteFile("media/car_set/fw_version.txt", "K4T-2.31 2016-05-02\n");
    ASSERT_TRUE(rig.window->OpenSourcePath(QString::fromStdString((media / "mid.sd").string())));
    EXPECT_EQ(rig.window->SettingsList()->topLevelItem(1)->text(0), "Audio Recording");
    EXPECT_EQ(rig.window->SettingsList()->topLevelItem(1)->text(1), "Off");
    EXPECT_EQ(rig.window->SettingsList()->topLevelItem(2)->text(1), "4");
    auto* fw = rig.window->findChild<QLabel*>("FirmwareText");
    ASSERT_NE(fw, nullptr);
    EXPECT_TRUE(fw->text().startsWith("Auto Pulse")) << fw->text().toStdString();
    EXPECT_TRUE(fw->text().endsWith("K4T-2.31")) << fw->text().toStdString();
}

TEST(Instruments, MinuteClickSeeksAndScreens) {
    test::TempDir shots;
    Rig rig("[Config]\nSnapshotPath=" + shots.Path().string() + "\n");
    ASSERT_TRUE(rig.window->OpenSourcePath(QString::fromStdString(ThreeMinutes())))
        << rig.messages.join("\n").toStdString();
    ASSERT_EQ(rig.window->Rows().size(), 1u);
    ASSERT_TRUE(rig.window->PlayRowAt(0));
    const PlayRow row = rig.window->Rows()[0];
    ASSERT_TRUE(WaitUntil([&] { return rig.Time() > row.start; }, 5s));
    // 08:14 of the day: two minutes into the row.
    CCalendarView* view = rig.window->CalendarView();
    view->ChooseHour(8);
    EXPECT_EQ(view->Grid(1503)->Value(14), 2);
    view->ChooseMinute(14);
    const std::int64_t target = row.start + 120;
    ASSERT_TRUE(WaitUntil([&] { return rig.Time() >= target && rig.Time() < target + 60; }, 8s))
        << rig.Time() - row.start;
    EXPECT_TRUE(rig.window->GsensorHistory().size() < 200u);  // cleared at the jump

    // Playing on for a few seconds fills the curve, the dial and the strip.
    WaitUntil([] { return false; }, 3s);
    EXPECT_FALSE(rig.window->GsensorHistory().empty());
    EXPECT_FALSE(rig.window->Dial()->LatitudeText().isEmpty());
    rig.window->ShowGsensorPanel(1);
    rig.window->ShowCalendarPanel(1);
    WaitUntil([] { return false; }, 1200ms);
    EXPECT_GT(rig.window->GsensorPanel()->Bar().Progress(), 0);
    Save(rig.window.get(), "instruments-main.png");
    Save(rig.window->GsensorPanel(), "instruments-gsensor.png");
    Save(rig.window->CalendarPanel(), "instruments-calendar.png");

    // A snapshot goes to the panel's folder, stamped in red with latitude, longitude and speed
    // along the bottom of the right half (the overlay's own red texts are at the top).
    QSignalSpy taken(rig.window.get(), &CMainDlg::SnapshotTaken);
    ASSERT_TRUE(rig.window->OnSnapShot());
    EXPECT_FALSE(rig.window->OnSnapShot()) << "a second snapshot while one runs";
    ASSERT_TRUE(taken.wait(10000));
    EXPECT_EQ(taken.at(0).at(0).toInt(), 4);
    QImage ch1;
    int jpegs = 0;
    for (const auto& f : fs::directory_iterator(shots.Path())) {
        jpegs += f.path().extension() == ".jpg";
        if (f.path().filename().string().ends_with("_Ch1.jpg"))
            ch1.load(QString::fromStdString(f.path().string()));
    }
    EXPECT_EQ(jpegs, 4);
    ASSERT_FALSE(ch1.isNull());
    ch1.save(QString(VEMBRA_BUILD_DIR) + "/instruments-snapshot-ch1.png");
    int red = 0;
    for (int y = ch1.height() * 11 / 12; y < ch1.height(); ++y)
        for (int x = ch1.width() / 2; x < ch1.width(); ++x) {
            const QColor c = ch1.pixelColor(x, y);
            red += c.red() > 180 && c.green() < 90 && c.blue() < 90;
        }
    EXPECT_GT(red, 10);

    rig.window->OnStop();
    EXPECT_EQ(rig.window->MainGsensorBar().Progress(), 0);
}

}  // namespace
}  // namespace vembra::ui
