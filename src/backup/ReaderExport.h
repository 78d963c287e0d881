#pragma once
// The AVI export as the player runs it: the source context's reader thread walks the range
// (StartRangeRun) and its splitters feed the recording contexts, exactly as during a
// backup from the desktop program. Cards, backup and stream files; other sources (index
// files) go through RunStreamCopyExport, which reads the same chunks on the calling thread.

#include "backup/StreamCopyExport.h"
#include "storage/SourceAddress.h"

namespace vembra {

class CMediumIndex;

// Whether the reader thread can run a range of this kind of source.
bool ReaderExportSupports(int sourceKind);

// `loaded`, when given, is the source's index as the caller loaded it, on the calling thread's
// reader: the channels of the range are looked up in it instead of loading the index again
// (a salvage load scans the whole medium).
StreamCopyResult RunReaderExport(const SourceAddress& source, const StreamCopyOptions& options,
                                 CMediumIndex* loaded = nullptr);

}  // namespace vembra
