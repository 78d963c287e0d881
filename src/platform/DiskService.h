#pragma once
// Reaching a card without root, the way desktop programs do: the desktop's disk service
// (UDisks2 on the system bus) opens the block device for the user and hands over a file
// descriptor; polkit decides whether that needs a password (interactive authorisation is
// allowed, so a desktop's agent may ask). Read-only is asked for reading, read-write only
// for writing.
//
// The bus is the system bus, or the one $DBUS_SYSTEM_BUS_ADDRESS names (tests run a private
// bus with a stand-in service there).

#include <string>
#include <vector>

namespace vembra {

// Asks the disk service to open path (open(2) flags: the access mode, plus O_EXCL, O_SYNC,
// O_DIRECT, O_NONBLOCK, which it passes on). Returns a close-on-exec descriptor, or -1 and
// problem in words for the user (no bus, no service, refused), saying what to do instead;
// problem stays empty when the service does not manage path.
int DiskServiceOpen(const std::string& path, int flags, std::string& problem);

// Asks the disk service to have the kernel read the partition table of the disk at path again
// (what BLKRRPART does for root). False and problem when it cannot.
bool DiskServiceRescan(const std::string& path, std::string& problem);

// Asks the disk service to make a FAT file system on the partition at path, passing mkfsArgs
// on to mkfs (UDisks2 2.10 and later; an older service formats with its own defaults, which
// the caller checks). False and problem when it cannot.
bool DiskServiceFormatFat(const std::string& path, const std::vector<std::string>& mkfsArgs,
                          std::string& problem);

// Whether the disk service hands DiskServiceFormatFat's mkfs options on (UDisks2 2.10 and
// later, by the version it reports); false when it is older or out of reach.
bool DiskServicePassesMkfsOptions();

// Whether the disk service manages path, so that it can be asked to open it. Asks for no
// authorisation; false when there is no bus or no service.
bool DiskServiceManages(const std::string& path);

// Makes DiskServiceOpen the way OpenMedium takes when opening directly is refused. The
// programs call it once at start.
void InstallDiskService();

// How this user reaches a drive (its device node or image file):
enum class DriveAccess {
    ReadWrite,    // opened directly for reading and writing
    ReadOnly,     // opened directly, reading only; writes go through the disk service if it manages it
    DiskService,  // opened by the disk service on request (polkit may ask for a password)
    None,         // neither: root, the "disk" group or the disk service is needed
};
DriveAccess AccessOf(const std::string& path);
// "read-write", "read-only", "disk service", "no access".
const char* AccessName(DriveAccess access);

}  // namespace vembra
