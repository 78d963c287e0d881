#pragma once
// Card insertion and removal: a libudev monitor of block devices. The owner polls Fd()
// (the desktop program with a socket notifier, others with poll()) and calls Dispatch(),
// which reads the waiting events and reports those of whole disks to the callback on the
// caller's thread. Partitions are not reported: a card arrives as its disk, and the disk
// is what "car2://N" opens.

#include <functional>
#include <string>
#include <string_view>

struct udev;
struct udev_monitor;

namespace vembra {

struct DeviceEvent {
    enum class Action { Added, Removed, Changed };
    Action action = Action::Changed;
    std::string node;  // "/dev/sdb"; empty when the device has no node
};

// Whether a udev event concerns a whole disk that a card can be: subsystem "block", device
// type "disk", an add, remove or change action, not a loop, RAM or device-mapper node.
bool IsCardDiskEvent(std::string_view action, std::string_view subsystem, std::string_view devtype,
                     std::string_view sysname);

class CDeviceMonitor {
public:
    using Callback = std::function<void(const DeviceEvent&)>;

    explicit CDeviceMonitor(Callback callback);
    ~CDeviceMonitor();
    CDeviceMonitor(const CDeviceMonitor&) = delete;
    CDeviceMonitor& operator=(const CDeviceMonitor&) = delete;

    // Connects to the udev event source (the kernel's when no udev daemon runs); false when
    // neither can be reached (no hot-plug then; the lists still refresh on demand).
    bool Start();
    void Stop();
    bool Running() const { return m_monitor != nullptr; }
    // The descriptor that becomes readable when events wait; -1 when stopped.
    int Fd() const;
    // Reads every waiting event without blocking; returns how many were reported.
    int Dispatch();

private:
    Callback m_callback;
    struct udev* m_udev = nullptr;
    struct udev_monitor* m_monitor = nullptr;
};

}  // namespace vembra
