/*
 * Turns the udev monitor's events into Qt signals on the user-interface thread. The constructor
 * gives the monitor a callback that emits DeviceArrived or DeviceRemoved with the event's node,
 * and other actions emit neither. Start opens the monitor and puts a read notifier on its
 * descriptor, and each wakeup dispatches the pending events and emits DeviceChanged once if
 * Dispatch reported more than zero. Stop drops the notifier before the monitor closes the
 * descriptor.
 */
#include "ui/DeviceWatcher.h"

#include <QSocketNotifier>

namespace vembra::ui {

CDeviceWatcher::CDeviceWatcher(QObject* parent)
    : QObject(parent), m_monitor([this](const DeviceEvent& e) {
          const QString node = QString::fromStdString(e.node);
          if (e.action == DeviceEvent::Action::Added) emit DeviceArrived(node);
          if (e.action == DeviceEvent::Action::Removed) emit DeviceRemoved(node);
      }) {}

CDeviceWatcher::~CDeviceWatcher() {
    Stop();
}

bool CDeviceWatcher::Start() {
    if (m_notifier) return true;
    if (!m_monitor.Start()) return false;
    m_notifier = std::make_unique<QSocketNotifier>(m_monitor.Fd(), QSocketNotifier::Read);
    connect(m_notifier.get(), &QSocketNotifier::activated, this, &CDeviceWatcher::OnReadable);
    return true;
}

void CDeviceWatcher::Stop() {
    m_notifier.reset();  // before the descriptor it watches is closed
    m_monitor.Stop();
}

void CDeviceWatcher::OnReadable() {
    if (m_monitor.Dispatch() > 0) emit DeviceChanged();
}

}  // namespace vembra::ui
