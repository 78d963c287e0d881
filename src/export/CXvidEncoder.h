#pragma once
// The MPEG-4 (Xvid) encoder of the decoding export: Advanced Simple profile level 4, one
// pass, no B-frames, a key frame at least every 250 pictures, the library's quality-6
// motion search. Pictures in are planar YUV 4:2:0 of the size it was created with.

#include <cstdint>
#include <vector>

namespace vembra {

class CXvidEncoder {
public:
    CXvidEncoder() = default;
    ~CXvidEncoder();
    CXvidEncoder(const CXvidEncoder&) = delete;
    CXvidEncoder& operator=(const CXvidEncoder&) = delete;

    bool Create(int width, int height);
    bool IsCreated() const { return m_handle != nullptr; }
    // Encodes one I420 picture (stride = width). out: the bitstream of this picture (may be
    // empty when the encoder holds it back); key: it is a key frame. False on an encoder error.
    bool Encode(const std::uint8_t* i420, std::vector<std::uint8_t>& out, bool& key);
    int Width() const { return m_width; }
    int Height() const { return m_height; }

private:
    void* m_handle = nullptr;
    int m_width = 0;
    int m_height = 0;
};

}  // namespace vembra
