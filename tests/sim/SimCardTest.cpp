// Simulated media judged from outside: the bytes at the layout's offsets, the stream units
// inside the chunks, the H.264 through ffmpeg, and every scenario's index.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <map>

#include "RawCard.h"
#include "sim/CardWriter.h"
#include "sim/SimScenario.h"
#include "support/TempDir.h"

namespace vembra::sim {
namespace {

namespace fs = std::filesystem;
using test::RawEntry;
using test::RawMedium;
using test::RawTrailer;
using test::StreamUnit;
using test::TempDir;

// Everything one simulated write leaves behind: the medium's path, the plan it came from, the
// simulator's totals and the entries the writer reports. The tests compare these with what
// RawMedium reads back.
struct Made {
    fs::path path;
    CardPlan plan;
    SimTotals totals;
    std::vector<WrittenEntry> entries;
};

Made Make(const TempDir& dir, PlanRequest request, const std::string& name) {
    // Every scenario except "wrap" gets a 1 GiB card when the request names no size; "wrap" keeps
    // zero and so leaves the size to MakePlan.
    if (!request.cardBytes && request.scenario != "wrap") request.cardBytes = 1ull << 30;
    Made made;
    made.path = dir / name;
    made.plan = MakePlan(request);
    CCardWriter writer(made.path, made.plan.writer);
    CRecorderSim recorder(made.plan.sim);
    // The recorder writes each planned recording into the writer; totals and entries are read only
    // after Finish.
    recorder.Record(made.plan.recordings, writer);
    writer.Finish();
    made.totals = recorder.Totals();
    made.entries = writer.Entries();
    return made;
}

PlanRequest Request(const std::string& scenario, int channels = 1) {
    // Only the scenario and channel count are set; all other fields keep their defaults.
    PlanRequest r;
    r.scenario = scenario;
    r.channels = channels;
    return r;
}

std::uint8_t NalType(const StreamUnit& u) {
    // The byte after the four-byte start code is the H.264 NAL header: 0x67 is an SPS, 0x68 a PPS,
    // 0x65 an IDR slice and 0x41 a non-IDR slice. A unit with no byte after its start code gives
    // 0.
    return u.bytes.size() > 4 ? u.bytes[4] : 0;
}

// Decodes a channel's H.264 with ffmpeg: the number of pictures, or -1 when ffmpeg complains.
int DecodedPictures(const TempDir& dir, const std::vector<StreamUnit>& units, const std::string& name) {
    std::string h264;
    // Kind-1 units begin with 00 00 00 01, the Annex B start code, so joining only those gives a
    // raw H.264 stream that ffmpeg reads with -f h264.
    for (const auto& u : units)
        if (u.kind == 1) h264.append(u.bytes.begin(), u.bytes.end());
    const fs::path file = dir.WriteFile(name + ".h264", h264);
    std::string out, err;
    // ffprobe decodes every frame to count them and prints the count alone; any error text fails
    // the check, as does a non-zero exit.
    const int rc = test::RunCommand(
        "ffprobe -v error -f h264 -count_frames -select_streams v:0 -show_entries "
        "stream=nb_read_frames -of csv=p=0 " +
            test::ShellQuote(file.string()),
        &out, &err);
    if (rc != 0 || !err.empty()) {
        ADD_FAILURE() << name << ": ffprobe: " << err;
        return -1;
    }
    std::string decodeOut, decodeErr;
    // A second, full decode to the null muxer. Here only error text fails the check; the exit code
    // is ignored.
    test::RunCommand("ffmpeg -nostdin -v error -f h264 -i " + test::ShellQuote(file.string()) + " -f null -",
                     &decodeOut, &decodeErr);
    if (!decodeErr.empty()) {
        ADD_FAILURE() << name << ": ffmpeg: " << decodeErr;
        return -1;
    }
    // The file stays in dir as name.h264; the full HD test reads the picture size from there.
    return std::atoi(out.c_str());
}

// What a channel stream holds, checked unit by unit.
struct UnitCounts {
    // pictures counts IDR and non-IDR slices, keyPictures counts IDR slices alone, times counts
    // kind-3 records, engine counts kind-4 records, and audioBytes sums kind-2 payloads without
    // their start codes.
    int pictures = 0, keyPictures = 0, times = 0, engine = 0, audioBytes = 0;
};

UnitCounts CheckUnits(const std::vector<StreamUnit>& units, const std::string& what) {
    UnitCounts c;
    std::vector<std::uint8_t> lastNals;
    for (const auto& u : units) {
        // SplitUnits starts units only at N < 5, so kinds 0 to 4 cover every unit.
        switch (u.kind) {
            case 0:
                break;  // filler
            case 1: {
                const std::uint8_t nal = NalType(u);
                EXPECT_TRUE(nal == 0x67 || nal == 0x68 || nal == 0x65 || nal == 0x41)
                    << what << " NAL " << int(nal);
                if (nal == 0x65) {
                    ++c.keyPictures;
                    // Every GOP starts with SPS, PPS, IDR.
                    EXPECT_TRUE(lastNals.size() >= 2 && lastNals[lastNals.size() - 2] == 0x67 &&
                                lastNals.back() == 0x68)
                        << what;
                }
                if (nal == 0x65 || nal == 0x41) ++c.pictures;
                lastNals.push_back(nal);
                break;
            }
            case 2:
                // Subtracts the start code; a unit is always at least 4 bytes, so the result is
                // never negative.
                c.audioBytes += static_cast<int>(u.bytes.size()) - 4;
                break;
            case 3:
                ++c.times;
                EXPECT_GE(u.bytes.size(), 20u);
                // The record must be at least 20 bytes, and bytes 4 to 19, the sixteen after the
                // start code, must each be '0' or above.
                for (std::size_t i = 4; i < 20 && i < u.bytes.size(); ++i) EXPECT_GE(u.bytes[i], '0') << what;
                break;
            case 4: {
                // The 24 bytes after the start code must all be uppercase hex digits.
                const std::string text(u.bytes.begin() + 4, u.bytes.begin() + 28);
                EXPECT_EQ(text.find_first_not_of("0123456789ABCDEF"), std::string::npos)
                    << what << " " << text;
                ++c.engine;
                break;
            }
        }
    }
    return c;
}

// A number from the command's JSON report.
std::uint64_t JsonNumber(const std::string& json, const std::string& key) {
    // Expects the key in quotes, followed by a colon and one space; key.size() + 4 skips both
    // quotes, the colon and the space. "card_id": 10015 gives 10015, and a missing key gives 0.
    const std::size_t at = json.find("\"" + key + "\": ");
    return at == std::string::npos ? 0 : std::stoull(json.substr(at + key.size() + 4));
}

TEST(SimCard, LayoutBytesAtTheirOffsets) {
    TempDir dir;
    const fs::path path = dir / "card.img";
    std::string report, err;
    // Runs the built vembra2 tool with seed 3, so the card id checked below is fixed.
    ASSERT_EQ(test::RunCommand(test::ShellQuote(std::string(VEMBRA_BIN_DIR) + "/vembra2") + " mkcard " +
                                   test::ShellQuote(path.string()) +
                                   " --scenario gsensor --channels 1 --size 1G --seed 3 --json",
                               &report, &err),
              0)
        << err;
    RawMedium card(path, "card");
    const auto id = static_cast<std::uint32_t>(JsonNumber(report, "card_id"));
    const auto lastChunk = static_cast<std::uint32_t>(JsonNumber(report, "last_chunk"));
    EXPECT_EQ(id, 10015u);  // the seed picks the card id
    EXPECT_GT(lastChunk, 10u);

    // Sparse: a 1 GiB image costs about what was recorded.
    struct stat st {};
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_size, 1ll << 30);
    // st_blocks counts 512-byte units, so this allows under 4 MiB actually stored.
    EXPECT_LT(st.st_blocks * 512, 4ll << 20);

