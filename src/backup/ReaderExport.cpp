#include "backup/ReaderExport.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <filesystem>
#include <memory>
#include <thread>

#include "backup/CMosaicExport.h"
#include "backup/CRecordCtx.h"
#include "backup/ChunkRange.h"
#include "engine/CSourceBoxCtx.h"

namespace vembra {

namespace {

constexpr std::size_t kRingBytes = 8u << 20;
constexpr std::size_t kMaxFrameBytes = 2u << 20;
constexpr std::size_t kVideoFormatOffset = 19;  // data record byte: video format code
constexpr auto kPollStep = std::chrono::milliseconds(20);

class ReaderExportHost : public CSourceHostBase, public IRecordOwner {
public:
    explicit ReaderExportHost(const StreamCopyOptions& o) : m_options(o) {
        const std::string& p = o.outputPath;
        m_base = IsAviExportPath(p) ? p.substr(0, p.size() - 4) : p;
    }
    // ISourceHost: AVI output on, the chosen channels.
    bool IsAviOutputOn() const override { return true; }
    bool IsAviChannelSelected(int c) const override { return (selected >> c & 1) != 0 && !failed.load(); }
    // IRecordOwner
    std::string ExportBasePath() const override { return m_base; }
    bool IsDecodingExport() const override { return mosaic != nullptr; }
    int ExportWidth() const override { return mosaic != nullptr ? mosaic->Width() : 0; }
    int ExportHeight() const override { return mosaic != nullptr ? mosaic->Height() : 0; }
    // The record of the chunk being split is the store's latest.
    int VideoFormatCode(int) const override { return ctx->DataStore().Latest().U8(kVideoFormatOffset); }
    bool WantsEngineDataFiles() const override { return m_options.dataFiles; }
    DataExportSettings DataSettings() const override { return m_options.data; }
    void ExportWriteFailed(int channel) override {
        failedChannel = channel;
        failed = true;
        playing = false;  // the reader stops at the next chunk
    }
    void ExportFileNotice(int, int, const std::string&) override {}

    CSourceBoxCtx* ctx = nullptr;
    CMosaicExport* mosaic = nullptr;
    std::uint8_t selected = 0;
    std::atomic<bool> failed{false};
    std::atomic<int> failedChannel{-1};

private:
    const StreamCopyOptions& m_options;
    std::string m_base;
};

}  // namespace

bool ReaderExportSupports(int sourceKind) {
    return AllowsRangeBackup(sourceKind);
}

StreamCopyResult RunReaderExport(const SourceAddress& source, const StreamCopyOptions& options) {
    StreamCopyResult result;
    if (!IsAviExportPath(options.outputPath)) {
        result.error = "the output path must end in .avi";
        return result;
    }
    ReaderExportHost host(options);
    CSourceBoxCtx ctx(host);
    host.ctx = &ctx;
    ctx.SetSource(source);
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
        if (to != 0 && start && *start > to) continue;
        if (from != 0 && end && *end < from && e.entry->LastChunk() != 0) continue;
        if (start && (first == 0 || *start < first)) first = *start;
        lowest = std::min(lowest, e.entry->FirstChunk());
        highest = std::max(highest, std::max(e.entry->LastChunk(), e.entry->FirstChunk()));
    }
    if (lowest > highest) {
        result.ok = true;  // nothing in the range: no files
        return result;
    }
    if (from == 0 && to == 0) from = first;  // a range run needs one end

    const bool decoding = options.form != AviExportForm::StreamCopy;
    host.selected = options.channels;
    std::uint8_t present = 0;
    if (decoding) {
        // Channels the recording has, from the first chunks of the range.
        CStoReader reader;
        CMediumIndex index(reader);
        if (index.Load(source) != nullptr) {
            int scanned = 0;
            ForEachChunkInRange(index, from, to, [&](const ChunkVisit& v) {
                if (v.trailer->Channel() < kChannelCount)
                    present = static_cast<std::uint8_t>(present | 1u << v.trailer->Channel());
                return ++scanned < 64;
            });
        }
        host.selected =
            static_cast<std::uint8_t>(present & (options.form == AviExportForm::Single ? 0x01 : 0x0F));
        if (host.selected == 0) {
            result.ok = true;
            return result;
        }
    }

    std::array<std::unique_ptr<CVBuffer2>, kChannelCount> rings;
    std::array<CRecordCtx, kChannelCount> contexts;
    std::unique_ptr<CMosaicExport> mosaic;
    if (decoding) {
        contexts[0].Init(0, &host);
        contexts[0].SetSplitBytes(options.splitBytes);
        contexts[0].SetSoundEnabled(options.sound);
        mosaic = std::make_unique<CMosaicExport>(contexts[0], present, options.form == AviExportForm::Single,
                                                 options.sound);
        host.mosaic = mosaic.get();
    }
    for (int c = 0; c < kChannelCount; ++c) {
        if ((host.selected >> c & 1) == 0) continue;
        auto& ring = rings[static_cast<std::size_t>(c)];
        ring = std::make_unique<CVBuffer2>();
        if (!ring->Init(kRingBytes, kMaxFrameBytes, false)) {
            result.error = "out of memory";
            return result;
        }
        CRecordCtx& rc = contexts[static_cast<std::size_t>(c)];
        IAviUnitSink* sink = &rc;
        if (decoding) {
            sink = mosaic->SinkFor(c);
        } else {
            rc.Init(c, &host);
            rc.SetSplitBytes(options.splitBytes);
            rc.SetSoundEnabled(options.sound);
        }
        ctx.BindChannel(c, ring.get(), nullptr, nullptr, sink);
    }

    host.playing = true;
    if (!ctx.StartRangeRun(nullptr, 0, from, to)) {
        result.error = "the reader could not start";
        return result;
    }
    while (ctx.HasLiveThread()) {
        const std::uint32_t seq = ctx.CurrentChunkSequence();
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
    if (options.progress && !result.cancelled) options.progress(1.0);

    for (CRecordCtx& rc : contexts) {
        rc.Reset();
        for (const std::string& avi : rc.FinishedFiles()) {
            result.files.push_back(avi);
            const std::string stem = avi.substr(0, avi.size() - 4);
            for (const char* ext : {".srt", ".csv"}) {
                std::error_code ec;
                if (std::filesystem::exists(stem + ext, ec)) result.files.push_back(stem + ext);
            }
        }
        if (!rc.FinishedFiles().empty()) ++result.channelsWithVideo;
    }
    if (mosaic && !mosaic->Ok()) {
        result.error = "decoding or encoding the pictures failed";
    } else if (host.failed) {
        result.error = "writing channel " + std::to_string(host.failedChannel + 1) +
                       " failed (disk full or not writable?)";
    } else if (result.cancelled) {
        result.error = "cancelled";
    } else {
        result.ok = true;
    }
    return result;
}

}  // namespace vembra
