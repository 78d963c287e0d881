// The evidence report as its readers get it: the PDF read back by pdftotext, the page's
// references, the manifest checked by the tool and by sha256sum.

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <regex>

#include "support/CliRunner.h"
#include "support/TempDir.h"

namespace vembra {
namespace {

using test::ShellQuote;

std::string WithoutSpace(std::string s) {
    s.erase(std::remove_if(s.begin(), s.end(), [](unsigned char c) { return std::isspace(c) != 0; }),
            s.end());
    return s;
}

TEST(ReportCli, PdfHoldsIdentitySpanAndHashAndThePageNeedsNothingOutside) {
    test::CliRunner cli;
    const auto card = (cli.dir / "card.img").string();
    const auto out = cli.dir / "report";
    int code = -1;
    const std::string made = cli.Run("mkcard " + ShellQuote(card) +
                                         " --minutes 0.2 --channels 2 --size 1G --events g@5 "
                                         "--gps-offset 3600 --json",
                                     &code);
    ASSERT_EQ(code, 0);
    std::smatch id;
    ASSERT_TRUE(std::regex_search(made, id, std::regex("\"card_id\": ([0-9]+)")));
    std::string timeline = cli.Run("timeline " + ShellQuote(card) + " --row 1 --json", &code);
    ASSERT_EQ(code, 0);
    std::smatch hash;
    ASSERT_TRUE(std::regex_search(timeline, hash, std::regex("\"sha256\": \"([0-9a-f]{64})\"")));

    std::string err;
    cli.Run("report " + ShellQuote(card) + " --row 1 --out " + ShellQuote(out.string()) + " --pdf", &code,
            &err);
    ASSERT_EQ(code, 0) << err;

    std::string text;
    ASSERT_EQ(test::RunCommand("pdftotext " + ShellQuote((out / "report.pdf").string()) + " -", &text, &err),
              0)
        << err;
    EXPECT_NE(text.find(id[1].str()), std::string::npos) << text;
    EXPECT_NE(text.find("2016-07-15 08:12:00 .. 2016-07-15 08:12:11"), std::string::npos) << text;
    EXPECT_NE(text.find("2016-07-15T07:12:00Z"), std::string::npos) << "the span in UTC: " << text;
    EXPECT_NE(text.find("UTC+01:00"), std::string::npos);
    EXPECT_NE(text.find("G-sensor (1)"), std::string::npos) << "the event list";
    // The hash may be broken over lines.
    EXPECT_NE(WithoutSpace(text).find(hash[1].str()), std::string::npos) << text;

    // The page refers to the files beside it and to nothing else.
    const std::string html = test::ReadFile(out / "report.html");
    EXPECT_EQ(html.find("http"), std::string::npos);
    EXPECT_EQ(html.find("//"), std::string::npos);
    const std::regex ref("(src|href)=\"([^\"]+)\"");
    int pictures = 0;
    for (auto it = std::sregex_iterator(html.begin(), html.end(), ref); it != std::sregex_iterator();
         ++it, ++pictures)
        EXPECT_TRUE(std::filesystem::exists(out / (*it)[2].str())) << (*it)[2].str();
    EXPECT_EQ(pictures, 2 + 4);  // a snapshot per channel, G-sensor, speed, track, timeline

    // Every file of the report is in the manifest, which both judges accept.
    cli.Run("verify " + ShellQuote(out.string()), &code);
    EXPECT_EQ(code, 0);
    EXPECT_EQ(test::RunCommand("cd " + ShellQuote(out.string()) + " && sha256sum --quiet -c SHA256SUMS",
                               &text, &err),
              0)
        << err;
    const std::string sums = test::ReadFile(out / "SHA256SUMS");
    for (const char* name : {"report.html", "report.pdf", "snapshot-ch1.jpg", "timeline.png", "track.png"})
        EXPECT_NE(sums.find(name), std::string::npos) << name;
}

}  // namespace
}  // namespace vembra
