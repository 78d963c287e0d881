/*
 * Checks CIniFile against files in a temporary folder: case-insensitive reading, the value length
 * limit, and writes that edit or append while keeping other lines, line endings and permissions.
 * It also checks refusal of bad keys and oversized files, and tolerance of binary content. Each
 * check builds its own file with TempDir and verifies through Read or the raw file bytes.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "app/IniFile.h"
#include "support/TempDir.h"

namespace vembra {
namespace {

using test::ReadFile;
using test::TempDir;

// Whitespace around keys and values is trimmed, and quotes are stripped with inner spaces kept.
// Lines without '=' are ignored, and a later repeat of a key or section never overrides the first.
TEST(IniFile, ReadsLikeTheProfileFunctions) {
    TempDir dir;
    const auto path = dir.WriteFile("a.ini",
                                    "; comment\r\n"
                                    "[Config]\r\n"
                                    "  UIMode = 2  \r\n"
                                    "no equals sign here\r\n"
                                    "Quoted=\"  spaced  \"\r\n"
                                    "Empty=\r\n"
                                    "uimode=7\r\n"
                                    "[Other]\r\n"
                                    "UIMode=9\r\n"
                                    "[config]\r\n"
                                    "Late=1\r\n");
    const CIniFile ini(path);
    EXPECT_EQ(ini.Read("config", "UIMODE"), "2");  // case-insensitive; first key of the first section wins
    EXPECT_EQ(ini.Read("Config", "Quoted"), "  spaced  ");
    EXPECT_EQ(ini.Read("Config", "Empty"), "");
    EXPECT_EQ(ini.Read("Config", "no equals sign here"), std::nullopt);
    EXPECT_EQ(ini.Read("Config", "Late"), std::nullopt);  // a repeated section is not searched
    EXPECT_EQ(ini.Read("Other", "UIMode"), "9");
    EXPECT_EQ(ini.Read("Missing", "UIMode"), std::nullopt);
    EXPECT_EQ(CIniFile(dir / "absent.ini").Read("Config", "UIMode"), std::nullopt);
}

// A 300-character value keeps 259 characters. The second key uses two-byte UTF-8 characters, so
// the cut counts characters and leaves 518 bytes.
TEST(IniFile, CutsValuesAt259Characters) {
    TempDir dir;
    std::string ascii(300, 'a');
    std::string wide;
    for (int i = 0; i < 300; ++i) wide += "\xC3\xA4";  // 'ä', two bytes each
    const auto path = dir.WriteFile("a.ini", "[S]\nA=" + ascii + "\nW=" + wide + "\n");
    const CIniFile ini(path);
    EXPECT_EQ(ini.Read("S", "A")->size(), 259u);
    EXPECT_EQ(ini.Read("S", "W")->size(), 259u * 2);  // characters, not bytes
}

TEST(IniFile, WriteCreatesReplacesAndAppendsKeepingOtherLines) {
    TempDir dir;
    // The sub folder does not exist yet, so the first Write must create both folder and file.
    const auto path = dir / "sub" / "Config.ini";
    CIniFile ini(path);
    EXPECT_FALSE(std::filesystem::exists(path));
    ASSERT_TRUE(ini.Write("Config", "UIMode", "1"));
    EXPECT_EQ(ReadFile(path), "[Config]\nUIMode=1\n");

    // The rewritten key keeps its stored case, and new keys go after the section's last entry,
    // before its empty line. A new section is appended after an empty line, and a line break in a
    // value becomes a space.
    dir.WriteFile("sub/Config.ini", "; keep me\n[Config]\nuimode=1\n\n[Channel-01]\nEnableAudio=1");
    ASSERT_TRUE(ini.Write("CONFIG", "UIMode", "2"));
    ASSERT_TRUE(ini.Write("config", "NowChn", "4"));
    ASSERT_TRUE(ini.Write("Channel-01", "Cut_Left", "3"));
    ASSERT_TRUE(ini.Write("Camera-1", "1", "line\nbreak"));
    EXPECT_EQ(ReadFile(path),
              "; keep me\n[Config]\nuimode=2\nNowChn=4\n\n[Channel-01]\nEnableAudio=1\nCut_Left=3\n"
              "\n[Camera-1]\n1=line break\n");
}

TEST(IniFile, WriteKeepsWindowsLineEndingsAndPermissions) {
    TempDir dir;
    const auto path = dir.WriteFile("c.ini", "[Config]\r\nA=1\r\n");
    ::chmod(path.c_str(), 0600);
    ASSERT_TRUE(CIniFile(path).Write("Config", "B", "2"));
    // The appended line takes the file's CR LF ending.
    EXPECT_EQ(ReadFile(path), "[Config]\r\nA=1\r\nB=2\r\n");
    struct stat st {};
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    // Only the file itself is left in the folder: no temporary files.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.Path()), {}), 1);
}

TEST(IniFile, RefusesBadKeysAndNeverRewritesWhatItCannotRead) {
    TempDir dir;
    CIniFile ini(dir / "x.ini");
    // Empty keys, '=', a leading '[' and line breaks are refused, and no file is created for them.
    for (const char* key : {"", "a=b", "[x", "a\nb"}) EXPECT_FALSE(ini.Write("S", key, "v")) << key;
    EXPECT_FALSE(std::filesystem::exists(dir / "x.ini"));

    // An oversized file reads as missing and is left exactly as it was.
    const auto huge = dir / "huge.ini";
    // One byte over kIniMaxFileBytes.
    std::filesystem::resize_file(dir.WriteFile("huge.ini", "[S]\nK=1\n"), kIniMaxFileBytes + 1);
    EXPECT_EQ(CIniFile(huge).Read("S", "K"), std::nullopt);
    EXPECT_FALSE(CIniFile(huge).Write("S", "K", "2"));
    EXPECT_EQ(std::filesystem::file_size(huge), kIniMaxFileBytes + 1);
}

TEST(IniFile, BinaryContentDoesNotConfuseTheParser) {
    TempDir dir;
    std::string junk;
    // 5000 arbitrary bytes, repeated after the section, surround the only readable section.
    for (int i = 0; i < 5000; ++i) junk += static_cast<char>((i * 7919) & 0xFF);
    const auto path = dir.WriteFile("bin.ini", junk + "\n[S]\nK=v\n" + junk);
    EXPECT_EQ(CIniFile(path).Read("S", "K"), "v");
    EXPECT_TRUE(CIniFile(path).Write("S", "K", "w"));
    EXPECT_EQ(CIniFile(path).Read("S", "K"), "w");
}

}  // namespace
}  // namespace vembra
