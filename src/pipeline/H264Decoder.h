#pragma once
// FFmpeg's H.264 decoder for one channel, in software or on a VAAPI device, fed one access
// unit at a time. Pictures come out in memory: a hardware picture is copied down before it
// is handed over. One thread uses it (the channel's decoder thread).

#include <cstdint>
#include <functional>
#include <vector>

struct AVBufferRef;
struct AVCodecContext;
struct AVFrame;
struct AVPacket;

namespace vembra {

class H264Decoder {
public:
    H264Decoder() = default;
    ~H264Decoder();
    H264Decoder(const H264Decoder&) = delete;
    H264Decoder& operator=(const H264Decoder&) = delete;

    // Opens the decoder, on a VAAPI device when `hardware` is set and one can be created
    // (in software otherwise). An open decoder stays as it is. False when it cannot decode.
    bool Open(bool hardware);
    void Close();
    bool IsOpen() const { return m_codec != nullptr; }

    // Gives one access unit to the decoder (copied, with the padding the decoder reads past
    // its end). A unit the decoder refuses is not an error: the next one is decoded.
    void Send(const std::uint8_t* data, std::uint32_t size);
    // No more units: the pictures the decoder still holds back come out with Receive.
    void Drain();
    // Hands every picture the decoder has ready to f; a picture is valid during its call only.
    // A hardware picture that cannot be copied to memory is left out.
    void Receive(const std::function<void(AVFrame*)>& f);
    // Forgets every picture and reference the decoder holds (after a drain, or where the
    // stream starts afresh).
    void Flush();

private:
    AVCodecContext* m_codec = nullptr;
    AVFrame* m_picture = nullptr;
    AVFrame* m_swPicture = nullptr;  // hardware pictures are copied here
    AVPacket* m_packet = nullptr;
    AVBufferRef* m_hwDevice = nullptr;
    std::vector<std::uint8_t> m_packetBytes;  // unit bytes plus the decoder's padding
};

}  // namespace vembra
