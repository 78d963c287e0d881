#pragma once
// The messages skinned controls send to their parent window. They keep the numbers and the
// two parameters the parents have always handled (slider number or control id, value or
// position), and travel as posted Qt events, so a parent handles them after the control's
// own input handling has finished.
#include <QCoreApplication>
#include <QEvent>
#include <QObject>

namespace vembra::ui {

namespace msg {
inline constexpr unsigned kSliderPressed = 0x0C00;   // slider number, value
inline constexpr unsigned kSliderReleased = 0x0C01;  // slider number, value
inline constexpr unsigned kSliderMoved = 0x0C02;     // slider number, value (only when it changed)
inline constexpr unsigned kLevelDragged = 0x28D1;    // control id, position
inline constexpr unsigned kLevelReleased = 0x28D2;   // control id, position
inline constexpr unsigned kRadioUncheck = 0x0500;    // 0, 0: another radio of the group became checked
inline constexpr unsigned kNotify = 0x004E;          // control id, notification code
inline constexpr int kNotifyDateChanged = -101;      // calendar: the user changed the date
}  // namespace msg

class VxMessageEvent : public QEvent {
public:
    VxMessageEvent(unsigned message, qint64 wParam, qint64 lParam)
        : QEvent(EventType()), m_message(message), m_wParam(wParam), m_lParam(lParam) {}

    static QEvent::Type EventType() {
        static const auto type = static_cast<QEvent::Type>(QEvent::registerEventType());
        return type;
    }

    unsigned Message() const { return m_message; }
    qint64 WParam() const { return m_wParam; }
    qint64 LParam() const { return m_lParam; }

private:
    unsigned m_message;
    qint64 m_wParam;
    qint64 m_lParam;
};

// Queues a message for a window; does nothing without one.
inline void PostVxMessage(QObject* to, unsigned message, qint64 wParam, qint64 lParam) {
    if (to) QCoreApplication::postEvent(to, new VxMessageEvent(message, wParam, lParam));
}

}  // namespace vembra::ui
