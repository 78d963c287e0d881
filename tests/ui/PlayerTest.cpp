// The desktop program run as a user would start it, on the offscreen platform.
#include <gtest/gtest.h>

#include <QImage>
#include <filesystem>

#include "support/TempDir.h"

namespace vembra {
namespace {

using test::ReadFile;
using test::RunCommand;
using test::ShellQuote;
using test::TempDir;

// Quoted for the shell, because every test builds one command line and the build folder's path may
// hold spaces or other characters the shell would split on.
std::string Player() {
    return ShellQuote(std::string(VEMBRA_BIN_DIR) + "/vembra2-player");
}

// Starts from a config holding only UIMode=0. With "--screenshot" the window is saved and the
// program returns, and as it closes it writes the language and the mode it settled on back into
// the same file.
TEST(Player, ClosingTheMainWindowWritesLanguageAndSizeMode) {
    TempDir dir;
    const auto ini = dir.WriteFile("Config.ini", "[Config]\nUIMode=0\n");
    const auto shot = dir / "main.png";
    std::string out, err;
    // The assignments in front of the program apply to that one process: the offscreen platform
    // needs no display, and VEMBRA2_CONFIG points it at the test's own file.
    const int rc = RunCommand("QT_QPA_PLATFORM=offscreen VEMBRA2_CONFIG=" + ShellQuote(ini.string()) + " " +
                                  Player() + " --screenshot " + ShellQuote(shot.string()),
                              &out, &err);
    EXPECT_EQ(rc, 0) << err;
    EXPECT_TRUE(std::filesystem::exists(shot));
    // Read only after RunCommand returned, so the file holds what the closing program wrote.
    const std::string written = ReadFile(ini);
    EXPECT_NE(written.find("Language File=en_US"), std::string::npos) << written;
    // The offscreen screen is smaller than every background: the smallest mode is kept.
    EXPECT_NE(written.find("UIMode=2"), std::string::npos) << written;
}

// Six input lines give five answers. The empty line gets none, the bare word "play" is refused as
// not JSON, and the "\r\n" ending still parses. The last line has no newline, yet it is answered
// before the end of input ends the program with code 0.
TEST(Player, ControlAnswersEveryLineInOrderAndTheEndOfTheInputCloses) {
    TempDir dir;
    const auto ini = dir.WriteFile("Config.ini", "[Config]\nAutoPlay=0\n");
    const auto input = dir.WriteFile("commands.txt",
                                     "{\"command\":\"state\"}\n"
                                     "\n"
                                     "{\"command\":\"wait\",\"ms\":50,\"id\":1}\n"
                                     "play\n"
                                     "{\"command\":\"play\"}\r\n"
                                     "{\"command\":\"next_row\"}");
    std::string out, err;
    const int rc =
        RunCommand("QT_QPA_PLATFORM=offscreen VEMBRA2_SOUND=null VEMBRA2_CONFIG=" + ShellQuote(ini.string()) +
                       " " + Player() + " --control < " + ShellQuote(input.string()),
                   &out, &err);
    EXPECT_EQ(rc, 0) << err;
    // Compared as one string, so the order of the answers and every field count. With nothing
    // listed, the state has no row and eight null clocks, and both play commands fail.
    EXPECT_EQ(out,
              "{\"ok\":true,\"playing\":false,\"paused\":false,\"speed\":\"1x\",\"row\":null,\"clocks_us\":"
              "[null,null,null,null,null,null,null,null]}\n"
              "{\"ok\":true,\"id\":1}\n"
              "{\"ok\":false,\"error\":\"not a JSON object: expected a JSON object\"}\n"
              "{\"ok\":false,\"error\":\"no recordings are listed\"}\n"
              "{\"ok\":false,\"error\":\"no recordings are listed\"}\n");
}

// "--mode 1" draws a single mode of the gallery.
TEST(Player, GalleryScreenshotOfOneMode) {
    TempDir dir;
    const auto shot = dir / "gallery.png";
    std::string out, err;
    const int rc = RunCommand("QT_QPA_PLATFORM=offscreen " + Player() + " --gallery --mode 1 --screenshot " +
                                  ShellQuote(shot.string()),
                              &out, &err);
    EXPECT_EQ(rc, 0) << err;
    // More than 1000 bytes rules out an empty or near-empty picture file.
    EXPECT_GT(std::filesystem::file_size(shot), 1000u);
    // An unwritable target is an error.
    const int bad = RunCommand("QT_QPA_PLATFORM=offscreen " + Player() + " --gallery --screenshot " +
                                   ShellQuote((dir / "missing" / "x.png").string()),
                               &out, &err);
    // The folder "missing" is never created, so saving fails and the exit code is nonzero.
    EXPECT_NE(bad, 0);
}

// "--show" opens the panels at start; the screenshot carries them where they stand.
TEST(Player, ShowOpensPanelsIntoTheScreenshot) {
    TempDir dir;
    const auto ini = dir.WriteFile("Config.ini", "[Config]\nUIMode=2\n");
    // Runs the program with extra arguments and counts pure yellow pixels, masking off the alpha
    // byte so only red, green and blue are compared.
    auto shoot = [&](const std::string& extra, const std::string& name) {
        std::string out, err;
        const auto shot = dir / name;
        const int rc = RunCommand("QT_QPA_PLATFORM=offscreen VEMBRA2_CONFIG=" + ShellQuote(ini.string()) +
                                      " " + Player() + extra + " --screenshot " + ShellQuote(shot.string()),
                                  &out, &err);
        EXPECT_EQ(rc, 0) << err;
        // The selected day's yellow: the window's calendar, and each calendar panel's.
        QImage img(QString::fromStdString(shot.string()));
        int yellow = 0;
        for (int y = 0; y < img.height(); ++y)
            for (int x = 0; x < img.width(); ++x) yellow += (img.pixel(x, y) & 0xFFFFFF) == 0xFFFF00;
        return yellow;
    };
    const int plain = shoot("", "plain.png");
    const int shown = shoot(" --show gsensor,calendar,compass", "shown.png");
    EXPECT_GT(plain, 0);
    // The three opened panels must add more than 100 yellow pixels over the plain window.
    EXPECT_GT(shown, plain + 100);
    std::string out, err;
    // An unknown panel name is not fatal: the program still exits with 0 and prints a note
    // starting "--show knows" on stderr.
    EXPECT_EQ(
        RunCommand("QT_QPA_PLATFORM=offscreen VEMBRA2_CONFIG=" + ShellQuote(ini.string()) + " " + Player() +
                       " --show nothing --screenshot " + ShellQuote((dir / "x.png").string()),
                   &out, &err),
        0);
    EXPECT_NE(err.find("--show knows"), std::string::npos) << err;
}

}  // namespace
}  // namespace vembra
