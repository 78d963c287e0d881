/*
 * Draws a button from one frame of a skin strip, chosen from its enabled, pressed, checked,
 * latched and hover state, with an optional raised or sunken edge, a centred caption and a dotted
 * focus rectangle. SetSkin splits the strip into frames and, for masked strips, makes the
 * background of the four state frames transparent once up front. Clicks and the Space key go
 * through Toggle, which flips a check box or checks a radio; checking a radio posts kRadioUncheck
 * to its group siblings, and event() clears their check when the message arrives.
 */
#include "controls/VxSkinButton.h"

#include <QBitmap>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QStyleOptionFocusRect>

#include "controls/Skin.h"
#include "controls/SkinMessage.h"

namespace vembra::ui {

CVxSkinButton::CVxSkinButton(QWidget* parent, Kind kind)
    : QAbstractButton(parent), m_kind(kind), m_textColor(skin::kText) {
    setAttribute(Qt::WA_Hover);
    setFocusPolicy(Qt::StrongFocus);
}

void CVxSkinButton::SetSkin(int bitmapId) {
    const SkinEntry* e = SkinLibrary::Find(bitmapId);
    // A number with no table entry is taken as an unmasked strip.
    SetSkin(bitmapId, false, 0, e && e->mask);
}

void CVxSkinButton::SetSkin(int bitmapId, bool drawEdge, int textInset, bool hasMask) {
    SetSkin(SkinLibrary::Instance().Bitmap(bitmapId), drawEdge, textInset, hasMask);
}

void CVxSkinButton::SetSkin(const QPixmap& strip, bool drawEdge, int textInset, bool hasMask) {
    m_skin = strip;
    m_hasMask = hasMask;
    m_drawEdge = drawEdge;
    m_textInset = textInset < 0 ? 0 : textInset;
    // Example: a masked strip 200 pixels wide gives frames of 40; an empty pixmap gives 0, and
    // DrawFrame then draws nothing.
    m_frameWidth = strip.width() / (hasMask ? kFramesWithMask : kFramesWithoutMask);
    m_frameHeight = strip.height();
    if (m_hasMask && m_frameWidth > 0) {
        // Apply the mask frame once: white (background shows through) becomes transparent.
        const QImage maskFrame = strip.toImage().copy(4 * m_frameWidth, 0, m_frameWidth, m_frameHeight);
        QImage img = strip.toImage().convertToFormat(QImage::Format_ARGB32);
        for (int f = 0; f < 4; ++f)
            for (int y = 0; y < m_frameHeight; ++y)
                for (int x = 0; x < m_frameWidth; ++x)
                    if (qGray(maskFrame.pixel(x, y)) >= 128) img.setPixel(f * m_frameWidth + x, y, 0);
        m_skin = QPixmap::fromImage(img);
    }
    updateGeometry();
    update();
}

void CVxSkinButton::SetTextColor(const QColor& c) {
    m_textColor = c;
    update();
}

void CVxSkinButton::SetCheck(bool checked) {
    if (m_kind == Kind::Push) return;
    m_checked = checked;
    update();
    if (checked && m_kind == Kind::Radio && parentWidget()) {
        // Only direct children of the same parent that are radios with the same group number are
        // told, and the message is posted, so they uncheck after this call returns.
        for (auto* other : parentWidget()->findChildren<CVxSkinButton*>(Qt::FindDirectChildrenOnly))
            if (other != this && other->m_kind == Kind::Radio && other->m_group == m_group)
                PostVxMessage(other, msg::kRadioUncheck, 0, 0);
    }
}

void CVxSkinButton::SetLatched(bool on) {
    if (on == m_latched) return;
    m_latched = on;
    update();
}

void CVxSkinButton::Toggle() {
    if (m_kind == Kind::CheckBox)
        SetCheck(!m_checked);
    else if (m_kind == Kind::Radio)
        SetCheck(true);
}

int CVxSkinButton::CurrentFrame() const {
    // Disabled wins over everything; pressed, checked or latched win over hover.
    if (!isEnabled()) return 3;
    if (isDown() || m_checked || m_latched) return 2;
    if (m_hovering) return 1;
    return 0;
}

QSize CVxSkinButton::sizeHint() const {
    return m_frameWidth > 0 ? QSize(m_frameWidth, m_frameHeight) : QSize(40, 24);
}

void CVxSkinButton::DrawFrame(QPainter& p, const QRect& at) const {
    if (m_skin.isNull() || m_frameWidth <= 0) return;
    const int frame = CurrentFrame();
    p.drawPixmap(at.topLeft(), m_skin, QRect(frame * m_frameWidth, 0, m_frameWidth, m_frameHeight));
}

void CVxSkinButton::paintEvent(QPaintEvent*) {
    QPainter p(this);
    const QRect item = rect();
    DrawFrame(p, item);
    const int frame = CurrentFrame();
    if (m_drawEdge) {
        const bool sunken = frame == 2;
        p.setPen(sunken ? skin::kPanel.darker(150) : skin::kRim.lighter(130));
        p.drawLine(item.topLeft(), item.topRight());
        p.drawLine(item.topLeft(), item.bottomLeft());
        p.setPen(sunken ? skin::kRim.lighter(130) : skin::kPanel.darker(150));
        p.drawLine(item.bottomLeft(), item.bottomRight());
        p.drawLine(item.topRight(), item.bottomRight());
    }
    if (!text().isEmpty()) {
        QRect caption = item.adjusted(m_textInset + 2, 0, -m_textInset - 2, 0);
        // A disabled caption is drawn twice, in the highlight colour and then in the disabled text
        // colour one pixel up and left, so the highlight shows as an edge below and right of the
        // text.
        if (frame == 3) {
            p.setPen(palette().color(QPalette::Highlight));
            p.drawText(caption, Qt::AlignCenter | Qt::TextSingleLine, text());
            p.setPen(palette().color(QPalette::Disabled, QPalette::Text));
            p.drawText(caption.translated(-1, -1), Qt::AlignCenter | Qt::TextSingleLine, text());
        } else {
            // The caption moves 2 right and 1 down while the pressed frame shows.
            if (frame == 2) caption.translate(2, 1);
            p.setPen(m_textColor);
            p.drawText(caption, Qt::AlignCenter | Qt::TextSingleLine, text());
        }
    }
    if (hasFocus() && m_textInset > 0) {
        p.setPen(QPen(m_textColor, 1, Qt::DotLine));
        p.drawRect(item.adjusted(m_textInset, m_textInset, -m_textInset - 1, -m_textInset - 1));
    }
}

void CVxSkinButton::enterEvent(QEnterEvent* e) {
    if (!m_hovering) {
        m_hovering = true;
        update();
    }
    QAbstractButton::enterEvent(e);
}

void CVxSkinButton::leaveEvent(QEvent* e) {
    m_hovering = false;
    update();
    QAbstractButton::leaveEvent(e);
}

void CVxSkinButton::mousePressEvent(QMouseEvent* e) {
    // Hover is set again only by enterEvent, so after a press the button shows no hover frame
    // until the pointer leaves and comes back.
    m_hovering = false;
    QAbstractButton::mousePressEvent(e);
    if (e->button() == Qt::LeftButton) m_pressedHere = true;
}

void CVxSkinButton::mouseReleaseEvent(QMouseEvent* e) {
    if (e->button() == Qt::LeftButton) {
        // Toggle needs the press to have started here and the release to land on the button, and
        // it runs before the base class handles the release.
        if (m_pressedHere && hitButton(e->position().toPoint())) Toggle();
        m_pressedHere = false;
    }
    QAbstractButton::mouseReleaseEvent(e);
}

void CVxSkinButton::keyPressEvent(QKeyEvent* e) {
    if (e->key() == Qt::Key_Space && !e->isAutoRepeat()) Toggle();
    QAbstractButton::keyPressEvent(e);
}

void CVxSkinButton::focusOutEvent(QFocusEvent* e) {
    // A release that arrives after focus was lost then toggles nothing.
    m_pressedHere = false;
    QAbstractButton::focusOutEvent(e);
}

bool CVxSkinButton::event(QEvent* e) {
    if (e->type() == VxMessageEvent::EventType()) {
        const auto* m = static_cast<VxMessageEvent*>(e);
        if (m->Message() == msg::kRadioUncheck && m_checked) {
            m_checked = false;
            update();
        }
        // Every VxMessageEvent is consumed here, whatever its message.
        return true;
    }
    return QAbstractButton::event(e);
}

}  // namespace vembra::ui
