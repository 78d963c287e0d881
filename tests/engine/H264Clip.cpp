/*
 * Produces a short H.264 clip from synthetic frames and decodes lists of access units, for tests
 * of code that reads recorded video. EncodeH264Clip opens libx264 through libavcodec, encodes a
 * moving test pattern and passes each packet through Repack. Repack normalises the start codes,
 * marks the unit as a key unit and pads it. DecodePictureCount feeds units to a new H.264 decoder
 * and counts the pictures that come out, including those flushed at the end.
 */
#include "H264Clip.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/log.h>
#include <libavutil/opt.h>
}

#include <memory>

namespace vembra::test {

namespace {

// Each deleter passes the address of its pointer, because the libavutil free functions take a
// pointer to the pointer.
struct CodecCloser {
    void operator()(AVCodecContext* c) const { avcodec_free_context(&c); }
};
struct FrameCloser {
    void operator()(AVFrame* f) const { av_frame_free(&f); }
};
struct PacketCloser {
    void operator()(AVPacket* p) const { av_packet_free(&p); }
};

// Rewrites one packet: the first NAL unit keeps a 4-byte start code, later ones get 3-byte
// start codes; then zero padding to a multiple of 4.
AccessUnit Repack(const std::uint8_t* data, int size) {
    AccessUnit au;
    int i = 0;
    bool first = true;
    // The 4-byte form is tested first; otherwise 00 00 00 01 would be read as a copied zero byte
    // followed by a 3-byte code.
    while (i + 3 <= size) {
        int sc = 0;
        if (i + 4 <= size && data[i] == 0 && data[i + 1] == 0 && data[i + 2] == 0 && data[i + 3] == 1) {
            sc = 4;
        } else if (data[i] == 0 && data[i + 1] == 0 && data[i + 2] == 1) {
            sc = 3;
        }
        if (sc == 0) {
            au.bytes.push_back(data[i++]);
            continue;
        }
        if (first) {
            au.bytes.insert(au.bytes.end(), {0, 0, 0, 1});
        } else {
            au.bytes.insert(au.bytes.end(), {0, 0, 1});
        }
        first = false;
        i += sc;
    }
    while (i < size) au.bytes.push_back(data[i++]);
    // Byte 4 is the NAL header right after the 4-byte start code; 0x67 is the header of an H.264
    // sequence parameter set.
    au.key = au.bytes.size() > 4 && au.bytes[4] == 0x67;
    while (au.bytes.size() % 4 != 0) au.bytes.push_back(0);
    return au;
}

}  // namespace

std::vector<AccessUnit> EncodeH264Clip(int frames, int gop, int width, int height) {
    std::vector<AccessUnit> out;
    av_log_set_level(AV_LOG_ERROR);  // keep the encoder's statistics out of test logs
    const AVCodec* codec = avcodec_find_encoder_by_name("libx264");
    // Without libx264 the result is empty, which callers treat as "no encoder".
    if (codec == nullptr) return out;
    std::unique_ptr<AVCodecContext, CodecCloser> ctx(avcodec_alloc_context3(codec));
    ctx->width = width;
    ctx->height = height;
    ctx->pix_fmt = AV_PIX_FMT_YUV420P;
    ctx->time_base = AVRational{1, 25};
    ctx->framerate = AVRational{25, 1};
    ctx->gop_size = gop;
    // Without B-frames, pictures are not reordered, so packets come out in input order.
    ctx->max_b_frames = 0;
    ctx->thread_count = 1;
    av_opt_set(ctx->priv_data, "preset", "ultrafast", 0);
    av_opt_set(ctx->priv_data, "tune", "zerolatency", 0);
    // With gop 10 this gives keyint=10:min-keyint=10. With scenecut off, key frames come only
    // every gop frames, and repeat-headers puts an SPS before each one so that Repack marks it
    // key.
    const std::string params = "keyint=" + std::to_string(gop) + ":min-keyint=" + std::to_string(gop) +
                               ":scenecut=0:repeat-headers=1";
    av_opt_set(ctx->priv_data, "x264-params", params.c_str(), 0);
    if (avcodec_open2(ctx.get(), codec, nullptr) < 0) return out;

    std::unique_ptr<AVFrame, FrameCloser> frame(av_frame_alloc());
    frame->format = AV_PIX_FMT_YUV420P;
    frame->width = width;
    frame->height = height;
    if (av_frame_get_buffer(frame.get(), 0) < 0) return out;
    std::unique_ptr<AVPacket, PacketCloser> pkt(av_packet_alloc());

    auto drain = [&] {
        while (avcodec_receive_packet(ctx.get(), pkt.get()) == 0) {
            out.push_back(Repack(pkt->data, pkt->size));
            av_packet_unref(pkt.get());
        }
    };
    for (int n = 0; n < frames; ++n) {
        // Makes the frame's buffers writable before they are overwritten.
        av_frame_make_writable(frame.get());
        for (int y = 0; y < height; ++y) {
            for (int x = 0; x < width; ++x) {
                // The luma ramp shifts by 5 for each frame, wrapping in uint8_t, so no two
                // consecutive pictures are identical.
                frame->data[0][y * frame->linesize[0] + x] = static_cast<std::uint8_t>(x * 3 + y * 2 + n * 5);
            }
        }
        for (int y = 0; y < height / 2; ++y) {
            for (int x = 0; x < width / 2; ++x) {
                frame->data[1][y * frame->linesize[1] + x] = static_cast<std::uint8_t>(128 + n);
                frame->data[2][y * frame->linesize[2] + x] = static_cast<std::uint8_t>(64 + x);
            }
        }
        frame->pts = n;
        // A failed send discards every unit already collected.
        if (avcodec_send_frame(ctx.get(), frame.get()) < 0) return {};
        drain();
    }
    // A null frame starts the encoder's flush; drain then collects the delayed packets.
    avcodec_send_frame(ctx.get(), nullptr);
    drain();
    return out;
}

int DecodePictureCount(const std::vector<std::vector<std::uint8_t>>& units) {
    const AVCodec* codec = avcodec_find_decoder(AV_CODEC_ID_H264);
    if (codec == nullptr) return -1;
    std::unique_ptr<AVCodecContext, CodecCloser> ctx(avcodec_alloc_context3(codec));
    ctx->thread_count = 1;
    if (avcodec_open2(ctx.get(), codec, nullptr) < 0) return -1;
    std::unique_ptr<AVFrame, FrameCloser> frame(av_frame_alloc());
    std::unique_ptr<AVPacket, PacketCloser> pkt(av_packet_alloc());
    int pictures = 0;
    auto receive = [&] {
        while (avcodec_receive_frame(ctx.get(), frame.get()) == 0) ++pictures;
    };
    for (const auto& u : units) {
        std::vector<std::uint8_t> padded(u);
        // libavcodec may read past the end of the input buffer, so the copy gets
        // AV_INPUT_BUFFER_PADDING_SIZE zero bytes while pkt->size keeps the real length.
        padded.resize(u.size() + AV_INPUT_BUFFER_PADDING_SIZE, 0);
        pkt->data = padded.data();
        pkt->size = static_cast<int>(u.size());
        if (avcodec_send_packet(ctx.get(), pkt.get()) < 0) return -1;
        receive();
    }
    // A null packet flushes the decoder so its last pictures are counted.
    avcodec_send_packet(ctx.get(), nullptr);
    receive();
    return pictures;
}

}  // namespace vembra::test
