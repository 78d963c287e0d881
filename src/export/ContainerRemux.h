#pragma once
// Rewrites an exported AVI file as MP4 or Matroska without touching the pictures: the
// H.264 samples are copied as they are. Matroska keeps the PCM sound as it is; MP4 cannot
// carry 16-bit PCM, so its sound is ALAC, which is lossless (decoding gives back exactly
// the recorded samples).

#include <string>

namespace vembra {

// The container is chosen by out's extension (".mp4" or ".mkv"). A failed rewrite leaves
// no output file. False with one line in error.
bool RemuxAviFile(const std::string& in, const std::string& out, std::string* error);

}  // namespace vembra
