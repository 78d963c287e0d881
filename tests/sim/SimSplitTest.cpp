// The player's own stream-unit splitter over a simulated card: every chunk of every
// channel, read through the index loader, must split into exactly the units the recorder
// put there (a time record and a picture per frame, SPS/PPS/IDR per GOP, engine data once a
// second, sound on the first channel, one trailer frame per chunk).

#include <gtest/gtest.h>

#include <array>
#include <map>

#include "engine/CChannelSplitter.h"
#include "engine/FixedSplitterHost.h"
#include "sim/CardWriter.h"
#include "sim/SimScenario.h"
#include "storage/DriveTable.h"
#include "storage/MediumIndex.h"
#include "storage/StoReader.h"
#include "support/TempDir.h"

namespace vembra::sim {
namespace {

class NullAudioSink : public IAudioClockSink {
public:
    void SyncToTimeRecord(std::int64_t, int) override {}
    void AddSoundLead(int) override {}
};

struct Channel {
    CVBuffer2 video;
    CABuffer2 audio;
    CChannelSplitter splitter;
    std::map<std::uint32_t, int> frames;  // frame type -> count
    std::uint64_t audioBytes = 0;
    int keyPictures = 0;  // type 17 units that are IDR slices
};

TEST(SimSplit, ChunksSplitIntoTheRecordedUnits) {
    test::TempDir dir;
    PlanRequest request;
    request.scenario = "gaps";  // several recordings, so streams restart with a new GOP
    request.channels = 2;
    request.cardBytes = 1ull << 30;
    const CardPlan plan = MakePlan(request);
    const auto path = dir / "card.img";
    SimTotals totals;
    {
        CCardWriter writer(path, plan.writer);
        CRecorderSim recorder(plan.sim);
        recorder.Record(plan.recordings, writer);
        writer.Finish();
        totals = recorder.Totals();
    }
    const int drive = CDriveTable::Instance().Attach(path.string());
    ASSERT_GE(drive, 0);
    CStoReader reader;
    CMediumIndex index(reader);
    ASSERT_NE(index.Load(ClassifySource("car2://" + std::to_string(drive))), nullptr)
        << index.Result().detail;

    FixedSplitterHost host;
    SharedStreamClock clock;
    NullAudioSink sink;
    std::array<Channel, 2> channels;
    for (int c = 0; c < 2; ++c) {
        Channel& ch = channels[static_cast<std::size_t>(c)];
        ASSERT_TRUE(ch.video.Init(16u << 20, 1u << 20, false));
        ASSERT_TRUE(ch.audio.Init(2u << 20, 16u << 10, false));
        ch.splitter.Init(c, &ch.video, &ch.audio, &host, &clock, &sink);
    }
    alignas(4096) static std::uint8_t chunk[kChunkSize];
    RawRecord record;
    int delivered = 0;
    for (const ListedEntry& e : index.Entries()) {
        for (std::uint32_t k = 0; k <= e.entry->LastChunk() - e.entry->FirstChunk(); ++k) {
            ASSERT_TRUE(index.ReadChunk(CMediumIndex::ChunkPosition(e, k), chunk));
            ChunkTrailer trailer;
            std::memcpy(trailer.data(), chunk + kTrailerOffset, kRecordSize);
            ASSERT_TRUE(TrailerValid(trailer.data(), index.CardId()));
            trailer.ToHost();
            ASSERT_EQ(trailer.Sequence(), e.entry->FirstChunk() + k);
            ASSERT_LT(trailer.Channel(), 2);
            Channel& ch = channels[trailer.Channel()];
            record = trailer;
            ASSERT_TRUE(ch.splitter.Deliver(chunk, trailer, record.data(), 0, 1.0));
            ++delivered;
            FrameDesc d;
            while (ch.video.Pop(d)) {
                ++ch.frames[d.type];
                // A key picture travels whole: SPS, PPS and its IDR slice in one access unit.
                if (d.type == kFrameKey && d.size > 4 && (d.data[4] & 0x1F) == 7) ++ch.keyPictures;
            }
            while (ch.audio.Pop(d)) ch.audioBytes += d.size;
        }
    }
    EXPECT_EQ(static_cast<std::uint64_t>(delivered), totals.chunks);
    for (int c = 0; c < 2; ++c) {
        SCOPED_TRACE(c);
        Channel& ch = channels[static_cast<std::size_t>(c)];
        const auto pictures = static_cast<int>(totals.picturesPerChannel[static_cast<std::size_t>(c)]);
        // The queue drops records while it waits for the source's first key frame: the time
        // and engine records written just ahead of the very first SPS. Every later one arrives.
        EXPECT_EQ(ch.frames[kFrameTime], pictures - 1);
        EXPECT_EQ(ch.frames[kFrameKey] + ch.frames[kFrameDelta], pictures);  // one frame a picture
        EXPECT_EQ(ch.frames[kFrameKey], ch.keyPictures);
        EXPECT_GE(ch.keyPictures, 4);                               // at least one GOP per recording
        EXPECT_EQ(ch.frames[kFrameEngineData], 5 + 4 + 5 + 2 - 1);  // once a second of each recording
        EXPECT_EQ(ch.audioBytes, c == 0 ? totals.audioBytes : 0u);
    }
    EXPECT_EQ(channels[0].frames[kFrameTrailer] + channels[1].frames[kFrameTrailer], delivered);
    reader.Close();
    CDriveTable::Instance().Detach(drive);
}

}  // namespace
}  // namespace vembra::sim
