/*
 * Runs the card format and restore tool from a dialog. Start checks the settings and the chosen
 * card, builds a cardprep::CFormatTool with callbacks, and runs its Prepare on the window's thread
 * so its questions can be asked there; only then does Run go to a worker thread. The worker
 * reports progress through an atomic value and notices through a locked vector. A 100 ms timer
 * moves both into the bar and the plan text, and calls Finish once the worker has set its done
 * flag. A close asked for during a run is held until Finish, and the same window offers the
 * language choice and shows the build's version.
 */
#include "ui/FormatDlg.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDesktopServices>
#include <QGridLayout>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>
#include <QUrl>
#include <QVBoxLayout>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string_view>

#include "app/Language.h"
#include "app/SettingsKeys.h"
#include "app/SettingsStore.h"
#include "controls/Skin.h"
#include "recorder/CardLogin.h"
#include "ui/CardChooser.h"
#include "ui/ConfirmDlg.h"
#include "ui/Tr.h"

namespace vembra::ui {
namespace {

// How often the bar and the list follow the worker.
constexpr int kProgressTimerMs = 100;

// The tool's texts begin with a text of the language files; what follows (the device, its
// size, the reason) is shown as it is.
QString ToolText(const std::string& text) {
    // Matched as prefixes in this order, and the first match wins. Only the known head is
    // translated, and the rest, such as a device or a reason, is appended unchanged. A text with
    // no known head is translated whole.
    static constexpr std::string_view kKnown[] = {
        cardprep::kFormatQuestion,      cardprep::kRestoreQuestion,
        cardprep::kFixedDiskQuestion,   cardprep::kFixedHd,
        cardprep::kPlayerPathSame,      cardprep::kNoWriteAccess,
        cardprep::kTooLowSpace,         cardprep::kReinsert,
        cardprep::kFormatFinished,      cardprep::kRestoreCompleted,
        cardprep::kForceFormat,         cardprep::kNothingWritten,
        recorder::kLoginRefusedMessage, "Cannot Create Directory: ",
    };
    for (const std::string_view known : kKnown)
        if (text.compare(0, known.size(), known) == 0)
            return Tr(known) + QString::fromStdString(text.substr(known.size()));
    return Tr(text);
}

}  // namespace

QString VersionText(const char* buildDate, const char* version) {
    static constexpr const char* kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                              "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    char month[4] = {};
    int day = 0, year = 0;
    QString date;
    // Reads the compiler's build-date form: a three-letter month, then the day, then the year;
    // month holds the three letters and the terminator. A known month gives year-month-day with a
    // two-digit month and day, so the third month with day 5 prints as the year followed by
    // -03-05. If the parse fails or the month is unknown, date stays empty and only " V" and the
    // version remain.
    if (std::sscanf(buildDate, "%3s %d %d", month, &day, &year) == 3) {
        for (int m = 0; m < 12; ++m) {
            if (std::strcmp(month, kMonths[m]) != 0) continue;
            char text[32];
            std::snprintf(text, sizeof text, "%d-%02d-%02d", year, m + 1, day);
            date = text;
        }
    }
    return date + " V" + version;
}

CFormatDlg::CFormatDlg(CSettingsStore& settings, QWidget* parent, bool diskSelection)
    : CVxSkinDialog(parent), m_settings(settings), m_diskSelection(diskSelection) {
    // In the default prompt, a plain message returns true; a question shows Yes and No with No as
    // the default, so pressing Enter declines.
    m_prompt = [this](const QString& text, bool question) {
        if (!question) {
            QMessageBox::information(this, windowTitle(), text);
            return true;
        }
        QMessageBox box(QMessageBox::Warning, windowTitle(), text, QMessageBox::Yes | QMessageBox::No, this);
        box.setDefaultButton(QMessageBox::No);
        return box.exec() == QMessageBox::Yes;
    };
    setObjectName("FormatDlg");
    // EnableControls reads the chooser, so it must follow Build.
    Build();
    EnableControls(true);
}

CFormatDlg::~CFormatDlg() {
    // The worker writes into this object: it must end first, whatever it is doing.
    if (m_worker.joinable()) m_worker.join();
}

QString CFormatDlg::Title() const {
    return m_diskSelection ? Tr("Please selected valid Disk") : Tr("Format Tool Dialog");
}

void CFormatDlg::Build() {
    setWindowTitle(Title());
    setAutoFillBackground(true);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, skin::kPanel);
    setPalette(pal);
    auto* root = new QVBoxLayout(this);
    root->setContentsMargins(14, 12, 14, 12);
    root->setSpacing(8);

