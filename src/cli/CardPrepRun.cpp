#include "cli/CardPrepRun.h"

#include <unistd.h>

#include <cstdio>
#include <iostream>
#include <memory>

#include "cli/Command.h"
#include "storage/DriveTable.h"
#include "storage/SourceAddress.h"

namespace vembra::cli {

namespace {

// Asks on the terminal; anything but "y"/"yes" is No.
bool AskTerminal(const std::string& question) {
    // Without a terminal on stdin the answer is No, so an unattended run without the confirming
    // flags ends Cancelled instead of waiting.
    if (!::isatty(STDIN_FILENO)) return false;
    std::fprintf(stderr, "%s [y/N] ", question.c_str());
    std::fflush(stderr);
    std::string answer;
    if (!std::getline(std::cin, answer)) return false;
    return answer == "y" || answer == "Y" || answer == "yes";
}

}  // namespace

std::string ResolveCardTarget(const std::string& target) {
    if (target.rfind("car2://", 0) != 0) return target;
    const SourceAddress address = ClassifySource(target);
    const auto info = address.kind == kSourceCard ? CDriveTable::Instance().Drive(address.drive)
                                                  : std::optional<DriveInfo>{};
    if (!info) throw CommandError("there is no drive " + target + " (see 'vembra2 drives')", kExitRefused);
    return info->path;
}

cardprep::FormatCallbacks CliCallbacks(const Args& parsed, const std::string& target) {
    cardprep::FormatCallbacks cb;
    const bool yes = parsed.Flag("--yes");
    const bool dryRun = parsed.Flag("--dry-run");
    const bool fixedConfirmed = parsed.Flag("--confirm-fixed-disk") && parsed.Option("--fixed-disk") &&
                                ResolveCardTarget(*parsed.Option("--fixed-disk")) == target;
    // The shared counter lets the copied lambda remember the last printed percent across calls.
    // After 10 is printed, 15 is skipped as the same tens step and 20 is printed; 0 and 100 print
    // unless they were just printed.
    auto last = std::make_shared<int>(-1);
    cb.progress = [last](int percent) {
        // Whole steps of 10 and the ends are enough for a log.
        if (percent == *last || (percent / 10 == *last / 10 && percent != 100 && percent != 0)) return;
        *last = percent;
        std::fprintf(stderr, "%3d%%\n", percent);
    };
    cb.notice = [](const std::string& text) { std::printf("%s\n", text.c_str()); };
    cb.confirm = [yes, dryRun, fixedConfirmed](cardprep::ConfirmKind kind, const std::string& question) {
        if (dryRun) return true;  // nothing is written; show what would be
        switch (kind) {
            case cardprep::ConfirmKind::Destroy:
                return yes || AskTerminal(question);
            case cardprep::ConfirmKind::FixedDisk:
                return fixedConfirmed || AskTerminal(question);
            case cardprep::ConfirmKind::ForceImage:
                return yes || AskTerminal(question);
        }
        return false;
    };
    return cb;
}

int FinishCardPrep(const cardprep::FormatResult& r, bool dryRun) {
    switch (r.outcome) {
        case cardprep::FormatOutcome::Done:
            if (dryRun) {
                std::printf("dry run: nothing was written\n");
            } else {
                std::printf("%s\n", r.message.c_str());
                if (r.cardId != 0) std::printf("card id %u\n", r.cardId);
                if (r.playerCopied) std::printf("player copied to %s\n", r.playerFolder.c_str());
            }
            return 0;
        case cardprep::FormatOutcome::Refused:
            throw CommandError(r.message, kExitRefused);
        case cardprep::FormatOutcome::Cancelled:
            throw CommandError(r.message + " (confirm with --yes)", kExitCancelled);
        case cardprep::FormatOutcome::Failed:
            break;
    }
    throw CommandError(r.message);
}

}  // namespace vembra::cli
