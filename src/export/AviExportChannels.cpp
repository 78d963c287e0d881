/*
 * Sets up and closes the per-channel writers of an AVI export. ChannelsInRange samples the range
 * for the channels present, and DecodedChannels narrows them to what a decoding form writes. When
 * StartMosaic is called before Prepare, Prepare routes each selected channel's ring into the
 * mosaic rather than into the channel's own recording context. Finish resets every context and
 * gathers the written files. SettleAviExport then sets either the error or ok on the result.
 */
#include "export/AviExportChannels.h"

#include <filesystem>

#include "storage/ChunkRange.h"

namespace vembra {

namespace {

// Each ring is 8 MiB and accepts pictures of up to 2 MiB.
constexpr std::size_t kRingBytes = 8u << 20;
constexpr std::size_t kMaxFrameBytes = 2u << 20;
constexpr int kScanChunks = 64;

// Sound needs both options.sound and the channel's bit in soundChannels: 0x5 enables channels 0
// and 2.
void StartContext(CRecordCtx& context, int channel, IRecordOwner& owner, const StreamCopyOptions& options) {
    context.Init(channel, &owner);
    context.SetSplitBytes(options.splitBytes);
    context.SetSoundEnabled(options.sound && (options.soundChannels >> channel & 1) != 0);
}

}  // namespace

AviExportOwner::AviExportOwner(const StreamCopyOptions& options) : m_options(options) {
    const std::string& p = options.outputPath;
    // For an AVI export path, the last four characters are dropped to form the base; any other
    // path is the base as it is.
    m_base = IsAviExportPath(p) ? p.substr(0, p.size() - 4) : p;
}

std::uint8_t ChannelsInRange(CMediumIndex& index, std::int64_t from, std::int64_t to) {
    std::uint8_t present = 0;
    int scanned = 0;
    ForEachChunkInRange(index, from, to, [&](const ChunkVisit& v) {
        // Channel numbers at or above kChannelCount are not shifted into the mask.
        if (v.trailer->Channel() < kChannelCount)
            present = static_cast<std::uint8_t>(present | 1u << v.trailer->Channel());
        // The callback's result turns false on the 64th visit, and only chunks up to then add
        // bits.
        return ++scanned < kScanChunks;
    });
    return present;
}

std::uint8_t DecodedChannels(std::uint8_t present, AviExportForm form) {
    // Single keeps bit 0; the other forms keep bits 0 to 3. For example, present 0x3A with a
    // non-single form gives 0x0A.
    return static_cast<std::uint8_t>(present & (form == AviExportForm::Single ? 0x01 : 0x0F));
}

CMosaicExport& AviExportChannels::StartMosaic(IRecordOwner& owner, const StreamCopyOptions& options,
                                              std::uint8_t present) {
    // The mosaic writes through channel 0's context only.
    StartContext(contexts[0], 0, owner, options);
    mosaic = std::make_unique<CMosaicExport>(contexts[0], present, options.form == AviExportForm::Single,
                                             options.sound);
    return *mosaic;
}

bool AviExportChannels::Prepare(IRecordOwner& owner, const StreamCopyOptions& options, std::uint8_t selected,
                                const std::function<void(int, CVBuffer2*, IAviUnitSink*)>& bind) {
    for (int c = 0; c < kChannelCount; ++c) {
        if ((selected >> c & 1) == 0) continue;
        auto& ring = rings[static_cast<std::size_t>(c)];
        ring = std::make_unique<CVBuffer2>();
        // A failed ring returns false at once; channels already prepared keep their rings and
        // bindings.
        if (!ring->Init(kRingBytes, kMaxFrameBytes, false)) return false;
        CRecordCtx& context = contexts[static_cast<std::size_t>(c)];
        IAviUnitSink* sink = &context;
        // Once a mosaic exists, channel contexts are not started here; only channel 0's was, by
        // StartMosaic.
        if (mosaic) {
            sink = mosaic->SinkFor(c);
        } else {
            StartContext(context, c, owner, options);
        }
        bind(c, ring.get(), sink);
    }
    return true;
}

void AviExportChannels::Finish(StreamCopyResult& result) {
    for (CRecordCtx& context : contexts) {
        context.Reset();
        // Each AVI's stem drops its last four characters. A ".srt" or ".csv" beside it is listed
        // only if it exists, and an error from exists counts as absent.
        for (const std::string& avi : context.FinishedFiles()) {
            result.files.push_back(avi);
            const std::string stem = avi.substr(0, avi.size() - 4);
            for (const char* ext : {".srt", ".csv"}) {
                std::error_code ec;
                if (std::filesystem::exists(stem + ext, ec)) result.files.push_back(stem + ext);
            }
        }
        // A channel counts once, however many files it finished.
        if (!context.FinishedFiles().empty()) ++result.channelsWithVideo;
    }
}

void SettleAviExport(StreamCopyResult& result, bool mosaicFailed, bool writeFailed, int failedChannel) {
    if (mosaicFailed) {
        result.error = "decoding or encoding the pictures failed";
    } else if (writeFailed) {
        result.error =
            "writing channel " + std::to_string(failedChannel + 1) + " failed (disk full or not writable?)";
    } else if (result.cancelled) {
        result.error = "cancelled";
    } else {
        result.ok = true;
    }
}

}  // namespace vembra