    m_chooser = new CCardChooser(this);
    root->addWidget(m_chooser);
    // Losing the card disables both buttons at once. Choosing one enables them again only while no
    // run is busy, and Restore only when it is allowed.
    connect(m_chooser, &CCardChooser::ChoiceCleared, this, [this] {
        m_formatButton->setEnabled(false);
        m_restoreButton->setEnabled(false);
    });
    connect(m_chooser, &CCardChooser::CardChosen, this, [this] {
        if (Running()) return;
        m_formatButton->setEnabled(true);
        m_restoreButton->setEnabled(m_restoreAllowed);
    });

    auto* options = new QHBoxLayout();
    m_fat32 = new QCheckBox(Tr("Format FAT32 Data"), this);
    m_fat32->setChecked(true);
    // Checked by default but shown only when the setting is non-zero, so a hidden box still asks
    // for FAT32.
    m_fat32->setVisible(m_settings.Read(cfg::kShowFormatFat32) != 0);
    m_dryRun = new QCheckBox(Tr("Dry run: only list what would be written"), this);
    options->addWidget(m_fat32);
    options->addWidget(m_dryRun);
    options->addStretch(1);
    root->addLayout(options);

    m_note = new QLabel(Tr("Player after formatting will be copied to SD."), this);
    m_note->setStyleSheet("color: #ff4b3e; font-weight: bold;");
    root->addWidget(m_note);

    m_status = new QLabel(this);
    m_status->setObjectName("Status");
    root->addWidget(m_status);

    m_progress = new QProgressBar(this);
    m_progress->setRange(0, 100);
    m_progress->setValue(0);
    root->addWidget(m_progress);

    m_plan = new QPlainTextEdit(this);
    m_plan->setReadOnly(true);
    m_plan->setMinimumHeight(140);
    m_plan->hide();  // shown once the tool reports something
    root->addWidget(m_plan, 1);

    auto* buttons = new QHBoxLayout();
    m_formatButton = new QPushButton(Tr("Format"), this);
    m_restoreButton = new QPushButton(Tr("Restore"), this);
    m_closeButton = new QPushButton(Tr("Close"), this);
    buttons->addWidget(m_formatButton);
    buttons->addWidget(m_restoreButton);
    buttons->addStretch(1);
    buttons->addWidget(m_closeButton);
    root->addLayout(buttons);
    connect(m_formatButton, &QPushButton::clicked, this, [this] { OnFormat(); });
    connect(m_restoreButton, &QPushButton::clicked, this, [this] { OnRestore(); });
    // QDialog::reject goes through done, so closing this way is held back while a card is being
    // written.
    connect(m_closeButton, &QPushButton::clicked, this, &QDialog::reject);

    auto* about = new QGridLayout();
    about->addWidget(new QLabel(Tr("Language Setting"), this), 0, 0);
    m_language = new QComboBox(this);
    const auto entries = CLanguages::Instance().ChooserEntries();
    for (const LanguageChoice& e : entries) {
        m_language->addItem(QString::fromUtf8(e.nativeName.data(), static_cast<int>(e.nativeName.size())),
                            e.row);
        // Each item keeps its language row as data; the item matching the saved choice becomes
        // current.
        if (e.row == m_settings.SelectedLanguage()) m_language->setCurrentIndex(m_language->count() - 1);
    }
    // activated fires only on a user's choice, not on the setCurrentIndex calls above.
    connect(m_language, qOverload<int>(&QComboBox::activated), this, &CFormatDlg::OnLanguageChosen);
    about->addWidget(m_language, 0, 1);
    about->addWidget(new QLabel(Tr("Current Version"), this), 1, 0);
    // Uses the date this file was compiled and the build's version macro.
    m_version = new QLabel(VersionText(__DATE__, VEMBRA_VERSION), this);
    m_version->setObjectName("CurrentVersion");
    about->addWidget(m_version, 1, 1);
    about->setColumnStretch(1, 1);
    root->addLayout(about);

