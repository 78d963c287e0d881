/*
 * Decodes the H.264 units of the needed channels and turns them into one MPEG-4 stream written
 * through m_output. Each channel's sink decodes its packets and hands every picture to Offer.
 * Offer converts the picture to I420 at the export's size, which the first picture sets, and
 * queues it for that channel. When every needed queue holds a picture, or one queue is longer than
 * kMaxLag, the front of each non-empty queue goes into its quarter of m_mosaic (or into m_input
 * when single). EncodeComposite then scales the mosaic down, encodes it and writes it. Once m_ok
 * is false, no further picture is queued or encoded.
 */
#include "export/CMosaicExport.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/frame.h>
#include <libavutil/log.h>
#include <libavutil/pixfmt.h>
#include <libswscale/swscale.h>
}

#include <algorithm>
#include <cstring>

#include "export/CRecordCtx.h"

namespace vembra {

namespace {

// Black in YUV: luma 16, neutral chroma.
constexpr std::uint8_t kBlackLuma = 16;
constexpr std::uint8_t kNeutralChroma = 128;

// Fills the whole buffer with neutral chroma first, then overwrites the luma plane; for w=4, h=2
// that is 12 bytes, of which the first 8 are luma.
void FillBlack(std::vector<std::uint8_t>& i420, int w, int h) {
    const std::size_t luma = static_cast<std::size_t>(w) * static_cast<std::size_t>(h);
    i420.assign(luma * 3 / 2, kNeutralChroma);
    std::memset(i420.data(), kBlackLuma, luma);
}

}  // namespace

// Decodes one channel's H.264 units (each unit one packet) and offers its pictures.
class CMosaicExport::ChannelSink : public IAviUnitSink {
public:
    // A decoder that is not found or fails to open leaves m_decoder null, so Ok() is false and
    // every unit is ignored.
    ChannelSink(CMosaicExport& owner, int channel, bool sound)
        : m_owner(owner), m_channel(channel), m_sound(sound) {
        if (const AVCodec* codec = avcodec_find_decoder(AV_CODEC_ID_H264)) {
            m_decoder = avcodec_alloc_context3(codec);
            if (m_decoder != nullptr && avcodec_open2(m_decoder, codec, nullptr) < 0)
                avcodec_free_context(&m_decoder);
        }
        m_packet = av_packet_alloc();
        m_frame = av_frame_alloc();
    }
    ~ChannelSink() override {
        avcodec_free_context(&m_decoder);
        av_packet_free(&m_packet);
        av_frame_free(&m_frame);
    }
    bool Ok() const { return m_decoder != nullptr && m_packet != nullptr && m_frame != nullptr; }

