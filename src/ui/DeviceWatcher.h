#pragma once
// The card watcher of the desktop program: the udev monitor of CDeviceMonitor read on the
// user-interface thread through a socket notifier. Cards arriving and leaving come out as
// signals; the source panel refreshes its device lists on DeviceChanged, and the main
// window's AutoPlay opens an arriving card.
#include <QObject>
#include <QString>
#include <memory>

#include "platform/DeviceMonitor.h"

class QSocketNotifier;

namespace vembra::ui {

class CDeviceWatcher : public QObject {
    Q_OBJECT
public:
    explicit CDeviceWatcher(QObject* parent = nullptr);
    ~CDeviceWatcher() override;

    // Starts watching; false when the system offers no device events (nothing is reported
    // then, and lists refresh only when asked).
    bool Start();
    void Stop();
    bool Running() const { return m_monitor.Running(); }

signals:
    void DeviceArrived(const QString& node);
    void DeviceRemoved(const QString& node);
    // Once per batch of events: some whole disk came, went or changed its medium.
    void DeviceChanged();

private:
    void OnReadable();

    CDeviceMonitor m_monitor;
    std::unique_ptr<QSocketNotifier> m_notifier;
};

}  // namespace vembra::ui
