// The main window over the real engine on the offscreen platform: simulator cards opened,
// listed and played into the eight channel windows, every transport command, the sliders,
// volume, layouts, the password check, dropped files and keys.
#include <gtest/gtest.h>
#include <unistd.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDateTimeEdit>
#include <QDropEvent>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QMimeData>
#include <QPushButton>
#include <QSet>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>
#include <QUrl>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <sstream>
#include <thread>

#include "PanelCard.h"
#include "WindowRig.h"
#include "app/PlayerControl.h"
#include "app/SettingsStore.h"
#include "backup/BackupPanelModel.h"
#include "controls/BitmapSlider.h"
#include "controls/MonthCalCtrlEx.h"
#include "controls/Skin.h"
#include "controls/SkinMessage.h"
#include "controls/VxSkinButton.h"
#include "controls/VxSkinSldButton.h"
#include "engine/IbpApi.h"
#include "platform/NullSoundDevice.h"
#include "recorder/ConfigDevice.h"
#include "recorder/TimeZoneTable.h"
#include "sim/CardWriter.h"
#include "sim/RecorderSim.h"
#include "sim/SimScenario.h"
#include "storage/DriveTable.h"
#include "support/TempDir.h"
#include "ui/ConfirmDlg.h"
#include "ui/DiskDlg.h"
#include "ui/MainDlg.h"
#include "ui/PanelDlg.h"
#include "ui/TimingPanel.h"

namespace vembra::ui {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

using rig::Fixture;
using rig::Pump;
using rig::WaitUntil;

// Three recordings on one day, eight channels: rows to step between.
const std::string& EightChannelCard() {
    static const std::string path = [] {
        sim::PlanRequest r;
        r.scenario = "day";
        r.kind = sim::MediumKind::Card;
        r.channels = 8;
        r.width = 320;
        r.height = 240;
        r.fps = 15;
        r.minutes = 1.5;
        r.cardBytes = 1ull << 30;
        return Fixture("eight-day-v2.img", r);
    }();
    return path;
}

const std::string& EightChannelBackup() {
    static const std::string path = [] {
        sim::PlanRequest r;
        r.kind = sim::MediumKind::Backup;
        r.channels = 8;
        r.width = 320;
        r.height = 240;
        r.fps = 15;
        r.minutes = 0.3;
        return Fixture("eight-v1.sd", r);
    }();
    return path;
}

struct Rig : rig::WindowRig {
    explicit Rig(const std::string& ini = "", QSize screen = {1024, 600}, const QStringList& arguments = {})
        : WindowRig(ini, screen, arguments) {
        // The panel's messages and questions (replace existing files: yes).
        Panel()->SetPrompt([this](const QString& text, bool) {
            panelMessages << text;
            return true;
        });
    }
    CDiskDlg* Panel() const { return window->SourcePanel(); }
    // Runs the panel's backup with the "Backup" button and waits for what it says at the end.
    QString BackUp() {
        panelMessages.clear();
        QTest::mouseClick(Panel()->BackupButton(), Qt::LeftButton);
        WaitUntil([&] { return !panelMessages.isEmpty(); }, 60s);
        return panelMessages.isEmpty() ? QString() : panelMessages.front();
    }
    // Plays a row and waits until the engine reports a time inside it.
    void PlayAndSettle(int row) {
        ASSERT_TRUE(window->PlayRowAt(row));
        ASSERT_TRUE(WaitUntil([&] { return window->CurrentRow() == row; }, 5s)) << window->CurrentRow();
    }

