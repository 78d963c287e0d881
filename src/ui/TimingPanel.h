#pragma once
// The "Timing" panel: while a recording plays, each channel's picture against the master
// clock, the sound against the pictures and the recorder's clock against GPS, refreshed four
// times a second. A tool window of the main window (key T, or "Timing" in its menu).

#include <QLabel>
#include <QTimer>
#include <QWidget>
#include <functional>

namespace vembra {
class CIbpCtrl;
}

namespace vembra::ui {

class CTimingPanel : public QWidget {
    Q_OBJECT
public:
    // engine: the engine to read (may give null while none exists).
    CTimingPanel(std::function<CIbpCtrl*()> engine, QWidget* parent);
    // Reads the engine now (the timer does so while the panel is shown).
    void Refresh();
    QString Text() const { return m_text->text(); }

protected:
    void showEvent(QShowEvent* e) override;
    void hideEvent(QHideEvent* e) override;

private:
    std::function<CIbpCtrl*()> m_engine;
    QLabel* m_text = nullptr;
    QTimer m_timer;
};

}  // namespace vembra::ui
