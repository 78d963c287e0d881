// The sequence parameter sets of exported streams come from the card as they are: any bytes
// must read as a picture size or be refused, without reading outside the unit.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "pipeline/H264Sps.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // A copy of its own size, so that the address sanitizer sees every read past the end.
    const std::vector<std::uint8_t> unit(data, data + size);
    if (const auto sps = vembra::ParseSpsPictureSize(unit.data(), unit.size())) {
        if (sps->width <= 0 || sps->height <= 0) __builtin_trap();
    }
    return 0;
}
