#pragma once
// A docked channel window of the main window until the full channel windows take its place:
// a black child area the engine's renderer presents into, with the channel number.
#include <QWidget>

#include "pipeline/Renderer.h"

namespace vembra::ui {

class CChannelView : public QWidget, public IVideoWindow {
    Q_OBJECT
public:
    CChannelView(int channel, QWidget* parent) : QWidget(parent), m_channel(channel) {
        setObjectName(QString("Channel-%1").arg(channel + 1, 2, 10, QChar('0')));
        setAttribute(Qt::WA_OpaquePaintEvent);
    }
    int Channel() const { return m_channel; }
    int ClientWidth() const override { return width(); }
    int ClientHeight() const override { return height(); }
    int DisplayState() const { return 0; }
    void SetDisplayState(int) {}

protected:
    void paintEvent(QPaintEvent*) override;

private:
    int m_channel;
};

}  // namespace vembra::ui
