// The main window: sources opened through the source and backup panel, the record and
// recorder-settings lists, the password check, backups started from the window, card arrival
// and removal, dropped files and the command line.
#include <QComboBox>
#include <QFileInfo>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>
#include <QTreeWidget>

#include "app/Language.h"
#include "app/SettingsStore.h"
#include "controls/VxSkinButton.h"
#include "controls/VxSkinSldButton.h"
#include "engine/IbpApi.h"
#include "recorder/ConfigDevice.h"
#include "recorder/TimeZoneTable.h"
#include "storage/DriveTable.h"
#include "storage/RecordList.h"
#include "ui/ConfirmDlg.h"
#include "ui/DeviceWatcher.h"
#include "ui/DiskDlg.h"
#include "ui/MainDlg.h"
#include "ui/Tr.h"

namespace vembra::ui {
namespace {

QString Suffix(const QString& path) {
    return QFileInfo(path).suffix().toLower();
}

}  // namespace

void CMainDlg::CreateSourcePanel() {
    m_panel = new CDiskDlg(*m_engine, m_settings, this);
    m_panel->SetDayBase(m_dayBase);
    connect(m_panel, &CDiskDlg::SourceOpened, this, &CMainDlg::OnSourceOpened);
    connect(m_panel, &CDiskDlg::RowsChanged, this, &CMainDlg::OnRowsChanged);
    connect(m_panel, &CDiskDlg::SourceClosed, this, &CMainDlg::OnSourceClosed);
    connect(m_panel, &CDiskDlg::PlayRowRequested, this, [this](int row) {
        if (PlayRowAt(row)) m_panel->hide();
    });
    connect(m_panel, &CDiskDlg::StopPlaybackRequested, this, [this] {
        // The copy reads through the engine: playback stops, and goes on where it stood once
        // the copy is over.
        m_resumeRow = m_playing ? CurrentRow() : -1;
        m_resumeTime = m_playing ? IbpTimeOfChannel(m_engine, 0) : 0;
        m_resumePaused = m_paused;
        OnStop();
    });
    connect(m_panel, &CDiskDlg::BackupStarted, this, [this] { SetBackupRunning(true); });
    connect(m_panel, &CDiskDlg::BackupFinished, this, [this] {
        SetBackupRunning(false);
        if (m_resumeRow >= 0) QTimer::singleShot(0, this, &CMainDlg::ResumeAfterBackup);
    });
    // Cards coming and going: the panel's device lists and the window's AutoPlay.
    m_watcher = new CDeviceWatcher(this);
    m_panel->WatchDevices(*m_watcher);
    connect(m_watcher, &CDeviceWatcher::DeviceChanged, this, &CMainDlg::OnDeviceChange);
    m_watcher->Start();  // without device events the lists refresh when the panel asks
}

bool CMainDlg::OpenSourcePath(const QString& path) {
    if (path.isEmpty() || !m_panel) return false;
    const QString ext = Suffix(path);
    if (ext != "sd" && ext != "ts" && ext != "idx") {
        // Anything else is taken for a card image (or a card's block device).
        return OpenCardImage(path);
    }
    if (!QFileInfo(path).isFile()) {
        ShowMessage(Tr("Cannot open") + " \"" + path + "\": " + Tr("no such file"));
        return false;
    }
    // A ".sd" is the panel's backup file; stream and index files open as a local source.
    const bool ok = path.endsWith(".sd") ? m_panel->OpenBackupFile(path) : m_panel->OpenPath(path);
    if (!ok) {
        const std::string detail = m_panel->Model().OpenError();
        return OfferSalvage(Tr("Cannot open") + " \"" + path + "\"" +
                            (detail.empty() ? QString() : ": " + QString::fromStdString(detail)));
    }
    if (m_rows.empty()) return OfferSalvage(Tr("No recordings on") + " \"" + path + "\"");
    return true;
}

bool CMainDlg::OfferSalvage(const QString& failure) {
    const QString offer = Tr("Try to recover recordings");
    bool recover = false;
    if (m_questions) {
        recover = m_questions(failure + "\n" + offer + "?");
    } else if (m_messages) {
        // Scripted without anyone to answer: the failure alone.
        m_messages(failure);
        return false;
    } else {
        QMessageBox box(QMessageBox::Warning, windowTitle(), failure, QMessageBox::Close, this);
        const QAbstractButton* button = box.addButton(offer, QMessageBox::AcceptRole);
        box.exec();
        recover = box.clickedButton() == button;
    }
    if (!recover) return false;
    if (!m_panel->OpenSalvaged() || m_rows.empty()) {
        ShowMessage(Tr("No recordings found"));
        return false;
    }
    return true;
}

bool CMainDlg::OpenCardImage(const QString& path) {
    if (!m_panel) return false;
    if (!QFileInfo::exists(path)) {
        ShowMessage(Tr("Cannot open") + " \"" + path + "\": " + Tr("no such file"));
        return false;
    }
    const int drive = CDriveTable::Instance().Attach(QFileInfo(path).absoluteFilePath().toStdString());
    if (drive < 0) {
        ShowMessage(Tr("Cannot open") + " \"" + path + "\": " + Tr("every drive number is taken"));
        return false;
    }
    m_panel->RefreshDevices();  // the image joins the local list, where the panel selects it
    if (!m_panel->OpenCard(drive) || m_rows.empty()) {
        const std::string detail = m_panel->Model().OpenError();
        if (!OfferSalvage(Tr("Cannot open") + " \"" + path + "\"" +
                          (detail.empty() ? QString() : ": " + QString::fromStdString(detail))))
            return false;
    }
    m_sourcePath = path;
    return true;
}

void CMainDlg::MirrorPanelRows(const QList<DiskRow>& rows) {
    m_rows.clear();
    m_rows.reserve(static_cast<std::size_t>(rows.size()));
    for (const DiskRow& d : rows) {
        PlayRow r;
        r.entry = d.entry;
        r.start = d.startOffset;
        r.end = d.endOffset;
        r.indexTime = d.startOffset;
        r.eventCode = d.eventCode;
        r.eventName = d.eventName.toStdString();
        m_rows.push_back(std::move(r));
    }
    m_selectedRow = -1;
    FillRecordList();
}

void CMainDlg::OnRowsChanged(const QList<DiskRow>& rows) {
    // The same source, listed again: what plays goes on, and its row is found again.
    MirrorPanelRows(rows);
    InstrumentsOnRows();
    if (const int row = CurrentRow(); row >= 0) SelectRow(row, false);
}

void CMainDlg::OnSourceOpened(const QString& address, const QList<DiskRow>& rows) {
    ResetToStopped(false);  // opening a source stopped the engine already
    MirrorPanelRows(rows);
    m_address = address.toStdString();
    const int kind = m_panel->Model().Kind();
    m_cardDrive = m_panel->Model().CardDrive();
    const auto drive = CDriveTable::Instance().Drive(m_cardDrive);
    m_sourcePath = kind == kSourceCard && drive ? QString::fromStdString(drive->path) : address;
    m_cardPath = kind == kSourceCard && drive ? drive->path : std::string();
    // The recorder's settings come from the card's configuration sector; backup files carry
    // none, and then the defaults hold (no password).
    ReadRecorderSettings(kind == kSourceCard ? m_cardDrive : -1);
    m_passwordPassed = false;
    ApplyTimeZone();
    FillRecordList();
    FillSettingsList();
    InstrumentsOnRows();
    FitLayoutToRecording(m_panel->Model().RecordingChannels());
    // A salvaged list says so wherever the source is named.
    m_sourceText->setText(QFileInfo(m_sourcePath).fileName() + "  (" + QString::number(m_rows.size()) + " " +
                          Tr("records") + (m_panel->Model().Salvaged() ? ", " + Tr("salvaged") : QString()) +
                          ")");
    if (!m_rows.empty()) m_passwordPassed = PasswordCheck();
    if (kind != kSourceCard) LookUpTripLog(m_sourcePath);
}

void CMainDlg::OnSourceClosed() {
    ResetToStopped(false);
    m_rows.clear();
    m_selectedRow = -1;
    m_recordList->clear();
    m_address.clear();
    m_sourcePath.clear();
    m_cardDrive = -1;
    m_cardPath.clear();
    m_passwordPassed = false;
    m_sourceText->clear();
}

void CMainDlg::ReadRecorderSettings(int drive) {
    const recorder::CTimeZoneTable zones = recorder::CTimeZoneTable::FromSystem();
    m_sectorValid = false;
    if (drive >= 0) {
        recorder::CCardConfigDevice device(drive);
        const recorder::SectorReadResult r = recorder::ReadConfigSector(device, zones);
        m_sector = r.sector;
        m_sectorValid = r.valid;
    } else {
        m_sector = recorder::CConfigSector::Defaults(kFallbackCardId, zones);
    }
}

void CMainDlg::FillRecordList() {
    m_recordList->clear();
    for (const PlayRow& r : m_rows) {
        const auto cols = PlayRowColumns(r, m_dayBase, m_zoneOffset);
        auto* item = new QTreeWidgetItem({QString::fromStdString(cols[0]), QString::fromStdString(cols[1]),
                                          QString::fromStdString(cols[2])});
        if (r.eventCode != kEventRecordStart) {
            item->setForeground(0, QColor(255, 170, 60));
            item->setToolTip(0, QString::fromStdString(Translate(r.eventName)));
        }
        m_recordList->addTopLevelItem(item);
    }
}

void CMainDlg::FillSettingsList() {
    m_settingsList->clear();
    auto add = [&](const char* name, const QString& value) {
        m_settingsList->addTopLevelItem(new QTreeWidgetItem({Tr(name), value}));
    };
    const QString none = "-";
    const bool have = m_sectorValid;
    static const char* const kFormats[] = {"D1", "CIF"};
    static const char* const kQualities[] = {"High", "Normal", "Low"};
    static const char* const kCarTypes[] = {"Car", "Truck", "Motorcycle"};
    const int format = m_sector.Int(recorder::sec::kVideoFormat);
    const int quality = m_sector.Int(recorder::sec::kVideoQuality);
    const int rate = m_sector.Int(recorder::sec::kFrontFrameRate);
    add("Video Format", have && format >= 0 && format < 2 ? Tr(kFormats[format])
                        : have                            ? QString::number(format)
                                                          : none);
    // Sound recording and the G-sensor level live in the card's setting files.
    const CardFileTexts files = CardFiles();
    add("Audio Recording", files.audio.isEmpty() ? none : files.audio);
    add("G-sensor Sensitivity", files.gsensor.isEmpty() ? none : files.gsensor);
    const int carType = m_settings.Read(cfg::kCarType);
    add("Car Type", carType >= 0 && carType < 3 ? Tr(kCarTypes[carType]) : QString::number(carType));
    add("Video Frame Rate", have ? QString::number(rate) : none);
    add("Video Quality", have && quality >= 0 && quality < 3 ? Tr(kQualities[quality]) : none);
}

bool CMainDlg::PasswordCheck() {
    return RunCardLoginCheck(m_sector, this, [this](const QString& text) { ShowMessage(text); });
}

void CMainDlg::ShowSourcePanel(int mode) {
    if (m_panel) m_panel->Show(mode == CDiskDlg::kBackupMode ? CDiskDlg::kBackupMode : CDiskDlg::kOpenMode);
}

void CMainDlg::ShowPanelIn(int mode) {
    if (m_panel && (!m_panel->isVisible() || m_panel->Mode() != mode)) m_panel->Show(mode);
}

void CMainDlg::SelectOnlyPanelRow(int row) {
    if (!m_panel || row < 0 || row >= m_panel->List()->topLevelItemCount()) return;
    QTreeWidget* list = m_panel->List();
    const QList<QTreeWidgetItem*> selected = list->selectedItems();
    // Selecting again would put the row's own times back into the pickers.
    if (selected.size() == 1 && list->indexOfTopLevelItem(selected.front()) == row) return;
    list->clearSelection();
    m_panel->SelectRow(row);
}

void CMainDlg::HandMarksToPanel() {
    if (!m_panel) return;
    m_panel->SetBackupStart(m_markIn);
    m_panel->SetBackupEnd(m_markOut);
}

bool CMainDlg::OnQuickBackup() {
    if (!m_panel || BackupRunning()) return false;
    int row = CurrentRow();
    if (row < 0) row = m_selectedRow;
    if (row < 0 || row >= static_cast<int>(m_rows.size())) return false;
    ShowPanelIn(CDiskDlg::kBackupMode);
    SelectOnlyPanelRow(row);
    const PlayRow& r = m_rows[static_cast<std::size_t>(row)];
    m_panel->SetBackupStart(m_dayBase + r.start);
    m_panel->SetBackupEnd(m_dayBase + r.end);
    return m_panel->RunBackup();
}

void CMainDlg::ResumeAfterBackup() {
    const int row = m_resumeRow;
    m_resumeRow = -1;
    if (row < 0 || row >= static_cast<int>(m_rows.size()) || BackupRunning() || m_playing) return;
    const PlayRow& r = m_rows[static_cast<std::size_t>(row)];
    const std::int64_t t = m_resumeTime - m_dayBase;
    if (t > r.start && t <= r.end ? !SeekTo(row, t) : !PlayRowAt(row)) return;
    if (m_resumePaused) OnPause();
}

bool CMainDlg::BackupRunning() const {
    return m_panel != nullptr && m_panel->Busy();
}

void CMainDlg::SetBackupRunning(bool running) {
    // The panel's copy reads through the engine: nothing here may play or stop meanwhile.
    for (int id : {1020, 1021, 1022, 1023, 1024, 1025, 1026, 1027, 1099, 1401, 1412, 1040, 1041})
        if (CVxSkinButton* b = Button(id)) b->setEnabled(!running);
    for (QWidget* w : std::initializer_list<QWidget*>{m_position, m_speed, m_markBar, m_recordList})
        w->setEnabled(!running);
}

void CMainDlg::OnDeviceChange() {
    if (!m_engine || !m_panel) return;
    CDriveTable::Instance().Refresh();
    // A removed card is forgotten. Drive numbers close up when one goes, so the card's number
    // may now be another card's: the path tells.
    const auto card = m_cardDrive >= 0 ? CDriveTable::Instance().Drive(m_cardDrive) : std::nullopt;
    if (m_cardDrive >= 0 && (!card || card->path != m_cardPath)) {
        m_cardDrive = -1;
        m_cardPath.clear();
        m_sourcePath.clear();
        m_address.clear();
    }
    m_panel->RefreshDevices();
    // An arriving card plays when no card is open, no local disk is chosen and no backup runs;
    // never while the format tool is open (the card it writes comes and goes meanwhile).
    if (m_formatOpen || m_cardDrive >= 0 || m_settings.Read(cfg::kAutoPlay) != 1 || m_panel->Busy() ||
        !m_panel->LocalDrives()->currentText().isEmpty())
        return;
    // The first removable drive that holds recordings becomes the card and plays its row 0.
    QComboBox* removable = m_panel->RemovableDrives();
    for (int i = 0; i < removable->count(); ++i) {
        const int drive = removable->itemData(i).toInt();
        if (IbpProbeOlderCard(m_engine, drive)) {
            OnOlderGeneration();
            continue;
        }
        removable->setCurrentIndex(i);
        if (!m_panel->OpenCard(drive) || m_rows.empty()) continue;
        m_panel->hide();
        PlayRowAt(0);
        return;
    }
}

void CMainDlg::DropFile(const QString& path) {
    if (path.isEmpty()) return;
    if (path.right(4).compare(".log", Qt::CaseInsensitive) == 0) {
        LoadTripLog(path);
        return;
    }
    // The panel takes it (a ".sd" as its backup file) and shows its rows.
    if (OpenSourcePath(path)) ShowPanelIn(CDiskDlg::kOpenMode);
}

bool CMainDlg::OpenCommandLineFile(const QString& path) {
    if (path.right(4).compare(".log", Qt::CaseInsensitive) == 0) return LoadTripLog(path);
    if (!OpenSourcePath(path)) return false;
    ShowPanelIn(CDiskDlg::kOpenMode);
    return true;
}

void CMainDlg::RunCommandLine(const QStringList& args) {
    bool opened = false;
    int playRow = -1;
    for (int i = 0; i < args.size(); ++i) {
        const QString& a = args[i];
        // A bare name of an existing file opens it, as a file manager's "Open with" passes
        // it; other words (the value of an option meant for Qt) are left alone.
        if (!a.startsWith('-')) {
            if (QFileInfo(a).isFile()) opened = OpenCommandLineFile(a) || opened;
        } else if ((a == "-f" || a == "-F") && i + 1 < args.size()) {
            opened = OpenCommandLineFile(args[++i]) || opened;
        } else if (a == "--image" && i + 1 < args.size()) {
            opened = OpenCardImage(args[++i]) || opened;
        } else if (a == "--play" && i + 1 < args.size()) {
            playRow = args[++i].toInt();
        }
    }
    if (opened) {
        if (playRow < 0 && m_settings.Read(cfg::kAutoPlayFirstRecord) == 1 && !m_rows.empty()) playRow = 0;
        if (playRow >= 0 && PlayRowAt(playRow) && m_panel) m_panel->hide();
        return;
    }
    // Nothing named: a card already in a drive plays as if it had just been inserted.
    OnDeviceChange();
}

}  // namespace vembra::ui
