#pragma once
// TabConfigDlg ("Configuration"): the recorder configuration of a card. On the left the card
// chooser, the three stored profiles ("Config Data", "Config Save") and the result of the
// last save; on the right the pages in their tabs. "Save" writes the visible page, "Save All"
// every page that is switched on; both ask for one of the card's accounts first (once per
// chosen card), check the values before anything is written, and refuse everything while
// the player is set to read only.
//
// A card whose FAT32 volume is not mounted is said so: only what lives in its configuration
// sector is saved, and nothing is written anywhere else. Nothing at all is written to a disk
// without a recorder card header.
#include <QDialog>
#include <QString>
#include <array>
#include <memory>
#include <optional>
#include <vector>

#include "ui/ConfigPages.h"

class QComboBox;
class QLabel;
class QPlainTextEdit;
class QPushButton;
class QTabWidget;

namespace vembra::ui {

class CCardChooser;
class BaseConfigDlg;
class CWiFiConfigDlg;
class CMy3GConfigDlg;

class TabConfigDlg : public QDialog {
    Q_OBJECT
public:
    TabConfigDlg(CSettingsStore& settings, const ConfigDlgSetup& setup, QWidget* parent = nullptr);
    ~TabConfigDlg() override;

    // Chooses drive as a user would: loads its settings and runs the login check.
    bool ChooseCard(int drive);
    // The buttons; true when the save ran and succeeded.
    bool OnSave();
    bool OnSaveAll();
    // "Config Data": shows profile n (0..2). "Config Save": stores the shown values as it.
    void ChooseProfile(int n);
    bool OnConfigSave();

    // ---- What the main window takes afterwards
    // Whether anything was saved to the card, the sector as saved, the speed unit saved.
    bool Saved() const { return m_saved; }
    // The drive last written to (the user may have chosen another card than the window's).
    int SavedDrive() const { return m_savedDrive; }
    const recorder::CConfigSector& SavedSector() const { return m_ctx->record.sector; }
    std::optional<int> SavedSpeedUnit() const;

    // ---- State and controls, for tests
    bool LoggedIn() const { return m_loggedIn; }
    bool LastSaveOk() const { return m_lastOk; }
    const recorder::SaveReport& LastReport() const { return m_ctx->report; }
    QString ReportText() const;
    QString StatusText() const;
    const ConfigCard& Card() const { return m_ctx->card; }
    const recorder::CConfigRecord& Record() const { return m_ctx->record; }
    CCardChooser* Chooser() const { return m_chooser; }
    QTabWidget* Tabs() const { return m_tabs; }
    const std::vector<CSubtabDialog*>& Pages() const { return m_pages; }
    CSubtabDialog* PageOf(const std::string& page) const;
    BaseConfigDlg* Base() const { return m_base; }
    QComboBox* Profiles() const { return m_profiles; }
    QPushButton* SaveButton() const { return m_save; }
    QPushButton* SaveAllButton() const { return m_saveAll; }
    QPushButton* ConfigSaveButton() const { return m_configSave; }

private:
    void Build();
    void OnCardChosen(int drive);
    // Opens drive and shows its settings when the login allows (asked for again, or as it stands).
    void LoadCard(int drive, bool askLogin);
    void OnChoiceCleared();
    bool LoginGate();
    bool MaySave();
    void ShowReport();
    void EnableButtons();
    void UpdateTitle();

    std::unique_ptr<ConfigContext> m_ctx;
    ConfigDlgSetup m_setup;
    std::array<recorder::CConfigRecord, 3> m_profileRecords;
    recorder::CConfigRecord m_cardRecord;  // the card's settings as loaded
    bool m_loggedIn = false;
    bool m_saved = false;
    int m_savedDrive = -1;
    bool m_lastOk = false;
    bool m_ran = false;  // a save ran since the card was chosen

    CCardChooser* m_chooser = nullptr;
    QLabel* m_status = nullptr;
    QComboBox* m_profiles = nullptr;
    QPushButton* m_configSave = nullptr;
    QPushButton* m_save = nullptr;
    QPushButton* m_saveAll = nullptr;
    QPushButton* m_cancel = nullptr;
    QPlainTextEdit* m_report = nullptr;
    QTabWidget* m_tabs = nullptr;
    std::vector<CSubtabDialog*> m_pages;
    BaseConfigDlg* m_base = nullptr;
};

}  // namespace vembra::ui
