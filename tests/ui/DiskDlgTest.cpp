// The source and backup panel on the offscreen platform, over the real engine and a
// simulator card.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QDateTimeEdit>
#include <QDropEvent>
#include <QElapsedTimer>
#include <QHeaderView>
#include <QLineEdit>
#include <QMimeData>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QTreeWidget>
#include <QUrl>
#include <filesystem>
#include <fstream>

#include "PanelCard.h"
#include "app/SettingsStore.h"
#include "controls/Skin.h"
#include "engine/IbpApi.h"
#include "platform/HeadlessRenderer.h"
#include "platform/NullSoundDevice.h"
#include "sim/SimScenario.h"
#include "storage/CardLayout.h"
#include "storage/DriveTable.h"
#include "storage/RecordList.h"
#include "support/FakeEnv.h"
#include "support/TempDir.h"
#include "ui/DeviceWatcher.h"
#include "ui/DiskDlg.h"

namespace vembra::ui {
namespace {

namespace fs = std::filesystem;
using test::TempDir;

struct PanelRig {
    PanelRig() {
        ApplyDarkPalette();  // as the player does at start-up
        settings.Write(cfg::kBackupPath, (dir / "backups").string());
        engine.reset(IbpCreate(&renderers, &sounds));
        dlg = std::make_unique<CDiskDlg>(*engine, settings);
        dlg->SetPrompt([this](const QString& text, bool question) {
            messages.push_back(text);
            return question ? answer : true;
        });
    }
    // Clicks a list row as a user does (a plain click: in backup mode it toggles the mark).
    void ClickRow(int row) {
        QTreeWidget* list = dlg->List();
        const QRect r = list->visualItemRect(list->topLevelItem(row));
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, r.center() + QPoint(40, 0));
    }
    void ClickEventTitle() {
        QHeaderView* h = dlg->List()->header();
        QTest::mouseClick(h->viewport(), Qt::LeftButton, {},
                          QPoint(h->sectionViewportPosition(CDiskDlg::kColEvent) + 10, h->height() / 2));
    }
    QString EventTitle() const { return dlg->List()->headerItem()->text(CDiskDlg::kColEvent); }
    // The panel card open in backup mode, its first row's span between the pickers.
    PanelRow ChooseFirstRowForReport() {
        EXPECT_TRUE(dlg->OpenPath(QString::fromStdString(test::PanelCardImage())));
        dlg->Show(CDiskDlg::kBackupMode);
        const PanelRow row = dlg->Model().Rows().at(0);
        dlg->SetBackupStart(row.start);
        dlg->SetBackupEnd(row.end);
        return row;
    }
    // Lets the panel poll until a message arrives or the time is up.
    bool WaitForMessage(int ms = 20000) {
        QElapsedTimer t;
        t.start();
        while (messages.empty() && t.elapsed() < ms) QTest::qWait(20);
        return !messages.empty();
    }