    // The card header and its copy 16 MiB further on must match field for field.
    for (std::uint64_t at : {0x6000000ull, 0x7000000ull}) {
        const auto h = card.Read(at, 512);
        EXPECT_EQ(test::Be32(&h[0]), 0xBABABABAu);
        EXPECT_EQ(test::Be32(&h[4]), 0x10000000u);
        EXPECT_EQ(test::Be16(&h[8]), 1);
        EXPECT_EQ(test::Be16(&h[10]), 1);
        // (1024 − 384) / 16 − 8 = 32 blocks: the block area begins at 0x18000000, which is 384 MiB
        // into the 1 GiB card, and each block is 16 MiB.
        EXPECT_EQ(test::Be16(&h[12]), (1024 - 384) / 16 - 8);
        EXPECT_EQ(h[14], 216);  // 2016
        EXPECT_EQ(test::Be32(&h[504]), id);
        EXPECT_TRUE(test::XorOk(h.data()));
    }
    const auto cfg = card.Read(0xC000000, 512);
    EXPECT_EQ(test::Be32(&cfg[0]), 0xABABABABu);
    EXPECT_EQ((std::vector<std::uint8_t>(cfg.begin() + 4, cfg.begin() + 8)),
              (std::vector<std::uint8_t>{0x55, 0xAA, 0xCD, 0xAB}));
    std::uint8_t inner[4] = {0, 0, 0, 0};
    // The config record has its own check: bytes 4 to 103, folded into four lanes by i % 4, must
    // equal bytes 104 to 107. This is in addition to the checksum over the whole record.
    for (int i = 4; i < 104; ++i) inner[i % 4] ^= cfg[static_cast<std::size_t>(i)];
    EXPECT_TRUE(std::equal(inner, inner + 4, cfg.begin() + 104));
    EXPECT_EQ(test::Be32(&cfg[504]), id);
    EXPECT_TRUE(test::XorOk(cfg.data()));

