#pragma once
// A parent window that records the skinned controls' messages.
#include <QCoreApplication>
#include <QWidget>
#include <vector>

#include "controls/SkinMessage.h"

namespace vembra::ui::test {

struct Message {
    unsigned message;
    qint64 wParam;
    qint64 lParam;
    bool operator==(const Message&) const = default;
};

class MessageLog : public QWidget {
public:
    std::vector<Message> messages;

    // Delivers what is queued and returns everything received so far.
    const std::vector<Message>& Take() {
        QCoreApplication::sendPostedEvents();
        return messages;
    }

protected:
    bool event(QEvent* e) override {
        if (e->type() == VxMessageEvent::EventType()) {
            const auto* m = static_cast<VxMessageEvent*>(e);
            messages.push_back({m->Message(), m->WParam(), m->LParam()});
            return true;
        }
        return QWidget::event(e);
    }
};

}  // namespace vembra::ui::test
