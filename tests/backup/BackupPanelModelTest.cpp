// The source and backup panel's logic over a simulator card, driving the real engine.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "PanelCard.h"
#include "backup/BackupPanelModel.h"
#include "engine/IbpApi.h"
#include "platform/HeadlessRenderer.h"
#include "platform/NullSoundDevice.h"
#include "storage/RecordList.h"
#include "support/TempDir.h"

namespace vembra {
namespace {

namespace fs = std::filesystem;
using test::TempDir;

// Sequences of the index entries a backup file holds, as a reader of ".sd" files sees them.
std::vector<std::uint32_t> SequencesIn(const std::string& sd) {
    CStoReader reader;
    CMediumIndex index(reader);
    std::vector<std::uint32_t> out;
    if (index.Load(ClassifySource(sd)) == nullptr) return out;
    for (const ListedEntry& e : index.Entries()) out.push_back(e.entry->Sequence());
    return out;
}

std::vector<std::uint32_t> Sequences(const std::vector<const ListedEntry*>& entries) {
    std::vector<std::uint32_t> out;
    for (const ListedEntry* e : entries) out.push_back(e->entry->Sequence());
    return out;
}

struct Rig {
    Rig() : engine(IbpCreate(&renderers, &sounds)), port(*engine), model(port) {}
    HeadlessRendererFactory renderers;
    NullSoundDeviceFactory sounds;
    std::unique_ptr<CIbpCtrl> engine;
    CEnginePanelPort port;
    CBackupPanelModel model;
};

// Waits for a run and returns how it ended.
BackupResult Finish(CBackupPanelModel& model) {
    model.Wait();
    return model.Result();
}

TEST(BackupPanelModel, CardRowsEventCodesAndFilterCycling) {
    Rig rig;
    ASSERT_TRUE(rig.model.OpenPath(test::PanelCardImage())) << rig.model.OpenError();
    EXPECT_EQ(rig.model.Kind(), kSourceCard);
    EXPECT_GE(rig.model.CardDrive(), 0);
    EXPECT_EQ(rig.model.Address(), "car2://" + std::to_string(rig.model.CardDrive()));
    EXPECT_EQ(rig.model.RecordingChannels(), 2);

    // Three recordings that each start a row; the first one's block is protected by its
    // G-sensor event, so its row carries another event code than "Record Start".
    const auto& rows = rig.model.Rows();
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_NE(rows[0].eventCode, kEventRecordStart);
    EXPECT_EQ(rows[1].eventCode, kEventRecordStart);
    EXPECT_EQ(rows[0].StartText(), "2016-07-15 08:12:00");
    EXPECT_EQ(rows[0].DurationText(), "00:00:0" + std::to_string(rows[0].end - rows[0].start));
    for (std::size_t i = 1; i < rows.size(); ++i) EXPECT_GT(rows[i].start, rows[i - 1].end);

    // Cycling skips empty filters: from "all" to the first code that lists a row.
    const int eventCode = rows[0].eventCode;
    const int first = rig.model.CycleFilter();
    EXPECT_EQ(first, kEventRecordStart);
    EXPECT_EQ(rig.model.Rows().size(), 2u);
    const int second = rig.model.CycleFilter();
    EXPECT_EQ(second, eventCode);
    ASSERT_EQ(rig.model.Rows().size(), 1u);
    EXPECT_EQ(rig.model.Rows()[0].eventCode, eventCode);
    // Back round to "all".
    while (rig.model.Filter() != 0) rig.model.CycleFilter();
    EXPECT_EQ(rig.model.Rows().size(), 3u);
}

TEST(BackupPanelModel, FilterCyclingStopsAfterEightStepsAndNeverReachesSeven) {
    std::vector<int> asked;
    const int f = NextEventFilter(0, [&](int code) {
        asked.push_back(code);
        return true;
    });
    EXPECT_EQ(asked.size(), 8u);
    EXPECT_EQ(f, 1);  // (0 + 8) mod 7
    for (int code : asked) EXPECT_LT(code, 7);
    EXPECT_EQ(NextEventFilter(6, [](int code) { return code != 3; }), 3);
}

TEST(BackupPanelModel, FileNames) {
    const std::int64_t start = 1468570320;  // 2016-07-15 08:12:00 on the recorder's clock
    const std::int64_t now = 1700000000;    // 2023-11-14 22:13:20
    struct Case {
        NamingRule rule;
        BackupFormat format;
        std::int64_t end;
        const char* name;
    } cases[] = {
        {NamingRule::RecordTime, BackupFormat::Raw, start + 3725, "2016-07-15_08-12-00_3725.sd"},
        {NamingRule::RecordTime, BackupFormat::Avi, start + 6, "2016-07-15_08-12-00_6-Cam.avi"},
        {NamingRule::BackupTime, BackupFormat::Raw, start + 6, "2023-11-14_22-13-20.sd"},
        {NamingRule::BackupTime, BackupFormat::Avi, start + 6, "2023-11-14_22-13-20-Cam.avi"},
    };
    for (const Case& c : cases) EXPECT_EQ(BackupFileName(c.rule, c.format, start, c.end, now), c.name);
    std::array<bool, 8> channels{true, false, true};
    EXPECT_EQ(AviChannelFiles("/x/a-Cam.avi", channels),
              (std::vector<std::string>{"/x/a-Cam1.avi", "/x/a-Cam3.avi"}));
}

TEST(BackupPanelModel, PlanChecksTimesSelectionAndNames) {
    Rig rig;
    ASSERT_TRUE(rig.model.OpenPath(test::PanelCardImage()));
    const auto& rows = rig.model.Rows();
    TempDir dir;
    BackupRequest req;
    req.folder = dir.Path().string();
    req.start = rows[0].start;
    req.end = rows[0].end;

    BackupRequest noFolder = req;
    noFolder.folder.clear();
    EXPECT_EQ(rig.model.Plan(noFolder, 0).status, PlanStatus::NoFolder);
    for (auto [s, e] : {std::pair{req.start - 1, req.end}, std::pair{req.end, req.start},
                        std::pair{req.start, req.start}, std::pair{req.start, rows.back().end + 1}}) {
        BackupRequest bad = req;
        bad.start = s;
        bad.end = e;
        EXPECT_EQ(rig.model.Plan(bad, 0).status, PlanStatus::InvalidTime) << s << " " << e;
    }
    // A range inside the gap between two recordings overlaps no entry.
    BackupRequest gap = req;
    gap.start = rows[0].end + 10;
    gap.end = rows[1].start - 10;
    EXPECT_EQ(rig.model.Plan(gap, 0).status, PlanStatus::NothingSelected);

    // Two rows: named after the first one's start and the span to the last one's end.
    BackupRequest two = req;
    two.selectedRows = {2, 0};
    const BackupPlan raw = rig.model.Plan(two, 0);
    ASSERT_EQ(raw.status, PlanStatus::Ok);
    ASSERT_EQ(raw.jobs.size(), 1u);
    EXPECT_EQ(fs::path(raw.path).filename().string(),
              BackupFileName(NamingRule::RecordTime, BackupFormat::Raw, rows[0].start, rows[2].end, 0));
    // Each row brings its entries up to the next listed row's first one.
    std::vector<const ListedEntry*> both = rows[0].entries;
    both.insert(both.end(), rows[2].entries.begin(), rows[2].entries.end());
    EXPECT_EQ(Sequences(raw.jobs[0].entries), Sequences(both));

    // AVI of two rows: one copy per row over the row's own range, named by backup time;
    // the same second must not give two rows the same name.
    two.format = BackupFormat::Avi;
    two.naming = NamingRule::BackupTime;
    const BackupPlan avi = rig.model.Plan(two, 1700000000);
    ASSERT_EQ(avi.jobs.size(), 2u);
    EXPECT_EQ(avi.jobs[0].start, rows[0].start);
    EXPECT_EQ(avi.jobs[1].end, rows[2].end);
    EXPECT_EQ(avi.jobs[1].rangeEntry, rows[2].entries.front());
    EXPECT_EQ(fs::path(avi.jobs[0].path).filename().string(), "2023-11-14_22-13-20-Cam.avi");
    EXPECT_EQ(fs::path(avi.jobs[1].path).filename().string(), "2023-11-14_22-13-20_2-Cam.avi");
}

TEST(BackupPanelModel, RawBackupsOfRowsAndRangeOpenAsBackupFiles) {
    Rig rig;
    ASSERT_TRUE(rig.model.OpenPath(test::PanelCardImage()));
    const std::vector<PanelRow> rows = rig.model.Rows();
    TempDir dir;

    // One row (the pickers over that row), then two rows, then a range inside row 2.
    BackupRequest one;
    one.folder = (dir / "new folder").string();  // created on start
    one.start = rows[1].start;
    one.end = rows[1].end;
    BackupRequest two = one;
    two.selectedRows = {0, 2};
    BackupRequest range = one;
    range.start = rows[2].start + 1;
    range.end = rows[2].start + 2;
    std::vector<const ListedEntry*> e02 = rows[0].entries;
    e02.insert(e02.end(), rows[2].entries.begin(), rows[2].entries.end());

    struct Case {
        const BackupRequest& request;
        std::vector<std::uint32_t> sequences;
    } cases[] = {
        {one, Sequences(rows[1].entries)}, {two, Sequences(e02)}, {range, Sequences(rows[2].entries)}};
    for (const Case& c : cases) {
        const BackupPlan plan = rig.model.Plan(c.request, 0);
        ASSERT_EQ(plan.status, PlanStatus::Ok);
        ASSERT_TRUE(rig.model.Start(plan));
        const BackupResult result = Finish(rig.model);
        ASSERT_EQ(result.state, RunState::Completed) << plan.path;
        EXPECT_EQ(result.written, std::vector<std::string>{plan.path});
        EXPECT_EQ(rig.model.Progress(), 100);
        EXPECT_FALSE(fs::exists(plan.path + ".part"));
        EXPECT_EQ(SequencesIn(plan.path), c.sequences) << plan.path;
    }
    // The card is still the source and lists the same rows.
    EXPECT_EQ(rig.model.Rows().size(), 3u);

    // A second backup of the same name is not written over silently.
    const BackupPlan again = rig.model.Plan(one, 0);
    EXPECT_EQ(again.status, PlanStatus::FilesExist);
    EXPECT_EQ(again.existing, std::vector<std::string>{again.path});
    EXPECT_FALSE(rig.model.Start(again));
    BackupRequest replace = one;
    replace.overwrite = true;
    ASSERT_TRUE(rig.model.Start(rig.model.Plan(replace, 0)));
    EXPECT_EQ(Finish(rig.model).state, RunState::Completed);

    // The backup opens in the panel as a backup file with the row's recording.
    ASSERT_TRUE(rig.model.OpenBackupFile(again.path));
    EXPECT_EQ(rig.model.Kind(), kSourceBackup);
    ASSERT_EQ(rig.model.Rows().size(), 1u);
    EXPECT_EQ(rig.model.Rows()[0].start, rows[1].start);
}

TEST(BackupPanelModel, PerRowFilesAndSearch) {
    Rig rig;
    ASSERT_TRUE(rig.model.OpenBackupFile(test::PanelBackupFile()));
    const std::vector<PanelRow> rows = rig.model.Rows();
    ASSERT_EQ(rows.size(), 3u);
    TempDir dir;
    const BackupPlan plan = rig.model.PlanPerRowFiles((dir / "trip").string(), false);
    ASSERT_EQ(plan.status, PlanStatus::Ok);
    ASSERT_TRUE(rig.model.Start(plan));
    const BackupResult result = Finish(rig.model);
    ASSERT_EQ(result.state, RunState::Completed);
    ASSERT_EQ(result.written.size(), 3u);
    EXPECT_EQ(fs::path(result.written[1]).filename().string(),
              "trip_" + BackupTimeStamp(rows[1].start) + ".sd");
    for (std::size_t r = 0; r < 3; ++r) EXPECT_EQ(SequencesIn(result.written[r]), Sequences(rows[r].entries));

    // Search finds the file whose rows hold a time and leaves it open.
    const auto found = rig.model.Search(dir.Path().string(), rows[2].start + 1);
    ASSERT_TRUE(found);
    EXPECT_EQ(*found, result.written[2]);
    EXPECT_EQ(rig.model.Address(), result.written[2]);
    // A time none holds: the source before the search is open again.
    EXPECT_FALSE(rig.model.Search(dir.Path().string(), rows[0].start - 100));
    EXPECT_EQ(rig.model.Address(), result.written[2]);

    // Paths the backup-file choice refuses without trying.
    EXPECT_FALSE(rig.model.OpenBackupFile(""));
    EXPECT_FALSE(rig.model.OpenBackupFile((dir / "x.SD").string()));
    EXPECT_EQ(rig.model.Address(), result.written[2]);
}

// A port that passes everything to the engine but records and refuses range copies, and can
// pretend a copy runs until it is stopped.
class WatchingPort : public CEnginePanelPort {
public:
    using CEnginePanelPort::CEnginePanelPort;
    bool BackUpRange(const std::string& out, const ListedEntry* entry, int startEvent, std::int64_t start,
                     std::int64_t end) override {
        calls.push_back({out, entry, startEvent, start, end});
        return acceptRange;
    }
    bool CopyRunning() override { return hang ? !stopped : CEnginePanelPort::CopyRunning(); }
    std::string LastExportError() override {
        return exportError.empty() ? CEnginePanelPort::LastExportError() : exportError;
    }
    void Stop() override {
        stopped = true;
        CEnginePanelPort::Stop();
    }
    struct Call {
        std::string out;
        const ListedEntry* entry;
        int startEvent;
        std::int64_t start, end;
    };
    std::vector<Call> calls;
    bool acceptRange = false;
    bool hang = false;
    std::string exportError;  // what the engine says of the export once it ended
    std::atomic<bool> stopped{false};
};

TEST(BackupPanelModel, AviBackupAsksTheEngineForTheRangeCopy) {
    HeadlessRendererFactory renderers;
    NullSoundDeviceFactory sounds;
    std::unique_ptr<CIbpCtrl> engine(IbpCreate(&renderers, &sounds));
    WatchingPort port(*engine);
    CBackupPanelModel model(port);
    ASSERT_TRUE(model.OpenBackupFile(test::PanelBackupFile()));
    const auto& rows = model.Rows();
    TempDir dir;
    BackupRequest req;
    req.folder = dir.Path().string();
    req.format = BackupFormat::Avi;
    req.start = rows[1].start + 1;
    req.end = rows[1].end;
    model.SetChannel(1, false, true);  // sound without picture is not exported
    EXPECT_FALSE(model.ChannelAudio(1));

    const BackupPlan plan = model.Plan(req, 0);
    ASSERT_EQ(plan.status, PlanStatus::Ok);
    // The engine refuses: the run fails at once and nothing is left behind.
    EXPECT_FALSE(model.Start(plan));
    EXPECT_EQ(model.Result().state, RunState::Failed);
    EXPECT_FALSE(model.Busy());
    ASSERT_EQ(port.calls.size(), 1u);
    EXPECT_EQ(port.calls[0].out,
              (dir / (BackupTimeStamp(req.start) + "_" + std::to_string(req.end - req.start) + "-Cam.avi"))
                  .string());
    EXPECT_EQ(port.calls[0].entry, rows[1].entries.front());
    EXPECT_EQ(port.calls[0].startEvent, 0);
    EXPECT_EQ(port.calls[0].start, req.start);
    EXPECT_EQ(port.calls[0].end, req.end);
    EXPECT_TRUE(fs::is_empty(dir.Path()));
}

// The panel's model over a watching port, with the backup file open, planning AVI exports of
// its first two rows into a fresh folder.
struct WatchingRig {
    WatchingRig() : engine(IbpCreate(&renderers, &sounds)), port(*engine), model(port) {
        port.acceptRange = true;
    }
    BackupPlan TwoRowAviPlan() {
        EXPECT_TRUE(model.OpenBackupFile(test::PanelBackupFile()));
        BackupRequest req;
        req.folder = dir.Path().string();
        req.format = BackupFormat::Avi;
        req.selectedRows = {0, 1};
        return model.Plan(req, 0);
    }
    HeadlessRendererFactory renderers;
    NullSoundDeviceFactory sounds;
    std::unique_ptr<CIbpCtrl> engine;
    WatchingPort port;
    CBackupPanelModel model;
    TempDir dir;
};

// An AVI export that the engine ended with an error is a failed backup, never a completed one.
TEST(BackupPanelModel, AviExportThatTheEngineFailedIsReportedAsFailed) {
    WatchingRig rig;
    rig.port.exportError = "writing channel 1 failed";
    const BackupPlan plan = rig.TwoRowAviPlan();
    ASSERT_EQ(plan.status, PlanStatus::Ok);
    CBackupPanelModel& model = rig.model;
    ASSERT_TRUE(model.Start(plan));
    const BackupResult result = Finish(model);
    EXPECT_EQ(result.state, RunState::Failed);
    EXPECT_EQ(result.failedPath, plan.jobs[0].path);
    EXPECT_EQ(result.error, "writing channel 1 failed");
    EXPECT_TRUE(result.written.empty());
    EXPECT_EQ(rig.port.calls.size(), 1u);  // the run ends at the failed file
    EXPECT_EQ(model.Progress(), 0);
}

TEST(BackupPanelModel, CancelStopsTheCopyAndRemovesItsOutput) {
    WatchingRig rig;
    rig.port.hang = true;
    WatchingPort& port = rig.port;
    CBackupPanelModel& model = rig.model;
    const BackupPlan plan = rig.TwoRowAviPlan();
    ASSERT_EQ(plan.jobs.size(), 2u);
    ASSERT_TRUE(model.Start(plan));
    EXPECT_TRUE(model.Busy());
    // What the export had written so far.
    const std::string partial = AviChannelFiles(plan.jobs[0].path, {true})[0];
    std::ofstream(partial) << "half";
    model.Cancel();
    const BackupResult result = Finish(model);
    EXPECT_EQ(result.state, RunState::Cancelled);
    EXPECT_TRUE(port.stopped);
    EXPECT_EQ(port.calls.size(), 1u);  // the second row never started
    EXPECT_FALSE(fs::exists(partial));
    EXPECT_TRUE(result.written.empty());
}

}  // namespace
}  // namespace vembra
