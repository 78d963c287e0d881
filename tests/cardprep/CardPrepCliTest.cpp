// vembra2 mkimage, format and restore as a user runs them, on image files.

#include <gtest/gtest.h>
#include <unistd.h>

#include "CardPrepSupport.h"
#include "support/CliRunner.h"

namespace vembra {
namespace {

using test::ShellQuote;

// Stdin closed: no terminal can answer the tool's questions.
struct Cli : test::CliRunner {
    Cli() : CliRunner("", true) {}
    // The image path lies inside the runner's own temporary folder, so each test starts with no
    // card.img.
    std::string image = (dir / "card.img").string();
};

TEST(CardPrepCli, MkimageFormatRestore) {
    Cli cli;
    int code = -1;
    std::string err;
    // A 3G size is enough; Refusals shows that 1G is turned down with exit code 3.
    std::string out = cli.Run("mkimage " + ShellQuote(cli.image) + " --size 3G", &code, &err);
    ASSERT_EQ(code, 0) << out << err;
    EXPECT_NE(out.find("card id 10000"), std::string::npos) << out;
    // Progress goes to stderr, while the card id goes to stdout.
    EXPECT_NE(err.find("100%"), std::string::npos) << err;
    out = cli.Run("info " + ShellQuote(cli.image), &code);
    ASSERT_EQ(code, 0) << out;
    EXPECT_NE(out.find("entries      0"), std::string::npos) << out;

    // Without --yes (and no terminal to ask) nothing happens.
    out = cli.Run("format " + ShellQuote(cli.image), &code, &err);
    // Exit code 4 is what this tool returns when a write was not confirmed.
    EXPECT_EQ(code, 4) << out << err;
    EXPECT_NE(err.find("--yes"), std::string::npos) << err;
    out = cli.Run("format " + ShellQuote(cli.image) + " --fat32 --dry-run", &code, &err);
    ASSERT_EQ(code, 0) << out << err;
    EXPECT_NE(out.find("would write card header A (card id 10005)"), std::string::npos) << out;
    EXPECT_NE(out.find("dry run: nothing was written"), std::string::npos) << out;
    out = cli.Run("info " + ShellQuote(cli.image), &code);
    // The dry run announced card id 10005, yet info still reports 10000, which shows nothing
    // reached the image.
    EXPECT_NE(out.find("card id      10000"), std::string::npos) << out;

    // The card's volume "mounted" at a folder: the player is copied into it.
    const auto volume = cli.dir / "volume";
    std::filesystem::create_directories(volume);
    // --root points at the folder standing in for the mounted volume, and the program files are
    // copied there.
    out = cli.Run("format " + ShellQuote(cli.image) + " --fat32 --yes --root " + ShellQuote(volume.string()),
                  &code, &err);
    ASSERT_EQ(code, 0) << out << err;
    EXPECT_NE(out.find("Format Finished, Please re-Insert This Disk"), std::string::npos) << out;
    EXPECT_NE(out.find("card id 10005"), std::string::npos) << out;
    EXPECT_TRUE(std::filesystem::is_regular_file(volume / "Movira/vembra2"));
    // The desktop program goes along wherever it was built beside the tool.
    EXPECT_EQ(std::filesystem::is_regular_file(volume / "Movira/vembra2-player"),
              std::filesystem::is_regular_file(std::string(VEMBRA_BIN_DIR) + "/vembra2-player"));
    EXPECT_TRUE(std::filesystem::is_directory(volume / "Movira/Language"));

    out = cli.Run("restore " + ShellQuote(cli.image) + " --dry-run", &code, &err);
    ASSERT_EQ(code, 0) << out << err;
    EXPECT_NE(out.find("would write partition table"), std::string::npos) << out;
    out = cli.Run("info " + ShellQuote(cli.image), &code);
    // As with format, the restore dry run leaves the card id written by the real format untouched.
    EXPECT_NE(out.find("card id      10005"), std::string::npos) << out;

    out = cli.Run("restore " + ShellQuote(cli.image) + " --yes", &code, &err);
    ASSERT_EQ(code, 0) << out << err;
    EXPECT_NE(out.find("Restore Disk Completed, Please re-Insert This Disk"), std::string::npos) << out;
    out = cli.Run("info " + ShellQuote(cli.image), &code, &err);
    // After a real restore, info fails on the image.
    EXPECT_NE(code, 0) << out;
}

TEST(CardPrepCli, Refusals) {
    Cli cli;
    int code = -1;
    std::string err;
    cli.Run("mkimage " + ShellQuote(cli.image) + " --size 1G", &code, &err);
    // The too-small size is refused with code 3, and no image file is left behind.
    EXPECT_EQ(code, 3);
    EXPECT_NE(err.find("Sorry, this disk is too low space"), std::string::npos) << err;
    EXPECT_FALSE(std::filesystem::exists(cli.image));
    cli.Run("mkimage " + ShellQuote(cli.image) + " --size 3X", &code, &err);
    // An unknown size suffix is an argument error, with code 2 rather than 3.
    EXPECT_EQ(code, 2) << err;
    cli.Run("format " + ShellQuote((cli.dir / "absent.img").string()) + " --yes", &code, &err);
    // A missing target is refused with code 3 even with --yes, and the file is not created.
    EXPECT_EQ(code, 3) << err;
    EXPECT_FALSE(std::filesystem::exists(cli.dir / "absent.img"));
    // A directory as target is refused with code 3.
    cli.Run("restore " + ShellQuote(cli.dir.Path().string()) + " --yes", &code, &err);
    EXPECT_EQ(code, 3) << err;
}

// A user who may not write to the card learns that, and how to get it, before anything else.
TEST(CardPrepCli, NoWriteAccessIsSaidInWords) {
    // setpriv can only switch to another user when the test runs as root.
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to run the tool as another user";
    Cli cli;
    // A 3 GiB sparse image costs no disk space, but it is big enough that size is not the reason
    // for refusal.
    const auto image = test::SparseImage(cli.dir, "card.img", 3 * test::kGiB);
    // The temporary folder gets read and search rights for others, so user 65534 can reach the
    // image; the file itself, created 0644, stays unwritable for that user.
    std::filesystem::permissions(cli.dir.Path(),
                                 std::filesystem::perms::others_read | std::filesystem::perms::others_exec,
                                 std::filesystem::perm_options::add);
    std::string out, err;
    // The binary is started directly instead of through Cli, because it has to run under the other
    // user id.
    const int code = test::RunCommand("setpriv --reuid=65534 --regid=65534 --clear-groups " +
                                          ShellQuote(std::string(VEMBRA_BIN_DIR) + "/vembra2") + " format " +
                                          ShellQuote(image.string()) + " --dry-run",
                                      &out, &err);
    EXPECT_EQ(code, 3) << out << err;
    EXPECT_NE(err.find("No permission to write to this disk: " + image.string()), std::string::npos) << err;
    EXPECT_NE(err.find("Make the file writable for you"), std::string::npos) << err;
}

}  // namespace
}  // namespace vembra
