#include "backup/StreamCopyExport.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <filesystem>
#include <memory>

#include "backup/CMosaicExport.h"
#include "backup/CRecordCtx.h"
#include "backup/ChunkRange.h"
#include "engine/CChannelSplitter.h"
#include "engine/FixedSplitterHost.h"
#include "storage/MediumIndex.h"

namespace vembra {

namespace {

constexpr int kChannels = 8;
// The export's frame rings: units are never queued, the ring only holds the
// unit being assembled, so a small one with room for the largest picture does.
constexpr std::size_t kRingBytes = 8u << 20;
constexpr std::size_t kMaxFrameBytes = 2u << 20;
constexpr std::size_t kVideoFormatOffset =
    19; // trailer byte: video format code
constexpr std::size_t kNoVideoOffset =
    24; // trailer byte: non-zero = no picture in the chunk

class ExportHost : public FixedSplitterHost, public IRecordOwner {
public:
  explicit ExportHost(const StreamCopyOptions &o) : m_options(o) {
    const std::string &p = o.outputPath;
    m_base = IsAviExportPath(p) ? p.substr(0, p.size() - 4) : p;
    audioEnabled = false;
    backupRunning = true;
  }
  // ISplitterHost: a cancel stops the walk, a failed write deselects every
  // channel.
  bool IsSourceRunning() const override { return !cancelled; }
  bool IsPlaying() const override { return !cancelled; }
  bool IsAviChannelSelected(int c) const override {
    return (selected >> c & 1) != 0 && !failed;
  }
  // IRecordOwner
  std::string ExportBasePath() const override { return m_base; }
  bool IsDecodingExport() const override { return mosaic != nullptr; }
  int ExportWidth() const override {
    return mosaic != nullptr ? mosaic->Width() : 0;
  }
  int ExportHeight() const override {
    return mosaic != nullptr ? mosaic->Height() : 0;
  }
  int VideoFormatCode(int c) const override {
    return formatCode[static_cast<std::size_t>(c)];
  }
  bool WantsEngineDataFiles() const override { return m_options.dataFiles; }
  DataExportSettings DataSettings() const override { return m_options.data; }
  void ExportWriteFailed(int channel) override {
    failed = true;
    failedChannel = channel;
  }
  void ExportFileNotice(int, int, const std::string &) override {}

