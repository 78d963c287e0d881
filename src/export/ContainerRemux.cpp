/*
 * Copies an AVI file's video and sound packets into a new container chosen by the output name,
 * re-encoding as ALAC only a sound stream the output format does not accept. Remuxer::Run opens
 * both files, builds a stream map, writes the header, then moves packets one by one. Mapped video
 * and accepted sound are rescaled to the output time base and interleaved, while sound to
 * re-encode collects as 16-bit samples that EncodeSound turns into ALAC packets. Every libav
 * object is held by a unique_ptr with its own closer, so each early return frees it, and
 * RemuxAviFile deletes the output on failure.
 */
#include "export/ContainerRemux.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
}

#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

namespace vembra {

namespace {

// The exports' sound: 8 kHz mono 16-bit.
constexpr int kSoundRate = 8000;

struct InputCloser {
    void operator()(AVFormatContext* c) const { avformat_close_input(&c); }
};
struct OutputCloser {
    // The I/O context is closed before the format context is freed, because avformat_free_context
    // does not close it.
    void operator()(AVFormatContext* c) const {
        if (c->pb != nullptr) avio_closep(&c->pb);
        avformat_free_context(c);
    }
};
struct CodecCloser {
    void operator()(AVCodecContext* c) const { avcodec_free_context(&c); }
};
struct PacketFree {
    void operator()(AVPacket* p) const { av_packet_free(&p); }
};
struct FrameFree {
    void operator()(AVFrame* f) const { av_frame_free(&f); }
};

std::string AvError(int code) {
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(code, text, sizeof text);
    return text;
}

class Remuxer {
public:
    bool Run(const std::string& in, const std::string& out, std::string& error);

private:
    bool Fail(std::string& error, const std::string& what, int code) {
        error = what + (code != 0 ? ": " + AvError(code) : std::string());
        return false;
    }
    int WritePacket(AVPacket* p, int outIndex, AVRational from) {
        // Timestamps go from the source's time base into the output stream's, which the muxer may
        // have changed while writing the header.
        av_packet_rescale_ts(p, from, m_out->streams[outIndex]->time_base);
        p->stream_index = outIndex;
        p->pos = -1;
        return av_interleaved_write_frame(m_out.get(), p);
    }
    // Encodes whole encoder frames of the pending samples (all of them when flushing).
    int EncodeSound(bool flush);