    // Only channel 0 times the output file; the other channels' clocks are dropped.
    void NoteStreamTime(std::uint32_t clockLow) override {
        if (m_channel == 0) m_owner.m_output.NoteStreamTime(clockLow);
    }
    void WriteVideoUnit(const FrameDesc& unit) override {
        // Engine data and any other unit types carry no picture for the decoder.
        if (unit.type != kFrameKey && unit.type != kFrameDelta) return;
        if (unit.type == kFrameKey) m_keySeen = true;
        // Delta units that arrive before the first key frame are skipped, because the pictures
        // they refer to were never decoded.
        if (!m_keySeen || !Ok()) return;  // decoding starts at a key frame
        m_packet->data = unit.data;
        m_packet->size = static_cast<int>(unit.size);
        if (avcodec_send_packet(m_decoder, m_packet) < 0) return;  // a damaged unit is skipped
        // One packet can yield no picture or several; each one is stamped with the unit just sent
        // and released after Offer has copied it.
        while (avcodec_receive_frame(m_decoder, m_frame) == 0) {
            m_owner.Offer(m_channel, m_frame, unit);
            av_frame_unref(m_frame);
        }
    }
    // Sound, like the stream time, comes only from channel 0, and only when the export wants
    // sound.
    void WriteAudio(const std::uint8_t* bytes, std::size_t size, const FrameDesc& stamp) override {
        if (m_channel == 0 && m_sound) m_owner.m_output.WriteAudio(bytes, size, stamp);
    }

private:
    CMosaicExport& m_owner;
    int m_channel;
    bool m_sound;
    bool m_keySeen = false;
    AVCodecContext* m_decoder = nullptr;
    AVPacket* m_packet = nullptr;
    AVFrame* m_frame = nullptr;
};

CMosaicExport::CMosaicExport(CRecordCtx& output, std::uint8_t present, bool single, bool sound)
    : m_output(output), m_single(single) {
    // Damaged or partial units are expected here; the decoder must not print about them.
    av_log_set_level(AV_LOG_FATAL);
    // The result keeps only the mosaic channels that are present; for example, present 0x0B gives
    // 0x0B for the mosaic but 0x01 when single.
    m_needed = static_cast<std::uint8_t>(present & (single ? 0x01 : 0x0F));
    for (int c = 0; c < kMosaicChannels; ++c) {
        if ((m_needed >> c & 1) == 0) continue;
        m_sinks[static_cast<std::size_t>(c)] = std::make_unique<ChannelSink>(*this, c, sound);
        // A single channel whose decoder cannot start fails the whole export.
        if (!m_sinks[static_cast<std::size_t>(c)]->Ok()) m_ok = false;
    }
}

CMosaicExport::~CMosaicExport() {
    sws_freeContext(m_placeScaler);
    sws_freeContext(m_mosaicScaler);
}

IAviUnitSink* CMosaicExport::SinkFor(int channel) {
    return channel >= 0 && channel < kMosaicChannels ? m_sinks[static_cast<std::size_t>(channel)].get()
                                                     : nullptr;
}

void CMosaicExport::Offer(int channel, const AVFrame* picture, const FrameDesc& unit) {
    if (!m_ok) return;
    if (m_width == 0) {
        // The first picture sets the export's picture size.
        m_width = picture->width & ~1;
        m_height = picture->height & ~1;
        if (m_width <= 0 || m_height <= 0) return;
        FillBlack(m_mosaic, 2 * m_width, 2 * m_height);
        FillBlack(m_input, m_width, m_height);
    }
    const int w = m_width, h = m_height;
    Picture p;
    p.i420.resize(static_cast<std::size_t>(w) * h * 3 / 2);
    p.unit = unit;
    const std::size_t luma = static_cast<std::size_t>(w) * h;
    std::uint8_t* dst[3] = {p.i420.data(), p.i420.data() + luma, p.i420.data() + luma + luma / 4};
    const int dstStride[3] = {w, w / 2, w / 2};
    // Converted to planar 4:2:0 of the export's size (scaled when a channel's size differs).
    m_placeScaler = sws_getCachedContext(m_placeScaler, picture->width, picture->height,
                                         static_cast<AVPixelFormat>(picture->format), w, h,
                                         AV_PIX_FMT_YUV420P, SWS_BILINEAR, nullptr, nullptr, nullptr);
    if (m_placeScaler == nullptr) {
        m_ok = false;
        return;
    }
    sws_scale(m_placeScaler, picture->data, picture->linesize, 0, picture->height, dst, dstStride);
    m_queues[static_cast<std::size_t>(channel)].push_back(std::move(p));

    // Suppose channels 0 and 1 are needed, queue 0 holds 33 pictures and queue 1 is empty. Since
    // 33 is more than kMaxLag, one composite is made from channel 0 alone, and channel 1's quarter
    // keeps its last picture. Queue 0 then holds 32, which is not more than kMaxLag, so the loop
    // returns.
    for (;;) {
        bool all = true;
        std::size_t longest = 0;
        for (int c = 0; c < kMosaicChannels; ++c) {
            if ((m_needed >> c & 1) == 0) continue;
            all = all && !m_queues[static_cast<std::size_t>(c)].empty();
            longest = std::max(longest, m_queues[static_cast<std::size_t>(c)].size());
        }
        if (!all && longest <= kMaxLag) return;
        FrameDesc stamp{};
        bool stamped = false;
        for (int c = 0; c < kMosaicChannels; ++c) {
            auto& q = m_queues[static_cast<std::size_t>(c)];
            if (q.empty()) continue;
            Place(c, q.front().i420);
            if (!stamped) {
                // The lowest-numbered channel with a queued picture supplies the composite's time
                // and rate.
                stamp = q.front().unit;  // the lowest channel's picture times the composite
                stamped = true;
            }
            q.pop_front();
        }
        EncodeComposite(stamp);
        if (!m_ok) return;
    }
}

void CMosaicExport::Place(int channel, const std::vector<std::uint8_t>& i420) {
    const int w = m_width, h = m_height;
    // In single mode the picture becomes the encoder's input as it is.
    if (m_single) {
        m_input = i420;
        return;
    }
    // Channels 0 and 1 fill the top row and channels 2 and 3 the bottom row; for w=640, h=480,
    // luma row y of channel 3 lands at offset (480+y)*1280+640.
    const int mw = 2 * w, col = (channel % 2) * w, row = channel < 2 ? 0 : h;
    const std::size_t bigLuma = static_cast<std::size_t>(mw) * 2 * h, luma = static_cast<std::size_t>(w) * h;
    for (int y = 0; y < h; ++y)
        std::memcpy(m_mosaic.data() + static_cast<std::size_t>(row + y) * mw + col,
                    i420.data() + static_cast<std::size_t>(y) * w, static_cast<std::size_t>(w));
    for (int plane = 0; plane < 2; ++plane) {
        // U starts after the 2w x 2h luma plane and V one quarter of that size later; each chroma
        // plane has a stride of w, and the quarter's offsets are halved.
        std::uint8_t* const dst = m_mosaic.data() + bigLuma + plane * bigLuma / 4;
        const std::uint8_t* const src = i420.data() + luma + plane * luma / 4;
        for (int y = 0; y < h / 2; ++y)
            std::memcpy(dst + static_cast<std::size_t>(row / 2 + y) * (mw / 2) + col / 2,
                        src + static_cast<std::size_t>(y) * (w / 2), static_cast<std::size_t>(w / 2));
    }
}

void CMosaicExport::EncodeComposite(const FrameDesc& unit) {
    const int w = m_width, h = m_height;
    if (!m_single) {
        m_mosaicScaler =
            sws_getCachedContext(m_mosaicScaler, 2 * w, 2 * h, AV_PIX_FMT_YUV420P, w, h, AV_PIX_FMT_YUV420P,
                                 SWS_FAST_BILINEAR, nullptr, nullptr, nullptr);
        if (m_mosaicScaler == nullptr) {
            m_ok = false;
            return;
        }
        const std::size_t big = static_cast<std::size_t>(4) * w * h, small = static_cast<std::size_t>(w) * h;
        const std::uint8_t* src[3] = {m_mosaic.data(), m_mosaic.data() + big,
                                      m_mosaic.data() + big + big / 4};
        // Chroma rows of the 2w-wide mosaic are w bytes long.
        const int srcStride[3] = {2 * w, w, w};
        std::uint8_t* dst[3] = {m_input.data(), m_input.data() + small, m_input.data() + small + small / 4};
        const int dstStride[3] = {w, w / 2, w / 2};
        sws_scale(m_mosaicScaler, src, srcStride, 0, 2 * h, dst, dstStride);
    }
    // The encoder is created on the first composite, at one channel's size.
    if (!m_encoder.IsCreated() && !m_encoder.Create(w, h)) {
        m_ok = false;
        return;
    }
    bool key = false;
    if (!m_encoder.Encode(m_input.data(), m_bitstream, key)) {
        m_ok = false;
        return;
    }
    // An empty bitstream writes nothing, and the composite is not counted.
    if (m_bitstream.empty()) return;
    // The copy keeps the source unit's time and rate, but takes the encoder's data and key
    // decision and is written as channel 0.
    FrameDesc d = unit;
    d.data = m_bitstream.data();
    d.size = static_cast<std::uint32_t>(m_bitstream.size());
    d.type = key ? kFrameKey : kFrameDelta;
    d.channel = 0;
    ++m_composites;
    m_output.WriteFrame(d);
}

}  // namespace vembra
