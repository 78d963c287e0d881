// verify passes a faithful backup and names the chunk of one that is not; a manifest fails
// once a file it names changed. Real files on disk, the tool run as a user runs it.

#include <gtest/gtest.h>

#include <array>
#include <fstream>
#include <functional>
#include <vector>

#include "storage/CardLayout.h"
#include "support/CliRunner.h"
#include "support/TempDir.h"

namespace vembra {
namespace {

using test::ShellQuote;

// Flips bit 4 of the byte at the offset in place. The get advances the stream, so the write
// position is set again before put. Nothing checks that the offset lies inside the file.
void FlipByte(const std::filesystem::path& file, std::uint64_t offset) {
    std::fstream f(file, std::ios::in | std::ios::out | std::ios::binary);
    f.seekg(static_cast<std::streamoff>(offset));
    const char c = static_cast<char>(f.get() ^ 0x10);
    f.seekp(static_cast<std::streamoff>(offset));
    f.put(c);
}

// Every test starts from a fresh directory holding a 1G card of two channels and copy.sd, its
// backup of row 1. Tests alter copies of copy.sd, so the backup itself stays faithful for the
// comparison runs.
class VerifyCli : public ::testing::Test {
protected:
    void SetUp() override {
        int code = -1;
        cli.Run("mkcard " + Q("card.img") + " --minutes 0.15 --channels 2 --size 1G", &code);
        ASSERT_EQ(code, 0);
        cli.Run("backup " + Q("card.img") + " " + Q("copy.sd") + " --rows 1", &code);
        ASSERT_EQ(code, 0);
    }
    // Quotes a file name inside the runner's directory for use on the shell command line.
    std::string Q(const char* name) const { return ShellQuote((cli.dir / name).string()); }

