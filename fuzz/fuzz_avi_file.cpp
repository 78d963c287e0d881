// An AVI file handed to the player can hold any bytes: opening it and reading its samples
// must stay safe for all of them.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "ScratchPath.h"
#include "export/CAviFile.h"

using namespace vembra;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const std::string path = ScratchPath("avi") + ".avi";
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (f == nullptr) return 0;
    const bool written = std::fwrite(data, 1, size, f) == size;
    std::fclose(f);
    if (!written) return 0;
    CAviFile avi;
    if (avi.Open(path)) {
        std::vector<std::uint8_t> buffer(1u << 16);
        for (int i = 0; i < 64; ++i) {
            std::size_t n = buffer.size();
            if (!avi.ReadVideo(buffer.data(), n)) break;
        }
        for (int i = 0; i < 64; ++i) {
            std::size_t n = buffer.size();
            if (!avi.ReadAudio(buffer.data(), n)) break;
        }
        avi.Close();
    }
    return 0;
}
