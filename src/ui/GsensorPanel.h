#pragma once
// The G-sensor pop-up: its own strip (linked to the main window's), a position slider, a
// mark bar, "Mark Save" (the quick backup), a lock and a close button. Everything it does
// goes through the main window, which connects to its signals.
#include "ui/LockablePanel.h"
#include "vehicle/GsensorBar.h"

namespace vembra::ui {

class CGsensorStripView;
class CTripDisplayView;
class CVxSkinSldButton;
class CVxSkinSldButton2;

class CGsensorPanel : public CLockablePanel {
    Q_OBJECT
public:
    explicit CGsensorPanel(QWidget* parent = nullptr);

    GsensorBar& Bar() { return m_bar; }
    CGsensorStripView* Strip() const { return m_strip; }
    // The trip log's input and event displays under the strip.
    CTripDisplayView* TripView() const { return m_tripView; }
    CVxSkinSldButton* PositionSlider() const { return m_position; }
    CVxSkinSldButton2* MarkBar() const { return m_markBar; }
    // A strip release at x: the cursor moves there; while playing, the time under it (the
    // position slider's scale) goes out as a position commit.
    void StripReleased(int x, bool playing);
    // The pointer left the main window: no button of the panel keeps its lit look.
    void PointerLeftWindow();

signals:
    void PositionCommit(int seconds);
    // A slider message of the panel (press, release, move) for the main window to run.
    void SliderMessage(unsigned message, int slider, int value);
    void MarkSaveRequested();
    // The strip was clicked at x (the main window knows whether anything plays).
    void StripClicked(int x);

protected:
    bool event(QEvent* e) override;

private:
    GsensorBar m_bar;
    CGsensorStripView* m_strip = nullptr;
    CTripDisplayView* m_tripView = nullptr;
    CVxSkinSldButton* m_position = nullptr;
    CVxSkinSldButton2* m_markBar = nullptr;
};

}  // namespace vembra::ui
