// vembra2 drives: the drive table that "car2://N" refers to.

#include <cstdio>

#include "cli/Args.h"
#include "cli/Command.h"
#include "cli/Json.h"
#include "platform/DiskService.h"
#include "storage/DriveTable.h"

namespace vembra::cli {
namespace {

constexpr std::string_view kUsage =
    "usage: vembra2 drives [--json]\n\n"
    "The whole-disk block devices, numbered 0-9 as car2://N opens them, with their removable\n"
    "flag, size, model and bus. Card image files given to other commands are attached after them.\n"
    "The access column says how you reach each drive: read-write or read-only when you may open it\n"
    "yourself; \"disk service\" when the desktop's disk service (UDisks2) opens it for you, which may\n"
    "ask for your password; \"no access\" when only root or the \"disk\" group may read it.\n";

// Takes no positional arguments and only the --json flag. The drive table is read once, so the
// JSON and the table list the same drives. The access column comes from AccessOf on each drive's
// path, looked up again on every run.
int RunDrives(const std::vector<std::string>& args) {
    const Args parsed(args, {{"--json"}, {}, 0, 0});
    const auto drives = CDriveTable::Instance().Drives();
    if (parsed.Flag("--json")) {
        Json list = Json::MakeArray();
        // Each drive becomes one object with its number, device path, flags, size in bytes and
        // access name. The list is wrapped under "drives".
        for (const DriveInfo& d : drives)
            list.Push(Json::Object{{"number", d.number},
                                   {"path", d.path},
                                   {"removable", d.removable},
                                   {"size", d.size},
                                   {"model", d.model},
                                   {"bus", d.bus},
                                   {"access", AccessName(AccessOf(d.path))}});
        std::printf("%s\n", Json(Json::Object{{"drives", list}}).Dump().c_str());
        return 0;
    }
    for (const DriveInfo& d : drives)
        std::printf("car2://%d  %-16s %-9s %10.1f GiB  %-6s %-12s %s\n", d.number, d.path.c_str(),
                    d.removable ? "removable" : "fixed", static_cast<double>(d.size) / (1 << 30),
                    d.bus.c_str(), AccessName(AccessOf(d.path)), d.model.c_str());
    return 0;
}

// Ties the name "drives" to its one-line summary, its usage text and RunDrives.
const CommandRegistration kDrives{{"drives", "list the drives that car2://N opens", kUsage, RunDrives}};

}  // namespace
}  // namespace vembra::cli