    TempDir dir;
    CSettingsStore settings{dir / "Config.ini", dir.Path().string() + "/", test::FakeEnv({})};
    HeadlessRendererFactory renderers;
    NullSoundDeviceFactory sounds;
    std::unique_ptr<CIbpCtrl> engine;
    std::unique_ptr<CDiskDlg> dlg;
    std::vector<QString> messages;
    bool answer = true;
};

TEST(DiskDlg, OpensACardImageAndListsItsRows) {
    PanelRig rig;
    QSignalSpy opened(rig.dlg.get(), &CDiskDlg::SourceOpened);
    ASSERT_TRUE(rig.dlg->OpenPath(QString::fromStdString(test::PanelCardImage())));
    QTreeWidget* list = rig.dlg->List();
    ASSERT_EQ(list->topLevelItemCount(), 3);
    EXPECT_EQ(list->topLevelItem(0)->text(CDiskDlg::kColNumber), "1");
    EXPECT_EQ(list->topLevelItem(0)->text(CDiskDlg::kColStart), "2016-07-15 08:12:00");
    EXPECT_EQ(list->topLevelItem(1)->text(CDiskDlg::kColEvent), "Record Start");
    EXPECT_EQ(rig.EventTitle(), "EVENT TYPE");
    EXPECT_EQ(rig.dlg->ProgressValue(), 0) << "nothing was backed up yet";
    // An attached card image is a local disk; its entry is selected in the local list.
    EXPECT_EQ(rig.dlg->Choice(), SourceChoice::LocalDisk);
    EXPECT_EQ(rig.dlg->LocalDrives()->currentText().toStdString(),
              fs::absolute(test::PanelCardImage()).string());

    // The main window hears of it with the rows it mirrors.
    ASSERT_EQ(opened.count(), 1);
    EXPECT_EQ(opened[0][0].toString(), QString("car2://%1").arg(rig.dlg->Model().CardDrive()));
    const auto rows = opened[0][1].value<QList<DiskRow>>();
    ASSERT_EQ(rows.size(), 3);
    EXPECT_EQ(rows[2].endText, list->topLevelItem(2)->text(CDiskDlg::kColEnd));
    EXPECT_EQ(rows[0].entry, rig.dlg->Model().Rows()[0].entries.front());

    // Two channels recorded: only the first two channels can be chosen, and only for AVI.
    rig.dlg->Show(CDiskDlg::kBackupMode);
    EXPECT_FALSE(rig.dlg->VideoBox(0)->isHidden());
    EXPECT_TRUE(rig.dlg->VideoBox(2)->isHidden());
    EXPECT_FALSE(rig.dlg->VideoBox(0)->isEnabled());
    rig.dlg->FormatBox()->setCurrentIndex(1);
    EXPECT_TRUE(rig.dlg->VideoBox(0)->isEnabled());
    rig.dlg->VideoBox(1)->setChecked(false);  // the sound box follows its picture box
    EXPECT_FALSE(rig.dlg->AudioBox(1)->isChecked());
    EXPECT_FALSE(rig.dlg->AudioBox(1)->isEnabled());
    EXPECT_FALSE(rig.dlg->Model().ChannelVideo(1));
    EXPECT_TRUE(rig.dlg->Model().ChannelVideo(0));
    // The format chosen is chosen again by the next panel (the next start of the player).
    rig.dlg->NamingBox()->setCurrentIndex(1);
    CDiskDlg again(*rig.engine, rig.settings);
    EXPECT_EQ(again.FormatBox()->currentIndex(), 1);
    EXPECT_EQ(again.NamingBox()->currentIndex(), 1);
}

TEST(DiskDlg, ACardThatFailsToOpenOffersToRecoverItsRecordings) {
    PanelRig rig;
    // A card whose header pair and index tables are wiped: only the chunk trailers are left.
    const std::string card = (rig.dir / "crashed.img").string();
    sim::PlanRequest r;
    r.channels = 2;
    r.minutes = 0.1;
    r.cardBytes = 1ull << 30;
    sim::WriteMedium(card, r);
    {
        std::fstream f(card, std::ios::in | std::ios::out | std::ios::binary);
        const std::vector<char> zeros(kRecordSize, 0);
        for (std::uint64_t at :
             {kCardHeaderAOffset, kCardHeaderBOffset, kCardTableAOffset, kCardTableBOffset}) {
            f.seekp(static_cast<std::streamoff>(at));
            f.write(zeros.data(), static_cast<std::streamsize>(zeros.size()));
        }
    }
    const int drive = CDriveTable::Instance().Attach(card);
    ASSERT_GE(drive, 0);
    rig.dlg->RefreshDevices();
    const int index = rig.dlg->LocalDrives()->findData(drive);
    ASSERT_GE(index, 0);

    rig.answer = false;
    emit rig.dlg->LocalDrives()->activated(index);
    ASSERT_EQ(rig.messages.size(), 1u);
    EXPECT_TRUE(rig.messages[0].endsWith("Try to recover recordings?")) << rig.messages[0].toStdString();
    EXPECT_EQ(rig.dlg->List()->topLevelItemCount(), 0);

    rig.answer = true;
    QSignalSpy opened(rig.dlg.get(), &CDiskDlg::SourceOpened);
    emit rig.dlg->LocalDrives()->activated(index);
    EXPECT_EQ(rig.dlg->List()->topLevelItemCount(), 1);
    EXPECT_TRUE(rig.dlg->Model().Salvaged());
    EXPECT_EQ(opened.count(), 1);
}

TEST(DiskDlg, AClickInATimePickerSelectsTheFieldUnderItForTyping) {
    PanelRig rig;
    ASSERT_TRUE(rig.dlg->OpenPath(QString::fromStdString(test::PanelCardImage())));
    rig.dlg->Show(CDiskDlg::kBackupMode);
    QDateTimeEdit* picker = rig.dlg->StartPicker();
    auto* edit = picker->findChild<QLineEdit*>();
    ASSERT_NE(edit, nullptr);
    // "2016-07-15 08:12:00": a click into the minutes selects "12"; typing replaces them.
    const QString text = edit->text();
    const int x =
        3 + edit->fontMetrics().horizontalAdvance(text.left(14)) + edit->fontMetrics().horizontalAdvance("1");
    rig.dlg->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(rig.dlg.get()));
    QTest::mouseClick(edit, Qt::LeftButton, {}, QPoint(x, edit->height() / 2));
    QTest::qWait(20);
    EXPECT_EQ(edit->selectedText(), "12");
    QTest::keyClicks(edit, "34");
    EXPECT_EQ(picker->time().minute(), 34);
}

