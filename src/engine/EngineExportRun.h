#pragma once
// The state of one export run of the engine (a range backup to ".avi", or a data export):
// the options taken from the engine's export settings, each selected channel's frame ring
// and recording context (or the mosaic that decodes them). Made by
// the user-interface thread before the reader starts; used by the reader thread; finished
// by the reader thread at the end of the run (CIbpCtrl::FinishExports).

#include <atomic>

#include "export/AviExportChannels.h"

namespace vembra {

class CIbpCtrl;

// Holds the options so that they exist before the owner base that refers to them.
struct ExportRunOptions {
    StreamCopyOptions options;
};

struct EngineExportRun : ExportRunOptions, AviExportOwner {
    EngineExportRun(CIbpCtrl& e, StreamCopyOptions o)
        : ExportRunOptions{std::move(o)}, AviExportOwner(options), engine(e) {}

    // IRecordOwner (reader thread)
    int VideoFormatCode(int channel) const override;
    void ExportWriteFailed(int channel) override;
    void ExportFileNotice(int message, int channel, const std::string& baseName) override;

    CIbpCtrl& engine;
    std::uint8_t selected = 0;  // channels written (bit c: channel c)
    AviExportChannels channels;
    std::atomic<bool> failed{false};
    std::atomic<int> failedChannel{-1};
};

}  // namespace vembra
