// The vembra2 tool as a user runs it: exit codes, one-line errors, settings and language.

#include <gtest/gtest.h>

#include <algorithm>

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
    for (const Bad& bad : {Bad{"", "usage"}, Bad{"frobnicate", "unknown command 'frobnicate'"},
                           Bad{"settings get Config", "needs SECTION and KEY"},
                           Bad{"language list --bogus", "unknown option '--bogus'"},
                           Bad{"settings get Config UIMode --int --default x", "not a whole number"}}) {
        std::string err;
        cli.Run(bad.args, &code, &err);
        EXPECT_EQ(code, 2) << bad.args;
        EXPECT_NE(err.find(bad.message), std::string::npos) << err;
        if (*bad.args) {
            EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
        }
    }
}

TEST(Cli, SettingsAndLanguageRoundTrip) {
    Cli cli;
    int code = -1;
    EXPECT_EQ(cli.Run("settings get Config AutoPlay --int --default 1", &code), "1\n");
    cli.Run("settings set config AutoPlay 0", &code);
    ASSERT_EQ(code, 0);
    EXPECT_EQ(cli.Run("settings get CONFIG autoplay --int --default 1", &code), "0\n");

    EXPECT_EQ(cli.Run("language translate Stop", &code), "Stop\n");
    cli.Run("language set de_DE", &code);
    ASSERT_EQ(code, 0);
    EXPECT_EQ(cli.Run("language translate Stop 'Not in the file'", &code), "Stopp\nNot in the file\n");
    EXPECT_NE(cli.Run("language list --json", &code).find("\"code\": \"de_DE\""), std::string::npos);
}

}  // namespace
}  // namespace vembra
