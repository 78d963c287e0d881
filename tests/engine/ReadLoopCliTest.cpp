// "vembra2 backup" and "vembra2 records" over a card the simulator wrote: the backup lists the
// same entries as its card and reads back the same data records; refusals leave no file.

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <filesystem>
#include <thread>

#include "engine/CSourceBoxCtx.h"
#include "pipeline/CABuffer2.h"
#include "pipeline/CVBuffer2.h"
#include "storage/DriveTable.h"
#include "support/CliRunner.h"
#include "support/TempDir.h"

namespace vembra {
namespace {

using test::RunCommand;
using test::ShellQuote;
using test::TempDir;

// Runs in the folder, so that the file names in ARGS are relative to it.
int Vembra2(const TempDir& dir, const std::string& args, std::string* out, std::string* err = nullptr) {
    // Returns the command's exit code; the folder path is shell-quoted because it is spliced into
    // a shell line.
    return RunCommand(
        "cd " + ShellQuote(dir.Path().string()) + " && " + test::Vembra2Command(dir.Path(), args), out, err);
}

// All tests in the suite share one card image, written once per suite into a temporary folder.
class ReadLoopCli : public testing::Test {
protected:
    static void SetUpTestSuite() {
        s_dir = new TempDir;
        std::string out;
        // Two entries (a full block and the open one), a protected G-sensor event and a push button.
        ASSERT_EQ(Vembra2(*s_dir,
                          "mkcard card.img --minutes 4 --channels 2 --size 1G --resolution 320x240 "
                          "--events g@20,b@150",
                          &out),
                  0)
            << out;
    }
    static void TearDownTestSuite() {
        delete s_dir;
        s_dir = nullptr;
    }
    static TempDir* s_dir;
};
TempDir* ReadLoopCli::s_dir = nullptr;

TEST_F(ReadLoopCli, BackupRoundTripKeepsEntriesAndRecords) {
    std::string cardEntries, out, err;
    ASSERT_EQ(Vembra2(*s_dir, "list card.img --entries --json", &cardEntries), 0);
    // A second entry appears only if the card holds more than one entry.
    ASSERT_NE(cardEntries.find("\"sequence\": 2"), std::string::npos) << "the card holds two entries";

    // The JSON output reports the card header copy, and the progress on stderr reaches 100%.
    ASSERT_EQ(Vembra2(*s_dir, "backup card.img all.sd --entries 1,2 --json", &out, &err), 0) << err;
    EXPECT_NE(out.find("\"card_header_copy\": true"), std::string::npos) << out;
    EXPECT_NE(err.find("100%"), std::string::npos) << err;

    std::string backupEntries;
    ASSERT_EQ(Vembra2(*s_dir, "list all.sd --entries --json", &backupEntries), 0);
    // The whole listing text must match, so the backup keeps every entry field as well as the
    // count.
    EXPECT_EQ(backupEntries, cardEntries);

    std::string cardRecords, backupRecords;
    ASSERT_EQ(Vembra2(*s_dir, "records card.img --json", &cardRecords), 0);
    ASSERT_EQ(Vembra2(*s_dir, "records all.sd --json", &backupRecords), 0);
    // The size floor makes sure the comparison below is made over a real amount of data, not two
    // empty outputs.
    EXPECT_GT(cardRecords.size(), 100000u);
    EXPECT_EQ(backupRecords, cardRecords);
    EXPECT_NE(cardRecords.find("\"event_type\":1,\"protect\":1"), std::string::npos);
    EXPECT_NE(cardRecords.find("\"position\":{\"lat\":"), std::string::npos);

    // The same recording chosen as a row and as a time range gives the same file.
    ASSERT_EQ(Vembra2(*s_dir, "backup card.img rows.sd --rows 1,2", &out, &err), 0) << err;
    // The range is given once as text (--from) and once as epoch seconds (--to); both files are
    // then compared byte for byte with all.sd.
    ASSERT_EQ(
        Vembra2(*s_dir, "backup card.img range.sd --from '2016-07-15 08:12:30' --to 1468570600", &out, &err),
        0)
        << err;
    const std::string all = test::ReadFile(s_dir->Path() / "all.sd");
    EXPECT_EQ(test::ReadFile(s_dir->Path() / "rows.sd"), all);
    EXPECT_EQ(test::ReadFile(s_dir->Path() / "range.sd"), all);
}

TEST_F(ReadLoopCli, RecordsKeepToTheRangeAndChannel) {
    std::string out;
    ASSERT_EQ(
        Vembra2(*s_dir,
                "records card.img --from '2016-07-15 08:13:00' --to '2016-07-15 08:13:01' --channel 2 --json",
                &out),
        0);
    // Both bounds are inclusive: the records at both bounds appear, and the seconds just outside
    // them do not.
    EXPECT_NE(out.find("\"time\":1468570380"), std::string::npos) << out;
    EXPECT_NE(out.find("\"time\":1468570381"), std::string::npos);
    EXPECT_EQ(out.find("\"time\":1468570379"), std::string::npos);
    EXPECT_EQ(out.find("\"time\":1468570382"), std::string::npos);
    // Only the requested channel's records may appear, so no record carries "channel":1.
    EXPECT_EQ(out.find("\"channel\":1"), std::string::npos);
}

// Each refusal is checked for its exit code, a phrase on stderr and a file that must not be left
// behind, including .part files.
TEST_F(ReadLoopCli, RefusalsLeaveNoFile) {
    struct Bad {
        std::string args;
        int code;
        std::string message;
        std::string file;  // must not exist afterwards
    };
    std::string out, err;
    // s.ts gives a stream-file source, and src.sd gives a backup that the own-source case tries to
    // overwrite.
    ASSERT_EQ(Vembra2(*s_dir, "mkcard s.ts --minutes 0.05 --channels 1", &out), 0);
    ASSERT_EQ(Vembra2(*s_dir, "backup card.img src.sd --entries 1", &out, &err), 0) << err;
    const std::vector<Bad> cases{
        {"backup s.ts t.sd --rows 1", 1, "stream file", "t.sd"},
        {"backup src.sd src.sd --rows 1", 1, "own source", "src.sd.part"},
        {"backup card.img x.avi --rows 1", 2, ".sd", "x.avi"},
        {"backup card.img y.sd --rows 9", 1, "no row 9", "y.sd"},
        {"backup card.img y.sd --entries 7", 1, "sequence 7", "y.sd"},
        {"backup card.img y.sd --from 1 --to 2", 1, "no recording", "y.sd"},
        {"backup card.img y.sd --rows 1 --entries 1", 2, "exactly one", "y.sd"},
        {"backup card.img nodir/y.sd --rows 1", 1, "cannot create", "nodir/y.sd.part"},
        {"records card.img --from 'yesterday'", 2, "--from", ""},
    };
    for (const Bad& b : cases) {
        EXPECT_EQ(Vembra2(*s_dir, b.args, &out, &err), b.code) << b.args;
        EXPECT_NE(err.find(b.message), std::string::npos) << b.args << ": " << err;
        // An empty name skips the file check, as for the records case, which writes no file.
        if (!b.file.empty()) {
            EXPECT_FALSE(std::filesystem::exists(s_dir->Path() / b.file)) << b.args;
        }
    }
    std::string entries;
    ASSERT_EQ(Vembra2(*s_dir, "list src.sd --entries", &entries), 0)
        << "the refused overwrite kept the source";
}

// The reader thread feeding the real splitters and queues of two channels, drained the way the
// decoders drain them: every channel gets key frames, one trailer frame per chunk pointing at a
// processed record, and the end marker last.
TEST_F(ReadLoopCli, ReaderFeedsRealQueuesUpToTheEndMarker) {
    const int drive = CDriveTable::Instance().Attach((s_dir->Path() / "card.img").string());
    ASSERT_GE(drive, 0);
    CSourceHostBase host;
    host.playing = true;
    CSourceBoxCtx ctx(host);
    ctx.SetSource(ClassifySource("car2://" + std::to_string(drive)));
    ASSERT_TRUE(ctx.FirstEntry());

    struct Channel {
        CVBuffer2 video;
        CABuffer2 audio;
        int keys = 0, trailers = 0, badTrailers = 0;
        bool ended = false;
        std::uint32_t lastType = 0;
    };
    std::array<Channel, 2> channels;
    for (int ch = 0; ch < 2; ++ch) {
        Channel& c = channels[static_cast<std::size_t>(ch)];
        // Video queues get 16 MiB and 1 MiB, audio queues 2 MiB and 16 KiB, for each of the two
        // channels.
        ASSERT_TRUE(c.video.Init(16u << 20, 1u << 20, true));
        ASSERT_TRUE(c.audio.Init(2u << 20, 16u << 10, true));
        ctx.BindChannel(ch, &c.video, &c.audio);
    }
    std::atomic<bool> draining{true};
    // Audio is popped and dropped; a channel's video is no longer popped once its end marker has
    // arrived, so lastType stays the end marker.
    std::thread consumer([&] {
        while (draining.load()) {
            bool any = false;
            for (Channel& c : channels) {
                FrameDesc d;
                while (c.audio.Pop(d)) any = true;
                while (!c.ended && c.video.Pop(d)) {
                    any = true;
                    c.lastType = d.type;
                    if (d.type == kFrameKey) ++c.keys;
                    if (d.type == kFrameEnd) c.ended = true;
                    if (d.type == kFrameTrailer) {
                        ++c.trailers;
                        std::uint8_t shown[kRecordSize];
                        // Present turns the trailer frame's data into a record, and the record's
                        // magic must check.
                        ctx.DataStore().Present(d.data, d.rate, shown);
                        if (!RecordMagicOk(shown)) ++c.badTrailers;
                    }
                }
            }
            if (!any) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    });
    ASSERT_TRUE(ctx.Play(nullptr, 0));
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    // Waits at most 60 seconds for the reader to reach the end and for both channels to see their
    // end markers.
    while (!(ctx.AtEnd() && channels[0].ended && channels[1].ended) &&
           std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    // The result is checked only after the join: returning early through an ASSERT while the
    // thread is still joinable would call std::terminate.
    const bool atEnd = ctx.AtEnd();
    host.playing = false;
    // Releases the queues, stops the reader, and only then stops and joins the consumer.
    for (Channel& c : channels) {
        c.video.Release();
        c.audio.Release();
    }
    ctx.Stop(-1);
    draining = false;
    consumer.join();
    ASSERT_TRUE(atEnd);
    for (const Channel& c : channels) {
        EXPECT_TRUE(c.ended);
        EXPECT_EQ(c.lastType, kFrameEnd);
        EXPECT_GT(c.keys, 0);
        EXPECT_GT(c.trailers, 400) << "one trailer frame per chunk of the channel";
        EXPECT_EQ(c.badTrailers, 0);
    }
    // The card's 1218 chunks, each one trailer frame on its channel's queue.
    EXPECT_EQ(channels[0].trailers + channels[1].trailers, 1218);
    std::uint8_t current[kRecordSize];
    // After Stop there is no reader thread, so no current data record is returned.
    EXPECT_FALSE(ctx.CurrentDataRecord(current)) << "no reader thread any more";
}

}  // namespace
}  // namespace vembra
