#pragma once
// What an AVI export is asked to do and what it reports: shared by the writers, the engine's
// export run over the reader thread and the command line's export over an index.

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "vehicle/export/EngineDataExport.h"

namespace vembra {

enum class AviExportForm {
    StreamCopy,  // each channel's H.264 copied into its own file
    Mosaic,      // channels 1..4 decoded into one MPEG-4 mosaic, written as channel 1
    Single,      // channel 1 decoded and re-encoded as MPEG-4
};

struct StreamCopyOptions {
    AviExportForm form = AviExportForm::StreamCopy;
    // Output path ending in ".avi" (for example ".../name-Cam.avi"): files are the path
    // without ".avi", followed by the channel number 1..8.
    std::string outputPath;
    std::int64_t from = 0;         // recorder seconds; 0: from the first recording
    std::int64_t to = 0;           // recorder seconds, inclusive; 0: to the end
    std::uint8_t channels = 0xFF;  // bit c: channel c is exported (stream copy)
    bool sound = true;
    std::uint8_t soundChannels = 0xFF;  // bit c: channel c keeps its sound (with sound on)
    bool dataFiles = true;              // ".srt" and ".csv" beside each AVI
    std::uint64_t splitBytes = 0x1F400000;
    DataExportSettings data;
    // Called after each chunk with the fraction done; false cancels the export.
    std::function<bool(double)> progress;
};

struct StreamCopyResult {
    bool ok = false;
    bool cancelled = false;
    std::string error;               // one line when not ok
    std::vector<std::string> files;  // written files (AVI, subtitles, tables), in order
    std::uint64_t chunks = 0;        // chunks in the range that were read
    int channelsWithVideo = 0;
};

// Whether a path names an AVI export (it ends in ".avi", any case).
bool IsAviExportPath(const std::string& path);

}  // namespace vembra
