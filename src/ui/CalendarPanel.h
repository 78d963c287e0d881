#pragma once
// Pop-up copies of the main window's calendar (with its grids) and of its dial, each with a
// lock and a close button. A locked panel stays shown when the main window toggles it.
#include "controls/VxSkinDialog.h"

namespace vembra::ui {

class CCalendarView;
class CGaugeDial;
class CVxSkinButton;

// Lock and close buttons shared by the small pop-ups.
class CLockablePanel : public CVxSkinDialog {
    Q_OBJECT
public:
    explicit CLockablePanel(QWidget* parent = nullptr);
    // -1 toggles, 0 hides, 1 shows; a locked panel is shown. True when it was locked.
    bool ShowRequest(int show);
    bool Locked() const { return m_locked; }
    void SetLocked(bool locked);

protected:
    void PlaceButtons(int right, int top);

private:
    CVxSkinButton* m_lock = nullptr;
    CVxSkinButton* m_unlock = nullptr;
    CVxSkinButton* m_close = nullptr;
    bool m_locked = false;
};

class CCalendarPanel : public CLockablePanel {
    Q_OBJECT
public:
    explicit CCalendarPanel(QWidget* parent = nullptr);
    CCalendarView* View() const { return m_view; }

private:
    CCalendarView* m_view = nullptr;
};

class CCompassPanel : public CLockablePanel {
    Q_OBJECT
public:
    explicit CCompassPanel(QWidget* parent = nullptr);
    CGaugeDial* Dial() const { return m_dial; }

private:
    CGaugeDial* m_dial = nullptr;
};

}  // namespace vembra::ui
