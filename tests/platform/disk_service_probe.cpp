// Calls the disk service client once, as the desktop program would, so that a test can judge
// the calls a stand-in service received:
//   disk_service_probe access PATH            prints the access name
//   disk_service_probe rescan PATH
//   disk_service_probe format PATH [MKFS-ARG...]
//   disk_service_probe mkfs-options            prints whether mkfs options are passed on
// Prints "ok" or the problem; exit 0 on success, 1 on failure, 2 on wrong arguments.
#include <cstdio>
#include <string>
#include <vector>

#include "platform/DiskService.h"

int main(int argc, char** argv) {
    if (argc == 2 && std::string(argv[1]) == "mkfs-options") {
        std::printf("%s\n", vembra::DiskServicePassesMkfsOptions() ? "yes" : "no");
        return 0;
    }
    if (argc < 3) return 2;
    const std::string verb = argv[1], path = argv[2];
    std::string problem;
    bool ok = false;
    if (verb == "access") {
        std::printf("%s\n", vembra::AccessName(vembra::AccessOf(path)));
        return 0;
    }
    if (verb == "rescan") {
        ok = vembra::DiskServiceRescan(path, problem);
    } else if (verb == "format") {
        ok = vembra::DiskServiceFormatFat(path, std::vector<std::string>(argv + 3, argv + argc), problem);
    } else {
        return 2;
    }
    std::printf("%s\n", ok ? "ok" : problem.c_str());
    return ok ? 0 : 1;
}
