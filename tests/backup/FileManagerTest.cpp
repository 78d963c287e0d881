// The file manager's rules and the file pad's search over a simulator card, driving the real
// engine: per-span backups checked against the card, the automatic mode, deletion by age.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "PanelCard.h"
#include "backup/BackupVerify.h"
#include "backup/FileManagerModel.h"
#include "backup/FilePadSearch.h"
#include "engine/IbpApi.h"
#include "platform/HeadlessRenderer.h"
#include "platform/NullSoundDevice.h"
#include "storage/CivilTime.h"
#include "support/TempDir.h"

namespace vembra {
namespace {

namespace fs = std::filesystem;
using test::TempDir;

struct Rig {
    Rig() : engine(IbpCreate(&renderers, &sounds)), port(*engine), panel(port), manager(panel) {}
    HeadlessRendererFactory renderers;
    NullSoundDeviceFactory sounds;
    std::unique_ptr<CIbpCtrl> engine;
    CEnginePanelPort port;
    CBackupPanelModel panel;
    CFileManagerModel manager;
};

std::int64_t Day(int y, int m, int d) {
    return *UtcSeconds(y, m, d, 0, 0, 0);
}

std::vector<std::string> Names(const std::vector<std::string>& paths) {
    std::vector<std::string> out;
    for (const auto& p : paths) out.push_back(fs::path(p).filename().string());
    return out;
}

void Overwrite(const std::string& path, std::uint64_t offset, const std::string& bytes) {
    std::fstream f(path, std::ios::in | std::ios::out | std::ios::binary);
    f.seekp(static_cast<std::streamoff>(offset));
    f.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

TEST(FilePad, NameDatesAndWholeDaySearch) {
    const struct {
        const char* name;
        std::int64_t date;
    } cases[] = {
        {"_2016-07-15_08-12-00.sd", Day(2016, 7, 15)},
        {"trip_2016-7-5_23-59-59.sd", Day(2016, 7, 5)},
        {"2016-07-15.sd", 0},  // no second part
        {"x_2016-07.sd", 0},   // fewer than three numbers
        {"x_ab-07-15_1.sd", 0},
    };
    for (const auto& c : cases) EXPECT_EQ(NameDate(c.name), c.date) << c.name;

    TempDir dir;
    for (const char* f :
         {"car/_2016-07-14_23-59-59.sd", "car/_2016-07-15_00-00-00.sd", "car/_2016-07-15_23-59-59.sd",
          "car/_2016-07-16_00-00-00.sd", "car/_2016-07-15_10-00-00.idx", "car/nodate.sd", "other/x.sd"})
        dir.WriteFile(f, "x");
    EXPECT_EQ(VehicleFolders(dir.Path().string()), (std::vector<std::string>{"car", "other"}));
    // The end day equal to the begin day covers that whole day and nothing of the next.
    const PadRange day = MakePadRange(Day(2016, 7, 15) + 3600, Day(2016, 7, 15));
    EXPECT_EQ(Names(FilePadFiles((dir / "car").string(), day)),
              (std::vector<std::string>{"_2016-07-15_00-00-00.sd", "_2016-07-15_23-59-59.sd"}));
    EXPECT_EQ(FilePadFiles((dir / "car").string(), MakePadRange(Day(2016, 7, 14), Day(2016, 7, 16))).size(),
              4u);
}

TEST(FileManager, CarFolderNames) {
    const std::pair<const char*, const char*> cases[] = {
        {"", "CarInfor"},       {"   ", "CarInfor"},        {"..", "CarInfor"},     {".", "CarInfor"},
        {" AB-123 ", "AB-123"}, {"../../etc", ".._.._etc"}, {"a\\b/c\n", "a_b_c_"},
    };
    for (const auto& [in, out] : cases) EXPECT_EQ(CarFolderName(in), out) << in;
}

// Every span of the card becomes a file in "<folder>/CarInfor/", each checked against the
// card and listed in a manifest that sha256sum accepts; a second run copies nothing again.
TEST(FileManager, BackupIntoCarInforCheckedAgainstTheCard) {
    Rig rig;
    TempDir dir;
    rig.manager.SetFolder(dir.Path().string());
    const int drive = CDriveTable::Instance().Attach(test::PanelCardImage());
    ASSERT_GE(drive, 0);
    const std::string empty;
    ASSERT_TRUE(rig.manager.Backup(drive, &empty)) << rig.manager.Report().error;
    EXPECT_EQ(rig.manager.Mode(), FileManagerMode::BackingUp);
    rig.manager.Wait();
    FileManagerReport report = rig.manager.Report();
    ASSERT_EQ(report.state, RunState::Completed) << report.error;
    EXPECT_EQ(rig.manager.Status(), "finished");
    EXPECT_EQ(rig.manager.Progress(), 100);
    EXPECT_EQ(rig.manager.Mode(), FileManagerMode::Automatic);
    EXPECT_EQ(report.folder, (dir / "CarInfor").string());
    ASSERT_EQ(report.files.size(), 3u);
    for (const CheckedFile& f : report.files) {
        EXPECT_TRUE(f.copied && f.ok) << f.path << ": " << f.error;
        EXPECT_EQ(fs::path(f.path).parent_path(), dir / "CarInfor");
        EXPECT_GT(NameDate(fs::path(f.path).filename().string()), 0);
    }
    std::string out;
    EXPECT_EQ(
        test::RunCommand(
            "cd " + test::ShellQuote((dir / "CarInfor").string()) + " && sha256sum -c SHA256SUMS", &out),
        0)
        << out;

    ASSERT_TRUE(rig.manager.Backup(drive, &empty));
    rig.manager.Wait();
    report = rig.manager.Report();
    EXPECT_EQ(report.state, RunState::Completed) << report.error;
    for (const CheckedFile& f : report.files) EXPECT_TRUE(!f.copied && f.ok) << f.path;

    // The check catches a copy that differs from the card and one that lost a valid chunk.
    const std::string sd = report.files[0].path;
    const std::string kept = test::ReadFile(sd);
    const struct {
        std::string bytes;
        const char* error;
    } faults[] = {
        {std::string(1, static_cast<char>(kept[kFileBlockBase + 64] ^ 0x5A)), "differs from the source"},
        {std::string(kChunkSize, '\0'), "missing from the copy"}};
    for (const auto& fault : faults) {
        Overwrite(sd, kFileBlockBase + (fault.bytes.size() == 1 ? 64 : 0), fault.bytes);
        const BackupCheck check = VerifyBackup(sd, report.source);
        EXPECT_FALSE(check.ok);
        EXPECT_NE(check.error.find(fault.error), std::string::npos) << check.error;
        Overwrite(sd, 0, kept);
    }
    EXPECT_TRUE(VerifyBackup(sd, report.source).ok);
    CDriveTable::Instance().Detach(drive);
}

// A card image attached while the manager watches is backed up without a click; a stopped
// manager leaves a new card alone.
TEST(FileManager, AutomaticBackupOfAnAttachedCard) {
    Rig rig;
    TempDir dir;
    const std::string image = (dir / "inserted.img").string();
    std::string out;
    ASSERT_EQ(test::RunCommand("cp --sparse=always " + test::ShellQuote(test::PanelCardImage()) + " " +
                                   test::ShellQuote(image),
                               &out),
              0);
    const std::string folder = (dir / "backups").string();
    rig.manager.SetFolder(folder);
    rig.manager.OnDrivesChanged(CDriveTable::Instance().Drives());
    EXPECT_FALSE(rig.manager.Poll());  // what was there at the first look is not new

    const int drive = CDriveTable::Instance().Attach(image);
    ASSERT_GE(drive, 0);
    rig.manager.Stop();
    rig.manager.OnDrivesChanged(CDriveTable::Instance().Drives());
    EXPECT_EQ(rig.manager.Waiting(), 0u);
    rig.manager.SetAutomatic();
    EXPECT_FALSE(rig.manager.Poll());

    CDriveTable::Instance().Detach(drive);
    rig.manager.OnDrivesChanged(CDriveTable::Instance().Drives());
    ASSERT_GE(CDriveTable::Instance().Attach(image), 0);
    rig.manager.OnDrivesChanged(CDriveTable::Instance().Drives());
    EXPECT_EQ(rig.manager.Waiting(), 1u);
    ASSERT_TRUE(rig.manager.Poll()) << rig.manager.Report().error;
    rig.manager.Wait();
    const FileManagerReport report = rig.manager.Report();
    ASSERT_EQ(report.state, RunState::Completed) << report.error;
    ASSERT_EQ(report.files.size(), 3u);
    for (const CheckedFile& f : report.files) EXPECT_TRUE(f.copied && f.ok) << f.path << ": " << f.error;
    EXPECT_EQ(fs::path(report.folder).parent_path(), fs::path(folder));
    EXPECT_EQ(rig.manager.Waiting(), 0u);
    for (const DriveInfo& d : CDriveTable::Instance().Drives())
        if (d.path == image) CDriveTable::Instance().Detach(d.number);
}

// Deletion removes exactly the backups dated before the cut-off below the folder, and never
// what a link inside it points to.
TEST(FileManager, DeletionByAgeLeavesLinksAndNewerFilesAlone) {
    TempDir dir;
    const fs::path root = dir / "backups";
    const fs::path outside = dir / "outside";
    for (const char* f : {"backups/car/_2016-07-14_08-00-00.sd", "backups/car/_2016-07-15_08-00-00.sd",
                          "backups/car/_2016-07-16_08-00-00.sd", "backups/car/notes_2016-07-01_1.txt",
                          "backups/old.sd", "outside/_2016-01-01_00-00-00.sd", "outside/target.sd"})
        dir.WriteFile(f, "x");
    // A file without a date in its name counts by its modification time.
    fs::last_write_time(root / "old.sd",
                        fs::file_time_type::clock::now() - std::chrono::hours(24 * 365 * 20));
    fs::create_directory_symlink(outside, root / "linked");
    fs::create_symlink(outside / "target.sd", root / "car" / "_2016-01-01_00-00-00.sd");
    dir.WriteFile("backups/car/SHA256SUMS", std::string(64, 'a') + "  _2016-07-14_08-00-00.sd\n" +
                                                std::string(64, 'b') + "  _2016-07-16_08-00-00.sd\n");

    const DeletionPlan plan = PlanDeletion(root.string(), Day(2016, 7, 15));
    EXPECT_EQ(plan.files, (std::vector<std::string>{(root / "car/_2016-07-14_08-00-00.sd").string(),
                                                    (root / "old.sd").string()}));
    EXPECT_EQ(plan.links.size(), 2u);

    // A plan naming a path through a link out of the folder is refused when it is carried out.
    DeletionPlan forged = plan;
    forged.files.push_back((root / "linked/_2016-01-01_00-00-00.sd").string());
    EXPECT_EQ(DeleteBackups(root.string(), forged), plan.files);
    for (const auto& f : plan.files) EXPECT_FALSE(fs::exists(f));
    for (const char* f :
         {"car/_2016-07-15_08-00-00.sd", "car/_2016-07-16_08-00-00.sd", "car/notes_2016-07-01_1.txt"})
        EXPECT_TRUE(fs::exists(root / f)) << f;
    EXPECT_TRUE(fs::exists(outside / "_2016-01-01_00-00-00.sd"));
    EXPECT_TRUE(fs::exists(outside / "target.sd"));
    EXPECT_TRUE(fs::is_symlink(root / "car" / "_2016-01-01_00-00-00.sd"));
    EXPECT_EQ(test::ReadFile(root / "car/SHA256SUMS"), std::string(64, 'b') + "  _2016-07-16_08-00-00.sd\n");
}

}  // namespace
}  // namespace vembra
