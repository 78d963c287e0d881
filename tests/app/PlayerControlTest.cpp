// The control interface's protocol without a window: what lines it takes, what it answers and
// what it asks of the transport.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/PlayerControl.h"

namespace vembra {
namespace {

// Records what it is asked and answers as told.
struct FakeTransport : IPlayerTransport {
    // Reports whatever state the test has set.
    TransportState State() override { return state; }
    // Each call records what was asked and returns refusal: an empty refusal is answered as
    // success, and a non-empty one becomes the error text.
    std::string Command(TransportCommand c) override {
        calls.push_back("command " + std::to_string(static_cast<int>(c)));
        return refusal;
    }
    std::string PlayListRow(int row) override {
        calls.push_back("row " + std::to_string(row));
        return refusal;
    }
    std::string Seek(std::int64_t seconds) override {
        calls.push_back("seek " + std::to_string(seconds));
        return refusal;
    }
    TransportState state;
    std::string refusal;
    // The table test compares only the first entry.
    std::vector<std::string> calls;
};

TEST(PlayerControl, EachCommandReachesTheTransportAndIsAnsweredOnOneLine) {
    struct Case {
        const char* line;
        const char* call;    // what the transport is asked ("" nothing)
        const char* answer;  // the whole answer line
    };
    const Case cases[] = {
        {R"({"command":"play"})", "command 0", R"({"ok":true})"},
        {R"( { "command" : "step_backward" } )", "command 5", R"({"ok":true})"},
        {R"({"command":"previous_row","id":7})", "command 9", R"({"ok":true,"id":7})"},
        {R"({"command":"play_row","row":2,"id":"a\"b"})", "row 2", R"({"ok":true,"id":"a\"b"})"},
        {R"({"command":"seek","time":1468570380})", "seek 1468570380", R"({"ok":true})"},
        {R"({"command":"seek","time":"2016-07-15 08:13:00"})", "seek 1468570380", R"({"ok":true})"},
        {R"({"command":"play_row","row":0})", "",
         R"({"ok":false,"error":"\"row\": expected a row number from 1"})"},
        {R"({"command":"play_row","row":1.5})", "",
         R"({"ok":false,"error":"\"row\": expected a row number from 1"})"},
        {R"({"command":"seek","time":"yesterday"})", "",
         R"({"ok":false,"error":"\"time\": expected recorder seconds or \"YYYY-MM-DD HH:MM:SS\""})"},
        {R"({"command":"fly"})", "", R"({"ok":false,"error":"unknown command \"fly\""})"},
        {R"({"row":1})", "", R"({"ok":false,"error":"\"command\" is missing"})"},
        {R"({"command":"play"} x)", "", R"({"ok":false,"error":"not a JSON object: text after the object"})"},
        {R"({"command":["play"]})", "",
         R"x({"ok":false,"error":"not a JSON object: only plain values are taken (no objects or arrays)"})x"},
        {R"({"command":"play","command":"stop"})", "",
         R"({"ok":false,"error":"not a JSON object: a key is given twice"})"},
        {R"(["play"])", "", R"({"ok":false,"error":"not a JSON object: expected a JSON object"})"},
        {R"({"command":"pl\u0061y"})", "command 0", R"({"ok":true})"},
        {"", "", R"({"ok":false,"error":"not a JSON object: expected a JSON object"})"},
    };
    // A fresh transport for each case keeps calls from earlier lines out of the check.
    for (const Case& c : cases) {
        FakeTransport t;
        CPlayerControl control(t);
        const ControlReply r = control.Handle(c.line);
        EXPECT_EQ(r.line, c.answer) << c.line;
        // An empty call string in the table means the transport was never asked.
        EXPECT_EQ(t.calls.empty() ? "" : t.calls.front(), std::string(c.call)) << c.line;
        // None of these commands sets a wait or a quit.
        EXPECT_EQ(r.waitMs, 0);
        EXPECT_FALSE(r.quit);
    }
}

TEST(PlayerControl, RefusalsStateWaitAndQuit) {
    FakeTransport t;
    CPlayerControl control(t);
    t.refusal = "nothing is playing";
    // The transport's refusal text becomes the error unchanged.
    EXPECT_EQ(control.Handle(R"({"command":"pause"})").line, R"({"ok":false,"error":"nothing is playing"})");

    t.state.playing = true;
    t.state.paused = true;
    t.state.speed = "-1/2x";
    t.state.row = 3;
    // An absent clock is written as null inside clocks_us.
    t.state.clocksUs = {1468570380066666, std::nullopt};
    EXPECT_EQ(
        control.Handle(R"({"command":"state"})").line,
        R"({"ok":true,"playing":true,"paused":true,"speed":"-1/2x","row":3,"clocks_us":[1468570380066666,null]})");
    // With the state reset, row becomes null, speed empty and clocks_us an empty array.
    t.state = {};
    EXPECT_EQ(control.Handle(R"({"command":"state"})").line,
              R"({"ok":true,"playing":false,"paused":false,"speed":"","row":null,"clocks_us":[]})");

    const ControlReply wait = control.Handle(R"({"command":"wait","ms":250})");
    EXPECT_EQ(wait.line, R"({"ok":true})");
    EXPECT_EQ(wait.waitMs, 250);
    // A negative wait is answered with no wait instead of an error.
    EXPECT_EQ(control.Handle(R"({"command":"wait","ms":-1})").waitMs, 0);
    // Without ms the answer is a refusal whose error begins by naming that field.
    EXPECT_EQ(control.Handle(R"({"command":"wait"})").line.rfind(R"({"ok":false,"error":"\"ms\")", 0), 0u);
    // quit sets the flag for the caller and still echoes the null id.
    const ControlReply quit = control.Handle(R"({"command":"quit","id":null})");
    EXPECT_TRUE(quit.quit);
    EXPECT_EQ(quit.line, R"({"ok":true,"id":null})");
}

}  // namespace
}  // namespace vembra