    // Tables A and B hold the same entries; the first two slots, 1024 bytes, are compared.
    const auto a = card.Read(0x8000000, 1024), b = card.Read(0xA000000, 1024);
    EXPECT_EQ(a, b);
    EXPECT_EQ(test::Be32(&a[0]), 0xFEFEFEFEu);
    EXPECT_EQ(test::Be32(&a[4]), 1u);      // entry sequence
    EXPECT_EQ(a[213], 1);                  // one event slot used
    EXPECT_EQ(test::Be16(&a[8 + 10]), 1);  // G-sensor
    EXPECT_EQ(test::Be32(&a[200]), 1u);    // first chunk
    EXPECT_EQ(a[210], 1);                  // recording starts here
    EXPECT_EQ(a[212], 1);                  // protected by the G-sensor event
    EXPECT_EQ(test::Be32(&a[216]), lastChunk);
    EXPECT_EQ((std::vector<std::uint8_t>(a.begin() + 228, a.begin() + 238)),
              (std::vector<std::uint8_t>{0, 1, 0, 1, 0, 0, 0, 0, 0, 0}));
    EXPECT_EQ(test::Be32(&a[504]), id);
    EXPECT_TRUE(test::XorOk(a.data()));
    // Because unused slots still carry the magic, Entries drops zero sequences rather than relying
    // on the magic alone.
    EXPECT_EQ(test::Be32(&a[512]), 0xFEFEFEFEu);  // an unused slot: magic, no sequence
    EXPECT_EQ(test::Be32(&a[516]), 0u);

