#pragma once
// The small pop-ups of the main window and its side panel: volume, playback rate, window
// buttons, engine-speed read-out, the button bar along the bottom and the tall side panel
// with the transport in a larger form. Each one only shows state and hands every action to
// the main window.
#include <QString>
#include <array>
#include <functional>

#include "controls/VxSkinDialog.h"

class QLabel;
class QTimer;

namespace vembra::ui {

class CMainDlg;
class CBitmapSlider;
class CDigiStatic;
class CVxSkinButton;
class CVxSkinSldButton;
class CVxSkinSldButton2;

// The rate text of the speed panel and the side panel: "%3d " for 1 or more; "1/2 ", "1/4 ",
// "1/8 ", "1/16", "1/32" for those rates; empty for any other rate below 1 (1/24).
QString RateText(double rate);
// The engine speed of the IO panel: "%04.0lf RPM".
QString RpmText(double rpm);

// Mute with the remembered level: muting keeps the level and gives 0, unmuting gives it back.
struct MuteSwitch {
    bool muted = false;
    int saved = 0;
    // The level after a toggle from the current level.
    int Toggle(int level) {
        muted = !muted;
        if (muted) {
            saved = level;
            return 0;
        }
        return saved;
    }
};

// Round corners of radius r on a window of that size (the mask of the small pop-ups).
void RoundWindow(QWidget* w, int radius);

// "VolumeDlg": the level wedge 0..27 for the main window's volume level.
class CVolumeDlg : public CVxSkinDialog {
    Q_OBJECT
public:
    explicit CVolumeDlg(CMainDlg& owner);
    CBitmapSlider* Level() const { return m_level; }
    // Shows the main window's level.
    void Sync();

protected:
    bool event(QEvent* e) override;

private:
    CMainDlg& m_owner;
    CBitmapSlider* m_level = nullptr;
};

// "SpeedDlg": "+", "-" and a slider over the speed index 0..12, with the rate text.
class CSpeedDlg : public CVxSkinDialog {
    Q_OBJECT
public:
    CSpeedDlg(CMainDlg& owner, int mode);
    int SpeedIndex() const { return m_index; }
    // The main window's index changed: slider and rate text follow.
    void SetSpeedIndex(int index);
    QString RateShown() const;
    void OnPlus();
    void OnMinus();
    CVxSkinSldButton* Slider() const { return m_slider; }

protected:
    bool event(QEvent* e) override;

private:
    CMainDlg& m_owner;
    int m_index = 6;
    CVxSkinSldButton* m_slider = nullptr;
    CDigiStatic* m_rate = nullptr;
};

// "CClosePanel": "Close", "Max" (no action) and "Menu" (minimise) in a column.
class CClosePanel : public CVxSkinDialog {
    Q_OBJECT
public:
    explicit CClosePanel(CMainDlg& owner);
};

// "IOdlg": the vehicle text and the engine speed, repainted every tick.
class CIOdlg : public CVxSkinDialog {
    Q_OBJECT
public:
    explicit CIOdlg(QWidget* parent = nullptr);
    void SetVehicleText(const QString& text);
    void SetEngineSpeed(double rpm);
    QString VehicleText() const { return m_vehicle; }
    double EngineSpeed() const { return m_rpm; }

protected:
    void paintEvent(QPaintEvent* e) override;

private:
    QString m_vehicle;
    double m_rpm = 0;
    QTimer* m_timer = nullptr;
};

// "CCtrlPanel": the bar of eight large buttons along the bottom, opened with the side panel.
class CCtrlPanel : public CVxSkinDialog {
    Q_OBJECT
public:
    // run: the main window's command of a button.
    CCtrlPanel(std::function<void(int)> run, QWidget* parent = nullptr);
    // Spreads the buttons over the bar: minWidth is the main window's minimum width.
    void Spread(int minWidth);

protected:
    void mousePressEvent(QMouseEvent* e) override;

private:
    std::function<void(int)> m_run;
    std::array<CVxSkinButton*, 8> m_buttons{};
};

// "VideoCtrlPanel": the tall side panel.
class CVideoCtrlPanel : public CVxSkinDialog {
    Q_OBJECT
public:
    CVideoCtrlPanel(CMainDlg& owner, std::function<void(int)> run);
    CVxSkinSldButton* Position() const { return m_position; }
    CVxSkinSldButton2* MarkBar() const { return m_marks; }
    CBitmapSlider* Level() const { return m_level; }
    bool Muted() const { return m_mute.muted; }
    void ToggleMute();
    void OnMin();
    void OnMax();
    int SpeedIndex() const { return m_index; }
    void SetSpeedIndex(int index);
    QString RateShown() const;
    // The speed read-out and the unit image (1710 knots, 1711 miles, 1712 km/h).
    void SetSpeedText(const QString& text);
    void SetUnitImage(int image);
    int ShownUnit() const;
    // The volume level of the main window changed: the wedge follows.
    void SyncLevel();
    // Lays the controls out for a panel height (minHeight: the main window's minimum height).
    void LayOut(int minHeight);

signals:
    void SideChosen(bool right);

protected:
    bool event(QEvent* e) override;
    void mousePressEvent(QMouseEvent* e) override;
    void mouseDoubleClickEvent(QMouseEvent* e) override;

private:
    CVxSkinButton* Add(int id, int bitmap, const char* tip);
    CMainDlg& m_owner;
    std::function<void(int)> m_run;
    MuteSwitch m_mute;
    int m_index = 6;
    std::array<CVxSkinButton*, 8> m_transport{};
    std::array<CVxSkinButton*, 4> m_sound{};  // 1733, 1766 on; 1734, 1767 off
    std::array<QLabel*, 3> m_units{};         // 1741 km/h, 1742 knots, 1743 miles
    CVxSkinButton* m_plus = nullptr;
    CVxSkinButton* m_minus = nullptr;
    CVxSkinButton* m_min = nullptr;
    CVxSkinButton* m_max = nullptr;
    CVxSkinButton* m_markSave = nullptr;
    CVxSkinButton* m_shiftRight = nullptr;
    CVxSkinButton* m_shiftLeft = nullptr;
    CBitmapSlider* m_level = nullptr;
    CVxSkinSldButton* m_position = nullptr;
    CVxSkinSldButton2* m_marks = nullptr;
    CDigiStatic* m_speed = nullptr;
    CDigiStatic* m_rate = nullptr;
    int m_unit = 1712;
};

}  // namespace vembra::ui