    QStringList panelMessages;
};

TEST(MainWindow, OpensACardImageAndListsItsRecordings) {
    Rig rig;
    ASSERT_TRUE(rig.window->OpenCardImage(QString::fromStdString(EightChannelCard())))
        << rig.messages.join("\n").toStdString();
    EXPECT_EQ(rig.window->Rows().size(), 3u);
    QTreeWidget* list = rig.window->RecordList();
    ASSERT_EQ(list->topLevelItemCount(), 3);
    ASSERT_EQ(list->columnCount(), 3);
    EXPECT_EQ(list->headerItem()->text(0), "RECORD TIME");
    EXPECT_EQ(list->headerItem()->text(2), "Total Times");
    // The day scenario starts 2016-07-15 08:12:00 (the recorder's wall clock).
    EXPECT_TRUE(list->topLevelItem(0)->text(0).startsWith("2016-07-15 08:12"))
        << list->topLevelItem(0)->text(0).toStdString();
    EXPECT_EQ(rig.window->SettingsList()->topLevelItemCount(), 6);
    EXPECT_EQ(rig.window->SettingsList()->topLevelItem(0)->text(0), "Video Format");
    // The card's configuration says what it was recorded at.
    EXPECT_EQ(rig.window->SettingsList()->topLevelItem(4)->text(0), "Video Frame Rate");
    EXPECT_EQ(rig.window->SettingsList()->topLevelItem(4)->text(1), "15");
    EXPECT_TRUE(rig.window->PasswordPassed());
    EXPECT_TRUE(rig.messages.isEmpty());
    // Neither a missing file nor a file without a card opens, and each says so.
    EXPECT_FALSE(rig.window->OpenCardImage(QString::fromStdString((rig.dir / "missing.img").string())));
    EXPECT_FALSE(rig.window->OpenSourcePath(
        QString::fromStdString(rig.dir.WriteFile("junk.sd", "not a backup").string())));
    EXPECT_EQ(rig.messages.size(), 2);
}

TEST(MainWindow, ABackupThatFailsToLoadOffersToRecoverItsRecordings) {
    // A backup whose only index entry fails its checksum: the normal load finds nothing.
    Rig rig;
    const fs::path sd = rig.dir / "worn.sd";
    sim::PlanRequest r;
    r.kind = sim::MediumKind::Backup;
    r.channels = 2;
    r.minutes = 0.1;
    sim::WriteMedium(sd.string(), r);
    {
        std::fstream f(sd, std::ios::in | std::ios::out | std::ios::binary);
        f.seekp(200);  // the first chunk sequence
        f.put('\x7f');
    }
    QStringList questions;
    bool recover = false;
    rig.window->SetQuestionReceiver([&](const QString& q) {
        questions << q;
        return recover;
    });
    const QString path = QString::fromStdString(sd.string());
    EXPECT_FALSE(rig.window->OpenSourcePath(path));
    ASSERT_EQ(questions.size(), 1);
    EXPECT_TRUE(questions[0].endsWith("Try to recover recordings?")) << questions[0].toStdString();

    recover = true;
    ASSERT_TRUE(rig.window->OpenSourcePath(path));
    EXPECT_EQ(rig.window->RecordList()->topLevelItemCount(), 1);
    const auto* label = rig.window->findChild<QLabel*>("SourceText");
    ASSERT_NE(label, nullptr);
    EXPECT_TRUE(label->text().contains("salvaged")) << label->text().toStdString();
    ASSERT_TRUE(rig.window->PlayRowAt(0));
    EXPECT_TRUE(rig.window->IsPlaying());
}

TEST(MainWindow, PlayingRowZeroBringsPicturesToEveryChannelWithinTwoSeconds) {
    Rig rig;
    ASSERT_TRUE(rig.window->OpenCardImage(QString::fromStdString(EightChannelCard())));
    ASSERT_TRUE(rig.window->PlayRowAt(0));
    EXPECT_TRUE(rig.window->IsPlaying());
    // Every channel window is handed pictures within two seconds.
    auto panel = [&](int ch) { return qobject_cast<CPanelDlg*>(rig.window->ChannelWidget(ch)); };
    EXPECT_TRUE(WaitUntil(
        [&] {
            for (int ch = 0; ch < 8; ++ch)
                if (!panel(ch) || panel(ch)->DeliveredCount() == 0) return false;
            return true;
        },
        2s));
    for (int ch = 0; ch < 8; ++ch) EXPECT_TRUE(rig.window->ChannelWidget(ch)->isVisible()) << ch;
    EXPECT_EQ(rig.window->SelectedRow(), 0);
    // The one-second tick moves the position slider and the position text with the pictures.
    ASSERT_TRUE(WaitUntil([&] { return rig.window->PositionText().startsWith("2016-07-15"); }, 3s))
        << rig.window->PositionText().toStdString();
    EXPECT_GT(rig.window->PositionSlider()->GetValue(), rig.window->PositionSlider()->GetMin() - 1);
}

TEST(MainWindow, SnapshotSavesEveryShownChannelAndPlayingGoesOn) {
    test::TempDir shots;
    Rig rig("[Config]\nSnapshotPath=" + shots.Path().string() + "\n");
    ASSERT_TRUE(rig.window->OpenCardImage(QString::fromStdString(EightChannelCard())));
    ASSERT_TRUE(rig.window->PlayRowAt(0));
    ASSERT_TRUE(rig.AllShowPictures(8, 3s));
    QSignalSpy taken(rig.window.get(), &CMainDlg::SnapshotTaken);
    ASSERT_TRUE(rig.window->OnSnapShot());
    EXPECT_FALSE(rig.window->OnSnapShot()) << "a second snapshot while one runs";
    ASSERT_TRUE(taken.wait(10000));
    EXPECT_EQ(taken.at(0).at(0).toInt(), 8);
    int jpegs = 0;
    for (const auto& f : fs::directory_iterator(shots.Path())) {
        const std::string name = f.path().filename().string();
        EXPECT_EQ(name.rfind("img-", 0), 0u) << name;
        jpegs += f.path().extension() == ".jpg" && fs::file_size(f.path()) > 1000;
    }
    EXPECT_EQ(jpegs, 8);
    EXPECT_FALSE(rig.window->IsPaused());
    EXPECT_TRUE(rig.AllShowPictures(8, 2s));
    // However fast data updates come, the gauges are redrawn at most every 150 ms.
    const int redraws = rig.window->GaugeRedraws();
    for (int i = 0; i < 500; ++i) rig.window->OnEngineMessage(0x5F4, 0);
    EXPECT_LE(rig.window->GaugeRedraws() - redraws, 1);
}

// Key T shows the Timing panel: every channel against the master clock, the sound, and the
// recorder's clock against GPS (the simulator's recorder keeps UTC+2 exactly).
TEST(MainWindow, TimingPanelShowsChannelsSoundAndTheGpsClock) {
    Rig rig;
    ASSERT_TRUE(rig.window->OpenCardImage(QString::fromStdString(EightChannelCard())));
    ASSERT_TRUE(rig.window->PlayRowAt(0));
    ASSERT_TRUE(rig.AllShowPictures(8, 3s));
    rig.window->setFocus();
    QTest::keyClick(rig.window.get(), Qt::Key_T);
    CTimingPanel* panel = rig.window->TimingPanel();
    ASSERT_NE(panel, nullptr);
    EXPECT_TRUE(panel->isVisible());
    QTest::qWait(300);
    panel->Refresh();
    const QString text = panel->Text();
    for (int ch = 1; ch <= 8; ++ch)
        EXPECT_TRUE(text.contains(QString("CH%1: ").arg(ch))) << text.toStdString();
    EXPECT_TRUE(text.contains("Master clock: ")) << text.toStdString();
    EXPECT_TRUE(text.contains("Sound against the pictures: ")) << text.toStdString();
    EXPECT_TRUE(text.contains("Recorder minus GPS: +7200 s (UTC+02:00)")) << text.toStdString();
    QTest::keyClick(rig.window.get(), Qt::Key_T);
    EXPECT_FALSE(panel->isVisible());
}

TEST(MainWindow, TransportCommandsDriveTheEngine) {
    Rig rig;
    ASSERT_TRUE(rig.window->OpenCardImage(QString::fromStdString(EightChannelCard())));
    rig.PlayAndSettle(0);
    CIbpCtrl* e = rig.Engine();
    // Far enough into the recording for backward play to have pictures behind it.
    Pump(800ms);
    const int start = rig.window->PositionSlider()->GetMin();
    rig.window->CommitPosition(start + 20);
    ASSERT_TRUE(WaitUntil([&] { return rig.Time() >= start + 20; }, 4s)) << rig.Time() - start;

    rig.window->OnPause();
    EXPECT_TRUE(rig.window->IsPaused());
    Pump(300ms);
    const int pausedAt = rig.ShownAll();
    Pump(400ms);
    EXPECT_LE(rig.ShownAll(), pausedAt + 8);

    // A step forward shows one more picture on every channel and stays paused.
    std::array<int, 8> stepFrom{};
    for (int ch = 0; ch < 8; ++ch) stepFrom[ch] = rig.Shown(ch);
    const auto allStepped = [&] {
        for (int ch = 0; ch < 8; ++ch)
            if (rig.Shown(ch) <= stepFrom[ch]) return false;
        return true;
    };
    rig.window->OnNextFrame();
    EXPECT_TRUE(rig.window->IsPaused());
    EXPECT_DOUBLE_EQ(rig.window->StepRate(), kStepForward);
    EXPECT_TRUE(WaitUntil([&] { return allStepped(); }, 2s));
    Pump(300ms);
    for (int ch = 0; ch < 8; ++ch) EXPECT_EQ(rig.Shown(ch), stepFrom[ch] + 1) << "channel " << ch + 1;
    rig.window->OnPrevFrame();
    EXPECT_DOUBLE_EQ(rig.window->StepRate(), kStepBackward);
    EXPECT_DOUBLE_EQ(e->State().speed.load(), kStepBackward);

    // Pause again resumes at normal speed.
    rig.window->OnPause();
    EXPECT_FALSE(rig.window->IsPaused());
    EXPECT_EQ(rig.window->SpeedIndex(), kSpeedIndexNormal);
    EXPECT_DOUBLE_EQ(e->State().speed.load(), 1.0);

    // Speed up and down along the ladder, held at both ends.
    rig.window->OnSpeedUp();
    EXPECT_EQ(rig.window->SpeedIndex(), 7);
    EXPECT_DOUBLE_EQ(e->State().speed.load(), 2.0);
    for (int i = 0; i < 10; ++i) rig.window->OnSpeedUp();
    EXPECT_EQ(rig.window->SpeedIndex(), 12);
    EXPECT_DOUBLE_EQ(e->State().speed.load(), 32.0);
    for (int i = 0; i < 20; ++i) rig.window->OnSpeedDown();
    EXPECT_EQ(rig.window->SpeedIndex(), 0);
    EXPECT_DOUBLE_EQ(e->State().speed.load(), 1.0 / 32);
    EXPECT_EQ(rig.window->SpeedSlider()->GetValue(), 0);

    // Backward play runs the clock backwards.
    rig.window->OnPlay();
    Pump(1200ms);
    rig.window->OnBackwardPlay();
    EXPECT_EQ(rig.window->SpeedIndex(), kSpeedIndexBackward);
    EXPECT_DOUBLE_EQ(e->State().speed.load(), -1.0);
    // Pictures keep coming, each earlier than the one before the turn.
    const auto before = e->Video(0)->GetStats();
    EXPECT_TRUE(WaitUntil(
        [&] {
            const auto now = e->Video(0)->GetStats();
            return now.shown > before.shown + 5 && now.lastClock < before.lastClock;
        },
        8s));

    rig.window->OnStop();
    EXPECT_FALSE(rig.window->IsPlaying());
    EXPECT_TRUE(rig.window->IsStopped());
    EXPECT_EQ(rig.window->SpeedIndex(), kSpeedIndexNormal);
    EXPECT_EQ(rig.window->PositionText(), "Position");
    for (int ch = 0; ch < 8; ++ch) EXPECT_FALSE(rig.window->ChannelWidget(ch)->isVisible());
}

// Drives the window through its control interface as a script does; a "wait" lets the window
// run for its time before the answer comes.
struct Controller {
    explicit Controller(CMainDlg& w) : window(w), control(w) {}
    QJsonObject Send(const std::string& line) {
        const ControlReply r = control.Handle(line);
        if (r.waitMs > 0) Pump(std::chrono::milliseconds(r.waitMs));
        return QJsonDocument::fromJson(QByteArray::fromStdString(r.line)).object();
    }
    // "pause", "wait 300", "play_row 2", and for the tests "seek_row 1 15" (15 s into row 1).
    QJsonObject Run(const std::string& shorthand) {
        std::istringstream in(shorthand);
        std::string command;
        long long a = 0, b = 0;
        in >> command >> a >> b;
        std::string line = R"({"command":")" + command + "\"";
        if (command == "wait") line += R"(,"ms":)" + std::to_string(a);
        if (command == "play_row") line += R"(,"row":)" + std::to_string(a);
        if (command == "seek_row") {
            const std::int64_t t = window.Rows()[static_cast<std::size_t>(a - 1)].start + b;
            line = R"({"command":"seek","time":)" + std::to_string(t);
        }
        return Send(line + "}");
    }
    QJsonObject State() { return Send(R"({"command":"state"})"); }
    std::vector<std::optional<qint64>> Clocks() {
        std::vector<std::optional<qint64>> out;
        for (const QJsonValue v : State()["clocks_us"].toArray())
            out.push_back(v.isNull() ? std::nullopt : std::optional<qint64>(v.toInteger()));
        return out;
    }
    // Waits until every channel shows a picture.
    bool AllShowing() {
        return WaitUntil([&] {
            const auto c = Clocks();
            return c.size() == 8 && std::all_of(c.begin(), c.end(), [](auto x) { return x.has_value(); });
        });
    }