    // Chunk 0 of block 0 is read by offset rather than through Chunk, so the raw trailer bytes can
    // be checked.
    const auto chunk = card.Read(0x18000000, 0x4000);
    const std::uint8_t* t = &chunk[0x3E00];
    EXPECT_EQ((std::vector<std::uint8_t>(t, t + 4)), (std::vector<std::uint8_t>{0x00, 0x00, 0x01, 0xA5}));
    EXPECT_EQ(test::Be32(t + 4), 1u);
    // Through TimeText these bytes read 2016-07-15 08:12:00.
    EXPECT_EQ((std::vector<std::uint8_t>(t + 8, t + 14)), (std::vector<std::uint8_t>{216, 7, 15, 8, 12, 0}));
    EXPECT_EQ(t[14], 0);                                                  // channel
    EXPECT_EQ(t[15], 1);                                                  // recording start
    EXPECT_EQ(t[19], 10);                                                 // 320x240
    EXPECT_EQ(t[20], 10);                                                 // fps
    EXPECT_GT(t[17], 0);                                                  // G-sensor samples
    // The first sample starts at 44, so its z is at 44 + 4 = 48. With about 1 g at 128, the 1.5 g
    // jolt checked below is 192.
    EXPECT_NEAR(static_cast<std::int16_t>(test::Be16(t + 48)), 128, 40);  // z of the first sample, about 1 g
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(t + 344), 28), "2016/07/15  08:12:00 $GPRMC,");
    EXPECT_EQ(test::Be32(t + 504), id);
    EXPECT_TRUE(test::XorOk(t));
    // G-sensor: about 1 g on z throughout, a jolt of more than 1.5 g along x at the event,
    // and the event on exactly one chunk, with the protect flag.
    std::vector<RawTrailer> trailers;
    // Only the trailers are wanted here; the streams are discarded.
    test::ChannelStreams(card, card.Entries(), &trailers);
    int eventChunks = 0, samples = 0, maxX = 0;
    double zSum = 0;
    for (const auto& tr : trailers) {
        if (tr.event != 0) {
            ++eventChunks;
            EXPECT_EQ(tr.event, 1);
            EXPECT_EQ(tr.protect, 1);
        }
        for (const auto& g : tr.gsensor) {
            ++samples;
            zSum += g[2];
            maxX = std::max(maxX, std::abs(static_cast<int>(g[0])));
        }
    }
    EXPECT_EQ(eventChunks, 1);
    // 8 × 10 is eight seconds of recording at ten readings a second.
    EXPECT_NEAR(static_cast<double>(samples), 8 * 10, 2);  // ten readings a second
    EXPECT_NEAR(zSum / samples, 128, 15);
    EXPECT_GT(maxX, 192);

    // The payload opens with the first time record.
    EXPECT_EQ((std::vector<std::uint8_t>(chunk.begin(), chunk.begin() + 4)),
              (std::vector<std::uint8_t>{0, 0, 0, 3}));
}

// The expectations for one scenario, checked through RawMedium alone.
struct ScenarioCase {
    const char* scenario;
    int channels;
    std::vector<std::uint32_t> sequences;  // valid entries of table A, in order
    std::vector<std::uint8_t> protection;  // per entry
    std::vector<std::uint16_t> events;     // event types over all entries
    bool decodes;                          // the channel streams are whole
};

