// The position offset table is a file beside the player that anyone can replace: any bytes
// must load or be refused safely, and look-ups on whatever loaded must stay inside the table.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

#include "ScratchPath.h"
#include "vehicle/PositionOffset.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const std::string path = ScratchPath("offset") + ".bin";
    if (std::FILE* f = std::fopen(path.c_str(), "wb")) {
        std::fwrite(data, 1, size, f);
        std::fclose(f);
    }
    vembra::PositionOffsetCorrector corrector;
    if (corrector.Load(path)) {
        const double points[][2] = {{121.5, 25.03}, {-121.009, -33.9}, {0, 0}, {180, 90}, {1e308, -1e308}};
        for (const auto& p : points) (void)corrector.Lookup(p[0], p[1]);
    }
    return 0;
}
