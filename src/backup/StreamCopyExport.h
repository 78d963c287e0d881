#pragma once
// An AVI export of a time range, read straight from a medium's index on the calling thread
// (index files; other sources use the reader thread, ReaderExport.h): every
// chunk in the range goes through its channel's splitter (in export mode) into the
// channel's recording context, which writes "<base><c>.avi" with sound, ".srt" and ".csv".
// Runs on the calling thread; progress is reported per chunk and can cancel.

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "export/ExportOptions.h"

namespace vembra {

class CMediumIndex;

StreamCopyResult RunStreamCopyExport(CMediumIndex& index, const StreamCopyOptions& options);

}  // namespace vembra