TEST(SimCard, ScenariosLayOutTheirRecordings) {
    const std::vector<ScenarioCase> cases = {
        {"basic", 2, {1}, {0}, {}, true},
        {"day", 1, {1, 2, 3}, {0, 0, 0}, {}, true},
        {"midnight", 1, {1, 2}, {0, 0}, {}, true},
        {"gaps", 2, {1, 2, 3, 4}, {0, 0, 0, 0}, {}, true},
        {"gsensor", 1, {1}, {1}, {1}, true},
        {"button", 1, {1}, {2}, {2}, true},
        {"alarm", 1, {1}, {0}, {8}, true},
        {"powerloss", 2, {1, 2}, {0, 0}, {}, false},
        {"wrap", 1, {2, 4, 5, 6}, {1, 0, 0, 0}, {1}, false},
        {"corrupt", 1, {1, 3}, {0, 0}, {}, false},
    };
    for (const ScenarioCase& c : cases) {
        SCOPED_TRACE(c.scenario);
        TempDir dir;
        PlanRequest request = Request(c.scenario, c.channels);
        // "basic" is shortened to 0.1 minutes.
        if (std::string(c.scenario) == "basic") request.minutes = 0.1;
        // Each case gets its own TempDir, so the chN.h264 files DecodedPictures writes for one
        // case never mix with another's.
        const Made made = Make(dir, request, "card.img");
        RawMedium card(made.path, "card");
        const std::vector<RawEntry> entries = card.Entries();
        std::vector<std::uint32_t> sequences;
        std::vector<std::uint8_t> protection;
        std::vector<std::uint16_t> events;
        for (const auto& e : entries) {
            sequences.push_back(e.sequence);
            protection.push_back(e.protection);
            events.insert(events.end(), e.eventTypes.begin(), e.eventTypes.end());
            EXPECT_EQ(e.startFlag, 1);  // every recording of these scenarios fits in one block
        }
        EXPECT_EQ(sequences, c.sequences);
        EXPECT_EQ(protection, c.protection);
        EXPECT_EQ(events, c.events);

        std::vector<RawTrailer> trailers;
        const auto streams = test::ChannelStreams(card, entries, &trailers);
        // Every channel must appear in at least one valid chunk.
        EXPECT_EQ(static_cast<int>(streams.size()), c.channels);
        for (const auto& t : trailers) {
            EXPECT_EQ(t.fps, 10);
            EXPECT_EQ(t.format, 10);
            // A trailer may carry no position; when it does, the position must hold an RMC
            // sentence.
            if (!t.position.empty()) {
                EXPECT_NE(t.position.find("$GPRMC,"), std::string::npos) << t.position;
            }
        }
        for (const auto& [channel, stream] : streams) {
            const std::string what = std::string(c.scenario) + " channel " + std::to_string(channel + 1);
            const auto units = test::SplitUnits(stream);
            const UnitCounts counts = CheckUnits(units, what);
            // Only the counts are compared here, not that each time record comes before its
            // picture.
            EXPECT_EQ(counts.times, counts.pictures) << what;  // a time record before each picture
            EXPECT_GT(counts.engine, 0) << what;
            EXPECT_EQ(counts.audioBytes > 0, channel == 0) << what;  // one microphone, on channel 1
            // For cases whose streams are not whole, only the per-unit checks above run. Picture
            // counts, audio totals and decoding are compared only where every recorded chunk is
            // expected back.
            if (c.decodes) {
                EXPECT_EQ(static_cast<std::uint64_t>(counts.pictures),
                          made.totals.picturesPerChannel[static_cast<std::size_t>(channel)])
                    << what;
                EXPECT_EQ(counts.audioBytes > 0 ? counts.audioBytes : 0,
                          channel == 0 ? static_cast<int>(made.totals.audioBytes) : 0)
                    << what;
                // ffmpeg must decode exactly as many pictures as the units hold.
                EXPECT_EQ(DecodedPictures(dir, units, "ch" + std::to_string(channel)), counts.pictures)
                    << what;
            }
        }
    }
}

