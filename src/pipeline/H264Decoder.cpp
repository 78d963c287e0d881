/*
 * Runs FFmpeg's H.264 decoder. Open builds the context once, along with the picture and packet
 * objects that are reused. Send copies each unit into a padded buffer. Receive pulls every picture
 * that is ready, copying hardware pictures into system memory before handing them on. Close, which
 * the destructor also runs, can be called again, since the FFmpeg free calls set to null what they
 * release.
 */
#include "pipeline/H264Decoder.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/hwcontext.h>
}

#include <cstring>

namespace vembra {

H264Decoder::~H264Decoder() {
    Close();
}

bool H264Decoder::Open(bool hardware) {
    if (m_codec == nullptr) {
        const AVCodec* codec = avcodec_find_decoder(AV_CODEC_ID_H264);
        if (codec == nullptr) return false;
        m_codec = avcodec_alloc_context3(codec);
        if (m_codec == nullptr) return false;
        // One decoding thread per channel: eight channels already fill the cores, and frame
        // threading would hold pictures back.
        m_codec->thread_count = 1;
        m_codec->flags |= AV_CODEC_FLAG_LOW_DELAY;
        // When no VAAPI device can be created, the decoder still opens, in software.
        if (hardware &&
            av_hwdevice_ctx_create(&m_hwDevice, AV_HWDEVICE_TYPE_VAAPI, nullptr, nullptr, 0) == 0) {
            m_codec->hw_device_ctx = av_buffer_ref(m_hwDevice);
        }
        // On failure both the context and the device are released, so a later Open starts again
        // from the beginning.
        if (avcodec_open2(m_codec, codec, nullptr) < 0) {
            avcodec_free_context(&m_codec);
            av_buffer_unref(&m_hwDevice);
            return false;
        }
    }
    if (m_picture == nullptr) m_picture = av_frame_alloc();
    if (m_swPicture == nullptr) m_swPicture = av_frame_alloc();
    if (m_packet == nullptr) m_packet = av_packet_alloc();
    return m_picture != nullptr && m_swPicture != nullptr && m_packet != nullptr;
}

void H264Decoder::Close() {
    avcodec_free_context(&m_codec);
    av_frame_free(&m_picture);
    av_frame_free(&m_swPicture);
    av_packet_free(&m_packet);
    av_buffer_unref(&m_hwDevice);
}

void H264Decoder::Send(const std::uint8_t* data, std::uint32_t size) {
    if (m_codec == nullptr || m_packet == nullptr) return;
    m_packetBytes.resize(size + AV_INPUT_BUFFER_PADDING_SIZE);
    if (size != 0) std::memcpy(m_packetBytes.data(), data, size);
    // The decoder may read past the end of the unit, so the padding is zeroed on every call.
    std::memset(m_packetBytes.data() + size, 0, AV_INPUT_BUFFER_PADDING_SIZE);
    m_packet->data = m_packetBytes.data();
    m_packet->size = static_cast<int>(size);
    (void)avcodec_send_packet(m_codec, m_packet);
}

void H264Decoder::Drain() {
    if (m_codec != nullptr) (void)avcodec_send_packet(m_codec, nullptr);
}

void H264Decoder::Receive(const std::function<void(AVFrame*)>& f) {
    if (m_codec == nullptr || m_picture == nullptr) return;
    // The loop ends when the decoder has no picture ready or has finished draining; any error ends
    // it the same way.
    while (avcodec_receive_frame(m_codec, m_picture) == 0) {
        AVFrame* pic = m_picture;
        if (m_picture->hw_frames_ctx != nullptr) {
            av_frame_unref(m_swPicture);
            // A picture that cannot be transferred is released and skipped, and the loop goes on
            // to the next one.
            if (av_hwframe_transfer_data(m_swPicture, m_picture, 0) < 0) {
                av_frame_unref(m_picture);
                continue;
            }
            pic = m_swPicture;
        }
        f(pic);
        av_frame_unref(m_picture);
    }
}

void H264Decoder::Flush() {
    if (m_codec != nullptr) avcodec_flush_buffers(m_codec);
}

}  // namespace vembra
