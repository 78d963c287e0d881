/*
 * Exports a time range of a medium to AVI files on the calling thread by walking every chunk of
 * the range in order and feeding it to per-channel splitters. ExportHost answers the splitters'
 * questions (is the source running, is a channel selected, which video format a channel has) and
 * collects the cancel and write-failure flags that the walk and the writers set. In the decoding
 * forms, the channels come from those present in the range, and a mosaic decoder is started before
 * the splitters are bound. AviExportChannels prepares the rings and sinks, the walk runs, and
 * Finish and SettleAviExport turn the flags into the result.
 */
#include "backup/StreamCopyExport.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "engine/CChannelSplitter.h"
#include "engine/FixedSplitterHost.h"
#include "engine/RangeSplitterFeed.h"
#include "engine/StreamUnit.h"
#include "export/AviExportChannels.h"
#include "storage/ChunkRange.h"
#include "storage/MediumIndex.h"

namespace vembra {

namespace {

constexpr int kChannels = 8;
constexpr std::size_t kVideoFormatOffset = 19;  // trailer byte: video format code

class ExportHost : public FixedSplitterHost, public AviExportOwner {
public:
    explicit ExportHost(const StreamCopyOptions& o) : AviExportOwner(o) {
        audioEnabled = false;
        backupRunning = true;
    }
    // ISplitterHost: a cancel stops the walk, a failed write deselects every channel.
    bool IsSourceRunning() const override { return !cancelled; }
    bool IsPlaying() const override { return !cancelled; }
    // Once any write has failed, every channel reads as unselected, not only the one that failed.
    bool IsAviChannelSelected(int c) const override { return (selected >> c & 1) != 0 && !failed; }
    // IRecordOwner
    int VideoFormatCode(int c) const override { return formatCode[static_cast<std::size_t>(c)]; }
    void ExportWriteFailed(int channel) override {
        failed = true;
        failedChannel = channel;
    }

    std::uint8_t selected = 0;
    bool cancelled = false;
    bool failed = false;
    int failedChannel = -1;
    // Filled from chunk trailers during the walk; a channel stays 0 until a chunk of it that
    // carries video has been seen.
    std::array<int, kChannels> formatCode{};
};

}  // namespace

StreamCopyResult RunStreamCopyExport(CMediumIndex& index, const StreamCopyOptions& options) {
    StreamCopyResult result;
    if (!IsAviExportPath(options.outputPath)) {
        result.error = "the output path must end in .avi";
        return result;
    }
    ExportHost host(options);
    host.selected = options.channels;
    // StreamCopy keeps options.channels. Any other form decodes, and then host.selected is
    // replaced by the channels that have pictures in the range and fit the form.
    const bool decoding = options.form != AviExportForm::StreamCopy;
    std::uint8_t present = 0;
    if (decoding) {
        present = ChannelsInRange(index, options.from, options.to);
        host.selected = DecodedChannels(present, options.form);
        if (host.selected == 0) {
            result.error = options.form == AviExportForm::Single
                               ? "the range has no pictures of channel 1"
                               : "the range has no pictures of channels 1 to 4";
            return result;
        }
    }
    AviExportChannels channels;
    // Stays null for a stream copy; every later mosaic check tests it first.
    CMosaicExport* mosaic = nullptr;
    if (decoding) {
        mosaic = &channels.StartMosaic(host, options, present);
        if (!mosaic->Ok()) {
            result.error = "no H.264 decoder";
            return result;
        }
        host.mosaic = mosaic;
    }
    SharedStreamClock clock;
    std::array<CChannelSplitter, kChannels> splitters;
    const auto& rings = channels.rings;
    // The lambda binds a channel's splitter to the ring and sink that Prepare made for it; every
    // splitter shares the one host and one stream clock.
    if (!channels.Prepare(host, options, host.selected, [&](int c, CVBuffer2* ring, IAviUnitSink* sink) {
            splitters[static_cast<std::size_t>(c)].Init(c, ring, nullptr, &host, &clock, nullptr, sink);
        })) {
        result.error = "out of memory";
        return result;
    }

    // bound holds a bit for each channel whose ring exists after Prepare, and that mask is what
    // the feed is given.
    std::uint8_t bound = 0;
    for (int c = 0; c < kChannels; ++c)
        if (rings[static_cast<std::size_t>(c)]) bound |= static_cast<std::uint8_t>(1u << c);
    CRangeSplitterFeed feed(splitters, bound);
    result.chunks = ForEachChunkInRange(index, options.from, options.to, [&](const ChunkVisit& v) {
        const ChunkTrailer& trailer = *v.trailer;
        const int c = trailer.Channel();
        // The format code is taken only from chunks whose trailer marks video as present, so a
        // chunk without video does not overwrite it.
        if (c < kChannels && trailer.U8(kTrailerNoVideoOffset) == 0)
            host.formatCode[static_cast<std::size_t>(c)] = trailer.U8(kVideoFormatOffset);
        feed.Feed(v);
        // Returning false ends the walk. This happens after a write failure, after a mosaic
        // decoder failure, or when the progress callback answers false, which also marks the
        // export cancelled.
        if (host.failed || (mosaic && !mosaic->Ok())) return false;
        if (options.progress && !options.progress(v.fraction)) {
            host.cancelled = true;
            return false;
        }
        return true;
    });
    channels.Finish(result);
    result.cancelled = host.cancelled;
    SettleAviExport(result, mosaic && !mosaic->Ok(), host.failed, host.failedChannel);
    return result;
}

}  // namespace vembra
