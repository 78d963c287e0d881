/*
 * Builds the lock, unlock and close buttons of a pop-up and decides its visibility. Lock and
 * unlock sit on the same spot, and SetLocked shows exactly one of them. ShowRequest follows the
 * caller's request unless the pop-up is locked.
 */
#include "ui/LockablePanel.h"

#include "controls/VxSkinButton.h"
#include "ui/Tr.h"

namespace vembra::ui {

CVxSkinButton* PanelButton(QWidget* parent, int id, int bitmap, const char* tip) {
    auto* b = new CVxSkinButton(parent);
    b->setObjectName(QString::number(id));
    b->SetSkin(bitmap);
    b->setToolTip(Tr(tip));
    b->setAccessibleName(QString::fromLatin1(tip));
    b->resize(b->sizeHint());
    return b;
}

CLockablePanel::CLockablePanel(QWidget* parent) : CVxSkinDialog(parent) {
    setWindowFlags(Qt::Tool | Qt::FramelessWindowHint);
    m_lock = PanelButton(this, 1762, 1764, "locked");
    m_unlock = PanelButton(this, 1763, 1765, "unlocked");
    m_close = PanelButton(this, 1029, 1782, "Close");
    m_lock->hide();
    // The visible button stands for the current state, and a click on it flips that state: unlock
    // locks, lock unlocks.
    connect(m_unlock, &QAbstractButton::clicked, this, [this] { SetLocked(true); });
    connect(m_lock, &QAbstractButton::clicked, this, [this] { SetLocked(false); });
    connect(m_close, &QAbstractButton::clicked, this, &QWidget::hide);
}

void CLockablePanel::PlaceButtons(int right, int top) {
    // Right-aligns both buttons to the right edge. For example, with right 200 and a 20-pixel
    // close button, close goes to x 180, and the lock goes 4 pixels below the close button's
    // bottom.
    PlaceButtons(QPoint(right - m_close->width(), top),
                 QPoint(right - m_lock->width(), top + m_close->height() + 4));
}

void CLockablePanel::PlaceButtons(QPoint close, QPoint lock) {
    m_close->move(close);
    m_lock->move(lock);
    m_unlock->move(lock);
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
    // A negative request toggles against the current visibility; any positive value shows.
    const bool visible = show < 0 ? !isVisible() : show != 0;
    setVisible(visible);
    if (visible) raise();
    return false;
}

}  // namespace vembra::ui
