#pragma once
// An image button drawn from a horizontal strip of state frames: 0 normal, 1 pointer over,
// 2 pressed or checked, 3 disabled, and, in masked strips, 4 the mask (black = opaque).
// Push, check-box and radio kinds; a radio that becomes checked posts 0x0500 to the other
// radios of its group, which uncheck themselves.
#include <QAbstractButton>
#include <QPixmap>

namespace vembra::ui {

class CVxSkinButton : public QAbstractButton {
    Q_OBJECT
public:
    enum class Kind { Push = 0, CheckBox = 2, Radio = 4 };

    explicit CVxSkinButton(QWidget* parent = nullptr, Kind kind = Kind::Push);

    // Skin from bitmap number id; hasMask: the strip has the fifth (mask) frame.
    // A negative inset is taken as 0.
    void SetSkin(int bitmapId, bool drawEdge, int textInset, bool hasMask);
    void SetSkin(const QPixmap& strip, bool drawEdge = false, int textInset = 0, bool hasMask = false);
    // Skin number with the mask flag of the skin's own table.
    void SetSkin(int bitmapId);

    Kind ButtonKind() const { return m_kind; }
    // Check state; a push button stays unchecked. Checking a radio unchecks its group.
    void SetCheck(bool checked);
    bool GetCheck() const { return m_checked; }
    // A push button that shows its pressed frame while on: a state it stands for (paused,
    // playing) seen at a glance. Clicking it is unchanged.
    void SetLatched(bool on);
    bool Latched() const { return m_latched; }
    // Radios with the same group number and parent form one group.
    void SetGroup(int group) { m_group = group; }
    int Group() const { return m_group; }

    void SetTextColor(const QColor& c);
    int FrameWidth() const { return m_frameWidth; }
    int FrameHeight() const { return m_frameHeight; }
    bool HasMask() const { return m_hasMask; }
    bool Hovering() const { return m_hovering; }
    // The frame the next paint draws.
    int CurrentFrame() const;

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* e) override;
    void DrawFrame(class QPainter& p, const QRect& at) const;
    void enterEvent(QEnterEvent* e) override;
    void leaveEvent(QEvent* e) override;
    void mousePressEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;
    void focusOutEvent(QFocusEvent* e) override;
    bool event(QEvent* e) override;

    // The left button went down on this button and has not been released.
    bool PressedHere() const { return m_pressedHere; }

private:
    void Toggle();

    Kind m_kind;
    bool m_checked = false;
    bool m_latched = false;
    bool m_hovering = false;
    bool m_pressedHere = false;
    int m_group = 0;
    QPixmap m_skin;
    int m_frameWidth = 0;
    int m_frameHeight = 0;
    bool m_hasMask = false;
    bool m_drawEdge = false;
    int m_textInset = 0;
    QColor m_textColor;
};

}  // namespace vembra::ui
