// "vembra2 info" and "vembra2 list" as outside scripts use them: JSON fields, exit codes and
// one-line errors.

#include <gtest/gtest.h>

#include <algorithm>

#include "CardFixture.h"
#include "support/CliRunner.h"
#include "support/TempDir.h"

namespace vembra {
namespace {

using test::CardImage;
using test::Clock;
using test::EntrySpec;
using test::ShellQuote;
using test::TempDir;

// The format time for both headers and the entries. Every JSON time expected below is this clock's
// UTC seconds plus an offset, so entry times are written as Plus(kT0, n).
constexpr Clock kT0{2016, 5, 1, 10, 0, 0};

// Runs the tool with dir as its settings folder and returns its standard output. The exit status
// goes to *code, which must point somewhere; standard error reaches *err only when err is given.
std::string Vembra2(const TempDir& dir, const std::string& args, int* code, std::string* err = nullptr) {
    std::string out;
    *code = test::RunVembra2(dir.Path(), args, &out, err);
    return out;
}

// Drops every space and newline so JSON can be compared whatever the tool's layout. Spaces inside
// JSON strings would go too, which is why no expected string here contains one.
std::string Compact(std::string s) {
    s.erase(std::remove_if(s.begin(), s.end(), [](char c) { return c == ' ' || c == '\n'; }), s.end());
    return s;
}

TEST(StorageCli, InfoAndListOfACardImage) {
    TempDir dir;
    const auto img = (dir / "card.img").string();
    {
        // Block count 4 and card id 4242 must agree with the two headers put below and with the
        // "block_count" and "card_id" that info is expected to report.
        CardImage card(img, 4, 4242);
        card.file.Put(0x6000000, test::MakeHeader(4, 4242, kT0));
        card.file.Put(0x7000000, test::MakeHeader(4, 4242, kT0));
        EntrySpec a;
        a.cardId = 4242;
        a.sequence = 1;
        a.first = 1;
        a.last = 10;
        a.start = kT0;
        a.end = test::Plus(kT0, 9);
        a.startFlag = 1;
        card.Entry(0, a);
        // b starts as a copy of a and overrides only what differs. Its one event, at chunk 12 one
        // second after its start, must come back in the listing as time t0 + 11 with type 1.
        EntrySpec b = a;
        b.sequence = 2;
        b.first = 11;
        b.last = 20;
        b.startFlag = 0;
        b.cls = 1;
        b.start = test::Plus(kT0, 10);
        b.end = test::Plus(kT0, 19);
        b.events = {{12, test::Plus(kT0, 11), 1}};
        card.Entry(1, b);
        EntrySpec c = a;  // pre-1970 clock
        c.sequence = 3;
        c.first = 21;
        c.last = 30;
        c.start = {1969, 1, 1, 0, 0, 0};
        c.end = {1969, 1, 1, 0, 0, 9};
        card.Entry(2, c);
    }
    // Worked example: entry b runs from Plus(kT0, 10) to Plus(kT0, 19), so the listing must show
    // t0 + 10 and t0 + 19 as its start and end.
    const long long t0 = test::UtcSeconds(kT0);
    int code = -1;
    std::string out = Vembra2(dir, "info " + ShellQuote(img) + " --json", &code);
    ASSERT_EQ(code, 0);
    EXPECT_EQ(Compact(out), "{\"kind\":11,\"card_id\":4242,\"block_count\":4,\"format_time\":" +
                                std::to_string(t0) + ",\"entries\":3}");

    out = Vembra2(dir, "list " + ShellQuote(img) + " --entries --json", &code);
    ASSERT_EQ(code, 0);
    // The entry listing is searched with find rather than compared whole, so other entries and
    // their order do not affect these checks.
    const std::string c = Compact(out);
    EXPECT_NE(c.find("{\"slot\":1,\"sequence\":2,\"first_chunk\":11,\"last_chunk\":20,\"start\":" +
                     std::to_string(t0 + 10) + ",\"end\":" + std::to_string(t0 + 19) +
                     ",\"class\":1,\"start_flag\":0,\"rebuilt\":0,\"events\":[{\"chunk\":12,\"time\":" +
                     std::to_string(t0 + 11) + ",\"type\":1}]}"),
              std::string::npos)
        << c;
    // An entry whose clock lies before 1970 keeps its chunk range, but its start and end are
    // listed as null.
    EXPECT_NE(c.find("\"sequence\":3,\"first_chunk\":21,\"last_chunk\":30,\"start\":null,\"end\":null,"),
              std::string::npos)
        << c;

    out = Vembra2(dir, "list " + ShellQuote(img) + " --json", &code);
    ASSERT_EQ(code, 0);
    // Without --entries each entry is a row of its own. b, the one entry with class 1 and start
    // flag 0, is row 2 with event code 2; a and its copy c are code 1.
    EXPECT_EQ(Compact(out),
              "{\"rows\":[{\"row\":1,\"start\":" + std::to_string(t0) + ",\"end\":" + std::to_string(t0 + 9) +
                  ",\"event_code\":1,\"event\":\"RecordStart\",\"entries\":[1]},{\"row\":2,\"start\":" +
                  std::to_string(t0 + 10) + ",\"end\":" + std::to_string(t0 + 19) +
                  ",\"event_code\":2,\"event\":\"GSensorByNotOverwrite\",\"entries\":[2]},"
                  "{\"row\":3,\"start\":null,\"end\":null,\"event_code\":1,\"event\":\"RecordStart\","
                  "\"entries\":[3]}]}");
    // The test only demands that a row 1 exists and that no row 2 does, so the filter leaves a
    // single row, numbered from 1.
    out = Vembra2(dir, "list " + ShellQuote(img) + " --json --filter 2", &code);
    EXPECT_NE(Compact(out).find("\"row\":1,"), std::string::npos);
    EXPECT_EQ(Compact(out).find("\"row\":2,"), std::string::npos);

    // Plain output is for people: a date and time followed by the event name in separate words,
    // and the nine seconds from t0 to t0 + 9 shown as 00:00:09.
    out = Vembra2(dir, "list " + ShellQuote(img), &code);
    ASSERT_EQ(code, 0);
    EXPECT_NE(out.find("2016-05-01 10:00:10  G Sensor By Not Overwrite"), std::string::npos) << out;
    EXPECT_NE(out.find("00:00:09"), std::string::npos) << out;
}

TEST(StorageCli, ClearErrors) {
    TempDir dir;
    const auto fresh = (dir / "fresh.img").string();
    const auto broken = (dir / "broken.img").string();
    {
        // fresh has a layout but no entries, so info succeeds with "entries":0 while list fails
        // with "no recordings".
        CardImage card(fresh, 4);
        CardImage bad(broken, 4);
        // An empty record put at this offset in broken makes list fail as unreadable rather than
        // as having no recordings.
        bad.file.Put(0x8000000 + 3 * 512, test::Record{});
    }
    // A plain text file, used to check that the tool rejects input that is not a card.
    const auto other = dir.WriteFile("notes.txt", "hello").string();
    struct Case {
        std::string args;
        int code;
        const char* message;
    };
    // Exit codes as expected here: 0 success, 2 bad option value, 3 cannot open (a missing path or
    // a car2 drive number never attached), 4 not a card, 5 unreadable, 6 no recordings.
    for (const Case& c : {Case{"info " + ShellQuote(fresh) + " --json", 0, ""},
                          Case{"list " + ShellQuote(fresh), 6, "no recordings"},
                          Case{"list " + ShellQuote(broken), 5, "card unreadable"},
                          Case{"list " + ShellQuote(other), 4, "not a recorder card"},
                          Case{"list " + ShellQuote((dir / "none.sd").string()), 3, "cannot open"},
                          Case{"info car2://9", 3, "cannot open"},
                          Case{"list " + ShellQuote(fresh) + " --filter 9", 2, "--filter"}}) {
        int code = -1;
        std::string err;
        const std::string out = Vembra2(dir, c.args, &code, &err);
        EXPECT_EQ(code, c.code) << c.args << ": " << err;
        // The one successful case is checked on its output instead of standard error.
        if (c.code == 0) {
            EXPECT_NE(Compact(out).find("\"entries\":0"), std::string::npos) << out;
            continue;
        }
        EXPECT_NE(err.find(c.message), std::string::npos) << err;
        // Each failure must print exactly one line to standard error, and that line must contain
        // the expected message.
        EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
    }
}

}  // namespace
}  // namespace vembra
