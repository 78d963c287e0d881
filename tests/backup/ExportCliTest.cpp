// "vembra2 export" on backup files written by the recorder simulator; ffprobe, ffmpeg and
// sha256sum judge what it writes.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <regex>

#include "support/CliRunner.h"
#include "support/TempDir.h"

namespace vembra {
namespace {

using test::RunCommand;
using test::ShellQuote;
using test::TempDir;
namespace fs = std::filesystem;

// 15 seconds, 2 channels of 320x240 at 10 pictures per second, sound on channel 1.
constexpr int kPictures = 150;

struct ExportFixture : ::testing::Test {
    static void SetUpTestSuite() {
        dir = new TempDir;
        std::string out, err;
        ASSERT_EQ(
            Vembra("mkcard " + Q(*dir / "rec.sd") + " --channels 2 --minutes 0.25 --seed 5", &out, &err), 0)
            << err;
        ASSERT_EQ(Vembra("list " + Q(*dir / "rec.sd") + " --entries --json", &out, &err), 0) << err;
        std::smatch m;
        ASSERT_TRUE(std::regex_search(out, m, std::regex("\"start\": ([0-9]+)")));
        start = std::stoll(m[1]);
    }
    static void TearDownTestSuite() { delete dir; }
    // A recording that could not be made fails every test rather than skipping it.
    void SetUp() override { ASSERT_NE(start, 0) << "the simulated recording could not be made"; }

    static std::string Q(const fs::path& p) { return ShellQuote(p.string()); }
    static int Vembra(const std::string& args, std::string* out, std::string* err) {
        return RunCommand("LANG=C " + ShellQuote(std::string(VEMBRA_BIN_DIR) + "/vembra2") + " " + args, out,
                          err);
    }
    static std::string Probe(const fs::path& file, const std::string& what) {
        std::string out;
        RunCommand("ffprobe -v error " + what + " -of csv=p=0 " + Q(file), &out);
        return out;
    }
    // ffmpeg decodes the whole file without a complaint.
    static void DecodesCleanly(const fs::path& file) {
        std::string out, err;
        EXPECT_EQ(RunCommand("ffmpeg -nostdin -v error -i " + Q(file) + " -f null -", &out, &err), 0);
        EXPECT_EQ(err, "") << file;
    }
    static std::string FirstVideoPacketFlags(const fs::path& file) {
        return Probe(file, "-select_streams v -read_intervals %+#1 -show_entries packet=flags");
    }