    test::CliRunner cli;
};

TEST_F(VerifyCli, FaithfulBackupPassesAndEachAlteredChunkIsNamed) {
    int code = -1;
    std::string out = cli.Run("verify " + Q("copy.sd") + " --against " + Q("card.img"), &code);
    EXPECT_EQ(code, 0) << out;
    EXPECT_NE(out.find("verify: OK:"), std::string::npos) << out;
    EXPECT_NE(out.find("identical to"), std::string::npos) << out;

    // Chunk 6 (the 6th of the first slot): one byte of its pictures, one of its data record.
    constexpr std::uint64_t kChunk6 = kFileBlockBase + 5 * kChunkSize;
    // One byte to spoil, whether the backup alone can tell, and the text the comparison with the
    // card must print.
    struct Case {
        const char* name;
        std::uint64_t offset;
        bool seenAlone;  // the backup's own check sees it (the data record's checksum)
        const char* named;
    };
    // A byte 100 into the chunk lies in its pictures, which the data record's checksum does not
    // cover: verify alone still exits 0, and only the comparison finds the byte. A byte 30 into
    // the trailer breaks the checksum, so both runs fail.
    for (const Case& c : {Case{"payload", kChunk6 + 100, false, "chunk 6: 1 byte differs"},
                          Case{"record", kChunk6 + kTrailerOffset + 30, true, "chunk 6"}}) {
        SCOPED_TRACE(c.name);
        const auto copy = cli.dir / (std::string(c.name) + ".sd");
        // copy_file refuses an existing target, so each case needs its own name.
        std::filesystem::copy_file(cli.dir / "copy.sd", copy);
        FlipByte(copy, c.offset);
        out = cli.Run("verify " + ShellQuote(copy.string()), &code);
        EXPECT_EQ(code, c.seenAlone ? 1 : 0) << out;
        if (c.seenAlone) {
            EXPECT_NE(out.find("chunk 6 (file offset 0x2014000): damaged"), std::string::npos) << out;
        }
        // Both altered copies must fail against the card, whatever the backup's own check said.
        out = cli.Run("verify " + ShellQuote(copy.string()) + " --against " + Q("card.img"), &code);
        EXPECT_EQ(code, 1) << out;
        EXPECT_NE(out.find(c.named), std::string::npos) << out;
        EXPECT_NE(out.find("verify: FAILED:"), std::string::npos) << out;
    }
}

// Chunks that are valid records but do not belong where they stand: one of another card (its
// checksum made to match), one moved from the next place.
TEST_F(VerifyCli, ValidChunksOutOfPlaceAreNamed) {
    constexpr std::uint64_t kChunk6 = kFileBlockBase + 5 * kChunkSize;
    struct Case {
        const char* name;
        std::function<void(std::fstream&)> change;
        const char* named;
    };
    // Each change keeps chunk 6 a well-formed record, so only a check of where it belongs can
    // catch it.
    const Case cases[] = {
        {"other_card",
         [](std::fstream& f) {
             std::array<char, kRecordSize> t{};
             f.seekg(static_cast<std::streamoff>(kChunk6 + kTrailerOffset));
             f.read(t.data(), t.size());
             // The same bit of the fourth byte is flipped in both fields, so the XOR checksum
             // still matches and only the card id gives the chunk away.
             t[trailer_off::kCardId + 3] ^= 1;
             t[trailer_off::kChecksum + 3] ^= 1;  // the XOR checksum follows the flipped bit
             f.seekp(static_cast<std::streamoff>(kChunk6 + kTrailerOffset));
             f.write(t.data(), t.size());
         },
         "chunk 6 (file offset 0x2014000): from another card"},
        {"moved",
         [](std::fstream& f) {
             // The whole following chunk, sequence 7, is written over chunk 6, leaving two valid
             // copies of it in a row.
             std::vector<char> next(kChunkSize);
             f.seekg(static_cast<std::streamoff>(kChunk6 + kChunkSize));
             f.read(next.data(), static_cast<std::streamsize>(next.size()));
             f.seekp(static_cast<std::streamoff>(kChunk6));
             f.write(next.data(), static_cast<std::streamsize>(next.size()));
         },
         "chunk 6 (file offset 0x2014000): out of place: a valid chunk of another sequence (sequence 7)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto copy = cli.dir / (std::string(c.name) + ".sd");
        std::filesystem::copy_file(cli.dir / "copy.sd", copy);
        {
            std::fstream f(copy, std::ios::in | std::ios::out | std::ios::binary);
            c.change(f);
        }
        int code = -1;
        const std::string out = cli.Run("verify " + ShellQuote(copy.string()), &code);
        EXPECT_EQ(code, 1) << out;
        EXPECT_NE(out.find(c.named), std::string::npos) << out;
    }
}

TEST_F(VerifyCli, ManifestFailsOnceAFileChangedOrWentMissing) {
    int code = -1;
    const auto folder = cli.dir / "track";
    std::filesystem::create_directory(folder);
    // The gps command writes the track and a two-file SHA256SUMS manifest into the folder.
    cli.Run("gps " + Q("card.img") + " " + ShellQuote(folder.string()) + " --name BUS01234 --gpx", &code);
    ASSERT_EQ(code, 0);
    std::string out = cli.Run("verify " + ShellQuote(folder.string()), &code);
    EXPECT_EQ(code, 0) << out;
    EXPECT_NE(out.find("verify: OK: all 2 files match"), std::string::npos) << out;
    // The same verdict as the outside tool.
    std::string sums;
    EXPECT_EQ(test::RunCommand("cd " + ShellQuote(folder.string()) + " && sha256sum -c SHA256SUMS", &sums),
              0);

    std::filesystem::path gpx;
    // The track's file name is chosen by the tool, so it is found by its extension.
    for (const auto& f : std::filesystem::directory_iterator(folder))
        if (f.path().extension() == ".gpx") gpx = f.path();
    // One appended newline changes the file's hash without changing its name.
    std::ofstream(gpx, std::ios::app) << "\n";
    // verify accepts the manifest file itself as well as its folder.
    out = cli.Run("verify " + ShellQuote((folder / "SHA256SUMS").string()), &code);
    EXPECT_EQ(code, 1) << out;
    EXPECT_NE(out.find(gpx.filename().string() + ": FAILED\n"), std::string::npos) << out;
    EXPECT_NE(out.find("verify: FAILED: 1 of 2 files differ"), std::string::npos) << out;

    std::filesystem::remove(gpx);
    // With the file gone, the JSON status says it could not be opened or read, not merely that it
    // differs.
    out = cli.Run("verify " + ShellQuote(folder.string()) + " --json", &code);
    EXPECT_EQ(code, 1);
    EXPECT_NE(out.find("\"status\": \"FAILED open or read\""), std::string::npos) << out;

    // No manifest at all: cannot open.
    cli.Run("verify " + ShellQuote(cli.dir.Path().string()), &code);
    // An unopenable manifest exits with 3, apart from the 1 of a mismatch.
    EXPECT_EQ(code, 3);
}

}  // namespace
}  // namespace vembra