TEST(DiskDlg, EventTitleCyclesTheFilter) {
    PanelRig rig;
    ASSERT_TRUE(rig.dlg->OpenBackupFile(QString::fromStdString(test::PanelBackupFile())));
    rig.dlg->Show(CDiskDlg::kOpenMode);
    const QString eventName = rig.dlg->List()->topLevelItem(0)->text(CDiskDlg::kColEvent);
    rig.ClickEventTitle();
    EXPECT_EQ(rig.EventTitle(), "Record Start");
    EXPECT_EQ(rig.dlg->List()->topLevelItemCount(), 2);
    rig.ClickEventTitle();  // empty filters are passed over
    EXPECT_EQ(rig.EventTitle(), eventName);
    EXPECT_EQ(rig.dlg->List()->topLevelItemCount(), 1);
    for (int i = 0; i < 7 && rig.EventTitle() != "EVENT TYPE"; ++i) rig.ClickEventTitle();
    EXPECT_EQ(rig.dlg->List()->topLevelItemCount(), 3);
}

TEST(DiskDlg, ModesAndRowMarks) {
    PanelRig rig;
    ASSERT_TRUE(rig.dlg->OpenBackupFile(QString::fromStdString(test::PanelBackupFile())));
    rig.dlg->Show(CDiskDlg::kOpenMode);
    EXPECT_TRUE(rig.dlg->isVisible());
    EXPECT_EQ(rig.dlg->windowTitle(), "Playback");
    EXPECT_FALSE(rig.dlg->BackupButton()->isVisibleTo(rig.dlg.get()));
    rig.dlg->Show(CDiskDlg::kOpenMode);  // the mode already shown hides the panel
    EXPECT_FALSE(rig.dlg->isVisible());

    rig.dlg->Show(CDiskDlg::kBackupMode);
    EXPECT_EQ(rig.dlg->windowTitle(), "Backup");
    EXPECT_TRUE(rig.dlg->BackupButton()->isVisibleTo(rig.dlg.get()));
    QTreeWidget* list = rig.dlg->List();
    rig.ClickRow(0);
    rig.ClickRow(2);
    EXPECT_EQ(list->topLevelItem(0)->checkState(0), Qt::Checked);
    EXPECT_EQ(list->topLevelItem(1)->checkState(0), Qt::Unchecked);
    EXPECT_EQ(list->topLevelItem(2)->checkState(0), Qt::Checked);
    // Two rows: the time pickers do not apply.
    EXPECT_FALSE(rig.dlg->StartPicker()->isEnabled());
    rig.ClickRow(2);  // a second click takes the mark away again
    EXPECT_FALSE(list->topLevelItem(2)->isSelected());
    EXPECT_TRUE(rig.dlg->StartPicker()->isEnabled());
    // The pickers show the marked row.
    EXPECT_EQ(rig.dlg->StartPicker()->dateTime().toSecsSinceEpoch(), rig.dlg->Model().Rows()[0].start);

    // Back in open mode no row stays marked or selected.
    rig.dlg->Show(CDiskDlg::kOpenMode);
    EXPECT_TRUE(list->selectedItems().isEmpty());
    EXPECT_FALSE(list->topLevelItem(0)->data(0, Qt::CheckStateRole).isValid());

    // A range that starts before the first row is refused.
    rig.dlg->Show(CDiskDlg::kBackupMode);
    rig.dlg->SetBackupStart(rig.dlg->Model().Rows()[0].start - 1);
    rig.dlg->SetBackupEnd(rig.dlg->Model().Rows()[0].end);
    EXPECT_FALSE(rig.dlg->RunBackup());
    ASSERT_EQ(rig.messages.size(), 1u);
    EXPECT_EQ(rig.messages[0], "Please select valid time");
}

