/*
 * Draws a slider from bitmaps: a channel image, an optional active image drawn from the left or
 * top edge up to the thumb centre, and an optional thumb. Pos2Pixel and Pixel2Pos map between the
 * position range and pixels inside the margins, leaving half a thumb at each end. Both paintEvent
 * and the mouse handlers rely on that mapping. A left-button drag grabs the mouse, moves the thumb
 * through MoveTo and posts messages to the parent widget while dragging and on release. SetPos
 * first passes the raw value to a linked slider, then clamps its own.
 */
#include "controls/BitmapSlider.h"

#include <QBitmap>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <algorithm>
#include <cmath>

#include "controls/Skin.h"
#include "controls/SkinMessage.h"

namespace vembra::ui {
namespace {

// Pixels of exactly the key colour become transparent in the copy's mask.
QPixmap Keyed(const QPixmap& pm, const QColor& key) {
    QPixmap out = pm;
    out.setMask(pm.createMaskFromColor(key, Qt::MaskInColor));
    return out;
}

// A bitmap fills an area when the area is at least its size; otherwise it is copied at its
// own size and cut at the area's edges.
void Fill(QPainter& p, const QRect& area, const QPixmap& pm) {
    // A null bitmap or an empty area draws nothing.
    if (pm.isNull() || area.isEmpty()) return;
    if (area.width() >= pm.width() && area.height() >= pm.height()) {
        p.drawPixmap(area, pm);
    } else {
        p.save();
        p.setClipRect(area);
        p.drawPixmap(area.topLeft(), pm);
        p.restore();
    }
}

}  // namespace

CBitmapSlider::CBitmapSlider(QWidget* parent, int controlId) : QWidget(parent), m_controlId(controlId) {
    setFocusPolicy(Qt::ClickFocus);
}

bool CBitmapSlider::SetChannel(int channelId, int activeId, bool transparent, unsigned int keyColour, int x,
                               int y) {
    // The old bitmaps are dropped first, so a missing bitmap below leaves the slider with none.
    m_channel = m_active = QPixmap();
    if (channelId == 0) {
        update();
        return true;
    }
    QPixmap channel = SkinLibrary::Instance().Bitmap(channelId);
    QPixmap active = activeId ? SkinLibrary::Instance().Bitmap(activeId) : QPixmap();
    if (channel.isNull() || (activeId && active.isNull())) return false;
    if (transparent) {
        // The default key value 0xFF000000 takes the key from the channel's pixel at (x, y). Any
        // other value is converted as a colour.
        const QColor key =
            keyColour == 0xFF000000 ? channel.toImage().pixelColor(x, y) : ColorFromRef(keyColour);
        channel = Keyed(channel, key);
        if (!active.isNull()) active = Keyed(active, key);
    }
    return SetChannel(channel, active);
}

bool CBitmapSlider::SetChannel(const QPixmap& channel, const QPixmap& active) {
    m_channel = channel;
    m_active = active;
    update();
    return true;
}

void CBitmapSlider::SetThumb(const QPixmap& normal, const QPixmap& dragging) {
    m_thumb = normal;
    // Without a separate dragging image, the normal thumb is shown while dragging.
    m_thumbDragging = dragging.isNull() ? normal : dragging;
    update();
}

void CBitmapSlider::SetRange(int minimum, int maximum, bool repaint) {
    m_min = minimum;
    m_max = maximum;
    // std::clamp needs its lower bound not above its upper one, so the bounds are ordered. A range
    // given as 100..0 still clamps into 0..100.
    m_pos = std::clamp(m_pos, std::min(m_min, m_max), std::max(m_min, m_max));
    if (repaint) update();
}

void CBitmapSlider::SetPos(int pos) {
    // The linked slider gets the unclamped value and clamps it to its own range.
    if (m_linked) m_linked->SetPos(pos);
    m_pos = std::clamp(pos, std::min(m_min, m_max), std::max(m_min, m_max));
    update();
}

void CBitmapSlider::SetMargin(int left, int top, int right, int bottom) {
    m_marginLeft = left;
    m_marginTop = top;
    m_marginRight = right;
    m_marginBottom = bottom;
    update();
}

void CBitmapSlider::SetVertical(bool vertical) {
    m_vertical = vertical;
    update();
}

void CBitmapSlider::Enable(bool enable) {
    m_enabled = enable;
    update();
}

void CBitmapSlider::DrawFocusRect(bool draw, bool repaint) {
    m_drawFocusRect = draw;
    if (repaint) update();
}

QSize CBitmapSlider::sizeHint() const {
    return m_channel.isNull() ? QSize(100, 20) : m_channel.size();
}

int CBitmapSlider::ThumbExtent() const {
    return m_vertical ? m_thumb.height() : m_thumb.width();
}

// Example: width 200, no margins, thumb 20 wide gives span 180. Position 50 in 0..100 lands at 0 +
// 10 + 90 = 100. An empty range puts the thumb at its lowest pixel and avoids dividing by zero.
int CBitmapSlider::Pos2Pixel(int pos) const {
    const int t = ThumbExtent();
    const int lead = m_vertical ? m_marginTop : m_marginLeft;
    const int span =
        (m_vertical ? height() - m_marginTop - m_marginBottom : width() - m_marginLeft - m_marginRight) - t;
    if (m_max == m_min) return lead + t / 2;
    return lead + t / 2 + static_cast<int>(static_cast<double>(span) * (pos - m_min) / (m_max - m_min));
}

// The inverse of Pos2Pixel. With the numbers above, pixel 100 gives (100 - 0 - 10) / 180 × 100 =
// 50. A span of zero or less, when the thumb fills the space, returns the minimum instead of
// dividing by zero.
int CBitmapSlider::Pixel2Pos(int pixel) const {
    const int t = ThumbExtent();
    const int lead = m_vertical ? m_marginTop : m_marginLeft;
    const int span =
        (m_vertical ? height() - m_marginTop - m_marginBottom : width() - m_marginLeft - m_marginRight) - t;
    if (span <= 0) return m_min;
    const int halfThumb = t / 2;
    return m_min + static_cast<int>(static_cast<double>(pixel - lead - halfThumb) / span * (m_max - m_min));
}

// Limits the thumb centre to the space between the margins, half a thumb in from each end.
// std::max keeps the upper bound at least the lower one when the widget is narrower than the
// thumb. A message is posted only when the pixel really moves.
void CBitmapSlider::MoveTo(QPointF pointer) {
    const int t = ThumbExtent();
    int pixel = static_cast<int>(m_vertical ? pointer.y() : pointer.x()) - m_grabOffset;
    const int lo = (m_vertical ? m_marginTop : m_marginLeft) + t / 2;
    const int hi = (m_vertical ? height() - m_marginBottom : width() - m_marginRight) - t / 2;
    pixel = std::clamp(pixel, lo, std::max(lo, hi));
    if (pixel != Pos2Pixel(m_pos)) {
        SetPos(Pixel2Pos(pixel));
        PostVxMessage(parentWidget(), msg::kLevelDragged, m_controlId, m_pos);
    }
}

void CBitmapSlider::mousePressEvent(QMouseEvent* e) {
    if (!m_enabled || e->button() != Qt::LeftButton) return;
    // Grabbing the mouse keeps move and release events coming while the pointer is outside the
    // widget.
    grabMouse();
    setFocus();
    m_dragging = true;
    const int at = static_cast<int>(m_vertical ? e->position().y() : e->position().x());
    const int centre = Pos2Pixel(m_pos);
    // A press on the thumb keeps the distance to its centre, so the thumb does not jump. For
    // example, centre 100, press at 105 and a thumb 20 wide give offset 5, and a move to 115 puts
    // the centre at 110. A press elsewhere centres the thumb on the pointer.
    m_grabOffset = std::abs(at - centre) <= ThumbExtent() / 2 && ThumbExtent() > 0 ? at - centre : 0;
    MoveTo(e->position());
    update();
}

void CBitmapSlider::mouseMoveEvent(QMouseEvent* e) {
    if (m_enabled && m_dragging) MoveTo(e->position());
}

void CBitmapSlider::mouseReleaseEvent(QMouseEvent* e) {
    if (!m_enabled || e->button() != Qt::LeftButton) return;
    releaseMouse();
    m_dragging = false;
    update();
    // Posted on every left-button release, even when the position did not change.
    PostVxMessage(parentWidget(), msg::kLevelReleased, m_controlId, m_pos);
}

void CBitmapSlider::keyPressEvent(QKeyEvent* e) {
    // All keys are accepted and ignored. The keyboard never moves the slider, and key presses do
    // not reach the parent.
    e->accept();
}

void CBitmapSlider::paintEvent(QPaintEvent*) {
    QPainter p(this);
    Fill(p, rect(), m_channel);
    if (!m_active.isNull()) {
        const int pixel = Pos2Pixel(m_pos);
        // The active image starts at the widget's edge, margin included, and ends at the thumb
        // centre.
        Fill(p, m_vertical ? QRect(0, 0, width(), pixel) : QRect(0, 0, pixel, height()), m_active);
    }
    if (!m_thumb.isNull()) {
        const QPixmap& thumb = m_dragging ? m_thumbDragging : m_thumb;
        const int c = Pos2Pixel(m_pos);
        const QPoint at = m_vertical ? QPoint((width() - thumb.width()) / 2, c - thumb.height() / 2)
                                     : QPoint(c - thumb.width() / 2, (height() - thumb.height()) / 2);
        p.drawPixmap(at, thumb);
    }
    if (hasFocus() && m_enabled && m_drawFocusRect) {
        p.setPen(QPen(skin::kText, 1, Qt::DotLine));
        // Shrinking by one pixel keeps the right and bottom lines of the dotted frame inside the
        // widget.
        p.drawRect(rect().adjusted(0, 0, -1, -1));
    }
}

}  // namespace vembra::ui
