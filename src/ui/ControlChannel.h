#pragma once
// "vembra2-player --control": reads the control interface's JSON lines from a file
// descriptor (standard input) and writes each answer as one line to another (standard
// output), on the GUI thread, between the window's own events. Lines are answered strictly in
// order: while a "wait" runs, later lines wait too. "quit" (or the end of the input) closes the
// window once every answer before it was written.

#include <QObject>
#include <QString>
#include <functional>
#include <memory>
#include <string>

#include "app/PlayerControl.h"

class QSocketNotifier;
class QTimer;

namespace vembra::ui {

class CControlChannel : public QObject {
    Q_OBJECT
public:
    // quit: what ends the program (the window's close).
    CControlChannel(IPlayerTransport& transport, int inFd, int outFd, std::function<void()> quit,
                    QObject* parent = nullptr);
    ~CControlChannel() override;

private:
    void OnReadable();
    void Drain();
    void Write(const std::string& line);

    CPlayerControl m_control;
    int m_in, m_out;
    std::function<void()> m_quit;
    QSocketNotifier* m_notifier = nullptr;
    QTimer* m_wait = nullptr;
    std::string m_buffer;   // bytes read and not yet taken as lines
    bool m_ended = false;   // the input ended or "quit" came
    std::string m_pending;  // the answer the running "wait" holds back
};

}  // namespace vembra::ui