TEST(DiskDlg, BacksUpTheSelectedRowAndOpensTheFile) {
    PanelRig rig;
    ASSERT_TRUE(rig.dlg->OpenPath(QString::fromStdString(test::PanelCardImage())));
    rig.dlg->Show(CDiskDlg::kBackupMode);
    rig.ClickRow(1);
    QSignalSpy started(rig.dlg.get(), &CDiskDlg::BackupStarted);
    QSignalSpy finished(rig.dlg.get(), &CDiskDlg::BackupFinished);
    QSignalSpy stopPlaying(rig.dlg.get(), &CDiskDlg::StopPlaybackRequested);
    QTest::mouseClick(rig.dlg->BackupButton(), Qt::LeftButton);
    EXPECT_FALSE(rig.dlg->BackupButton()->isEnabled());
    EXPECT_TRUE(rig.dlg->CancelButton()->isVisibleTo(rig.dlg.get()));
    EXPECT_EQ(started.count(), 1);
    EXPECT_EQ(stopPlaying.count(), 1);
    ASSERT_TRUE(rig.WaitForMessage());

    const PanelRow& row = rig.dlg->Model().Rows()[1];
    const fs::path out = rig.dir / "backups" /
                         BackupFileName(NamingRule::RecordTime, BackupFormat::Raw, row.start, row.end, 0);
    // The source is named as it was opened (the card image), not by its drive number.
    EXPECT_EQ(rig.messages[0].toStdString(),
              "Backup \"" + fs::absolute(test::PanelCardImage()).lexically_normal().string() + "\" to \"" +
                  (rig.dir / "backups").string() + "\" Completed!");
    ASSERT_EQ(finished.count(), 1);
    EXPECT_TRUE(finished[0][0].toBool());
    EXPECT_EQ(rig.dlg->ProgressValue(), 100);
    EXPECT_TRUE(rig.dlg->BackupButton()->isEnabled());
    EXPECT_FALSE(rig.dlg->CancelButton()->isVisibleTo(rig.dlg.get()));
    ASSERT_TRUE(fs::exists(out)) << out;
    EXPECT_FALSE(fs::exists(out.string() + ".part"));

    // Backing up the same row again asks first; declined, nothing happens.
    rig.answer = false;
    rig.messages.clear();
    EXPECT_FALSE(rig.dlg->RunBackup());
    ASSERT_EQ(rig.messages.size(), 1u);
    EXPECT_TRUE(rig.messages[0].contains(QString::fromStdString(out.string())));

    // The new file opens as a backup file with that row's recording.
    ASSERT_TRUE(rig.dlg->OpenBackupFile(QString::fromStdString(out.string())));
    EXPECT_EQ(rig.dlg->Choice(), SourceChoice::BackupFile);
    ASSERT_EQ(rig.dlg->List()->topLevelItemCount(), 1);
    EXPECT_EQ(rig.dlg->Model().Rows()[0].start, row.start);

    rig.dlg->grab().save(QString(VEMBRA_BUILD_DIR) + "/diskdlg-backup.png");
}