TEST(SimCard, MidnightAndPowerLossAndWrapDetails) {
    TempDir dir;
    {
        const Made made = Make(dir, Request("midnight"), "midnight.img");
        // Entries come back sorted by sequence, so [0] is the recording that starts before
        // midnight.
        const auto entries = RawMedium(made.path, "card").Entries();
        ASSERT_EQ(entries.size(), 2u);
        EXPECT_EQ(entries[0].start, "2016-07-15 23:59:56");
        EXPECT_EQ(entries[0].end.substr(0, 10), "2016-07-16");
    }
    {
        // The open entry has no end; its block holds the chunks written before the power went.
        const Made made = Make(dir, Request("powerloss"), "powerloss.img");
        RawMedium card(made.path, "card");
        const auto entries = card.Entries();
        ASSERT_EQ(entries.size(), 2u);
        // An open entry has last 0, so ChannelStreams would skip it. Its chunks are walked here
        // one by one through Chunk instead, until one is invalid or out of sequence.
        EXPECT_EQ(entries[1].last, 0u);
        std::vector<std::uint8_t> payload;
        RawTrailer t;
        int chunks = 0;
        while (card.Chunk(entries[1].slot, chunks, payload, t) &&
               t.sequence == entries[1].first + static_cast<std::uint32_t>(chunks))
            ++chunks;
        EXPECT_GT(chunks, 5);
        // The last chunk found must carry the simulator's last written sequence.
        EXPECT_EQ(entries[1].first + static_cast<std::uint32_t>(chunks) - 1, made.totals.lastSequence);
    }
    {
        // Ring of four blocks; the protected block (sequence 2) survived; the last recording
        // overwrote the start of the oldest ordinary block and its entry never got written.
        const Made made = Make(dir, Request("wrap"), "wrap.img");
        RawMedium card(made.path, "card");
        const auto entries = card.Entries();
        std::map<std::uint32_t, RawEntry> bySequence;
        // Keyed by sequence; the scenario table expects 2, 4, 5 and 6.
        for (const auto& e : entries) bySequence[e.sequence] = e;
        ASSERT_EQ(bySequence.size(), 4u);
        const RawEntry& newest = bySequence.at(6);
        const RawEntry& oldest = bySequence.at(4);
        std::vector<std::uint8_t> payload;
        RawTrailer t;
        ASSERT_TRUE(card.Chunk(oldest.slot, 0, payload, t));
        // The new recording begins the oldest ordinary block with its first chunk.
        EXPECT_EQ(t.sequence, newest.last + 1);  // the new recording continues the sequence
        EXPECT_EQ(t.startFlag, 1);
        int k = 0;
        while (card.Chunk(oldest.slot, k, payload, t) && t.sequence > newest.last) ++k;
        EXPECT_GT(k, 0);
        ASSERT_TRUE(card.Chunk(oldest.slot, k, payload, t));
        // From there on the block still holds the old recording, each chunk at its original
        // position first + k.
        EXPECT_EQ(t.sequence, oldest.first + static_cast<std::uint32_t>(k));  // the rest is the old recording
    }
}

TEST(SimCard, EightChannelsOf720pSpanTwoBlocks) {
    TempDir dir;
    const Made made = Make(dir, Request("720p8", 8), "hd.img");
    RawMedium card(made.path, "card");
    const auto entries = card.Entries();
    ASSERT_EQ(entries.size(), 2u);
    // 1024 chunks fill one 16 MiB block exactly, so the first entry uses a whole block.
    EXPECT_EQ(entries[0].last - entries[0].first + 1, 1024u);
    EXPECT_EQ(entries[1].first, entries[0].last + 1);
    EXPECT_EQ(entries[0].startFlag, 1);
    EXPECT_EQ(entries[1].startFlag, 0);  // the recording continues in the next block
    std::vector<RawTrailer> trailers;
    const auto streams = test::ChannelStreams(card, entries, &trailers);
    ASSERT_EQ(streams.size(), 8u);
    // 15 is the format code of the 720p pictures; 10 is the one for 320x240.
    for (const auto& t : trailers) EXPECT_EQ(t.format, 15);
    // The player's record list shows the two blocks as one recording.
    std::string listed, err;
    ASSERT_EQ(test::RunCommand(test::ShellQuote(std::string(VEMBRA_BIN_DIR) + "/vembra2") + " list --json " +
                                   test::ShellQuote(made.path.string()),
                               &listed, &err),
              0)
        << err;
    std::size_t rows = 0;
    // Counts each "row" key in the JSON.
    for (std::size_t at = listed.find("\"row\""); at != std::string::npos;
         at = listed.find("\"row\"", at + 1))
        ++rows;
    EXPECT_EQ(rows, 1u) << listed;
    // Only the first and last channels are decoded.
    for (int channel : {0, 7}) {
        const auto units = test::SplitUnits(streams.at(channel));
        const UnitCounts counts = CheckUnits(units, "720p channel");
        EXPECT_EQ(static_cast<std::uint64_t>(counts.pictures),
                  made.totals.picturesPerChannel[static_cast<std::size_t>(channel)]);
        EXPECT_EQ(DecodedPictures(dir, units, "hd" + std::to_string(channel)), counts.pictures);
    }
}

