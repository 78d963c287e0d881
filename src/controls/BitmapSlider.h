#pragma once
// The volume level slider: a channel image with an optional "active" image drawn over it up
// to the position, and an optional thumb. Posts 0x28D1 (control id, position) while dragged
// when the position changes, and 0x28D2 (control id, position) on release.
#include <QPixmap>
#include <QWidget>

namespace vembra::ui {

class CBitmapSlider : public QWidget {
    Q_OBJECT
public:
    explicit CBitmapSlider(QWidget* parent = nullptr, int controlId = 0);

    // Channel and active bitmap numbers (active 0: none). Transparent: pixels of the key colour
    // (0xFF000000: the colour of the channel's pixel at (x, y)) are left out. False when a
    // bitmap is missing, and then no bitmaps are kept; channel 0 removes all and is true.
    bool SetChannel(int channelId, int activeId = 0, bool transparent = false,
                    unsigned int keyColour = 0xFF000000, int x = 0, int y = 0);
    bool SetChannel(const QPixmap& channel, const QPixmap& active);
    void SetThumb(const QPixmap& normal, const QPixmap& dragging = {});
    void SetRange(int minimum, int maximum, bool repaint = false);
    void SetMinimum(int minimum) { SetRange(minimum, m_max); }
    void SetMaximum(int maximum) { SetRange(m_min, maximum); }
    // Clamped into the range; the linked slider first.
    void SetPos(int pos);
    int GetPos() const { return m_pos; }
    int GetMin() const { return m_min; }
    int GetMax() const { return m_max; }
    void SetMargin(int left, int top, int right, int bottom);
    void SetVertical(bool vertical);
    void Enable(bool enable);
    void DrawFocusRect(bool draw, bool repaint = false);
    void Link(CBitmapSlider* other) { m_linked = other; }
    int ControlId() const { return m_controlId; }
    bool Dragging() const { return m_dragging; }

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* e) override;
    void mousePressEvent(QMouseEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;

private:
    int Pos2Pixel(int pos) const;
    int Pixel2Pos(int pixel) const;
    int ThumbExtent() const;
    void MoveTo(QPointF pointer);

    int m_controlId;
    int m_min = 0;
    int m_max = 100;
    int m_pos = 0;
    int m_marginLeft = 0, m_marginTop = 0, m_marginRight = 0, m_marginBottom = 0;
    QPixmap m_channel, m_active, m_thumb, m_thumbDragging;
    bool m_vertical = false;
    bool m_enabled = true;
    bool m_drawFocusRect = true;
    bool m_dragging = false;
    int m_grabOffset = 0;
    CBitmapSlider* m_linked = nullptr;
};

}  // namespace vembra::ui
