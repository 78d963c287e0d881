#pragma once
// CDiskDlg: the source and backup panel. The user picks a source (a removable card, a local
// disk or card image, or a backup file ".sd"), sees its recordings as spans with their event
// type, and copies a part of them into a RAW backup file or AVI files. All logic lives in
// CBackupPanelModel; this window shows it and forwards the user's choices.
//
// Two modes: open mode (title "Playback"; the window ends at the record list) and backup
// mode (title "Backup"; rows get check marks, the channel, format, naming, time and folder
// controls and the "Backup" button are shown).
//
// What the main window uses:
//   Show(mode, askForFile)     show in kOpenMode or kBackupMode; the mode already shown hides it;
//                              askForFile titles the open mode "Open an existing file"
//   RunBackup()                the "Backup" button (also the main window's quick backup)
//   RunReport()                the "Report" button: an evidence report of the pickers' span
//                              ("Cancel" stops it while the span is read, before any file)
//                              into "report-<start>" in the backup folder (HTML, PDF, SHA256SUMS),
//                              written on a worker thread; ReportFinished(folder) at the end
//   SetBackupStart/End(s)      the marks: recorder seconds into the time pickers
//   SelectRowAt(s) / SelectRow the row of the current record
//   SetBackupPath(p)           fill the "Backup Path" box (stored under "BackupPath")
//   SnapshotPath()             the "Snapshot Path" box, for snapshots
//   RefreshDevices()           rebuild both device lists (card inserted or removed, after a backup)
//   RemovableDrives(), LocalDrives()  the two drive combo boxes
//   OpenCard(n), OpenPath(p), OpenBackupFile(p)  open a source (card insertion, command line,
//                              a dropped ".sd"); each selects the matching source choice
//   EnableControls(on)         every control at once (while the main window is busy)
//   CloseSource()              let go of the source (before a card is formatted)
//   BackUpEachRow(prefix)      one ".sd" per listed row (the file list panel)
//   SetDayBase(s)              the day base of the row offsets
//   WatchDevices(watcher)      refresh the device lists whenever a card comes or goes
//   Shutdown()                 stop a running backup and wait for it; call it before the
//                              engine is destroyed (the panel's copies run through it)
// and its signals:
//   SourceOpened(address, rows)  a source with recordings was opened; the rows are the
//                                list the main window mirrors
//   RowsChanged(rows)            the same source listed again (event filter, a card read
//                                again after a backup): the rows the main window now mirrors
//   SourceClosed()               an open failed and the engine holds no source any more:
//                                rows mirrored before are gone
//   PlayRowRequested(row)        a row was double-clicked; the main window plays it and
//                                hides the panel when playing starts
//   StopPlaybackRequested()      a backup is about to start: stop playing
//   BackupStarted(), BackupFinished(ok)  the backup state for the main window's controls
//   ReportFinished(folder)       a report ended: the folder written, empty when none was
//
// The panel polls the running backup every 100 ms; the engine's 0x49B/-1 notice needs no
// forwarding (NoteBackupFinished only makes the panel look at once).
#include <QComboBox>
#include <QList>
#include <QMetaType>
#include <QString>
#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "backup/BackupPanelModel.h"
#include "controls/VxSkinDialog.h"

class QCheckBox;
class QDateTimeEdit;
class QLineEdit;
class QProgressBar;
class QThread;
class QPushButton;
class QRadioButton;
class QTimer;
class QTreeWidget;
class QTreeWidgetItem;
class QWidget;

namespace vembra {
class CIbpCtrl;
class CSettingsStore;
}  // namespace vembra

namespace vembra::ui {

class CLabel;

// One row as the main window mirrors it.
struct DiskRow {
    int number = 0;                         // 1-based
    const ListedEntry* entry = nullptr;     // the span's first index entry (what is played)
    qint64 start = 0, end = 0;              // recorder seconds
    qint64 startOffset = 0, endOffset = 0;  // the same from the day base
    int eventCode = 1;
    QString startText, endText, duration, eventName;
};

class CDiskDlg : public CVxSkinDialog {
    Q_OBJECT
public:
    static constexpr int kOpenMode = 0;
    static constexpr int kBackupMode = 1;
    // Columns of the record list.
    enum Column { kColNumber = 0, kColStart, kColEvent, kColEnd, kColDuration };