    CMainDlg& window;
    CPlayerControl control;
};

TEST(MainWindow, EveryTransportCommandLandsWhereTheReviewerExpects) {
    // Each sequence as a reviewer gives it, through the control interface: from "mark" to the
    // end every channel's picture moves by that much stream time. One window for them all, as
    // for a reviewer: what one sequence leaves behind must not disturb the next.
    struct Case {
        const char* name;
        std::vector<const char*> commands;
        double minMove, maxMove;  // seconds
        const char* speed = nullptr;
    };
    constexpr double kPeriod = 1.0 / 15;
    const std::vector<Case> cases{
        // A resume continues at the paused picture, however long the pause.
        {"pause 3 s then Play",
         {"play_row 1", "wait 1000", "pause", "wait 300", "mark", "wait 3000", "play", "wait 1000"},
         0.3,
         1.2,
         "1x"},
        {"pause then Pause",
         {"play_row 1", "wait 1000", "pause", "wait 300", "mark", "wait 700", "pause", "wait 1000"},
         0.3,
         1.2,
         "1x"},
        // A step is one picture period on every channel, also after steps the other way.
        {"5 steps back then 1 step forward",
         {"play_row 1", "seek_row 1 6", "wait 1000", "pause", "step_backward", "wait 250", "step_backward",
          "wait 250", "step_backward", "wait 250", "step_backward", "wait 250", "step_backward", "wait 300",
          "mark", "step_forward", "wait 400"},
         kPeriod - 0.001,
         kPeriod + 0.001},
        {"backward play for 3 s",
         {"play_row 1", "seek_row 1 15", "wait 1000", "backward", "wait 700", "mark", "wait 3000"},
         -3.6,
         -2.4,
         "-1x"},
        {"] while backward",
         {"play_row 1", "seek_row 1 20", "wait 1000", "backward", "wait 700", "speed_up", "wait 500", "mark",
          "wait 2000"},
         -4.8,
         -3.2,
         "-2x"},
        {"1/4x for 4 s",
         {"play_row 1", "wait 1000", "speed_down", "speed_down", "wait 500", "mark", "wait 4000"},
         0.75,
         1.3,
         "1/4x"},
    };
    Rig rig;
    ASSERT_TRUE(rig.window->OpenCardImage(QString::fromStdString(EightChannelCard())));
    Controller ctl(*rig.window);
    for (const Case& c : cases) {
        std::vector<std::optional<qint64>> before;
        for (const char* command : c.commands) {
            if (std::string(command) == "mark") {
                ASSERT_TRUE(ctl.AllShowing()) << c.name;
                before = ctl.Clocks();
                continue;
            }
            const QJsonObject answer = ctl.Run(command);
            ASSERT_TRUE(answer["ok"].toBool())
                << c.name << ": " << command << " " << answer["error"].toString().toStdString();
        }
        const QJsonObject state = ctl.State();
        if (c.speed) {
            EXPECT_EQ(state["speed"].toString().toStdString(), c.speed) << c.name;
        }
        const auto after = ctl.Clocks();
        ASSERT_EQ(after.size(), 8u);
        for (int ch = 0; ch < 8; ++ch) {
            ASSERT_TRUE(before[ch] && after[ch]) << c.name << ", channel " << ch + 1;
            const double moved = static_cast<double>(*after[ch] - *before[ch]) / 1e6;
            EXPECT_GE(moved, c.minMove) << c.name << ", channel " << ch + 1;
            EXPECT_LE(moved, c.maxMove) << c.name << ", channel " << ch + 1;
        }
    }

    // The previous recording plays from its start and stays there.
    ASSERT_TRUE(ctl.Run("play_row 2")["ok"].toBool());
    ASSERT_TRUE(ctl.AllShowing());
    ctl.Run("wait 1000");
    ASSERT_TRUE(ctl.Run("previous_row")["ok"].toBool());
    EXPECT_EQ(ctl.State()["row"].toInt(), 1);
    ctl.Run("wait 1500");
    EXPECT_EQ(ctl.State()["row"].toInt(), 1);
    EXPECT_EQ(rig.window->SelectedRow(), 0);
    const std::int64_t start = rig.window->Rows()[0].start;
    for (const auto& clock : ctl.Clocks()) {
        ASSERT_TRUE(clock.has_value());
        EXPECT_GE(*clock / 1'000'000, start);
        EXPECT_LE(*clock / 1'000'000, start + 3);
    }
    // What cannot be done is said so.
    EXPECT_EQ(ctl.Run("play_row 9")["error"].toString(), "no row 9 (the list has 3)");
    ctl.Run("stop");
    EXPECT_EQ(ctl.Run("pause")["error"].toString(), "nothing is playing");
    EXPECT_TRUE(ctl.State()["row"].isNull());
}