// "Report" beside "Backup": an evidence report of the pickers' span, its manifest whole. It is
// written on a worker: the window keeps answering meanwhile, and its button waits for the end.
TEST(DiskDlg, ReportOfTheChosenSpan) {
    PanelRig rig;
    const PanelRow row = rig.ChooseFirstRowForReport();
    ASSERT_TRUE(rig.dlg->ReportButton()->isVisibleTo(rig.dlg.get()));
    QSignalSpy finished(rig.dlg.get(), &CDiskDlg::ReportFinished);
    ASSERT_TRUE(rig.dlg->RunReport()) << (rig.messages.empty() ? "" : rig.messages[0].toStdString());
    EXPECT_TRUE(rig.dlg->ReportRunning());
    EXPECT_FALSE(rig.dlg->ReportButton()->isEnabled());
    EXPECT_FALSE(rig.dlg->BackupButton()->isEnabled());
    EXPECT_FALSE(rig.dlg->RunReport());  // one report at a time
    // An event posted now is handled while the report is still being written.
    bool answeredWhileRunning = false;
    QMetaObject::invokeMethod(
        rig.dlg.get(), [&] { answeredWhileRunning = rig.dlg->ReportRunning(); }, Qt::QueuedConnection);
    // Closing meanwhile waits for the report: the window stays until it is whole.
    rig.dlg->close();
    EXPECT_TRUE(rig.dlg->isVisible());
    ASSERT_TRUE(finished.wait(60000));
    EXPECT_TRUE(answeredWhileRunning);
    EXPECT_FALSE(rig.dlg->isVisible());
    EXPECT_TRUE(rig.dlg->ReportButton()->isEnabled());
    const QString folder = finished.at(0).at(0).toString();
    ASSERT_FALSE(folder.isEmpty()) << (rig.messages.empty() ? "" : rig.messages.back().toStdString());
    ASSERT_FALSE(rig.messages.empty());
    EXPECT_TRUE(rig.messages.back().contains(folder));
    for (const char* name : {"report.html", "report.pdf", "timeline.png", "SHA256SUMS"})
        EXPECT_TRUE(fs::exists(fs::path(folder.toStdString()) / name)) << name;
    std::string out;
    EXPECT_EQ(
        test::RunCommand(
            "cd " + test::ShellQuote(folder.toStdString()) + " && sha256sum --quiet -c SHA256SUMS", &out),
        0);
    // A span without recordings writes nothing and says so.
    rig.dlg->Show(CDiskDlg::kBackupMode);
    rig.dlg->SetBackupStart(row.end + 86400);
    rig.dlg->SetBackupEnd(row.end + 86400 + 60);
    ASSERT_TRUE(rig.dlg->RunReport());
    ASSERT_TRUE(finished.wait(60000));
    EXPECT_TRUE(finished.at(1).at(0).toString().isEmpty());
    EXPECT_EQ(rig.messages.back().toStdString(), "No recording in the chosen time");
    EXPECT_TRUE(rig.dlg->BackupButton()->isEnabled());
}

