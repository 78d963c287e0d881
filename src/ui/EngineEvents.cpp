/*
 * Post counts the data updates still queued so their number stays bounded; other messages are
 * queued without any limit.
 */
#include "ui/EngineEvents.h"

namespace vembra::ui {

void CQtNotifySink::Post(std::uint32_t message, std::int64_t value) {
    const bool data = message == kMsgDataUpdate;
    // fetch_add returns the count before this post, so a 33rd waiting update is taken back at once
    // and counted as dropped.
    if (data && m_pendingData.fetch_add(1) >= kMaxPendingDataUpdates) {
        --m_pendingData;
        ++m_droppedData;
        return;
    }
    QMetaObject::invokeMethod(
        this,
        [this, message, value, data] {
            if (data) --m_pendingData;
            emit EngineMessage(message, value);
        },
        Qt::QueuedConnection);
}

}  // namespace vembra::ui
