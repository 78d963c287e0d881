/*
 * Shows one channel's video in a widget that can be docked in the main window, float as its own
 * window or cover the screen. A decoder thread hands pictures over through DeliverPicture into a
 * one-picture slot guarded by a mutex, and a single posted event at a time makes the GUI thread
 * repaint. paintEvent then swaps the newest picture into m_shown. Client size, pixel ratio and
 * visibility are kept in atomics so the decoder thread can read them without the GUI.
 * SetDisplayState changes parent and window flags; mouse, key and close handlers drive the state
 * and drag the window.
 */
#include "ui/PanelDlg.h"

#include <QApplication>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QScreen>
#include <QWindow>

namespace vembra::ui {

namespace {

// Posted to the window when the renderer handed over a picture; at most one is on its way
// per window, so a window whose thread is busy collects no backlog.
const QEvent::Type kPictureReadyEvent = static_cast<QEvent::Type>(QEvent::registerEventType());

}  // namespace

CPanelDlg::CPanelDlg(int channel, QWidget* mainWindow)
    : QWidget(mainWindow), m_channel(channel), m_main(mainWindow) {
    // Every pixel is painted from the picture (or black): nothing to erase first.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setAttribute(Qt::WA_NoSystemBackground);
    setFocusPolicy(Qt::ClickFocus);
    // Channel 0 is named "Channel1".
    setObjectName(QStringLiteral("Channel%1").arg(channel + 1));
    // Stored for the decoder thread, which reads the size only through these atomics; resizeEvent
    // and SetDisplayState keep them current.
    m_clientWidth = width();
    m_clientHeight = height();
    UpdateTitle();
}

CPanelDlg::~CPanelDlg() = default;

QString CPanelDlg::TitleText() const {
    const int w = m_pictureWidth.load(), h = m_pictureHeight.load();
    // For example, channel 0 with a 704x576 picture gives "Channel-01 704x576"; with no size yet
    // it gives "Channel-01".
    if (w <= 0 || h <= 0) return QString::asprintf("Channel-%.2d", m_channel + 1);
    return QString::asprintf("Channel-%.2d %dx%d", m_channel + 1, w, h);
}

void CPanelDlg::UpdateTitle() {
    setWindowTitle(TitleText());
}

void CPanelDlg::SetPictureSize(int width, int height) {
    m_pictureWidth = width;
    m_pictureHeight = height;
    UpdateTitle();
}

// May run on the decoder thread, so the title is changed later on this object's thread through a
// queued call.
void CPanelDlg::NotePictureSize(int width, int height) {
    m_pictureWidth = width;
    m_pictureHeight = height;
    QMetaObject::invokeMethod(
        this, [this] { UpdateTitle(); }, Qt::QueuedConnection);
}

// The swap hands the caller back the previous ready picture, which is either null or one that was
// never painted; the renderer gets a buffer back rather than a copy.
void CPanelDlg::DeliverPicture(QImage& picture) {
    {
        std::lock_guard lock(m_slotLock);
        // A picture still marked fresh was never painted and is now replaced, so it counts as
        // dropped.
        if (m_fresh) ++m_dropped;
        std::swap(m_ready, picture);
        m_fresh = true;
    }
    ++m_delivered;
    // Posts only if no event is pending; later pictures replace the slot and ride on the event
    // already queued.
    if (!m_updatePosted.exchange(true)) QCoreApplication::postEvent(this, new QEvent(kPictureReadyEvent));
}

bool CPanelDlg::event(QEvent* e) {
    if (e->type() == kPictureReadyEvent) {
        // Cleared before update, so a delivery arriving after this point posts a new event instead
        // of being missed.
        m_updatePosted = false;
        update();
        return true;
    }
    return QWidget::event(e);
}

void CPanelDlg::paintEvent(QPaintEvent*) {
    {
        std::lock_guard lock(m_slotLock);
        if (m_fresh) {
            // Afterwards m_ready holds the previously shown picture, which the next DeliverPicture
            // hands back to the renderer.
            std::swap(m_shown, m_ready);
            m_fresh = false;
            ++m_painted;
        }
    }
    m_pixelRatio = devicePixelRatioF();
    QPainter p(this);
    if (m_shown.isNull()) {
        p.fillRect(rect(), Qt::black);
        return;
    }
    // The size in device-independent pixels is compared, so on a 2x screen a 1408x1152 picture at
    // ratio 2 matches a 704x576 widget and is drawn unscaled.
    if (m_shown.deviceIndependentSize().toSize() == size()) {
        p.drawImage(QPoint(0, 0), m_shown);
    } else {
        // Made for the size before a resize; the renderer's next picture fits again.
        p.drawImage(rect(), m_shown);
    }
}

int CPanelDlg::ProportionalHeight(int width) const {
    const int pw = m_pictureWidth.load(), ph = m_pictureHeight.load();
    if (pw <= 0 || ph <= 0 || width <= 0) return 0;
    // For example, a 704x576 picture at width 352 gives 352*576/704 = 288; the 64-bit product
    // keeps a large width times a large height from overflowing.
    return static_cast<int>(static_cast<long long>(width) * ph / pw);
}

void CPanelDlg::resizeEvent(QResizeEvent* e) {
    QWidget::resizeEvent(e);
    // The flag stops the resize() below from correcting the height again inside the resize event
    // it causes.
    if (m_state == kFloating && m_keepRatio && !m_resizing) {
        const int h = ProportionalHeight(width());
        if (h > 0 && h != height()) {
            m_resizing = true;
            resize(width(), h);
            m_resizing = false;
        }
    }
    m_clientWidth = width();
    m_clientHeight = height();
    m_pixelRatio = devicePixelRatioF();
    // Emitted on every resize so the engine renders a picture at the new client size.
    emit RepaintRequested(m_channel);
}

void CPanelDlg::UpdateVisibility() {
    const bool was = m_visible.load();
    // A minimised top-level window also counts as not visible, so the renderer stops sending
    // pictures.
    const bool now = isVisible() && !(window()->windowState() & Qt::WindowMinimized);
    m_visible = now;
    // A repaint is asked only when the window turns visible, not on every show or hide.
    if (now && !was) emit RepaintRequested(m_channel);
}

void CPanelDlg::showEvent(QShowEvent* e) {
    QWidget::showEvent(e);
    m_pixelRatio = devicePixelRatioF();
    UpdateVisibility();
}

void CPanelDlg::hideEvent(QHideEvent* e) {
    QWidget::hideEvent(e);
    UpdateVisibility();
}

void CPanelDlg::SetDockRect(const QRect& rect) {
    m_dockRect = rect;
    if (m_state == kDocked) setGeometry(rect);
}

void CPanelDlg::SetDisplayState(int state) {
    // Values outside 0..2 and the current state are ignored.
    if (state < kDocked || state > kFullScreen || state == m_state) return;
    const bool wasShown = !isHidden();
    // Remembered only when entering full screen, so Escape and the F11 toggle return to docked or
    // floating, never to full screen.
    if (state == kFullScreen) m_stateBeforeFullScreen = m_state;
    m_state = state;
    m_dragged = nullptr;
    m_moving = false;
    // A window left in full-screen state would keep it after being reparented.
    if (windowState() & Qt::WindowFullScreen) setWindowState(windowState() & ~Qt::WindowFullScreen);
    switch (state) {
        case kDocked:
            setParent(m_main, Qt::Widget);
            setGeometry(m_dockRect);
            // Docking shows the window again only if it was shown before; floating and full screen
            // always show.
            if (wasShown) show();
            break;
        case kFloating: {
            setParent(m_main, Qt::Window);
            UpdateTitle();
            const int pw = m_pictureWidth.load(), ph = m_pictureHeight.load();
            // The picture's size when known, otherwise the current size, centred on the main
            // window's frame.
            QRect g(QPoint(0, 0), pw > 0 && ph > 0 ? QSize(pw, ph) : size());
            const QWidget* top = m_main != nullptr ? m_main->window() : nullptr;
            if (top != nullptr) g.moveCenter(top->frameGeometry().center());
            setGeometry(g);
            show();
            raise();
            activateWindow();
            break;
        }
        case kFullScreen: {
            setParent(m_main, Qt::Window | Qt::FramelessWindowHint);
            const QScreen* s = m_main != nullptr ? m_main->screen() : QGuiApplication::primaryScreen();
            if (s == nullptr) s = QGuiApplication::primaryScreen();
            // Falls back to 1920x1080 at the origin only when no screen can be found.
            setGeometry(s != nullptr ? s->geometry() : QRect(0, 0, 1920, 1080));
            // Asked of the window manager too, so that no panel of the desktop stays on top.
            showFullScreen();
            raise();
            activateWindow();
            break;
        }
    }
    m_clientWidth = width();
    m_clientHeight = height();
    emit DisplayStateChanged(m_channel, m_state);
    emit RepaintRequested(m_channel);
}

void CPanelDlg::ToggleFullScreen() {
    SetDisplayState(m_state == kFullScreen ? m_stateBeforeFullScreen : kFullScreen);
}

void CPanelDlg::mouseDoubleClickEvent(QMouseEvent* e) {
    if (e->button() != Qt::LeftButton) return QWidget::mouseDoubleClickEvent(e);
    // Steps 0 -> 1 -> 2 -> 0, docked to floating to full screen and back to docked.
    SetDisplayState((m_state + 1) % 3);
}

void CPanelDlg::mousePressEvent(QMouseEvent* e) {
    if (e->button() != Qt::LeftButton || m_state == kFullScreen) return QWidget::mousePressEvent(e);
    // Docked, the picture is a handle for the main window, floating for this window. The
    // move starts once the pointer travels, so a double-click still reaches the window.
    m_dragged = m_state == kDocked ? (m_main != nullptr ? m_main->window() : nullptr) : this;
    if (m_dragged != nullptr) m_dragOffset = e->globalPosition().toPoint() - m_dragged->pos();
    m_pressAt = e->globalPosition().toPoint();
    e->accept();
}

void CPanelDlg::mouseMoveEvent(QMouseEvent* e) {
    if (m_dragged == nullptr || !(e->buttons() & Qt::LeftButton)) return QWidget::mouseMoveEvent(e);
    const QPoint at = e->globalPosition().toPoint();
    if (!m_moving) {
        // Moves under the system drag distance are ignored, so a press without travel leaves the
        // window where it is.
        if ((at - m_pressAt).manhattanLength() < QApplication::startDragDistance()) return;
        m_moving = true;
        // The window system moves windows best itself (it knows the desktop's edges).
        QWindow* handle = m_dragged->windowHandle();
        // Once the window system takes over the move, the manual drag ends here and later moves
        // are passed on to QWidget.
        if (handle != nullptr && handle->startSystemMove()) {
            m_dragged = nullptr;
            m_moving = false;
            return;
        }
    }
    // Keeps the point pressed at the same place under the pointer.
    m_dragged->move(at - m_dragOffset);
}

void CPanelDlg::mouseReleaseEvent(QMouseEvent* e) {
    m_dragged = nullptr;
    m_moving = false;
    QWidget::mouseReleaseEvent(e);
}

void CPanelDlg::keyPressEvent(QKeyEvent* e) {
    if (e->key() == Qt::Key_F11) {
        // Only emitted; the main window decides, for example by calling ToggleFullScreen.
        emit FullScreenToggleRequested(m_channel);
        return;
    }
    if (e->key() == Qt::Key_Escape && m_state == kFullScreen) {
        SetDisplayState(m_stateBeforeFullScreen);
        return;
    }
    QWidget::keyPressEvent(e);
}

void CPanelDlg::closeEvent(QCloseEvent* e) {
    // Closing a floating or full-screen channel window by the window system returns it to its
    // place in the main window; the channel itself stays.
    if (e->spontaneous() && m_state != kDocked) {
        e->ignore();
        SetDisplayState(kDocked);
        return;
    }
    QWidget::closeEvent(e);
}

}  // namespace vembra::ui
