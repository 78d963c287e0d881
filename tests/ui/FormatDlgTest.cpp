// The format tool window on the offscreen platform, over sparse card images attached as
// drives: format, re-format and restore judged by the outside partition and FAT tools and by
// the storage code; the refusals and questions through the dry run; the login check; the
// progress bar; closing during a run; and the main window's "Format".
#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <unistd.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QImage>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QSignalSpy>
#include <QTimer>
#include <QTreeWidget>
#include <chrono>
#include <filesystem>
#include <functional>
#include <thread>

#include "../cardprep/CardPrepSupport.h"
#include "WindowRig.h"
#include "app/Language.h"
#include "app/LanguageTable.h"
#include "app/SettingsKeys.h"
#include "app/SettingsStore.h"
#include "cardprep/FormatTool.h"
#include "engine/IbpApi.h"
#include "platform/NullSoundDevice.h"
#include "recorder/ConfigDevice.h"
#include "recorder/ConfigSector.h"
#include "recorder/TimeZoneTable.h"
#include "sim/RecorderSim.h"
#include "sim/SimScenario.h"
#include "storage/CardFunctions.h"
#include "storage/DriveTable.h"
#include "support/TempDir.h"
#include "ui/CardChooser.h"
#include "ui/ConfirmDlg.h"
#include "ui/DiskDlg.h"
#include "ui/FormatDlg.h"
#include "ui/MainDlg.h"
#include "ui/Tr.h"

namespace vembra::ui {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using test::Judge;
using test::ShellQuote;
using test::TempDir;

constexpr std::uint64_t kCardSize = 3 * test::kGiB;

using rig::WaitUntil;

// A dialog over one attached image, with every message and question written down.
struct Rig {
    explicit Rig(std::uint64_t size = kCardSize, const std::string& ini = "") {
        if (!ini.empty()) dir.WriteFile("Config.ini", ini);
        settings = std::make_unique<CSettingsStore>(dir / "Config.ini", dir.Path().string() + "/");
        image = test::SparseImage(dir, "card.img", size);
        drive = CDriveTable::Instance().Attach(image.string());
        dlg = std::make_unique<CFormatDlg>(*settings);
        dlg->SetPrompt([this](const QString& text, bool question) {
            (question ? questions : messages) << text;
            return question ? answer : true;
        });
        dlg->show();
    }
    ~Rig() {
        dlg.reset();
        CDriveTable::Instance().Detach(drive);
    }
    // Chooses the image and presses a button; true when the run started and ended.
    bool Run(bool restore) {
        if (!dlg->Chooser()->Choose(drive)) return false;
        if (!(restore ? dlg->OnRestore() : dlg->OnFormat())) return false;
        return WaitUntil([&] { return !dlg->Running(); }, 120s);
    }
    recorder::SectorReadResult Sector() const {
        recorder::CCardConfigDevice device{image};
        return recorder::ReadConfigSector(device, recorder::CTimeZoneTable::FromSystem());
    }
    std::uint32_t HeaderCardId() const {
        CStoReader reader;
        CardHeader header;
        if (!reader.OpenFile(image.string(), StoAccess::Read) ||
            ReadCardHeader(reader, header) != HeaderStatus::Ok)
            return 0;
        return header.CardId();
    }
    bool OnlyHoles() const {
        const int fd = ::open(image.c_str(), O_RDONLY);
        const bool holes = ::lseek(fd, 0, SEEK_DATA) < 0;
        ::close(fd);
        return holes;
    }
    QString Question(const char* verb) const {
        return QString("%1 - %2 (%3 MB)?")
            .arg(verb, QString::fromStdString(image.string()))
            .arg(size() >> 20);
    }
    std::uint64_t size() const { return fs::file_size(image); }