TEST(MainWindow, SpaceTogglesPauseAndEscapeOnlyBringsChannelsBack) {
    Rig rig;
    ASSERT_TRUE(rig.window->OpenSourcePath(QString::fromStdString(EightChannelBackup())));
    rig.window->setFocus();
    const auto key = [&](QWidget* to, Qt::Key k) { QTest::keyClick(to, k); };
    // Stopped: space plays; playing: pauses; paused: plays on. The window says so.
    key(rig.window.get(), Qt::Key_Space);
    ASSERT_TRUE(rig.window->IsPlaying());
    EXPECT_TRUE(rig.window->TransportText().endsWith("1x"));
    ASSERT_TRUE(rig.AllShowPictures(8, 3s));
    auto* pause = rig.window->findChild<CVxSkinButton*>("1023");
    ASSERT_NE(pause, nullptr);
    key(rig.window.get(), Qt::Key_Space);
    EXPECT_TRUE(rig.window->IsPaused());
    EXPECT_TRUE(rig.window->TransportText().endsWith("Paused"));
    EXPECT_TRUE(pause->Latched());
    key(rig.window.get(), Qt::Key_Space);
    EXPECT_FALSE(rig.window->IsPaused());
    EXPECT_FALSE(pause->Latched());
    // In a list space is the list's; the focused button is never pressed by it.
    rig.window->RecordList()->setFocus();
    key(rig.window->RecordList(), Qt::Key_Space);
    EXPECT_FALSE(rig.window->IsPaused());
    auto* stop = rig.window->findChild<CVxSkinButton*>("1024");
    stop->setFocus();
    key(stop, Qt::Key_Space);
    EXPECT_TRUE(rig.window->IsPlaying());
    EXPECT_TRUE(rig.window->IsPaused());

    // Escape: a full-screen channel goes back, a floating one docks, and otherwise nothing
    // happens: the window stays open.
    auto* channel = qobject_cast<CPanelDlg*>(rig.window->ChannelWidget(2));
    channel->SetDisplayState(CPanelDlg::kFloating);
    channel->ToggleFullScreen();
    ASSERT_EQ(channel->DisplayState(), CPanelDlg::kFullScreen);
    rig.window->setFocus();
    key(rig.window.get(), Qt::Key_Escape);
    EXPECT_EQ(channel->DisplayState(), CPanelDlg::kFloating);
    key(rig.window.get(), Qt::Key_Escape);
    EXPECT_EQ(channel->DisplayState(), CPanelDlg::kDocked);
    for (QWidget* to : std::initializer_list<QWidget*>{rig.window.get(), rig.window->RecordList(), stop}) {
        to->setFocus();
        key(to, Qt::Key_Escape);
        EXPECT_TRUE(rig.window->isVisible());
        EXPECT_TRUE(rig.window->IsPlaying());
    }
}

TEST(MainWindow, NextAndPreviousFileStopAtTheEdges) {
    Rig rig;
    ASSERT_TRUE(rig.window->OpenCardImage(QString::fromStdString(EightChannelCard())));
    rig.PlayAndSettle(0);
    rig.window->OnPrevFile();  // row 0: nothing before it
    EXPECT_TRUE(rig.window->IsPlaying());
    EXPECT_EQ(rig.window->SelectedRow(), 0);
    rig.window->OnNextFile();
    EXPECT_EQ(rig.window->SelectedRow(), 1);
    ASSERT_TRUE(WaitUntil([&] { return rig.window->CurrentRow() == 1; }, 5s));
    rig.PlayAndSettle(2);
    rig.window->OnNextFile();  // the last row: nothing after it
    EXPECT_EQ(rig.window->SelectedRow(), 2);
    EXPECT_TRUE(rig.window->IsPlaying());
    rig.window->OnPrevFile();
    EXPECT_EQ(rig.window->SelectedRow(), 1);
    // With no current row both behave as Stop and Play.
    rig.window->OnStop();
    rig.window->OnNextFile();
    EXPECT_TRUE(rig.window->IsPlaying());
}

TEST(MainWindow, MarksTakeTheCurrentTimeAndHoldingAStepButtonRepeatsIt) {
    Rig rig;
    ASSERT_TRUE(rig.window->OpenCardImage(QString::fromStdString(EightChannelCard())));
    rig.PlayAndSettle(0);
    const PlayRow row = rig.window->Rows()[0];
    EXPECT_EQ(rig.window->MarkIn(), row.start);
    EXPECT_EQ(rig.window->MarkOut(), row.end);
    ASSERT_TRUE(WaitUntil([&] { return rig.Time() > row.start + 1; }, 4s));
    rig.window->OnMarkIn();
    const std::int64_t in = rig.window->MarkIn();
    EXPECT_GT(in, row.start);
    ASSERT_TRUE(WaitUntil([&] { return rig.Time() > in; }, 3s));
    rig.window->OnMarkOut();
    EXPECT_GT(rig.window->MarkOut(), in);
    EXPECT_LT(rig.window->MarkOut(), row.end);

    // "NextFrame" held down: the one-second tick starts the repeat, which steps after 1.2 s.
    auto* next = rig.window->findChild<QAbstractButton*>("1026");
    ASSERT_NE(next, nullptr);
    QTest::mousePress(next, Qt::LeftButton);
    ASSERT_TRUE(next->isDown());
    EXPECT_TRUE(WaitUntil([&] { return rig.window->IsPaused(); }, 3500ms));
    EXPECT_DOUBLE_EQ(rig.window->StepRate(), kStepForward);
    QTest::mouseRelease(next, Qt::LeftButton);
}

TEST(MainWindow, DraggingThePositionSliderAndReleasingJumpsThere) {
    Rig rig;
    ASSERT_TRUE(rig.window->OpenCardImage(QString::fromStdString(EightChannelCard())));
    rig.PlayAndSettle(0);
    Pump(800ms);  // past the hold after selecting and playing
    CVxSkinSldButton* slider = rig.window->PositionSlider();
    const int lo = slider->GetMin(), hi = slider->GetMax();
    ASSERT_GT(hi - lo, 20);
    // Press at the left end, drag to three quarters, release: the slider's own messages.
    const QRect r = slider->rect();
    const QPoint from(r.left() + 2, r.center().y()), to(r.left() + r.width() * 3 / 4, r.center().y());
    QTest::mousePress(slider, Qt::LeftButton, {}, from);
    QTest::mouseMove(slider, to);
    QMouseEvent move(QEvent::MouseMove, to, slider->mapToGlobal(to), Qt::NoButton, Qt::LeftButton, {});
    QApplication::sendEvent(slider, &move);
    QTest::mouseRelease(slider, Qt::LeftButton, {}, to);
    Pump(50ms);
    const int target = slider->GetValue();
    EXPECT_GT(target, lo + (hi - lo) / 2);
    // The pictures follow to the new point.
    EXPECT_TRUE(WaitUntil([&] { return std::abs(rig.Time() - target) <= 3; }, 4s))
        << rig.Time() << " vs " << target;
}

