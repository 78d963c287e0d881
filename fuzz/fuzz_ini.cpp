// Settings and language files come from users and cards: any bytes must parse safely.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

#include "ScratchPath.h"
#include "app/IniFile.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const std::string path = ScratchPath("ini") + ".ini";
    if (std::FILE* f = std::fopen(path.c_str(), "wb")) {
        std::fwrite(data, 1, size, f);
        std::fclose(f);
    }
    vembra::CIniFile ini(path);
    (void)ini.Read("Config", "Language File");
    (void)ini.ReadSection("Language String");
    (void)ini.Write("Config", "UIMode", "1");
    (void)ini.Read("Config", "UIMode");
    return 0;
}
