#pragma once
// CFormatDlg: the format tool. "Format" prepares the chosen card for the recorder, "Restore"
// gives it back to an ordinary file system; both run CFormatTool, which holds every rule
// (safety refusals, card id, login, what is written where). This window only asks: its
// thread runs the tool's checks and questions (Prepare), a worker thread the writes (Run).
// The worker's progress value is copied to the bar by a timer, and so are its notices
// (with "Dry run" checked: the list of writes that would be made) to the list below it.
//
// The window also chooses the interface language for the next start and shows the version.
//
// Closing the window while a run goes on does not stop it (a half-written card is worse than
// a wait): the window says so, waits for the worker, and closes when it has ended.
#include <QString>
#include <QStringList>
#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "cardprep/FormatTool.h"
#include "controls/VxSkinDialog.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;
class QTimer;

namespace vembra {
class CSettingsStore;
}

namespace vembra::ui {

class CCardChooser;

// "Current Version": a compiler build date ("Jul 15 2016") as 2016-07-15, then " V" and the
// version.
QString VersionText(const char* buildDate, const char* version);

class CFormatDlg : public CVxSkinDialog {
    Q_OBJECT
public:
    // Messages and yes/no questions to the user (tests replace them); question: returns yes.
    using Prompt = std::function<bool(const QString& text, bool question)>;

    // diskSelection: opened to make the user choose a card ("Please selected valid Disk").
    explicit CFormatDlg(CSettingsStore& settings, QWidget* parent = nullptr, bool diskSelection = false);
    ~CFormatDlg() override;

    void SetPrompt(Prompt prompt) { m_prompt = std::move(prompt); }
    // The main window may switch "Restore" off.
    void SetRestoreAllowed(bool allowed);

    // The two buttons: true when the work started (on a worker; Running() until it ends).
    bool OnFormat();
    bool OnRestore();
    bool Running() const { return m_worker.joinable(); }
    // Devices and images written by the runs so far (not dry runs).
    const QStringList& WrittenDevices() const { return m_written; }

    // ---- Controls, for the main window and tests
    CCardChooser* Chooser() const { return m_chooser; }
    QPushButton* FormatButton() const { return m_formatButton; }
    QPushButton* RestoreButton() const { return m_restoreButton; }
    QCheckBox* Fat32Box() const { return m_fat32; }
    QCheckBox* DryRunBox() const { return m_dryRun; }
    QProgressBar* ProgressBar() const { return m_progress; }
    QPlainTextEdit* PlanView() const { return m_plan; }
    QComboBox* LanguageBox() const { return m_language; }
    QString VersionShown() const;

signals:
    // A run ended (its message already shown); ok: it did its work.
    void RunFinished(bool ok);

public:
    void done(int result) override;

private:
    void Build();
    bool Start(cardprep::FormatJob job);
    void OnTimer();
    void Finish();
    void EnableControls(bool on);
    void OnLanguageChosen(int index);
    void Tell(const QString& text);
    bool Ask(const QString& text);
    QString Title() const;

    CSettingsStore& m_settings;
    Prompt m_prompt;
    bool m_diskSelection = false;
    bool m_restoreAllowed = true;
    bool m_closeWhenDone = false;
    bool m_runDry = false;
    QString m_runDevice;
    QString m_lastQuestion;  // the last question the tool asked (Yes makes it the title)
    const std::thread::id m_windowThread = std::this_thread::get_id();
    QStringList m_written;

    std::unique_ptr<cardprep::CFormatTool> m_tool;
    std::thread m_worker;
    // --- Written by the worker, read by the window's timer.
    std::atomic<int> m_progressValue{0};
    std::atomic<bool> m_workerDone{false};
    cardprep::FormatResult m_result;  // complete once m_workerDone is set
    // --- m_noticeLock guards m_notices (the worker appends, the timer takes them).
    std::mutex m_noticeLock;
    std::vector<std::string> m_notices;

    CCardChooser* m_chooser = nullptr;
    QCheckBox* m_fat32 = nullptr;
    QCheckBox* m_dryRun = nullptr;
    QLabel* m_note = nullptr;
    QLabel* m_status = nullptr;  // what a run is doing
    QProgressBar* m_progress = nullptr;
    QPlainTextEdit* m_plan = nullptr;
    QPushButton* m_formatButton = nullptr;
    QPushButton* m_restoreButton = nullptr;
    QPushButton* m_closeButton = nullptr;
    QComboBox* m_language = nullptr;
    QLabel* m_version = nullptr;
    QTimer* m_timer = nullptr;
};

}  // namespace vembra::ui
