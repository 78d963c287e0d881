#pragma once
// The decoding export: the channels' H.264 is decoded, the pictures of channels 1..4 are
// put into one mosaic (channel 1 top left, 2 top right, 3 bottom left, 4 bottom right) and
// scaled back to one channel's size, or channel 1 is taken alone; the result is encoded as
// MPEG-4 (Xvid) and written through channel 1's recording context, with channel 1's sound.
//
// A composite is encoded once every mosaic channel that the recording has (found before
// the export starts) has a picture for it: the channels' pictures arrive in bursts (a chunk
// of one channel at a time), so each channel's pictures wait in a short queue and composite
// k takes picture k of every channel. A channel the recording lacks stays black and is never
// waited for; when one queue runs kMaxLag pictures ahead, the channels without pictures are
// taken as ended (their last picture stays), so a channel that stops never stops the export.
//
// Runs on the reader thread: the per-channel sinks are called by the splitters.

#include <array>
#include <cstdint>
#include <deque>
#include <memory>
#include <vector>

#include "export/CXvidEncoder.h"
#include "pipeline/EngineTypes.h"

struct AVCodecContext;
struct AVFrame;
struct AVPacket;
struct SwsContext;

namespace vembra {

class CRecordCtx;

class CMosaicExport {
public:
    static constexpr int kMosaicChannels = 4;
    static constexpr std::size_t kMaxLag = 32;

    // output: channel 1's recording context. present: bit c set when the recording has
    // channel c. single: channel 1 alone instead of the mosaic.
    CMosaicExport(CRecordCtx& output, std::uint8_t present, bool single, bool sound);
    ~CMosaicExport();
    CMosaicExport(const CMosaicExport&) = delete;
    CMosaicExport& operator=(const CMosaicExport&) = delete;

    // The sink for a channel's units, or null for a channel that is not part of the export.
    IAviUnitSink* SinkFor(int channel);
    int Width() const { return m_width; }
    int Height() const { return m_height; }
    // False once decoding or encoding failed.
    bool Ok() const { return m_ok; }
    int Composites() const { return m_composites; }

private:
    class ChannelSink;
    void Offer(int channel, const AVFrame* picture, const FrameDesc& unit);
    void EncodeComposite(const FrameDesc& unit);
    struct Picture {
        std::vector<std::uint8_t> i420;  // w x h
        FrameDesc unit;                  // the unit it was decoded from (time, rate)
    };
    void Place(int channel, const std::vector<std::uint8_t>& i420);

    CRecordCtx& m_output;
    std::uint8_t m_needed = 0;  // channels whose pictures make a composite
    std::array<std::deque<Picture>, kMosaicChannels> m_queues;
    bool m_single;
    bool m_ok = true;
    int m_width = 0, m_height = 0;  // one channel's picture; the export's picture size
    int m_composites = 0;
    std::vector<std::uint8_t> m_mosaic;  // 2w x 2h I420
    std::vector<std::uint8_t> m_input;   // w x h I420 for the encoder
    std::vector<std::uint8_t> m_bitstream;
    SwsContext* m_placeScaler = nullptr;   // a picture of another size into its quarter
    SwsContext* m_mosaicScaler = nullptr;  // 2w x 2h -> w x h
    CXvidEncoder m_encoder;
    std::array<std::unique_ptr<ChannelSink>, kMosaicChannels> m_sinks;
};

}  // namespace vembra
