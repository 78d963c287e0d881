#include "app/SettingsKeys.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>

namespace vembra {

std::string ProfileSection(int profile) {
    return "config" + std::to_string(profile);
}

std::string ChannelSection(int channel) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "Channel-%.2d", channel);
    return buf;
}

std::string CameraSection(int table) {
    return "Camera-" + std::to_string(table);
}

std::string CarTypeKey(int carType, std::string_view suffix) {
    return "CarType" + std::to_string(carType) + std::string(suffix);
}

std::string DefaultBackupPath() {
    const char* home = std::getenv("HOME");
    return std::string(home && *home ? home : ".") + "/BlackBox";
}

std::string DefaultSnapshotPath(const std::string& programFolder) {
    // Beside the program for a portable copy; an installed program's folder is not
    // writable, so snapshots then go beside the backups.
    if (!programFolder.empty() && ::access(programFolder.c_str(), W_OK) == 0)
        return programFolder + "Snapshot/";
    return DefaultBackupPath() + "/Snapshot/";
}

}  // namespace vembra