    // Started only by Start, and it is also what leads to Finish.
    m_timer = new QTimer(this);
    m_timer->setInterval(kProgressTimerMs);
    connect(m_timer, &QTimer::timeout, this, &CFormatDlg::OnTimer);
    setMinimumWidth(520);
}

QString CFormatDlg::VersionShown() const {
    return m_version->text();
}

void CFormatDlg::SetRestoreAllowed(bool allowed) {
    m_restoreAllowed = allowed;
    // Restore needs permission, an idle tool and a chosen card.
    m_restoreButton->setEnabled(allowed && !Running() && m_chooser->Chosen().has_value());
}

void CFormatDlg::EnableControls(bool on) {
    // Read before the chooser is disabled; turning the controls on again enables the buttons only
    // if a card is still chosen.
    const bool chosen = m_chooser->Chosen().has_value();
    m_chooser->setEnabled(on);
    m_fat32->setEnabled(on);
    m_dryRun->setEnabled(on);
    m_language->setEnabled(on);
    m_formatButton->setEnabled(on && chosen);
    m_restoreButton->setEnabled(on && chosen && m_restoreAllowed);
}

void CFormatDlg::Tell(const QString& text) {
    m_prompt(text, false);
}

bool CFormatDlg::Ask(const QString& text) {
    return m_prompt(text, true);
}

bool CFormatDlg::OnFormat() {
    return Start(cardprep::FormatJob::Format);
}

bool CFormatDlg::OnRestore() {
    return Start(cardprep::FormatJob::Restore);
}

bool CFormatDlg::Start(cardprep::FormatJob job) {
    if (Running()) return false;
    // A read-only setting of exactly 1 stops both jobs before any tool is built.
    if (m_settings.Read(cfg::kReadOnly) == 1) {
        Tell(
            Tr("The player is set to read only (\"ReadOnly\" is 1 in its settings): it formats and restores "
               "no card."));
        return false;
    }
    const auto chosen = m_chooser->Chosen();
    if (!chosen) {
        Tell(Tr("Please Select a Device"));
        return false;
    }

    cardprep::FormatOptions options;
    options.fat32 = m_fat32->isChecked();
    options.dryRun = m_dryRun->isChecked();
    // Picked from the list by the user; the tool still asks a second time for a fixed disk.
    options.fixedDiskNamed = true;
    std::error_code ec;
    // The player files are looked for beside the running program's own path; on error, ec is set
    // and the path comes back empty.
    const auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    cardprep::FindPlayerFiles(exe.parent_path(), options.playerFiles, options.languageDir);

    // The callbacks run on this thread during Prepare; on the worker only progress and notices
    // arrive, and those touch nothing but the shared fields.
    auto loginAsked = std::make_shared<bool>(false);
    m_lastQuestion.clear();
    cardprep::FormatCallbacks callbacks;
    callbacks.progress = [this](int percent) { m_progressValue.store(percent); };
    callbacks.notice = [this](const std::string& text) {
        std::lock_guard lock(m_noticeLock);
        m_notices.push_back(text);
    };
    callbacks.confirm = [this](cardprep::ConfirmKind, const std::string& question) {
        // Only this window's thread may ask; a question from the worker is a No.
        if (std::this_thread::get_id() != m_windowThread) return false;
        // The last question asked, once translated, also becomes the window title during the run.
        m_lastQuestion = ToolText(question);
        return Ask(m_lastQuestion);
    };
    callbacks.login = [this, loginAsked](const recorder::CConfigSector& sector) {
        *loginAsked = true;
        return RunCardLoginCheck(sector, this, [this](const QString& text) { Tell(text); });
    };
    m_tool = std::make_unique<cardprep::CFormatTool>(chosen->entry.path, options, callbacks);
    {
        std::lock_guard lock(m_noticeLock);
        // Notices left from an earlier run are dropped before the checks add new ones.
        m_notices.clear();
    }
    m_plan->clear();
    m_plan->hide();

    const cardprep::FormatResult ready = m_tool->Prepare(job);
    OnTimer();  // what the checks reported
    if (ready.outcome != cardprep::FormatOutcome::Done) {
        // After a failed Prepare no tool is kept and no worker starts.
        m_tool.reset();
        // A "No" ends it quietly; a refused login has told the user already.
        const bool told = ready.outcome == cardprep::FormatOutcome::Cancelled ||
                          (*loginAsked && ready.message == recorder::kLoginRefusedMessage);
        if (!told) Tell(ToolText(ready.message));
        return false;
    }

    // The question answered is the title while the card is written.
    if (!m_lastQuestion.isEmpty()) setWindowTitle(m_lastQuestion);
    EnableControls(false);
    m_runDry = options.dryRun;
    m_runDevice = QString::fromStdString(chosen->entry.path);
    // Each device really written is added to the list; dry runs are not.
    if (!m_runDry) m_written << m_runDevice;
    m_progressValue.store(0);
    m_progress->setValue(0);
    // Reset before the thread starts, so the timer cannot see the last run's done flag.
    m_workerDone.store(false);
    m_worker = std::thread([this, job] {
        // m_result is written before the flag is stored, and Finish reads the result only after
        // the join.
        m_result = m_tool->Run(job);
        m_workerDone.store(true);
    });
    m_status->setText(m_runDry ? Tr("Dry run: listing what would be written...")
                               : Tr("Writing") + " " + m_runDevice + ". " + Tr("Do not remove the card."));
    m_timer->start();
    return true;
}