// 1920x1080 cameras: the pictures are full HD; the data records carry the recorder table's
// largest code (1280x720's), as the table has no row of their own.
TEST(SimCard, FullHdCamerasWriteFullHdPictures) {
    TempDir dir;
    const fs::path path = dir / "fhd.sd";
    std::string report, err;
    ASSERT_EQ(test::RunCommand(test::ShellQuote(std::string(VEMBRA_BIN_DIR) + "/vembra2") + " mkcard " +
                                   test::ShellQuote(path.string()) +
                                   " --channels 1 --minutes 0.05 --resolution 1920x1080 --json",
                               &report, &err),
              0)
        << err;
    EXPECT_NE(report.find("\"resolution\": \"1920x1080\""), std::string::npos) << report;
    // A backup file, read with the "sd" kind.
    RawMedium medium(path, "sd");
    std::vector<RawTrailer> trailers;
    const auto streams = test::ChannelStreams(medium, medium.Entries(), &trailers);
    ASSERT_EQ(streams.size(), 1u);
    // Every trailer carries 15, the code 720p uses, even though the pictures are 1920x1080.
    for (const auto& t : trailers) EXPECT_EQ(t.format, 15);
    const auto units = test::SplitUnits(streams.at(0));
    const int pictures = CheckUnits(units, "1080p channel").pictures;
    EXPECT_GT(pictures, 0);
    EXPECT_EQ(DecodedPictures(dir, units, "fhd"), pictures);
    std::string size;
    test::RunCommand(
        "ffprobe -v error -f h264 -select_streams v:0 -show_entries stream=width,height -of csv=p=0 " +
            test::ShellQuote((dir / "fhd.h264").string()),
        &size);
    // ffprobe prints width,height on one line.
    EXPECT_EQ(size, "1920,1080\n");
}

TEST(SimCard, FileMediaKeepTheirOffsets) {
    TempDir dir;
    struct Case {
        MediumKind kind;
        const char* name;
        const char* raw;
    };
    // Each file kind is written into the same dir: backup, stream and index.
    for (const Case& c : {Case{MediumKind::Backup, "b.sd", "sd"}, Case{MediumKind::Stream, "s.ts", "ts"},
                          Case{MediumKind::Index, "i.idx", "idx"}}) {
        SCOPED_TRACE(c.name);
        PlanRequest request = Request("day");
        request.kind = c.kind;
        const Made made = Make(dir, request, c.name);
        RawMedium medium(made.path, c.raw);
        const auto entries = medium.Entries();
        ASSERT_EQ(entries.size(), 3u);
        // File media fill slots from 0 in recording order.
        for (int i = 0; i < 3; ++i) EXPECT_EQ(entries[static_cast<std::size_t>(i)].slot, i);
        std::vector<std::uint8_t> payload;
        RawTrailer t;
        // For the index kind, Read redirects this chunk read to a dcim part file.
        ASSERT_TRUE(medium.Chunk(2, 0, payload, t));
        EXPECT_EQ(t.sequence, entries[2].first);
        const auto units = test::SplitUnits(test::ChannelStreams(medium, entries).at(0));
        EXPECT_EQ(CheckUnits(units, c.name).pictures, static_cast<int>(made.totals.picturesPerChannel[0]));
        if (c.kind == MediumKind::Backup) {
            // The card header copy, in the computer's byte order.
            const auto h = medium.Read(0x1FFFC00, 512);
            // 32 blocks, matching the card header's field but read little-endian.
            EXPECT_EQ(h[12] | (h[13] << 8), 32);  // the 1 GiB source card's block count
        }
        if (c.kind == MediumKind::Index) {
            // The first part file, which holds the first 1 GiB of the block area.
            EXPECT_TRUE(fs::exists(dir / "dcim" / "00000001.raw"));
            // The table B copy at 0xA000000 must match table A at 0x2000000. Both reads stay in
            // the index file because neither is 0x4000 bytes.
            EXPECT_EQ(medium.Read(0xA000000, 2048), medium.Read(0x2000000, 2048));  // table B
        }
        // No temporary file may remain once writing is done.
        EXPECT_FALSE(fs::exists(made.path.string() + ".partial"));
    }
}