    TempDir dir;
    std::unique_ptr<CSettingsStore> settings;
    fs::path image;
    int drive = -1;
    std::unique_ptr<CFormatDlg> dlg;
    QStringList messages, questions;
    bool answer = true;
};

int HundredsShown(const QSignalSpy& spy) {
    int n = 0;
    for (const auto& args : spy)
        if (args.at(0).toInt() == 100) ++n;
    return n;
}

void Save(QWidget* w, const char* name) {
    const QImage img = w->grab().toImage();
    ASSERT_FALSE(img.isNull());
    EXPECT_TRUE(img.save(QString(VEMBRA_BUILD_DIR) + "/" + name));
}

TEST(FormatDlg, FormatReformatAndRestoreAnImage) {
    Rig rig;
    ASSERT_GE(rig.drive, 0);
    // The image is a local drive; picking it readies both buttons.
    EXPECT_FALSE(rig.dlg->FormatButton()->isEnabled());
    ASSERT_TRUE(rig.dlg->Chooser()->Choose(rig.drive));
    EXPECT_TRUE(rig.dlg->Chooser()->LocalChoice());
    EXPECT_TRUE(rig.dlg->FormatButton()->isEnabled());
    EXPECT_TRUE(rig.dlg->RestoreButton()->isEnabled());
    Save(rig.dlg.get(), "format-dialog.png");

    // The spy is attached before the run starts so that it records every value the bar takes,
    // including the single 100 that HundredsShown counts.
    QSignalSpy bar(rig.dlg->ProgressBar(), &QProgressBar::valueChanged);
    ASSERT_TRUE(rig.dlg->OnFormat());
    EXPECT_FALSE(rig.dlg->FormatButton()->isEnabled());
    // While the run lasts, the window title shows the same text as the question.
    EXPECT_EQ(rig.dlg->windowTitle(), rig.Question("Format this disk"));
    // A picture while it runs: at once, and again with the bar moving if that is caught.
    Save(rig.dlg.get(), "format-dialog-running.png");
    // The result of this wait is not checked. It only gives the running screenshot a chance to
    // show a partly filled bar; the wait below is the one that must succeed.
    WaitUntil(
        [&] {
            const int v = rig.dlg->ProgressBar()->value();
            if (v > 0 && v < 100 && rig.dlg->Running()) Save(rig.dlg.get(), "format-dialog-running.png");
            return v > 0 || !rig.dlg->Running();
        },
        60s);
    ASSERT_TRUE(WaitUntil([&] { return !rig.dlg->Running(); }, 120s));
    EXPECT_EQ(HundredsShown(bar), 1);
    EXPECT_EQ(rig.questions, QStringList{rig.Question("Format this disk")});
    EXPECT_EQ(rig.messages, QStringList{"Format Finished, Please re-Insert This Disk"});
    EXPECT_EQ(rig.dlg->windowTitle(), "Format Tool Dialog");
    // The card must be inserted again: both lists are empty.
    EXPECT_EQ(rig.dlg->Chooser()->LocalList()->count(), 0);
    // WrittenDevices records the image path once, for the single real run.
    EXPECT_EQ(rig.dlg->WrittenDevices(), QStringList{QString::fromStdString(rig.image.string())});

    std::string out;
    // The outside partition tool reads the image's table without help from the storage code. Its
    // dump must show one partition of type b that starts at sector 62.
    ASSERT_EQ(Judge("sfdisk --dump " + ShellQuote(rig.image.string()), &out), 0) << out;
    EXPECT_NE(out.find("start=          62, size=      166346, type=b"), std::string::npos) << out;
    // The partition is copied into a file of its own because fsck.fat checks a bare file system.
    const auto part = test::ExtractPartition(rig.image, 62, 166346, rig.dir / "part.img");
    EXPECT_EQ(Judge("fsck.fat -n " + ShellQuote(part.string()), &out), 0) << out;
    // The "@@" suffix gives mtools a byte offset into the image: 62 sectors × 512 bytes = 31744,
    // which is where the partition starts.
    EXPECT_EQ(Judge("mdir -i " + ShellQuote(rig.image.string() + "@@31744") + " ::", &out), 0) << out;
    EXPECT_EQ(rig.HeaderCardId(), 10000u);
    ASSERT_TRUE(rig.Sector().valid);
    EXPECT_EQ(rig.Sector().sector.CardId(), 10000u);

    // Again: the card id + 5, the recorder's settings kept.
    recorder::CConfigSector s = rig.Sector().sector;
    s.SetInt(recorder::sec::kFrontFrameRate, 25);
    recorder::CCardConfigDevice device{rig.image};
    ASSERT_TRUE(recorder::WriteConfigSector(device, s));
    bar.clear();
    ASSERT_TRUE(rig.Run(false));
    EXPECT_EQ(HundredsShown(bar), 1);
    EXPECT_EQ(rig.messages.last(), "Format Finished, Please re-Insert This Disk");
    EXPECT_EQ(rig.HeaderCardId(), 10005u);
    EXPECT_EQ(rig.Sector().sector.CardId(), 10005u);
    EXPECT_EQ(rig.Sector().sector.Int(recorder::sec::kFrontFrameRate), 25);

    // Restore: one FAT32 file system over the whole image, no card left.
    bar.clear();
    ASSERT_TRUE(rig.Run(true));
    EXPECT_EQ(HundredsShown(bar), 1);
    EXPECT_EQ(rig.questions.last(), rig.Question("Restore this disk"));
    EXPECT_EQ(rig.messages.last(), "Restore Disk Completed, Please re-Insert This Disk");
    ASSERT_EQ(Judge("sfdisk --dump " + ShellQuote(rig.image.string()), &out), 0) << out;
    // With a 3 GiB card there are 3 × 2^30 / 512 = 6291456 sectors. Restore starts its partition
    // at sector 63, which leaves 6291393 sectors for one type c partition.
    const std::uint64_t sectors = kCardSize / 512 - 63;
    EXPECT_NE(out.find("start=          63, size=     " + std::to_string(sectors) + ", type=c"),
              std::string::npos)
        << out;
    const auto whole = test::ExtractPartition(rig.image, 63, sectors, rig.dir / "whole.img");
    EXPECT_EQ(Judge("fsck.fat -n " + ShellQuote(whole.string()), &out), 0) << out;
    // HeaderCardId returns 0 when no card header can be read, which is how "no card left" is
    // checked.
    EXPECT_EQ(rig.HeaderCardId(), 0u);
}

// Every refusal and question, driven through the dry run: nothing is ever written.
TEST(FormatDlg, RefusalsAndQuestionsThroughTheDryRun) {
    // Each case is one press of Format or Restore with the dry run on. It lists the prompts that
    // are expected and a line the plan must contain.
    struct Case {
        const char* name;
        std::uint64_t size;
        const char* ini;
        bool choose;
        bool restore;
        bool answer;
        // Only the verb is given; Rig::Question adds the image path and its size in MB.
        const char* question;  // the verb of the one question asked, nullptr: none
        const char* message;   // the start of the one message, nullptr: none
        const char* planned;   // a write the plan lists, nullptr: no plan
    };
    const Case cases[] = {
        {"no device", kCardSize, "", false, false, true, nullptr, "Please Select a Device", nullptr},
        {"read only", kCardSize, "[Config]\nReadOnly=1\n", true, false, true, nullptr,
         "The player is set to read only", nullptr},
        {"too small", 2 * test::kGiB, "", true, false, true, nullptr, "Sorry, this disk is too low space",
         nullptr},
        {"restore too small for a partition", 16 * 1024, "", true, true, true, nullptr, "", nullptr},
        {"format declined", kCardSize, "", true, false, false, "Format this disk", nullptr, nullptr},
        {"restore declined", kCardSize, "", true, true, false, "Restore this disk", nullptr, nullptr},
        {"format planned", kCardSize, "", true, false, true, "Format this disk",
         "Dry run: nothing was written", "index table A"},
        {"restore planned", kCardSize, "", true, true, true, "Restore this disk",
         "Dry run: nothing was written", "zeros over the raw area"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case gets a new Rig, so no settings, image or answers carry over into the next
        // case.
        Rig rig(c.size, c.ini);
        rig.answer = c.answer;
        // The dry run is turned on before any button is pressed, so no case can write to the
        // image.
        rig.dlg->DryRunBox()->setChecked(true);
        if (c.choose) {
            ASSERT_TRUE(rig.dlg->Chooser()->Choose(rig.drive));
        }
        // The wait only happens when the handler started a run. Refusals and declined questions
        // return false and leave nothing running.
        if (c.restore ? rig.dlg->OnRestore() : rig.dlg->OnFormat()) {
            ASSERT_TRUE(WaitUntil([&] { return !rig.dlg->Running(); }, 60s));
        }
        // A refusal must come before any question, so those cases expect no question at all.
        EXPECT_EQ(rig.questions, c.question ? QStringList{rig.Question(c.question)} : QStringList{});
        if (c.message) {
            ASSERT_EQ(rig.messages.size(), 1) << rig.messages.join("\n").toStdString();
            EXPECT_TRUE(rig.messages[0].startsWith(c.message)) << rig.messages[0].toStdString();
        } else {
            EXPECT_TRUE(rig.messages.isEmpty()) << rig.messages.join("\n").toStdString();
        }
        const QString plan = rig.dlg->PlanView()->toPlainText();
        if (c.planned) {
            EXPECT_TRUE(plan.contains(c.planned)) << plan.toStdString();
            if (!c.restore) Save(rig.dlg.get(), "format-dialog-dryrun.png");
        } else {
            // Cases without a plan must not list any write either.
            EXPECT_FALSE(plan.contains("would write")) << plan.toStdString();
        }
        // Even after a planned dry run the sparse image still has no data extent, so no byte was
        // written.
        EXPECT_TRUE(rig.OnlyHoles());
        EXPECT_TRUE(rig.dlg->WrittenDevices().isEmpty());
    }
}

// Answers the next login dialog with user and password (or cancels it).
void AnswerLogin(const QString& user, const QString& password, bool accept = true) {
    // The timer polls every 10 ms, because the login dialog only appears once the format or
    // restore call has begun. It must therefore be started before that call.
    auto* poll = new QTimer;
    QObject::connect(poll, &QTimer::timeout, [=] {
        // The poll does nothing until a CConfirmDlg is the active modal widget. It then fills in
        // the entries and accepts or rejects the dialog.
        if (auto* dlg = qobject_cast<CConfirmDlg*>(QApplication::activeModalWidget())) {
            dlg->SetEntries(user, password);
            if (accept)
                dlg->accept();
            else
                dlg->reject();
            // Once it has answered a single dialog, the timer stops and deletes itself, so a later
            // AnswerLogin cannot be answered by an old timer.
            poll->stop();
            poll->deleteLater();
        }
    });
    poll->start(10);
}

// SHA-256 over the image's size and its data extents with their places: any write shows (data
// that changes, or a hole that gets data), and a sparse card image hashes in a moment.
std::string Sha256(const fs::path& file) {
    EVP_MD_CTX* ctx = EVP_MD_CTX_new();
    EVP_DigestInit_ex(ctx, EVP_sha256(), nullptr);
    const int fd = ::open(file.c_str(), O_RDONLY);
    EXPECT_GE(fd, 0);
    const std::uint64_t size = fs::file_size(file);
    // The file size goes into the hash first, so two images with the same data extents but
    // different lengths give different digests.
    EVP_DigestUpdate(ctx, &size, sizeof size);
    std::vector<char> buf(1 << 20);
    // The loop walks the file one data extent at a time: SEEK_DATA finds where the next extent
    // starts and SEEK_HOLE where it ends. It stops once SEEK_DATA finds no more data.
    for (off_t pos = 0;;) {
        const off_t data = ::lseek(fd, pos, SEEK_DATA);
        if (data < 0) break;
        const off_t hole = ::lseek(fd, data, SEEK_HOLE);
        // The extent's start and end offsets are hashed along with its bytes. Moving data, or
        // zeros written into a former hole, therefore changes the digest even when the bytes look
        // alike.
        const std::int64_t extent[2] = {data, hole};
        EVP_DigestUpdate(ctx, extent, sizeof extent);
        for (off_t at = data; at < hole;) {
            const ssize_t n =
                ::pread(fd, buf.data(), std::min<off_t>(hole - at, static_cast<off_t>(buf.size())), at);
            if (n <= 0) break;
            EVP_DigestUpdate(ctx, buf.data(), static_cast<std::size_t>(n));
            at += n;
        }
        pos = hole;
    }
    ::close(fd);
    unsigned char md[EVP_MAX_MD_SIZE];
    unsigned int len = 0;
    EVP_DigestFinal_ex(ctx, md, &len);
    EVP_MD_CTX_free(ctx);
    // The digest is returned as a lowercase hex string, so two digests can be compared as strings.
    return QByteArray(reinterpret_cast<const char*>(md), static_cast<int>(len)).toHex().toStdString();
}

TEST(FormatDlg, LoginCheckRefusesAWrongPairAndWritesNothing) {
    Rig rig;
    // The dry run is off, so this first format writes a real config sector. The login fields are
    // then stored in that sector.
    rig.dlg->DryRunBox()->setChecked(false);
    ASSERT_TRUE(rig.Run(false));
    recorder::CConfigSector s = rig.Sector().sector;
    // A user and password are stored in the sector's 16-wide text fields. From then on, Format and
    // Restore ask for a login.
    s.SetText(recorder::sec::kUser1, 16, "boss");
    s.SetText(recorder::sec::kPassword1, 16, "secret");
    recorder::CCardConfigDevice device{rig.image};
    ASSERT_TRUE(recorder::WriteConfigSector(device, s));
    // The hash is taken after the login is stored, so that a later comparison only shows writes
    // made by the refused attempts.
    const std::string before = Sha256(rig.image);
    rig.questions.clear();
    rig.messages.clear();

    for (bool restore : {false, true}) {
        ASSERT_TRUE(rig.dlg->Chooser()->Choose(rig.drive));
        // "Secret" differs from the stored "secret" only in case, and the login must refuse it.
        AnswerLogin("boss", "Secret");
        EXPECT_FALSE(restore ? rig.dlg->OnRestore() : rig.dlg->OnFormat());
    }
    // Cancel refuses without a word.
    AnswerLogin("boss", "secret", false);
    EXPECT_FALSE(rig.dlg->OnFormat());
    // There are two messages: one for each wrong pair, on Format and on Restore. The cancelled
    // login adds none.
    EXPECT_EQ(rig.messages, QStringList(2, "Password Protected! Please input right password..."));
    EXPECT_TRUE(rig.questions.isEmpty()) << "no question before the login passed";
    EXPECT_EQ(Sha256(rig.image), before);

    // The right pair gets as far as the question.
    rig.answer = false;
    AnswerLogin("boss", "secret");
    EXPECT_FALSE(rig.dlg->OnFormat());
    EXPECT_EQ(rig.questions, QStringList{rig.Question("Format this disk")});
}

TEST(FormatDlg, ClosingDuringARunWaitsForTheWorker) {
    Rig rig;
    ASSERT_TRUE(rig.dlg->Chooser()->Choose(rig.drive));
    QSignalSpy finished(rig.dlg.get(), &CFormatDlg::RunFinished);
    ASSERT_TRUE(rig.dlg->OnFormat());
    // The dialog is closed while a real format is running.
    rig.dlg->close();
    EXPECT_TRUE(rig.dlg->isVisible()) << "the window stays while the card is written";
    EXPECT_TRUE(rig.dlg->Running());
    // The window only goes away once the worker has finished. It then reports success once through
    // RunFinished and shows its normal message.
    ASSERT_TRUE(WaitUntil([&] { return !rig.dlg->isVisible(); }, 120s));
    ASSERT_EQ(finished.count(), 1);
    EXPECT_TRUE(finished.at(0).at(0).toBool());
    EXPECT_EQ(rig.messages, QStringList{"Format Finished, Please re-Insert This Disk"});
    EXPECT_EQ(rig.HeaderCardId(), 10000u);
}

TEST(FormatDlg, ControlsFollowTheSettings) {
    // VersionText turns a date written as "Mon dd yyyy" into ISO form and puts "V" before the
    // version.
    EXPECT_EQ(VersionText("Jul 15 2016", "2.0.6.87"), "2016-07-15 V2.0.6.87");
    // The day here is padded with a space and is still printed as 03.
    EXPECT_EQ(VersionText("Dec  3 2026", "0.1.0"), "2026-12-03 V0.1.0");
    TempDir dir;
    // When the store has no ini file, the FAT32 box is hidden but checked.
    CSettingsStore hidden(dir / "a.ini", dir.Path().string() + "/");
    CFormatDlg plain(hidden);
    EXPECT_TRUE(plain.Fat32Box()->isHidden());
    EXPECT_TRUE(plain.Fat32Box()->isChecked());
    EXPECT_TRUE(plain.VersionShown().endsWith(" V" VEMBRA_VERSION));
    dir.WriteFile("b.ini", "[Config]\nShowFormatFAT32=1\n");
    CSettingsStore shown(dir / "b.ini", dir.Path().string() + "/");
    // The third constructor argument leads to the "Please selected valid Disk" title this test
    // expects.
    CFormatDlg choosing(shown, nullptr, true);
    EXPECT_FALSE(choosing.Fat32Box()->isHidden());
    EXPECT_EQ(choosing.windowTitle(), "Please selected valid Disk");
    // When restore is not allowed, choosing a drive enables Format but leaves Restore disabled.
    choosing.SetRestoreAllowed(false);
    TempDir images;
    const auto image = test::SparseImage(images, "card.img", kCardSize);
    const int drive = CDriveTable::Instance().Attach(image.string());
    ASSERT_TRUE(choosing.Chooser()->Choose(drive));
    EXPECT_TRUE(choosing.FormatButton()->isEnabled());
    EXPECT_FALSE(choosing.RestoreButton()->isEnabled());
    // Opening a list reads the drives again (a card attached meanwhile shows) and forgets
    // the choice, so nothing stale can be formatted.
    const auto second = test::SparseImage(images, "second.img", kCardSize);
    const int secondDrive = CDriveTable::Instance().Attach(second.string());
    QComboBox* local = choosing.Chooser()->LocalList();
    // A drive attached after the dialog was built is not in the list until the list is opened.
    EXPECT_EQ(local->findData(secondDrive), -1);
    local->showPopup();
    local->hidePopup();
    EXPECT_GE(local->findData(secondDrive), 0);
    EXPECT_FALSE(choosing.Chooser()->Chosen().has_value());
    EXPECT_FALSE(choosing.FormatButton()->isEnabled());
    CDriveTable::Instance().Detach(secondDrive);
    CDriveTable::Instance().Detach(drive);
}

// The language chosen is used from the next start; the running program keeps its own.
TEST(FormatDlg, LanguageChoiceTakesEffectAtTheNextStart) {
    CSettingsStore& store = CSettingsStore::Instance();
    // CSettingsStore::Instance is shared across the whole process. This guard saves both language
    // values and puts them back when the test ends, even when it skips or fails.
    struct Restore {
        CSettingsStore& store;
        int current = store.CurrentLanguage(), selected = store.SelectedLanguage();
        ~Restore() {
            store.SetCurrentLanguage(current);
            store.SetSelectedLanguage(selected);
        }
    } restore{store};
    CLanguages::Instance().LoadLanguages();
    const int german = FindLanguageRow("de_DE");
    // German is only available when its language file was found; without it the test skips.
    if (!CLanguages::Instance().IsAvailable(german)) GTEST_SKIP() << "no German file beside the test";
    const int current = store.CurrentLanguage();
    ASSERT_NE(current, german) << "the test needs another language than German running";
    CFormatDlg dlg(store);
    QStringList messages;
    dlg.SetPrompt([&](const QString& text, bool) {
        messages << text;
        return true;
    });
    QComboBox* box = dlg.LanguageBox();
    EXPECT_EQ(box->itemData(box->currentIndex()).toInt(), store.SelectedLanguage());
    const int i = box->findText("Deutsch");
    ASSERT_GE(i, 0);
    box->setCurrentIndex(i);
    // setCurrentIndex alone does not emit activated, so the signal is emitted by hand, as a user's
    // pick would.
    emit box->activated(i);
    EXPECT_EQ(store.SelectedLanguage(), german);
    // Only the choice for the next start changes; the language of the running program stays the
    // same, and a message asks for a restart.
    EXPECT_EQ(store.CurrentLanguage(), current);
    EXPECT_EQ(messages, QStringList{Tr("After change language settings please restart program")});
}

// The main window lets go of a playing card before the tool opens.
TEST(FormatDlg, MainWindowStopsEverySourceFirst) {
    TempDir dir;
    // The card medium is kept small: one 160×120 channel at 10 fps for 0.2 minutes, which is 12
    // seconds, on a 1 GiB card.
    sim::PlanRequest r;
    r.kind = sim::MediumKind::Card;
    r.channels = 1;
    r.width = 160;
    r.height = 120;
    r.fps = 10;
    r.minutes = 0.2;
    r.cardBytes = 1ull << 30;
    const fs::path card = dir / "card.img";
    sim::WriteMedium(card.string(), r);
    CSettingsStore settings(dir / "Config.ini", dir.Path().string() + "/");
    NullSoundDeviceFactory sounds;
    MainDlgSetup setup;
    setup.screen = {1024, 600};
    setup.sounds = &sounds;
    CMainDlg window(settings, setup);
    QStringList messages;
    window.SetMessageReceiver([&](const QString& m) { messages << m; });
    window.show();
    ASSERT_TRUE(window.OpenCardImage(QString::fromStdString(card.string())));
    // A row is playing when Format is pressed, so the test sees whether the main window lets go of
    // the card before the tool opens.
    ASSERT_TRUE(window.PlayRowAt(0));
    bool opened = false;
    // The hook runs with the tool dialog open. By then the main window must have stopped playback
    // and cleared its rows, its source and its source panel.
    window.SetFormatToolHook([&](CFormatDlg& dlg) {
        opened = true;
        EXPECT_TRUE(window.FormatToolOpen());
        EXPECT_TRUE(window.IsStopped());
        EXPECT_TRUE(window.Rows().empty());
        EXPECT_TRUE(window.SourcePath().isEmpty());
        EXPECT_FALSE(window.SourcePanel()->isVisible());
        EXPECT_EQ(window.SourcePanel()->List()->topLevelItemCount(), 0);
        EXPECT_EQ(window.SourcePanel()->LocalDrives()->currentIndex(), -1);
        EXPECT_EQ(window.SourcePanel()->Model().Kind(), 0);
        // A second "Format" and closing the window are ignored while it is open.
        QTimer::singleShot(0, &dlg, [&] {
            window.OnFormat();
            window.done(0);
            EXPECT_TRUE(window.isVisible());
            dlg.reject();
        });
    });
    // OnFormat only returns once the tool has closed, so the flags checked below describe the
    // state after it closed.
    window.OnFormat();
    EXPECT_TRUE(opened);
    EXPECT_FALSE(window.FormatToolOpen());
    EXPECT_TRUE(messages.isEmpty()) << messages.join("\n").toStdString();
}

}  // namespace
}  // namespace vembra::ui
