// Chunk payloads come straight from cards and files: any bytes, in any direction and at
// any speed, must split without touching memory outside the rings and without hanging.
#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "engine/CChannelSplitter.h"
#include "engine/FixedSplitterHost.h"
#include "engine/StreamUnit.h"

namespace {

using namespace vembra;

// Reads every byte of a popped frame, so that a descriptor pointing outside its ring is
// caught by the address sanitizer.
unsigned Touch(const FrameDesc& d) {
    unsigned sum = 0;
    for (std::uint32_t i = 0; i < d.size; ++i) sum += d.data[i];
    return sum;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // A capacity far above what four chunks can hold, so that backward reading, which waits
    // for the decoder beyond capacity / 8, never waits for this single-threaded consumer.
    static CVBuffer2 video(1 << 20);
    static CABuffer2 audio;
    static FixedSplitterHost host;
    static std::array<RawRecord, 4> records{};
    if (size < 1) return 0;
    const std::uint8_t modes = data[0];
    ++data;
    --size;
    if (!video.Init(16u << 20, 1u << 20, false) || !audio.Init(2u << 20, 16u << 10, false)) return 0;
    SharedStreamClock clock;
    CChannelSplitter splitter;
    splitter.Init(0, &video, &audio, &host, &clock);
    ChunkTrailer trailer;
    std::memcpy(trailer.data(), kTrailerMagicBytes, 4);
    trailer.SetU8(kTrailerFrameRateOffset, 25);
    std::vector<std::uint8_t> payload(kChunkPayloadSize);
    constexpr std::array<double, 4> kSpeeds{1.0, 2.0, 4.0, -1.0};
    volatile unsigned sink = 0;
    for (std::size_t k = 0; k < 4 && k * kChunkPayloadSize < size; ++k) {
        const std::size_t n = std::min(kChunkPayloadSize, size - k * kChunkPayloadSize);
        std::fill(payload.begin(), payload.end(), 0);
        std::memcpy(payload.data(), data + k * kChunkPayloadSize, n);
        const double speed = kSpeeds[(modes >> (2 * k)) & 3];
        host.speed = speed;
        trailer.SetU32(trailer_off::kSequence, static_cast<std::uint32_t>(k + 1));
        if (!splitter.Deliver(payload.data(), trailer, records[k].data(), 0, speed)) break;
        FrameDesc d;
        while (video.Pop(d)) sink = sink + Touch(d);
        while (audio.Pop(d)) sink = sink + Touch(d);
    }
    return 0;
}
