/*
 * Builds two fixed-size lockable pop-ups: one holds a calendar view on a plain panel-colour
 * pixmap, the other a gauge dial that fills its height with 50 pixels to spare at the right. Each
 * constructor sets its background, fixes the size, places the child and then puts the lock and
 * close buttons near the top right.
 */
#include "ui/CalendarPanel.h"

#include <QRegion>

#include "controls/Skin.h"
#include "ui/CalendarView.h"
#include "ui/Instruments.h"
#include "ui/Tr.h"

namespace vembra::ui {
CCalendarPanel::CCalendarPanel(QWidget* parent) : CLockablePanel(parent) {
    setWindowTitle(Tr("Calendar Button"));
    QPixmap body(360, 330);
    body.fill(skin::kPanel);
    SetBackground(body);
    setFixedSize(body.size());
    m_view = new CCalendarView(this);
    m_view->setGeometry(8, 8, 300, 314);
    PlaceButtons(width() - 8, 8);
}

CCompassPanel::CCompassPanel(QWidget* parent) : CLockablePanel(parent) {
    setWindowTitle(Tr("Compass Button"));
    SetBackground(216);
    m_dial = new CGaugeDial(0, this);
    const QSize dial = m_dial->size();
    setFixedSize(dial.width() + 50, dial.height());
    m_dial->move(0, 0);
    PlaceButtons(width() - 6, 10);
    // The mask trims 4 pixels from every edge of the compass panel.
    setMask(QRegion(rect().adjusted(4, 4, -4, -4)));
}

}  // namespace vembra::ui
