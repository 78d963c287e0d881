// Every video sample of a stream-copy export is one whole picture, whatever pieces the
// splitter hands over: small synthetic units show where samples begin and end, and real
// H.264 from libx264 (several slices per picture, an SEI before the first one) goes through
// the recording context into AVI, MP4 and Matroska files that ffprobe and ffmpeg judge.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "RecordCtxFixture.h"
#include "export/CAviFile.h"
#include "export/CRecordCtx.h"
#include "export/ContainerRemux.h"
#include "pipeline/NalUnit.h"
#include "support/TempDir.h"

namespace vembra {
namespace {

namespace fs = std::filesystem;
using test::FakeRecordOwner;
using test::RunCommand;
using test::ShellQuote;
using test::TempDir;
using Bytes = std::vector<std::uint8_t>;

std::uint32_t U32At(const std::string& bytes, std::size_t at) {
    std::uint32_t v = 0;
    for (int i = 3; i >= 0; --i)
        v = v << 8 | static_cast<unsigned char>(bytes[at + static_cast<std::size_t>(i)]);
    return v;
}

// The video samples of an AVI as the NAL unit types they hold ("7 8 6 5 5"), "K:" in front
// of those the index flags as key frames.
std::vector<std::string> VideoSamples(const fs::path& avi) {
    std::vector<std::string> out;
    const std::string bytes = test::ReadFile(avi);
    const std::size_t idx = bytes.rfind("idx1");
    if (idx == std::string::npos) return out;
    const std::size_t entries = U32At(bytes, idx + 4) / 16;
    for (std::size_t e = 0; e < entries; ++e) {
        const std::size_t at = idx + 8 + e * 16;
        if (bytes.compare(at, 4, "00dc") != 0) continue;
        const std::size_t data = CAviFile::kMoviOffset + 8 + U32At(bytes, at + 8) + 8;
        const auto* sample = reinterpret_cast<const std::uint8_t*>(bytes.data() + data);
        std::string text = (U32At(bytes, at + 4) & CAviFile::kIndexKeyFrame) != 0 ? "K:" : "";
        for (const NalUnitView& nal : AnnexBNalUnits(sample, U32At(bytes, at + 12)))
            text += std::to_string(nal.Type()) + " ";
        if (!text.empty() && text.back() == ' ') text.pop_back();
        out.push_back(text);
    }
    return out;
}

// A NAL unit: header byte, then for slices first_mb_in_slice 0 (first) or 3 (a later slice).
Bytes N(std::uint8_t header, bool first = true) {
    Bytes nal{header, static_cast<std::uint8_t>(first ? 0x88 : 0x38)};
    nal.resize(16, 0x5A);
    return nal;
}
constexpr bool kLater = false;

// A stream unit as a recorder writes one: 4-byte start code, 3-byte ones between the NAL
// units inside, zero bytes up to a multiple of 4.
Bytes U(const std::vector<Bytes>& nals) {
    Bytes unit;
    for (const Bytes& nal : nals) {
        if (unit.empty()) unit.push_back(0);
        unit.insert(unit.end(), {0, 0, 1});
        unit.insert(unit.end(), nal.begin(), nal.end());
    }
    while (unit.size() % 4 != 0) unit.push_back(0);
    return unit;
}

// Writes the units through a channel's recording context; the finished AVI files.
std::vector<std::string> Export(std::vector<Bytes> units, const fs::path& base,
                                std::uint64_t splitBytes = 0) {
    FakeRecordOwner owner;
    owner.base = base.string();
    CRecordCtx ctx;
    ctx.Init(0, &owner);
    if (splitBytes != 0) ctx.SetSplitBytes(splitBytes);
    for (Bytes& unit : units) {
        // Frame types as the splitter gives them today (by the first NAL unit); the writer
        // itself goes by the NAL units.
        const auto first = AnnexBNalUnits(unit.data(), unit.size()).begin()->Type();
        const bool key = first == kNalIdrSlice || first == kNalSps || first == kNalPps;
        FrameDesc d = test::Unit(unit, key ? kFrameKey : kFrameDelta, 100);
        d.rate = 10;
        ctx.WriteVideoUnit(d);
    }
    ctx.Reset();
    EXPECT_EQ(owner.failures, 0);
    return ctx.FinishedFiles();
}

TEST(WholePictures, EachSampleIsOnePictureWithWhatGoesBeforeIt) {
    struct Case {
        const char* what;
        std::vector<Bytes> units;
        std::vector<std::string> samples;
    };
    const Case cases[] = {
        {"an SEI before the first picture, four slices per picture",
         {U({N(0x67)}), U({N(0x68)}), U({N(0x06)}), U({N(0x65)}), U({N(0x65, kLater)}), U({N(0x65, kLater)}),
          U({N(0x65, kLater)}), U({N(0x41)}), U({N(0x41, kLater)}), U({N(0x41, kLater)}), U({N(0x41)})},
         {"K:7 8 6 5 5 5 5", "1 1 1", "1"}},
        {"nal_ref_idc 1",
         {U({N(0x27)}), U({N(0x28)}), U({N(0x06)}), U({N(0x25)}), U({N(0x21)}), U({N(0x21, kLater)}),
          U({N(0x21)})},
         {"K:7 8 6 5", "1 1", "1"}},
        {"access unit delimiters",
         {U({N(0x09)}), U({N(0x67)}), U({N(0x68)}), U({N(0x65)}), U({N(0x09)}), U({N(0x41)}), U({N(0x09)}),
          U({N(0x41)})},
         {"K:9 7 8 5", "9 1", "9 1"}},
        {"whole access units in one unit each",
         {U({N(0x09), N(0x67), N(0x68), N(0x06), N(0x65), N(0x65, kLater)}),
          U({N(0x09), N(0x41), N(0x41, kLater)})},
         {"K:9 7 8 6 5 5", "9 1 1"}},
        {"a unit that ends one picture and begins the next",
         {U({N(0x67)}), U({N(0x68)}), U({N(0x65)}), U({N(0x65, kLater), N(0x06), N(0x41)}),
          U({N(0x41, kLater)})},
         {"K:7 8 5 5", "6 1 1"}},
        {"nothing before the first key frame that has parameter sets",
         {U({N(0x41)}), U({N(0x41, kLater)}), U({N(0x06)}), U({N(0x65)}), U({N(0x41)}), U({N(0x67)}),
          U({N(0x68)}), U({N(0x65)}), U({N(0x41)})},
         {"K:7 8 5", "1"}},
        {"later key frames need no parameter sets of their own",
         {U({N(0x67)}), U({N(0x68)}), U({N(0x65)}), U({N(0x41)}), U({N(0x65)}), U({N(0x41)})},
         {"K:7 8 5", "1", "K:5", "1"}},
        {"end of stream stays with its picture",
         {U({N(0x67)}), U({N(0x68)}), U({N(0x65)}), U({N(0x0B)}), U({N(0x41)})},
         {"K:7 8 5 11", "1"}},
    };
    for (const Case& c : cases) {
        TempDir dir;
        const auto files = Export(c.units, dir / "t-Cam");
        ASSERT_EQ(files.size(), 1u) << c.what;
        EXPECT_EQ(VideoSamples(files[0]), c.samples) << c.what;
    }
}

// 30 pictures of libx264 in 3 GOPs, four slices per picture, an access unit delimiter
// before each picture and x264's SEI before the first: NAL units without start codes.
class X264Clip : public ::testing::Test {
protected:
    static constexpr int kPictures = 30;
    static constexpr int kKeyFrames = 3;

