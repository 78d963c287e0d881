// The main window: the configuration dialog and the WiFi dialog. Both work on the card the
// window has open (when it has one); what the configuration dialog saved becomes the window's
// copy of the card's settings, and the units it saved go to the engine and the gauges.
#include <QMessageBox>

#include "app/SettingsKeys.h"
#include "app/SettingsStore.h"
#include "controls/VxSkinSldButton.h"
#include "engine/IbpApi.h"
#include "recorder/TimeZoneTable.h"
#include "storage/DriveTable.h"
#include "ui/ConfirmDlg.h"
#include "ui/DiskDlg.h"
#include "ui/MainDlg.h"
#include "ui/NetworkDlgs.h"
#include "ui/TabConfigDlg.h"
#include "ui/Tr.h"

namespace vembra::ui {

ConfigDlgSetup CMainDlg::ConfigSetup() {
    ConfigDlgSetup setup;
    setup.currentDrive = m_cardDrive;
    // Where the window's own messages go, the dialogs' go too (scripts, tests).
    if (m_messages) setup.tell = [this](const QString& text, bool) { ShowMessage(text); };
    if (m_messages)
        setup.login = [this](const recorder::CConfigSector& sector) {
            return RunCardLoginCheck(sector, this, [this](const QString& t) { ShowMessage(t); });
        };
    if (m_configSetupHook) m_configSetupHook(setup);
    return setup;
}

void CMainDlg::OnConfiguration() {
    if (m_configOpen || m_formatOpen) return;
    // Without a source the record is the defaults, which ask for no account.
    if (m_address.empty()) {
        m_sector = recorder::CConfigSector::Defaults(kFallbackCardId, recorder::CTimeZoneTable::FromSystem());
        m_sectorValid = false;
    }
    if (!m_passwordPassed) {
        m_passwordPassed = PasswordCheck();
        if (!m_passwordPassed) return;
    }
    m_configOpen = true;
    if (m_panel) m_panel->hide();

    TabConfigDlg dlg(m_settings, ConfigSetup(), this);
    if (m_configHook) m_configHook(dlg);
    dlg.exec();
    m_configOpen = false;

    // The window's copy is the open card's: another card saved in the dialog leaves it alone.
    if (dlg.Saved() && (m_address.empty() || dlg.SavedDrive() == m_cardDrive)) {
        // The card's settings as they are now; the time zone may have changed with them.
        m_sector = dlg.SavedSector();
        m_sectorValid = true;
        if (const auto unit = dlg.SavedSpeedUnit()) m_settings.Write(cfg::kSetEdrSpeed, *unit);
        ApplyTimeZone();
        FillRecordList();
    }
    const int speedUnit = m_settings.Read(cfg::kSetEdrSpeed);
    const int temperature = m_settings.Read(cfg::kSetEdrTemperature);
    m_settings.Write(cfg::kSetEdrSpeed, speedUnit);
    m_settings.Write(cfg::kSetEdrTemperature, temperature);
    if (m_engine) IbpSetUnits(m_engine, speedUnit, temperature != 0);
    FillSettingsList();
    m_position->update();
    m_speed->update();
    m_volume->update();
    RedrawGauges();
}

void CMainDlg::OnWifiSetting() {
    if (m_configOpen || m_formatOpen) return;
    m_configOpen = true;
    CWiFiDlg dlg(m_settings, ConfigSetup(), this);
    if (m_wifiHook) m_wifiHook(dlg);
    dlg.exec();
    m_configOpen = false;
}

}  // namespace vembra::ui