TEST(MainWindow, VolumeStepsStayWithinTheLevels) {
    Rig rig;
    EXPECT_EQ(rig.window->VolumeLevel(), 27);
    rig.window->OnVolumeMax();
    EXPECT_EQ(rig.window->VolumeLevel(), 27);
    EXPECT_EQ(rig.window->EngineVolume(), 0);
    for (int i = 0; i < 27; ++i) rig.window->OnVolumeMin();
    EXPECT_EQ(rig.window->VolumeLevel(), 0);
    EXPECT_EQ(rig.window->EngineVolume(), -4320);
    rig.window->OnVolumeMin();
    EXPECT_EQ(rig.window->VolumeLevel(), 0);
    EXPECT_EQ(rig.window->EngineVolume(), -4320);
    EXPECT_EQ(rig.window->LevelSlider()->GetPos(), 0);
    rig.window->OnVolumeMax();
    EXPECT_EQ(rig.window->EngineVolume(), -4160);
    // The two volume controls follow each other: the slider shows the wedge's level (1.6 dB a
    // step) and the wedge the slider's decibels.
    EXPECT_EQ(rig.window->VolumeSlider()->GetValue(), 42);
    PostVxMessage(rig.window.get(), msg::kSliderReleased, kSliderVolume, 8);
    Pump(50ms);
    EXPECT_EQ(rig.window->LevelSlider()->GetPos(), 22);
    EXPECT_EQ(rig.window->VolumeLevel(), 22);
    EXPECT_EQ(rig.window->EngineVolume(), -800);
    rig.window->OnVolumeMax();
    EXPECT_EQ(rig.window->VolumeSlider()->GetValue(), 6);  // level 23: 6.4 dB below full
    // The slider scales: whole decibels, and the panel's 0..100 with its quiet bottom.
    EXPECT_EQ(VolumeOfDecibels(12), -1200);
    EXPECT_EQ(VolumeOfPanel(0), -2700);
    EXPECT_EQ(VolumeOfPanel(100), 0);
    EXPECT_EQ(VolumeOfPanel(400), 0);
}

TEST(MainWindow, OnlyFourChannelsKeepsTheFourChannelLayout) {
    Rig rig("[Config]\nonly4channel=1\nchannel84=8\n");
    EXPECT_EQ(rig.window->ChannelLayout(), 4);
    EXPECT_FALSE(rig.window->findChild<QWidget*>("1553")->isVisible());
    EXPECT_FALSE(rig.window->findChild<QWidget*>("1554")->isVisible());
    ASSERT_TRUE(rig.window->OpenCardImage(QString::fromStdString(EightChannelCard())));
    ASSERT_TRUE(rig.window->PlayRowAt(0));
    EXPECT_TRUE(rig.AllShowPictures(4, 3s));
    for (int ch = 0; ch < 8; ++ch) EXPECT_EQ(rig.window->ChannelWidget(ch)->isVisible(), ch < 4) << ch;
    // The four windows are larger than in the eight-channel grid.
    Rig eight;
    EXPECT_EQ(eight.window->ChannelLayout(), 8);
    EXPECT_GT(rig.window->ChannelWidget(0)->width(), eight.window->ChannelWidget(0)->width());
}

TEST(MainWindow, TheLayoutFitsTheRecordingAndFourChannelsPageThroughEight) {
    static const std::string four = [] {
        sim::PlanRequest r;
        r.kind = sim::MediumKind::Backup;
        r.channels = 4;
        r.width = 320;
        r.height = 240;
        r.fps = 15;
        r.minutes = 0.2;
        return Fixture("four-v1.sd", r);
    }();
    Rig rig;
    // Four channels open in the four-channel layout: no empty cells.
    ASSERT_TRUE(rig.window->OpenSourcePath(QString::fromStdString(four)));
    EXPECT_EQ(rig.window->ChannelLayout(), 4);
    EXPECT_EQ(rig.settings->Read(cfg::kChannel84), 8) << "fitting the layout is not the user's choice";
    ASSERT_TRUE(rig.window->PlayRowAt(0));
    EXPECT_TRUE(rig.AllShowPictures(4, 3s));
    // Eight open in the chosen eight; in four, "change to 4CH" again shows channels 5-8.
    ASSERT_TRUE(rig.window->OpenSourcePath(QString::fromStdString(EightChannelBackup())));
    EXPECT_EQ(rig.window->ChannelLayout(), 8);
    rig.PlayAndSettle(0);
    rig.Press(1553);
    EXPECT_EQ(rig.window->ChannelLayout(), 4);
    for (int ch = 0; ch < 8; ++ch) EXPECT_EQ(rig.window->ChannelWidget(ch)->isVisible(), ch < 4) << ch;
    rig.Press(1553);
    EXPECT_EQ(rig.window->ChannelPage(), 1);
    for (int ch = 0; ch < 8; ++ch) EXPECT_EQ(rig.window->ChannelWidget(ch)->isVisible(), ch >= 4) << ch;
    // Channel 5 takes the first cell.
    EXPECT_EQ(rig.window->ChannelWidget(4)->geometry(), rig.window->ChannelWidget(0)->geometry());
    rig.Press(1553);
    EXPECT_EQ(rig.window->ChannelPage(), 0);
    EXPECT_EQ(rig.settings->Read(cfg::kChannel84), 4);  // the button is the user's choice
    rig.Press(1554);
    EXPECT_EQ(rig.window->ChannelLayout(), 8);
    for (int ch = 0; ch < 8; ++ch) EXPECT_TRUE(rig.window->ChannelWidget(ch)->isVisible()) << ch;
}

// Answers the next login dialog with user and password (or cancels it).
void AnswerLogin(const QString& user, const QString& password, bool accept = true) {
    auto* poll = new QTimer;
    QObject::connect(poll, &QTimer::timeout, [=] {
        if (auto* dlg = qobject_cast<CConfirmDlg*>(QApplication::activeModalWidget())) {
            dlg->SetEntries(user, password);
            if (accept)
                dlg->accept();
            else
                dlg->reject();
            poll->stop();
            poll->deleteLater();
        }
    });
    poll->start(10);
}

TEST(MainWindow, PasswordDialogAcceptsAccountTwoAndRefusesAWrongPair) {
    recorder::CConfigSector sector;
    sector.SetText(recorder::sec::kUser2, 16, "driver");
    sector.SetText(recorder::sec::kPassword2, 16, "s3cret");
    QStringList messages;
    auto note = [&](const QString& m) { messages << m; };
    AnswerLogin("driver", "s3cret");
    EXPECT_TRUE(RunCardLoginCheck(sector, nullptr, note));
    AnswerLogin("driver", "S3CRET");
    EXPECT_FALSE(RunCardLoginCheck(sector, nullptr, note));
    ASSERT_EQ(messages.size(), 1);
    EXPECT_EQ(messages[0], "Password Protected! Please input right password...");
    AnswerLogin("", "");
    EXPECT_FALSE(RunCardLoginCheck(sector, nullptr, note));
    AnswerLogin("driver", "s3cret", false);  // Cancel: refused without a message
    EXPECT_FALSE(RunCardLoginCheck(sector, nullptr, note));
    EXPECT_EQ(messages.size(), 2);
    // No password on the card: no dialog at all.
    EXPECT_TRUE(RunCardLoginCheck(recorder::CConfigSector{}, nullptr, note));
}

