#pragma once
// The drive table: what "car2://N" and "physical drive N" mean on this machine. Numbers
// 0-9 go first to the whole-disk block devices found in sysfs (sorted by name), then to the
// card image files the user attaches, in the order attached. Partitions, loop, RAM and
// device-mapper nodes are not drives.

#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace vembra {

inline constexpr int kMaxDrives = 10;  // a drive number is one digit

struct DriveInfo {
    int number = -1;
    std::string path;  // "/dev/sdb" or the image file
    bool isImage = false;
    bool removable = false;
    std::uint64_t size = 0;  // bytes
    std::string model;
    std::string bus;  // "usb", "mmc", "ata", "nvme", "virtio", "scsi", "image" or "other"
};

class CDriveTable {
public:
    // sysBlockDir: where the kernel lists block devices ("/sys/block"); tests pass their own.
    explicit CDriveTable(std::string sysBlockDir = "/sys/block");
    static CDriveTable& Instance();

    // Enumerates the block devices again; attached images keep their place after them.
    void Refresh();
    // Attaches an image file (or returns the number it already has); -1 when the table is full.
    int Attach(const std::string& path);
    void Detach(int number);
    std::optional<DriveInfo> Drive(int number) const;
    std::vector<DriveInfo> Drives() const;

private:
    // Both with m_lock held.
    void EnsureEnumerated() const;
    void Renumber() const;

    std::string m_sysBlockDir;
    mutable std::mutex m_lock;  // guards the fields below; enumeration happens on first use
    mutable bool m_enumerated = false;
    mutable std::vector<DriveInfo> m_devices;
    mutable std::vector<DriveInfo> m_images;
};

}  // namespace vembra