TEST(SimCard, CommandLine) {
    TempDir dir;
    const std::string tool = test::ShellQuote(std::string(VEMBRA_BIN_DIR) + "/vembra2");
    const std::string out = test::ShellQuote((dir / "c.img").string());
    std::string stdoutText, err;
    ASSERT_EQ(test::RunCommand(
                  tool + " mkcard " + out + " --channels 1 --minutes 0.05 --size 1G --events g@1 --json",
                  &stdoutText, &err),
              0)
        << err;
    // The g@1 event makes the entry protected, and 32 blocks matches the 1 GiB card's header.
    EXPECT_NE(stdoutText.find("\"protection\": 1"), std::string::npos) << stdoutText;
    EXPECT_NE(stdoutText.find("\"blocks\": 32"), std::string::npos) << stdoutText;
    EXPECT_TRUE(err.empty()) << err;  // no encoder chatter
    // The same command line writes the same bytes (backup files: no gigabyte of holes to compare).
    const std::string once = test::ShellQuote((dir / "once.sd").string());
    const std::string again = test::ShellQuote((dir / "again.sd").string());
    // Both runs use the same arguments with no seed, so identical output shows the tool writes the
    // same bytes without one.
    for (const std::string& file : {once, again})
        ASSERT_EQ(test::RunCommand(tool + " mkcard " + file + " --channels 2 --minutes 0.05 --events g@1",
                                   &stdoutText, &err),
                  0)
            << err;
    // cmp -s exits with 0 only when the files match.
    EXPECT_EQ(test::RunCommand("cmp -s " + once + " " + again, &stdoutText), 0);

    struct Bad {
        std::string args;
        int code;
        const char* message;
    };
    // Bad resolution, scenario and event arguments expect exit code 2; an existing output, a too
    // small size and a non-regular target expect 1.
    for (const Bad& bad :
         {Bad{"mkcard " + out, 1, "exists"}, Bad{"mkcard x.img --resolution 300x200", 2, "--resolution"},
          Bad{"mkcard x.img --scenario nope", 2, "unknown scenario"},
          Bad{"mkcard x.img --size 100M", 1, "too small"}, Bad{"mkcard x.img --events z@3", 2, "--events"},
          Bad{"mkcard /dev/null --force", 1, "not a regular file"},
          Bad{"mkcard x.img --minutes 0.5 --events g@40", 2, "after the end"}}) {
        err.clear();
        EXPECT_EQ(
            test::RunCommand("cd " + test::ShellQuote(dir.Path().string()) + " && " + tool + " " + bad.args,
                             &stdoutText, &err),
            bad.code)
            << bad.args;
        EXPECT_NE(err.find(bad.message), std::string::npos) << err;
    }
    EXPECT_FALSE(fs::exists(dir / "x.img"));
    EXPECT_FALSE(fs::exists(dir / "x.img.partial"));

    // Stopped half-way: nothing is left, neither the index file nor its part files.
    err.clear();
    // The tool runs in the background and gets SIGTERM after a second. wait passes on its exit
    // status, so 130 means the tool caught the signal and exited by itself; dying from the signal
    // would give 143.
    EXPECT_EQ(test::RunCommand("cd " + test::ShellQuote(dir.Path().string()) + " && (" + tool +
                                   " mkcard long.idx --minutes 10 & p=$!; sleep 1; kill -TERM $p; wait $p)",
                               &stdoutText, &err),
              130)
        << err;
    EXPECT_NE(err.find("interrupted"), std::string::npos) << err;
    EXPECT_FALSE(fs::exists(dir / "long.idx"));
    EXPECT_FALSE(fs::exists(dir / "long.idx.partial"));
    // Not even the dcim directory for the part files may remain.
    EXPECT_FALSE(fs::exists(dir / "dcim"));
}

}  // namespace
}  // namespace vembra::sim
