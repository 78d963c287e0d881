// vembra2: the command-line tool over the player's core.

#include <cstdio>
#include <exception>
#include <string>
#include <vector>

#include "cli/Command.h"
#include "platform/DiskService.h"

namespace {

// Lists each command as a name padded to 12 columns, then its summary. The explicit precision lets
// the name and summary be passed with their sizes, so they need not end in NUL.
void PrintOverview(std::FILE* to) {
    std::fprintf(to,
                 "usage: vembra2 [--version] [--help] COMMAND [ARGS]\n\n"
                 "Reads vehicle recorder cards, card images and backup files.\n\n"
                 "commands:\n");
    for (const auto& c : vembra::cli::Commands())
        std::fprintf(to, "  %-12.*s %.*s\n", static_cast<int>(c.name.size()), c.name.data(),
                     static_cast<int>(c.summary.size()), c.summary.data());
    std::fprintf(to, "\n\"vembra2 COMMAND --help\" shows the arguments of one command.\n");
}

}  // namespace

int main(int argc, char** argv) {
    using namespace vembra::cli;
    std::vector<std::string> args(argv + 1, argv + argc);
    // Running with no arguments counts as wrong use: the overview goes to stderr and the exit code
    // is 2.
    if (args.empty()) {
        PrintOverview(stderr);
        return 2;
    }
    const std::string first = args.front();
    // Only the first argument is checked for the tool's own --help and --version. After a command
    // name, they belong to that command.
    if (first == "--help" || first == "-h") {
        PrintOverview(stdout);
        return 0;
    }
    if (first == "--version") {
        std::printf("vembra2 %s\n", VEMBRA_VERSION);
        return 0;
    }
    const Command* command = FindCommand(first);
    if (!command) {
        std::fprintf(stderr, "vembra2: unknown command '%s' (see 'vembra2 --help')\n", first.c_str());
        return 2;
    }
    // Removes the command name, so run sees only the command's own arguments.
    args.erase(args.begin());
    // A card the user may not open directly is asked of the desktop's disk service.
    vembra::InstallDiskService();
    // Any --help before "--" shows the command's usage, even when the other arguments are wrong.
    // Scanning stops at "--", so 'verify -- --help' hands --help to the command as an argument.
    for (const auto& a : args) {
        if (a == "--") break;
        if (a == "--help" || a == "-h") {
            std::printf("%.*s", static_cast<int>(command->usage.size()), command->usage.data());
            return 0;
        }
    }
    // Catch clauses are tried in order. The std::exception handler must stay last, or it would
    // take UsageError and CommandError if they derive from it.
    try {
        return command->run(args);
    } catch (const UsageError& e) {
        std::fprintf(stderr, "vembra2 %s: %s (see 'vembra2 %s --help')\n", first.c_str(), e.what(),
                     first.c_str());
        return 2;
    } catch (const CommandError& e) {
        std::fprintf(stderr, "vembra2 %s: %s\n", first.c_str(), e.what());
        return e.exitCode;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "vembra2 %s: %s\n", first.c_str(), e.what());
        return 1;
    }
}
