// Range backups through the engine's flat interface, as the backup panel starts them: a
// path ending in ".avi" exports AVI files (with the position track when the position
// export is on), any other path copies the raw chunks. ffprobe and ffmpeg judge the AVIs.

#include <gtest/gtest.h>

#include <condition_variable>
#include <filesystem>
#include <mutex>

#include "engine/IbpApi.h"
#include "platform/HeadlessRenderer.h"
#include "platform/NullSoundDevice.h"
#include "sim/CardWriter.h"
#include "sim/RecorderSim.h"
#include "sim/SimScenario.h"
#include "support/SharedRecording.h"
#include "support/TempDir.h"

namespace vembra {
namespace {

namespace fs = std::filesystem;
using test::RunCommand;
using test::ShellQuote;

// 15 seconds, 2 channels of 320x240 at 10 pictures per second, sound on channel 1.
const std::string& Recording() {
    return test::SharedBackup("rec.sd", {2, 320, 240, 10, 0.25, 5});
}

class Notices : public INotifySink {
public:
    void Post(std::uint32_t message, std::int64_t value) override {
        std::lock_guard lock(m_lock);
        m_seen.emplace_back(message, value);
        m_changed.notify_all();
    }
    // Waits for the n-th completion notice of a backup run.
    bool WaitForBackupEnd(int n = 1, std::chrono::seconds limit = std::chrono::seconds(60)) {
        std::unique_lock lock(m_lock);
        return m_changed.wait_for(lock, limit,
                                  [&] { return CountLocked(kMsgEndOfStream, kBackupFinished) >= n; });
    }
    int Count(std::uint32_t message, std::int64_t value) {
        std::lock_guard lock(m_lock);
        return CountLocked(message, value);
    }

private:
    int CountLocked(std::uint32_t message, std::int64_t value) const {
        return static_cast<int>(std::count(m_seen.begin(), m_seen.end(), std::make_pair(message, value)));
    }
    std::mutex m_lock;
    std::condition_variable m_changed;
    std::vector<std::pair<std::uint32_t, std::int64_t>> m_seen;
};

struct EngineExport : ::testing::Test {
    void SetUp() override {
        engine.reset(IbpCreate(&renderers, &sounds));
        IbpSetNotifySink(engine.get(), &notices);
        ASSERT_EQ(IbpSetSourceAddress(engine.get(), Recording().c_str()), kSourceBackup);
        first = IbpFirstEntry(engine.get());
        ASSERT_NE(first, nullptr);
        start = first->entry->Seconds(entry_off::kStartTime).value_or(0);
    }
    void TearDown() override { IbpDestroy(engine.release()); }

    static std::string Probe(const fs::path& file, const std::string& what) {
        std::string out;
        RunCommand("ffprobe -v error " + what + " -of csv=p=0 " + ShellQuote(file.string()), &out);
        return out;
    }
    static void DecodesCleanly(const fs::path& file) {
        std::string out, err;
        EXPECT_EQ(
            RunCommand("ffmpeg -nostdin -v error -i " + ShellQuote(file.string()) + " -f null -", &out, &err),
            0);
        EXPECT_EQ(err, "") << file;
    }

