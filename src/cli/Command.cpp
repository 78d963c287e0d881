/*
 * Keeps the registered subcommands in one list sorted by name and finds them by exact name.
 */
#include "cli/Command.h"

#include <algorithm>

namespace vembra::cli {
namespace {
// The function-local static is built on first use, so registrations made by other files' static
// objects never meet an uninitialised list.
std::vector<Command>& Registry() {
    static std::vector<Command> commands;
    return commands;
}
}  // namespace

const std::vector<Command>& Commands() {
    return Registry();
}

const Command* FindCommand(std::string_view name) {
    const auto& all = Registry();
    const auto it = std::find_if(all.begin(), all.end(), [&](const Command& c) { return c.name == name; });
    return it == all.end() ? nullptr : &*it;
}

CommandRegistration::CommandRegistration(Command command) {
    auto& all = Registry();
    const auto pos =
        std::find_if(all.begin(), all.end(), [&](const Command& c) { return c.name > command.name; });
    all.insert(pos, command);
}

}  // namespace vembra::cli