    static void SetUpTestSuite() {
        dir = new TempDir;
        const fs::path clip = *dir / "clip.h264";
        std::string out, err;
        ASSERT_EQ(
            RunCommand("ffmpeg -nostdin -v error -f lavfi -i testsrc=size=320x240:rate=10 -frames:v 30 "
                       "-pix_fmt yuv420p -c:v libx264 -g 10 -bf 0 -x264-params slices=4:aud=1 -f h264 " +
                           ShellQuote(clip.string()),
                       &out, &err),
            0)
            << err;
        const std::string bytes = test::ReadFile(clip);
        for (const NalUnitView& nal :
             AnnexBNalUnits(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()))
            nals.emplace_back(nal.data, nal.data + nal.size);
    }
    static void TearDownTestSuite() { delete dir; }
    void SetUp() override { ASSERT_FALSE(nals.empty()) << "no H.264 clip"; }

    static std::string Probe(const fs::path& file, const std::string& what) {
        std::string out;
        RunCommand("ffprobe -v error " + what + " -of csv=p=0 " + ShellQuote(file.string()), &out);
        return out;
    }
    // Pictures ffprobe decodes, and the key frames among the packets; ffmpeg decodes the
    // whole file without a word.
    static void Judge(const fs::path& file, int& pictures, int& keys) {
        SCOPED_TRACE(file.string());
        const std::string read =
            Probe(file, "-count_frames -select_streams v:0 -show_entries stream=nb_read_frames");
        ASSERT_FALSE(read.empty());
        pictures += std::stoi(read);
        const std::string flags = Probe(file, "-select_streams v:0 -show_entries packet=flags");
        EXPECT_EQ(flags.substr(0, 1), "K") << "the file begins with a key frame";
        EXPECT_EQ(static_cast<int>(std::count(flags.begin(), flags.end(), '\n')), std::stoi(read))
            << "one packet per picture";
        keys += static_cast<int>(std::count(flags.begin(), flags.end(), 'K'));
        std::string out, err;
        EXPECT_EQ(
            RunCommand("ffmpeg -nostdin -v error -i " + ShellQuote(file.string()) + " -f null -", &out, &err),
            0);
        EXPECT_TRUE(err.empty()) << err.substr(0, 300);
    }