  std::uint8_t selected = 0;
  CMosaicExport *mosaic = nullptr;
  bool cancelled = false;
  bool failed = false;
  int failedChannel = -1;
  std::array<int, kChannels> formatCode{};

private:
  const StreamCopyOptions &m_options;
  std::string m_base;
};

} // namespace

bool IsAviExportPath(const std::string &path) {
  if (path.size() < 4)
    return false;
  std::string ext = path.substr(path.size() - 4);
  std::transform(ext.begin(), ext.end(), ext.begin(),
                 [](unsigned char c) { return std::tolower(c); });
  return ext == ".avi";
}

StreamCopyResult RunStreamCopyExport(CMediumIndex &index,
                                     const StreamCopyOptions &options) {
  StreamCopyResult result;
  if (!IsAviExportPath(options.outputPath)) {
    result.error = "the output path must end in .avi";
    return result;
  }
  ExportHost host(options);
  host.selected = options.channels;
  const bool decoding = options.form != AviExportForm::StreamCopy;
  // Channels the recording has, from the first chunks of the range (the
  // recorder writes its channels' chunks in turn).
  constexpr int kScanChunks = 64;
  std::uint8_t present = 0;
  if (decoding) {
    int scanned = 0;
    ForEachChunkInRange(
        index, options.from, options.to, [&](const ChunkVisit &v) {
          if (v.trailer->Channel() < kChannels)
            present =
                static_cast<std::uint8_t>(present | 1u << v.trailer->Channel());
          return ++scanned < kScanChunks;
        });
    host.selected = static_cast<std::uint8_t>(
        present & (options.form == AviExportForm::Single ? 0x01 : 0x0F));
    if (host.selected == 0) {
      result.error = options.form == AviExportForm::Single
                         ? "the range has no pictures of channel 1"
                         : "the range has no pictures of channels 1 to 4";
      return result;
    }
  }
  SharedStreamClock clock;
  std::array<std::unique_ptr<CVBuffer2>, kChannels> rings;
  std::array<CChannelSplitter, kChannels> splitters;
  std::array<CRecordCtx, kChannels> contexts;
  std::unique_ptr<CMosaicExport> mosaic;
  if (decoding) {
    contexts[0].Init(0, &host);
    contexts[0].SetSplitBytes(options.splitBytes);
    contexts[0].SetSoundEnabled(options.sound);
    mosaic = std::make_unique<CMosaicExport>(
        contexts[0], present, options.form == AviExportForm::Single,
        options.sound);
    if (!mosaic->Ok()) {
      result.error = "no H.264 decoder";
      return result;
    }
    host.mosaic = mosaic.get();
  }
  for (int c = 0; c < kChannels; ++c) {
    if ((host.selected >> c & 1) == 0)
      continue;
    auto &ring = rings[static_cast<std::size_t>(c)];
    ring = std::make_unique<CVBuffer2>();
    if (!ring->Init(kRingBytes, kMaxFrameBytes, false)) {
      result.error = "out of memory";
      return result;
    }
    CRecordCtx &ctx = contexts[static_cast<std::size_t>(c)];
    IAviUnitSink *sink = &ctx;
    if (decoding) {
      sink = mosaic->SinkFor(c);
    } else {
      ctx.Init(c, &host);
      ctx.SetSplitBytes(options.splitBytes);
      ctx.SetSoundEnabled(options.sound);
    }
    splitters[static_cast<std::size_t>(c)].Init(c, ring.get(), nullptr, &host,
                                                &clock, nullptr, sink);
  }

  RawRecord record{};
  std::uint32_t expected = 0;
  result.chunks = ForEachChunkInRange(
      index, options.from, options.to, [&](const ChunkVisit &v) {
        const ChunkTrailer &trailer = *v.trailer;
        // A chunk out of sequence (a gap or the next entry): the units in
        // assembly are not continued by this chunk.
        if (trailer.Sequence() != expected) {
          for (int c = 0; c < kChannels; ++c)
            if (rings[static_cast<std::size_t>(c)])
              splitters[static_cast<std::size_t>(c)].Reset(1.0);
        }
        expected = trailer.Sequence() + 1;
        const int c = trailer.Channel();
        if (c < kChannels && rings[static_cast<std::size_t>(c)]) {
          auto &splitter = splitters[static_cast<std::size_t>(c)];
          host.formatCode[static_cast<std::size_t>(c)] =
              trailer.U8(kVideoFormatOffset);
          if (trailer.U8(kNoVideoOffset) != 0) {
            splitter.Reset(1.0);
          } else {
            std::memcpy(record.data(), trailer.data(), kRecordSize);
            splitter.Deliver(v.chunk, trailer, record.data(), 0, 1.0);
          }
        }
        if (host.failed || (mosaic && !mosaic->Ok()))
          return false;
        if (options.progress && !options.progress(v.fraction)) {
          host.cancelled = true;
          return false;
        }
        return true;
      });
  for (CRecordCtx &ctx : contexts) {
    ctx.Reset();
    for (const std::string &avi : ctx.FinishedFiles()) {
      result.files.push_back(avi);
      const std::string stem = avi.substr(0, avi.size() - 4);
      for (const char *ext : {".srt", ".csv"}) {
        std::error_code ec;
        if (std::filesystem::exists(stem + ext, ec))
          result.files.push_back(stem + ext);
      }
    }
    if (!ctx.FinishedFiles().empty())
      ++result.channelsWithVideo;
  }
  result.cancelled = host.cancelled;
  if (mosaic && !mosaic->Ok()) {
    result.error = "decoding or encoding the pictures failed";
  } else if (host.failed) {
    result.error = "writing channel " + std::to_string(host.failedChannel + 1) +
                   " failed (disk full or not writable?)";
  } else if (host.cancelled) {
    result.error = "cancelled";
  } else {
    result.ok = true;
  }
  return result;
}

} // namespace vembra
