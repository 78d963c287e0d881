#pragma once
// Opening a SOURCE argument for the commands that read recordings: a ".sd", ".ts" or ".idx"
// path, "car2://N", or the path of a card image or block device (attached to the drive
// table when it carries a valid card header pair, then opened as a card). Failures become a
// CommandError with one clear line and a distinct exit code.

#include <memory>
#include <string>

#include "storage/MediumIndex.h"
#include "storage/SourceAddress.h"
#include "storage/StoReader.h"

namespace vembra::cli {

// Exit codes of the recording commands.
inline constexpr int kExitCannotOpen = 3;
inline constexpr int kExitNotACard = 4;
inline constexpr int kExitUnreadable = 5;
inline constexpr int kExitNoRecordings = 6;
// The index lists recordings, but none of their data reads valid: a backup copied no chunk,
// a play showed no picture on any channel.
inline constexpr int kExitNoReadableData = 8;

struct OpenedSource {
    SourceAddress address;
    std::string given;  // what the user typed
    CStoReader reader;
    std::unique_ptr<CMediumIndex> index;
    bool empty = false;  // the medium holds no recordings
};

// Loads the index. allowEmpty: a medium without recordings is returned (empty = true)
// instead of failing with "no recordings". salvage: through the salvage load, which also
// opens a card image whose header pair is damaged; what it took from where goes to stderr.
std::unique_ptr<OpenedSource> OpenRecordingSource(const std::string& source, bool allowEmpty,
                                                  bool salvage = false);

// The option every command that reads recordings takes.
inline constexpr const char* kSalvageFlag = "--salvage";

// A time in recorder seconds as "YYYY-MM-DD HH:MM:SS" (the recorder's wall clock); a negative
// time shows as 0; "-" when unknown.
std::string FormatRecorderTime(const std::optional<std::int64_t>& seconds);
std::string FormatDuration(std::int64_t seconds);
const char* KindName(int kind);

}  // namespace vembra::cli