TEST(MainWindow, ACardWithAPasswordPlaysOnlyAfterTheRightAccount) {
    // A small card of its own whose configuration sector carries account 2.
    test::TempDir dir;
    const fs::path card = dir / "locked.img";
    sim::PlanRequest r;
    r.channels = 1;
    r.width = 320;
    r.height = 240;
    r.minutes = 0.1;
    r.cardBytes = 1ull << 30;
    sim::WriteMedium(card.string(), r);
    recorder::CCardConfigDevice device(card);
    const auto zones = recorder::CTimeZoneTable::FromSystem();
    recorder::SectorReadResult read = recorder::ReadConfigSector(device, zones);
    read.sector.SetText(recorder::sec::kUser2, 16, "driver");
    read.sector.SetText(recorder::sec::kPassword2, 16, "s3cret");
    ASSERT_TRUE(recorder::WriteConfigSector(device, read.sector));

    Rig rig;
    AnswerLogin("driver", "wrong");
    ASSERT_TRUE(rig.window->OpenCardImage(QString::fromStdString(card.string())));
    EXPECT_FALSE(rig.window->PasswordPassed());
    EXPECT_TRUE(rig.messages.contains("Password Protected! Please input right password..."));
    // The next play asks again; cancelling plays nothing.
    AnswerLogin("", "", false);
    EXPECT_FALSE(rig.window->PlayRowAt(0));
    EXPECT_FALSE(rig.window->IsPlaying());
    AnswerLogin("driver", "s3cret");
    EXPECT_TRUE(rig.window->PlayRowAt(0));
    EXPECT_TRUE(rig.window->PasswordPassed());
    EXPECT_TRUE(rig.window->IsPlaying());
}

TEST(MainWindow, DroppedBackupFileOpensAndAMissingTripLogIsRefusedPlainly) {
    Rig rig("[Config]\nAutoPlayFirstRecord=1\n");
    const QString sd = QString::fromStdString(EightChannelBackup());
    QMimeData mime;
    mime.setUrls({QUrl::fromLocalFile(sd)});
    // As the desktop delivers it: the drag enters the window, then the file is let go.
    QDragEnterEvent enter(QPoint(100, 100), Qt::CopyAction, &mime, Qt::LeftButton, {});
    QApplication::sendEvent(rig.window.get(), &enter);
    EXPECT_TRUE(enter.isAccepted());
    QDropEvent drop(QPointF(100, 100), Qt::CopyAction, &mime, Qt::LeftButton, {});
    QApplication::sendEvent(rig.window.get(), &drop);
    ASSERT_TRUE(WaitUntil([&] { return rig.window->SourcePath() == sd; }, 3s));
    // The panel took it as its backup file and shows it; the window mirrors its rows.
    CDiskDlg* panel = rig.Panel();
    EXPECT_TRUE(panel->isVisible());
    EXPECT_EQ(panel->Mode(), CDiskDlg::kOpenMode);
    EXPECT_EQ(panel->Choice(), SourceChoice::BackupFile);
    const QList<DiskRow> panelRows = panel->Rows();
    ASSERT_FALSE(panelRows.isEmpty());
    ASSERT_EQ(rig.window->Rows().size(), static_cast<std::size_t>(panelRows.size()));
    for (int i = 0; i < panelRows.size(); ++i) {
        EXPECT_EQ(rig.window->Rows()[static_cast<std::size_t>(i)].entry, panelRows[i].entry);
        EXPECT_EQ(rig.window->Rows()[static_cast<std::size_t>(i)].start, panelRows[i].startOffset);
    }
    EXPECT_EQ(rig.window->RecordList()->topLevelItemCount(), panelRows.size());
    EXPECT_FALSE(rig.window->IsPlaying());  // a dropped file is offered, not played
    // A backup file carries no zone settings: its times show as the recorder wrote them.
    EXPECT_TRUE(rig.window->RecordList()->topLevelItem(0)->text(0).startsWith("2016-07-15 08:12"))
        << rig.window->RecordList()->topLevelItem(0)->text(0).toStdString();
    // A double-click on the panel's row plays it in the window, and the panel steps aside.
    QTreeWidget* list = panel->List();
    emit list->itemDoubleClicked(list->topLevelItem(0), CDiskDlg::kColStart);
    EXPECT_TRUE(rig.window->IsPlaying());
    EXPECT_EQ(rig.window->SelectedRow(), 0);
    EXPECT_FALSE(panel->isVisible());
    EXPECT_TRUE(rig.AllShowPictures(8, 3s));

    // Another event filter in the panel: the window lists the same rows as the panel.
    ASSERT_TRUE(rig.window->OpenSourcePath(QString::fromStdString(test::PanelBackupFile())));
    ASSERT_EQ(rig.window->Rows().size(), 3u);
    panel->CycleEventFilter();
    ASSERT_EQ(panel->Rows().size(), 2);
    ASSERT_EQ(rig.window->Rows().size(), 2u);
    EXPECT_EQ(rig.window->Rows()[1].entry, panel->Rows()[1].entry);
    EXPECT_EQ(rig.window->RecordList()->topLevelItemCount(), 2);

    // A trip log that is not there is refused with its name; the source stays as it was.
    rig.window->DropFile(QString::fromStdString((rig.dir / "TRIP.LOG").string()));
    ASSERT_EQ(rig.messages.size(), 1);
    EXPECT_TRUE(rig.messages[0].contains("TRIP.LOG")) << rig.messages[0].toStdString();
    EXPECT_EQ(rig.window->SourcePath(), QString::fromStdString(test::PanelBackupFile()));  // still open
}

TEST(MainWindow, KeysActUnlessATextFieldHasTheFocus) {
    Rig rig;
    ASSERT_TRUE(rig.window->OpenSourcePath(QString::fromStdString(EightChannelBackup())));
    rig.PlayAndSettle(0);
    auto* field = new QLineEdit(rig.window.get());
    field->show();
    field->setFocus();
    QTest::keyClick(field, Qt::Key_BracketRight);
    QTest::keyClick(field, Qt::Key_Period);
    EXPECT_EQ(rig.window->SpeedIndex(), kSpeedIndexNormal);
    EXPECT_FALSE(rig.window->IsPaused());
    EXPECT_EQ(field->text(), "].");

    field->hide();
    rig.window->setFocus();
    QTest::keyClick(rig.window.get(), Qt::Key_BracketRight);
    EXPECT_EQ(rig.window->SpeedIndex(), 7);
    QTest::keyClick(rig.window.get(), Qt::Key_BracketLeft);
    QTest::keyClick(rig.window.get(), Qt::Key_BracketLeft);
    EXPECT_EQ(rig.window->SpeedIndex(), 5);
    QTest::keyClick(rig.window.get(), Qt::Key_Period);
    EXPECT_TRUE(rig.window->IsPaused());
    EXPECT_DOUBLE_EQ(rig.window->StepRate(), kStepForward);
    QTest::keyClick(rig.window.get(), Qt::Key_Comma);
    EXPECT_DOUBLE_EQ(rig.window->StepRate(), kStepBackward);
    QTest::keyClick(rig.window.get(), Qt::Key_F1);
    ASSERT_FALSE(rig.messages.isEmpty());
    EXPECT_TRUE(rig.messages.back().contains("F11"));
    QTest::keyClick(rig.window.get(), Qt::Key_F3);
    EXPECT_TRUE(rig.messages.back().contains("older recorder generation"));
}

