/*
 * Paints a text with its own colours and one of five alignments; the background follows the
 * palette's button colour until SetBkColor sets a colour of its own.
 */
#include "controls/Label.h"

#include <QEvent>
#include <QPainter>

namespace vembra::ui {

// Both colours are taken from the palette at construction; later palette changes reach only the
// background, and only while no background has been set.
CLabel::CLabel(QWidget* parent, const QString& text, Align align)
    : QWidget(parent),
      m_text(text),
      m_align(align),
      m_textColor(palette().color(QPalette::WindowText)),
      m_background(palette().color(QPalette::Button)) {}

void CLabel::SetWindowText(const QString& text) {
    m_text = text;
    update();
}

void CLabel::SetTextColor(const QColor& c) {
    m_textColor = c;
    update();
}

void CLabel::SetBkColor(const QColor& c) {
    m_background = c;
    // From here on, palette changes no longer replace this colour.
    m_ownBackground = true;
    update();
}

void CLabel::SetAlign(Align a) {
    m_align = a;
    update();
}

QSize CLabel::sizeHint() const {
    // Adds two pixels of margin on each side around the text's block size, with line breaks kept.
    return fontMetrics().size(0, m_text) + QSize(4, 4);
}

void CLabel::changeEvent(QEvent* e) {
    // A changed colour scheme brings the button-face background back.
    if (e->type() == QEvent::PaletteChange && !m_ownBackground) {
        m_background = palette().color(QPalette::Button);
        update();
    }
    QWidget::changeEvent(e);
}

void CLabel::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.fillRect(rect(), m_background);
    p.setPen(m_textColor);
    int flags = 0;
    switch (m_align) {
        case Align::Center:
            flags = Qt::AlignHCenter | Qt::TextWordWrap;
            break;
        case Align::Right:
            flags = Qt::AlignRight | Qt::TextWordWrap;
            break;
        case Align::LeftNoWrap:
            flags = Qt::AlignLeft;
            break;
        case Align::Left:
            flags = Qt::AlignLeft | Qt::TextWordWrap;
            break;
        case Align::CenterImage:
            // Vertical centring and single-line layout apply only to text without a line break;
            // text with one starts at the top.
            flags = Qt::AlignHCenter | (m_text.contains('\n') ? 0 : (Qt::AlignVCenter | Qt::TextSingleLine));
            break;
    }
    // Tabs are expanded for every alignment.
    if (m_text.contains('\t')) flags |= Qt::TextExpandTabs;
    p.drawText(rect(), flags, m_text);
}

}  // namespace vembra::ui
