#include "backup/Snapshot.h"

extern "C" {
#include <libavutil/frame.h>
#include <libswscale/swscale.h>
}

#include <cstring>
#include <memory>

#include "engine/CChannelSplitter.h"
#include "engine/FixedSplitterHost.h"
#include "engine/RangeSplitterFeed.h"
#include "pipeline/H264Decoder.h"
#include "storage/ChunkRange.h"
#include "storage/MediumIndex.h"

namespace vembra {

namespace {
constexpr int kChannels = 8;
// Decoding starts at a key frame at most this long before the moment.
constexpr std::int64_t kLookBackSeconds = 30;
// A channel without a picture within this long after the moment has none there.
constexpr std::int64_t kLookAheadSeconds = 2;
constexpr std::size_t kRingBytes = 8u << 20;
constexpr std::size_t kMaxFrameBytes = 2u << 20;

// Keeps one channel's units from its latest key frame on, and decodes them once a unit of
// the wanted second arrives.
class GrabSink : public IAviUnitSink {
public:
    GrabSink(std::int64_t at, std::optional<SnapshotPicture>& out) : m_at(at), m_out(out) {}
    void NoteStreamTime(std::uint32_t) override {}
    void WriteAudio(const std::uint8_t*, std::size_t, const FrameDesc&) override {}
    void WriteVideoUnit(const FrameDesc& unit) override {
        if (m_out || (unit.type != kFrameKey && unit.type != kFrameDelta)) return;
        // A key picture (its parameter sets and its slices, all key units) begins a new group
        // of pictures; a delta picture needs one before it.
        if (unit.type == kFrameKey) {
            if (!m_inKey) m_gop.clear();
            m_inKey = true;
        } else {
            m_inKey = false;
            if (m_gop.empty()) return;
        }
        m_gop.emplace_back(unit.data, unit.data + unit.size);
        if (unit.time >= m_at) Decode();
    }

private:
    void Decode() {
        H264Decoder decoder;
        if (!decoder.Open(false)) return;
        SnapshotPicture p;
        const auto keep = [&](AVFrame* picture) {
            // The last picture out is the one of the wanted second.
            p.width = picture->width;
            p.height = picture->height;
            p.rgb.assign(static_cast<std::size_t>(p.width) * p.height * 3, 0);
            SwsContext* sws =
                sws_getContext(p.width, p.height, static_cast<AVPixelFormat>(picture->format), p.width,
                               p.height, AV_PIX_FMT_RGB24, SWS_BILINEAR, nullptr, nullptr, nullptr);
            if (sws == nullptr) {
                p.width = 0;
                return;
            }
            std::uint8_t* dst[1] = {p.rgb.data()};
            const int stride[1] = {p.width * 3};
            sws_scale(sws, picture->data, picture->linesize, 0, p.height, dst, stride);
            sws_freeContext(sws);
        };
        for (const auto& unit : m_gop) {
            decoder.Send(unit.data(), static_cast<std::uint32_t>(unit.size()));
            decoder.Receive(keep);
        }
        decoder.Drain();
        decoder.Receive(keep);
        m_gop.clear();
        if (p.width > 0) m_out = std::move(p);
    }

    std::int64_t m_at;
    std::optional<SnapshotPicture>& m_out;
    std::vector<std::vector<std::uint8_t>> m_gop;
    bool m_inKey = false;  // the last unit was a key unit
};

}  // namespace

SnapshotMoment GrabPictures(CMediumIndex& index, std::int64_t at, std::uint8_t channels) {
    // Damaged or partial units are expected here; the decoder must not print about them.
    av_log_set_level(AV_LOG_FATAL);
    SnapshotMoment moment;
    FixedSplitterHost host;
    // Runs as a backup with every channel selected, so units reach the grabbing sink
    // undecoded; the sound is not wanted.
    host.audioEnabled = false;
    host.backupRunning = true;
    host.aviChannelSelected = true;
    SharedStreamClock clock;
    std::array<std::unique_ptr<CVBuffer2>, kChannels> rings;
    std::array<CChannelSplitter, kChannels> splitters;
    std::array<std::unique_ptr<GrabSink>, kChannels> sinks;
    for (int c = 0; c < kChannels; ++c) {
        if ((channels >> c & 1) == 0) continue;
        auto& ring = rings[static_cast<std::size_t>(c)];
        ring = std::make_unique<CVBuffer2>();
        if (!ring->Init(kRingBytes, kMaxFrameBytes, false)) return moment;
        sinks[static_cast<std::size_t>(c)] =
            std::make_unique<GrabSink>(at, moment.pictures[static_cast<std::size_t>(c)]);
        splitters[static_cast<std::size_t>(c)].Init(c, ring.get(), nullptr, &host, &clock, nullptr,
                                                    sinks[static_cast<std::size_t>(c)].get());
    }
    std::uint8_t bound = 0;
    for (int c = 0; c < kChannels; ++c)
        if (rings[static_cast<std::size_t>(c)]) bound |= static_cast<std::uint8_t>(1u << c);
    CRangeSplitterFeed feed(splitters, bound);
    ForEachChunkInRange(index, at - kLookBackSeconds, at + kLookAheadSeconds, [&](const ChunkVisit& v) {
        const ChunkTrailer& t = *v.trailer;
        const char* text = reinterpret_cast<const char*>(t.data() + trailer_off::kPositionText);
        if (v.seconds <= at && text[0] != '\0')
            moment.positionText.assign(text, strnlen(text, trailer_off::kPositionTextSize));
        const int c = t.Channel();
        feed.Feed(v, c < kChannels && !moment.pictures[static_cast<std::size_t>(c)]);
        return true;
    });
    return moment;
}

}  // namespace vembra
