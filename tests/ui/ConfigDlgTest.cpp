// The configuration dialogs on the offscreen platform, over a card image attached as a drive
// and a folder standing for its FAT32 volume (as "vembra2 config --root" takes it): profiles,
// the login gate, "Save All" judged by "vembra2 config show", the refusals, a card whose
// volume is not mounted, the WiFi dialog and the main window's side. Every tab is pictured.
#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QDateTimeEdit>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSlider>
#include <QTabWidget>
#include <QTimer>
#include <QTreeWidget>
#include <QtTest/QTest>
#include <algorithm>
#include <filesystem>
#include <set>

#include "../recorder/CardImage.h"
#include "app/SettingsKeys.h"
#include "app/SettingsStore.h"
#include "controls/Skin.h"
#include "platform/NullSoundDevice.h"
#include "recorder/CardLogin.h"
#include "recorder/ConfigRecord.h"
#include "recorder/TimeZoneTable.h"
#include "sim/RecorderSim.h"
#include "sim/SimScenario.h"
#include "storage/DriveTable.h"
#include "support/CliRunner.h"
#include "support/TempDir.h"
#include "ui/BaseConfigDlg.h"
#include "ui/CardChooser.h"
#include "ui/MainDlg.h"
#include "ui/NetworkDlgs.h"
#include "ui/SizeModes.h"
#include "ui/TabConfigDlg.h"

namespace vembra::ui {
namespace {

namespace fs = std::filesystem;
using namespace vembra::recorder;
using test::ReadFile;
using test::ShellQuote;
using test::TempDir;

// The card id written into every rig's image; Protect builds its sector for the same id.
constexpr std::uint32_t kCardId = 777;
// Switches on every optional page. With it the dialog has seven tabs, while Rig("") has only the
// base tab.
constexpr const char* kAllPages =
    "[Config]\nCorner_Configuration=1\nCamera_Configuration=1\nBeepVoice_Configuration=1\n"
    "Mobileye_Configuration=1\n3G_Configuration=1\nWiFi_Configuration=1\n";

// Returns the raw digest bytes, not hex; these are only compared before and after an action.
std::string Sha256(const std::string& bytes) {
    unsigned char md[EVP_MAX_MD_SIZE];
    unsigned int n = 0;
    EVP_Digest(bytes.data(), bytes.size(), md, &n, EVP_sha256(), nullptr);
    return std::string(reinterpret_cast<const char*>(md), n);
}

// SHA-256 over a folder: every file's path and bytes, in name order.
std::string FolderSha256(const fs::path& folder) {
    // Paths go in as well as bytes, with "/" standing for a folder and a NUL after each entry. A
    // renamed, added, removed or changed file therefore changes the digest, and sorting makes the
    // result independent of directory order.
    std::vector<fs::path> files;
    for (const auto& e : fs::recursive_directory_iterator(folder)) files.push_back(e.path());
    std::sort(files.begin(), files.end());
    std::string all;
    for (const auto& f : files) all += f.string() + (fs::is_regular_file(f) ? ReadFile(f) : "/") + '\0';
    return Sha256(all);
}

// Only top-level names are collected, so car_set and the volume root are checked separately.
std::set<std::string> Names(const fs::path& folder) {
    std::set<std::string> names;
    for (const auto& e : fs::directory_iterator(folder)) names.insert(e.path().filename().string());
    return names;
}

// Writes the grab into VEMBRA_BUILD_DIR under name; a null grab stops the picture with a failure.
void Picture(QWidget* w, const std::string& name) {
    const QImage img = w->grab().toImage();
    ASSERT_FALSE(img.isNull());
    EXPECT_TRUE(img.save(QString(VEMBRA_BUILD_DIR) + "/" + QString::fromStdString(name)));
}

// A card image attached as a drive, its volume folder, the player settings, and a setup that
// writes down every message and login.
struct Rig {
    // The order matters. Config.ini must exist before CSettingsStore reads it, and the image must
    // be made before Attach gives it a drive number. The lambdas capture this, so a Rig must stay
    // where it was built.
    explicit Rig(const std::string& ini = kAllPages) {
        dir.WriteFile("Config.ini", ini);
        settings = std::make_unique<CSettingsStore>(dir / "Config.ini", dir.Path().string() + "/");
        test::MakeCardImage(image, kCardId);
        fs::create_directories(volume);
        drive = CDriveTable::Instance().Attach(image.string());
        // The chooser is offered exactly one local device: this rig's drive.
        setup.lists = [this] {
            DeviceLists l;
            l.local.push_back({drive, image.string(), "card image"});
            return l;
        };
        // With mounted false the card looks unmounted, which leaves only the sector to be written.
        setup.volumeOf = [this](const DriveInfo&) -> std::optional<fs::path> {
            if (!mounted) return std::nullopt;
            return volume;
        };
        // logins counts every call to the gate; dialogs counts only the calls where the card has
        // accounts. A wrong pair records the refusal message and returns false.
        setup.login = [this](const CConfigSector& sector) {
            ++logins;
            if (!LoginRequired(sector)) return true;
            ++dialogs;
            if (CheckCardLogin(sector, user, password) == LoginResult::Allowed) return true;
            messages << QString::fromStdString(std::string(kLoginRefusedMessage));
            return false;
        };
        setup.tell = [this](const QString& text, bool) { messages << text; };
    }
    // The dialog goes first, so it is destroyed while its card is still attached.
    ~Rig() {
        dlg.reset();
        CDriveTable::Instance().Detach(drive);
    }
    // Each call replaces the previous dialog, so reopening reads the card and the settings anew.
    TabConfigDlg& Open() {
        dlg = std::make_unique<TabConfigDlg>(*settings, setup);
        dlg->show();
        return *dlg;
    }
    // Accounts on the card, as a recorder that was set up before would carry them.
    void Protect() {
        // Starts from this card's defaults and adds a single account pair, which LoginRequired
        // then finds on the card.
        CConfigSector s = CConfigSector::Defaults(kCardId, CTimeZoneTable::FromSystem());
        s.SetText(sec::kUser1, sec::kAccountBytes, "op");
        s.SetText(sec::kPassword1, sec::kAccountBytes, "s3cret");
        CCardConfigDevice device{image};
        ASSERT_TRUE(WriteConfigSector(device, s));
    }
    // Reads the sector straight from the image, apart from any dialog. valid stays false while
    // nothing has been written, which RefusalsWriteNothing relies on.
    SectorReadResult Sector() const {
        CCardConfigDevice device{image};
        return ReadConfigSector(device, CTimeZoneTable::FromSystem());
    }

