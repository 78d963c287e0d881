#pragma once
// Skinned sliders built on the skinned button: its frame is the track.
//
// CVxSkinSldButton has one handle (position, volume and speed sliders). The value follows the
// pointer without being held in the range, so a drag past an end reports values beyond it
// (the thumb stays at the end); receivers clamp where they need to. It posts 0x0C00 on press,
// 0x0C02 on a move that changed the value and 0x0C01 on release, each with its slider number
// and the value.
//
// CVxSkinSldButton2 is the mark bar: two handles (mark in and mark out) on one track, posting
// the same messages with the value of the handle under the pointer.
//
// Either can be linked to a slider on another window: settings go to the linked one first.
#include <QPixmap>

#include "controls/VxSkinButton.h"

namespace vembra::ui {

class CVxSkinSldButton : public CVxSkinButton {
    Q_OBJECT
public:
    explicit CVxSkinSldButton(QWidget* parent = nullptr);

    void SetThumb(int bitmapId);
    void SetThumb(const QPixmap& thumb);
    void SetRange(int minimum, int maximum);
    void SetValue(int v);
    int GetValue() const { return m_value; }
    int GetMin() const { return m_min; }
    int GetMax() const { return m_max; }
    double Fraction() const { return m_fraction; }
    int ThumbPosition() const { return m_thumbPos; }
    void SetSliderNumber(int n);
    int SliderNumber() const { return m_sliderNumber; }
    void SetVertical(bool vertical);
    bool Vertical() const { return m_vertical; }
    void Link(CVxSkinSldButton* other) { m_linked = other; }
    // Moves the slider to that rectangle and draws into it.
    void SetDrawingRect(int x, int y, int w, int h);

protected:
    void paintEvent(QPaintEvent* e) override;
    void mousePressEvent(QMouseEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;

private:
    struct PointerValue {
        double fraction;
        int thumbPos;
        int value;
    };
    PointerValue FromPointer(QPointF pos) const;
    // Thumb and value follow the pointer at once; the parent gets the message with the value.
    void JumpToPointer(QPointF pos, unsigned message);

    QPixmap m_thumb;
    int m_min = 0;
    int m_max = 100;
    int m_value = 0;
    double m_fraction = 0;
    bool m_vertical = false;
    int m_thumbPos = 0;
    int m_sliderNumber = 0;
    CVxSkinSldButton* m_linked = nullptr;
};

class CVxSkinSldButton2 : public CVxSkinButton {
    Q_OBJECT
public:
    explicit CVxSkinSldButton2(QWidget* parent = nullptr);

    void SetThumb(int handle, int bitmapId);
    void SetThumb(int handle, const QPixmap& thumb);
    // Also puts handle 0 on the minimum and handle 1 on the maximum.
    void SetRange(int minimum, int maximum);
    // Ignored while maximum equals minimum.
    void SetHandleValue(int handle, int v);
    // The handle's value, clamped into the range (and stored so).
    int GetHandleValue(int handle);
    int GetMin() const { return m_min; }
    int GetMax() const { return m_max; }
    int HandleX(int handle) const { return m_x[handle & 1]; }
    int LastSetHandle() const { return m_lastSet; }
    void SetSliderNumber(int n);
    int SliderNumber() const { return m_sliderNumber; }
    void Link(CVxSkinSldButton2* other) { m_linked = other; }
    void SetDrawingRect(int x, int y, int w, int h);

protected:
    void paintEvent(QPaintEvent* e) override;
    void mousePressEvent(QMouseEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;

private:
    int ThumbWidth(int handle) const;
    int ChooseHandle(double pointerX);
    // Handle h's x and value from the pointer; clamp: hold the fraction in 0..1.
    int PointerToValue(int h, double pointerX, bool clamp);
    void StoreClamped(int h, int value);
    // The handles may not cross: the one the program set last wins.
    void ApplyOrderRule();

    QPixmap m_thumbs[2];
    int m_min = 0;
    int m_max = 1;
    int m_value[2] = {0, 1};
    int m_x[2] = {0, 0};
    double m_fraction = 0;
    int m_lastSet = 0;
    int m_lastDrawnThumbWidth = 0;
    int m_sliderNumber = 0;
    CVxSkinSldButton2* m_linked = nullptr;
};

}  // namespace vembra::ui
