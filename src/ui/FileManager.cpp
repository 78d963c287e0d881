/*
 * CFileManager is a dialog over a CFileManagerModel built on the panel model. Choosing a drive
 * opens it as the card; the Backup button, or the automatic mode, starts a copy in the model. A
 * 250 ms timer runs from construction on, even while hidden. While the window is visible it passes
 * drive changes to the model and lets the model start automatic runs; it also notices when a run
 * ends, joins it and shows the final report. The Delete group plans which backups in the folder
 * lie before a cut-off day and removes them only after the user confirms.
 */
#include "ui/FileManager.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QDateTime>
#include <QFileInfo>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QTimer>
#include <QVBoxLayout>

#include "app/SettingsKeys.h"
#include "app/SettingsStore.h"
#include "controls/FolderDialog.h"
#include "platform/DeviceLists.h"
#include "storage/CivilTime.h"
#include "ui/Tr.h"

namespace vembra::ui {
namespace {

// Interval of Poll, which watches drives, shows progress and notices the end of a run.
constexpr int kPollMs = 250;
// Names listed in the confirmation text itself; the rest go into its details.
constexpr int kNamesInText = 12;

// The object name carries the numeric id and the accessible name the untranslated text, so a
// button can be found by either.
QPushButton* Button(QWidget* parent, int id, const char* text) {
    auto* b = new QPushButton(Tr(text), parent);
    b->setObjectName(QString::number(id));
    b->setAccessibleName(QString::fromLatin1(text));
    return b;
}

// Refills a drive box and keeps the previous choice by drive number; when that drive is gone, the
// box keeps whatever entry Qt selects after the refill.
void FillDrives(QComboBox* box, const std::vector<DeviceListEntry>& list) {
    const QVariant before = box->currentData();
    box->clear();
    for (const DeviceListEntry& e : list) box->addItem(QString::fromStdString(e.label), e.drive);
    const int again = box->findData(before);
    if (again >= 0) box->setCurrentIndex(again);
}

}  // namespace

// The folder comes from kBackFilePath, or DefaultBackupPath when that is empty; SetFolder hands it
// to the model before any backup can start.
CFileManager::CFileManager(CBackupPanelModel& panel, CSettingsStore& settings, QWidget* parent)
    : QDialog(parent),
      m_settings(settings),
      m_panel(panel),
      m_model(std::make_unique<CFileManagerModel>(panel)) {
    setWindowTitle(Tr("File Manager"));
    Build();
    std::string folder = m_settings.Read(cfg::kBackFilePath);
    if (folder.empty()) folder = DefaultBackupPath();
    SetFolder(QString::fromStdString(folder));
    m_timer = new QTimer(this);
    m_timer->setInterval(kPollMs);
    connect(m_timer, &QTimer::timeout, this, &CFileManager::Poll);
    m_timer->start();
}

CFileManager::~CFileManager() {
    m_timer->stop();
    m_model.reset();  // stops a running backup and waits for it
}

void CFileManager::Build() {
    auto* root = new QVBoxLayout(this);

    auto* device = new QGroupBox(Tr("Device"), this);
    auto* grid = new QGridLayout(device);
    m_removable = new QRadioButton(Tr("Removable Disk"), device);
    m_removable->setObjectName("1050");
    m_local = new QRadioButton(Tr("Local Disk"), device);
    m_local->setObjectName("1051");
    m_removableDrives = new QComboBox(device);
    m_removableDrives->setObjectName("1202");
    m_localDrives = new QComboBox(device);
    m_localDrives->setObjectName("1203");
    grid->addWidget(m_removable, 0, 0);
    grid->addWidget(m_removableDrives, 0, 1);
    grid->addWidget(m_local, 1, 0);
    grid->addWidget(m_localDrives, 1, 1);
    grid->setColumnStretch(1, 1);
    root->addWidget(device);

    auto* folderRow = new QHBoxLayout;
    m_folder = new QLineEdit(this);
    m_folder->setObjectName("1197");
    m_folder->setReadOnly(true);
    m_path = Button(this, 1102, "Path");
    folderRow->addWidget(new QLabel(Tr("Backup folder"), this));
    folderRow->addWidget(m_folder, 1);
    folderRow->addWidget(m_path);
    root->addLayout(folderRow);

    auto* runRow = new QHBoxLayout;
    m_backup = Button(this, 1201, "Backup");
    m_auto = Button(this, 1195, "Auto");
    m_stop = Button(this, 1196, "Stop");
    m_autoBox = new QCheckBox(Tr("Auto"), this);
    m_autoBox->setObjectName("1205");
    m_autoBox->setToolTip(Tr("Back up every card inserted while this window is open"));
    runRow->addWidget(m_backup);
    runRow->addWidget(m_auto);
    runRow->addWidget(m_stop);
    runRow->addWidget(m_autoBox);
    runRow->addStretch(1);
    root->addLayout(runRow);

    auto* progressRow = new QHBoxLayout;
    m_progress = new QProgressBar(this);
    m_progress->setRange(0, 100);
    m_status = new QLabel(this);
    m_status->setMinimumWidth(120);
    progressRow->addWidget(m_progress, 1);
    progressRow->addWidget(m_status);
    root->addLayout(progressRow);

    m_log = new QListWidget(this);
    m_log->setMinimumHeight(120);
    root->addWidget(m_log, 1);

    auto* deletion = new QGroupBox(Tr("Delete"), this);
    auto* dgrid = new QGridLayout(deletion);
    m_byDate = new QRadioButton(Tr("Delete Data Before"), deletion);
    m_byDays = new QRadioButton(Tr("Delete range"), deletion);
    // Thirty days back, matching the days box below, so both deletion choices start at the same
    // cut-off.
    m_date = new QDateEdit(QDate::currentDate().addDays(-30), deletion);
    m_date->setObjectName("1214");
    m_date->setCalendarPopup(true);
    m_date->setDisplayFormat("yyyy-MM-dd");
    m_days = new QSpinBox(deletion);
    m_days->setObjectName("1210");
    // A value of 0 makes the cut-off today's midnight.
    m_days->setRange(0, 36500);
    m_days->setValue(30);
    m_days->setSuffix(" " + Tr("days"));
    m_delete = Button(deletion, 1218, "Delete");
    dgrid->addWidget(m_byDate, 0, 0);
    dgrid->addWidget(m_date, 0, 1);
    dgrid->addWidget(m_byDays, 1, 0);
    dgrid->addWidget(m_days, 1, 1);
    dgrid->addWidget(m_delete, 0, 2, 2, 1);
    root->addWidget(deletion);

    // Set before the connections below, so building the window opens no card.
    m_local->setChecked(true);
    m_byDate->setChecked(true);
    connect(m_removable, &QRadioButton::toggled, this, [this](bool on) {
        if (on) OnDeviceChosen();
    });
    connect(m_local, &QRadioButton::toggled, this, [this](bool on) {
        if (on) OnDeviceChosen();
    });
    // activated fires only on a user's choice, not when FillDrives refills the box, so a device
    // refresh does not reopen a card.
    connect(m_removableDrives, &QComboBox::activated, this, [this] { OnDeviceChosen(); });
    connect(m_localDrives, &QComboBox::activated, this, [this] { OnDeviceChosen(); });
    connect(m_path, &QPushButton::clicked, this, &CFileManager::ChooseFolder);
    connect(m_backup, &QPushButton::clicked, this, [this] { RunBackup(); });
    connect(m_auto, &QPushButton::clicked, this, &CFileManager::OnAuto);
    connect(m_stop, &QPushButton::clicked, this, &CFileManager::OnStop);
    // clicked carries the new check state; ShowMode afterwards sets the box from the model's mode
    // again.
    connect(m_autoBox, &QCheckBox::clicked, this, [this](bool on) { on ? OnAuto() : OnStop(); });
    connect(m_delete, &QPushButton::clicked, this, [this] { DeleteOld(); });
    resize(560, 520);
}

void CFileManager::showEvent(QShowEvent* e) {
    QDialog::showEvent(e);
    // What is in the drives now is not "inserted while open".
    m_model->Rebase(CDriveTable::Instance().Drives());
    RefreshDevices();
    ShowMode();
    ShowReport();
}

void CFileManager::reject() {
    hide();  // closing hides: a running backup and the automatic mode go on
}

void CFileManager::RefreshDevices() {
    const DeviceLists lists = CurrentDeviceLists();
    FillDrives(m_removableDrives, lists.removable);
    FillDrives(m_localDrives, lists.local);
    // Only the box of the checked device kind can be used.
    m_removableDrives->setEnabled(m_removable->isChecked());
    m_localDrives->setEnabled(m_local->isChecked());
}

// Returns -1 when the box of the chosen kind is empty; otherwise the drive number that FillDrives
// stored as item data.
int CFileManager::ChosenDrive() const {
    const QComboBox* box = m_removable->isChecked() ? m_removableDrives : m_localDrives;
    return box->currentIndex() >= 0 ? box->currentData().toInt() : -1;
}

void CFileManager::OnDeviceChosen() {
    m_removableDrives->setEnabled(m_removable->isChecked());
    m_localDrives->setEnabled(m_local->isChecked());
    const int drive = ChosenDrive();
    // OpenCard runs only for a real drive; Backup becomes usable only when the opened card lists
    // rows and no run is busy.
    const bool rows = drive >= 0 && m_model->OpenCard(drive) && !m_panel.Rows().empty();
    m_backup->setEnabled(rows && !m_model->Busy());
}

void CFileManager::SetFolder(const QString& folder) {
    m_folder->setText(folder);
    m_model->SetFolder(folder.toStdString());
}

QString CFileManager::Folder() const {
    return m_folder->text();
}

// A cancelled dialog changes nothing; otherwise the folder goes to the model, to the settings for
// the next start, and out through FolderChanged.
void CFileManager::ChooseFolder() {
    CFolderDialog dlg(Tr("Path"), m_folder->text(), this, CFolderDialog::kReturnOnlyFsDirs);
    if (dlg.DoModal() != CFolderDialog::kOk) return;
    SetFolder(dlg.GetPath());
    m_settings.Write(cfg::kBackFilePath, dlg.GetPath().toStdString());
    emit FolderChanged(dlg.GetPath());
}

// m_running lets Poll notice the end of this run; a refused start reports the model's error text
// instead.
bool CFileManager::RunBackup() {
    const int drive = ChosenDrive();
    if (drive < 0) {
        Tell(Tr("Please choose a card"));
        return false;
    }
    if (!m_model->Backup(drive)) {
        Tell(Tr("Backup failed") + ": " + QString::fromStdString(m_model->Report().error));
        return false;
    }
    m_running = true;
    emit RunStarted();
    ShowMode();
    ShowReport();
    return true;
}

void CFileManager::OnAuto() {
    m_model->SetAutomatic();
    ShowMode();
}

void CFileManager::OnStop() {
    m_model->Stop();
    ShowMode();
}

// The Backup button is only disabled here; Poll re-enables it when a run ends, and so does a later
// device choice.
void CFileManager::ShowMode() {
    const FileManagerMode mode = m_model->Mode();
    m_auto->setEnabled(mode == FileManagerMode::Stopped);
    m_stop->setEnabled(mode != FileManagerMode::Stopped);
    m_autoBox->setChecked(mode != FileManagerMode::Stopped);
    m_path->setEnabled(!m_model->Busy());
    m_delete->setEnabled(!m_model->Busy());
    m_removable->setEnabled(!m_model->Busy());
    m_local->setEnabled(!m_model->Busy());
    if (m_model->Busy()) m_backup->setEnabled(false);
}

// Shows "Stop" only when the mode is stopped and nothing runs; otherwise it shows the model's
// status, translated.
QString CFileManager::StatusText() const {
    if (m_model->Mode() == FileManagerMode::Stopped && !m_model->Busy()) return Tr("Stop");
    return Tr(m_model->Status());
}

int CFileManager::ProgressValue() const {
    return m_progress->value();
}

// Rebuilds the whole log from the model's report on every call; an idle report leaves it empty
// after progress and status are set.
void CFileManager::ShowReport() {
    const FileManagerReport r = m_model->Report();
    m_progress->setValue(m_model->Progress());
    m_status->setText(StatusText());
    m_log->clear();
    if (r.state == RunState::Idle) return;
    if (!r.folder.empty())
        m_log->addItem(QString::fromStdString(r.source) + "  ->  " + QString::fromStdString(r.folder));
    for (const CheckedFile& f : r.files) {
        QString line = QFileInfo(QString::fromStdString(f.path)).fileName() + "  ";
        // A file not yet verified reads "waiting" only while the run goes on and no error is
        // recorded; after the run it counts as failed.
        if (f.ok)
            line += f.copied ? Tr("copied, verified") : Tr("already backed up, verified");
        else if (r.state == RunState::Running && f.error.empty())
            line += f.copied ? Tr("waiting") : Tr("already backed up");
        else
            line += Tr("FAILED") + ": " + QString::fromStdString(f.error);
        auto* item = new QListWidgetItem(line, m_log);
        // Only files with a recorded error are shown in red.
        if (!f.ok && !f.error.empty()) item->setForeground(Qt::red);
    }
    if (r.state == RunState::Completed) m_log->addItem(Tr("Every file checked against the card (SHA-256)"));
    if (r.state == RunState::Cancelled) m_log->addItem(Tr("Stopped"));
    if (r.state == RunState::Failed && !r.error.empty())
        m_log->addItem(Tr("Backup failed") + ": " + QString::fromStdString(r.error));
}

// Drive changes go to the model first, so the model's Poll can already start an automatic run for
// a card that just came in.
void CFileManager::Poll() {
    // Cards are watched for while the window is open; a running backup goes on when it hides.
    if (isVisible()) m_model->OnDrivesChanged(CDriveTable::Instance().Drives());
    // A true return is taken as a run that started, so the end check below will watch it.
    if (isVisible() && m_model->Poll()) {
        m_running = true;
        emit RunStarted();
    }
    // The end of a run is seen once: Wait joins it, the final report is shown, and RunFinished is
    // true only for a Completed run. The early return skips the progress update below.
    if (m_running && !m_model->Busy()) {
        m_running = false;
        m_model->Wait();
        ShowMode();
        ShowReport();
        // The button follows whether the panel lists rows, not whether the checked device has a
        // drive chosen.
        m_backup->setEnabled(!m_panel.Rows().empty());
        emit RunFinished(m_model->Report().state == RunState::Completed);
        return;
    }
    if (isVisible()) {
        m_progress->setValue(m_model->Progress());
        m_status->setText(StatusText());
        if (m_running) ShowReport();
        ShowMode();
    }
}

// Midnight UTC of the picked day, or of today minus the days value; a day UtcSeconds cannot
// convert gives 0, before which no backup lies.
qint64 CFileManager::CutOff() const {
    const QDate day = m_byDate->isChecked() ? m_date->date() : QDate::currentDate().addDays(-m_days->value());
    return UtcSeconds(day.year(), day.month(), day.day(), 0, 0, 0).value_or(0);
}

// Returns the number of files removed; it is 0 while a run is busy, when nothing lies before the
// cut-off, or when the user declines.
int CFileManager::DeleteOld() {
    if (m_model->Busy()) return 0;
    const qint64 cutOff = CutOff();
    const std::string folder = m_folder->text().toStdString();
    const DeletionPlan plan = PlanDeletion(folder, cutOff);
    const QString date = QString::fromStdString(FormatUtc(cutOff, "%Y-%m-%d"));
    if (plan.files.empty()) {
        Tell(Tr("No backup file before") + " " + date);
        return 0;
    }
    QString question = Tr("Will delete the backup file that defore ") + date + " (" +
                       QString::number(plan.files.size()) + "):";
    // Every name goes into the question; Ask decides how many stay in the visible text.
    for (const std::string& f : plan.files) question += "\n" + QString::fromStdString(f);
    if (!Ask(question)) return 0;
    const auto removed = DeleteBackups(folder, plan);
    m_log->clear();
    for (const std::string& f : removed) m_log->addItem(Tr("Deleted") + ": " + QString::fromStdString(f));
    // The difference is the number of planned files that DeleteBackups did not remove.
    if (removed.size() != plan.files.size())
        m_log->addItem(Tr("Not deleted") + ": " + QString::number(plan.files.size() - removed.size()));
    return static_cast<int>(removed.size());
}

// A set m_tell hook replaces the message box, so no dialog blocks.
void CFileManager::Tell(const QString& text) {
    if (m_tell) {
        m_tell(text);
        return;
    }
    QMessageBox::information(this, windowTitle(), text);
}

bool CFileManager::Ask(const QString& text) {
    if (m_ask) return m_ask(text);
    QMessageBox box(QMessageBox::Question, windowTitle(), text.section('\n', 0, kNamesInText),
                    QMessageBox::Ok | QMessageBox::Cancel, this);
    if (text.count('\n') > kNamesInText) box.setDetailedText(text.section('\n', 1));
    return box.exec() == QMessageBox::Ok;
}

}  // namespace vembra::ui