    TempDir dir;
    std::unique_ptr<CSettingsStore> settings;
    fs::path image = dir / "card.img";
    fs::path volume = dir / "vol";
    int drive = -1;
    bool mounted = true;
    ConfigDlgSetup setup;
    std::string user, password;
    int logins = 0, dialogs = 0;
    QStringList messages;
    std::unique_ptr<TabConfigDlg> dlg;
};

BaseConfigDlg& Base(TabConfigDlg& d) {
    return *d.Base();
}

TEST(ConfigDlg, TabsFollowTheirSwitchesInOrderAndEveryTabIsPictured) {
    ApplyDarkPalette();  // as the player does at start-up
    Rig rig;
    TabConfigDlg& d = rig.Open();
    ASSERT_TRUE(d.ChooseCard(rig.drive));
    // When the volume is mounted the title carries its folder; the unmounted test expects the
    // image path instead.
    EXPECT_EQ(d.windowTitle(), "Configuration - [" + QString::fromStdString(rig.volume.string()) + "]");
    const QStringList captions{"Base Configuration",      "Lean Angle Configuration", "Camera Configuration",
                               "BeepVoice Configuration", "Mobileye Configuration",   "3G Configuration",
                               "WiFi Configuration"};
    // Base first, then one tab for each switch in kAllPages, in the order of the captions.
    ASSERT_EQ(d.Tabs()->count(), captions.size());
    for (int i = 0; i < d.Tabs()->count(); ++i) {
        EXPECT_EQ(d.Tabs()->tabText(i), captions[i]);
        d.Tabs()->setCurrentIndex(i);
        // Processing events lets the new tab lay out and paint before it is grabbed.
        QCoreApplication::processEvents();
        Picture(&d, "config-" + d.Pages()[static_cast<std::size_t>(i)]->Page() + ".png");
    }
    // A card without accounts is open to save at once, and nobody was asked.
    EXPECT_TRUE(d.SaveButton()->isEnabled());
    EXPECT_EQ(rig.dialogs, 0);

    // The smallest window size (a 1024 x 576 screen): the dialog fits, every page included.
    {
        Rig small;
        small.settings->SetUIMode(2);
        TabConfigDlg& compact = small.Open();
        ASSERT_TRUE(compact.ChooseCard(small.drive));
        // The preferred size capped at 1024 x 540, but never below the minimum size.
        const QSize need =
            compact.minimumSizeHint().expandedTo(compact.sizeHint().boundedTo(QSize(1024, 540)));
        EXPECT_LE(compact.minimumSizeHint().width(), 1024);
        EXPECT_LE(compact.minimumSizeHint().height(), 540);
        compact.resize(need);
        QCoreApplication::processEvents();
        Picture(&compact, "config-base-1024x576.png");
    }

    // Without any [Config] switches only the base tab exists.
    Rig plain("");
    TabConfigDlg& only = plain.Open();
    EXPECT_EQ(only.Tabs()->count(), 1);
    EXPECT_EQ(only.windowTitle(), "Configuration");
    EXPECT_FALSE(only.SaveButton()->isEnabled());  // no card chosen yet
    EXPECT_FALSE(only.Base()->isEnabled());
}

// Edge cases of the base page: the frame-rate list follows the video format, the plate edit
// keeps what the recorder can show and counts it.
TEST(ConfigDlg, BasePageListsAndPlateEdit) {
    // Presets front frame rate 4 in the [Default] section.
    Rig rig("[Default]\nVideoFrameRateFront_DfSet=4\n");
    TabConfigDlg& d = rig.Open();
    ASSERT_TRUE(d.ChooseCard(rig.drive));
    BaseConfigDlg& b = Base(d);
    EXPECT_EQ(b.FrameRate()->itemText(2), "25(PAL) / 30(NTSC)");
    b.VideoFormat()->setCurrentIndex(1);
    // setCurrentIndex does not emit activated, so the signal is emitted by hand to run the
    // dialog's handler the way a user's choice would.
    emit b.VideoFormat()->activated(1);
    ASSERT_EQ(b.FrameRate()->count(), 6);  // 5, 10, 15, 20, 25, 30
    // After the switch the choice lands on the last entry, index 5 (30).
    EXPECT_EQ(b.FrameRate()->currentIndex(), 5);
    EXPECT_EQ(b.ParkingRate()->count(), 7);

    const struct {
        const char* typed;
        const char* kept;
    } plates[] = {{"AB123", "AB123"}, {"ABCDEFGHIJKL", "ABCDEFGHIJ"}, {"AB\tC", "AB"}, {"AB\xC3\xA9", "AB"}};
    b.PlateBox()->setChecked(true);
    for (const auto& p : plates) {
        b.Plate()->clear();
        b.Plate()->setText(QString::fromUtf8(p.typed));
        EXPECT_EQ(b.Plate()->text().toStdString(), p.kept) << p.typed;
        // The counter shows the kept length over 10; for example, the twelve letters typed leave
        // "10/10".
        EXPECT_EQ(b.PlateCounter()->text(), QString("%1/10").arg(std::string(p.kept).size())) << p.typed;
    }
    b.PlateBox()->setChecked(false);
    EXPECT_TRUE(b.Plate()->text().isEmpty());
    EXPECT_FALSE(b.Plate()->isEnabled());

    // Another window size: taken for the next start, and the user is told.
    ASSERT_GE(b.UiMode()->count(), 2);
    // Picks an index different from the current one, so the change is real.
    const int other = b.UiMode()->currentIndex() == 0 ? 1 : 0;
    b.UiMode()->setCurrentIndex(other);
    emit b.UiMode()->activated(other);
    // What is stored is the item's data, not its index.
    EXPECT_EQ(rig.settings->UIMode(), b.UiMode()->itemData(other).toInt());
    EXPECT_EQ(rig.messages.last(), "UI has been modified, please restart the program.");
}

// In the language of the plate list the plate's first character is the chosen prefix.
TEST(ConfigDlg, PlateListModeStoresTheChosenPrefix) {
    Rig rig;
    // A language file whose [Provinces] section has three CRLF-ended lines; the test expects them
    // as the three provinces.
    rig.dir.WriteFile("Language/zh_CN.ini",
                      "[Provinces]\r\n\xE4\xBA\xAC\r\n\xE6\xB2\xAA\r\n\xE7\xB2\xA4\r\n");
    rig.settings->SetCurrentLanguage(1);
    rig.setup.languageFolder = rig.dir / "Language";
    TabConfigDlg& d = rig.Open();
    ASSERT_TRUE(d.ChooseCard(rig.drive));
    BaseConfigDlg& b = Base(d);
    ASSERT_TRUE(b.PlateListMode());
    EXPECT_EQ(b.Provinces()->count(), 3);
    EXPECT_TRUE(b.PlateBox()->text().isEmpty());  // a bare box
    b.PlateBox()->setChecked(true);
    b.Provinces()->setCurrentIndex(2);
    b.Plate()->setText("B12345");
    ASSERT_TRUE(d.OnSave()) << d.ReportText().toStdString();
    const CConfigSector s = rig.Sector().sector;
    // The prefix chosen at index 2 is stored as the byte 130 at kPlate, and the typed plate
    // follows that byte.
    EXPECT_EQ(s.Bytes()[sec::kPlate], 130);
    EXPECT_EQ(s.Text(sec::kPlate, sec::kPlateBytes).substr(1), "B12345");

    // A new dialog restores the prefix index, the text and the checked box from the sector.
    TabConfigDlg& again = rig.Open();
    ASSERT_TRUE(again.ChooseCard(rig.drive));
    EXPECT_EQ(Base(again).Provinces()->currentIndex(), 2);
    EXPECT_EQ(Base(again).Plate()->text(), "B12345");
    EXPECT_TRUE(Base(again).PlateBox()->isChecked());
}

TEST(ConfigDlg, SaveAllWritesTheEnabledPagesAndTheToolReadsBackWhatWasShown) {
    Rig rig("[Config]\nBeepVoice_Configuration=1\nWiFi_Configuration=1\n");
    TabConfigDlg& d = rig.Open();
    ASSERT_TRUE(d.ChooseCard(rig.drive));
    BaseConfigDlg& b = Base(d);
    b.ParkingMode()->setCurrentIndex(b.ParkingMode()->findText("Never Power off"));
    b.PlateBox()->setChecked(true);
    b.Plate()->setText("A123");
    b.VideoQuality()->setCurrentIndex(2);
    b.Level()->setCurrentIndex(4);
    b.SpeedUnit()->button(2)->setChecked(true);
    b.TimeZone()->setCurrentIndex(10);
    b.UserName(0)->setText("op");
    b.Password(0)->setText("s3cret");
    b.TimeSetting()->setChecked(true);
    b.Clock()->setDateTime(QDateTime(QDate(2031, 5, 6), QTime(7, 8, 9)));
    auto* beep = static_cast<CConfigDlg2*>(d.PageOf("beep"));
    beep->Switch(3, 1)->setChecked(false);
    beep->ValueList(2)->setCurrentIndex(10);  // 1.0 g
    auto* wifi = static_cast<CWiFiConfigDlg*>(d.PageOf("wifi"));
    wifi->Ssid()->setText("depot");
    wifi->PasswordEdit()->setText("12345678");

    // On failure the report text is printed to show what went wrong.
    ASSERT_TRUE(d.OnSaveAll()) << d.ReportText().toStdString();
    EXPECT_TRUE(d.LastReport().failed.empty());
    EXPECT_TRUE(d.ReportText().startsWith("Saved.")) << d.ReportText().toStdString();
    EXPECT_TRUE(d.ReportText().contains("configuration sector"));
    Picture(&d, "config-saved.png");

    // Exactly the files of the base save and of the two pages switched on.
    const std::set<std::string> expected{
        "CameraSetting.cfg",   "gsensorlv.cfg", "eventCorner.cfg",  "sensor.gse",
        "sensor.gse2",         "sensor2.gse",   "sensor2.gse2",     "camera1.cfg",
        "camera1.cfg2",        "camera1A.cfg",  "camera1A.cfg2",    "camera2.cfg",
        "camera2.cfg2",        "setlcd.vcf",    "setlcd.vcf2",      "lcd_auto_onoff.vcf",
        "lcd_auto_onoff.vcf2", "video.vcf",     "video.vcf2",       "rearcam.rcf",
        "rearcam.rcf2",        "cardata.cdf",   "ChannelCount.cfg", "recaudio.acf",
        "recaudio.acf2",       "User_DST.dst",  "ConfigTable.cfg",  "vembrasetting.vbq",
        "vembrasetting.vbq2",  "lockfile.cfg",  "BeepVoice.cfg",    "wifi_cfg.txt",
        "cartime.cts",         "cartime.cts2"};
    // Of the optional pages only BeepVoice and WiFi are switched on here, adding BeepVoice.cfg and
    // wifi_cfg.txt; every other name comes from the base save.
    EXPECT_EQ(Names(rig.volume / "car_set"), expected);
    // wifi_cfg.txt is written twice, once at the volume root and once in car_set.
    EXPECT_EQ(Names(rig.volume), (std::set<std::string>{"car_set", "wifi_cfg.txt"}));

    // The recorder clock as chosen (year - 1900, month - 1, day, hour, minute).
    const std::string clock = ReadFile(rig.volume / "car_set" / "cartime.cts");
    // Worked example: 2031 - 1900 = 131 and May gives 5 - 1 = 4, followed by 6, 7 and 8. The
    // seconds are not among the bytes checked.
    EXPECT_EQ(std::vector<unsigned char>(clock.begin() + 10, clock.begin() + 15),
              (std::vector<unsigned char>{131, 4, 6, 7, 8}));

    const SectorReadResult s = rig.Sector();
    ASSERT_TRUE(s.valid);
    // "Never Power off" is stored as 49 in the parking mode field.
    EXPECT_EQ(s.sector.Int(sec::kParkingMode), 49);
    EXPECT_EQ(s.sector.Bytes()[sec::kPlate], 138);
    // The typed "A123" keeps only "123" as text after the prefix byte, which holds 138.
    EXPECT_EQ(s.sector.Text(sec::kPlate, sec::kPlateBytes).substr(1), "123");

    // What the tool reads from the card is what the dialog showed, field for field.
    rig.user = "op";
    std::string out, err;
    // The tool gets the same settings folder, the image, the volume as --root, and the account
    // typed on the base page, which Save All wrote to the card.
    ASSERT_EQ(test::RunVembra2(rig.dir.Path(),
                               "config show " + ShellQuote(rig.image.string()) + " --root " +
                                   ShellQuote(rig.volume.string()) + " --user op --password s3cret --json",
                               &out, &err),
              0)
        << err;
    const QJsonArray shown = QJsonDocument::fromJson(QByteArray::fromStdString(out))["settings"].toArray();
    CConfigRecord dialog = d.Record();
    int compared = 0;
    for (const FieldRef& f : RecordFields(dialog)) {
        for (const QJsonValue& v : shown) {
            const QJsonObject o = v.toObject();
            if (o["key"].toString().toStdString() != f.key) continue;
            const std::string origin = o["origin"].toString().toStdString();
            // Only values whose origin starts with "file" or is exactly "sector" are compared;
            // every other origin is skipped.
            if (origin.rfind("file", 0) != 0 && origin != "sector") continue;
            ++compared;
            if (f.number)
                EXPECT_EQ(o["value"].toInt(), *f.number) << f.key;
            else
                EXPECT_EQ(o["value"].toString().toStdString(), *f.text) << f.key;
        }
    }
    // Requiring more than 60 matches keeps the test from passing when the tool shows only a few
    // fields.
    EXPECT_GT(compared, 60);
}

TEST(ConfigDlg, ProfileSavedAndLoadedBackFieldForField) {
    Rig rig;
    TabConfigDlg& d = rig.Open();
    ASSERT_TRUE(d.ChooseCard(rig.drive));
    // Profile 1 has no section yet: its defaults.
    d.ChooseProfile(1);
    EXPECT_EQ(Base(d).VideoQuality()->currentIndex(), 0);
    BaseConfigDlg& b = Base(d);
    b.VideoQuality()->setCurrentIndex(1);
    b.CarMode()->setCurrentIndex(2);
    b.Level()->setCurrentIndex(5);
    b.Dst()->button(1)->setChecked(true);
    b.PlateBox()->setChecked(true);
    b.Plate()->setText("TRUCK9");
    static_cast<CConfigDlg3*>(d.PageOf("mobileye"))->List(3)->setCurrentIndex(4);
    static_cast<CConfigDlg2*>(d.PageOf("beep"))->Volume()->setValue(80);
    auto* net = static_cast<CMy3GConfigDlg*>(d.PageOf("3g"));
    net->Field(2)->setText("internet.apn");
    net->Field(4)->setText("7000");
    // Saves the profile into the settings store, where a new dialog on the same store finds it.
    ASSERT_TRUE(d.OnConfigSave());
    EXPECT_EQ(rig.messages.last(), "Config Data Saved!");
    CConfigRecord saved = d.Record();

    TabConfigDlg& again = rig.Open();
    ASSERT_TRUE(again.ChooseCard(rig.drive));
    again.ChooseProfile(1);
    CConfigRecord loaded = again.Record();
    EXPECT_EQ(Base(again).VideoQuality()->currentIndex(), 1);
    EXPECT_EQ(Base(again).Plate()->text(), "TRUCK9");
    EXPECT_EQ(static_cast<CMy3GConfigDlg*>(again.PageOf("3g"))->Field(4)->text(), "7000");
    const auto a = RecordFields(saved);
    const auto l = RecordFields(loaded);
    // Both records list their fields in the same order, so index i pairs the same key. Only
    // profile fields are compared.
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (!a[i].profile) continue;
        if (a[i].number)
            EXPECT_EQ(*l[i].number, *a[i].number) << a[i].key;
        else
            EXPECT_EQ(*l[i].text, *a[i].text) << a[i].key;
    }
    EXPECT_EQ(loaded.net3g.apn, "internet.apn");
    // List(3) set to index 4 is read back as hw1Times 5.
    EXPECT_EQ(loaded.mobileye.hw1Times, 5);
}

TEST(ConfigDlg, LoginGateRefusesAWrongPairAndWritesNothing) {
    Rig rig;
    // The card now has an account, so every call to the gate opens a login dialog.
    rig.Protect();
    rig.dir.WriteFile("vol/car_set/video.vcf", "old");
    // Digests taken before the failed attempts, to show that neither the image nor the volume
    // changes.
    const std::string image = Sha256(ReadFile(rig.image));
    const std::string folder = FolderSha256(rig.volume);

    rig.user = "op";
    rig.password = "wrong";
    TabConfigDlg& d = rig.Open();
    ASSERT_TRUE(d.ChooseCard(rig.drive));
    EXPECT_FALSE(d.LoggedIn());
    EXPECT_FALSE(d.SaveButton()->isEnabled());
    EXPECT_FALSE(d.SaveAllButton()->isEnabled());
    EXPECT_EQ(rig.messages, QStringList{"Password Protected! Please input right password..."});
    // The settings of a card nobody logged in to are not shown.
    EXPECT_TRUE(Base(d).UserName(0)->text().isEmpty());
    // A save asks again and is refused again.
    EXPECT_FALSE(d.OnSave());
    EXPECT_FALSE(d.OnSaveAll());
    // Three dialogs: one for choosing the card and one for each of the two refused saves.
    EXPECT_EQ(rig.dialogs, 3);
    EXPECT_EQ(Sha256(ReadFile(rig.image)), image);
    EXPECT_EQ(FolderSha256(rig.volume), folder);

    // The right pair: logged in once for this card; choosing a card again asks again.
    rig.password = "s3cret";
    // Choosing the card again with the right pair logs in. The save that follows asks once more,
    // which brings dialogs to 4. Refresh drops the login, so the next choice asks again.
    ASSERT_TRUE(d.ChooseCard(rig.drive));
    EXPECT_TRUE(d.LoggedIn());
    EXPECT_EQ(Base(d).UserName(0)->text(), "op");
    ASSERT_TRUE(d.OnSave());
    EXPECT_EQ(rig.dialogs, 4);
    d.Chooser()->Refresh();
    EXPECT_FALSE(d.LoggedIn());
    ASSERT_TRUE(d.ChooseCard(rig.drive));
    EXPECT_EQ(rig.dialogs, 5);
}

// What is refused is refused before anything is written.
TEST(ConfigDlg, RefusalsWriteNothing) {
    // kAllPages ends with a newline, so ReadOnly=0 lands in its [Config] section.
    Rig rig(std::string(kAllPages) + "ReadOnly=0\n");
    TabConfigDlg& d = rig.Open();
    ASSERT_TRUE(d.ChooseCard(rig.drive));
    auto* wifi = static_cast<CWiFiConfigDlg*>(d.PageOf("wifi"));
    d.Tabs()->setCurrentWidget(wifi);
    const struct {
        const char* password;
        int auth;  // 0 OPEN, 2 WPA2PSK
        bool saved;
    } cases[] = {{"1234567", 2, false}, {"1234567", 0, false}, {"12345678", 0, true}};
    for (const auto& c : cases) {
        // Both copies are removed before each case, so the exists checks see only this case's
        // save.
        fs::remove_all(rig.volume / "car_set");
        fs::remove(rig.volume / "wifi_cfg.txt");
        rig.messages.clear();
        wifi->PasswordEdit()->setText(c.password);
        wifi->Auth()->button(c.auth)->setChecked(true);
        EXPECT_EQ(d.OnSave(), c.saved) << c.password;
        EXPECT_EQ(fs::exists(rig.volume / "car_set" / "wifi_cfg.txt"), c.saved) << c.password;
        EXPECT_EQ(fs::exists(rig.volume / "wifi_cfg.txt"), c.saved) << c.password;
        EXPECT_EQ(rig.messages.value(0),
                  c.saved ? "WiFi Configuration Saved!" : "Please Enter Min. 8 Digits.");
        // Save All refuses the same way, the sector untouched.
        if (!c.saved) {
            EXPECT_FALSE(d.OnSaveAll());
            // The sector is still not valid, so Save All refused before writing it.
            EXPECT_FALSE(rig.Sector().valid);
            EXPECT_TRUE(d.ReportText().startsWith("Nothing was written."));
        }
    }

    // The 3G page: a port out of range and a system password whose confirmation differs.
    auto* net = static_cast<CMy3GConfigDlg*>(d.PageOf("3g"));
    d.Tabs()->setCurrentWidget(net);
    // 70000 is refused with the port message while 7000 passes.
    net->Field(4)->setText("70000");
    rig.messages.clear();
    EXPECT_FALSE(d.OnSave());
    EXPECT_EQ(rig.messages.value(0), "The server port number is wrong.");
    EXPECT_FALSE(fs::exists(rig.volume / "net3g.ncf"));
    net->Field(4)->setText("7000");
    net->PasswordChoice()->setChecked(true);
    net->SystemPassword(0)->setText("1111");
    net->SystemPassword(1)->setText("2222");
    net->SystemPassword(2)->setText("2223");
    rig.messages.clear();
    EXPECT_FALSE(d.OnSave());
    EXPECT_EQ(rig.messages.value(0), "The passwords you entered do not match.");
    EXPECT_FALSE(fs::exists(rig.volume / "code.dat"));
    net->SystemPassword(2)->setText("2222");
    ASSERT_TRUE(d.OnSave()) << d.ReportText().toStdString();
    // Once both checks pass, code.dat and net3g.ncf are written with these fixed sizes.
    EXPECT_EQ(fs::file_size(rig.volume / "code.dat"), 64u);
    EXPECT_EQ(fs::file_size(rig.volume / "net3g.ncf"), 336u);
    // Switching back and clearing the passwords keeps the 3G page from causing the read-only
    // refusals below.
    net->NetChoice()->setChecked(true);
    net->SystemPassword(0)->clear();
    net->SystemPassword(1)->clear();
    net->SystemPassword(2)->clear();

    // "ReadOnly" 1: nothing at all.
    rig.settings->Write(cfg::kReadOnly, 1);
    const std::string before = FolderSha256(rig.volume);
    rig.messages.clear();
    EXPECT_FALSE(d.OnSaveAll());
    d.Tabs()->setCurrentIndex(0);
    EXPECT_FALSE(d.OnSave());
    // Two refusals give two messages, the first of which mentions read only.
    EXPECT_EQ(rig.messages.size(), 2);
    EXPECT_TRUE(rig.messages.value(0).contains("read only"));
    EXPECT_EQ(FolderSha256(rig.volume), before);
    EXPECT_FALSE(rig.Sector().valid);
}

TEST(ConfigDlg, WithoutAMountedVolumeOnlyTheSectorIsSaved) {
    Rig rig;
    rig.mounted = false;
    TabConfigDlg& d = rig.Open();
    ASSERT_TRUE(d.ChooseCard(rig.drive));
    EXPECT_TRUE(d.StatusText().contains("not mounted"));
    EXPECT_EQ(d.windowTitle(), "Configuration - [" + QString::fromStdString(rig.image.string()) + "]");
    // Parking mode index 2 is stored as 2 in the sector.
    Base(d).ParkingMode()->setCurrentIndex(2);  // "01:00"
    ASSERT_TRUE(d.OnSaveAll()) << d.ReportText().toStdString();
    EXPECT_EQ(d.LastReport().written, std::vector<std::string>{"configuration sector"});
    EXPECT_TRUE(d.ReportText().contains("only the configuration sector"));
    EXPECT_EQ(rig.Sector().sector.Int(sec::kParkingMode), 2);
    EXPECT_TRUE(fs::is_empty(rig.volume));

    // A page with files of its own cannot be saved.
    d.Tabs()->setCurrentWidget(d.PageOf("beep"));
    // The beep page has files of its own, so saving it fails without a volume.
    EXPECT_FALSE(d.OnSave());
    EXPECT_EQ(rig.messages.last(), "Save Disk Configuration Failed");
    EXPECT_TRUE(fs::is_empty(rig.volume));
}

TEST(ConfigDlg, WiFiDialogRefusesAShortPasswordAndWritesBothCopies) {
    // Static IP switched on in [Config], so the page shows address fields.
    Rig rig("[Config]\nWiFi_UsesStaticIp=1\n");
    // The existing file in car_set is read when the card is chosen. WPAPSK shows as auth id 1, and
    // the mask line is read even though its key has a space before "=".
    rig.dir.WriteFile("vol/car_set/wifi_cfg.txt",
                      "[]\r\nserver=10.0.0.1\r\nssid=yard\r\npassword=abcdefgh\r\nauthmode=WPAPSK\r\n"
                      "encrypt=TKIP\r\nUsesStaticIp=1\r\nIP=10.0.0.9\r\nSubnetMask =255.255.255.0\r\n");
    CWiFiDlg dlg(*rig.settings, rig.setup);
    dlg.show();
    // Apply stays disabled until a card is chosen.
    EXPECT_FALSE(dlg.ApplyButton()->isEnabled());
    ASSERT_TRUE(dlg.ChooseCard(rig.drive));
    EXPECT_TRUE(dlg.OkButton()->isEnabled());
    EXPECT_EQ(dlg.Page()->Ssid()->text(), "yard");
    EXPECT_EQ(dlg.Page()->Auth()->checkedId(), 1);
    EXPECT_EQ(dlg.Page()->Address(1)->text(), "255.255.255.0");
    Picture(&dlg, "config-wifi-dialog.png");

    dlg.Page()->PasswordEdit()->setText("1234567");
    EXPECT_FALSE(dlg.Apply());
    EXPECT_EQ(rig.messages.last(), "Please Enter Min. 8 Digits.");
    // The short password is refused before either copy is written.
    EXPECT_FALSE(fs::exists(rig.volume / "wifi_cfg.txt"));
    dlg.Page()->PasswordEdit()->setText("12345678");
    ASSERT_TRUE(dlg.Apply());
    EXPECT_EQ(rig.messages.last(), "WiFi Configuration Saved!");
    EXPECT_EQ(ReadFile(rig.volume / "wifi_cfg.txt"), ReadFile(rig.volume / "car_set" / "wifi_cfg.txt"));
    EXPECT_NE(ReadFile(rig.volume / "wifi_cfg.txt").find("password=12345678\r\n"), std::string::npos);
}

// The main window opens the dialog on its card; what was saved is what it shows afterwards.
TEST(ConfigDlg, MainWindowTakesWhatWasSaved) {
    TempDir dir;
    sim::PlanRequest r;
    r.kind = sim::MediumKind::Card;
    r.channels = 1;
    r.width = 160;
    r.height = 120;
    r.fps = 10;
    r.minutes = 0.2;
    // A 1 GiB card image from the simulator.
    r.cardBytes = 1ull << 30;
    const fs::path card = dir / "card.img";
    sim::WriteMedium(card.string(), r);
    const fs::path volume = dir / "vol";
    fs::create_directories(volume);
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
    // Makes the dialog see the volume folder as the card's mounted volume; it must be set before
    // OnConfiguration.
    window.SetConfigSetupHook([&](ConfigDlgSetup& s) {
        s.volumeOf = [&](const DriveInfo&) -> std::optional<fs::path> { return volume; };
    });
    bool ran = false;
    // Runs while the dialog is open. The zero-delay timer lets the dialog's event loop deliver the
    // close after the hook returns.
    window.SetConfigHook([&](TabConfigDlg& dlg) {
        ran = true;
        EXPECT_TRUE(window.ConfigurationOpen());
        // Opened on the window's card.
        EXPECT_EQ(dlg.Card().device, card.string());
        BaseConfigDlg& b = *dlg.Base();
        b.SpeedUnit()->button(2)->setChecked(true);
        b.VideoQuality()->setCurrentIndex(1);
        EXPECT_TRUE(dlg.OnSave());
        QTimer::singleShot(0, &dlg, [&] {
            window.done(0);  // ignored while the dialog is open
            EXPECT_TRUE(window.isVisible());
            dlg.reject();
        });
    });
    window.OnConfiguration();
    ASSERT_TRUE(ran);
    // Once the dialog is closed, the window no longer reports it open and takes what was saved.
    EXPECT_FALSE(window.ConfigurationOpen());
    // Speed unit button 2 is stored as 2 in the player settings.
    EXPECT_EQ(settings.Read(cfg::kSetEdrSpeed), 2);
    EXPECT_EQ(window.SpeedUnitBitmap(), UnitImage(0, window.SizeMode()));  // the knots image
    EXPECT_EQ(window.RecorderSettings().Int(sec::kVideoQuality), 1);
    const auto rows = window.SettingsList()->findItems("Video Quality", Qt::MatchExactly);
    ASSERT_EQ(rows.size(), 1);
    // Video quality index 1 is shown as "Normal" in the window's settings list.
    EXPECT_EQ(rows[0]->text(1), "Normal");

    // "Wifi Setting": the WiFi dialog on the same card.
    bool wifi = false;
    window.SetWifiHook([&](CWiFiDlg& dlg) {
        wifi = true;
        EXPECT_TRUE(dlg.ApplyButton()->isEnabled());
        // The WiFi dialog is closed the same way, through a zero-delay timer.
        QTimer::singleShot(0, &dlg, [&] { dlg.reject(); });
    });
    window.OnWifiSetting();
    EXPECT_TRUE(wifi);
}

}  // namespace
}  // namespace vembra::ui
