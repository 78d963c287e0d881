#pragma once
// Pop-up copies of the main window's calendar (with its grids) and of its dial, each with a
// lock and a close button. A locked panel stays shown when the main window toggles it.
#include "ui/LockablePanel.h"

namespace vembra::ui {

class CCalendarView;
class CGaugeDial;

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