    static inline TempDir* dir = nullptr;
    static inline long long start = 0;
};

TEST_F(ExportFixture, WholeRecordingPerChannelWithSoundSubtitlesTableAndManifest) {
    TempDir out;
    std::string text, err;
    ASSERT_EQ(Vembra("export " + Q(dir->Path() / "rec.sd") + " " + Q(out / "trip-Cam.avi"), &text, &err), 0)
        << err;
    EXPECT_NE(err.find("exporting: 100%"), std::string::npos);
    for (int c = 1; c <= 2; ++c) {
        const fs::path avi = out / ("trip-Cam" + std::to_string(c) + ".avi");
        ASSERT_TRUE(fs::exists(avi)) << text;
        EXPECT_EQ(Probe(avi, "-select_streams v -show_entries stream=codec_name,width,height,nb_frames"),
                  "h264,320,240," + std::to_string(kPictures) + "\n");
        EXPECT_EQ(Probe(avi, "-count_frames -select_streams v -show_entries stream=nb_read_frames"),
                  std::to_string(kPictures) + "\n");
        EXPECT_EQ(FirstVideoPacketFlags(avi), "K_\n");
        DecodesCleanly(avi);
        // The frame rate comes from the stream clock: the 14.9 s between the first and the last
        // time record span the 149 picture intervals between the 150 pictures. (A rate a little
        // off the stream's makes ffmpeg's constant-rate output repeat a timestamp.)
        const std::string rate = Probe(avi, "-select_streams v -show_entries stream=r_frame_rate");
        EXPECT_NEAR(std::stod(rate.substr(0, rate.find('/'))) / std::stod(rate.substr(rate.find('/') + 1)),
                    10.0, 0.001);
        // ffmpeg's subtitle reader finds one cue per second, without complaint.
        std::string cues, err2;
        RunCommand("ffprobe -v error -show_entries packet=pts_time -of csv=p=0 " +
                       Q(out / ("trip-Cam" + std::to_string(c) + ".srt")),
                   &cues, &err2);
        EXPECT_EQ(err2, "");
        EXPECT_EQ(std::count(cues.begin(), cues.end(), '\n'), 15);
        EXPECT_EQ(cues.substr(0, 9), "0.000000\n");
        EXPECT_EQ(test::ReadFile(out / ("trip-Cam" + std::to_string(c) + ".csv")).substr(0, 8),
                  "\"Date\",\"");
    }
    EXPECT_EQ(Probe(out / "trip-Cam1.avi",
                    "-select_streams a -show_entries stream=codec_name,sample_rate,channels"),
              "pcm_s16le,8000,1\n");
    EXPECT_EQ(Probe(out / "trip-Cam2.avi", "-select_streams a -show_entries stream=codec_name"), "");
    // Sound for the whole length (from the first key frame on).
    EXPECT_EQ(Probe(out / "trip-Cam1.avi", "-select_streams a -show_entries stream=nb_frames"), "120000\n");
    EXPECT_EQ(RunCommand("cd " + Q(out.Path()) + " && sha256sum --quiet -c SHA256SUMS", &text, &err), 0)
        << err;
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 0);
    EXPECT_EQ(test::ReadFile(out / "SHA256SUMS").find("trip-Cam1.avi\n") != std::string::npos, true);
}

// A 1920x1080 camera's data records carry 1280x720's format code (the recorder's format
// table has no larger size); the stream-copied file's header must still say 1920x1080, the
// size of its pictures, or players scale them into the wrong frame.
TEST_F(ExportFixture, StreamCopyHeaderTakesThePictureSizeOfTheStream) {
    TempDir work;
    std::string text, err;
    ASSERT_EQ(Vembra("mkcard " + Q(work / "hd.sd") + " --channels 1 --minutes 0.05 --resolution 1920x1080",
                     &text, &err),
              0)
        << err;
    ASSERT_EQ(
        Vembra("export " + Q(work / "hd.sd") + " " + Q(work / "hd-Cam.avi") + " --no-data", &text, &err), 0)
        << err;
    const fs::path avi = work / "hd-Cam1.avi";
    EXPECT_EQ(Probe(avi, "-select_streams v -show_entries stream=width,height"), "1920,1080\n");
    DecodesCleanly(avi);
    // The main header's frame size, the video stream's frame rectangle and its bitmap header.
    const std::string bytes = test::ReadFile(avi).substr(0, 4096);
    const auto le32 = [&](std::size_t at) {
        std::uint32_t v = 0;
        for (int i = 3; i >= 0; --i)
            v = (v << 8) | static_cast<std::uint8_t>(bytes.at(at + static_cast<std::size_t>(i)));
        return v;
    };
    const auto le16 = [&](std::size_t at) {
        return static_cast<std::uint32_t>(static_cast<std::uint8_t>(bytes.at(at)) |
                                          (static_cast<std::uint8_t>(bytes.at(at + 1)) << 8));
    };
    const std::size_t avih = bytes.find("avih");
    const std::size_t vids = bytes.find("vids");
    ASSERT_NE(avih, std::string::npos);
    ASSERT_TRUE(vids != std::string::npos && vids >= 8 && bytes.compare(vids - 8, 4, "strh") == 0);
    const std::size_t strh = vids - 8;
    const std::size_t strf = bytes.find("strf", strh);
    ASSERT_NE(strf, std::string::npos);
    EXPECT_EQ(le32(avih + 8 + 32), 1920u);
    EXPECT_EQ(le32(avih + 8 + 36), 1080u);
    EXPECT_EQ(le16(strh + 8 + 52), 1920u);
    EXPECT_EQ(le16(strh + 8 + 54), 1080u);
    EXPECT_EQ(le32(strf + 8 + 4), 1920u);
    EXPECT_EQ(le32(strf + 8 + 8), 1080u);
}

TEST_F(ExportFixture, RangeStartsWithAKeyFrameAndSplitFilesToo) {
    TempDir out;
    std::string text, err;
    ASSERT_EQ(Vembra("export " + Q(dir->Path() / "rec.sd") + " " + Q(out / "r-Cam.avi") +
                         " --channels 1 --from " + std::to_string(start + 3) + " --to " +
                         std::to_string(start + 9) + " --split-kib 100 --no-audio",
                     &text, &err),
              0)
        << err;
    EXPECT_FALSE(fs::exists(out / "r-Cam2.avi"));
    const fs::path first = out / "r-Cam1.avi", second = out / "r-Cam1 (2).avi";
    ASSERT_TRUE(fs::exists(first));
    ASSERT_TRUE(fs::exists(second)) << text;
    std::vector<fs::path> parts{first, second};
    for (int n = 3; fs::exists(out / ("r-Cam1 (" + std::to_string(n) + ").avi")); ++n)
        parts.push_back(out / ("r-Cam1 (" + std::to_string(n) + ").avi"));
    int frames = 0;
    for (const auto& f : parts) {
        EXPECT_EQ(FirstVideoPacketFlags(f), "K_\n") << f;
        EXPECT_EQ(Probe(f, "-select_streams a -show_entries stream=codec_name"), "");
        DecodesCleanly(f);
        frames += std::stoi(Probe(f, "-count_frames -select_streams v -show_entries stream=nb_read_frames"));
    }
    // Seconds 3..9 of the recording, begun at a key frame: between 6 and 7 seconds of pictures.
    EXPECT_GE(frames, 60);
    EXPECT_LE(frames, 70);
    // The pictures between the split size and the next key frame stay in the file before it:
    // the parts hold what one file of the range holds.
    ASSERT_EQ(
        Vembra("export " + Q(dir->Path() / "rec.sd") + " " + Q(out / "w-Cam.avi") + " --channels 1 --from " +
                   std::to_string(start + 3) + " --to " + std::to_string(start + 9) + " --no-audio",
               &text, &err),
        0)
        << err;
    EXPECT_EQ(frames,
              std::stoi(Probe(out / "w-Cam1.avi",
                              "-count_frames -select_streams v -show_entries stream=nb_read_frames")));
    // A file ends at the first key frame after 100 KiB.
    EXPECT_GT(fs::file_size(first), 100u << 10);
    EXPECT_LT(fs::file_size(first), 200u << 10);
}

TEST_F(ExportFixture, Mp4AndMatroskaCarryTheSamePicturesAndSound) {
    TempDir out;
    std::string text, err;
    ASSERT_EQ(Vembra("export " + Q(dir->Path() / "rec.sd") + " " + Q(out / "a-Cam.avi") + " --channels 1",
                     &text, &err),
              0)
        << err;
    auto pcm = [&](const fs::path& f) {
        std::string sum;
        RunCommand("ffmpeg -nostdin -v error -i " + Q(f) + " -map 0:a -f s16le - | sha256sum", &sum);
        return sum;
    };
    auto pictures = [&](const fs::path& f) {
        std::string sum;
        RunCommand("ffmpeg -nostdin -v error -i " + Q(f) + " -map 0:v -f md5 -", &sum);
        return sum;
    };
    for (const char* container : {"mp4", "mkv"}) {
        const std::string ext = container;
        ASSERT_EQ(Vembra("export " + Q(dir->Path() / "rec.sd") + " " + Q(out / ("m-Cam." + ext)) +
                             " --channels 1 --container " + ext,
                         &text, &err),
                  0)
            << err;
        const fs::path f = out / ("m-Cam1." + ext);
        EXPECT_FALSE(fs::exists(out / "m-Cam1.avi"));
        EXPECT_EQ(Probe(f, "-count_frames -select_streams v -show_entries stream=codec_name,nb_read_frames"),
                  "h264," + std::to_string(kPictures) + "\n");
        EXPECT_EQ(Probe(f, "-select_streams a -show_entries stream=codec_name,sample_rate,channels"),
                  ext == "mp4" ? "alac,8000,1\n" : "pcm_s16le,8000,1\n");
        DecodesCleanly(f);
        // Lossless: the same decoded pictures and the same sound samples as the AVI.
        EXPECT_EQ(pictures(f), pictures(out / "a-Cam1.avi")) << ext;
        EXPECT_EQ(pcm(f), pcm(out / "a-Cam1.avi")) << ext;
    }
    EXPECT_EQ(RunCommand("cd " + Q(out.Path()) + " && sha256sum --quiet -c SHA256SUMS", &text, &err), 0)
        << err;
}

TEST_F(ExportFixture, MosaicAndSingleChannelAreReencodedAsMpeg4) {
    TempDir out;
    std::string text, err;
    for (const char* form : {"--mosaic", "--single"}) {
        const std::string name = std::string(form).substr(2);
        ASSERT_EQ(
            Vembra("export " + Q(dir->Path() / "rec.sd") + " " + Q(out / (name + "-Cam.avi")) + " " + form,
                   &text, &err),
            0)
            << err;
        const fs::path f = out / (name + "-Cam1.avi");
        EXPECT_FALSE(fs::exists(out / (name + "-Cam2.avi")));
        // Both channels of the recording have all their pictures in the mosaic; the two it
        // lacks are not waited for.
        EXPECT_EQ(Probe(f,
                        "-count_frames -select_streams v -show_entries "
                        "stream=codec_name,width,height,nb_read_frames"),
                  "mpeg4,320,240," + std::to_string(kPictures) + "\n")
            << form;
        EXPECT_EQ(test::ReadFile(f).substr(188, 4), "xvid");
        EXPECT_EQ(FirstVideoPacketFlags(f), "K_\n");
        EXPECT_EQ(Probe(f, "-select_streams a -show_entries stream=codec_name"), "pcm_s16le\n");
        DecodesCleanly(f);
    }
}

TEST_F(ExportFixture, SnapshotsOfEveryChannelAtOneMoment) {
    TempDir out;
    std::string text, err;
    const std::string prefix = (out / "shots/2016/img_Ch").string();
    ASSERT_EQ(Vembra("snapshot " + Q(dir->Path() / "rec.sd") + " --at " + std::to_string(start + 5) +
                         " --out " + ShellQuote(prefix) + " --jpg --stamp",
                     &text, &err),
              0)
        << err;
    EXPECT_EQ(err, "");
    for (int c = 1; c <= 2; ++c)
        EXPECT_EQ(Probe(prefix + std::to_string(c) + ".jpg", "-show_entries stream=codec_name,width,height"),
                  "mjpeg,320,240\n");
    EXPECT_FALSE(fs::exists(prefix + "3.jpg"));
    ASSERT_EQ(Vembra("snapshot " + Q(dir->Path() / "rec.sd") + " --at " + std::to_string(start + 3600) +
                         " --out " + ShellQuote(prefix),
                     &text, &err),
              7);
    EXPECT_NE(err.find("no pictures"), std::string::npos);
}

// Pixels of a 24-bit BMP inside a box that are plainly the colour 0x00BBGGRR given; -1 (and a
// failure) when the file is too short to hold the box, as when the snapshot was not written.
int PixelsOfColour(const std::string& bmp, std::uint32_t colour, int left, int top, int right, int bottom) {
    auto le = [&](std::size_t at) {
        return static_cast<int>(static_cast<unsigned char>(bmp[at]) | static_cast<unsigned char>(bmp[at + 1])
                                                                          << 8);
    };
    if (bmp.size() < 54) {
        ADD_FAILURE() << "not a BMP: " << bmp.size() << " bytes";
        return -1;
    }
    const int w = le(18), h = le(22);
    const std::size_t row = (static_cast<std::size_t>(w) * 3 + 3) & ~std::size_t{3};
    if (right > w || bottom > h || bmp.size() < 54 + static_cast<std::size_t>(h) * row) {
        ADD_FAILURE() << "a BMP of " << w << " x " << h << " in " << bmp.size() << " bytes";
        return -1;
    }
    const int want[3] = {static_cast<int>(colour >> 16 & 0xFF), static_cast<int>(colour >> 8 & 0xFF),
                         static_cast<int>(colour & 0xFF)};  // blue, green, red
    int n = 0;
    for (int y = top; y < bottom; ++y) {
        for (int x = left; x < right; ++x) {
            const std::size_t at =
                54 + static_cast<std::size_t>(h - 1 - y) * row + static_cast<std::size_t>(x) * 3;
            bool close = true;
            for (int c = 0; c < 3; ++c)
                close = close && std::abs(static_cast<unsigned char>(bmp[at + c]) - want[c]) < 60;
            n += close ? 1 : 0;
        }
    }
    return n;
}

TEST_F(ExportFixture, SnapshotsCarryTheOverlayOfTheSettingsFile) {
    auto speedLinePixels = [&](const std::string& settings) {
        TempDir config;
        config.WriteFile("Config.ini", settings);
        std::string text, err;
        const std::string prefix = (config / "img_Ch").string();
        EXPECT_EQ(test::RunVembra2(config.Path(),
                                   "snapshot " + Q(dir->Path() / "rec.sd") + " --at " +
                                       std::to_string(start + 5) + " --out " + ShellQuote(prefix),
                                   &text, &err),
                  0)
            << err;
        // The speed line: 190 pixels from the right edge of the 320 x 240 picture, 10 down.
        return PixelsOfColour(test::ReadFile(prefix + "1.bmp"), 0x00FF00, 130, 10, 320, 26);
    };
    EXPECT_GT(speedLinePixels("[Config]\nShowEDR_Color=65280\n"), 40);
    EXPECT_LT(speedLinePixels("[Config]\nShowEDR=0\n"), 5);
}

TEST_F(ExportFixture, IndexFilesAreExportedToo) {
    TempDir out;
    std::string text, err;
    ASSERT_EQ(Vembra("mkcard " + Q(out / "rec.idx") + " --channels 1 --minutes 0.1 --seed 5", &text, &err), 0)
        << err;
    ASSERT_EQ(Vembra("export " + Q(out / "rec.idx") + " " + Q(out / "i-Cam.avi"), &text, &err), 0) << err;
    EXPECT_EQ(Probe(out / "i-Cam1.avi",
                    "-count_frames -select_streams v -show_entries stream=codec_name,nb_read_frames"),
              "h264,60\n");
    DecodesCleanly(out / "i-Cam1.avi");
}

TEST_F(ExportFixture, ClearErrors) {
    TempDir out;
    std::string text, err;
    EXPECT_EQ(Vembra("export " + Q(dir->Path() / "rec.sd") + " " + Q(out / "x.mp4"), &text, &err), 2);
    EXPECT_NE(err.find(".avi"), std::string::npos);
    EXPECT_EQ(Vembra("export " + Q(dir->Path() / "rec.sd") + " " + Q(out / "x-Cam.avi") + " --from " +
                         std::to_string(start + 3600),
                     &text, &err),
              7);
    EXPECT_NE(err.find("nothing exported"), std::string::npos);
    EXPECT_TRUE(fs::is_empty(out.Path()));
    // An earlier export is not replaced unasked.
    out.WriteFile("x-Cam2.avi", "earlier");
    EXPECT_EQ(Vembra("export " + Q(dir->Path() / "rec.sd") + " " + Q(out / "x-Cam.avi"), &text, &err), 1);
    EXPECT_NE(err.find("x-Cam2.avi exists"), std::string::npos);
    EXPECT_EQ(test::ReadFile(out / "x-Cam2.avi"), "earlier");
    EXPECT_EQ(
        Vembra("export " + Q(dir->Path() / "rec.sd") + " " + Q(out / "x-Cam.avi") + " --force", &text, &err),
        0)
        << err;
}

// A medium whose index lists the recording but whose data blocks were wiped: nothing of it
// can be copied, shown or exported, and every command says so with its own exit code.
TEST_F(ExportFixture, RecordingsWhoseDataIsGoneFailWithTheirOwnExitCodes) {
    TempDir out;
    const fs::path gone = out / "gone.sd";
    fs::copy_file(dir->Path() / "rec.sd", gone);
    const auto size = fs::file_size(gone);
    fs::resize_file(gone, 0x2000000);  // the index area stays, the data slots read back as zeros
    fs::resize_file(gone, size);
    std::string text, err;
    out.WriteFile("earlier.sd", "an earlier backup");
    EXPECT_EQ(Vembra("backup " + Q(gone) + " " + Q(out / "earlier.sd") + " --rows 1", &text, &err), 8);
    EXPECT_NE(err.find("nothing backed up: none of the"), std::string::npos) << err;
    EXPECT_EQ(test::ReadFile(out / "earlier.sd"), "an earlier backup");
    EXPECT_EQ(Vembra("backup " + Q(gone) + " " + Q(out / "b.sd") + " --rows 1", &text, &err), 8);
    EXPECT_FALSE(fs::exists(out / "b.sd"));
    EXPECT_FALSE(fs::exists(out / "b.sd.part"));
    EXPECT_FALSE(fs::exists(out / "b.sd.part.part"));

    EXPECT_EQ(Vembra("play " + Q(gone) + " --headless --seconds 2 --json", &text, &err), 8);
    EXPECT_NE(err.find("no picture was shown on any channel"), std::string::npos) << err;
    EXPECT_NE(text.find("\"channels\": []"), std::string::npos) << "the report is still printed: " << text;

    EXPECT_EQ(Vembra("export " + Q(gone) + " " + Q(out / "g-Cam.avi"), &text, &err), 7);
    EXPECT_NE(err.find("nothing exported"), std::string::npos) << err;
    EXPECT_FALSE(fs::exists(out / "g-Cam1.avi"));

    // The whole medium backs up and plays as before.
    EXPECT_EQ(
        Vembra("backup " + Q(dir->Path() / "rec.sd") + " " + Q(out / "b.sd") + " --rows 1", &text, &err), 0)
        << err;
    EXPECT_TRUE(fs::exists(out / "b.sd"));
    EXPECT_FALSE(fs::exists(out / "b.sd.part"));
    EXPECT_EQ(Vembra("play " + Q(out / "b.sd") + " --headless --seconds 2 --json", &text, &err), 0) << err;
}

TEST_F(ExportFixture, GpsTrackRecordsGpxAndAppendingMode) {
    TempDir out;
    std::string text, err;
    ASSERT_EQ(Vembra("gps " + Q(dir->Path() / "rec.sd") + " " + Q(out.Path()) + " --name BUS01234 --gpx",
                     &text, &err),
              0)
        << err;
    // One fix per second of the 15-second recording, named after the first fix.
    std::smatch m;
    ASSERT_TRUE(
        std::regex_search(text, m, std::regex("BUS01234[0-9]{4}-[0-9]{2}-[0-9]{2}_[0-9]{2}-[0-9]{2}\\.txt")))
        << text;
    const std::string records = test::ReadFile(out / m.str());
    ASSERT_EQ(records.size(), 15u * 93);
    // A two-digit eastern longitude: the text is one character short, a zero byte follows.
    EXPECT_EQ(records.substr(91, 2), std::string("\n\0", 2));
    EXPECT_EQ(records.substr(93, 9), "BUS01234,");
    const std::string gpx = (out / m.str()).replace_extension(".gpx").string();
    ASSERT_EQ(RunCommand("gpsbabel -i gpx -f " + ShellQuote(gpx) + " -o csv -F -", &text, &err), 0) << err;
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 15);
    EXPECT_EQ(RunCommand("cd " + Q(out.Path()) + " && sha256sum --quiet -c SHA256SUMS", &text, &err), 0)
        << err;

    // Mode 2 appends every run to the same file.
    for (int run = 0; run < 2; ++run)
        ASSERT_EQ(Vembra("gps " + Q(dir->Path() / "rec.sd") + " " + Q(out / "all.txt") +
                             " --name BUS --mode 2 --to " + std::to_string(start + 4),
                         &text, &err),
                  0)
            << err;
    EXPECT_EQ(fs::file_size(out / "all.txt"), 2u * 5 * 93);
}

}  // namespace
}  // namespace vembra
