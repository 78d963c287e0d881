// The AVI writer and the recording context, judged by ffprobe where a file is produced.

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>

#include "RecordCtxFixture.h"
#include "export/AviExportState.h"
#include "export/CAviFile.h"
#include "export/CRecordCtx.h"
#include "pipeline/NalUnit.h"
#include "support/TempDir.h"

namespace vembra {
namespace {

using test::RunCommand;
using test::ShellQuote;
using test::TempDir;

// Reads four bytes from position at as a little-endian value, starting with the highest byte and
// shifting it up; bytes must hold at least at + 4 characters.
std::uint32_t U32At(const std::string& bytes, std::size_t at) {
    std::uint32_t v = 0;
    for (int i = 3; i >= 0; --i)
        v = v << 8 | static_cast<unsigned char>(bytes[at + static_cast<std::size_t>(i)]);
    return v;
}

// ffprobe's csv output with p=0 prints bare values, one newline-terminated line per stream.
std::string Probe(const std::filesystem::path& file, const std::string& what) {
    std::string out;
    RunCommand("ffprobe -v error " + what + " -of csv=p=0 " + ShellQuote(file.string()), &out);
    return out;
}

using test::FakeRecordOwner;
using test::Nal;
using test::Unit;

TEST(AviFile, HeaderLayoutIndexFlagsAndPatchedTiming) {
    TempDir dir;
    const auto path = (dir / "a.avi").string();
    CAviFile avi;
    // 320 by 240 at 30 frames per second.
    ASSERT_TRUE(avi.Create(path, 320, 240, 30));
    const std::vector<std::uint8_t> key(1001, 1), delta(300, 2), sound(1600, 3);
    ASSERT_TRUE(avi.WriteVideo(key.data(), key.size(), true));
    ASSERT_TRUE(avi.WriteAudio(sound.data(), sound.size()));
    ASSERT_TRUE(avi.WriteVideo(delta.data(), delta.size(), false));
    ASSERT_TRUE(avi.Close());

    std::string bytes = test::ReadFile(path);
    EXPECT_EQ(bytes.substr(0, 4), "RIFF");
    // The RIFF size counts everything after its own eight bytes.
    EXPECT_EQ(U32At(bytes, 4), bytes.size() - 8);
    EXPECT_EQ(bytes.substr(24, 4), "avih");
    // Microseconds per frame in the main header: 1,000,000 / 30 rounded down is 33333.
    EXPECT_EQ(U32At(bytes, 32), 33333u);
    EXPECT_EQ(bytes.substr(108, 8), "vidsAVC1");
    // Scale 1000 against rate 30000 in the video stream header gives the same 30 frames per
    // second.
    EXPECT_EQ(U32At(bytes, 128), 1000u);
    EXPECT_EQ(U32At(bytes, 132), 30000u);
    // The compression code inside the video stream's format chunk.
    EXPECT_EQ(bytes.substr(164 + 8 + 16, 4), "X264");
    // The index: key frame flagged 0x10, sound 0x10, delta frame 0.
    const std::size_t idx = bytes.rfind("idx1");
    ASSERT_NE(idx, std::string::npos);
    // Three entries of 16 bytes each, one per sample, in the order they were written.
    EXPECT_EQ(U32At(bytes, idx + 4), 3u * 16);
    EXPECT_EQ(bytes.substr(idx + 8, 4), "00dc");
    EXPECT_EQ(U32At(bytes, idx + 12), 0x10u);
    EXPECT_EQ(bytes.substr(idx + 24, 4), "01wb");
    EXPECT_EQ(U32At(bytes, idx + 28), 0x10u);
    // The third entry, the delta frame, starts at idx + 8 + 2 * 16, and its flags are zero.
    EXPECT_EQ(U32At(bytes, idx + 44), 0u);

    // Reading back gives the samples in order.
    CAviFile in;
    ASSERT_TRUE(in.Open(path));
    EXPECT_TRUE(in.HasAudio());
    std::vector<std::uint8_t> buffer(4096);
    std::size_t size = buffer.size();
    ASSERT_TRUE(in.ReadVideo(buffer.data(), size));
    EXPECT_EQ(size, key.size());
    size = buffer.size();
    ASSERT_TRUE(in.ReadVideo(buffer.data(), size));
    EXPECT_EQ(size, delta.size());
    // Audio is read by byte count: asking for 1000 of the 1600 bytes written gives exactly 1000.
    size = 1000;
    ASSERT_TRUE(in.ReadAudio(buffer.data(), size));
    EXPECT_EQ(size, 1000u);
    EXPECT_EQ(buffer[0], 3);

    // The 60-second example: 1800 frames over 60,000,000 us of stream clock.
    ASSERT_TRUE(CRecordCtx::FixTiming(path, 1000, 1060, 5'000'000, 65'000'000, 1800));
    bytes = test::ReadFile(path);
    EXPECT_EQ(U32At(bytes, 32), 33333u);
    EXPECT_EQ(U32At(bytes, 132), 30000u);
    // Four hours and more: the recording times decide.
    ASSERT_TRUE(CRecordCtx::FixTiming(path, 0, 14400, 0, 1, 14400 * 25));
    bytes = test::ReadFile(path);
    EXPECT_EQ(U32At(bytes, 32), 40000u);
    EXPECT_EQ(U32At(bytes, 132), 25000u);
    // No span or no frames: left alone.
    EXPECT_FALSE(CRecordCtx::FixTiming(path, 10, 10, 0, 1000, 5));
    EXPECT_FALSE(CRecordCtx::FixTiming(path, 0, 10, 0, 1000, 0));
}

TEST(RecordCtx, WaitsForKeyFrameAssemblesParameterSetsAndDeletesEmptyFiles) {
    TempDir dir;
    FakeRecordOwner owner;
    owner.base = (dir / "x-Cam").string();
    CRecordCtx ctx;
    // Channel index 1 names its files with the number 2 after the base path.
    ctx.Init(1, &owner);

    auto sps = Nal(0x67, 20), pps = Nal(0x68, 8), idr = Nal(0x65, 3000), p1 = Nal(0x41, 500),
         p2 = Nal(0x41, 400);
    const std::vector<std::uint8_t> pcm(1600, 7);
    // A delta frame and sound before any key frame: nothing is begun.
    EXPECT_TRUE(ctx.WriteFrame(Unit(p1, kFrameDelta, 100)));
    ctx.WriteAudio(pcm.data(), pcm.size(), Unit(p1, kFrameAudio, 100));
    EXPECT_FALSE(std::filesystem::exists(dir / "x-Cam2.avi"));

    ctx.NoteStreamTime(1'000'000);
    // The parameter sets are held and written in one sample together with the IDR that follows
    // them.
    for (auto* u : {&sps, &pps, &idr}) ctx.WriteFrame(Unit(*u, kFrameKey, 100));
    ctx.WriteAudio(pcm.data(), pcm.size(), Unit(p1, kFrameAudio, 100));
    ctx.NoteStreamTime(1'033'333);
    ctx.WriteFrame(Unit(p1, kFrameDelta, 101));
    ctx.NoteStreamTime(1'066'666);
    ctx.WriteFrame(Unit(p2, kFrameDelta, 101));
    // A picture is written when the next one begins (or the file closes).
    EXPECT_EQ(ctx.FramesCounted(), 2);
    // Reset closes the open file, which writes the pending picture and lists the file as finished.
    ctx.Reset();
    ASSERT_EQ(ctx.FinishedFiles().size(), 1u);
    const auto avi = dir / "x-Cam2.avi";
    EXPECT_EQ(ctx.FinishedFiles()[0], avi.string());
    // The first and the last notice both name the file's path without its extension.
    EXPECT_EQ(owner.notices.front(), "1434:" + owner.base + "2");
    EXPECT_EQ(owner.notices.back(), "1435:" + owner.base + "2");

    // Three video samples: parameter sets and IDR in the first, flagged as key frame.
    CAviFile in;
    ASSERT_TRUE(in.Open(avi.string()));
    std::vector<std::uint8_t> buffer(8192);
    std::size_t size = buffer.size();
    ASSERT_TRUE(in.ReadVideo(buffer.data(), size));
    ASSERT_EQ(size, sps.size() + pps.size() + idr.size());
    // In each unit the NAL header byte sits at index 4, after the SPS and PPS for the IDR.
    EXPECT_EQ(buffer[4], 0x67);
    EXPECT_EQ(buffer[sps.size() + pps.size() + 4], 0x65);
    EXPECT_EQ(in.AudioSamples(), 0u);
    in.Close();
    EXPECT_EQ(Probe(avi, "-select_streams a -show_entries stream=codec_name,sample_rate,channels"),
              "pcm_s16le,8000,1\n");
    // ffprobe counts all three pictures as video frames.
    EXPECT_EQ(Probe(avi, "-select_streams v -show_entries stream=nb_frames"), "3\n");

    // A file that received no more than 24 bytes is removed when it is closed.
    owner.base = (dir / "y-Cam").string();
    auto tinySps = Nal(0x67, 6), tinyPps = Nal(0x68, 6), tinyIdr = Nal(0x65, 6);
    for (auto* u : {&tinySps, &tinyPps, &tinyIdr}) ctx.WriteFrame(Unit(*u, kFrameKey, 200));
    // The tiny file exists while it is still open.
    EXPECT_TRUE(std::filesystem::exists(dir / "y-Cam2.avi"));
    ctx.Reset();
    EXPECT_EQ(ctx.FinishedFiles().size(), 1u);
    EXPECT_FALSE(std::filesystem::exists(dir / "y-Cam2.avi"));
    EXPECT_TRUE(std::filesystem::exists(avi));
    // Removing the small file is not counted as a failure.
    EXPECT_EQ(owner.failures, 0);
}

TEST(RecordCtx, SplitBeginsTheNextFileAtAKeyFrameWithoutLosingThePicturesBeforeIt) {
    TempDir dir;
    FakeRecordOwner owner;
    owner.base = (dir / "name-Cam").string();
    CRecordCtx ctx;
    ctx.Init(0, &owner);
    // A file is split once it has passed 10000 bytes.
    ctx.SetSplitBytes(10000);
    // Only the first key frame carries parameter sets; the second file still begins with them.
    auto sps = Nal(0x67, 20), pps = Nal(0x68, 8), idr = Nal(0x65, 6000), p = Nal(0x41, 3000);
    ctx.WriteFrame(Unit(sps, kFrameKey, 1));
    ctx.WriteFrame(Unit(pps, kFrameKey, 1));
    ctx.WriteFrame(Unit(idr, kFrameKey, 1));
    ctx.WriteFrame(Unit(p, kFrameDelta, 1));
    ctx.WriteFrame(Unit(p, kFrameDelta, 1));  // past the split size
    ctx.WriteFrame(Unit(p, kFrameDelta, 2));  // still in the first file: it needs the pictures before it
    ctx.WriteFrame(Unit(idr, kFrameKey, 2));
    ctx.WriteFrame(Unit(p, kFrameDelta, 2));
    ctx.Reset();
    ASSERT_EQ(ctx.FinishedFiles().size(), 2u);
    // The second file of channel index 0 takes the same name with " (2)" appended.
    EXPECT_EQ(ctx.FinishedFiles()[1], (dir / "name-Cam1 (2).avi").string());
    // The NAL unit types of each video sample of a file.
    auto samples = [](const std::string& path) {
        std::vector<std::string> out;
        CAviFile in;
        if (!in.Open(path)) return out;
        std::vector<std::uint8_t> buffer(16384);
        // size is reset before every read because ReadVideo replaces it with the sample's length.
        for (std::size_t size = buffer.size(); in.ReadVideo(buffer.data(), size); size = buffer.size()) {
            out.emplace_back();
            for (const NalUnitView& nal : AnnexBNalUnits(buffer.data(), size))
                out.back() += std::to_string(nal.Type());
        }
        return out;
    };
    // "785" is one sample holding the H.264 NAL types 7, 8 and 5, that is SPS, PPS and IDR, and
    // each "1" is one delta picture. The second file opens with the stored parameter sets ahead of
    // its own IDR.
    EXPECT_EQ(samples(ctx.FinishedFiles()[0]), (std::vector<std::string>{"785", "1", "1", "1"}));
    EXPECT_EQ(samples(ctx.FinishedFiles()[1]), (std::vector<std::string>{"785", "1"}));
}

TEST(AviExportState, OnlyAnAviPathMakesTheRunAnAviExportAndSoundNeedsVideo) {
    CAviExportState state;
    // The extension is matched without regard to case, and BasePath drops it.
    state.Open("/out/trip-Cam.AVI", 60);
    EXPECT_TRUE(state.IsRunning());
    EXPECT_TRUE(state.IsOpen());
    EXPECT_EQ(state.BasePath(), "/out/trip-Cam");
    std::array<CRecordCtx, 8> contexts;
    state.Close(contexts);
    EXPECT_FALSE(state.IsRunning());
    EXPECT_FALSE(state.IsOpen());
    // A .sd path opens the state without making the run an AVI export.
    state.Open("/out/trip.sd", 60);
    EXPECT_FALSE(state.IsRunning());
    EXPECT_TRUE(state.IsOpen());

    // Sound without video is refused, and turning video off later turns sound off too.
    state.SetChannelFlags(2, false, true);
    EXPECT_FALSE(state.ChannelSound(2));
    state.SetChannelFlags(2, true, true);
    EXPECT_TRUE(state.ChannelVideo(2) && state.ChannelSound(2));
    state.SetChannelFlags(2, false, true);
    EXPECT_FALSE(state.ChannelVideo(2) || state.ChannelSound(2));
    state.SetChannelFlags(9, true, true);  // no such channel: ignored
}

}  // namespace
}  // namespace vembra
