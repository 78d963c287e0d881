// The salvage load on simulator media damaged the way a crashed vehicle's card or a worn
// backup is: every recording must come back with its times, channels and events, what
// newer recordings left of older ones is listed apart, nothing that is not a recording is
// invented, and the source is never written. The salvaged backup file is judged by the
// normal load, through the tool as a user runs it.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <functional>
#include <sstream>
#include <tuple>
#include <vector>

#include "export/Sha256Manifest.h"
#include "sim/SimScenario.h"
#include "storage/ChunkRange.h"
#include "storage/DriveTable.h"
#include "storage/MediumIndex.h"
#include "support/CliRunner.h"
#include "support/TempDir.h"

namespace vembra {
namespace {

using test::ShellQuote;
using test::TempDir;

constexpr std::uint64_t kMiB = 1024 * 1024;
// A card of this many blocks (plus the tail the format leaves out).
std::uint64_t CardBytes(std::uint64_t blocks) {
    return kCardBlockBase + (blocks + kReservedTailBlocks) * kBlockSize;
}

// Flips the bits of xorMask in one byte of the file with a read-modify-write. 0x01 changes only
// the lowest bit.
void Poke(const std::string& path, std::uint64_t offset, std::uint8_t xorMask) {
    const int fd = ::open(path.c_str(), O_RDWR);
    ASSERT_GE(fd, 0) << path;
    std::uint8_t b = 0;
    ASSERT_EQ(::pread(fd, &b, 1, static_cast<off_t>(offset)), 1);
    b ^= xorMask;
    ASSERT_EQ(::pwrite(fd, &b, 1, static_cast<off_t>(offset)), 1);
    ::close(fd);
}

// Zeroes [from, to) of a file (punching holes keeps it sparse).
void Zero(const std::string& path, std::uint64_t from, std::uint64_t to) {
    const int fd = ::open(path.c_str(), O_RDWR);
    ASSERT_GE(fd, 0) << path;
    // Punching with FALLOC_FL_KEEP_SIZE leaves the file length unchanged. Reads of the range then
    // return zeros.
    ASSERT_EQ(::fallocate(fd, FALLOC_FL_PUNCH_HOLE | FALLOC_FL_KEEP_SIZE, static_cast<off_t>(from),
                          static_cast<off_t>(to - from)),
              0);
    ::close(fd);
}

struct Loaded {
    CStoReader reader;
    // reader is declared before index, so it is constructed before index is built from it.
    // Swapping the two would hand index an unconstructed reader.
    CMediumIndex index{reader};
    const ListedEntry* first = nullptr;
};

std::unique_ptr<Loaded> Load(const std::string& path, bool salvage) {
    auto l = std::make_unique<Loaded>();
    std::string address = path;
    if (path.size() < 3 || path.compare(path.size() - 3, 3, ".sd") != 0)
        address = "car2://" + std::to_string(CDriveTable::Instance().Attach(path));
    SourceAddress source = ClassifySource(address);
    // The salvage flag is set on the classified source before Load, so the same path can be loaded
    // both ways.
    source.salvage = salvage;
    l->first = l->index.Load(source);
    return l;
}

// What a user sees of a recording: its chunks, times, protection and events.
using Recording = std::tuple<std::uint32_t, std::uint32_t, std::int64_t, std::int64_t, int,
                             std::vector<std::tuple<std::uint32_t, std::int64_t, int>>>;
// Times that do not convert become -1 instead of an empty optional. Recordings then compare
// element by element, in the order Entries() lists them.
std::vector<Recording> Recordings(const CMediumIndex& index) {
    std::vector<Recording> out;
    for (const ListedEntry& le : index.Entries()) {
        const IndexEntry& e = *le.entry;
        std::vector<std::tuple<std::uint32_t, std::int64_t, int>> events;
        for (int k = 0; k < e.EventCount(); ++k) {
            const EventSlot ev = e.Event(k);
            events.emplace_back(ev.chunk, RecorderTimeToSeconds(ev.time.data()).value_or(-1), ev.type);
        }
        out.emplace_back(e.FirstChunk(), e.LastChunk(), e.Seconds(entry_off::kStartTime).value_or(-1),
                         e.Seconds(entry_off::kEndTime).value_or(-1), e.Class(), std::move(events));
    }
    return out;
}

// Every chunk read through the index: sequence, channel, time, event.
using Chunk = std::tuple<std::uint32_t, int, std::int64_t, int>;
// Records the trailer's sequence, channel, converted time and event type for each chunk the walk
// visits. The intact and salvaged loads can then be compared chunk for chunk.
std::vector<Chunk> Chunks(CMediumIndex& index) {
    std::vector<Chunk> out;
    ForEachChunkInRange(index, 0, 0, [&](const ChunkVisit& v) {
        out.emplace_back(v.trailer->Sequence(), v.trailer->Channel(), v.seconds, v.trailer->EventType());
        return true;
    });
    return out;
}

struct DamageCase {
    const char* name;
    const char* file;
    sim::PlanRequest request;
    std::function<void(const std::string& path, const sim::WrittenMedium&)> damage;
    // Slots whose recordings the damage takes away.
    std::vector<int> lostSlots;
    // When false, the normal load still opens but lists fewer entries than the intact medium had.
    bool normalLoadFails = true;
};

sim::PlanRequest Request(const char* scenario, sim::MediumKind kind, std::uint64_t blocks) {
    sim::PlanRequest r;
    r.scenario = scenario;
    r.kind = kind;
    r.cardBytes = CardBytes(blocks);
    // Three channels per recording, on a card sized from the block count with CardBytes.
    r.channels = 3;
    return r;
}

TEST(Salvage, DamagedMediaGiveBackEveryRecordingTheDamageLeft) {
    sim::PlanRequest withEvents = Request("basic", sim::MediumKind::Card, 16);
    withEvents.minutes = 0.5;
    withEvents.events = sim::ParseEvents("g@5,b@12,a@20");
    sim::PlanRequest twoBlocks = withEvents;
    twoBlocks.minutes = 2.5;
    sim::PlanRequest backup = withEvents;
    backup.kind = sim::MediumKind::Backup;

    const std::vector<DamageCase> cases = {
        {"one flipped byte in the magic of an unused slot of table B",
         "card.img",
         withEvents,
         [](const std::string& p, const sim::WrittenMedium& m) {
             // Damages the table B record at index blocks-1, the last slot.
             Poke(p, kCardTableBOffset + std::uint64_t{m.blocks - 1} * kRecordSize, 0x01);
         },
         {}},
        {"header copy A damaged",
         "card.img",
         withEvents,
         [](const std::string& p, const sim::WrittenMedium&) { Poke(p, kCardHeaderAOffset + 20, 0x01); },
         {}},
        {"the only entry of a backup fails its checksum",
         "copy.sd",
         backup,
         [](const std::string& p, const sim::WrittenMedium&) { Poke(p, entry_off::kFirstChunk + 3, 0x80); },
         {}},
        {"headers, tables and one block zeroed",
         "card.img",
         Request("gaps", sim::MediumKind::Card, 16),
         [](const std::string& p, const sim::WrittenMedium&) {
             // The first range erases both header copies and both tables up to the block data. The
             // second erases block 1's data, which is why slot 1 is listed as lost.
             Zero(p, kCardHeaderAOffset, kCardBlockBase);
             Zero(p, kCardBlockBase + kBlockSize, kCardBlockBase + 2 * kBlockSize);
         },
         {1}},
        {"both index tables zeroed, a recording over two blocks",
         "card.img",
         twoBlocks,
         [](const std::string& p, const sim::WrittenMedium&) {
             // Only the tables are erased. The two-and-a-half-minute recording spans two blocks,
             // so salvage must join chunks across a block boundary.
             Zero(p, kCardTableAOffset, kConfigSectorOffset);
         },
         {}},
        {"one entry damaged in both tables, the others intact",
         "card.img",
         Request("gaps", sim::MediumKind::Card, 16),
         [](const std::string& p, const sim::WrittenMedium&) {
             // The same slot's start time is damaged in both tables. The normal load drops just
             // that entry instead of failing.
             Poke(p, kCardTableAOffset + kRecordSize + entry_off::kStartTime, 0x01);
             Poke(p, kCardTableBOffset + kRecordSize + entry_off::kStartTime, 0x01);
         },
         {},
         false},
    };
    for (const DamageCase& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        const std::string path = (dir / c.file).string();
        const sim::WrittenMedium made = sim::RecordMedium(path, sim::MakePlan(c.request));
        std::vector<Recording> expected;
        std::vector<Chunk> expectedChunks;
        {
            // Expectations come from the undamaged medium, loaded normally, before any damage is
            // applied.
            auto intact = Load(path, false);
            ASSERT_NE(intact->first, nullptr);
            expected = Recordings(intact->index);
            expectedChunks = Chunks(intact->index);
        }
        for (int slot : c.lostSlots) {
            const auto gone = std::find_if(made.entries.begin(), made.entries.end(),
                                           [&](const sim::WrittenEntry& e) { return e.slot == slot; });
            ASSERT_NE(gone, made.entries.end());
            // A lost recording is matched by its first chunk, and its chunks by their sequence
            // range. Everything else must come back unchanged.
            std::erase_if(expected, [&](const Recording& r) { return std::get<0>(r) == gone->firstChunk; });
            std::erase_if(expectedChunks, [&](const Chunk& k) {
                return std::get<0>(k) >= gone->firstChunk && std::get<0>(k) <= gone->lastChunk;
            });
        }
        c.damage(path, made);
        // The hash taken after damage is compared at the end, proving that neither load writes to
        // the source.
        const auto before = Sha256OfFile(path);
        ASSERT_TRUE(before);

        if (c.normalLoadFails)
            EXPECT_EQ(Load(path, false)->first, nullptr) << "the normal load stays as strict as it was";
        else
            EXPECT_LT(Load(path, false)->index.Entries().size(), expected.size())
                << "the normal load loses one";
        auto salvaged = Load(path, true);
        ASSERT_NE(salvaged->first, nullptr) << salvaged->index.Result().detail;
        EXPECT_EQ(Recordings(salvaged->index), expected);
        EXPECT_EQ(Chunks(salvaged->index), expectedChunks);
        // None of these damages leaves part of an overwritten recording, so salvage must invent no
        // leftover entries.
        EXPECT_EQ(salvaged->index.Salvage().leftovers, 0u);
        EXPECT_EQ(Sha256OfFile(path), before);
    }
}

TEST(Salvage, WhatANewerRecordingLeftOfAnOlderOneIsListedApart) {
    // Power lost while the recorder overwrote the oldest block, after it had written the new
    // entry: the old recording's chunks behind the new ones belong to no entry any more.
    TempDir dir;
    const std::string path = (dir / "wrap.img").string();
    sim::CardPlan plan = sim::MakePlan(Request("wrap", sim::MediumKind::Card, 4));
    plan.writer.cardBytes = CardBytes(4);
    // OpenEntry power loss leaves the new entry written while the old recording's remaining chunks
    // belong to no entry.
    plan.writer.powerLoss = sim::PowerLossKind::OpenEntry;
    sim::RecordMedium(path, plan);

    auto normal = Load(path, false);
    ASSERT_NE(normal->first, nullptr);
    auto salvaged = Load(path, true);
    ASSERT_NE(salvaged->first, nullptr);
    const std::vector<Chunk> normalChunks = Chunks(normal->index);
    std::vector<const ListedEntry*> leftovers;
    for (const ListedEntry& le : salvaged->index.Entries())
        if (le.origin == EntryOrigin::Leftover) leftovers.push_back(&le);
    ASSERT_EQ(leftovers.size(), 1u);
    const IndexEntry& left = *leftovers[0]->entry;
    for (const Chunk& k : normalChunks) {
        EXPECT_FALSE(std::get<0>(k) >= left.FirstChunk() && std::get<0>(k) <= left.LastChunk())
            << "the normal load never shows the leftover chunks";
    }
    // The leftover plays: its chunks read in order with the times their trailers carry.
    std::vector<Chunk> all = Chunks(salvaged->index);
    std::vector<Chunk> own;
    for (const Chunk& k : all)
        if (std::get<0>(k) >= left.FirstChunk() && std::get<0>(k) <= left.LastChunk()) own.push_back(k);
    // The leftover's chunks must be contiguous: their count equals last - first + 1.
    ASSERT_EQ(own.size(), left.LastChunk() - left.FirstChunk() + 1);
    EXPECT_EQ(std::get<2>(own.front()), left.Seconds(entry_off::kStartTime));
    EXPECT_EQ(std::get<2>(own.back()), left.Seconds(entry_off::kEndTime));
    // Everything the normal load shows is still there.
    for (const Chunk& k : normalChunks) EXPECT_NE(std::find(all.begin(), all.end(), k), all.end());
}

// The tool's JSON (one member a line) without the members named key.
std::string WithoutMember(const std::string& json, const std::string& key) {
    // Drops every line holding "key": and removes the trailing comma of a line followed by a
    // closing brace. For example, `"a": 1,` / `"origin": "x"` / `}` becomes `"a": 1` / `}`.
    std::vector<std::string> kept;
    std::istringstream in(json);
    for (std::string line; std::getline(in, line);)
        if (line.find("\"" + key + "\":") == std::string::npos) kept.push_back(line);
    std::string out;
    for (std::size_t i = 0; i < kept.size(); ++i) {
        std::string line = kept[i];
        // The member before a dropped last one loses its comma.
        const std::size_t next = i + 1 < kept.size() ? kept[i + 1].find_first_not_of(' ') : std::string::npos;
        if (next != std::string::npos && kept[i + 1][next] == '}' && !line.empty() && line.back() == ',')
            line.pop_back();
        out += line + "\n";
    }
    return out;
}

TEST(Salvage, TheSalvagedBackupOpensThroughTheNormalLoadAndListsTheSame) {
    test::CliRunner cli;
    const std::string card = (cli.dir / "crashed.img").string();
    sim::CardPlan plan = sim::MakePlan(Request("gaps", sim::MediumKind::Card, 16));
    sim::RecordMedium(card, plan);
    Zero(card, kCardHeaderAOffset, kCardBlockBase);  // headers and index gone
    const auto before = Sha256OfFile(card);

    int code = -1;
    std::string err;
    cli.Run("list " + ShellQuote(card), &code, &err);
    // Without --salvage, listing the card whose headers and index are gone exits with code 4.
    EXPECT_EQ(code, 4) << err;
    const std::string salvagedList = cli.Run("list " + ShellQuote(card) + " --salvage --json", &code);
    ASSERT_EQ(code, 0);
    const std::string salvagedEntries =
        cli.Run("list " + ShellQuote(card) + " --salvage --entries --json", &code);
    ASSERT_EQ(code, 0);
    // The four recordings of the card, each rebuilt from its trailers.
    EXPECT_NE(salvagedList.find("\"row\": 4"), std::string::npos) << salvagedList;
    EXPECT_EQ(salvagedList.find("\"row\": 5"), std::string::npos) << salvagedList;
    EXPECT_NE(salvagedList.find("\"origin\": \"rebuilt\""), std::string::npos) << salvagedList;

    const std::string out = (cli.dir / "rescued.sd").string();
    // The salvage command writes the rescued backup, and its stderr must name the card id the plan
    // used.
    cli.Run("salvage " + ShellQuote(card) + " " + ShellQuote(out), &code, &err);
    ASSERT_EQ(code, 0) << err;
    EXPECT_NE(err.find("card id " + std::to_string(plan.writer.cardId) + ", carried by"), std::string::npos)
        << err;
    // The rescued file, loaded normally, lists the same rows as the salvage list once the origin
    // members are removed.
    EXPECT_EQ(WithoutMember(cli.Run("list " + ShellQuote(out) + " --json", &code), "origin"),
              WithoutMember(salvagedList, "origin"));
    EXPECT_EQ(code, 0);
    // Entry by entry, apart from the rebuilt mark and the slots the backup packs.
    const std::string normalEntries = cli.Run("list " + ShellQuote(out) + " --entries --json", &code);
    const auto strip = [](const std::string& s) { return WithoutMember(WithoutMember(s, "origin"), "slot"); };
    EXPECT_EQ(strip(normalEntries), strip(salvagedEntries));
    const std::string sums = test::ReadFile(cli.dir / "SHA256SUMS");
    // The command also writes a SHA256SUMS file next to the output. It holds a line with the hash,
    // two spaces and the file name.
    EXPECT_NE(sums.find(*Sha256OfFile(out) + "  rescued.sd"), std::string::npos) << sums;

    // A decoding export straight from the crashed card gives the pictures the rescued copy
    // gives (the channels of the range come from the index the command loaded).
    std::string frames[2];
    for (int i = 0; i < 2; ++i) {
        const std::string avi = (cli.dir / ("single" + std::to_string(i) + "-Cam.avi")).string();
        // Pass 0 exports straight from the crashed card with --salvage, and pass 1 from the
        // rescued copy.
        const std::string source = i == 0 ? ShellQuote(card) + " --salvage" : ShellQuote(out);
        cli.Run("export " + source + " " + ShellQuote(avi) + " --single --no-data", &code, &err);
        ASSERT_EQ(code, 0) << source << ": " << err;
        ASSERT_EQ(test::RunCommand("ffprobe -v error -count_frames -select_streams v:0 -show_entries "
                                   "stream=nb_read_frames -of csv=p=0 " +
                                       ShellQuote(avi.substr(0, avi.size() - 4) + "1.avi"),
                                   &frames[i], &err),
                  0)
            << err;
    }
    EXPECT_GT(std::stoi(frames[0]), 0);
    // Both sources must decode to the same frame count, and that count must be greater than zero.
    EXPECT_EQ(frames[0], frames[1]);
    EXPECT_EQ(Sha256OfFile(card), before);
}

TEST(Salvage, AForeignDiskImageGivesNoRecordingsFoundAndNothingElse) {
    test::CliRunner cli;
    const std::string image = (cli.dir / "foreign.img").string();
    {
        // A disk of another use: bytes everywhere the layout looks, none of them a trailer.
        const int fd = ::open(image.c_str(), O_RDWR | O_CREAT, 0644);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(::ftruncate(fd, static_cast<off_t>(CardBytes(8))), 0);
        std::vector<std::uint8_t> noise(kMiB);
        for (std::size_t i = 0; i < noise.size(); ++i)
            noise[i] = static_cast<std::uint8_t>(i * 2654435761u >> 13);
        // The noise is written at offset 0, at header copy A, at table A, at the first block and
        // at block 3.
        for (std::uint64_t at : {std::uint64_t{0}, kCardHeaderAOffset, kCardTableAOffset, kCardBlockBase,
                                 kCardBlockBase + 3 * kBlockSize})
            ASSERT_EQ(::pwrite(fd, noise.data(), noise.size(), static_cast<off_t>(at)),
                      static_cast<ssize_t>(noise.size()));
        ::close(fd);
    }
    const auto before = Sha256OfFile(image);
    for (const std::string cmd : {"list", "info"}) {
        SCOPED_TRACE(cmd);
        int code = -1;
        std::string err;
        const std::string out = cli.Run(cmd + " " + ShellQuote(image) + " --salvage", &code, &err);
        if (cmd == "list") {
            // With --salvage, list exits with code 6, prints nothing on stdout and prints one
            // exact line on stderr.
            EXPECT_EQ(code, 6);
            EXPECT_EQ(out, "");
            EXPECT_EQ(err, "vembra2 list: no recordings found on " + image + "\n");
        } else {
            // info still succeeds and reports zero entries.
            EXPECT_EQ(code, 0);
            EXPECT_NE(out.find("entries      0"), std::string::npos) << out;
        }
    }
    int code = -1;
    std::string err;
    cli.Run("salvage " + ShellQuote(image) + " " + ShellQuote((cli.dir / "x.sd").string()), &code, &err);
    EXPECT_EQ(code, 6) << err;
    // A failed salvage leaves no output file behind.
    EXPECT_FALSE(std::filesystem::exists(cli.dir / "x.sd"));
    EXPECT_EQ(Sha256OfFile(image), before);
}

}  // namespace
}  // namespace vembra
