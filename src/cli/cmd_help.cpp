/*
 * Registers the help command, which either prints one line per registered command (the name padded
 * to 12 columns, then the summary) or prints the usage text of the named command, raising a
 * UsageError for an unknown name.
 */
#include <cstdio>

#include "cli/Args.h"
#include "cli/Command.h"

namespace vembra::cli {
namespace {

int RunHelp(const std::vector<std::string>& args) {
    const Args parsed(args, {{}, {}, 0, 1});
    if (parsed.Positional().empty()) {
        for (const auto& c : Commands())
            std::printf("%-12.*s %.*s\n", static_cast<int>(c.name.size()), c.name.data(),
                        static_cast<int>(c.summary.size()), c.summary.data());
        return 0;
    }
    const Command* c = FindCommand(parsed.Positional()[0]);
    if (!c) throw UsageError("unknown command '" + parsed.Positional()[0] + "'");
    // The usage text carries its own line endings, so nothing is added after it.
    std::printf("%.*s", static_cast<int>(c->usage.size()), c->usage.data());
    return 0;
}

const CommandRegistration kHelp{{"help", "show the commands, or the arguments of one command",
                                 "usage: vembra2 help [COMMAND]\n", RunHelp}};

}  // namespace
}  // namespace vembra::cli
