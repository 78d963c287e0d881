#pragma once
// What both AVI exports of a range share, whether they walk an index themselves or let
// the reader thread do it: the recording owner's answers that follow from the options,
// which channels are written, each channel's frame ring and recording context (or the
// mosaic that decodes them), the list of written files and the final verdict.

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "export/CMosaicExport.h"
#include "export/CRecordCtx.h"
#include "export/ExportOptions.h"
#include "pipeline/CVBuffer2.h"
#include "pipeline/EngineTypes.h"

namespace vembra {

class CMediumIndex;

// The export's answers to its channels' recording contexts that do not depend on how the
// chunks are read.
class AviExportOwner : public IRecordOwner {
public:
    explicit AviExportOwner(const StreamCopyOptions& options);
    std::string ExportBasePath() const override { return m_base; }
    bool IsDecodingExport() const override { return mosaic != nullptr; }
    int ExportWidth() const override { return mosaic != nullptr ? mosaic->Width() : 0; }
    int ExportHeight() const override { return mosaic != nullptr ? mosaic->Height() : 0; }
    bool WantsEngineDataFiles() const override { return m_options.dataFiles; }
    DataExportSettings DataSettings() const override { return m_options.data; }
    void ExportFileNotice(int, int, const std::string&) override {}

    CMosaicExport* mosaic = nullptr;  // set for the decoding forms

private:
    const StreamCopyOptions& m_options;
    std::string m_base;
};

// Channels the recording has, from the first chunks of the range (the recorder writes its
// channels' chunks in turn).
std::uint8_t ChannelsInRange(CMediumIndex& index, std::int64_t from, std::int64_t to);

// Of the channels present, those a decoding form writes: channel 1 alone, or 1 to 4.
std::uint8_t DecodedChannels(std::uint8_t present, AviExportForm form);

// Each channel's frame ring and recording context. The rings only hold the unit being
// assembled (units are never queued), so a small one with room for the largest picture does.
struct AviExportChannels {
    std::array<std::unique_ptr<CVBuffer2>, kChannelCount> rings;
    std::array<CRecordCtx, kChannelCount> contexts;
    std::unique_ptr<CMosaicExport> mosaic;

    // The decoding forms: channel 1's context writes the pictures the mosaic encodes from
    // the channels present.
    CMosaicExport& StartMosaic(IRecordOwner& owner, const StreamCopyOptions& options, std::uint8_t present);

    // Gives every selected channel a ring and a sink (its own recording context, or the
    // mosaic's input once started) and hands them to bind, which connects the channel's
    // splitter. False when a ring cannot be had.
    bool Prepare(IRecordOwner& owner, const StreamCopyOptions& options, std::uint8_t selected,
                 const std::function<void(int channel, CVBuffer2* ring, IAviUnitSink* sink)>& bind);

    // Closes every channel's file and lists the written AVIs, each followed by the subtitle
    // and table beside it; counts the channels that wrote video.
    void Finish(StreamCopyResult& result);
};

// The verdict, the worst first: a failed mosaic, a failed write, a cancel (as result.cancelled
// says), or success.
void SettleAviExport(StreamCopyResult& result, bool mosaicFailed, bool writeFailed, int failedChannel);

}  // namespace vembra
