/*
 * Wraps libavcodec's libx264 encoder so that each call to Encode turns one SimPicture into the NAL
 * units of exactly that picture. The constructor sets up the codec context (fixed GOP, no
 * B-frames, one thread, zerolatency) and allocates one frame and one packet that every call
 * reuses, all owned by Impl. Encode copies the planes into that frame, sends it, drains every
 * packet and splits each Annex-B packet into bare units with SplitAnnexB. Then it drops libx264's
 * SEI or adds its own before the slices of a key picture, and can rewrite nal_ref_idc.
 */
#include "sim/H264Encoder.h"

#include <algorithm>
#include <cstring>
#include <string>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/error.h>
#include <libavutil/frame.h>
#include <libavutil/log.h>
#include <libavutil/opt.h>
}

namespace vembra::sim {

// Owned through m_impl, which is built before the constructor body runs, so whatever the
// constructor has stored here is freed by this destructor when a later step throws.
struct CH264Encoder::Impl {
    AVCodecContext* ctx = nullptr;
    AVFrame* frame = nullptr;
    AVPacket* packet = nullptr;
    // Counts pictures in the time base 1/fps, so picture n gets pts n.
    std::int64_t pts = 0;

    ~Impl() {
        av_packet_free(&packet);
        av_frame_free(&frame);
        avcodec_free_context(&ctx);
    }
};

namespace {

// Turns a negative libav error code into its text; the buffer starts zeroed and is sized by the
// library's maximum.
std::string AvError(int code) {
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(code, text, sizeof text);
    return text;
}

// NAL unit types, read from the low five bits of the header byte; SEI payload type 5 is
// user_data_unregistered.
constexpr std::uint8_t kNalTypeSlice = 1;
constexpr std::uint8_t kNalTypeIdr = 5;
constexpr std::uint8_t kNalTypeSei = 6;
constexpr std::uint8_t kSeiUserDataUnregistered = 5;

// The identifier of our user-data SEI ("vembra2-sim-uuid"; no zero byte in it).
constexpr std::uint8_t kSeiUuid[16] = {0x76, 0x65, 0x6D, 0x62, 0x72, 0x61, 0x32, 0x2D,
                                       0x73, 0x69, 0x6D, 0x2D, 0x75, 0x75, 0x69, 0x64};
constexpr std::string_view kSeiText = "vembra2 simulated recorder";

// Callers pass a non-empty unit; SplitAnnexB never returns an empty one.
std::uint8_t NalType(const std::vector<std::uint8_t>& nal) {
    return nal[0] & 0x1F;
}

}  // namespace

// Builds payload type, coded size, identifier, text and trailing bits as RBSP, then escapes it
// into a NAL unit; with the 26-byte text the payload is 16 + 26 = 42 bytes, coded as one size
// byte.
std::vector<std::uint8_t> UserDataSei(std::string_view text) {
    std::vector<std::uint8_t> rbsp;
    rbsp.push_back(kSeiUserDataUnregistered);
    // The size is written as bytes of 255 while at least 255 remain, then the rest: 300 gives 255,
    // 45, and exactly 255 gives 255, 0.
    for (std::size_t size = sizeof kSeiUuid + text.size();; size -= 255) {
        rbsp.push_back(static_cast<std::uint8_t>(std::min<std::size_t>(size, 255)));
        if (size < 255) break;
    }
    rbsp.insert(rbsp.end(), kSeiUuid, kSeiUuid + sizeof kSeiUuid);
    rbsp.insert(rbsp.end(), text.begin(), text.end());
    rbsp.push_back(0x80);  // rbsp_trailing_bits
    // Emulation prevention: no 00 00 0x (x <= 3) may appear inside a NAL unit.
    std::vector<std::uint8_t> nal{kNalTypeSei};  // nal_ref_idc of an SEI is always 0
    // Counts zero bytes just copied; after two of them a byte of 0..3 gets 03 put before it, and
    // the count restarts, so 00 00 00 becomes 00 00 03 00.
    int zeros = 0;
    for (const std::uint8_t b : rbsp) {
        if (zeros >= 2 && b <= 3) {
            nal.push_back(3);
            zeros = 0;
        }
        nal.push_back(b);
        zeros = b == 0 ? zeros + 1 : 0;
    }
    return nal;
}

// Skips everything before the first 00 00 01, then takes each unit from just after its start code
// up to the next one, so a leading zero of a 4-byte start code is dropped either way.
std::vector<std::vector<std::uint8_t>> SplitAnnexB(const std::uint8_t* data, std::size_t size) {
    std::vector<std::vector<std::uint8_t>> nals;
    std::size_t i = 0;
    // Checks the bounds first, so a start code is never read past size.
    auto startCodeAt = [&](std::size_t p) {
        return p + 3 <= size && data[p] == 0 && data[p + 1] == 0 && data[p + 2] == 1;
    };
    while (i < size && !startCodeAt(i)) ++i;
    while (i < size) {
        const std::size_t begin = i + 3;
        std::size_t end = begin;
        while (end < size && !startCodeAt(end)) ++end;
        std::size_t last = end;
        // Zero bytes before the next start code belong to it (4-byte form) or are
        // trailing padding; neither is part of the NAL unit.
        while (last > begin && data[last - 1] == 0) --last;
        // Units that are all zeros are dropped, which keeps every returned unit at least one byte
        // long.
        if (last > begin) nals.emplace_back(data + begin, data + last);
        i = end;
    }
    return nals;
}

CH264Encoder::CH264Encoder(const H264Settings& settings)
    : m_settings(settings), m_impl(std::make_unique<Impl>()) {
    // libx264 reports every encoder it opens and closes on stderr; keep only real errors,
    // unless someone already chose a log level.
    if (av_log_get_level() == AV_LOG_INFO) av_log_set_level(AV_LOG_ERROR);
    const AVCodec* codec = avcodec_find_encoder_by_name("libx264");
    if (!codec) throw EncoderError("the H.264 encoder libx264 is not available in libavcodec");
    AVCodecContext* ctx = avcodec_alloc_context3(codec);
    if (!ctx) throw EncoderError("out of memory for the H.264 encoder");
    m_impl->ctx = ctx;
    ctx->width = settings.width;
    ctx->height = settings.height;
    ctx->pix_fmt = AV_PIX_FMT_YUV420P;
    ctx->time_base = AVRational{1, settings.fps};
    ctx->framerate = AVRational{settings.fps, 1};
    // Equal gop_size and keyint_min, together with scenecut=0, place an IDR exactly every gop
    // pictures.
    ctx->gop_size = settings.gop;
    ctx->keyint_min = settings.gop;
    ctx->max_b_frames = 0;
    ctx->bit_rate = settings.bitRate;
    ctx->thread_count = 1;  // one thread keeps the output identical from run to run
    // zerolatency removes the encoder's frame delay; Encode depends on a packet for every frame
    // sent and throws when none comes.
    av_opt_set(ctx->priv_data, "preset", "ultrafast", 0);
    av_opt_set(ctx->priv_data, "tune", "zerolatency", 0);
    // Fixed GOPs (no scene-cut key frames), SPS and PPS in front of every IDR.
    std::string params = "scenecut=0:repeat-headers=1:aud=0";
    // The limit is the picture's rows of 16-line macroblocks, rounded up: 240 lines give 15 rows,
    // so 1 to 15 slices.
    if (settings.slices < 1 || settings.slices > (settings.height + 15) / 16)
        throw EncoderError("cannot cut a picture " + std::to_string(settings.height) + " lines high into " +
                           std::to_string(settings.slices) + " slices");
    // 0 passes this check and leaves the encoder's values untouched, as does any unit whose own
    // value is 0.
    if (settings.nalRefIdc < 0 || settings.nalRefIdc > 3)
        throw EncoderError("nal_ref_idc " + std::to_string(settings.nalRefIdc) + " is not one of 1, 2, 3");
    // Only asked-for variations touch the options, so the default stream stays as it was.
    if (settings.slices > 1) params += ":slices=" + std::to_string(settings.slices);
    av_opt_set(ctx->priv_data, "x264-params", params.c_str(), 0);
    // The private options set above only take effect here, when the codec is opened.
    if (const int rc = avcodec_open2(ctx, codec, nullptr); rc < 0)
        throw EncoderError("cannot open the H.264 encoder for " + std::to_string(settings.width) + "x" +
                           std::to_string(settings.height) + ": " + AvError(rc));
    m_impl->frame = av_frame_alloc();
    m_impl->packet = av_packet_alloc();
    if (!m_impl->frame || !m_impl->packet) throw EncoderError("out of memory for the H.264 encoder");
    m_impl->frame->format = AV_PIX_FMT_YUV420P;
    m_impl->frame->width = settings.width;
    m_impl->frame->height = settings.height;
    // The frame's planes may be padded (linesize larger than width), which is why Encode copies
    // row by row.
    if (av_frame_get_buffer(m_impl->frame, 0) < 0) throw EncoderError("out of memory for the H.264 encoder");
}

CH264Encoder::~CH264Encoder() = default;

EncodedPicture CH264Encoder::Encode(const SimPicture& picture) {
    AVFrame* frame = m_impl->frame;
    // Gives the frame a buffer of its own if the encoder still references the previous one, so the
    // copy cannot change a picture it holds.
    if (av_frame_make_writable(frame) < 0) throw EncoderError("out of memory for the H.264 encoder");
    const int w = m_settings.width, h = m_settings.height;
    // The SimPicture planes are packed: Y has w bytes per row over h rows, U and V w/2 bytes over
    // h/2 rows (4:2:0).
    for (int row = 0; row < h; ++row)
        std::memcpy(frame->data[0] + row * frame->linesize[0],
                    picture.y.data() + static_cast<std::size_t>(row) * w, static_cast<std::size_t>(w));
    for (int row = 0; row < h / 2; ++row) {
        std::memcpy(frame->data[1] + row * frame->linesize[1],
                    picture.u.data() + static_cast<std::size_t>(row) * (w / 2),
                    static_cast<std::size_t>(w / 2));
        std::memcpy(frame->data[2] + row * frame->linesize[2],
                    picture.v.data() + static_cast<std::size_t>(row) * (w / 2),
                    static_cast<std::size_t>(w / 2));
    }
    frame->pts = m_impl->pts++;

    if (const int rc = avcodec_send_frame(m_impl->ctx, frame); rc < 0)
        throw EncoderError("H.264 encoding failed: " + AvError(rc));
    EncodedPicture out;
    // Drains every packet the encoder has; EAGAIN ends the loop once it wants more input, and EOF
    // can only come after a flush, which is never sent.
    for (;;) {
        const int rc = avcodec_receive_packet(m_impl->ctx, m_impl->packet);
        if (rc == AVERROR(EAGAIN) || rc == AVERROR_EOF) break;
        if (rc < 0) throw EncoderError("H.264 encoding failed: " + AvError(rc));
        for (auto& nal : SplitAnnexB(m_impl->packet->data, static_cast<std::size_t>(m_impl->packet->size))) {
            if (NalType(nal) == kNalTypeSei && !m_settings.sei) continue;
            // A picture is key when any of its units is an IDR slice.
            if (NalType(nal) == kNalTypeIdr) out.key = true;
            out.nals.push_back(std::move(nal));
        }
        av_packet_unref(m_impl->packet);
    }
    if (out.nals.empty()) throw EncoderError("the H.264 encoder held back a picture");
    // When no slice is found, find_if yields end and the SEI is appended.
    if (m_settings.sei && out.key) {
        // Our SEI goes after the parameter sets (and libx264's banner), just before the slices.
        const auto firstSlice = std::find_if(out.nals.begin(), out.nals.end(), [](const auto& nal) {
            return NalType(nal) == kNalTypeIdr || NalType(nal) == kNalTypeSlice;
        });
        out.nals.insert(firstSlice, UserDataSei(kSeiText));
    }
    // nal_ref_idc lives in bits 5 and 6; units with 0 there stay 0, the rest get the setting: an
    // IDR header 0x65 with setting 1 becomes 0x25.
    if (m_settings.nalRefIdc != 0)
        for (auto& nal : out.nals)
            if ((nal[0] & 0x60) != 0)
                nal[0] = static_cast<std::uint8_t>((nal[0] & 0x9F) | (m_settings.nalRefIdc << 5));
    return out;
}

}  // namespace vembra::sim
