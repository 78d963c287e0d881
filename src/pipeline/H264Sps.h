#pragma once
// The picture size an H.264 sequence parameter set declares: what a stream really carries,
// whatever a recorder's data records claim about it.

#include <cstddef>
#include <cstdint>
#include <optional>

namespace vembra {

struct SpsPictureSize {
    int width = 0;
    int height = 0;
};

// Width and height of the pictures (macroblocks less the cropping) of an SPS NAL unit; nal
// points at its header byte, size counts the header and what follows it. Nothing when the
// unit is no SPS or does not read as a well-formed one (cut short, values out of range, a
// profile H.264 does not define). Never reads outside the span.
std::optional<SpsPictureSize> ParseSpsPictureSize(const std::uint8_t* nal, std::size_t size);

}  // namespace vembra
