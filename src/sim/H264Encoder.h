#pragma once
// Real H.264 for the simulated cameras: libx264 through libavcodec, tuned the way a
// recorder's hardware encoder behaves: no B-frames, no look-ahead (one picture in, one
// picture out), a key frame every `gop` pictures that starts with SPS and PPS, and no
// encoder banner (SEI) in the stream.
//
// Recorders differ in what their encoders write, and the player must cope with all of
// them, so a few variations are available: pictures cut into several slices, another
// nal_ref_idc in the NAL headers of reference units (some hardware encoders write 1 where
// libx264 writes 3 or 2), and SEI units kept in front of the key pictures.

#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string_view>
#include <vector>

#include "sim/SimPicture.h"

namespace vembra::sim {

struct EncoderError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

struct H264Settings {
    int width = 320;
    int height = 240;
    int fps = 10;
    int gop = 10;          // pictures from one IDR to the next
    int bitRate = 300000;  // bits per second
    int slices = 1;        // slices per picture, 1..the picture's rows of macroblocks
    int nalRefIdc = 0;     // 1..3: nal_ref_idc of every unit whose own is not 0; 0 keeps libx264's
    bool sei = false;      // keep libx264's SEI and put a user-data SEI in front of every IDR
};

// One encoded picture: its NAL units without start codes, in stream order.
struct EncodedPicture {
    std::vector<std::vector<std::uint8_t>> nals;
    bool key = false;
};

class CH264Encoder {
public:
    // Throws EncoderError when libx264 is missing or refuses the settings.
    explicit CH264Encoder(const H264Settings& settings);
    ~CH264Encoder();
    CH264Encoder(const CH264Encoder&) = delete;
    CH264Encoder& operator=(const CH264Encoder&) = delete;

    // Encodes the next picture; the encoder has no delay, so the result is this picture.
    EncodedPicture Encode(const SimPicture& picture);

    const H264Settings& Settings() const { return m_settings; }

private:
    struct Impl;
    H264Settings m_settings;
    std::unique_ptr<Impl> m_impl;
};

// A user_data_unregistered SEI unit (NAL header included) carrying text, with emulation
// prevention applied, as recorders put in front of their key pictures.
std::vector<std::uint8_t> UserDataSei(std::string_view text);

// Splits an Annex-B byte stream into NAL units (start codes and trailing zero bytes removed).
std::vector<std::vector<std::uint8_t>> SplitAnnexB(const std::uint8_t* data, std::size_t size);

}  // namespace vembra::sim
