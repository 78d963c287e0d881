// vembra2 restore: gives a card back to an ordinary file system.

#include "cardprep/FormatTool.h"
#include "cli/Args.h"
#include "cli/CardPrepRun.h"
#include "cli/Command.h"

namespace vembra::cli {
namespace {

constexpr std::string_view kUsage =
    "usage: vembra2 restore TARGET [--yes] [--dry-run] [--user U --password P]\n\n"
    "Gives a recorder card (whole removable block device, car2://N, or card image file) back to\n"
    "ordinary use: clears its start and its raw area, writes a new partition table with one FAT32\n"
    "partition over the whole card, and formats it. Everything on TARGET is lost.\n\n"
    "--yes       confirm erasing the card (otherwise asked on a terminal, or refused)\n"
    "--dry-run   show what would be written where, and write nothing\n"
    "Fixed disks and disks with a mounted file system are refused.\n";

int RunRestore(const std::vector<std::string>& args) {
    // --yes is not read here; the parsed arguments go to CliCallbacks together with the target.
    const Args parsed(args, {{"--yes", "--dry-run"}, {"--user", "--password"}, 1, 1});
    const std::string target = ResolveCardTarget(parsed.Positional()[0]);
    cardprep::FormatOptions options;
    options.dryRun = parsed.Flag("--dry-run");
    // A missing --user or --password becomes an empty string.
    options.user = parsed.Option("--user").value_or("");
    options.password = parsed.Option("--password").value_or("");
    cardprep::CFormatTool tool(target, options, CliCallbacks(parsed, target));
    // Restore's result and the dry-run flag together decide the exit code and what FinishCardPrep
    // reports.
    return FinishCardPrep(tool.Restore(), options.dryRun);
}

const CommandRegistration kRestore{
    {"restore", "give a card back to an ordinary FAT32 file system", kUsage, RunRestore}};

}  // namespace
}  // namespace vembra::cli
