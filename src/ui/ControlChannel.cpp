/*
 * Reads newline-ended commands from one file descriptor without blocking the Qt event loop and
 * writes each reply as one line to another. Incoming bytes gather in a buffer; Drain hands
 * complete lines to the transport in order, and a reply that asks for a wait holds its own output
 * and every later line until a single-shot timer fires. End of input or a quit reply ends the
 * channel, and the quit callback runs once when no complete line is left.
 */
#include "ui/ControlChannel.h"

#include <errno.h>
#include <fcntl.h>
#include <unistd.h>

#include <QSocketNotifier>
#include <QTimer>

namespace vembra::ui {

namespace {
// A line longer than this is no command: it is answered with an error and dropped.
constexpr std::size_t kMaxLine = 64 * 1024;
}  // namespace

CControlChannel::CControlChannel(IPlayerTransport& transport, int inFd, int outFd, std::function<void()> quit,
                                 QObject* parent)
    : QObject(parent), m_control(transport), m_in(inFd), m_out(outFd), m_quit(std::move(quit)) {
    // Reading never blocks the window: the notifier says when there is something to read.
    ::fcntl(m_in, F_SETFL, ::fcntl(m_in, F_GETFL) | O_NONBLOCK);
    m_notifier = new QSocketNotifier(m_in, QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, &CControlChannel::OnReadable);
    m_wait = new QTimer(this);
    m_wait->setSingleShot(true);
    m_wait->setTimerType(Qt::PreciseTimer);
    connect(m_wait, &QTimer::timeout, this, [this] {
        Write(m_pending);
        m_pending.clear();
        Drain();
    });
}

CControlChannel::~CControlChannel() = default;

void CControlChannel::OnReadable() {
    char buf[4096];
    // Reads until the descriptor would block, so one notification takes in everything available.
    for (;;) {
        const ssize_t n = ::read(m_in, buf, sizeof buf);
        if (n > 0) {
            m_buffer.append(buf, static_cast<std::size_t>(n));
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        // EAGAIN or EWOULDBLOCK means nothing more for now; end of file or any other error ends
        // input.
        if (n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK)) {
            // The input ended: what is left is the last line, then the program closes.
            m_notifier->setEnabled(false);
            if (!m_buffer.empty() && m_buffer.back() != '\n') m_buffer += '\n';
            m_ended = true;
        }
        break;
    }
    Drain();
}

void CControlChannel::Drain() {
    // While a delayed reply waits, no further line is handled, so replies keep the order of their
    // commands.
    while (!m_wait->isActive()) {
        const std::size_t eol = m_buffer.find('\n');
        if (eol == std::string::npos) {
            // A partial line longer than 64 KiB is thrown away and answered with an error reply.
            if (m_buffer.size() > kMaxLine) {
                m_buffer.clear();
                Write(R"({"ok":false,"error":"line too long"})");
            }
            if (m_ended && m_quit) {
                m_notifier->setEnabled(false);
                // The callback is moved out and cleared before it runs, so it runs once even if
                // Drain is entered again.
                auto quit = std::move(m_quit);
                m_quit = nullptr;
                quit();
            }
            return;
        }
        std::string line = m_buffer.substr(0, eol);
        m_buffer.erase(0, eol + 1);
        // CRLF endings are accepted; blank or whitespace-only lines get no reply.
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.find_first_not_of(" \t") == std::string::npos) continue;
        const ControlReply reply = m_control.Handle(line);
        // After a quit reply, whatever input is still buffered is dropped; the next pass finds no
        // line and runs the quit callback.
        if (reply.quit) {
            Write(reply.line);
            m_buffer.clear();
            m_ended = true;
            continue;
        }
        if (reply.waitMs > 0) {
            m_pending = reply.line;
            m_wait->start(reply.waitMs);
            return;
        }
        Write(reply.line);
    }
}

void CControlChannel::Write(const std::string& line) {
    // Loops over partial writes, retrying on EINTR; any other failure drops the rest of the line
    // silently.
    std::string out = line + "\n";
    const char* p = out.data();
    std::size_t left = out.size();
    while (left > 0) {
        const ssize_t n = ::write(m_out, p, left);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;  // nobody reads any more
        p += n;
        left -= static_cast<std::size_t>(n);
    }
}

}  // namespace vembra::ui
