#pragma once
// A channel's video window. Docked, it is a child of the main window at the rectangle the
// main window's layout gives it; floating, a window of its own with a caption and sizing
// border, titled with the channel and picture size and sized to the picture; full screen,
// without caption or border over the whole screen. A double-click steps docked -> floating
// -> full screen -> docked.
//
// The renderer of its channel (platform/qt/QtRenderer) scales each presented picture to the
// window's client size on the decoder's thread and hands it over here; painting copies the
// latest one to the screen. The window never holds engine or decoder pointers: it asks for a
// repaint through RepaintRequested and the main window passes that on to the engine.
//
// Wiring, in the main window (the engine is destroyed before the windows and the factory):
//   auto* panel = new CPanelDlg(ch, this);         panel->SetDockRect(layoutRect);
//   renderers.SetWindow(ch, panel);                 // CQtRendererFactory the engine was made with
//   IbpSetChannelWindow(engine, ch, panel);
//   connect(panel, &CPanelDlg::RepaintRequested, this, [=] { IbpRepaintAll(engine); });
// The renderer reports each new picture size, which keeps the floating title current.

#include <QImage>
#include <QPoint>
#include <QRect>
#include <QWidget>
#include <atomic>
#include <mutex>

#include "platform/qt/QtRenderer.h"

namespace vembra::ui {

class CPanelDlg : public QWidget, public IQtPictureWindow {
    Q_OBJECT
public:
    enum DisplayState { kDocked = 0, kFloating = 1, kFullScreen = 2 };

    // channel 0-7; mainWindow: the window it docks into (and moves with a caption drag).
    CPanelDlg(int channel, QWidget* mainWindow);
    ~CPanelDlg() override;

    int Channel() const { return m_channel; }

    // ---- Display state (GUI thread)
    // Docked: child of the main window at the dock rectangle; floating: own window of the
    // picture's size centred on the main window; full screen: the whole screen. Visibility
    // is kept across the change, except that floating and full screen always show.
    void SetDisplayState(int state);
    int DisplayState() const { return m_state; }
    // The layout rectangle in the main window's coordinates; applied at once when docked.
    void SetDockRect(const QRect& rect);
    QRect DockRect() const { return m_dockRect; }
    // Floating windows keep the picture's proportion while resized (the "KeepRatio" setting).
    void SetKeepRatio(bool on) { m_keepRatio = on; }
    bool KeepRatio() const { return m_keepRatio; }
    // Full screen, or back to the state before it (the F11 toggle).
    void ToggleFullScreen();
    // The picture size for the title and the floating size; also reported by the renderer.
    void SetPictureSize(int width, int height);
    QSize PictureSize() const { return QSize(m_pictureWidth.load(), m_pictureHeight.load()); }
    // "Channel-%.2d %dx%d" (channel from 1, picture width and height).
    QString TitleText() const;

    // ---- Counters (any thread)
    // Pictures painted on the screen, handed over by the renderer, and handed over but
    // replaced by a newer one before they were painted.
    int PresentedCount() const { return m_painted.load(); }
    int DeliveredCount() const { return m_delivered.load(); }
    int DroppedCount() const { return m_dropped.load(); }

    // ---- IVideoWindow / IQtPictureWindow (any thread)
    int ClientWidth() const override { return m_clientWidth.load(); }
    int ClientHeight() const override { return m_clientHeight.load(); }
    bool WantsPictures() const override { return m_visible.load(); }
    double PixelRatio() const override { return m_pixelRatio.load(); }
    void NotePictureSize(int width, int height) override;
    void DeliverPicture(QImage& picture) override;

signals:
    // The window needs its picture again (shown, resized, exposed): the main window asks
    // the engine to repaint.
    void RepaintRequested(int channel);
    // F11 was pressed in this window; the main window decides what full screen means.
    void FullScreenToggleRequested(int channel);
    void DisplayStateChanged(int channel, int state);

protected:
    void paintEvent(QPaintEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;
    void showEvent(QShowEvent* e) override;
    void hideEvent(QHideEvent* e) override;
    void mouseDoubleClickEvent(QMouseEvent* e) override;
    void mousePressEvent(QMouseEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;
    void closeEvent(QCloseEvent* e) override;
    bool event(QEvent* e) override;

private:
    // Pictures are wanted while the window is shown and its top-level window not minimised
    // (minimising sends hide events to every window inside).
    void UpdateVisibility();
    void UpdateTitle();
    // The height that keeps the picture's proportion for a client width (0: unknown).
    int ProportionalHeight(int width) const;

    const int m_channel;
    QWidget* const m_main;
    int m_state = kDocked;
    int m_stateBeforeFullScreen = kDocked;
    QRect m_dockRect;
    bool m_keepRatio = true;
    bool m_resizing = false;
    // Dragging a window by its picture when the window system cannot move it for us.
    QWidget* m_dragged = nullptr;
    QPoint m_dragOffset;
    QPoint m_pressAt;
    bool m_moving = false;

    // --- written on the GUI thread, read by the decoder thread
    std::atomic<int> m_clientWidth{0}, m_clientHeight{0};
    std::atomic<bool> m_visible{false};
    std::atomic<double> m_pixelRatio{1.0};
    std::atomic<int> m_pictureWidth{0}, m_pictureHeight{0};
    std::atomic<bool> m_updatePosted{false};
    std::atomic<int> m_painted{0}, m_delivered{0}, m_dropped{0};

    // --- guarded by m_slotLock: the picture ready to paint and whether it is newer than the
    // one shown. m_shown belongs to the GUI thread.
    std::mutex m_slotLock;
    QImage m_ready;
    bool m_fresh = false;
    QImage m_shown;
};

}  // namespace vembra::ui
