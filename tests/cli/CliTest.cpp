// The vembra2 tool as a user runs it: exit codes, one-line errors, settings and language.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "support/CliRunner.h"

namespace vembra {
namespace {

using Cli = test::CliRunner;

TEST(Cli, VersionHelpAndBadArguments) {
    Cli cli;
    int code = -1;
    EXPECT_NE(cli.Run("--version", &code).find("vembra2 "), std::string::npos);
    EXPECT_EQ(code, 0);
    EXPECT_NE(cli.Run("--help", &code).find("settings"), std::string::npos);
    EXPECT_EQ(code, 0);

    struct Bad {
        const char* args;
        const char* message;
    };
    // Each bad command line must exit with 2 and put its message on stderr.
    for (const Bad& bad : {Bad{"", "usage"}, Bad{"frobnicate", "unknown command 'frobnicate'"},
                           Bad{"settings get Config", "needs SECTION and KEY"},
                           Bad{"language list --bogus", "unknown option '--bogus'"},
                           Bad{"settings get Config UIMode --int --default x", "not a whole number"}}) {
        std::string err;
        cli.Run(bad.args, &code, &err);
        EXPECT_EQ(code, 2) << bad.args;
        EXPECT_NE(err.find(bad.message), std::string::npos) << err;
        // An empty argument list is exempt from the one-line check; every other error must be a
        // single line.
        if (*bad.args) {
            EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
        }
    }
}

TEST(Cli, SettingsAndLanguageRoundTrip) {
    Cli cli;
    int code = -1;
    EXPECT_EQ(cli.Run("settings get Config AutoPlay --int --default 1", &code), "1\n");
    // Section and key are matched without regard to case, so the value set under config AutoPlay
    // is read back under CONFIG autoplay.
    cli.Run("settings set config AutoPlay 0", &code);
    ASSERT_EQ(code, 0);
    EXPECT_EQ(cli.Run("settings get CONFIG autoplay --int --default 1", &code), "0\n");

    EXPECT_EQ(cli.Run("language translate Stop", &code), "Stop\n");
    cli.Run("language set de_DE", &code);
    ASSERT_EQ(code, 0);
    // Text missing from the language file is printed unchanged.
    EXPECT_EQ(cli.Run("language translate Stop 'Not in the file'", &code), "Stopp\nNot in the file\n");
    EXPECT_NE(cli.Run("language list --json", &code).find("\"code\": \"de_DE\""), std::string::npos);
}

// Every number that follows "key": in the JSON text.
std::vector<double> JsonNumbers(const std::string& json, const std::string& key) {
    std::vector<double> v;
    // The tag starts with a quote, so min_pictures_per_second does not match pictures_per_second.
    const std::string tag = "\"" + key + "\":";
    // Each search starts one character after the last hit. strtod skips the space after the colon.
    for (auto at = json.find(tag); at != std::string::npos; at = json.find(tag, at + 1))
        v.push_back(std::strtod(json.c_str() + at + tag.size(), nullptr));
    return v;
}

TEST(Cli, BackwardPlayReportsPicturesPerChannelAndSecond) {
    Cli cli;
    int code = -1;
    const std::string card = (cli.dir / "four.sd").string();
    // Makes a 15-second card with 4 channels at 10 pictures per second.
    cli.Run("mkcard " + card + " --channels 4 --resolution 320x240 --fps 10 --minutes 0.25 --size 1G", &code);
    ASSERT_EQ(code, 0);
    const std::string out = cli.Run("play " + card + " --headless --reverse --seconds 5 --json", &code);
    ASSERT_EQ(code, 0) << out;
    const auto rates = JsonNumbers(out, "pictures_per_second");
    ASSERT_EQ(rates.size(), 4u) << out;
    // Every channel keeps showing pictures, going back in time, at about the stream rate.
    for (double r : rates) EXPECT_GT(r, 6.0) << out;
    const auto first = JsonNumbers(out, "first_clock_us"), last = JsonNumbers(out, "last_clock_us");
    ASSERT_EQ(first.size(), 4u);
    // Backward play means each channel's last clock is earlier than its first.
    for (std::size_t i = 0; i < first.size(); ++i) EXPECT_LT(last[i], first[i]) << out;
    const auto slowest = JsonNumbers(out, "min_pictures_per_second");
    ASSERT_EQ(slowest.size(), 1u);
    // The summary must equal the lowest per-channel rate.
    EXPECT_DOUBLE_EQ(slowest[0], *std::min_element(rates.begin(), rates.end()));
}

}  // namespace
}  // namespace vembra
