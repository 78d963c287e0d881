#pragma once
// The small pop-ups of the main window (G-sensor, calendar, compass) carry a lock and a close
// button. A locked pop-up stays shown when the main window toggles it.
#include <QPoint>

#include "controls/VxSkinDialog.h"

namespace vembra::ui {

class CVxSkinButton;

// A skinned button of a pop-up, named by its command id, with its tool tip.
CVxSkinButton* PanelButton(QWidget* parent, int id, int bitmap, const char* tip);

class CLockablePanel : public CVxSkinDialog {
    Q_OBJECT
public:
    explicit CLockablePanel(QWidget* parent = nullptr);
    // -1 toggles, 0 hides, 1 shows; a locked panel is shown. True when it was locked.
    bool ShowRequest(int show);
    bool Locked() const { return m_locked; }
    void SetLocked(bool locked);

protected:
    // Close at the top right corner, the lock under it.
    void PlaceButtons(int right, int top);
    void PlaceButtons(QPoint close, QPoint lock);

private:
    CVxSkinButton* m_lock = nullptr;
    CVxSkinButton* m_unlock = nullptr;
    CVxSkinButton* m_close = nullptr;
    bool m_locked = false;
};

}  // namespace vembra::ui