    static inline TempDir* dir = nullptr;
    static inline std::vector<Bytes> nals;
};

TEST_F(X264Clip, EveryContainerHoldsEachPictureOnceWhateverUnitsArrive) {
    auto type = [](const Bytes& nal) { return NalType(nal[0]); };
    std::vector<Bytes> perNal, lowRefIdc, perAccessUnit;
    for (const Bytes& nal : nals) {
        if (type(nal) == kNalAccessUnitDelimiter) {
            perAccessUnit.emplace_back();
            continue;
        }
        perNal.push_back(U({nal}));
        Bytes low = nal;
        if ((low[0] & 0x60) != 0) low[0] = static_cast<std::uint8_t>((low[0] & 0x9F) | 0x20);
        lowRefIdc.push_back(U({low}));
        // Each access unit one unit: NAL units behind 3-byte start codes, as a recorder may
        // write them.
        Bytes& au = perAccessUnit.back();
        if (au.empty()) au.push_back(0);
        au.insert(au.end(), {0, 0, 1});
        au.insert(au.end(), nal.begin(), nal.end());
    }
    ASSERT_EQ(perAccessUnit.size(), static_cast<std::size_t>(kPictures));
    ASSERT_EQ(type(nals[1]), kNalSps);
    ASSERT_EQ(lowRefIdc[0][4], 0x27);

    struct Mode {
        const char* what;
        const std::vector<Bytes>& units;
    };
    for (const Mode& mode : {Mode{"NAL unit by NAL unit", perNal}, Mode{"nal_ref_idc 1", lowRefIdc},
                             Mode{"access unit by access unit", perAccessUnit}}) {
        SCOPED_TRACE(mode.what);
        TempDir out;
        const auto files = Export(mode.units, out / "x-Cam");
        ASSERT_EQ(files.size(), 1u);
        for (const char* container : {"avi", "mp4", "mkv"}) {
            fs::path file = files[0];
            if (std::string(container) != "avi") {
                file = out / (std::string("x-Cam1.") + container);
                std::string error;
                ASSERT_TRUE(RemuxAviFile(files[0], file.string(), &error)) << error;
            }
            int pictures = 0, keys = 0;
            Judge(file, pictures, keys);
            EXPECT_EQ(pictures, kPictures) << container;
            EXPECT_EQ(keys, kKeyFrames) << container;
        }
    }
}

TEST_F(X264Clip, SplitFilesEachBeginWithAKeyFrameAndItsParameterSets) {
    // Parameter sets only in front of the first key frame; every key frame begins a file.
    std::vector<Bytes> units;
    int sets = 0;
    for (const Bytes& nal : nals) {
        const auto t = NalType(nal[0]);
        if (t == kNalAccessUnitDelimiter) continue;
        if ((t == kNalSps || t == kNalPps) && ++sets > 2) continue;
        units.push_back(U({nal}));
    }
    TempDir out;
    const auto files = Export(units, out / "s-Cam", 1000);
    ASSERT_EQ(files.size(), static_cast<std::size_t>(kKeyFrames));
    int pictures = 0, keys = 0;
    for (const auto& f : files) Judge(f, pictures, keys);
    EXPECT_EQ(pictures, kPictures);
    EXPECT_EQ(keys, kKeyFrames);
}

}  // namespace
}  // namespace vembra