TEST(MainWindow, GsensorHistoryZeroesWildSamplesAndKeepsToTheCurveWidth) {
    std::vector<GsensorSample> h;
    const std::size_t cap = GsensorHistoryCapacity(400, 0);
    EXPECT_EQ(cap, 325u);
    AppendGsensorSample(h, {600, 1, 2}, cap);
    AppendGsensorSample(h, {-3, -512, 512}, cap);
    ASSERT_EQ(h.size(), 2u);
    EXPECT_EQ(h[0], (GsensorSample{0, 0, 0}));
    EXPECT_EQ(h[1], (GsensorSample{-3, -512, 512}));
    for (int i = 0; i < 1000; ++i) AppendGsensorSample(h, {static_cast<std::int16_t>(i % 100), 0, 0}, cap);
    EXPECT_EQ(h.size(), cap);
    EXPECT_EQ(h.back().x, 99);
}

// "Playback" and "Backup" show the panel in their mode; the mode already shown hides it.
TEST(MainWindow, PlaybackAndBackupButtonsShowAndHideThePanel) {
    Rig rig;
    CDiskDlg* panel = rig.Panel();
    ASSERT_NE(panel, nullptr);
    EXPECT_FALSE(panel->isVisible());
    rig.Press(1033);
    EXPECT_TRUE(panel->isVisible());
    EXPECT_EQ(panel->windowTitle(), "Playback");
    rig.Press(1033);
    EXPECT_FALSE(panel->isVisible());
    rig.Press(1030);
    EXPECT_TRUE(panel->isVisible());
    EXPECT_EQ(panel->windowTitle(), "Backup");
    rig.Press(1033);  // another mode switches instead of hiding
    EXPECT_TRUE(panel->isVisible());
    EXPECT_EQ(panel->Mode(), CDiskDlg::kOpenMode);
    EXPECT_TRUE(rig.messages.isEmpty());
}

// "-f FILE" (or FILE alone) goes through the panel: its "Backup File" choice, and with
// "AutoPlayFirstRecord" row 0 plays and the panel is hidden again.
TEST(MainWindow, DashFOpensTheFileInThePanelAndPlaysRowZero) {
    const QString sd = QString::fromStdString(EightChannelBackup());
    Rig rig("[Config]\nAutoPlayFirstRecord=1\n", {1024, 600}, {"-f", sd});
    ASSERT_TRUE(WaitUntil([&] { return rig.window->IsPlaying(); }, 3s))
        << rig.messages.join("\n").toStdString();
    EXPECT_EQ(rig.window->SelectedRow(), 0);
    EXPECT_EQ(rig.Panel()->Choice(), SourceChoice::BackupFile);
    EXPECT_FALSE(rig.Panel()->isVisible());
    EXPECT_EQ(rig.window->SourcePath(), sd);
    EXPECT_TRUE(rig.AllShowPictures(8, 3s));

    // Without it the file is listed and the panel stays open on it.
    Rig idle("", {1024, 600}, {"-f", sd});
    ASSERT_TRUE(WaitUntil([&] { return !idle.window->Rows().empty(); }, 3s));
    EXPECT_FALSE(idle.window->IsPlaying());
    EXPECT_TRUE(idle.Panel()->isVisible());
    // A file manager's "Open with" names the file bare; a bare word that names no file (the
    // value of an option meant for Qt) is left alone.
    Rig bare("", {1024, 600}, {sd});
    ASSERT_TRUE(WaitUntil([&] { return !bare.window->Rows().empty(); }, 3s));
    EXPECT_EQ(bare.window->SourcePath(), sd);
    Rig word("", {1024, 600}, {"-platform", "offscreen"});
    QTest::qWait(300);
    EXPECT_TRUE(word.window->SourcePath().isEmpty());
    EXPECT_TRUE(word.messages.isEmpty()) << word.messages.join("\n").toStdString();
    // The card image option attaches the image and opens it as a card.
    Rig card("", {1024, 600}, {"--image", QString::fromStdString(EightChannelCard())});
    ASSERT_TRUE(WaitUntil([&] { return card.window->Rows().size() == 3; }, 3s));
    EXPECT_EQ(card.Panel()->Model().Kind(), kSourceCard);
}

// Marks set while playing become the panel's backup range; the range is backed up to ".sd"
// (it opens again with the marked span inside) and to AVI (ffprobe judges it).
TEST(MainWindow, MarkedRangeBacksUpThroughThePanel) {
    Rig rig;
    CDiskDlg* panel = rig.Panel();
    panel->SetBackupPath(QString::fromStdString((rig.dir / "backups").string()));
    ASSERT_TRUE(rig.window->OpenSourcePath(QString::fromStdString(EightChannelBackup())));
    rig.PlayAndSettle(0);
    const std::int64_t rowStart = rig.window->Rows()[0].start;
    ASSERT_TRUE(WaitUntil([&] { return rig.Time() >= rowStart + 2; }, 6s));
    rig.Press(1401);
    const std::int64_t in = rig.window->MarkIn();
    ASSERT_TRUE(WaitUntil([&] { return rig.Time() >= in + 4; }, 8s));
    rig.Press(1412);
    const std::int64_t out = rig.window->MarkOut();
    ASSERT_GE(out - in, 4);
    // Recorder seconds, as the engine copies by (the window's day base is 0).
    EXPECT_EQ(panel->StartPicker()->dateTime().toSecsSinceEpoch(), in);
    EXPECT_EQ(panel->EndPicker()->dateTime().toSecsSinceEpoch(), out);
    ASSERT_EQ(panel->List()->selectedItems().size(), 1);
    EXPECT_EQ(panel->List()->indexOfTopLevelItem(panel->List()->selectedItems()[0]), 0);

    rig.Press(1030);
    ASSERT_EQ(panel->Mode(), CDiskDlg::kBackupMode);
    QSignalSpy started(panel, &CDiskDlg::BackupStarted);
    const QString raw = rig.BackUp();
    EXPECT_TRUE(raw.endsWith("Completed!")) << raw.toStdString();
    EXPECT_EQ(started.count(), 1);
    EXPECT_TRUE(rig.window->PositionSlider()->isEnabled());  // the controls are back
    // The backup stopped the playback while it copied; then the recording plays on.
    EXPECT_TRUE(WaitUntil([&] { return rig.window->IsPlaying() && rig.Time() >= out; }, 3s));

    // AVI of the first channel with its sound.
    panel->FormatBox()->setCurrentIndex(static_cast<int>(BackupFormat::Avi));
    for (int ch = 1; ch < 8; ++ch) panel->VideoBox(ch)->setChecked(false);
    const QString avi = rig.BackUp();
    EXPECT_TRUE(avi.endsWith("Completed!")) << avi.toStdString();
    const fs::path folder = rig.dir / "backups";
    std::string name = BackupFileName(NamingRule::RecordTime, BackupFormat::Avi, in, out, 0);
    const fs::path cam1 = folder / name.replace(name.size() - 8, 8, "-Cam1.avi");
    std::string probe;
    test::RunCommand("ffprobe -v error -show_entries stream=codec_name,sample_rate,channels -of csv=p=0 " +
                         test::ShellQuote(cam1.string()),
                     &probe);
    std::string listing;
    for (const auto& f : fs::directory_iterator(folder)) listing += f.path().filename().string() + " ";
    EXPECT_EQ(probe, "h264\npcm_s16le,8000,1\n") << cam1 << "\n" << listing << avi.toStdString();
    EXPECT_FALSE(fs::exists(folder / name.replace(name.size() - 9, 9, "-Cam2.avi")));
    std::string count;
    test::RunCommand(
        "ffprobe -v error -count_packets -select_streams v -show_entries stream=nb_read_packets "
        "-of csv=p=0 " +
            test::ShellQuote(cam1.string()),
        &count);
    // 15 pictures a second over the range, from the key frame at or before its start.
    const int frames = std::atoi(count.c_str());
    EXPECT_GE(frames, (out - in) * 15) << count;
    EXPECT_LE(frames, (out - in + 2) * 15) << count;

    // The ".sd" opens as a source whose span holds the marked range.
    const fs::path sd = folder / BackupFileName(NamingRule::RecordTime, BackupFormat::Raw, in, out, 0);
    ASSERT_TRUE(rig.window->OpenSourcePath(QString::fromStdString(sd.string())))
        << rig.messages.join("\n").toStdString();
    EXPECT_EQ(panel->Choice(), SourceChoice::BackupFile);
    ASSERT_FALSE(rig.window->Rows().empty());
    EXPECT_LE(rig.window->Rows().front().start, in);
    EXPECT_GE(rig.window->Rows().back().end, out);
}

