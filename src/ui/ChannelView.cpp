/*
 * Paints the channel view's placeholder: a black area with the channel number, counted from one.
 */
#include "ui/ChannelView.h"

#include <QPainter>

namespace vembra::ui {

void CChannelView::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.fillRect(rect(), Qt::black);
    p.setPen(QColor(90, 90, 90));
    p.drawText(rect(), Qt::AlignCenter, QString("CH %1").arg(m_channel + 1));
}

}  // namespace vembra::ui
