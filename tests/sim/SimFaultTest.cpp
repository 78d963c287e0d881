// What other recorders' encoders write and what worn media and broken cameras leave,
// judged from the bytes on the medium: NAL headers and slices of every picture, ffmpeg's
// decoding, the "no video" data records of a lost camera, and damaged trailers against the
// storage code's own validation, with the simulator's report checked against the medium.

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>
#include <sstream>

#include "RawCard.h"
#include "sim/H264Encoder.h"
#include "sim/SimScenario.h"
#include "storage/CardLayout.h"
#include "support/TempDir.h"

namespace vembra::sim {
namespace {

namespace fs = std::filesystem;
using test::RawEntry;
using test::RawMedium;
using test::RawTrailer;
using test::StreamUnit;
using test::TempDir;

// A chunk is 0x4000 bytes: 0x3E00 of payload followed by a 512-byte (0x200) trailer, which is why
// a wiped trailer counts 512 zero bytes below.
constexpr std::size_t kChunkBytes = 0x4000;
constexpr std::size_t kPayload = 0x3E00;

// Small pictures and a backup file keep every case fast.
PlanRequest Small(const std::string& scenario, int channels, double seconds = 0) {
    // Builds a 160x120 request on a backup medium. A positive seconds value overrides the
    // scenario's length in minutes (3 s gives 0.05), and zero keeps the scenario's own length.
    PlanRequest r;
    r.scenario = scenario;
    r.kind = MediumKind::Backup;
    r.channels = channels;
    r.width = 160;
    r.height = 120;
    if (seconds > 0) r.minutes = seconds / 60;
    return r;
}

// One picture of a channel stream: the NAL header bytes of its units, and where its units
// lie in the stream (the video units after one time record).
struct Picture {
    // headers holds byte 4 of each video unit, the NAL header after its 4-byte start code. begin
    // and end are byte offsets in the whole channel stream, counting units that are not video as
    // well.
    std::vector<std::uint8_t> headers;
    std::size_t begin = 0, end = 0;
    bool Key() const {
        // nal_unit_type is the low five bits of the header, and type 5 is an IDR slice, so a
        // picture with any IDR slice is a key picture.
        return std::any_of(headers.begin(), headers.end(), [](auto h) { return (h & 0x1F) == 5; });
    }
};

// Groups consecutive units of kind 1 into one picture. A unit of kind 3 closes the open picture,
// so the next kind-1 unit starts a new one, while other kinds neither close nor join it. When h264
// is given, the video units are appended to it back to back as an elementary stream for ffmpeg.
std::vector<Picture> Pictures(const std::vector<StreamUnit>& units, std::string* h264 = nullptr) {
    std::vector<Picture> pictures;
    bool open = false;
    std::size_t at = 0;
    for (const StreamUnit& u : units) {
        if (u.kind == 3) open = false;
        if (u.kind == 1) {
            if (!open) {
                pictures.emplace_back();
                pictures.back().begin = at;
                open = true;
            }
            // A unit too short to have a header byte records 0.
            pictures.back().headers.push_back(u.bytes.size() > 4 ? u.bytes[4] : 0);
            pictures.back().end = at + u.bytes.size();
            if (h264) h264->append(u.bytes.begin(), u.bytes.end());
        }
        // at advances over every unit, so offsets stay positions in the full stream.
        at += u.bytes.size();
    }
    return pictures;
}

// ffmpeg's decoded pictures as MD5 sums, one per picture; any complaint fails the test.
std::vector<std::string> DecodedMd5(const TempDir& dir, const std::string& h264, const std::string& name) {
    // The stream goes to a file in the temp dir. ffmpeg logs only errors, so any text on stderr
    // means it complained.
    const fs::path file = dir.WriteFile(name + ".h264", h264);
    std::string out, err;
    const int rc = test::RunCommand(
        "ffmpeg -nostdin -v error -f h264 -i " + test::ShellQuote(file.string()) + " -f framemd5 -", &out,
        &err);
    EXPECT_EQ(rc, 0) << name;
    EXPECT_EQ(err, "") << name;
    std::vector<std::string> sums;
    std::istringstream lines(out);
    for (std::string line; std::getline(lines, line);)
        if (!line.empty() && line[0] != '#') sums.push_back(line.substr(line.rfind(',') + 1));
    return sums;
}

// One encoder variation: slices per picture, the nal_ref_idc to write (0 keeps the default) and
// whether key pictures carry a user-data SEI.
struct EncoderCase {
    const char* name;
    int slices;
    int nalRefIdc;
    bool sei;
};

TEST(SimFaults, EncoderVariationsKeepTheirNalUnitsAndDecode) {
    TempDir dir;
    const std::vector<EncoderCase> cases = {
        {"default", 1, 0, false}, {"slices", 4, 0, false}, {"refidc", 1, 1, false},
        {"sei", 1, 0, true},      {"all", 3, 1, true},
    };
    std::vector<std::string> reference;  // the default's decoded pictures
    for (const EncoderCase& c : cases) {
        SCOPED_TRACE(c.name);
        PlanRequest request = Small("basic", 1, 3);  // 30 pictures, a key picture every 10
        request.slices = c.slices;
        // Only a nonzero value overrides, so cases with 0 keep the request's default nal_ref_idc.
        if (c.nalRefIdc) request.nalRefIdc = c.nalRefIdc;
        request.sei = c.sei;
        const fs::path path = dir / (std::string(c.name) + ".sd");
        const WrittenMedium made = RecordMedium(path.string(), MakePlan(request));
        RawMedium medium(path, "sd");
        std::string h264;
        const auto pictures =
            Pictures(test::SplitUnits(test::ChannelStreams(medium, medium.Entries()).at(0)), &h264);
        // The simulator's own count of pictures must match the pictures found on the medium.
        ASSERT_EQ(pictures.size(), made.totals.picturesPerChannel[0]);
        ASSERT_EQ(pictures.size(), 30u);

        // libx264 writes nal_ref_idc 3 on SPS, PPS and IDR and 2 on its P slices.
        const bool one = c.nalRefIdc == 1;
        // A NAL header byte is nal_ref_idc << 5 | nal_unit_type. SPS is type 7, giving 0x67 with
        // idc 3 and 0x27 with idc 1. PPS (8), IDR (5) and the P slice (1, idc 2, so 0x41) follow
        // the same rule.
        const std::uint8_t sps = one ? 0x27 : 0x67, pps = one ? 0x28 : 0x68, idr = one ? 0x25 : 0x65,
                           p = one ? 0x21 : 0x41;
        for (std::size_t i = 0; i < pictures.size(); ++i) {
            const auto& headers = pictures[i].headers;
            std::vector<std::uint8_t> expected;
            // Key pictures sit at 0, 10 and 20 and hold SPS, PPS, any SEI units (header 0x06, idc
            // 0) and then one IDR header per slice. Other pictures hold one P header per slice.
            if (i % 10 == 0) {
                const auto seis = static_cast<std::size_t>(std::count(headers.begin(), headers.end(), 0x06));
                EXPECT_EQ(seis > 0, c.sei) << "picture " << i;
                expected = {sps, pps};
                expected.insert(expected.end(), seis, 0x06);  // between the parameter sets and the slices
                expected.insert(expected.end(), static_cast<std::size_t>(c.slices), idr);
            } else {
                expected.assign(static_cast<std::size_t>(c.slices), p);
            }
            ASSERT_EQ(headers, expected) << "picture " << i;
        }
        // Every variation must decode to one frame per picture.
        const auto decoded = DecodedMd5(dir, h264, c.name);
        EXPECT_EQ(decoded.size(), pictures.size());
        // The default case runs first and sets the reference.
        if (reference.empty()) reference = decoded;
        // Another nal_ref_idc or added SEI leave the pictures as they were.
        if (c.slices == 1) {
            EXPECT_EQ(decoded, reference);
        }
    }
}

TEST(SimFaults, UserDataSeiIsEscaped) {
    // A text whose bytes would form 00 00 01 without emulation prevention.
    const std::string text("\x00\x00\x01\x00\x00\x00", 6);
    const auto sei = UserDataSei(text);
    ASSERT_GE(sei.size(), 3u);
    EXPECT_EQ(sei[0], 0x06);
    EXPECT_EQ(sei[1], 5);         // user_data_unregistered
    EXPECT_EQ(sei[2], 16 + 6);    // payload size: identifier and text
    EXPECT_EQ(sei.back(), 0x80);  // rbsp trailing bits
    // From the third byte on, no two zero bytes may be followed by 00, 01 or 02, so emulation
    // prevention must have inserted 0x03 after each 00 00 pair in the text.
    for (std::size_t i = 2; i < sei.size(); ++i)
        EXPECT_FALSE(sei[i - 2] == 0 && sei[i - 1] == 0 && sei[i] <= 2) << "at " << i;
}

// The chunks of an entry, read raw (also when their trailer is damaged).
std::vector<std::uint8_t> RawChunk(const RawMedium& medium, const RawEntry& e, std::uint32_t sequence) {
    // An entry's chunks lie one after another from its slot's block, so sequence first + 2 starts
    // 2 × 0x4000 = 0x8000 bytes in. The whole chunk is read, trailer included, without checking
    // it.
    return medium.Read(medium.BlockPosition(e.slot) + std::uint64_t{sequence - e.first} * kChunkBytes,
                       kChunkBytes);
}

// A loss time in seconds, the pictures the lost channel should have written before it, and the
// time text of its first no-video record.
struct LossCase {
    double at;
    std::uint64_t picturesBefore;
    const char* firstNoVideoTime;
};

TEST(SimFaults, LostCameraAnnouncesNoVideoOnceASecond) {
    // At ten pictures a second, a loss at 3.05 s leaves the pictures at 0.0 through 3.0 (31). A
    // loss at 4.0 s leaves 0.0 through 3.9 (40), so a picture due at the loss is not written, and
    // a loss at 0 leaves none.
    const std::vector<LossCase> cases = {
        {3.05, 31, "2016-07-15 08:12:03"},  // between pictures
        {4.0, 40, "2016-07-15 08:12:04"},   // on a second
        {0, 0, "2016-07-15 08:12:00"},      // no picture at all
    };
    for (const LossCase& c : cases) {
        SCOPED_TRACE(c.at);
        TempDir dir;
        // Two channels for eight seconds, with the loss on channel index 1.
        PlanRequest request = Small("basic", 2, 8);
        request.cameraLosses = {{1, c.at}};
        const fs::path path = dir / "loss.sd";
        const WrittenMedium made = RecordMedium(path.string(), MakePlan(request));
        ASSERT_EQ(made.totals.cameraLosses.size(), 1u);
        const CameraLossReport& loss = made.totals.cameraLosses[0];
        EXPECT_EQ(loss.channel, 1);
        EXPECT_EQ(loss.picturesBefore, c.picturesBefore);
        EXPECT_EQ(made.totals.picturesPerChannel[1], c.picturesBefore);
        // The other channel keeps all 80 pictures of the eight seconds.
        EXPECT_EQ(made.totals.picturesPerChannel[0], 80u);
        // 3.05 s gives 8 - 3 = 5 chunks (seconds 3 to 7), 4.0 gives 4 and 0 gives 8.
        EXPECT_EQ(loss.noVideoChunks, 8 - static_cast<int>(c.at));  // the second of the loss and each after

        RawMedium medium(path, "sd");
        const auto entries = medium.Entries();
        ASSERT_EQ(entries.size(), 1u);
        const RawEntry& e = entries[0];
        std::vector<std::uint8_t> payload, stream;
        std::vector<std::string> noVideoTimes;
        std::uint32_t firstNoVideo = 0;
        // Walks every chunk of the single entry in order, k being its offset from the entry's
        // first chunk.
        for (std::uint32_t k = 0; k <= e.last - e.first; ++k) {
            RawTrailer t;
            ASSERT_TRUE(medium.Chunk(e.slot, static_cast<int>(k), payload, t)) << k;
            // The surviving channel never writes no-video records.
            if (t.channel == 0) {
                EXPECT_EQ(t.noVideo, 0) << t.sequence;
                continue;
            }
            // Once channel 1 has written its first no-video chunk, every later chunk of it must be
            // one too.
            if (!noVideoTimes.empty()) {
                EXPECT_NE(t.noVideo, 0) << "chunk " << t.sequence << " after the loss";
            }
            if (t.noVideo == 0) {
                // Channel 1's video chunks before the loss are joined into one stream.
                stream.insert(stream.end(), payload.begin(), payload.end());
                continue;
            }
            if (noVideoTimes.empty()) firstNoVideo = t.sequence;
            noVideoTimes.push_back(t.time);
            // A no-video record's payload is all zeros, 0x3E00 of them.
            EXPECT_EQ(std::count(payload.begin(), payload.end(), 0), static_cast<std::ptrdiff_t>(kPayload));
        }
        EXPECT_EQ(firstNoVideo, loss.firstNoVideoChunk);
        ASSERT_EQ(static_cast<int>(noVideoTimes.size()), loss.noVideoChunks);
        EXPECT_EQ(noVideoTimes.front(), c.firstNoVideoTime);
        // The seconds start at index 17 of the time text, so consecutive no-video records must be
        // one second apart.
        for (std::size_t i = 1; i < noVideoTimes.size(); ++i)  // one a second
            EXPECT_EQ(std::stoi(noVideoTimes[i].substr(17)), std::stoi(noVideoTimes[i - 1].substr(17)) + 1);

        // The pictures before the loss are whole in the chunks written before it.
        std::string h264;
        // Parsing the joined chunks must give exactly the pictures reported before the loss, and
        // ffmpeg must decode each of them.
        const auto pictures = Pictures(test::SplitUnits(stream), &h264);
        EXPECT_EQ(pictures.size(), c.picturesBefore);
        if (c.picturesBefore > 0) {
            EXPECT_EQ(DecodedMd5(dir, h264, "lost").size(), c.picturesBefore);
        }
    }
}

// Where a channel's pictures lie in one recording: its chunk sequences in stream order and
// its pictures with their byte spans.
struct ChannelRecording {
    // Sequences are kept in the order read. Picture spans are offsets in the concatenation of
    // these chunks' payloads, so an offset divided by kPayload gives a chunk ordinal.
    std::vector<std::uint32_t> chunks;
    std::vector<Picture> pictures;
    std::uint64_t firstPicture = 0;  // among the channel's pictures of all recordings
};

// For each entry, keyed by its index in entries and by trailer channel, reads every chunk, records
// its sequence and joins its payload to that channel's stream. It then parses each stream into
// pictures and numbers them on from the channel's count over the earlier entries.
std::map<std::pair<int, int>, ChannelRecording> MapPictures(const RawMedium& medium,
                                                            const std::vector<RawEntry>& entries) {
    std::map<std::pair<int, int>, ChannelRecording> out;  // (recording, channel)
    std::map<int, std::uint64_t> picturesSoFar;
    for (int r = 0; r < static_cast<int>(entries.size()); ++r) {
        std::map<int, std::vector<std::uint8_t>> streams;
        std::vector<std::uint8_t> payload;
        const RawEntry& e = entries[static_cast<std::size_t>(r)];
        for (std::uint32_t k = 0; k <= e.last - e.first; ++k) {
            RawTrailer t;
            EXPECT_TRUE(medium.Chunk(e.slot, static_cast<int>(k), payload, t));
            out[{r, t.channel}].chunks.push_back(t.sequence);
            auto& s = streams[t.channel];
            s.insert(s.end(), payload.begin(), payload.end());
        }
        for (auto& [channel, stream] : streams) {
            ChannelRecording& cr = out[{r, channel}];
            cr.pictures = Pictures(test::SplitUnits(stream));
            // The running count makes firstPicture a channel-wide number; for example, recordings
            // of 30 and 25 pictures get firstPicture 0 and 30.
            cr.firstPicture = picturesSoFar[channel];
            picturesSoFar[channel] += cr.pictures.size();
        }
    }
    return out;
}

TEST(SimFaults, DamagedTrailersFailValidationAndTheReportNamesTheirPictures) {
    for (const TrailerDamage kind : {TrailerDamage::BitErrors, TrailerDamage::Wipe}) {
        SCOPED_TRACE(kind == TrailerDamage::Wipe ? "wipe" : "bits");
        TempDir dir;
        // The undamaged twin is recorded first from the same request.
        PlanRequest request = Small("day", 2);  // three recordings
        const WrittenMedium whole = RecordMedium((dir / "whole.sd").string(), MakePlan(request));
        // Only the damage settings differ between the two media.
        request.damagedTrailers = 5;
        request.trailerDamage = kind;
        const WrittenMedium made = RecordMedium((dir / "worn.sd").string(), MakePlan(request));
        ASSERT_EQ(made.damaged.size(), 5u);
        ASSERT_EQ(made.hits.size(), 5u);
        // Damage alters trailers only, so the chunk count is unchanged.
        EXPECT_EQ(made.totals.chunks, whole.totals.chunks);

        RawMedium good(dir / "whole.sd", "sd"), worn(dir / "worn.sd", "sd");
        const auto entries = good.Entries();
        ASSERT_EQ(entries.size(), 3u);
        ASSERT_EQ(worn.Entries().size(), 3u);
        // TrailerValid checks a trailer against this card id.
        const std::uint32_t cardId = made.plan.writer.cardId;
        std::set<std::uint32_t> damaged;
        std::set<int> recordings;
        for (const DamagedChunk& d : made.damaged) {
            EXPECT_EQ(d.kind, kind);
            damaged.insert(d.sequence);
            recordings.insert(d.recording);
        }
        EXPECT_EQ(damaged.size(), 5u);
        // The five damaged chunks must reach all three recordings.
        EXPECT_EQ(recordings.size(), 3u);  // spread over the recordings

        // Byte for byte the same medium, except the damaged trailers.
        for (const RawEntry& e : entries) {
            for (std::uint32_t seq = e.first; seq <= e.last; ++seq) {
                // Both media share one entry layout, so the good medium's entries locate chunks on
                // both.
                const auto a = RawChunk(good, e, seq), b = RawChunk(worn, e, seq);
                // The payload before the trailer is identical even in damaged chunks.
                ASSERT_TRUE(std::equal(a.begin(), a.begin() + kPayload, b.begin())) << "payload of " << seq;
                // Every trailer of the undamaged medium is valid, so any failure below comes from
                // the damage.
                ASSERT_TRUE(TrailerValid(a.data() + kPayload, cardId)) << seq;
                if (!damaged.count(seq)) {
                    ASSERT_EQ(a, b) << seq;
                    continue;
                }
                // A recording's first chunk is never damaged.
                EXPECT_NE(seq, e.first) << "a recording's first chunk";
                EXPECT_FALSE(TrailerValid(b.data() + kPayload, cardId)) << seq;
                if (kind == TrailerDamage::Wipe) {
                    // A wipe zeroes all 512 trailer bytes.
                    EXPECT_EQ(std::count(b.begin() + kPayload, b.end(), 0), 512) << seq;
                } else {
                    // Magic, sequence, time and channel still readable; only a few bits wrong.
                    EXPECT_TRUE(
                        std::equal(a.begin() + kPayload, a.begin() + kPayload + 24, b.begin() + kPayload));
                    // Counts differing bits over the 512 trailer bytes; there must be at least one
                    // and at most four.
                    int bits = 0;
                    for (std::size_t i = kPayload; i < kChunkBytes; ++i)
                        bits += __builtin_popcount(a[i] ^ b[i]);
                    EXPECT_GT(bits, 0);
                    EXPECT_LE(bits, 4) << seq;
                }
            }
        }

        // The report against the pictures found in the whole medium.
        const auto map = MapPictures(good, entries);
        std::map<int, std::vector<std::pair<std::uint64_t, std::uint64_t>>> lostSpans;
        for (std::size_t i = 0; i < made.damaged.size(); ++i) {
            const DamagedChunk& d = made.damaged[i];
            const PicturesHit& hit = made.hits[i];
            SCOPED_TRACE(d.sequence);
            EXPECT_EQ(hit.chunk, d.sequence);
            EXPECT_EQ(hit.channel, d.channel);
            EXPECT_EQ(hit.recording, d.recording);
            // d.recording is used as the index into entries, matching the keys MapPictures builds.
            const ChannelRecording& cr = map.at({d.recording, d.channel});
            const auto at = std::find(cr.chunks.begin(), cr.chunks.end(), d.sequence);
            ASSERT_NE(at, cr.chunks.end()) << "not a chunk of channel " << d.channel;
            // The ordinal is the chunk's position among the channel's chunks in this recording,
            // which is also its payload's position in the channel stream.
            const auto ordinal = static_cast<std::size_t>(at - cr.chunks.begin());
            EXPECT_GT(ordinal, 0u);  // in the middle of the channel's stream
            EXPECT_LT(ordinal + 1, cr.chunks.size());
            // A picture spanning bytes [begin, end) touches chunk ordinals begin / 0x3E00 through
            // (end - 1) / 0x3E00; a picture from 0x3000 to 0x8000 touches ordinals 0, 1 and 2.
            // first and end bound the pictures that touch the damaged chunk.
            std::size_t first = cr.pictures.size(), end = 0;
            for (std::size_t p = 0; p < cr.pictures.size(); ++p) {
                if (cr.pictures[p].begin / kPayload <= ordinal &&
                    (cr.pictures[p].end - 1) / kPayload >= ordinal) {
                    first = std::min(first, p);
                    end = p + 1;
                }
            }
            ASSERT_LT(first, end) << "no picture in the chunk";
            // The pictures from the first hit one up to the next key picture after the hit ones
            // count as lost. If no key picture follows, next stays at the number of pictures in
            // the recording.
            std::size_t next = end;
            while (next < cr.pictures.size() && !cr.pictures[next].Key()) ++next;
            // The report gives the first hit picture as a channel-wide number, how many pictures
            // touch the chunk and how many follow before the next key picture.
            EXPECT_EQ(hit.firstPicture, cr.firstPicture + first);
            EXPECT_EQ(hit.inChunk, static_cast<int>(end - first));
            EXPECT_EQ(hit.toNextKey, static_cast<int>(next - end));
            // Spans are half open and in channel-wide picture numbers.
            lostSpans[d.channel].emplace_back(cr.firstPicture + first, cr.firstPicture + next);
        }
        // Spans from damaged chunks close together may overlap, so the set counts each lost
        // picture once; that union must equal the reported loss per channel.
        for (int c = 0; c < 2; ++c) {
            std::set<std::uint64_t> lost;
            for (const auto& [from, to] : lostSpans[c])
                for (std::uint64_t p = from; p < to; ++p) lost.insert(p);
            EXPECT_EQ(made.picturesLost[static_cast<std::size_t>(c)], lost.size()) << "channel " << c;
        }
    }
}

// The values of one key in the objects of a JSON report's array.
std::vector<double> JsonValues(const std::string& json, const std::string& array, const std::string& key) {
    // Searches only between the array's opening name and '[' and the first ']' after it, so the
    // array's objects must hold no nested array. The quotes around the key keep "pictures" from
    // matching "pictures_lost", and key.size() + 4 skips the two quotes, the colon and the space
    // before the number.
    std::vector<double> values;
    const std::size_t from = json.find("\"" + array + "\": [");
    const std::size_t to = json.find(']', from);
    for (std::size_t at = json.find("\"" + key + "\": ", from); at < to;
         at = json.find("\"" + key + "\": ", at + 1))
        values.push_back(std::stod(json.substr(at + key.size() + 4)));
    return values;
}

TEST(SimFaults, CommandLineOptions) {
    TempDir dir;
    const std::string tool = test::ShellQuote(std::string(VEMBRA_BIN_DIR) + "/vembra2");
    const fs::path out = dir / "cli.sd";
    std::string report, err;
    // The command line writes a medium and prints a JSON report on stdout.
    ASSERT_EQ(test::RunCommand(tool + " mkcard " + test::ShellQuote(out.string()) +
                                   " --channels 3 --minutes 0.15 --slices 2 --nal-ref-idc 1 --sei"
                                   " --camera-loss 2@3 --camera-loss=3@4.5 --damage 3:wipe --json",
                               &report, &err),
              0)
        << err;
    EXPECT_EQ(err, "");
    // The same request through the library writes the same bytes.
    PlanRequest request;
    request.kind = MediumKind::Backup;
    request.channels = 3;
    request.minutes = 0.15;
    request.slices = 2;
    request.nalRefIdc = 1;
    request.sei = true;
    request.cameraLosses = {{1, 3.0}, {2, 4.5}};
    request.damagedTrailers = 3;
    request.trailerDamage = TrailerDamage::Wipe;
    const fs::path twin = dir / "twin.sd";
    const WrittenMedium made = RecordMedium(twin.string(), MakePlan(request));
    std::string ignored;
    // cmp -s exits 0 only when both files are identical.
    EXPECT_EQ(
        test::RunCommand("cmp -s " + test::ShellQuote(out.string()) + " " + test::ShellQuote(twin.string()),
                         &ignored),
        0);

    // Expected values come from the library run and are stored as doubles to compare with the
    // parsed JSON.
    std::vector<double> chunks, pictures, lost, before, firstNoVideo;
    for (const auto& d : made.damaged) chunks.push_back(d.sequence);
    for (int c = 0; c < 3; ++c) {
        pictures.push_back(static_cast<double>(made.totals.picturesPerChannel[static_cast<std::size_t>(c)]));
        lost.push_back(static_cast<double>(made.picturesLost[static_cast<std::size_t>(c)]));
    }
    for (const auto& l : made.totals.cameraLosses) {
        before.push_back(static_cast<double>(l.picturesBefore));
        firstNoVideo.push_back(l.firstNoVideoChunk);
    }
    EXPECT_EQ(JsonValues(report, "damaged_chunks", "chunk"), chunks) << report;
    EXPECT_EQ(JsonValues(report, "per_channel", "pictures"), pictures);
    EXPECT_EQ(JsonValues(report, "per_channel", "pictures_lost"), lost);
    // The report numbers the lost channels from 1.
    EXPECT_EQ(JsonValues(report, "camera_losses", "channel"), (std::vector<double>{2, 3}));
    // Losses at 3 s and 4.5 s at ten pictures a second leave 30 and 45 pictures.
    EXPECT_EQ(JsonValues(report, "camera_losses", "pictures_before"), (std::vector<double>{30, 45}));
    EXPECT_EQ(before, (std::vector<double>{30, 45}));
    EXPECT_EQ(JsonValues(report, "camera_losses", "first_no_video_chunk"), firstNoVideo);
    EXPECT_NE(report.find("\"kind\": \"wipe\""), std::string::npos);

    struct Bad {
        const char* args;
        const char* message;
    };
    // Each bad option must make mkcard exit with status 2 and show its message on stderr; the one
    // entry with an empty message must be accepted.
    for (const Bad& bad :
         {Bad{"--slices 0", "--slices"}, Bad{"--slices 9", "--slices"},
          Bad{"--resolution 320x240 --slices 8 --minutes 0.05", ""}, Bad{"--nal-ref-idc 4", "--nal-ref-idc"},
          Bad{"--camera-loss 9@1", "--camera-loss"}, Bad{"--camera-loss 2", "--camera-loss"},
          Bad{"--camera-loss 2@x", "--camera-loss"}, Bad{"--channels 2 --camera-loss 3@1", "no channel 3"},
          Bad{"--camera-loss 1@1 --camera-loss 1@2", "lost twice"},
          Bad{"--minutes 0.1 --camera-loss 1@6", "after the end"}, Bad{"--camera-loss", "needs a value"},
          Bad{"--damage 0", "--damage"}, Bad{"--damage 3:melt", "--damage"}}) {
        SCOPED_TRACE(bad.args);
        err.clear();
        // Runs inside the temp directory, so the relative x.sd lands there.
        const int rc = test::RunCommand(
            "cd " + test::ShellQuote(dir.Path().string()) + " && " + tool + " mkcard x.sd " + bad.args,
            &ignored, &err);
        if (*bad.message == 0) {  // accepted: 15 rows of macroblocks leave room for 8 slices
            EXPECT_EQ(rc, 0) << err;
            // The accepted run's card is removed so that the final check sees only rejected runs.
            fs::remove(dir / "x.sd");
            continue;
        }
        EXPECT_EQ(rc, 2);
        EXPECT_NE(err.find(bad.message), std::string::npos) << err;
    }
    // No rejected run leaves a card behind.
    EXPECT_FALSE(fs::exists(dir / "x.sd"));
}

}  // namespace
}  // namespace vembra::sim
