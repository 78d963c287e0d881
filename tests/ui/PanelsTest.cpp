// The window's command panels on the offscreen platform over the real engine: the file
// manager backs a card image up and checks it, the file pad finds those files by vehicle and
// day and plays one, and the old files are deleted after one confirmation naming them.
// Screenshots of the panels land in the build folder for reviewers to look at.
#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QDateEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalSpy>
#include <QTreeWidget>
#include <chrono>
#include <filesystem>
#include <thread>

#include "PanelCard.h"
#include "app/SettingsStore.h"
#include "platform/NullSoundDevice.h"
#include "storage/DriveTable.h"
#include "support/TempDir.h"
#include "ui/DiskDlg.h"
#include "ui/FileManager.h"
#include "ui/FilePad.h"
#include "ui/MainDlg.h"

namespace vembra::ui {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

bool WaitUntil(const std::function<bool()>& done, std::chrono::milliseconds limit) {
    const auto until = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < until) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        if (done()) return true;
        std::this_thread::sleep_for(5ms);
    }
    return done();
}

void Save(QWidget* w, const char* name) {
    const QString file = QString(VEMBRA_BUILD_DIR) + "/" + name;
    EXPECT_TRUE(w->grab().save(file)) << name;
}

struct Rig {
    Rig() {
        fs::create_directories(dir / "backups");
        dir.WriteFile("Config.ini", "[Config]\nBackFilePath=" + (dir / "backups").string() + "\n");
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
    rig.window.reset();
    CDriveTable::Instance().Detach(drive);
}

}  // namespace
}  // namespace vembra::ui
