// Lines of the player's control interface come from scripts: any bytes must parse safely and
// be answered with one line.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "app/PlayerControl.h"

namespace {
struct NullTransport : vembra::IPlayerTransport {
    vembra::TransportState State() override { return {true, false, "1x", 1, {1, std::nullopt}}; }
    std::string Command(vembra::TransportCommand) override { return {}; }
    std::string PlayListRow(int) override { return "no such row"; }
    std::string Seek(std::int64_t) override { return {}; }
};
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    NullTransport t;
    vembra::CPlayerControl control(t);
    const std::string_view line(reinterpret_cast<const char*>(data), size);
    const vembra::ControlReply r = control.Handle(line);
    if (r.line.empty() || r.line.front() != '{' || r.line.back() != '}') __builtin_trap();
    if (r.line.find('\n') != std::string::npos) __builtin_trap();
    return 0;
}
