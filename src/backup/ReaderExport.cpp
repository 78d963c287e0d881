/*
 * Runs an AVI export of a source range on the source context's reader thread. A local host, acting
 * as both the context's source host and the export owner, answers the context's questions and
 * records write failures. RunReaderExport scans the listed entries for the range's chunk
 * sequences, picks the channels, binds each channel's ring and sink to the context, starts the
 * range run and polls until the reader thread ends. Progress comes from the current chunk
 * sequence; channels.Finish and SettleAviExport settle the result.
 */
#include "backup/ReaderExport.h"

#include <algorithm>
#include <chrono>
#include <thread>

#include "engine/CSourceBoxCtx.h"
#include "export/AviExportChannels.h"
#include "storage/ChunkRange.h"

namespace vembra {

namespace {

constexpr std::size_t kVideoFormatOffset = 19;  // data record byte: video format code
constexpr auto kPollStep = std::chrono::milliseconds(20);

class ReaderExportHost : public CSourceHostBase, public AviExportOwner {
public:
    explicit ReaderExportHost(const StreamCopyOptions& o) : AviExportOwner(o) {}
    // ISourceHost: AVI output on, the chosen channels.
    bool IsAviOutputOn() const override { return true; }
    // Channel c counts when bit c of selected is set; after any write failure no channel counts.
    bool IsAviChannelSelected(int c) const override { return (selected >> c & 1) != 0 && !failed.load(); }
    // IRecordOwner
    // The record of the chunk being split is the store's latest.
    int VideoFormatCode(int) const override { return ctx->DataStore().Latest().U8(kVideoFormatOffset); }
    void ExportWriteFailed(int channel) override {
        failedChannel = channel;
        failed = true;
        playing = false;  // the reader stops at the next chunk
    }

    CSourceBoxCtx* ctx = nullptr;
    std::uint8_t selected = 0;
    std::atomic<bool> failed{false};
    std::atomic<int> failedChannel{-1};
};

}  // namespace

bool ReaderExportSupports(int sourceKind) {
    return AllowsRangeBackup(sourceKind);
}

StreamCopyResult RunReaderExport(const SourceAddress& source, const StreamCopyOptions& options,
                                 CMediumIndex* loaded) {
    StreamCopyResult result;
    if (!IsAviExportPath(options.outputPath)) {
        result.error = "the output path must end in .avi";
        return result;
    }
    ReaderExportHost host(options);
    CSourceBoxCtx ctx(host);
    host.ctx = &ctx;
    ctx.SetSource(source);
    // A null first entry means the source lists nothing, so there is no range to run.
    if (ctx.FirstEntry() == nullptr) {
        result.error = "the source cannot be read";
        return result;
    }

    // The range, and the chunk sequences it spans for the progress.
    std::int64_t from = options.from, to = options.to;
    std::uint32_t lowest = 0xFFFFFFFF, highest = 0;
    std::int64_t first = 0;
    for (const ListedEntry& e : ctx.AllEntries()) {
        const auto start = e.entry->Seconds(entry_off::kStartTime);
        const auto end = e.entry->Seconds(entry_off::kEndTime);
        // An entry is skipped when it starts after `to` or ends before `from`; a bound of 0 leaves
        // that side open, an entry without a time is kept, and so is one whose LastChunk is 0.
        if (to != 0 && start && *start > to) continue;
        if (from != 0 && end && *end < from && e.entry->LastChunk() != 0) continue;
        if (start && (first == 0 || *start < first)) first = *start;
        lowest = std::min(lowest, e.entry->FirstChunk());
        // Taking the larger of both chunks lets an entry whose LastChunk is 0 still count by its
        // first chunk.
        highest = std::max(highest, std::max(e.entry->LastChunk(), e.entry->FirstChunk()));
    }
    if (lowest > highest) {
        result.ok = true;  // nothing in the range: no files
        return result;
    }
    // For example, from = to = 0 becomes from = the earliest kept start, with to left at 0.
    if (from == 0 && to == 0) from = first;  // a range run needs one end

    const bool decoding = options.form != AviExportForm::StreamCopy;
    host.selected = options.channels;
    std::uint8_t present = 0;
    if (decoding) {
        // Channels the recording has, from the first chunks of the range.
        if (loaded != nullptr) {
            // The caller's index is reused, so the source is not loaded a second time.
            present = ChannelsInRange(*loaded, from, to);
        } else {
            CStoReader reader;
            CMediumIndex index(reader);
            if (index.Load(source) != nullptr) present = ChannelsInRange(index, from, to);
        }
        // No decoded channel present means nothing to write: success with no files.
        host.selected = DecodedChannels(present, options.form);
        if (host.selected == 0) {
            result.ok = true;
            return result;
        }
    }

    AviExportChannels channels;
    if (decoding) host.mosaic = &channels.StartMosaic(host, options, present);
    if (!channels.Prepare(host, options, host.selected, [&](int c, CVBuffer2* ring, IAviUnitSink* sink) {
            ctx.BindChannel(c, ring, nullptr, nullptr, sink);
        })) {
        result.error = "out of memory";
        return result;
    }

    host.playing = true;
    if (!ctx.StartRangeRun(nullptr, 0, from, to)) {
        result.error = "the reader could not start";
        return result;
    }
    while (ctx.HasLiveThread()) {
        const std::uint32_t seq = ctx.CurrentChunkSequence();
        // Progress is the fraction of the chunk span passed: lowest 100, highest 300, current 150
        // gives 0.25. The highest > lowest check avoids dividing by zero. A false return clears
        // playing, and the loop then waits for the reader thread to end.
        if (options.progress && seq >= lowest && highest > lowest) {
            if (!options.progress(static_cast<double>(seq - lowest) /
                                  static_cast<double>(highest - lowest))) {
                result.cancelled = true;
                host.playing = false;
            }
        }
        std::this_thread::sleep_for(kPollStep);
    }
    ctx.Stop(-1);
    // The closing 1.0 is reported only when the run was not cancelled.
    if (options.progress && !result.cancelled) options.progress(1.0);

    channels.Finish(result);
    // A mosaic that was started but failed is reported together with any channel write failure.
    SettleAviExport(result, host.mosaic != nullptr && !host.mosaic->Ok(), host.failed.load(),
                    host.failedChannel.load());
    return result;
}

}  // namespace vembra
