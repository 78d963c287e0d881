// vembra2 format: prepares a card (or card image) for the recorder.

#include <filesystem>

#include "cardprep/FormatTool.h"
#include "cli/Args.h"
#include "cli/CardPrepRun.h"
#include "cli/Command.h"

namespace vembra::cli {
namespace {

constexpr std::string_view kUsage =
    "usage: vembra2 format TARGET [--fat32] [--yes] [--dry-run] [--root DIR]\n"
    "                      [--user U --password P] [--fixed-disk TARGET --confirm-fixed-disk]\n\n"
    "Prepares TARGET, a card's whole block device (/dev/sdX, /dev/mmcblkN, car2://N) or a card\n"
    "image file, for the recorder: the card image (partition table and FAT32 volume) at its\n"
    "start, a fresh FAT32 format of the volume, a new card header pair (card id + 5 on a card\n"
    "formatted before, else 10000), empty index tables and the configuration sector, whose\n"
    "values are kept. Then the player is copied into \"Movira\" on the card's volume when it is\n"
    "mounted (or into DIR given with --root).\n\n"
    "--fat32     always write the card image (\"Format FAT32 Data\"); without it a card that\n"
    "            already carries the image keeps its partition table\n"
    "--yes       confirm erasing the card (otherwise asked on a terminal, or refused)\n"
    "--dry-run   show what would be written where, and write nothing\n"
    "A disk that is not removable is refused unless it is named with --fixed-disk TARGET and\n"
    "confirmed with --confirm-fixed-disk. A disk with a mounted file system is always refused.\n"
    "Everything on TARGET is lost.\n";

// Takes exactly one positional argument, the card or image to prepare.
int RunFormat(const std::vector<std::string>& args) {
    const Args parsed(args, {{"--fat32", "--yes", "--dry-run", "--confirm-fixed-disk"},
                             {"--root", "--user", "--password", "--fixed-disk"},
                             1,
                             1});
    const std::string target = ResolveCardTarget(parsed.Positional()[0]);
    cardprep::FormatOptions options;
    options.fat32 = parsed.Flag("--fat32");
    options.dryRun = parsed.Flag("--dry-run");
    const auto named = parsed.Option("--fixed-disk");
    // --fixed-disk counts only when it resolves to the same target as the positional argument.
    // Naming any other disk leaves fixedDiskNamed false, so the fixed-disk permission cannot be
    // carried over to a different device.
    options.fixedDiskNamed = named && ResolveCardTarget(*named) == target;
    options.user = parsed.Option("--user").value_or("");
    options.password = parsed.Option("--password").value_or("");
    if (const auto root = parsed.Option("--root")) options.cardRoot = *root;
    // The error_code form does not throw. When the link cannot be read, exe is empty and the
    // player files are searched for from an empty folder path.
    std::error_code ec;
    const auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    cardprep::FindPlayerFiles(exe.parent_path(), options.playerFiles, options.languageDir);
    // The callbacks get the parsed arguments and the target, for questions and messages during the
    // run.
    cardprep::CFormatTool tool(target, options, CliCallbacks(parsed, target));
    // Format does the work. FinishCardPrep turns its result into the exit code, and it is told
    // about dry runs, which write nothing.
    return FinishCardPrep(tool.Format(), options.dryRun);
}

const CommandRegistration kFormat{
    {"format", "prepare a card or card image for the recorder", kUsage, RunFormat}};

}  // namespace
}  // namespace vembra::cli
