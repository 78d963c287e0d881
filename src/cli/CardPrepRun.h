#pragma once
// What "format", "restore" and "mkimage" share: the callbacks that print progress and
// planned writes and answer confirmations from the command line (--yes, or a typed answer
// on a terminal), and the exit codes.

#include <string>

#include "cardprep/FormatTool.h"
#include "cli/Args.h"

namespace vembra::cli {

inline constexpr int kExitRefused = 3;    // the target was refused (safety, size, login)
inline constexpr int kExitCancelled = 4;  // a confirmation was not given: nothing written

// TARGET as given, or the device or image of drive N for "car2://N".
std::string ResolveCardTarget(const std::string& target);
// Progress as "NN%" lines on stderr; notices on stdout; confirmations from parsed flags.
cardprep::FormatCallbacks CliCallbacks(const Args& parsed, const std::string& target);
// Turns a result into the exit code, printing its message (failures as CommandError).
int FinishCardPrep(const cardprep::FormatResult& result, bool dryRun);

}  // namespace vembra::cli