    std::unique_ptr<AVFormatContext, InputCloser> m_in;
    std::unique_ptr<AVFormatContext, OutputCloser> m_out;
    std::unique_ptr<AVCodecContext, CodecCloser> m_encoder;  // MP4 sound
    std::vector<int> m_map;                                  // input stream -> output stream, -1: dropped
    int m_soundIn = -1, m_soundOut = -1;
    std::vector<std::int16_t> m_pending;
    std::int64_t m_samplesSent = 0;
};

int Remuxer::EncodeSound(bool flush) {
    // Encoders without a fixed frame size report 0, and then 4096 samples are sent at a time.
    const int frameSize = m_encoder->frame_size > 0 ? m_encoder->frame_size : 4096;
    std::unique_ptr<AVPacket, PacketFree> packet(av_packet_alloc());
    std::size_t used = 0;
    auto drain = [&]() {
        int r;
        while ((r = avcodec_receive_packet(m_encoder.get(), packet.get())) == 0) {
            if ((r = WritePacket(packet.get(), m_soundOut, m_encoder->time_base)) < 0) return r;
        }
        // EAGAIN (the encoder needs more input) and EOF (the encoder is fully flushed) end
        // draining normally; any other code is an error.
        return r == AVERROR(EAGAIN) || r == AVERROR_EOF ? 0 : r;
    };
    // Without flush, only whole frames are sent. With frames of 4096 and 10,000 pending samples,
    // two frames go and 1,808 samples wait; a flush also sends those 1,808 as a short last frame.
    while (m_pending.size() - used >= static_cast<std::size_t>(frameSize) ||
           (flush && used < m_pending.size())) {
        const int n = static_cast<int>(std::min<std::size_t>(frameSize, m_pending.size() - used));
        std::unique_ptr<AVFrame, FrameFree> frame(av_frame_alloc());
        frame->nb_samples = n;
        frame->format = m_encoder->sample_fmt;
        frame->sample_rate = kSoundRate;
        av_channel_layout_copy(&frame->ch_layout, &m_encoder->ch_layout);
        int r = av_frame_get_buffer(frame.get(), 0);
        if (r < 0) return r;
        // Mono S16P has one plane of two bytes per sample, so the pending samples copy straight
        // in.
        std::memcpy(frame->data[0], m_pending.data() + used, static_cast<std::size_t>(n) * 2);
        frame->pts = m_samplesSent;
        m_samplesSent += n;
        used += static_cast<std::size_t>(n);
        if ((r = avcodec_send_frame(m_encoder.get(), frame.get())) < 0) return r;
        if ((r = drain()) < 0) return r;
    }
    // Only the samples sent are removed; the rest wait for the next packet or the flush.
    m_pending.erase(m_pending.begin(), m_pending.begin() + static_cast<std::ptrdiff_t>(used));
    if (flush) {
        // A null frame flushes the encoder; EOF here means it was already flushed.
        int r = avcodec_send_frame(m_encoder.get(), nullptr);
        if (r < 0 && r != AVERROR_EOF) return r;
        return drain();
    }
    return 0;
}

bool Remuxer::Run(const std::string& in, const std::string& out, std::string& error) {
    AVFormatContext* ic = nullptr;
    int r = avformat_open_input(&ic, in.c_str(), nullptr, nullptr);
    if (r < 0) return Fail(error, "cannot open " + in, r);
    m_in.reset(ic);
    if ((r = avformat_find_stream_info(ic, nullptr)) < 0) return Fail(error, "cannot read " + in, r);
    AVFormatContext* oc = nullptr;
    if ((r = avformat_alloc_output_context2(&oc, nullptr, nullptr, out.c_str())) < 0 || oc == nullptr)
        return Fail(error, "no container for " + out, r);
    m_out.reset(oc);

    // Streams that are neither video nor sound keep -1, and their packets are dropped.
    m_map.assign(ic->nb_streams, -1);
    for (unsigned i = 0; i < ic->nb_streams; ++i) {
        const AVStream* is = ic->streams[i];
        const AVMediaType type = is->codecpar->codec_type;
        if (type != AVMEDIA_TYPE_VIDEO && type != AVMEDIA_TYPE_AUDIO) continue;
        AVStream* os = avformat_new_stream(oc, nullptr);
        if (os == nullptr) return Fail(error, "out of memory", 0);
        m_map[i] = os->index;
        // Video is always copied. Sound is re-encoded only when the output format does not report
        // its codec as supported, that is, when the query gives anything other than 1.
        const bool reencode =
            type == AVMEDIA_TYPE_AUDIO &&
            avformat_query_codec(oc->oformat, is->codecpar->codec_id, FF_COMPLIANCE_NORMAL) != 1;
        if (!reencode) {
            if ((r = avcodec_parameters_copy(os->codecpar, is->codecpar)) < 0)
                return Fail(error, "stream", r);
            // The AVI tag is cleared so that the output muxer picks its own tag for the codec.
            os->codecpar->codec_tag = 0;
            os->time_base = is->time_base;
            continue;
        }
        const AVCodec* alac = avcodec_find_encoder(AV_CODEC_ID_ALAC);
        if (alac == nullptr) return Fail(error, "no ALAC encoder for the MP4 sound", 0);
        m_encoder.reset(avcodec_alloc_context3(alac));
        m_encoder->sample_fmt = AV_SAMPLE_FMT_S16P;
        m_encoder->sample_rate = kSoundRate;
        m_encoder->time_base = {1, kSoundRate};
        av_channel_layout_default(&m_encoder->ch_layout, 1);
        // Formats that ask for a global header get the codec header in the stream parameters
        // rather than in the packets.
        if (oc->oformat->flags & AVFMT_GLOBALHEADER) m_encoder->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
        if ((r = avcodec_open2(m_encoder.get(), alac, nullptr)) < 0) return Fail(error, "ALAC encoder", r);
        if ((r = avcodec_parameters_from_context(os->codecpar, m_encoder.get())) < 0)
            return Fail(error, "stream", r);
        os->time_base = m_encoder->time_base;
        m_soundIn = static_cast<int>(i);
        m_soundOut = os->index;
    }
    if ((r = avio_open(&oc->pb, out.c_str(), AVIO_FLAG_WRITE)) < 0)
        return Fail(error, "cannot create " + out, r);
    if ((r = avformat_write_header(oc, nullptr)) < 0) return Fail(error, "cannot write " + out, r);

    std::unique_ptr<AVPacket, PacketFree> packet(av_packet_alloc());
    while ((r = av_read_frame(ic, packet.get())) >= 0) {
        const int i = packet->stream_index;
        const int o = i < static_cast<int>(m_map.size()) ? m_map[static_cast<std::size_t>(i)] : -1;
        if (o < 0) {
            av_packet_unref(packet.get());
            continue;
        }
        if (i == m_soundIn) {
            const auto* s = reinterpret_cast<const std::int16_t*>(packet->data);
            // Packet bytes are read as 16-bit samples, and an odd last byte is left out.
            m_pending.insert(m_pending.end(), s, s + packet->size / 2);
            av_packet_unref(packet.get());
            if ((r = EncodeSound(false)) < 0) return Fail(error, "sound", r);
            continue;
        }
        // Recorder streams have no B-frames: presentation follows decoding order.
        if (packet->pts == AV_NOPTS_VALUE) packet->pts = packet->dts;
        if ((r = WritePacket(packet.get(), o, ic->streams[i]->time_base)) < 0)
            return Fail(error, "cannot write " + out, r);
    }
    // The read loop ends on any negative code; only end of file counts as done.
    if (r != AVERROR_EOF) return Fail(error, "cannot read " + in, r);
    if (m_encoder && (r = EncodeSound(true)) < 0) return Fail(error, "sound", r);
    if ((r = av_write_trailer(oc)) < 0) return Fail(error, "cannot write " + out, r);
    // Closing the file is checked too, because the last buffered bytes are written there.
    if ((r = avio_closep(&oc->pb)) < 0) return Fail(error, "cannot write " + out, r);
    return true;
}

}  // namespace

bool RemuxAviFile(const std::string& in, const std::string& out, std::string* error) {
    std::string why;
    bool ok = false;
    {
        // The Remuxer lives in this block so that its files are closed when the block ends, before
        // a failed output is removed.
        Remuxer remuxer;
        ok = remuxer.Run(in, out, why);
    }
    if (!ok) {
        std::remove(out.c_str());
        if (error != nullptr) *error = why;
    }
    return ok;
}

}  // namespace vembra
