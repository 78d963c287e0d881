#pragma once
// The network pages of the configuration dialog, "WiFi Configuration" and "3G Configuration",
// and the standalone WiFi dialog of the main window's "Wifi Setting".
#include <QDialog>

#include "ui/ConfigPages.h"

class QButtonGroup;
class QGroupBox;
class QLineEdit;
class QPushButton;
class QRadioButton;

namespace vembra::ui {

class CCardChooser;
struct ConfigDlgSetup;

// "wifi_cfg.txt": server, network name and password, authentication, encryption and the
// optional static addresses. Its save refuses a password under 8 characters (nothing is
// written: a recorder cannot join with it) and writes the file into "car_set" and the card root.
class CWiFiConfigDlg : public CSubtabDialog {
    Q_OBJECT
public:
    CWiFiConfigDlg(ConfigContext& ctx, QWidget* parent);
    void ShowRecord(const recorder::CConfigRecord& r) override;
    void TakeValues(recorder::CConfigRecord& r) override;

    QLineEdit* Server() const { return m_server; }
    QLineEdit* Ssid() const { return m_ssid; }
    QLineEdit* PasswordEdit() const { return m_password; }
    QButtonGroup* Auth() const { return m_auth; }
    QButtonGroup* Encrypt() const { return m_encrypt; }
    QCheckBox* StaticIp() const { return m_static; }
    QLineEdit* Address(int i) const { return m_address[static_cast<std::size_t>(i)]; }

private:
    bool m_usesAuth = true;
    QLineEdit* m_server = nullptr;
    QLineEdit* m_ssid = nullptr;
    QLineEdit* m_password = nullptr;
    QButtonGroup* m_auth = nullptr;
    QButtonGroup* m_encrypt = nullptr;
    QGroupBox* m_authBox = nullptr;
    QCheckBox* m_static = nullptr;
    QGroupBox* m_staticBox = nullptr;
    std::array<QLineEdit*, 4> m_address{};  // IP, subnet mask, gateway, DNS
};

// "net3g.ncf": the mobile data link, or a change of the recorder's system password.
class CMy3GConfigDlg : public CSubtabDialog {
    Q_OBJECT
public:
    CMy3GConfigDlg(ConfigContext& ctx, QWidget* parent);
    bool SavePage() override;
    bool LoadPage() override;
    void ShowRecord(const recorder::CConfigRecord& r) override;
    void TakeValues(recorder::CConfigRecord& r) override;

    QRadioButton* NetChoice() const { return m_netChoice; }
    QRadioButton* PasswordChoice() const { return m_passwordChoice; }
    QLineEdit* Field(int i) const { return m_fields[static_cast<std::size_t>(i)]; }
    QLineEdit* SystemPassword(int i) const { return m_system[static_cast<std::size_t>(i)]; }
    QCheckBox* Enable() const { return m_enable; }
    QString Status() const { return m_status; }

private:
    void SetStatus(const std::string& status);

    QString m_status;
    QRadioButton* m_netChoice = nullptr;
    QRadioButton* m_passwordChoice = nullptr;
    // user name, password, APN, server address, port, dial-up number, device password
    std::array<QLineEdit*, 7> m_fields{};
    QCheckBox* m_enable = nullptr;
    std::array<QLineEdit*, 3> m_system{};  // old, new, confirmation
};

// "Wi-Fi-Config": a card chooser over the WiFi page, with "OK", "Apply" and "Cancel".
class CWiFiDlg : public QDialog {
    Q_OBJECT
public:
    CWiFiDlg(CSettingsStore& settings, const ConfigDlgSetup& setup, QWidget* parent = nullptr);
    ~CWiFiDlg() override;

    // Chooses drive as a user would (reads its "wifi_cfg.txt").
    bool ChooseCard(int drive);
    // "Apply": true when the file was written.
    bool Apply();

    CCardChooser* Chooser() const { return m_chooser; }
    CWiFiConfigDlg* Page() const { return m_page; }
    QPushButton* OkButton() const { return m_ok; }
    QPushButton* ApplyButton() const { return m_apply; }

private:
    void OnCardChosen(int drive);

    std::unique_ptr<ConfigContext> m_ctx;
    std::function<bool(const recorder::CConfigSector&)> m_login;
    std::function<std::optional<std::filesystem::path>(const DriveInfo&)> m_volumeOf;
    bool m_loggedIn = false;
    CCardChooser* m_chooser = nullptr;
    CWiFiConfigDlg* m_page = nullptr;
    QPushButton* m_ok = nullptr;
    QPushButton* m_apply = nullptr;
};

}  // namespace vembra::ui
