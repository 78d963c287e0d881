// An event log database is a file from a card: SQLite and our row reading must survive any bytes.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

#include "ScratchPath.h"
#include "eventlog/CEventLog.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const std::string path = ScratchPath("eventlog") + ".log";
    if (std::FILE* f = std::fopen(path.c_str(), "wb")) {
        std::fwrite(data, 1, size, f);
        std::fclose(f);
    }
    vembra::eventlog::CEventLog log;
    (void)log.Load(path, true);
    log.SetBrakesMode(false);
    return 0;
}
