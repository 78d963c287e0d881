/*
 * Exercises the settings store over a temporary Config.ini with a fake environment. It covers
 * typed reads and their defaults, and the None value that stands for the system locale. It also
 * covers reads that see another store's writes, the writes made at the end of a run, and where the
 * file is searched for. Several stores are built over one path, so each test can compare what one
 * writes with what another reads.
 */
#include <gtest/gtest.h>

#include <map>

#include "app/SettingsStore.h"
#include "support/FakeEnv.h"
#include "support/TempDir.h"

namespace vembra {
namespace {

using test::FakeEnv;
using test::ReadFile;
using test::TempDir;

TEST(SettingsStore, WithoutAFileEveryReadGivesItsDefaultAndNothingIsCreated) {
    TempDir dir;
    const auto path = dir / "Config.ini";
    CSettingsStore store(path, dir.Path().string(), FakeEnv({}));
    EXPECT_EQ(store.Read(cfg::kAutoPlay), 1);
    EXPECT_EQ(store.Read(cfg::kShowEdrLeft), -190);
    EXPECT_EQ(store.Read(cfg::kShowEdrFontName), "Arial");
    EXPECT_EQ(store.Read(cfg::kLanguageFile), "");
    EXPECT_EQ(store.ReadProfileString("CarInfo", 3, "x"), "x");
    // The default passed in comes back for each channel while the file is absent: 1 for channel 1,
    // 0 for channel 2.
    EXPECT_EQ(store.ReadInt(ChannelSection(1), chan::kEnableAudio, chan::ChannelAudioDefault(1)), 1);
    EXPECT_EQ(store.ReadInt(ChannelSection(2), chan::kEnableAudio, chan::ChannelAudioDefault(2)), 0);
    // Reads alone never create the file.
    EXPECT_FALSE(std::filesystem::exists(path));

    // At the end of a run the language and the size mode are written.
    store.SetUIMode(2);
    store.SaveLanguage();
    store.SaveUIMode();
    // Language File is written as en_US although it reads empty, and the two keys come out in the
    // order they were saved.
    EXPECT_EQ(ReadFile(path), "[Config]\nLanguage File=en_US\nUIMode=2\n");
}

TEST(SettingsStore, NoneReadsAsTheSystemLocaleWhenTheTableKnowsIt) {
    struct Case {
        std::map<std::string, std::string> env;
        const char* expected;
    };
    // LC_ALL wins over LANG, LC_CTYPE is taken with its @euro modifier dropped, and a code the
    // table lacks, C or an empty environment gives en_US.
    const Case cases[] = {
        {{{"LANG", "de_DE.UTF-8"}}, "de_DE"},
        {{{"LC_ALL", "zh_TW.UTF-8"}, {"LANG", "de_DE.UTF-8"}}, "zh_TW"},
        {{{"LC_CTYPE", "fr_FR@euro"}}, "fr_FR"},
        {{{"LANG", "cs_CZ.UTF-8"}}, "en_US"},  // the table's Czech code is cz_CZ
        {{{"LANG", "C.UTF-8"}}, "en_US"},
        {{}, "en_US"},
    };
    TempDir dir;
    // None is resolved both under Config and under a camera section.
    const auto path = dir.WriteFile("Config.ini", "[Config]\nLanguage File=None\n[Camera-1]\n1=None\n");
    for (const auto& c : cases) {
        CSettingsStore store(path, dir.Path().string(), FakeEnv(c.env));
        EXPECT_EQ(store.Read(cfg::kLanguageFile), c.expected);
        EXPECT_EQ(store.ReadString(CameraSection(1), "1", "d"), c.expected);  // any string key
    }
}

TEST(SettingsStore, TypedReadsFollowTheStoredText) {
    TempDir dir;
    const auto path = dir.WriteFile("Config.ini",
                                    "[config]\nTimeZone=-5\nShowEDR_FontName=\nNowChn=4x\nAutoPlay=abc\n"
                                    "UIMode=99999999999\nCarType= +3\n"
                                    "[CONFIG7]\nGx=12\n");
    CSettingsStore store(path, dir.Path().string(), FakeEnv({}));
    EXPECT_EQ(store.Read(cfg::kTimeZone), -5);              // written as "config", read as "Config"
    EXPECT_EQ(store.Read(cfg::kShowEdrFontName), "Arial");  // empty value gives the default
    EXPECT_EQ(store.Read(cfg::kNowChn), 4);                 // digits, then anything
    EXPECT_EQ(store.Read(cfg::kAutoPlay), 1);               // not a number
    EXPECT_EQ(store.Read(cfg::kUIMode), 0);                 // does not fit
    // A leading space and a plus sign are accepted.
    EXPECT_EQ(store.Read(cfg::kCarType), 3);
    // The section CONFIG7 is found for the number 7 despite its letter case.
    EXPECT_EQ(store.ReadProfileInt("Gx", 7, 0), 12);

    // No cache: a write through one store is seen by another at once.
    CSettingsStore other(path, dir.Path().string(), FakeEnv({}));
    other.WriteProfileInt("Gx", 7, 13);
    other.WriteConfigString("BackupPath", "/media/evidence");
    EXPECT_EQ(store.ReadProfileInt("Gx", 7, 0), 13);
    EXPECT_EQ(store.Read(cfg::kBackupPath), "/media/evidence");
}

TEST(SettingsStore, LocatesTheFileLikeAnInstalledOrPortableCopy) {
    TempDir dir;
    const std::string program = (dir / "prog").string() + "/";
    std::filesystem::create_directories(program);
    const auto env = FakeEnv({{"HOME", "/home/u"}});
    // With only HOME set, the file lies under HOME/.config/vembra2; XDG_CONFIG_HOME takes the
    // place of HOME/.config when it is set.
    EXPECT_EQ(LocateConfigFile(program, env), "/home/u/.config/vembra2/Config.ini");
    EXPECT_EQ(LocateConfigFile(program, FakeEnv({{"HOME", "/home/u"}, {"XDG_CONFIG_HOME", "/x"}})),
              "/x/vembra2/Config.ini");
    dir.WriteFile("prog/Config.ini", "");
    // Once a Config.ini exists beside the program, it wins over the per-user path.
    EXPECT_EQ(LocateConfigFile(program, env), std::filesystem::path(program) / "Config.ini");
    // VEMBRA2_CONFIG wins even over the file beside the program.
    EXPECT_EQ(LocateConfigFile(program, FakeEnv({{"VEMBRA2_CONFIG", "/c.ini"}})), "/c.ini");
}

}  // namespace
}  // namespace vembra
