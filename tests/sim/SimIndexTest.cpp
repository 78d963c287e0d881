// Every scenario read back through the player's own index loader and record list: the
// entries a recorder's card should show, including the rebuilt ones.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "sim/CardWriter.h"
#include "sim/SimScenario.h"
#include "storage/CardFunctions.h"
#include "storage/DriveTable.h"
#include "storage/MediumIndex.h"
#include "storage/RecordList.h"
#include "storage/StoReader.h"
#include "support/TempDir.h"

namespace vembra::sim {
namespace {

namespace fs = std::filesystem;

// Parallel vectors with one element per listed index entry, plus the simulator's totals and the
// event name of each record-list row.
struct Loaded {
    SimTotals totals;
    std::vector<std::uint32_t> sequences;
    std::vector<std::uint32_t> first, last;
    std::vector<std::uint8_t> rebuilt, classes;
    std::vector<std::string> rows;  // event name of each row
};

// Writes a scenario to a medium of the given kind, then reads it back through the player's index
// loader and record list.
Loaded MakeAndLoad(const test::TempDir& dir, const std::string& scenario, MediumKind kind,
                   const std::string& name, int channels = 1) {
    PlanRequest request;
    request.scenario = scenario;
    request.channels = channels;
    request.kind = kind;
    // basic is cut to 0.1 minutes. Every scenario but wrap gets a 1 GiB card, and wrap keeps the
    // size its plan chooses.
    if (scenario == "basic") request.minutes = 0.1;
    if (scenario != "wrap") request.cardBytes = 1ull << 30;
    const CardPlan plan = MakePlan(request);
    const fs::path path = dir / name;
    Loaded out;
    {
        // The block ends the writer and recorder after Finish and after the totals are copied out,
        // before the medium is opened for reading.
        CCardWriter writer(path, plan.writer);
        CRecorderSim recorder(plan.sim);
        recorder.Record(plan.recordings, writer);
        writer.Finish();
        out.totals = recorder.Totals();
    }

    int drive = -1;
    std::string address = path.string();
    if (kind == MediumKind::Card) {
        drive = CDriveTable::Instance().Attach(path.string());
        EXPECT_GE(drive, 0);
        address = "car2://" + std::to_string(drive);
        // The player's own card functions accept both header copies and the configuration sector.
        CardHeader header;
        EXPECT_TRUE(ReadCardHeader(drive, header));
        EXPECT_EQ(header.CardId(), plan.writer.cardId);
        RawRecord sector;
        ConfigSectorCheck check;
        ReadConfigSector(drive, sector, &check);
        EXPECT_TRUE(check.Valid() && check.innerOk);
        // The configuration says what the recorder records at.
        EXPECT_EQ(ReadBe32(sector.data() + config_off::kFrameRate), static_cast<std::uint32_t>(plan.sim.fps));
    }
    CStoReader reader;
    CMediumIndex index(reader);
    // Load returns the first listed entry, or null with the reason in Result().detail.
    const ListedEntry* first = index.Load(ClassifySource(address));
    EXPECT_NE(first, nullptr) << scenario << ": " << index.Result().detail;
    for (const ListedEntry& e : index.Entries()) {
        out.sequences.push_back(e.entry->Sequence());
        out.first.push_back(e.entry->FirstChunk());
        out.last.push_back(e.entry->LastChunk());
        out.rebuilt.push_back(e.entry->Rebuilt());
        out.classes.push_back(e.entry->Class());
    }
    for (const RecordRow& row : BuildRecordList(index)) out.rows.emplace_back(row.eventName);
    // The reader is closed before its drive is detached.
    reader.Close();
    if (drive >= 0) CDriveTable::Instance().Detach(drive);
    return out;
}

using Rows = std::vector<std::string>;
// Row name of a plain recording.
const std::string kStart = "Record Start";

TEST(SimIndex, ScenariosLoadWithTheirEntriesAndRows) {
    struct Case {
        const char* scenario;
        std::vector<std::uint32_t> sequences;
        std::vector<std::uint8_t> classes;
        Rows rows;
    };
    // Class 1 is a G-sensor entry and class 2 a push-button entry. An alarm stays class 0 but gets
    // its own row name.
    const std::vector<Case> cases = {
        {"basic", {1}, {0}, {kStart}},
        {"day", {1, 2, 3}, {0, 0, 0}, {kStart, kStart, kStart}},
        {"midnight", {1, 2}, {0, 0}, {kStart, kStart}},
        {"gaps", {1, 2, 3, 4}, {0, 0, 0, 0}, {kStart, kStart, kStart, kStart}},
        {"gsensor", {1}, {1}, {"G Sensor By Not Overwrite"}},
        {"button", {1}, {2}, {"Push Button By Not Overwrite"}},
        {"alarm", {1}, {0}, {"Alarm Event"}},
        // The damaged entry of table A is skipped; its block is not listed.
        {"corrupt", {1, 3}, {0, 0}, {kStart, kStart}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.scenario);
        test::TempDir dir;
        const Loaded loaded = MakeAndLoad(dir, c.scenario, MediumKind::Card, "card.img");
        EXPECT_EQ(loaded.sequences, c.sequences);
        EXPECT_EQ(loaded.classes, c.classes);
        EXPECT_EQ(loaded.rows, c.rows);
        // The last entry ends at the last sequence the simulator wrote.
        EXPECT_EQ(loaded.last.back(), loaded.totals.lastSequence);
        // Entries come in chunk order and never overlap.
        for (std::size_t i = 1; i < loaded.first.size(); ++i) EXPECT_GT(loaded.first[i], loaded.last[i - 1]);
    }
}

TEST(SimIndex, PowerLossIsRebuiltFromTheChunks) {
    test::TempDir dir;
    // powerloss on two channels; the second entry must come back flagged as rebuilt.
    const Loaded loaded = MakeAndLoad(dir, "powerloss", MediumKind::Card, "card.img", 2);
    ASSERT_EQ(loaded.sequences, (std::vector<std::uint32_t>{1, 2}));
    EXPECT_EQ(loaded.rebuilt, (std::vector<std::uint8_t>{0, 1}));
    EXPECT_EQ(loaded.last[1], loaded.totals.lastSequence);  // the end comes from the chunk scan
    EXPECT_EQ(loaded.rows, (Rows{kStart, kStart}));
}

TEST(SimIndex, WrappedRingKeepsProtectedAndTrimsTheOverwrittenBlock) {
    test::TempDir dir;
    const Loaded loaded = MakeAndLoad(dir, "wrap", MediumKind::Card, "card.img");
    // Sequence 1 and 3 were overwritten; 2 is protected; 4 lost its start to the last
    // recording, which is rebuilt as entry 7.
    ASSERT_EQ(loaded.sequences, (std::vector<std::uint32_t>{2, 4, 5, 6, 7}));
    // The surviving protected entry 2 is a G-sensor entry.
    EXPECT_EQ(loaded.classes[0], 1);
    EXPECT_EQ(loaded.rebuilt.back(), 1);
    EXPECT_EQ(loaded.last.back(), loaded.totals.lastSequence);
    // Entry 7 starts right after the last chunk of entry 6, which is at index 3.
    EXPECT_EQ(loaded.first.back(), loaded.last[3] + 1);
    EXPECT_GT(loaded.first[1], loaded.last[0] + 1);  // entry 4 now starts after the overwritten chunks
    EXPECT_EQ(loaded.rows.size(), 5u);
    EXPECT_EQ(loaded.rows.front(), "G Sensor By Not Overwrite");
}

TEST(SimIndex, FileMediaLoad) {
    // The same day scenario as a backup file, a stream file and an index file must list the same
    // three entries and rows.
    for (const auto& [kind, name] :
         {std::pair{MediumKind::Backup, "day.sd"}, std::pair{MediumKind::Stream, "day.ts"},
          std::pair{MediumKind::Index, "day.idx"}}) {
        SCOPED_TRACE(name);
        test::TempDir dir;
        const Loaded loaded = MakeAndLoad(dir, "day", kind, name);
        EXPECT_EQ(loaded.sequences, (std::vector<std::uint32_t>{1, 2, 3}));
        EXPECT_EQ(loaded.rows, (Rows{kStart, kStart, kStart}));
    }
}

}  // namespace
}  // namespace vembra::sim