    // Messages and questions to the user; tests replace them. question: yes/no, returns yes.
    using Prompt = std::function<bool(const QString& text, bool question)>;

    // Over the main window's engine.
    CDiskDlg(CIbpCtrl& engine, CSettingsStore& settings, QWidget* parent = nullptr);
    // Over any engine port (tests).
    CDiskDlg(IPanelEngine& engine, CSettingsStore& settings, QWidget* parent = nullptr);
    ~CDiskDlg() override;

    // ---- Operations of the main window
    void Show(int mode, bool askForFile = false);
    int Mode() const { return m_mode; }
    bool RunBackup();
    // Starts the report on a worker; false (a message says why) when none was started. The
    // folder written, or an empty one with the reason told, comes with ReportFinished.
    bool RunReport();
    bool ReportRunning() const { return m_reportRunning; }
    void SetBackupStart(qint64 seconds);
    void SetBackupEnd(qint64 seconds);
    void SelectRow(int row);
    void SelectRowAt(qint64 seconds);
    void SetBackupPath(const QString& path);
    QString BackupPath() const;
    QString SnapshotPath() const;
    void RefreshDevices();
    QComboBox* RemovableDrives() const { return m_removable; }
    QComboBox* LocalDrives() const { return m_local; }
    bool OpenCard(int drive);
    bool OpenPath(const QString& path);
    bool OpenBackupFile(const QString& path);
    // The source that failed to open, again through the salvage load.
    bool OpenSalvaged();
    void EnableControls(bool on);
    // Lets go of the source (nothing may read a card that is about to be written): the list
    // empties, neither drive box keeps a choice, the backup file is forgotten; SourceClosed.
    void CloseSource();
    bool BackUpEachRow(const QString& prefix);
    void SetDayBase(qint64 dayBase);
    void NoteBackupFinished();
    void ResetProgress();
    void WatchDevices(class CDeviceWatcher& watcher);
    void Shutdown();

    // ---- State, for the main window and tests
    QList<DiskRow> Rows() const;
    CBackupPanelModel& Model() { return *m_model; }
    // A backup or a report runs.
    bool Busy() const { return m_model->Busy() || m_reportRunning; }
    SourceChoice Choice() const;
    QTreeWidget* List() const { return m_list; }
    int ProgressValue() const;
    void SetPrompt(Prompt prompt) { m_prompt = std::move(prompt); }

    // ---- Controls the user works (tests drive them as a user would)
    QComboBox* FormatBox() const { return m_format; }
    QComboBox* NamingBox() const { return m_naming; }
    QCheckBox* VideoBox(int channel) const { return m_videoBox[static_cast<std::size_t>(channel)]; }
    QCheckBox* AudioBox(int channel) const { return m_audioBox[static_cast<std::size_t>(channel)]; }
    QPushButton* BackupButton() const { return m_backupButton; }
    QPushButton* ReportButton() const { return m_reportButton; }
    // Shown while a backup runs: stops it and removes what it wrote.
    QPushButton* CancelButton() const { return m_cancelButton; }
    QPushButton* SearchButton() const { return m_searchButton; }
    QDateTimeEdit* StartPicker() const { return m_startPicker; }
    QDateTimeEdit* EndPicker() const { return m_endPicker; }
    // A click on the "EVENT TYPE" title: the next event filter that lists something.
    void CycleEventFilter();
    // The "Search" button.
    void Search();

signals:
    void SourceOpened(const QString& address, const QList<vembra::ui::DiskRow>& rows);
    void RowsChanged(const QList<vembra::ui::DiskRow>& rows);
    void SourceClosed();
    void PlayRowRequested(int row);
    void StopPlaybackRequested();
    void BackupStarted();
    void BackupFinished(bool ok);
    void ReportFinished(const QString& folder);

protected:
    void reject() override;
    void closeEvent(class QCloseEvent* e) override;
    bool eventFilter(QObject* watched, QEvent* e) override;
    // A ".sd" file dropped on the panel opens as the backup file.
    void dragEnterEvent(class QDragEnterEvent* e) override;
    void dropEvent(class QDropEvent* e) override;

private:
    CDiskDlg(std::unique_ptr<IPanelEngine> ownPort, IPanelEngine* engine, CSettingsStore& settings,
             QWidget* parent);
    void Build();
    void RebuildList();
    // Tells the main window the rows the list now shows: of a newly opened source, or of the
    // same source listed again.
    void MirrorRows(bool opened);
    void AfterOpen(bool ok, SourceChoice choice, const QString& what);
    void OnSelectionChanged();
    void OnItemChanged(QTreeWidgetItem* item, int column);
    void OnContextClick(const QPoint& pos);
    void OnFormatChanged();
    void OnVideoToggled(int channel);
    void UpdateChannelBoxes();
    void ApplyChannelChoice();
    void BrowseBackupFile();
    void ChooseFolder(bool backup);
    void OnRemovableChosen(int index);
    void OnLocalChosen(int index);
    void PollBackup();
    // Back on the window's thread once the report worker has ended.
    void FinishReport();
    void JoinReport();
    bool StartPlan(const BackupPlan& plan);
    // The source as the user opened it, for messages.
    QString SourceName() const;
    void Tell(const QString& text);
    bool Ask(const QString& text);
    // A source the user chose fails to load: the failure, and the offer of the salvage load.
    void OfferSalvage(const QString& failure);
    qint64 PickerSeconds(const QDateTimeEdit* picker) const;
    void SetPicker(QDateTimeEdit* picker, qint64 seconds);
    void SizeToMode();

