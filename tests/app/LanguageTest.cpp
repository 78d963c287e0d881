/*
 * Checks how the language lookup chooses a translation file and translates through it. Each test
 * builds a Player fixture whose settings store and lookup share one temporary folder. The test
 * writes a configured code and some ini files into that folder, then calls LoadLanguages, and only
 * after that asks for translations, chooser entries or the saved code. The writes must come before
 * LoadLanguages, because the tests expect it to pick up both the configuration and the files at
 * that point.
 */
#include <gtest/gtest.h>

#include <map>

#include "app/Language.h"
#include "support/FakeEnv.h"
#include "support/TempDir.h"

namespace vembra {
namespace {

using test::FakeEnv;
using test::ReadFile;
using test::TempDir;

// Members are initialised in declaration order, so dir must come before the paths built from it,
// and store before lookup, which is built over it; the Language folder is created only once both
// exist.
struct Player {
    TempDir dir;
    std::filesystem::path config = dir / "Config.ini";
    std::filesystem::path languages = dir / "Language";
    CSettingsStore store;
    CLanguages lookup;
    explicit Player(std::map<std::string, std::string> env = {})
        : store(config, dir.Path().string(), FakeEnv(std::move(env))), lookup(store, languages) {
        std::filesystem::create_directories(languages);
    }
    // Writes the code under the same language file key that SaveLanguage later fills.
    void Configure(const std::string& code) { store.Write(cfg::kLanguageFile, code); }
};

constexpr const char* kGerman = "[Language String]\nStop=Anhalten\nPlay=Wiedergabe\n";

TEST(Languages, ConfiguredLanguageWithItsFileTranslates) {
    Player p;
    p.Configure("de_DE");
    p.dir.WriteFile("Language/de_DE.ini", kGerman);
    p.lookup.LoadLanguages();
    EXPECT_EQ(p.store.CurrentLanguage(), FindLanguageRow("de_DE"));
    EXPECT_EQ(p.lookup.Translate("Stop"), "Anhalten");
    EXPECT_EQ(p.lookup.Translate("Format Finished."), "Format Finished.");  // no entry: English
    // An empty key comes back empty.
    EXPECT_EQ(p.lookup.Translate(""), "");
}

TEST(Languages, MissingOrMisnamedFileFallsBackToEnglishAndSavesIt) {
    // The empty name writes no file; the other three differ from de_DE.ini only in letter case, so
    // the name is matched exactly and each counts as missing.
    for (const char* fileName : {"", "de_de.ini", "DE_DE.ini", "de_DE.INI"}) {
        Player p;
        p.Configure("de_DE");
        if (*fileName) p.dir.WriteFile(std::string("Language/") + fileName, kGerman);
        p.lookup.LoadLanguages();
        // Row 0 is English, the fallback, and SaveLanguage then stores its code in place of the
        // configured de_DE.
        EXPECT_EQ(p.store.CurrentLanguage(), 0) << fileName;
        EXPECT_EQ(p.lookup.Translate("Stop"), "Stop") << fileName;
        p.store.SaveLanguage();
        EXPECT_EQ(p.store.Read(cfg::kLanguageFile), "en_US") << fileName;
    }
}

TEST(Languages, WithoutALanguageFolderEverythingIsEnglish) {
    Player p;
    std::filesystem::remove_all(p.languages);
    p.lookup.LoadLanguages();
    EXPECT_EQ(p.lookup.Translate("Stop"), "Stop");
    // Only the English entry remains in the chooser.
    ASSERT_EQ(p.lookup.ChooserEntries().size(), 1u);
}

TEST(Languages, SystemInterfaceLanguagePicksOnlyTheKnownCodes) {
    struct Case {
        const char* messages;
        const char* expected;
    };
    // Only Spanish from Spain or Costa Rica maps to es_ES; Mexican Spanish, German and C fall back
    // to en_US, while Japanese and Czech map to the table's own codes jp_JP and cz_CZ.
    const Case cases[] = {
        {"es_MX.UTF-8", "en_US"}, {"es_ES.UTF-8", "es_ES"}, {"es_CR", "es_ES"},
        {"ja_JP.UTF-8", "jp_JP"}, {"cs_CZ.UTF-8", "cz_CZ"}, {"zh_CN.GB2312", "zh_CN"},
        {"de_DE.UTF-8", "en_US"}, {"C", "en_US"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(UiLanguageFileCode(FakeEnv({{"LC_MESSAGES", c.messages}})), c.expected) << c.messages;

    // Without "Language File" the interface language decides.
    Player p(std::map<std::string, std::string>{{"LC_MESSAGES", "ja_JP.UTF-8"}});
    p.dir.WriteFile("Language/jp_JP.ini", "[Language String]\nStop=停止\n");
    p.lookup.LoadLanguages();
    EXPECT_EQ(p.lookup.Translate("Stop"), "停止");
}

TEST(Languages, LongTranslationsAreCutAndTheChooserHidesPolish) {
    Player p;
    p.Configure("fr_FR");
    p.dir.WriteFile("Language/fr_FR.ini", "[Language String]\nStop=" + std::string(400, 'x') + "\n");
    p.dir.WriteFile("Language/pl_PL.ini", kGerman);
    p.dir.WriteFile("Language/de_DE.ini", kGerman);
    std::filesystem::create_directories(p.languages / "zh_CN.ini");  // a folder is not a file
    p.lookup.LoadLanguages();
    // The 400-character translation comes back cut to 259 characters.
    EXPECT_EQ(p.lookup.Translate("Stop").size(), 259u);
    std::vector<std::string> codes;
    for (const auto& e : p.lookup.ChooserEntries()) codes.emplace_back(LanguageCode(e.row));
    // English leads the chooser, then the languages whose files were found; pl_PL is left out
    // although its file is present, and the zh_CN folder counts as no file at all.
    EXPECT_EQ(codes, (std::vector<std::string>{"en_US", "de_DE", "fr_FR"}));
    EXPECT_TRUE(p.lookup.IsAvailable(FindLanguageRow("pl_PL")));
    EXPECT_FALSE(p.lookup.IsAvailable(FindLanguageRow("zh_CN")));

    // The chooser's choice takes effect through SaveLanguage.
    p.store.SetSelectedLanguage(FindLanguageRow("de_DE"));
    p.store.SaveLanguage();
    EXPECT_EQ(p.store.Read(cfg::kLanguageFile), "de_DE");
}

TEST(Languages, ShippedGermanFileWorks) {
    Player p;
    p.Configure("de_DE");
    std::filesystem::copy_file(std::filesystem::path(VEMBRA_SOURCE_DIR) / "Language" / "de_DE.ini",
                               p.languages / "de_DE.ini");
    p.lookup.LoadLanguages();
    EXPECT_EQ(p.lookup.Translate("Stop"), "Stopp");
}

}  // namespace
}  // namespace vembra
