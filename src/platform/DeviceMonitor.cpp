/*
 * Watches udev block-device events and passes the whole-disk ones to a callback. Start creates a
 * udev context and a netlink monitor filtered to block disks. The owner waits on Fd and then calls
 * Dispatch, which drains the queue, filters each event through IsCardDiskEvent and maps its
 * action. Stop, which the destructor also runs, releases both handles, so Start may be called
 * again afterwards.
 */
#include "platform/DeviceMonitor.h"

#include <libudev.h>

namespace vembra {

namespace {

// libudev getters may return null; an empty view lets the comparisons below run without null
// checks.
std::string_view Text(const char* s) {
    return s != nullptr ? std::string_view(s) : std::string_view();
}

}  // namespace

bool IsCardDiskEvent(std::string_view action, std::string_view subsystem, std::string_view devtype,
                     std::string_view sysname) {
    if (subsystem != "block" || devtype != "disk") return false;
    if (action != "add" && action != "remove" && action != "change") return false;
    // This is a prefix match on the kernel name, so "md" rejects every name starting with md and
    // "sr" every name starting with sr, while sdb or mmcblk0 pass.
    for (std::string_view skip : {"loop", "ram", "zram", "dm-", "md", "sr", "fd", "nbd", "zd"})
        if (sysname.substr(0, skip.size()) == skip) return false;
    // An empty name slips through the prefix loop, because its empty substring never equals a
    // prefix, so it is rejected here.
    return !sysname.empty();
}

CDeviceMonitor::CDeviceMonitor(Callback callback) : m_callback(std::move(callback)) {}

CDeviceMonitor::~CDeviceMonitor() {
    Stop();
}

bool CDeviceMonitor::Start() {
    // When already started, the existing context and monitor are kept and nothing new is created.
    if (m_monitor != nullptr) return true;
    m_udev = udev_new();
    if (m_udev == nullptr) return false;
    // Events of the udev daemon come after it created the device node; without a daemon
    // (containers, rescue systems) the kernel's own events are the only ones there are.
    for (const char* source : {"udev", "kernel"}) {
        m_monitor = udev_monitor_new_from_netlink(m_udev, source);
        // A source that cannot be opened, filtered or enabled falls through to the next one; the
        // context is released only when both fail.
        if (m_monitor == nullptr) continue;
        if (udev_monitor_filter_add_match_subsystem_devtype(m_monitor, "block", "disk") >= 0 &&
            udev_monitor_enable_receiving(m_monitor) >= 0)
            return true;
        udev_monitor_unref(m_monitor);
        m_monitor = nullptr;
    }
    udev_unref(m_udev);
    m_udev = nullptr;
    return false;
}

void CDeviceMonitor::Stop() {
    if (m_monitor != nullptr) udev_monitor_unref(m_monitor);
    if (m_udev != nullptr) udev_unref(m_udev);
    m_monitor = nullptr;
    m_udev = nullptr;
}

int CDeviceMonitor::Fd() const {
    return m_monitor != nullptr ? udev_monitor_get_fd(m_monitor) : -1;
}

int CDeviceMonitor::Dispatch() {
    if (m_monitor == nullptr) return 0;
    int reported = 0;
    // The monitor's socket is non-blocking: receive returns null once the queue is empty.
    while (struct udev_device* dev = udev_monitor_receive_device(m_monitor)) {
        const std::string_view action = Text(udev_device_get_action(dev));
        if (IsCardDiskEvent(action, Text(udev_device_get_subsystem(dev)), Text(udev_device_get_devtype(dev)),
                            Text(udev_device_get_sysname(dev)))) {
            DeviceEvent e;
            // Only the three actions IsCardDiskEvent admits reach this point, so anything other
            // than add or remove is change.
            e.action = action == "add"      ? DeviceEvent::Action::Added
                       : action == "remove" ? DeviceEvent::Action::Removed
                                            : DeviceEvent::Action::Changed;
            e.node = std::string(Text(udev_device_get_devnode(dev)));
            ++reported;
            // The count includes events that found no callback set.
            if (m_callback) m_callback(e);
        }
        // Each received device is released whether or not it was reported.
        udev_device_unref(dev);
    }
    return reported;
}

}  // namespace vembra