    std::unique_ptr<IPanelEngine> m_ownPort;
    CSettingsStore& m_settings;
    std::unique_ptr<CBackupPanelModel> m_model;
    Prompt m_prompt;
    int m_mode = -1;
    qint64 m_dayBase = 0;
    bool m_syncing = false;      // check marks and selection are being matched
    bool m_startingRun = false;  // a backup is being prepared (the busy flag)
    QString m_lastFolder;        // where "Browse..." starts
    QString m_runPath;           // output of the running backup, for the message
    QString m_runSource;

    QRadioButton* m_removableChoice = nullptr;
    QRadioButton* m_fileChoice = nullptr;
    QRadioButton* m_localChoice = nullptr;
    QComboBox* m_removable = nullptr;
    QComboBox* m_local = nullptr;
    CLabel* m_deviceLabel = nullptr;
    QLineEdit* m_filePath = nullptr;
    QPushButton* m_browse = nullptr;
    QTreeWidget* m_list = nullptr;
    QWidget* m_backupArea = nullptr;
    CLabel* m_channelLabel = nullptr;
    std::array<QCheckBox*, 8> m_videoBox{};
    std::array<QCheckBox*, 8> m_audioBox{};
    QComboBox* m_format = nullptr;
    QComboBox* m_naming = nullptr;
    QDateTimeEdit* m_startPicker = nullptr;
    QDateTimeEdit* m_endPicker = nullptr;
    QLineEdit* m_backupPath = nullptr;
    QLineEdit* m_snapshotPath = nullptr;
    QPushButton* m_backupPathButton = nullptr;
    QPushButton* m_snapshotPathButton = nullptr;
    QProgressBar* m_progress = nullptr;
    CLabel* m_progressLabel = nullptr;
    QPushButton* m_searchButton = nullptr;
    QPushButton* m_backupButton = nullptr;
    QPushButton* m_reportButton = nullptr;
    QPushButton* m_cancelButton = nullptr;
    QTimer* m_poll = nullptr;

    // The report worker and what it hands back; the outcome is read only after it ended.
    // A QThread, not a bare thread: the text layout of the PDF starts timers, which need one.
    std::unique_ptr<QThread> m_reportThread;
    bool m_reportRunning = false;
    // Written by the report's worker, read by the window's timer; "Cancel" sets the flag.
    std::atomic<int> m_reportPercent{0};
    std::atomic<bool> m_reportCancel{false};
    QTimer* m_reportPoll = nullptr;
    bool m_closeAfterReport = false;  // the user closed the window while the report ran
    QString m_reportBase;
    struct ReportResult {
        bool cancelled = false;
        bool ok = false;
        std::uint64_t chunks = 0;
        std::string folder, error;
    } m_report;
};

}  // namespace vembra::ui

Q_DECLARE_METATYPE(vembra::ui::DiskRow)