// Card removal, as the card watcher reports it: the open card is forgotten; a device change
// that leaves it in place changes nothing.
TEST(MainWindow, DeviceChangeForgetsARemovedCard) {
    Rig rig;
    const QString card = QString::fromStdString(EightChannelCard());
    ASSERT_TRUE(rig.window->OpenCardImage(card));
    const int drive = rig.Panel()->Model().CardDrive();
    ASSERT_GE(drive, 0);
    rig.window->OnDeviceChange();
    EXPECT_EQ(rig.window->SourcePath(), card);
    CDriveTable::Instance().Detach(drive);
    rig.window->OnDeviceChange();
    EXPECT_TRUE(rig.window->SourcePath().isEmpty());
    // The panel's lists follow. (Another card attached earlier may take the freed number.)
    EXPECT_EQ(rig.Panel()->LocalDrives()->findText(QFileInfo(card).absoluteFilePath()), -1);
}

// Quick backup: the row being played, whole, into a ".sd" named after it.
TEST(MainWindow, QuickBackupCopiesTheCurrentRecord) {
    Rig rig;
    rig.Panel()->SetBackupPath(QString::fromStdString((rig.dir / "quick").string()));
    ASSERT_TRUE(rig.window->OpenSourcePath(QString::fromStdString(EightChannelBackup())));
    rig.PlayAndSettle(0);
    ASSERT_TRUE(rig.AllShowPictures(8, 3s));
    const int at = rig.Time();
    ASSERT_TRUE(rig.window->OnQuickBackup());
    EXPECT_EQ(rig.Panel()->Mode(), CDiskDlg::kBackupMode);
    EXPECT_FALSE(rig.window->IsPlaying());
    // While the copy runs the window cannot play (the engine's reader is copying), and closing
    // asks first: "no" keeps the window and the copy.
    EXPECT_FALSE(rig.window->PositionSlider()->isEnabled());
    QStringList asked;
    rig.window->SetQuestionReceiver([&](const QString& q) {
        asked << q;
        return false;
    });
    rig.window->close();
    EXPECT_EQ(asked.size(), 1);
    EXPECT_TRUE(rig.window->isVisible());
    ASSERT_TRUE(WaitUntil([&] { return !rig.panelMessages.isEmpty(); }, 30s));
    EXPECT_TRUE(rig.panelMessages.front().endsWith("Completed!")) << rig.panelMessages.front().toStdString();
    const PlayRow& row = rig.window->Rows()[0];
    EXPECT_TRUE(fs::exists(rig.dir / "quick" /
                           BackupFileName(NamingRule::RecordTime, BackupFormat::Raw, row.start, row.end, 0)));
    EXPECT_TRUE(rig.window->PositionSlider()->isEnabled());
    // Then the recording plays on where it stood, every channel with pictures again.
    EXPECT_TRUE(WaitUntil([&] { return rig.window->IsPlaying() && rig.Time() >= at; }, 3s));
    EXPECT_EQ(rig.window->CurrentRow(), 0);
    EXPECT_TRUE(rig.AllShowPictures(8, 3s));
    for (int ch = 0; ch < 8; ++ch) EXPECT_TRUE(rig.window->ChannelWidget(ch)->isVisible()) << ch;
}

// The program as a user starts it: "-f FILE" with "AutoPlayFirstRecord" plays row 0 at once,
// and the window shows moving pictures in its channel area.
TEST(MainWindow, CommandLineBackupFilePlaysItsFirstRowAtOnce) {
    test::TempDir dir;
    const auto ini = dir.WriteFile("Config.ini", "[Config]\nAutoPlayFirstRecord=1\n");
    const auto shot = dir / "playing.png";
    std::string out, err;
    const int rc = test::RunCommand(
        "QT_QPA_PLATFORM=offscreen VEMBRA2_SOUND=null VEMBRA2_CONFIG=" + test::ShellQuote(ini.string()) +
            " " + test::ShellQuote(std::string(VEMBRA_BIN_DIR) + "/vembra2-player") + " -f " +
            test::ShellQuote(EightChannelBackup()) + " --screenshot " + test::ShellQuote(shot.string()) +
            " --after 2",
        &out, &err);
    ASSERT_EQ(rc, 0) << err;
    const QImage img(QString::fromStdString(shot.string()));
    ASSERT_FALSE(img.isNull());
    // The first channel's cell (below the buttons, right of the lists) holds a picture: many
    // distinct colours, not the black of an empty window.
    QSet<QRgb> colours;
    const QRect cell(img.width() * 30 / 100, img.height() * 15 / 100, img.width() / 5, img.height() / 5);
    for (int y = cell.top(); y < cell.bottom(); y += 3)
        for (int x = cell.left(); x < cell.right(); x += 3) colours.insert(img.pixel(x, y));
    EXPECT_GT(colours.size(), 20) << "the channel area looks empty";
}

// Pictures of the main window playing the eight-channel card, one per size mode, for
// reviewers: mainwnd-mode<N>.png in the build folder.
TEST(MainWindow, ScreenshotsOfEachSizeModeWhilePlaying) {
    const QSize screens[] = {{1920, 1080}, {1440, 900}, {1024, 600}};
    for (int mode = 0; mode < 3; ++mode) {
        SCOPED_TRACE(mode);
        ApplyDarkPalette();
        Rig rig("", screens[mode]);
        EXPECT_EQ(rig.window->SizeMode(), mode);
        // The calendar shows its six weeks whole, below the record list and above the sliders.
        const auto* calendar = rig.window->findChild<CMonthCalCtrlEx*>();
        ASSERT_NE(calendar, nullptr);
        EXPECT_GE(calendar->height(), CMonthCalCtrlEx::kMinimumHeight);
        const QRect placed(calendar->mapTo(rig.window.get(), QPoint(0, 0)), calendar->size());
        EXPECT_LT(rig.window->RecordList()->geometry().bottom(), placed.top());
        EXPECT_LT(placed.bottom(), rig.window->PositionSlider()->geometry().top());
        ASSERT_TRUE(rig.window->OpenCardImage(QString::fromStdString(EightChannelCard())));
        ASSERT_TRUE(rig.window->PlayRowAt(0));
        ASSERT_TRUE(rig.AllShowPictures(8, 3s));
        Pump(1200ms);
        const QImage img = rig.window->grab().toImage();
        ASSERT_FALSE(img.isNull());
        const QString file = QString(VEMBRA_BUILD_DIR) + QString("/mainwnd-mode%1.png").arg(mode);
        EXPECT_TRUE(img.save(file));
    }
}

}  // namespace
}  // namespace vembra::ui
