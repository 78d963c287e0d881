// Format, re-format and restore on card image files, judged by the storage code that reads
// cards and by the outside FAT and partition tools.

#include <gtest/gtest.h>

#include <algorithm>

#include "CardPrepSupport.h"
#include "cardprep/CardImage.h"
#include "cardprep/FormatTool.h"
#include "recorder/CardLogin.h"
#include "recorder/ConfigDevice.h"
#include "recorder/ConfigSector.h"
#include "recorder/TimeZoneTable.h"
#include "storage/CardFunctions.h"
#include "storage/DriveTable.h"
#include "storage/MediumIndex.h"
#include "storage/SourceAddress.h"
#include "support/TempDir.h"

namespace vembra::cardprep {
namespace {

using test::Judge;
using test::ShellQuote;
using test::TempDir;

constexpr std::uint64_t kCardSize = 3 * test::kGiB;

// Records every progress value, notice and confirmation request the tool reports. answer is what
// each confirmation returns, and it is true unless a test sets it.
struct Calls {  // what the tool reported through its callbacks
    std::vector<int> progress;
    std::vector<std::string> notices;
    std::vector<ConfirmKind> asked;
    bool answer = true;
    // The lambdas capture this, so the Calls object must outlive the tool that holds the
    // callbacks. The fourth callback is left empty.
    FormatCallbacks Callbacks() {
        return {[this](int p) { progress.push_back(p); },
                [this](ConfirmKind k, const std::string&) {
                    asked.push_back(k);
                    return answer;
                },
                [this](const std::string& t) { notices.push_back(t); },
                {}};
    }
};

// Turns copyPlayer off on every call, so these tests never copy player files next to the image.
FormatResult Format(const std::filesystem::path& image, Calls& run, FormatOptions o = {}) {
    o.copyPlayer = false;
    return CFormatTool(image.string(), o, run.Callbacks()).Format();
}

// Reads the configuration sector back through the recorder's own device and reader, using the
// system time zone table.
recorder::SectorReadResult Sector(const std::filesystem::path& image) {
    recorder::CCardConfigDevice device{image};
    return recorder::ReadConfigSector(device, recorder::CTimeZoneTable::FromSystem());
}

TEST(FormatTool, FormatLaysOutACardTheStorageCodeReads) {
    TempDir dir;
    const auto image = test::SparseImage(dir, "card.img", kCardSize);
    Calls run;
    // On a blank image this is the first format, so the tool asks only the Destroy confirmation
    // and issues card id 10000.
    const FormatResult r = Format(image, run);
    ASSERT_EQ(r.outcome, FormatOutcome::Done) << r.message;
    EXPECT_EQ(r.message, kFormatFinished);
    EXPECT_EQ(r.cardId, 10000u);
    EXPECT_EQ(run.asked, std::vector<ConfirmKind>{ConfirmKind::Destroy});

    // Progress: from 0 through 5 and 20 x 0.9 up to 100, never backwards.
    ASSERT_FALSE(run.progress.empty());
    EXPECT_EQ(run.progress.front(), 0);
    EXPECT_EQ(run.progress.back(), 100);
    for (int v : {5, 18, 89})
        EXPECT_NE(std::find(run.progress.begin(), run.progress.end(), v), run.progress.end()) << v;
    // Only the reports after the first are required to be non-decreasing.
    EXPECT_TRUE(std::is_sorted(run.progress.begin() + 1, run.progress.end()));

    // The first MiB is the card image's partition table; its volume is a clean FAT32.
    const auto sector0 = test::ReadBytes(image, 0, 512);
    // Bytes 446 to 511 of sector 0 are the MBR partition table and its signature, and they must
    // match the card image's.
    EXPECT_TRUE(std::equal(sector0.begin() + 446, sector0.end(), CardImage().begin() + 446));
    std::string out;
    ASSERT_EQ(Judge("sfdisk --dump " + ShellQuote(image.string()), &out), 0) << out;
    // The card's partition starts at sector 62 and holds 166346 sectors; fsck.fat checks a copy of
    // just that range.
    EXPECT_NE(out.find("start=          62, size=      166346, type=b"), std::string::npos) << out;
    const auto part = test::ExtractPartition(image, 62, 166346, dir / "part.img");
    EXPECT_EQ(Judge("fsck.fat -n " + ShellQuote(part.string()), &out), 0) << out;
    // 31744 is 62 × 512, the partition's byte offset in the form mtools takes after @@.
    EXPECT_EQ(Judge("mdir -i " + ShellQuote(image.string() + "@@31744") + " ::", &out), 0) << out;
    EXPECT_NE(out.find("No files"), std::string::npos) << out;

    // Header pair, empty index tables and configuration sector read back through storage.
    CStoReader reader;
    ASSERT_TRUE(reader.OpenFile(image.string(), StoAccess::Read));
    CardHeader header;
    ASSERT_EQ(ReadCardHeader(reader, header), HeaderStatus::Ok);
    EXPECT_EQ(header.CardId(), 10000u);
    // The header's block count must match the one derived from the image size.
    EXPECT_EQ(header.BlockCount(), BlockCountForDiskSize(kCardSize));
    EXPECT_TRUE(RecorderTimeToSeconds(header.FormatTime()).has_value());
    const int drive = CDriveTable::Instance().Attach(image.string());
    ASSERT_GE(drive, 0);
    CStoReader medium;
    CMediumIndex index(medium);
    // The image is attached as a drive so the index can open it by its car2 address. An empty card
    // loads no recording and reports NoRecordings.
    EXPECT_EQ(index.Load(ClassifySource("car2://" + std::to_string(drive))), nullptr);
    EXPECT_EQ(index.Result().status, IndexStatus::NoRecordings) << index.Result().detail;
    // The medium is closed before its drive is detached.
    medium.Close();
    CDriveTable::Instance().Detach(drive);
    const auto sector = Sector(image);
    EXPECT_TRUE(sector.valid);
    EXPECT_EQ(sector.sector.CardId(), 10000u);
}

TEST(FormatTool, ReformatKeepsTheConfigurationAndRaisesTheCardIdByFive) {
    TempDir dir;
    const auto image = test::SparseImage(dir, "card.img", kCardSize);
    Calls first;
    ASSERT_EQ(Format(image, first).outcome, FormatOutcome::Done);
    // The recorder's settings on the card, and a recording in data block 0 and its entry.
    recorder::CConfigSector s = Sector(image).sector;
    s.SetInt(recorder::sec::kFrontFrameRate, 25);
    s.SetText(recorder::sec::kPlate, recorder::sec::kPlateBytes, "AB123");
    recorder::CCardConfigDevice device{image};
    ASSERT_TRUE(recorder::WriteConfigSector(device, s));
    // kCardBlockBase is the byte offset of data block 0.
    test::WriteFileAt(image, kCardBlockBase, std::vector<std::uint8_t>(4096, 0x5A));

    // Both passes reformat the same card, so the id rises by five each time: 10000, then 10005,
    // then 10010.
    for (bool fat32 : {false, true}) {
        Calls run;
        FormatOptions o;
        o.fat32 = fat32;
        const FormatResult r = Format(image, run, o);
        ASSERT_EQ(r.outcome, FormatOutcome::Done) << r.message;
        EXPECT_EQ(r.cardId, fat32 ? 10010u : 10005u);
        const auto after = Sector(image);
        ASSERT_TRUE(after.valid);
        EXPECT_EQ(after.sector.CardId(), r.cardId);
        EXPECT_EQ(after.sector.Int(recorder::sec::kFrontFrameRate), 25);
        EXPECT_EQ(after.sector.Text(recorder::sec::kPlate, recorder::sec::kPlateBytes), "AB123");
        // Data block 0 was cleared with the raw area.
        const auto block0 = test::ReadBytes(image, kCardBlockBase, 4096);
        EXPECT_TRUE(std::all_of(block0.begin(), block0.end(), [](std::uint8_t b) { return b == 0; }));
    }
}

TEST(FormatTool, RefusalsWriteNothing) {
    TempDir dir;
    // Too small for more than 128 data blocks.
    const auto small = test::SparseImage(dir, "small.img", MinimumCardBytes() - kBlockSize);
    Calls run;
    FormatResult r = Format(small, run);
    EXPECT_EQ(r.outcome, FormatOutcome::Refused);
    // rfind(prefix, 0) == 0 means the message starts with kTooLowSpace, which may be followed by
    // details.
    EXPECT_EQ(r.message.rfind(kTooLowSpace, 0), 0u) << r.message;
    EXPECT_TRUE(run.asked.empty());
    // The size is unchanged, so the refused call neither wrote to nor grew the file.
    EXPECT_EQ(std::filesystem::file_size(small), MinimumCardBytes() - kBlockSize);

    // No confirmation: nothing is written.
    const auto image = test::SparseImage(dir, "card.img", kCardSize);
    Calls no;
    no.answer = false;
    r = Format(image, no);
    EXPECT_EQ(r.outcome, FormatOutcome::Cancelled);
    const auto zero = test::ReadBytes(image, 0, 512);
    // Declining the Destroy confirmation leaves the first sector as the zeros of a new sparse
    // file.
    EXPECT_TRUE(std::all_of(zero.begin(), zero.end(), [](std::uint8_t b) { return b == 0; }));

    // A missing target is not created.
    r = Format(dir / "absent.img", run);
    EXPECT_EQ(r.outcome, FormatOutcome::Refused);
    EXPECT_FALSE(std::filesystem::exists(dir / "absent.img"));

    // A card protected by an account needs it.
    ASSERT_EQ(Format(image, run).outcome, FormatOutcome::Done);
    recorder::CConfigSector s = Sector(image).sector;
    s.SetText(recorder::sec::kUser1, 16, "boss");
    s.SetText(recorder::sec::kPassword1, 16, "secret");
    recorder::CCardConfigDevice device{image};
    ASSERT_TRUE(recorder::WriteConfigSector(device, s));
    Calls locked;
    // Without user and password in the options, the protected card is refused with the login
    // message.
    r = Format(image, locked);
    EXPECT_EQ(r.outcome, FormatOutcome::Refused);
    EXPECT_EQ(r.message, recorder::kLoginRefusedMessage);
    FormatOptions login;
    login.user = "boss";
    login.password = "secret";
    EXPECT_EQ(Format(image, locked, login).outcome, FormatOutcome::Done);
}

TEST(FormatTool, ImageCheckLeavesAPreparedCardAlone) {
    TempDir dir;
    const auto image = test::SparseImage(dir, "card.img", kCardSize);
    // A card without the image: writing it needs the force confirmation.
    Calls refuse;
    refuse.answer = false;
    CFormatTool declined(image.string(), {}, refuse.Callbacks());
    // A card without the image asks ForceImage, and declining fails with kForceFormat as the
    // error.
    EXPECT_FALSE(declined.WriteCardImage(true));
    EXPECT_EQ(declined.Error(), kForceFormat);
    EXPECT_EQ(refuse.asked, std::vector<ConfirmKind>{ConfirmKind::ForceImage});
    int fd = ::open(image.c_str(), O_RDONLY);
    // lseek with SEEK_DATA fails on a file made only of holes, so nothing was written.
    EXPECT_LT(::lseek(fd, 0, SEEK_DATA), 0);
    ::close(fd);

    Calls force;
    CFormatTool forced(image.string(), {}, force.Callbacks());
    ASSERT_TRUE(forced.WriteCardImage(true)) << forced.Error();
    // Forcing writes the card image over the first kImageSize bytes.
    EXPECT_EQ(test::ReadBytes(image, 0, kImageSize), CardImage());

    // Now it carries the image: the check succeeds without asking or writing.
    test::WriteFileAt(image, 62ull * 512, std::vector<std::uint8_t>(512, 0x77));
    Calls again;
    CFormatTool check(image.string(), {}, again.Callbacks());
    EXPECT_TRUE(check.WriteCardImage(true));
    EXPECT_TRUE(again.asked.empty());
    // The 0x77 byte is still there, so the check wrote nothing.
    EXPECT_EQ(test::ReadBytes(image, 62ull * 512, 1)[0], 0x77);
}

TEST(FormatTool, DryRunReportsEveryWriteAndMakesNone) {
    TempDir dir;
    const auto image = test::SparseImage(dir, "card.img", kCardSize);
    Calls run;
    FormatOptions o;
    o.dryRun = true;
    o.fat32 = true;
    const FormatResult r = Format(image, run, o);
    ASSERT_EQ(r.outcome, FormatOutcome::Done) << r.message;
    std::string all;
    for (const auto& n : run.notices) all += n + "\n";
    // Each step of a full format must appear in the notices, even though none of the writes is
    // made.
    for (const char* what : {"card image", "mkfs.fat", "card header A", "0x6100000", "index table A",
                             "index table B", "configuration sector", "card header B"})
        EXPECT_NE(all.find(what), std::string::npos) << what << " missing from\n" << all;
    // Still a file of holes only: nothing was written.
    const int fd = ::open(image.c_str(), O_RDONLY);
    EXPECT_LT(::lseek(fd, 0, SEEK_DATA), 0);
    ::close(fd);
}

TEST(FormatTool, RestoreLeavesOneFat32FileSystemOverTheWholeImage) {
    TempDir dir;
    const auto image = test::SparseImage(dir, "card.img", kCardSize);
    Calls format;
    ASSERT_EQ(Format(image, format).outcome, FormatOutcome::Done);
    Calls run;
    FormatOptions o;
    // Restore runs on an image that has just been formatted as a card.
    const FormatResult r = CFormatTool(image.string(), o, run.Callbacks()).Restore();
    ASSERT_EQ(r.outcome, FormatOutcome::Done) << r.message;
    EXPECT_EQ(r.message, kRestoreCompleted);
    EXPECT_EQ(run.progress.back(), 100);
    EXPECT_NE(std::find(run.progress.begin(), run.progress.end(), 80), run.progress.end());
    EXPECT_TRUE(std::is_sorted(run.progress.begin() + 1, run.progress.end()));

    std::string out;
    ASSERT_EQ(Judge("sfdisk --dump " + ShellQuote(image.string()), &out), 0) << out;
    // The single partition runs from sector 63 to the end of the image.
    const std::uint64_t sectors = kCardSize / 512 - 63;
    EXPECT_NE(out.find("start=          63, size=     " + std::to_string(sectors) + ", type=c, bootable"),
              std::string::npos)
        << out;
    const auto part = test::ExtractPartition(image, 63, sectors, dir / "part.img");
    EXPECT_EQ(Judge("fsck.fat -n " + ShellQuote(part.string()), &out), 0) << out;
    // 32256 is 63 × 512, the byte offset of the restored partition.
    EXPECT_EQ(Judge("mdir -i " + ShellQuote(image.string() + "@@32256") + " ::", &out), 0) << out;
    // No trace of the card is left.
    CStoReader reader;
    ASSERT_TRUE(reader.OpenFile(image.string(), StoAccess::Read));
    CardHeader header;
    // The card header no longer reads as Ok, and the image keeps its full size.
    EXPECT_NE(ReadCardHeader(reader, header), HeaderStatus::Ok);
    EXPECT_EQ(std::filesystem::file_size(image), kCardSize);
}

TEST(FormatTool, CopyPlayerIntoMovira) {
    TempDir dir;
    const auto exe = dir.WriteFile("bin/vembra2-player", "player");
    const auto cli = dir.WriteFile("bin/vembra2", "cli");
    const auto unins = dir.WriteFile("bin/unins000.dat", "x");
    dir.WriteFile("bin/Language/English.ini", "[Language]\n");
    // An older vembra2 already on the card must be overwritten by the new one.
    dir.WriteFile("card/Movira/vembra2", "old");
    std::filesystem::path folder;
    std::string error;
    // unins000.dat is in the list handed over, but it must not reach the card.
    ASSERT_TRUE(CopyPlayer(dir / "card", {exe, cli, unins}, dir / "bin/Language", folder, error)) << error;
    EXPECT_EQ(folder, dir / "card/Movira");
    EXPECT_EQ(test::ReadFile(folder / "vembra2-player"), "player");
    EXPECT_EQ(test::ReadFile(folder / "vembra2"), "cli");
    EXPECT_FALSE(std::filesystem::exists(folder / "unins000.dat"));
    EXPECT_EQ(test::ReadFile(folder / "Language/English.ini"), "[Language]\n");

    // A card root where the folder cannot be made.
    dir.WriteFile("blocked/Movira", "a file in the way");
    // A plain file named Movira stops the folder from being created. The error names the folder
    // path with a trailing slash.
    EXPECT_FALSE(CopyPlayer(dir / "blocked", {exe}, {}, folder, error));
    EXPECT_EQ(error, "Cannot Create Directory: " + (dir / "blocked/Movira/").string());

    // Found beside the running binary.
    std::vector<std::filesystem::path> files;
    std::filesystem::path lang;
    // Searching the bin folder finds the player and the tool in this order, leaves out
    // unins000.dat, and returns the Language folder.
    FindPlayerFiles(dir / "bin", files, lang);
    EXPECT_EQ(files, (std::vector<std::filesystem::path>{exe, cli}));
    EXPECT_EQ(lang, dir / "bin/Language");
}

TEST(FormatTool, MakeCardImage) {
    TempDir dir;
    Calls run;
    // A new image gets the full size and a first format with card id 10000.
    FormatResult r = MakeCardImage(dir / "new.img", kCardSize, false, run.Callbacks());
    ASSERT_EQ(r.outcome, FormatOutcome::Done) << r.message;
    EXPECT_EQ(r.cardId, 10000u);
    EXPECT_EQ(std::filesystem::file_size(dir / "new.img"), kCardSize);
    EXPECT_TRUE(Sector(dir / "new.img").valid);
    // Never over an existing file; never a card too small.
    EXPECT_EQ(MakeCardImage(dir / "new.img", kCardSize, false, run.Callbacks()).outcome,
              FormatOutcome::Refused);
    // A size that is too small is refused before the file is created.
    r = MakeCardImage(dir / "small.img", 2 * test::kGiB, false, run.Callbacks());
    EXPECT_EQ(r.outcome, FormatOutcome::Refused);
    EXPECT_EQ(r.message.rfind(kTooLowSpace, 0), 0u);
    EXPECT_FALSE(std::filesystem::exists(dir / "small.img"));
}

}  // namespace
}  // namespace vembra::cardprep
