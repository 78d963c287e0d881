#pragma once
// "File Manager": empties recorder cards into the backup folder and clears old backups out
// of it. The rules live in CFileManagerModel; this window shows its state, the files of the
// last run with how their check went, and hands the user's choices to it.
#include <QDialog>
#include <functional>
#include <memory>

#include "backup/FileManagerModel.h"

class QCheckBox;
class QComboBox;
class QDateEdit;
class QLabel;
class QLineEdit;
class QListWidget;
class QProgressBar;
class QPushButton;
class QRadioButton;
class QSpinBox;
class QTimer;

namespace vembra {
class CSettingsStore;
}

namespace vembra::ui {

class CFileManager : public QDialog {
    Q_OBJECT
public:
    CFileManager(CBackupPanelModel& panel, CSettingsStore& settings, QWidget* parent = nullptr);
    ~CFileManager() override;

    CFileManagerModel& Model() { return *m_model; }
    // Where the questions and messages go: modal boxes unless receivers are set.
    void SetQuestionReceiver(std::function<bool(const QString&)> r) { m_ask = std::move(r); }
    void SetMessageReceiver(std::function<void(const QString&)> r) { m_tell = std::move(r); }

    // ---- What the buttons do (tests press them as a user would)
    void SetFolder(const QString& folder);
    QString Folder() const;
    void ChooseFolder();
    bool RunBackup();
    void OnAuto();
    void OnStop();
    // Deletes the backups older than the cut-off after one confirmation naming them; the
    // number of files removed.
    int DeleteOld();
    // The cut-off the deletion controls give (UTC seconds of a day start).
    qint64 CutOff() const;
    // Looks at the drive table and the run once (the window's timer does it every 250 ms).
    void Poll();
    void RefreshDevices();

    QRadioButton* RemovableChoice() const { return m_removable; }
    QRadioButton* LocalChoice() const { return m_local; }
    QComboBox* RemovableDrives() const { return m_removableDrives; }
    QComboBox* LocalDrives() const { return m_localDrives; }
    QRadioButton* DeleteBeforeChoice() const { return m_byDate; }
    QRadioButton* DeleteRangeChoice() const { return m_byDays; }
    QDateEdit* DeleteBeforeDate() const { return m_date; }
    QSpinBox* DeleteRangeDays() const { return m_days; }
    QPushButton* BackupButton() const { return m_backup; }
    QPushButton* AutoButton() const { return m_auto; }
    QPushButton* StopButton() const { return m_stop; }
    QListWidget* Log() const { return m_log; }
    QString StatusText() const;
    int ProgressValue() const;

signals:
    // A backup of the manager starts copying (playback must stop) and ends.
    void RunStarted();
    void RunFinished(bool ok);
    // The folder changed ("Path"): the file pad lists it.
    void FolderChanged(const QString& folder);

protected:
    void showEvent(QShowEvent* e) override;
    void reject() override;

private:
    void Build();
    void OnDeviceChosen();
    int ChosenDrive() const;
    void ShowMode();
    void ShowReport();
    void Tell(const QString& text);
    bool Ask(const QString& text);

    CSettingsStore& m_settings;
    CBackupPanelModel& m_panel;
    std::unique_ptr<CFileManagerModel> m_model;
    QRadioButton* m_removable = nullptr;
    QRadioButton* m_local = nullptr;
    QComboBox* m_removableDrives = nullptr;
    QComboBox* m_localDrives = nullptr;
    QLineEdit* m_folder = nullptr;
    QPushButton* m_path = nullptr;
    QPushButton* m_backup = nullptr;
    QPushButton* m_auto = nullptr;
    QPushButton* m_stop = nullptr;
    QCheckBox* m_autoBox = nullptr;
    QProgressBar* m_progress = nullptr;
    QLabel* m_status = nullptr;
    QListWidget* m_log = nullptr;
    QRadioButton* m_byDate = nullptr;
    QRadioButton* m_byDays = nullptr;
    QDateEdit* m_date = nullptr;
    QSpinBox* m_days = nullptr;
    QPushButton* m_delete = nullptr;
    QTimer* m_timer = nullptr;
    bool m_running = false;  // a run was seen busy and its end not yet shown
    std::function<bool(const QString&)> m_ask;
    std::function<void(const QString&)> m_tell;
};

}  // namespace vembra::ui
