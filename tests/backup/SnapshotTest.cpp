// Snapshot files, folders and stamps; ffprobe reads the images.

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>

#include "backup/Snapshot.h"
#include "support/TempDir.h"

namespace vembra {
namespace {

using test::TempDir;
namespace fs = std::filesystem;

TEST(Snapshot, NamesStampPlacesAndTexts) {
    EXPECT_EQ(SnapshotFileName("/shots/img-2024-03-05_08-09-10_7_Ch", 1, false),
              "/shots/img-2024-03-05_08-09-10_7_Ch2.bmp");
    EXPECT_EQ(SnapshotFileName("p", 7, true), "p8.jpg");
    const StampPlacement p = StampPositions(1280, 720);
    EXPECT_EQ(p.x, (std::array<int, 3>{641, 854, 1067}));
    EXPECT_EQ(p.y, 690);
    EXPECT_EQ(StampTexts(25.5, 121.25, 60),
              (std::array<std::string, 3>{"   25.500000 N", "  121.250000 E", "  60.0 Km/h"}));
    EXPECT_EQ(StampTexts(-25.5, -1.5, 0)[0], "   25.500000 S");
    EXPECT_EQ(StampTexts(-25.5, -1.5, 0)[1], "    1.500000 W");
}

TEST(Snapshot, FolderChainIsCreatedAndAFileInThePathRefused) {
    TempDir dir;
    const std::string prefix = (dir / "a/b//c/img-").string();
    ASSERT_TRUE(CreatePrefixFolders(prefix));
    EXPECT_TRUE(fs::is_directory(dir / "a/b/c"));
    EXPECT_FALSE(fs::exists(dir / "a/b/c/img-"));
    EXPECT_TRUE(CreatePrefixFolders(prefix));  // already there
    dir.WriteFile("file", "x");
    EXPECT_FALSE(CreatePrefixFolders((dir / "file/sub/img").string()));
}

TEST(Snapshot, StampedPicturesSaveAsBmpAndJpeg) {
    TempDir dir;
    SnapshotPicture p;
    p.width = 64;
    p.height = 48;
    p.rgb.assign(64 * 48 * 3, 0);
    DrawStampText(p, 1, 40, "8", 255);
    // The top row of an '8' is pixels 1..3 of the glyph cell: red, clipped at the bottom.
    EXPECT_EQ(p.rgb[(40 * 64 + 2) * 3], 255);
    EXPECT_EQ(p.rgb[(40 * 64 + 2) * 3 + 1], 0);
    EXPECT_EQ(p.rgb[(40 * 64 + 1) * 3], 0);
    DrawStampText(p, 60, 46, "88", 255);  // partly outside: clipped, no fault
    ASSERT_TRUE(SaveBmp((dir / "s1.bmp").string(), p));
    ASSERT_TRUE(SaveJpeg((dir / "s1.jpg").string(), p));
    for (const char* f : {"s1.bmp", "s1.jpg"}) {
        std::string out;
        test::RunCommand("ffprobe -v error -show_entries stream=codec_name,width,height -of csv=p=0 " +
                             test::ShellQuote((dir / f).string()),
                         &out);
        EXPECT_EQ(out, std::string(f).ends_with("bmp") ? "bmp,64,48\n" : "mjpeg,64,48\n");
    }
    // The BMP keeps the pixels exactly: decode it back and find the red one.
    std::string raw;
    test::RunCommand(
        "ffmpeg -v error -i " + test::ShellQuote((dir / "s1.bmp").string()) + " -f rawvideo -pix_fmt rgb24 -",
        &raw);
    ASSERT_EQ(raw.size(), p.rgb.size());
    EXPECT_EQ(std::memcmp(raw.data(), p.rgb.data(), raw.size()), 0);
}

}  // namespace
}  // namespace vembra
