#pragma once
// The player's main window. For now it carries the skinned controls of its layout (transport
// and tool buttons, sliders, mark bar, volume level, speed digits, calendar) in the size mode
// that fits the screen; playback is wired in once the engine exists.
#include <QPointer>

#include "controls/VxSkinDialog.h"

namespace vembra {
class CSettingsStore;
}

namespace vembra::ui {

class CBitmapSlider;
class CDigiStatic;
class CMonthCalCtrlEx;
class CVxSkinButton;
class CVxSkinSldButton;
class CVxSkinSldButton2;

// The first mode, from the configured one on, whose main background fits the screen; past the
// end of the size table the previous mode.
int ChooseSizeMode(int configured, QSize screen);

class CMainDlg : public CVxSkinDialog {
    Q_OBJECT
public:
    CMainDlg(CSettingsStore& settings, QSize screen, QWidget* parent = nullptr);
    int SizeMode() const { return m_mode; }

protected:
    bool event(QEvent* e) override;

private:
    void Build();
    CVxSkinButton* AddButton(int id, const char* name, int bitmap, QPoint at);

    CSettingsStore& m_settings;
    int m_mode = 0;
    CVxSkinSldButton* m_position = nullptr;
    CVxSkinSldButton* m_speed = nullptr;
    CVxSkinSldButton* m_volume = nullptr;
    CVxSkinSldButton2* m_markBar = nullptr;
    CBitmapSlider* m_level = nullptr;
    CDigiStatic* m_speedDigits = nullptr;
    CMonthCalCtrlEx* m_calendar = nullptr;
};

}  // namespace vembra::ui