// "Cancel" while the span is being read stops the report before any file is written; the
// folder made for it goes again.
TEST(DiskDlg, ACancelledReportLeavesNothing) {
    PanelRig rig;
    const PanelRow row = rig.ChooseFirstRowForReport();
    QSignalSpy finished(rig.dlg.get(), &CDiskDlg::ReportFinished);
    ASSERT_TRUE(rig.dlg->RunReport());
    ASSERT_TRUE(rig.dlg->CancelButton()->isVisibleTo(rig.dlg.get()));
    rig.dlg->CancelButton()->click();  // before the worker has read its source
    ASSERT_TRUE(finished.wait(60000));
    EXPECT_TRUE(finished.at(0).at(0).toString().isEmpty());
    EXPECT_EQ(rig.messages.back().toStdString(), "Report cancelled: nothing was written");
    EXPECT_FALSE(rig.dlg->CancelButton()->isVisibleTo(rig.dlg.get()));
    EXPECT_TRUE(rig.dlg->ReportButton()->isEnabled());
    for (const auto& e : fs::directory_iterator(rig.dir / "backups"))
        EXPECT_NE(e.path().filename().string().rfind("report-", 0), 0u) << e.path();
    // The next report runs whole, its progress to the end.
    ASSERT_TRUE(rig.dlg->RunReport());
    EXPECT_TRUE(rig.dlg->CancelButton()->isEnabled());
    ASSERT_TRUE(finished.wait(60000));
    EXPECT_FALSE(finished.at(1).at(0).toString().isEmpty()) << rig.messages.back().toStdString();
}

// A window destroyed while its report runs finishes the report first: no folder without its
// manifest is left behind.
TEST(DiskDlg, ReportOutlivesItsWindow) {
    PanelRig rig;
    const PanelRow row = rig.ChooseFirstRowForReport();
    ASSERT_TRUE(rig.dlg->RunReport());
    rig.dlg.reset();
    QTest::qWait(50);  // the worker's queued result goes nowhere
    const fs::path backups = rig.dir / "backups";
    ASSERT_TRUE(fs::is_directory(backups));
    int reports = 0;
    for (const auto& e : fs::directory_iterator(backups)) {
        if (e.path().filename().string().rfind("report-", 0) != 0) continue;
        ++reports;
        EXPECT_TRUE(fs::exists(e.path() / "SHA256SUMS")) << e.path();
    }
    EXPECT_EQ(reports, 1);
}

TEST(DiskDlg, ADroppedBackupFileOpensAsBackupFile) {
    PanelRig rig;
    QSignalSpy opened(rig.dlg.get(), &CDiskDlg::SourceOpened);
    // Only ".sd" paths are taken, without a word for the others.
    EXPECT_FALSE(rig.dlg->OpenBackupFile(""));
    EXPECT_FALSE(rig.dlg->OpenBackupFile(rig.dir.Path().c_str() + QString("/x.SD")));
    EXPECT_TRUE(rig.messages.empty());
    EXPECT_EQ(opened.count(), 0);

    // Dropped on the panel.
    const QString sd = QString::fromStdString(test::PanelBackupFile());
    QMimeData mime;
    mime.setUrls({QUrl::fromLocalFile(sd)});
    QDragEnterEvent enter(QPoint(10, 10), Qt::CopyAction, &mime, Qt::LeftButton, {});
    QCoreApplication::sendEvent(rig.dlg.get(), &enter);
    EXPECT_TRUE(enter.isAccepted());
    QDropEvent drop(QPointF(10, 10), Qt::CopyAction, &mime, Qt::LeftButton, {});
    QCoreApplication::sendEvent(rig.dlg.get(), &drop);
    EXPECT_EQ(rig.dlg->Choice(), SourceChoice::BackupFile);
    EXPECT_EQ(rig.dlg->List()->topLevelItemCount(), 3);
    ASSERT_EQ(opened.count(), 1);
    EXPECT_EQ(opened[0][0].toString(), sd);
}

TEST(DeviceWatcher, StartsAndStopsAndFeedsThePanel) {
    PanelRig rig;
    CDeviceWatcher watcher;
    rig.dlg->WatchDevices(watcher);
    if (!watcher.Start()) GTEST_SKIP() << "no udev or kernel event source here";
    EXPECT_TRUE(watcher.Running());
    EXPECT_TRUE(watcher.Start());
    // A change refreshes the panel's lists (as the watcher does after a batch of events).
    emit watcher.DeviceChanged();
    QTest::qWait(20);
    watcher.Stop();
    EXPECT_FALSE(watcher.Running());
}

}  // namespace
}  // namespace vembra::ui
