#pragma once
// The desktop player's control interface ("vembra2-player --control"): one JSON object per
// line in, one JSON line out per command, so scripts and tests can drive the transport of
// the window and read back exactly which picture every channel shows.
//
// This is the protocol alone, free of any window: CPlayerControl reads a line, calls the
// IPlayerTransport the window implements, and writes the answer. The window's side reads
// standard input, holds further lines back while a "wait" runs, and closes on "quit".
//
//   {"command":"state"}                -> {"ok":true,"playing":true,"paused":false,
//                                           "speed":"1x","row":2,"clocks_us":[..., null]}
//   {"command":"play_row","row":2}     -> {"ok":true}
//   {"command":"seek","time":1468570380}   (or "time":"2016-07-15 08:13:00")
//   {"command":"wait","ms":3000}       -> {"ok":true} once the time has passed
//   {"command":"nonsense"}             -> {"ok":false,"error":"unknown command \"nonsense\""}
// A request's "id" (any scalar) is echoed in its answer.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace vembra {

// What the window shows of its transport.
struct TransportState {
    bool playing = false;
    bool paused = false;
    std::string speed;  // as the window labels it: "1x", "1/4x", "8x", "-1x"
    int row = 0;        // the recording being played, numbered from 1 as `vembra2 list` does; 0 none
    // Per channel, in channel order: the stream clock (µs) of the picture it shows, or
    // nothing for a channel without one.
    std::vector<std::optional<std::int64_t>> clocksUs;
};

enum class TransportCommand {
    Play,
    Pause,
    Stop,
    Backward,
    StepForward,
    StepBackward,
    SpeedUp,
    SpeedDown,
    NextRow,
    PreviousRow,
};

// The window's transport as the control interface drives it. Commands answer "" when they
// were carried out, else what stood in the way.
class IPlayerTransport {
public:
    virtual ~IPlayerTransport() = default;
    virtual TransportState State() = 0;
    virtual std::string Command(TransportCommand command) = 0;
    // row: from 1.
    virtual std::string PlayListRow(int row) = 0;
    // seconds: recorder time (its wall clock counted from 1970 as if it were UTC).
    virtual std::string Seek(std::int64_t seconds) = 0;
};

// A flat JSON object: string keys with string, number, boolean or null values.
using JsonScalar = std::variant<std::nullptr_t, bool, double, std::string>;
using FlatJsonObject = std::map<std::string, JsonScalar, std::less<>>;
// Parses one JSON object whose values are all scalars; nothing (and why in error) for
// anything else: invalid JSON, another top-level value, nested objects or arrays, a key given
// twice.
std::optional<FlatJsonObject> ParseFlatJsonObject(std::string_view text, std::string* error);
// text as a JSON string literal, quotes included.
std::string JsonString(std::string_view text);

struct ControlReply {
    std::string line;  // the answer, one JSON object without the line break
    int waitMs = 0;    // "wait": send the answer this much later, and read nothing before
    bool quit = false;
};

class CPlayerControl {
public:
    // The longest "wait".
    static constexpr int kMaxWaitMs = 3600 * 1000;

    explicit CPlayerControl(IPlayerTransport& transport) : m_transport(transport) {}
    ControlReply Handle(std::string_view line);

private:
    IPlayerTransport& m_transport;
};

}  // namespace vembra
