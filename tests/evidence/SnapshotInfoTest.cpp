// Snapshots say what they show: EXIF in a JPEG (read back by exiftool), a JSON file beside a
// BMP; the file names keep the computer's clock.

#include <gtest/gtest.h>

#include "support/CliRunner.h"
#include "support/TempDir.h"

namespace vembra {
namespace {

using test::ShellQuote;

TEST(SnapshotInfoCli, JpegCarriesExifAndBmpAJsonBesideIt) {
    test::CliRunner cli;
    const auto card = (cli.dir / "rec.sd").string();
    int code = -1;
    cli.Run("mkcard " + ShellQuote(card) + " --minutes 0.15 --channels 2 --gps-offset 7203", &code);
    ASSERT_EQ(code, 0);
    const auto shots = cli.dir / "shots";
    std::string err;
    for (const char* form : {" --jpg", ""}) {
        cli.Run("snapshot " + ShellQuote(card) + " --at \"2016-07-15 08:12:05\" --out " +
                    ShellQuote((shots / "img_Ch").string()) + form,
                &code, &err);
        ASSERT_EQ(code, 0) << err;
    }
    std::string exif;
    ASSERT_EQ(test::RunCommand("exiftool -s -s -s -ImageDescription -DateTimeOriginal -OffsetTimeOriginal "
                               "-GPSDateTime -GPSLatitudeRef -c %.4f -GPSLatitude " +
                                   ShellQuote((shots / "img_Ch2.jpg").string()),
                               &exif, &err),
              0)
        << err;
    // Channel, card id, the recorder's time of the picture, its zone, UTC by the GPS clock
    // (the recorder runs 3 s ahead of its zone), the position.
    EXPECT_EQ(
        exif,
        "Channel 2, card id 10005, recorded 2016-07-15 08:12:05 (recorder clock), 2016-07-15T06:12:02Z\n"
        "2016:07:15 08:12:05\n+02:00\n2016:07:15 06:12:02Z\nNorth\n48.1173 N\n")
        << exif;
    const std::string json = test::ReadFile(shots / "img_Ch1.bmp.json");
    EXPECT_NE(json.find("\"card_id\": 10005"), std::string::npos) << json;
    EXPECT_NE(json.find("\"utc\": \"2016-07-15T06:12:02Z\""), std::string::npos) << json;
    EXPECT_NE(json.find("\"latitude\": 48.11"), std::string::npos) << json;
    EXPECT_NE(test::ReadFile(shots / "SHA256SUMS").find("img_Ch1.bmp.json"), std::string::npos);
}

}  // namespace
}  // namespace vembra
