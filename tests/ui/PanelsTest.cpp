// The window's command panels on the offscreen platform over the real engine: the file
// manager backs a card image up and checks it, the file pad finds those files by vehicle and
// day and plays one, and the old files are deleted after one confirmation naming them.
// Screenshots of the panels land in the build folder for reviewers to look at.
#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QDateEdit>
#include <QListWidget>
#include <QMouseEvent>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>
#include <chrono>
#include <filesystem>
#include <thread>

#include "PanelCard.h"
#include "WindowRig.h"
#include "app/SettingsKeys.h"
#include "app/SettingsStore.h"
#include "controls/BitmapSlider.h"
#include "controls/SkinMessage.h"
#include "controls/VxSkinButton.h"
#include "controls/VxSkinSldButton.h"
#include "platform/NullSoundDevice.h"
#include "storage/DriveTable.h"
#include "support/TempDir.h"
#include "ui/DiskDlg.h"
#include "ui/FileManager.h"
#include "ui/FilePad.h"
#include "ui/FormatDlg.h"
#include "ui/GsensorPanel.h"
#include "ui/MainDlg.h"
#include "ui/MainDlgLogic.h"
#include "ui/SmallPanels.h"

namespace vembra::ui {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

using rig::WaitUntil;

void Save(QWidget* w, const char* name) {
    const QString file = QString(VEMBRA_BUILD_DIR) + "/" + name;
    EXPECT_TRUE(w->grab().save(file)) << name;
}

struct Rig {
    explicit Rig(const std::string& extra = "") {
        fs::create_directories(dir / "backups");
        dir.WriteFile("Config.ini", "[Config]\nBackFilePath=" + (dir / "backups").string() + "\n" + extra);
        settings = std::make_unique<CSettingsStore>(dir / "Config.ini", dir.Path().string() + "/");
        MainDlgSetup setup;
        setup.screen = {1440, 900};
        setup.sounds = &sounds;
        window = std::make_unique<CMainDlg>(*settings, setup);
        window->SetMessageReceiver([this](const QString& m) { messages << m; });
        window->SourcePanel()->SetPrompt([this](const QString& text, bool) {
            messages << text;
            return true;
        });
        window->show();
    }
    test::TempDir dir;
    NullSoundDeviceFactory sounds;
    std::unique_ptr<CSettingsStore> settings;
    std::unique_ptr<CMainDlg> window;
    QStringList messages;
};

TEST(Panels, FileManagerBacksUpAndFilePadFindsAndPlaysTheCopies) {
    Rig rig;
    const int drive = CDriveTable::Instance().Attach(test::PanelCardImage());
    ASSERT_GE(drive, 0);
    ASSERT_TRUE(rig.window->ShowPanels("filemanager"));
    CFileManager* manager = rig.window->FileManager();
    ASSERT_TRUE(manager->isVisible());
    EXPECT_EQ(manager->Folder(), QString::fromStdString((rig.dir / "backups").string()));
    manager->LocalChoice()->setChecked(true);
    manager->RefreshDevices();
    const int index = manager->LocalDrives()->findData(drive);
    ASSERT_GE(index, 0);
    manager->LocalDrives()->setCurrentIndex(index);
    QSignalSpy finished(manager, &CFileManager::RunFinished);
    ASSERT_TRUE(manager->RunBackup()) << rig.messages.join("\n").toStdString();
    ASSERT_TRUE(WaitUntil([&] { return finished.count() == 1; }, 60s));
    EXPECT_TRUE(finished.front().front().toBool());
    EXPECT_EQ(manager->StatusText(), "finished");
    EXPECT_TRUE(manager->BackupButton()->isEnabled());
    EXPECT_EQ(manager->ProgressValue(), 100);
    const FileManagerReport report = manager->Model().Report();
    ASSERT_EQ(report.state, RunState::Completed) << report.error;
    EXPECT_EQ(rig.window->Rows().size(), 3u);  // the card is the window's source
    // The log names every file with how its check went.
    const QString log = [&] {
        QStringList lines;
        for (int i = 0; i < manager->Log()->count(); ++i) lines << manager->Log()->item(i)->text();
        return lines.join("\n");
    }();
    EXPECT_EQ(log.count("copied, verified"), 3) << log.toStdString();
    Save(manager, "panels-filemanager.png");

    // The file pad lists the vehicle folder's files of that day and plays a row of one.
    ASSERT_TRUE(rig.window->ShowPanels("filepad"));
    CFilePad* pad = rig.window->FilePad();
    pad->SetFolder(manager->Folder());
    ASSERT_EQ(pad->Vehicles()->count(), 1);
    EXPECT_EQ(pad->Vehicles()->currentText().toStdString(), fs::path(report.folder).filename().string());
    pad->BeginDate()->setDate(QDate(2016, 7, 15));
    pad->EndDate()->setDate(QDate(2016, 7, 15));
    ASSERT_EQ(pad->Search(), 3);
    EXPECT_EQ(pad->List()->topLevelItem(2)->text(0), "3");
    Save(pad, "panels-filepad.png");
    ASSERT_TRUE(pad->PlayItem(1));
    EXPECT_FALSE(pad->isVisible());
    EXPECT_TRUE(rig.window->IsPlaying());
    rig.window->OnStop();

    // Deleting before the next day asks once, naming each file, and removes all three.
    QStringList asked;
    manager->SetQuestionReceiver([&](const QString& q) {
        asked << q;
        return true;
    });
    manager->DeleteBeforeChoice()->setChecked(true);
    manager->DeleteBeforeDate()->setDate(QDate(2016, 7, 16));
    EXPECT_EQ(manager->DeleteOld(), 3);
    ASSERT_EQ(asked.size(), 1);
    EXPECT_TRUE(asked[0].startsWith("Will delete the backup file that defore 2016-07-16"));
    for (const CheckedFile& f : report.files) {
        EXPECT_TRUE(asked[0].contains(QString::fromStdString(f.path))) << f.path;
        EXPECT_FALSE(fs::exists(f.path));
    }

    // A card image attached while the manager is open is backed up without a click.
    const std::string inserted = (rig.dir / "inserted.img").string();
    std::string out;
    ASSERT_EQ(test::RunCommand("cp --sparse=always " + test::ShellQuote(test::PanelCardImage()) + " " +
                                   test::ShellQuote(inserted),
                               &out),
              0);
    manager->Poll();
    const int second = CDriveTable::Instance().Attach(inserted);
    ASSERT_GE(second, 0);
    ASSERT_TRUE(WaitUntil([&] { return finished.count() == 2; }, 60s));
    const FileManagerReport automatic = manager->Model().Report();
    EXPECT_EQ(automatic.state, RunState::Completed) << automatic.error;
    EXPECT_EQ(automatic.files.size(), 3u);
    for (const CheckedFile& f : automatic.files) EXPECT_TRUE(f.copied && f.ok) << f.path << ": " << f.error;
    rig.window.reset();
    CDriveTable::Instance().Detach(second);
    CDriveTable::Instance().Detach(drive);
}

TEST(Panels, RateTextAtEverySpeedIndex) {
    const char* expected[kSpeedIndexMax + 1] = {"1/32", "",     "1/16", "1/8 ", "1/4 ", "1/2 ", "  1 ",
                                                "  2 ", "  4 ", "  8 ", " 16 ", " 24 ", " 32 "};
    for (int i = 0; i <= kSpeedIndexMax; ++i)
        EXPECT_EQ(RateText(kSpeedTable[static_cast<std::size_t>(i)]), expected[i]) << i;
    EXPECT_EQ(RpmText(850.4), "0850 RPM");
}

TEST(Panels, SpeedVolumeAndSidePanelsActThroughTheWindow) {
    Rig rig;
    CMainDlg& w = *rig.window;

    // "+" at the top of the ladder changes nothing; "-" steps the window's speed.
    CSpeedDlg* speed = w.SpeedPanel();
    w.SetSpeedIndex(kSpeedIndexMax);
    EXPECT_EQ(speed->SpeedIndex(), kSpeedIndexMax);
    speed->OnPlus();
    EXPECT_EQ(w.SpeedIndex(), kSpeedIndexMax);
    EXPECT_EQ(w.SpeedSlider()->GetValue(), kSpeedIndexMax);
    EXPECT_EQ(speed->RateShown(), " 32 ");
    speed->OnMinus();
    EXPECT_EQ(w.SpeedIndex(), kSpeedIndexMax - 1);
    // The panel's slider commits a clamped value.
    PostVxMessage(speed, msg::kSliderReleased, kSliderSpeed, 40);
    WaitUntil([&] { return w.SpeedIndex() == kSpeedIndexMax; }, 2s);
    EXPECT_EQ(w.SpeedIndex(), kSpeedIndexMax);

    // Mute keeps the level; "max" while muted unmutes first, then steps up.
    CVideoCtrlPanel* side = w.SidePanel();
    w.SetVolumeLevel(20);
    side->ToggleMute();
    EXPECT_TRUE(side->Muted());
    EXPECT_EQ(w.VolumeLevel(), 0);
    EXPECT_EQ(w.EngineVolume(), -4320);
    side->ToggleMute();
    EXPECT_EQ(w.VolumeLevel(), 20);
    EXPECT_EQ(side->Level()->GetPos(), 20);
    side->ToggleMute();
    side->OnMax();
    EXPECT_FALSE(side->Muted());
    EXPECT_EQ(w.VolumeLevel(), 21);
    // The volume pop-up's wedge sets the window's level.
    PostVxMessage(w.VolumePanel(), msg::kLevelReleased, 1601, 5);
    EXPECT_TRUE(WaitUntil([&] { return w.VolumeLevel() == 5; }, 2s));
    EXPECT_EQ(side->Level()->GetPos(), 5);
    // The window's position slider shows on the side panel's.
    w.PositionSlider()->SetRange(0, 300);
    w.PositionSlider()->SetValue(120);
    EXPECT_EQ(side->Position()->GetValue(), 120);
    EXPECT_EQ(side->Position()->GetMax(), 300);
    EXPECT_EQ(side->ShownUnit(), 0);  // km/h

    // The side panel opens along the left edge with the bar along the bottom of the rest.
    w.ShowSidePanel(1);
    ASSERT_TRUE(side->isVisible());
    CCtrlPanel* bar = w.ControlBar();
    ASSERT_TRUE(bar->isVisible());
    const QRect r = w.geometry();
    EXPECT_EQ(side->geometry().left(), r.left() + 3);
    EXPECT_EQ(side->height(), r.height() - 5);
    EXPECT_EQ(bar->geometry().left(), r.left() + 483);
    EXPECT_EQ(bar->geometry().bottom() + 1, r.top() + r.height() - 2);

    Save(side, "panels-side.png");
    Save(bar, "panels-bar.png");
    for (const char* name : {"volume", "speed", "close", "io"}) ASSERT_TRUE(w.ShowPanels(name)) << name;
    Save(w.VolumePanel(), "panels-volume.png");
    Save(speed, "panels-speed.png");
    Save(w.ClosePanel(), "panels-close.png");
    Save(w.IoPanel(), "panels-io.png");
    Save(&w, "panels-window.png");
    w.ShowSidePanel(0);
    EXPECT_FALSE(side->isVisible());
    EXPECT_FALSE(bar->isVisible());
}

TEST(Panels, KeysMenuCommandsAndReadOnly) {
    Rig rig("ReadOnly=1\n");
    CMainDlg& w = *rig.window;
    // Keys open the panels and are in the F1 list.
    QTest::keyClick(&w, Qt::Key_I);
    EXPECT_TRUE(w.IoPanel()->isVisible());
    QTest::keyClick(&w, Qt::Key_F6);
    EXPECT_TRUE(w.FileManager()->isVisible());
    EXPECT_TRUE(w.KeyHelpText().contains("F6  file manager"));
    EXPECT_TRUE(w.KeyHelpText().contains("Tab  side panel"));
    // Mode commands toggle their settings.
    w.RunCommand(1103);
    w.RunCommand(1085);
    w.RunCommand(1085);
    EXPECT_EQ(rig.settings->Read(cfg::kBrakesMode), 1);
    EXPECT_EQ(rig.settings->Read(cfg::kCarType), 2);
    // The speed pop-up goes when the pointer moves over the window.
    w.RunCommand(1079);
    ASSERT_TRUE(w.SpeedPanel()->isVisible());
    QMouseEvent move(QEvent::MouseMove, QPointF(20, 20), w.mapToGlobal(QPointF(20, 20)), Qt::NoButton,
                     Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(&w, &move);
    EXPECT_FALSE(w.SpeedPanel()->isVisible());
    // Leaving the window takes the lit look off the G-sensor panel's buttons.
    w.ShowGsensorPanel(1);
    const auto buttons = w.GsensorPanel()->findChildren<CVxSkinButton*>();
    ASSERT_FALSE(buttons.isEmpty());
    for (CVxSkinButton* b : buttons) {
        QEnterEvent enter(QPointF(2, 2), QPointF(2, 2), b->mapToGlobal(QPointF(2, 2)));
        QApplication::sendEvent(b, &enter);
        ASSERT_TRUE(b->Hovering());
    }
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(&w, &leave);
    for (CVxSkinButton* b : buttons) EXPECT_FALSE(b->Hovering()) << b->toolTip().toStdString();
    w.ShowGsensorPanel(0);
    // Swapping channel windows 1 and 2 exchanges their places.
    const QRect one = w.ChannelWidget(0)->geometry(), two = w.ChannelWidget(1)->geometry();
    w.RunCommand(1081);
    EXPECT_EQ(w.ChannelWidget(0)->geometry(), two);
    EXPECT_EQ(w.ChannelWidget(1)->geometry(), one);
    // While "ReadOnly" is 1 nothing that writes to a card starts.
    rig.messages.clear();
    w.RunCommand(1034);
    ASSERT_EQ(rig.messages.size(), 1);
    EXPECT_TRUE(rig.messages[0].startsWith("Read only")) << rig.messages[0].toStdString();
    // The "Format" button itself refuses the same way.
    rig.messages.clear();
    auto* format = w.findChild<QAbstractButton*>("1034");
    ASSERT_NE(format, nullptr);
    QTest::mouseClick(format, Qt::LeftButton);
    ASSERT_EQ(rig.messages.size(), 1);
    EXPECT_TRUE(rig.messages[0].startsWith("Read only"));
    EXPECT_TRUE(w.RefuseCardWrite());
    rig.settings->Write(cfg::kReadOnly, 0);
    rig.messages.clear();
    bool toolOpened = false;
    w.SetFormatToolHook([&](CFormatDlg& dlg) {
        toolOpened = true;
        QTimer::singleShot(0, &dlg, &QDialog::reject);
    });
    QTest::mouseClick(format, Qt::LeftButton);
    EXPECT_TRUE(toolOpened);  // the format command ran
    EXPECT_TRUE(rig.messages.isEmpty()) << rig.messages.join("\n").toStdString();
    EXPECT_FALSE(w.RefuseCardWrite());
}

}  // namespace
}  // namespace vembra::ui
