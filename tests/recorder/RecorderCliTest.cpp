// vembra2 config and eventlog as a user runs them.

#include <gtest/gtest.h>

#include "CardImage.h"
#include "support/CliRunner.h"

namespace vembra {
namespace {

using test::ShellQuote;

// TZ=UTC keeps time output the same on any host; every test gets a card image with id 77 and an
// empty volume directory for --root.
struct Cli : test::CliRunner {
    std::string image = (dir / "card.img").string();
    std::string root = (dir / "vol").string();
    Cli() : CliRunner("TZ=UTC") {
        test::MakeCardImage(image, 77);
        std::filesystem::create_directories(root);
    }
    // Quotes both paths so directories with spaces survive the shell.
    std::string Card() const { return ShellQuote(image) + " --root " + ShellQuote(root); }
};

// Exit codes seen here: 0 for success, 1 for missing or wrong login or arguments, 2 for a value
// out of range and 3 for an unknown drive.
TEST(RecorderCli, ShowSetAndLogin) {
    Cli cli;
    int code = -1;
    // A new image has no valid sector, yet show still lists every key with their defaults and
    // exits 0.
    std::string out = cli.Run("config show " + cli.Card(), &code);
    ASSERT_EQ(code, 0) << out;
    EXPECT_NE(out.find("configuration sector invalid"), std::string::npos);
    EXPECT_NE(out.find("VideoQualityFront"), std::string::npos);

    // This set runs without a login; once it stores UserName1 and Password1, the next show demands
    // them.
    out = cli.Run("config set " + cli.Card() +
                      " VideoQualityFront=2 UserName1=op Password1=s3cret wifi_SSID=yard "
                      "wifi_Password=1234567",
                  &code);
    ASSERT_EQ(code, 0) << out;
    EXPECT_TRUE(std::filesystem::exists(cli.root + "/car_set/wifi_cfg.txt"));
    // The wifi file is written both under car_set and at the volume root.
    EXPECT_TRUE(std::filesystem::exists(cli.root + "/wifi_cfg.txt"));

    std::string err;
    cli.Run("config show " + cli.Card(), &code, &err);
    EXPECT_EQ(code, 1);
    EXPECT_NE(err.find("--user"), std::string::npos) << err;
    cli.Run("config show " + cli.Card() + " --user op --password wrong", &code, &err);
    EXPECT_EQ(code, 1);
    EXPECT_NE(err.find("Password Protected! Please input right password..."), std::string::npos) << err;
    out = cli.Run("config show " + cli.Card() + " --user op --password s3cret --json", &code);
    ASSERT_EQ(code, 0);
    EXPECT_NE(out.find("\"valid\": true"), std::string::npos) << out;
    // JSON output names where each value came from, here the video settings file under car_set.
    EXPECT_NE(out.find("\"key\": \"VideoQualityFront\",\n      \"value\": 2,\n      \"origin\": \"file "
                       "car_set/vembrasetting.vbq\""),
              std::string::npos)
        << out;

    cli.Run("config set " + cli.Card() + " --user op --password s3cret VideoQualityFront=7", &code, &err);
    EXPECT_EQ(code, 2);
    // The error text gives the allowed range, 0..2.
    EXPECT_NE(err.find("0..2"), std::string::npos);
    cli.Run("config show " + ShellQuote(cli.image), &code, &err);
    EXPECT_EQ(code, 1);
    // An image alone is not enough; the volume root must be given too.
    EXPECT_NE(err.find("--root"), std::string::npos);
    // Drive numbers name entries of the drive table; a missing one is said so.
    cli.Run("config show car2://9 --root " + ShellQuote(cli.root), &code, &err);
    EXPECT_EQ(code, 3) << err;
    EXPECT_NE(err.find("vembra2 drives"), std::string::npos) << err;

    // Mobile link settings land where the recorder and the next "show" read them.
    cli.Run(
        "config set " + cli.Card() + " --user op --password s3cret 3G_svraddr=vms.example 3G_svrport=6608",
        &code, &err);
    ASSERT_EQ(code, 0) << err;
    EXPECT_TRUE(std::filesystem::exists(cli.root + "/car_set/net3g.ncf"));
    out = cli.Run("config show " + cli.Card() + " --user op --password s3cret", &code);
    EXPECT_NE(out.find("3G_svraddr               vms.example              file net3g.ncf"), std::string::npos)
        << out;

    // Profiles: from the card into the player settings and back onto the card.
    cli.Run("config profile save 2 " + cli.Card() + " --user op --password s3cret", &code);
    ASSERT_EQ(code, 0);
    out = cli.Run("config profile load 2", &code);
    ASSERT_EQ(code, 0);
    EXPECT_NE(out.find("vms.example              profile 2"), std::string::npos) << out;
    cli.Run("config profile load 2 " + cli.Card() + " --user op --password s3cret", &code, &err);
    EXPECT_EQ(code, 0) << err;
}

}  // namespace
}  // namespace vembra
