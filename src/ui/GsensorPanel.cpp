/*
 * Builds the floating G-sensor pop-up and passes its actions on to the main window as signals. The
 * constructor places every control relative to the background's width. The strip view and the trip
 * display view both draw from the same GsensorBar member. A release on the strip goes out as
 * StripClicked; the main window, which knows whether anything is playing, answers by calling
 * StripReleased. Slider message events that reach the panel are turned into SliderMessage signals.
 */
#include "ui/GsensorPanel.h"

#include <QCoreApplication>
#include <QEvent>
#include <QRegion>

#include "controls/SkinMessage.h"
#include "controls/VxSkinButton.h"
#include "controls/VxSkinSldButton.h"
#include "ui/Instruments.h"
#include "ui/Tr.h"

namespace vembra::ui {
CGsensorPanel::CGsensorPanel(QWidget* parent) : CLockablePanel(parent) {
    setWindowTitle(Tr("Gsensor Button"));
    SetBackground(1898);
    // If the background bitmap yields an empty size, the panel falls back to 620×220.
    const QSize size = BackgroundSize().isEmpty() ? QSize(620, 220) : BackgroundSize();
    setFixedSize(size);
    // The body clips to its rectangle inset by 4 pixels.
    setMask(QRegion(rect().adjusted(4, 4, -4, -4)));
    const int w = size.width();

    m_strip = new CGsensorStripView(m_bar, this);
    m_strip->setObjectName("GsensorStrip");
    // The strip leaves 10 pixels on each side and 45 pixels for the buttons in the right column;
    // for example, a 620-wide panel gives a 555-wide strip.
    m_strip->setGeometry(10, 12, w - 20 - 45, 80);
    // The bar works in the strip's own coordinates, and it starts with a span of 0..1.
    m_bar.SetGeometry(0, 0, m_strip->width(), m_strip->height());
    m_bar.SetSpan(0, 1);
    // The trip log's displays share the strip's columns, so they take its width and left.
    m_tripView = new CTripDisplayView(m_bar, this);
    m_tripView->setObjectName("TripDisplays");
    m_tripView->setGeometry(10, 93, m_strip->width(), 34);
    connect(m_strip, &CGsensorStripView::Released, this, &CGsensorPanel::StripClicked);

    m_position = new CVxSkinSldButton(this);
    m_position->SetSkin(184);
    m_position->SetThumb(219);
    m_position->setToolTip(Tr("Position"));
    // The slider's track starts at the strip's first column minus 7 pixels and runs 14 pixels
    // wider than the columns, so it overhangs by 7 on each side.
    m_position->SetDrawingRect(10 + GsensorBar::kLeftMargin - 7, 128,
                               m_strip->width() - GsensorBar::kLeftMargin - GsensorBar::kRightMargin + 14,
                               20);
    m_position->SetSliderNumber(1);
    m_position->SetRange(0, 100);

    m_markBar = new CVxSkinSldButton2(this);
    m_markBar->SetSkin(1578);
    m_markBar->SetThumb(0, 1576);
    m_markBar->SetThumb(1, 1577);
    m_markBar->setToolTip(Tr("MarkBar"));
    m_markBar->SetDrawingRect(10 + GsensorBar::kLeftMargin - 7, 154,
                              m_strip->width() - GsensorBar::kLeftMargin - GsensorBar::kRightMargin + 14, 20);
    m_markBar->SetSliderNumber(5);
    m_markBar->SetRange(0, 1);

    auto* save = PanelButton(this, 1790, 2008, "Mark Save");
    save->move(w - 80, 176);
    connect(save, &QAbstractButton::clicked, this, &CGsensorPanel::MarkSaveRequested);
    PlaceButtons(QPoint(w - 50, 12), QPoint(w - 50, 56));
}

void CGsensorPanel::StripReleased(int x, bool playing) {
    m_bar.SetCursor(x);
    m_strip->update();
    if (!playing) return;
    const std::int64_t t = StripClickTime(x, 0, m_strip->width(), m_position->GetMin(), m_position->GetMax());
    emit PositionCommit(static_cast<int>(t));
}

void CGsensorPanel::PointerLeftWindow() {
    // The panel floats over the main window; a leave the buttons never got themselves (the
    // pointer went straight off the player) would keep them lit.
    for (CVxSkinButton* b : findChildren<CVxSkinButton*>())
        if (b->Hovering()) {
            QEvent leave(QEvent::Leave);
            QCoreApplication::sendEvent(b, &leave);
        }
}

bool CGsensorPanel::event(QEvent* e) {
    // Slider message events are consumed here and re-emitted with their message and both
    // parameters narrowed to int. Every other event goes on to the base class.
    if (e->type() == VxMessageEvent::EventType()) {
        const auto* m = static_cast<VxMessageEvent*>(e);
        emit SliderMessage(m->Message(), static_cast<int>(m->WParam()), static_cast<int>(m->LParam()));
        return true;
    }
    return CVxSkinDialog::event(e);
}

}  // namespace vembra::ui
