/*
 * Two skinned sliders built on the button: one with a single thumb, one with two handles on a
 * horizontal track. Each setter first passes its call on to m_linked, so a linked slider takes the
 * same settings. A left press sets the value at the pointer and posts kSliderPressed to the
 * parent, moves with the button held post kSliderMoved only on a change, and the release posts
 * kSliderReleased; each message carries the slider number and the value. Paint clamps the stored
 * thumb positions into the widget before drawing them over the current frame.
 */
#include "controls/VxSkinSldButton.h"

#include <QMouseEvent>
#include <QPainter>
#include <algorithm>
#include <cmath>

#include "controls/Skin.h"
#include "controls/SkinMessage.h"

namespace vembra::ui {
namespace {

// value = minimum + (maximum - minimum) * fraction + 0.5, truncated towards zero.
int ValueAt(int minimum, int maximum, double fraction) {
    // Example: minimum 0, maximum 100, fraction 0.375 gives 37.5 + 0.5 = 38; fraction 0.374 gives
    // 37.
    return static_cast<int>(std::trunc(minimum + (maximum - minimum) * fraction + 0.5));
}

// The value's place in the range; an empty range has every value at its start (the fraction
// would otherwise be a division by zero).
double FractionOf(int v, int minimum, int maximum) {
    return maximum == minimum ? 0.0 : static_cast<double>(v - minimum) / (maximum - minimum);
}

}  // namespace

// ---- one handle ----

CVxSkinSldButton::CVxSkinSldButton(QWidget* parent) : CVxSkinButton(parent) {}

void CVxSkinSldButton::SetThumb(int bitmapId) {
    SetThumb(SkinLibrary::Instance().Bitmap(bitmapId));
}

void CVxSkinSldButton::SetThumb(const QPixmap& thumb) {
    m_thumb = thumb;
    update();
}

void CVxSkinSldButton::SetRange(int minimum, int maximum) {
    if (m_linked) m_linked->SetRange(minimum, maximum);
    m_min = minimum;
    m_max = maximum;
    update();
}

void CVxSkinSldButton::SetValue(int v) {
    if (m_linked) m_linked->SetValue(v);
    m_value = v;
    m_fraction = FractionOf(v, m_min, m_max);
    // Horizontal example: width 100, thumb 20 and a value halfway give 40, so the thumb spans
    // 40..60; the size at the time of the call is used.
    m_thumbPos = m_vertical ? static_cast<int>(m_fraction * height())
                            : static_cast<int>(m_fraction * (width() - m_thumb.width()));
    update();
}

void CVxSkinSldButton::SetSliderNumber(int n) {
    if (m_linked) m_linked->SetSliderNumber(n);
    m_sliderNumber = n;
}

void CVxSkinSldButton::SetVertical(bool vertical) {
    if (m_linked) m_linked->SetVertical(vertical);
    m_vertical = vertical;
    update();
}

void CVxSkinSldButton::SetDrawingRect(int x, int y, int w, int h) {
    setGeometry(x, y, w, h);
}

CVxSkinSldButton::PointerValue CVxSkinSldButton::FromPointer(QPointF pos) const {
    const double w = std::max(1, width());
    const double h = std::max(1, height());
    PointerValue r{};
    if (m_vertical) {
        // The vertical axis counts from the bottom: a pointer at y 30 in a 100-high slider gives
        // fraction 0.7 and, with a 10-high thumb, thumbPos 65, which paint draws with its top at
        // 25, centred on the pointer.
        r.fraction = (h - pos.y()) / h;
        r.thumbPos = static_cast<int>((h - pos.y()) - m_thumb.height() / 2.0);
    } else {
        r.fraction = pos.x() / w;
        r.thumbPos = static_cast<int>((w - m_thumb.width()) * r.fraction);
    }
    r.value = ValueAt(m_min, m_max, r.fraction);
    return r;
}

void CVxSkinSldButton::paintEvent(QPaintEvent*) {
    QPainter p(this);
    DrawFrame(p, rect());
    if (m_thumb.isNull()) return;
    if (m_vertical) {
        // The clamped position is stored, so a drag past either end leaves the thumb at that end.
        m_thumbPos = std::clamp(m_thumbPos, 0, std::max(0, height() - m_thumb.height()));
        p.drawPixmap((width() - m_thumb.width()) / 2, height() - m_thumb.height() - m_thumbPos, m_thumb);
    } else {
        m_thumbPos = std::clamp(m_thumbPos, 0, std::max(0, width() - m_thumb.width()));
        p.drawPixmap(m_thumbPos, (height() - m_thumb.height()) / 2, m_thumb);
    }
}

void CVxSkinSldButton::JumpToPointer(QPointF pos, unsigned message) {
    const PointerValue r = FromPointer(pos);
    m_fraction = r.fraction;
    m_thumbPos = r.thumbPos;
    m_value = r.value;
    update();
    // The release also jumps to the pointer, so the last message carries the value at the release
    // point.
    PostVxMessage(parentWidget(), message, m_sliderNumber, m_value);
}

void CVxSkinSldButton::mousePressEvent(QMouseEvent* e) {
    CVxSkinButton::mousePressEvent(e);
    if (e->button() == Qt::LeftButton) JumpToPointer(e->position(), msg::kSliderPressed);
}

void CVxSkinSldButton::mouseMoveEvent(QMouseEvent* e) {
    CVxSkinButton::mouseMoveEvent(e);
    if (PressedHere() && (e->buttons() & Qt::LeftButton)) {
        const PointerValue r = FromPointer(e->position());
        m_thumbPos = r.thumbPos;
        // The thumb follows every move, but a message goes out only when the fraction changed.
        if (r.fraction != m_fraction) {
            m_fraction = r.fraction;
            m_value = r.value;
            PostVxMessage(parentWidget(), msg::kSliderMoved, m_sliderNumber, m_value);
        }
    }
    update();
}

void CVxSkinSldButton::mouseReleaseEvent(QMouseEvent* e) {
    CVxSkinButton::mouseReleaseEvent(e);
    if (e->button() == Qt::LeftButton) JumpToPointer(e->position(), msg::kSliderReleased);
}

// ---- two handles ----

CVxSkinSldButton2::CVxSkinSldButton2(QWidget* parent) : CVxSkinButton(parent) {
    setMouseTracking(true);  // the order rule also runs on moves without a button held
}

void CVxSkinSldButton2::SetThumb(int handle, int bitmapId) {
    if (m_linked) m_linked->SetThumb(handle, bitmapId);
    m_thumbs[handle & 1] = SkinLibrary::Instance().Bitmap(bitmapId);
    update();
}

void CVxSkinSldButton2::SetThumb(int handle, const QPixmap& thumb) {
    if (m_linked) m_linked->SetThumb(handle, thumb);
    m_thumbs[handle & 1] = thumb;
    update();
}

int CVxSkinSldButton2::ThumbWidth(int handle) const {
    return m_thumbs[handle & 1].width();
}

void CVxSkinSldButton2::SetRange(int minimum, int maximum) {
    if (m_linked) m_linked->SetRange(minimum, maximum);
    m_min = minimum;
    m_max = maximum;
    // The links already received the range; the handle values follow through this slider.
    CVxSkinSldButton2* linked = m_linked;
    // The link already set its own handles in its SetRange; dropping the link for these two calls
    // keeps them from reaching it a second time. After a range change the handles sit at the two
    // ends.
    m_linked = nullptr;
    SetHandleValue(0, minimum);
    SetHandleValue(1, maximum);
    m_linked = linked;
}

void CVxSkinSldButton2::SetHandleValue(int handle, int v) {
    if (m_linked) m_linked->SetHandleValue(handle, v);
    // With an empty range the call stops after forwarding, leaving the handle's value and position
    // as they were.
    if (m_max == m_min) return;
    const int h = handle & 1;
    m_value[h] = v;
    m_lastSet = h;
    m_fraction = FractionOf(v, m_min, m_max);
    m_x[h] = static_cast<int>(m_fraction * (width() - ThumbWidth(h)));
    update();
}

int CVxSkinSldButton2::GetHandleValue(int handle) {
    const int h = handle & 1;
    // Values are clamped into the range only when read, whichever of minimum and maximum is
    // larger.
    m_value[h] = std::clamp(m_value[h], std::min(m_min, m_max), std::max(m_min, m_max));
    return m_value[h];
}

void CVxSkinSldButton2::SetSliderNumber(int n) {
    if (m_linked) m_linked->SetSliderNumber(n);
    m_sliderNumber = n;
}

void CVxSkinSldButton2::SetDrawingRect(int x, int y, int w, int h) {
    setGeometry(x, y, w, h);
}

int CVxSkinSldButton2::ChooseHandle(double pointerX) {
    // Coinciding handles are split by one pixel to break the tie by side: with both at 50, handle
    // 1 moves to 51, and a target above 50.5 picks handle 1, anything else handle 0.
    if (m_x[0] == m_x[1]) m_x[1] += 1;
    const double target = pointerX - m_lastDrawnThumbWidth / 2.0;
    const double d0 = std::fabs(m_x[0] - target);
    const double d1 = std::fabs(m_x[1] - target);
    return d1 < d0 ? 1 : 0;
}

int CVxSkinSldButton2::PointerToValue(int h, double pointerX, bool clamp) {
    const double w = std::max(1, width());
    double fraction = pointerX / w;
    // Presses and releases clamp the fraction to 0..1, moves do not, so a drag past an end can
    // post values outside the range.
    if (clamp) fraction = std::clamp(fraction, 0.0, 1.0);
    m_fraction = fraction;
    m_x[h] = static_cast<int>((w - ThumbWidth(h)) * fraction);
    return ValueAt(m_min, m_max, fraction);
}

void CVxSkinSldButton2::StoreClamped(int h, int value) {
    // Only one side is clamped per handle: handle 0 is kept at or above the minimum, handle 1 at
    // or below the maximum.
    if (h == 0)
        value = std::max(value, m_min);
    else
        value = std::min(value, m_max);
    m_value[h] = value;
}

void CVxSkinSldButton2::ApplyOrderRule() {
    // Example: a 10-wide thumb 0 at x 50 reaches 55; with handle 1 at 52, the handle not set last
    // by SetHandleValue is moved and takes the other's value, so the two values meet.
    const int reach = m_x[0] + ThumbWidth(0) / 2;
    if (reach <= m_x[1]) return;
    if (m_lastSet == 0) {
        m_x[1] = reach;
        m_value[1] = m_value[0];
    } else {
        m_x[0] = m_x[1] - ThumbWidth(1) / 2;
        m_value[0] = m_value[1];
    }
}

void CVxSkinSldButton2::paintEvent(QPaintEvent*) {
    QPainter p(this);
    DrawFrame(p, rect());
    const int w = width();
    const int tw0 = ThumbWidth(0);
    const int tw1 = ThumbWidth(1);
    // Example with width 200 and both thumbs 10 wide: handle 0 stays within 0..180 and handle 1
    // within 5..185, drawn half a thumb further right, so its right edge reaches 200 at most.
    m_x[0] = std::clamp(m_x[0], 0, std::max(0, w - 2 * tw0));
    m_x[1] = std::clamp(m_x[1], tw1 / 2, std::max(tw1 / 2, w - tw1 * 3 / 2));
    if (!m_thumbs[0].isNull()) p.drawPixmap(m_x[0], (height() - m_thumbs[0].height()) / 2, m_thumbs[0]);
    if (!m_thumbs[1].isNull())
        p.drawPixmap(m_x[1] + tw1 / 2, (height() - m_thumbs[1].height()) / 2, m_thumbs[1]);
    // ChooseHandle shifts the pointer by half this width on the next press or move.
    m_lastDrawnThumbWidth = m_thumbs[1].isNull() ? tw0 : tw1;
}

void CVxSkinSldButton2::mousePressEvent(QMouseEvent* e) {
    CVxSkinButton::mousePressEvent(e);
    if (e->button() != Qt::LeftButton) return;
    const double px = e->position().x();
    const int h = ChooseHandle(px);
    StoreClamped(h, PointerToValue(h, px, true));
    update();
    PostVxMessage(parentWidget(), msg::kSliderPressed, m_sliderNumber, m_value[h]);
}

void CVxSkinSldButton2::mouseMoveEvent(QMouseEvent* e) {
    CVxSkinButton::mouseMoveEvent(e);
    if (PressedHere() && (e->buttons() & Qt::LeftButton)) {
        const double px = e->position().x();
        const int h = ChooseHandle(px);
        const int value = PointerToValue(h, px, false);
        if (value != m_value[h]) {
            m_value[h] = value;
            PostVxMessage(parentWidget(), msg::kSliderMoved, m_sliderNumber, value);
        }
    }
    ApplyOrderRule();
    update();
}

void CVxSkinSldButton2::mouseReleaseEvent(QMouseEvent* e) {
    CVxSkinButton::mouseReleaseEvent(e);
    if (e->button() != Qt::LeftButton) return;
    const double px = e->position().x();
    const int h = ChooseHandle(px);
    StoreClamped(h, PointerToValue(h, px, true));
    ApplyOrderRule();
    update();
    PostVxMessage(parentWidget(), msg::kSliderReleased, m_sliderNumber, m_value[h]);
}

}  // namespace vembra::ui
