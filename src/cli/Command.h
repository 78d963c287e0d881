#pragma once
// The subcommands of the vembra2 tool. Each command lives in its own cmd_*.cpp and
// registers itself with a static CommandRegistration, so adding a command touches no
// shared file.
//
// A command returns its exit code, or throws UsageError (exit 2: the arguments are wrong)
// or CommandError (exit 1 or the given code: the work failed). main() prints the message
// as one line on stderr.

#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace vembra::cli {

struct UsageError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

struct CommandError : std::runtime_error {
    explicit CommandError(const std::string& what, int code = 1) : std::runtime_error(what), exitCode(code) {}
    int exitCode;
};

using CommandFunction = int (*)(const std::vector<std::string>& args);

struct Command {
    std::string_view name;
    std::string_view summary;  // one line for the command list
    std::string_view usage;    // full help text shown by "vembra2 NAME --help"
    CommandFunction run;
};

// Commands in registration order.
const std::vector<Command>& Commands();
const Command* FindCommand(std::string_view name);

struct CommandRegistration {
    explicit CommandRegistration(Command command);
};

}  // namespace vembra::cli
