#include "ui/CalendarPanel.h"

#include <QRegion>

#include "controls/Skin.h"
#include "controls/VxSkinButton.h"
#include "ui/CalendarView.h"
#include "ui/Instruments.h"
#include "ui/Tr.h"

namespace vembra::ui {
namespace {

CVxSkinButton* PanelButton(QWidget* parent, int id, int bitmap, const char* tip) {
    auto* b = new CVxSkinButton(parent);
    b->setObjectName(QString::number(id));
    b->SetSkin(bitmap);
    b->setToolTip(Tr(tip));
    b->setAccessibleName(QString::fromLatin1(tip));
    b->resize(b->sizeHint());
    return b;
}

}  // namespace

CLockablePanel::CLockablePanel(QWidget* parent) : CVxSkinDialog(parent) {
    setWindowFlags(Qt::Tool | Qt::FramelessWindowHint);
    m_lock = PanelButton(this, 1762, 1764, "locked");
    m_unlock = PanelButton(this, 1763, 1765, "unlocked");
    m_close = PanelButton(this, 1029, 1782, "Close");
    m_lock->hide();
    connect(m_unlock, &QAbstractButton::clicked, this, [this] { SetLocked(true); });
    connect(m_lock, &QAbstractButton::clicked, this, [this] { SetLocked(false); });
    connect(m_close, &QAbstractButton::clicked, this, &QWidget::hide);
}

void CLockablePanel::PlaceButtons(int right, int top) {
    m_close->move(right - m_close->width(), top);
    m_lock->move(right - m_lock->width(), top + m_close->height() + 4);
    m_unlock->move(m_lock->pos());
}

void CLockablePanel::SetLocked(bool locked) {
    m_locked = locked;
    m_lock->setVisible(locked);
    m_unlock->setVisible(!locked);
}

bool CLockablePanel::ShowRequest(int show) {
    if (m_locked) {
        this->show();
        return true;
    }
    const bool visible = show < 0 ? !isVisible() : show != 0;
    setVisible(visible);
    if (visible) raise();
    return false;
}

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
    setMask(QRegion(rect().adjusted(4, 4, -4, -4)));
}

}  // namespace vembra::ui