void CFormatDlg::OnTimer() {
    m_progress->setValue(m_progressValue.load());
    std::vector<std::string> notices;
    {
        std::lock_guard lock(m_noticeLock);
        // Swapping under the lock holds it only for the swap; the widgets are filled outside it.
        notices.swap(m_notices);
    }
    for (const auto& n : notices) m_plan->appendPlainText(QString::fromStdString(n));
    // The plan appears with the first notice, and the window grows to fit it.
    if (!notices.empty() && !m_plan->isVisible()) {
        m_plan->show();
        adjustSize();
    }
    // Only a started worker that has stored its done flag is finished.
    if (m_worker.joinable() && m_workerDone.load()) Finish();
}

void CFormatDlg::Finish() {
    // Stopped first, so no later tick reaches here again while the message below is shown.
    m_timer->stop();
    // The done flag is already set, so the join only waits for the thread to end.
    m_worker.join();
    m_progress->setValue(m_progressValue.load());
    // Copied before the tool is released.
    const cardprep::FormatResult result = m_result;
    m_tool.reset();
    const bool ok = result.outcome == cardprep::FormatOutcome::Done;
    // A written card must be inserted again before it is chosen again.
    if (ok && !m_runDry) m_chooser->Clear();
    setWindowTitle(Title());
    m_status->clear();
    // With the chooser just cleared, this leaves Format and Restore off; the lines below turn them
    // on again.
    EnableControls(true);
    if (ok && !m_runDry) {
        // Both buttons are ready again, as after any run; with nothing chosen they say so.
        m_formatButton->setEnabled(true);
        m_restoreButton->setEnabled(m_restoreAllowed);
    }
    // A successful dry run reports that nothing was written instead of showing the tool's message.
    QString text = ok && m_runDry ? Tr("Dry run: nothing was written") : ToolText(result.message);
    if (ok && result.playerCopied) {
        text += "\n" + Tr("The player was copied to") + " " +
                QString::fromStdString(result.playerFolder.string());
        // On the offscreen platform the folder is not opened.
        if (QGuiApplication::platformName() != "offscreen")
            QDesktopServices::openUrl(
                QUrl::fromLocalFile(QString::fromStdString(result.playerFolder.string())));
    }
    Tell(text);
    emit RunFinished(ok);
    // A close asked for during the run happens now, with Accepted whatever result was first asked
    // for.
    if (m_closeWhenDone) CVxSkinDialog::done(QDialog::Accepted);
}

void CFormatDlg::OnLanguageChosen(int index) {
    const int row = m_language->itemData(index).toInt();
    // Choosing the current language again changes nothing and shows no message.
    if (row == m_settings.SelectedLanguage()) return;
    m_settings.SetSelectedLanguage(row);
    Tell(Tr("After change language settings please restart program"));
}

void CFormatDlg::done(int result) {
    if (Running()) {
        // Stopping half-way would leave a card that is neither; it ends, then the window closes.
        m_closeWhenDone = true;
        setWindowTitle(Tr("Please wait: the card is still being written"));
        return;
    }
    CVxSkinDialog::done(result);
}

}  // namespace vembra::ui
