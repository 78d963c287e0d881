#pragma once
// The bridge from the engine's notifications to the GUI thread. The engine posts from its
// reader and decoder threads; each notification arrives as the EngineMessage signal on the
// thread this object lives in (the GUI thread), with the engine's numeric id (0x49A picture
// size, 0x49B end of run, 0x5F4 data update) and value, in the order posted.
//
// Posting never blocks. Data updates only say "the current record changed", so while the
// GUI thread is busy at most kMaxPendingDataUpdates of them wait; further ones are dropped
// (the receiver reads the current record when it gets to the waiting ones). Picture-size and
// end-of-run notifications are never dropped.
//
// The engine must be stopped (or given another sink) before this object is destroyed.

#include <QObject>
#include <atomic>

#include "engine/SourceHost.h"

namespace vembra::ui {

class CQtNotifySink : public QObject, public INotifySink {
    Q_OBJECT
public:
    static constexpr int kMaxPendingDataUpdates = 32;

    explicit CQtNotifySink(QObject* parent = nullptr) : QObject(parent) {}

    // Any thread.
    void Post(std::uint32_t message, std::int64_t value) override;

    int DroppedDataUpdates() const { return m_droppedData.load(); }

signals:
    void EngineMessage(quint32 id, qint64 value);

private:
    std::atomic<int> m_pendingData{0};
    std::atomic<int> m_droppedData{0};
};

}  // namespace vembra::ui