    HeadlessRendererFactory renderers;
    NullSoundDeviceFactory sounds;
    Notices notices;
    std::unique_ptr<CIbpCtrl> engine;
    const ListedEntry* first = nullptr;
    std::int64_t start = 0;
    test::TempDir out;
};

TEST_F(EngineExport, AviPathExportsTheChosenChannelsWithTrackAndCompletionNotice) {
    CIbpCtrl* e = engine.get();
    IbpSetAviChannel(e, 0, true, 1);  // channel 1 with its sound
    IbpSetAviChannel(e, 1, true, 0);  // channel 2 without
    IbpSetUnits(e, 1, false);
    IbpSetPositionExport(e, true, "BUS01234", 0);
    const fs::path path = out / "name-Cam.avi";
    ASSERT_TRUE(IbpBackUpRange(e, path.string(), first, 0, start + 2, start + 8));
    ASSERT_TRUE(notices.WaitForBackupEnd());
    EXPECT_EQ(IbpLastBackupError(e), "");
    EXPECT_EQ(IbpBackupProgress(e), 100);
    EXPECT_EQ(notices.Count(kMsgExportFileBegun, 0), 1);
    EXPECT_EQ(notices.Count(kMsgExportFileFinished, 1), 1);

    const fs::path cam1 = out / "name-Cam1.avi", cam2 = out / "name-Cam2.avi";
    EXPECT_EQ(Probe(cam1, "-show_entries stream=codec_name,width,height,sample_rate,channels"),
              "h264,320,240\npcm_s16le,8000,1\n");
    EXPECT_EQ(Probe(cam2, "-show_entries stream=codec_name"), "h264\n");
    // About seven seconds of pictures, beginning with a key frame.
    const int frames =
        std::stoi(Probe(cam1, "-count_packets -select_streams v -show_entries stream=nb_read_packets"));
    EXPECT_GE(frames, 50);
    EXPECT_LE(frames, 80);
    EXPECT_EQ(Probe(cam1, "-select_streams v -read_intervals %+#1 -show_entries packet=flags").substr(0, 1),
              "K");
    DecodesCleanly(cam1);
    DecodesCleanly(cam2);
    // Subtitles in the chosen unit, the table, the position track in 93-byte records.
    EXPECT_NE(test::ReadFile(out / "name-Cam1.srt").find(" Mile/h"), std::string::npos);
    EXPECT_TRUE(fs::exists(out / "name-Cam1.csv"));
    const std::vector<std::string> files = IbpLastBackupFiles(e);
    ASSERT_FALSE(files.empty());
    const fs::path track = files.back();
    EXPECT_EQ(track.filename().string().substr(0, 8), "BUS01234");
    EXPECT_EQ(track.extension(), ".txt");
    const std::string lines = test::ReadFile(track);
    ASSERT_GE(lines.size(), 93u * 6);
    EXPECT_EQ(lines.size() % 93, 0u);
    EXPECT_EQ(lines.substr(0, 9), "BUS01234,");
    // Every file of the export is in the manifest beside it.
    std::string check;
    EXPECT_EQ(RunCommand("cd " + ShellQuote(out.Path().string()) + " && sha256sum -c SHA256SUMS", &check), 0)
        << check;
    EXPECT_NE(check.find("name-Cam2.avi: OK"), std::string::npos);
}

TEST_F(EngineExport, DecodingExportEncodesOneMpeg4File) {
    CIbpCtrl* e = engine.get();
    IbpSetDecodingExport(e, true);
    IbpSetExportLayout(e, false);  // the mosaic
    ASSERT_TRUE(IbpBackUpRange(e, (out / "mosaic-Cam.avi").string(), first, 0, start + 2, start + 6));
    ASSERT_TRUE(notices.WaitForBackupEnd());
    EXPECT_EQ(IbpLastBackupError(e), "");
    EXPECT_EQ(Probe(out / "mosaic-Cam1.avi", "-select_streams v -show_entries stream=codec_name"), "mpeg4\n");
    EXPECT_FALSE(fs::exists(out / "mosaic-Cam2.avi"));
}

TEST_F(EngineExport, StoppingEndsTheRunWithItsNoticeAndSaysSo) {
    CIbpCtrl* e = engine.get();
    ASSERT_TRUE(IbpBackUpRange(e, (out / "stopped-Cam.avi").string(), first, 0, start, start + 15));
    IbpStop(e);
    ASSERT_TRUE(notices.WaitForBackupEnd());
    EXPECT_EQ(IbpLastBackupError(e), "cancelled");
    // What was begun is finished as a file that plays, or not there at all.
    for (const std::string& f : IbpLastBackupFiles(e))
        if (fs::path(f).extension() == ".avi") DecodesCleanly(f);
}

TEST_F(EngineExport, DataExportModeWritesOnlyThePositionTrack) {
    CIbpCtrl* e = engine.get();
    IbpSetDataExportMode(e, true);
    EXPECT_TRUE(IbpDataExportMode(e));
    IbpSetPositionExport(e, true, "BUS01234", 1);
    ASSERT_TRUE(IbpBackUpRange(e, (out / "data-Cam.avi").string(), first, 0, start + 2, start + 8));
    ASSERT_TRUE(notices.WaitForBackupEnd());
    EXPECT_EQ(IbpLastBackupError(e), "");
    const std::vector<std::string> files = IbpLastBackupFiles(e);
    ASSERT_EQ(files.size(), 1u);
    EXPECT_EQ(fs::path(files[0]).extension(), ".txt");
    EXPECT_FALSE(fs::exists(out / "data-Cam1.avi"));
    // The data records of the range went to the window as they were read.
    EXPECT_GT(notices.Count(kMsgDataUpdate, 0), 10);
}

TEST_F(EngineExport, OtherPathsStillCopyTheRawChunksWithTheirTrack) {
    CIbpCtrl* e = engine.get();
    // Naming mode 2: the runs of a day append to one track beside the copies.
    IbpSetPositionExport(e, true, "BUS", 2);
    const fs::path copy = out / "copy.sd";
    ASSERT_TRUE(IbpBackUpRange(e, copy.string(), first, 0, start + 2, start + 8));
    ASSERT_TRUE(notices.WaitForBackupEnd());
    EXPECT_TRUE(fs::exists(copy));
    std::vector<std::string> files = IbpLastBackupFiles(e);
    ASSERT_EQ(files.size(), 1u);
    const fs::path track = files[0];
    EXPECT_EQ(track.parent_path(), out.Path());
    EXPECT_EQ(track.filename().string().substr(0, 8), "BUS_____");
    EXPECT_EQ(track.filename().string().substr(18), "_All.txt");
    const std::string once = test::ReadFile(track);
    ASSERT_GE(once.size(), 93u);
    EXPECT_EQ(once.substr(0, 9), std::string("BUS\0\0\0\0\0,", 9));
    ASSERT_TRUE(IbpBackUpRange(e, (out / "again.sd").string(), first, 0, start + 2, start + 8));
    ASSERT_TRUE(notices.WaitForBackupEnd(2));
    EXPECT_EQ(test::ReadFile(track).size(), 2 * once.size());
    // Only a path ending in ".avi" itself is an AVI export.
    IbpSetPositionExport(e, false, "", 0);
    ASSERT_TRUE(IbpBackUpRange(e, (out / "upper.AVI").string(), first, 0, start + 2, start + 4));
    ASSERT_TRUE(notices.WaitForBackupEnd(3));
    EXPECT_TRUE(fs::exists(out / "upper.AVI"));
    EXPECT_FALSE(fs::exists(out / "upper1.avi"));
    // The copy plays as a source of its own.
    std::unique_ptr<CIbpCtrl> reader(IbpCreate(&renderers, &sounds));
    ASSERT_EQ(IbpSetSourceAddress(reader.get(), copy.string().c_str()), kSourceBackup);
    EXPECT_NE(IbpFirstEntry(reader.get()), nullptr);
}

}  // namespace
}  // namespace vembra
