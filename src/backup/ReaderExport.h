#pragma once
// The AVI export as the player runs it: the source context's reader thread walks the range
// (StartRangeRun) and its splitters feed the recording contexts, exactly as during a
// backup from the desktop program. Cards, backup and stream files; other sources (index
// files) go through RunStreamCopyExport, which reads the same chunks on the calling thread.

#include "backup/StreamCopyExport.h"
#include "storage/SourceAddress.h"

namespace vembra {

// Whether the reader thread can run a range of this kind of source.
bool ReaderExportSupports(int sourceKind);

StreamCopyResult RunReaderExport(const SourceAddress& source, const StreamCopyOptions& options);

}  // namespace vembra
