/*
 * Dialog that chooses a source (removable card, local disk or ".sd" backup file), lists its
 * records through a CBackupPanelModel, and in backup mode copies chosen rows or a time span or
 * writes an evidence report. Backups run on the model's worker: StartPlan starts it, and the 100
 * ms m_poll timer calls PollBackup until the model is idle, which then ends the run once. Reports
 * run on a QThread of their own that shares only the atomics m_reportPercent and m_reportCancel,
 * and they return through a queued call to FinishReport. The m_syncing flag keeps the list's
 * selection and its check marks mirroring each other without feedback loops. Signals pass the rows
 * and the source's state on to the main window.
 */
#include "ui/DiskDlg.h"

#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QDateTimeEdit>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileDialog>
#include <QFileInfo>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLineEdit>
#include <QMessageBox>
#include <QMimeData>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QThread>
#include <QTimeZone>
#include <QTimer>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <ctime>

#include "app/Language.h"
#include "app/SettingsKeys.h"
#include "app/SettingsStore.h"
#include "backup/qt/EvidenceReportFiles.h"
#include "controls/FolderDialog.h"
#include "controls/Label.h"
#include "controls/Skin.h"
#include "platform/DeviceLists.h"
#include "storage/CivilTime.h"
#include "storage/DriveTable.h"
#include "storage/MediumIndex.h"
#include "storage/RecordList.h"
#include "storage/SourceAddress.h"
#include "ui/DeviceWatcher.h"
#include "ui/Tr.h"

namespace vembra::ui {

namespace {

// How often a running backup's progress is shown.
constexpr int kPollMs = 100;
// Role of a list item's row index (the list is rebuilt with the rows, in their order).
constexpr int kRowRole = Qt::UserRole + 1;

// Local time now, as seconds read as UTC (the backup-time naming rule).
std::int64_t LocalNowSeconds() {
    // Adding tm_gmtoff moves the UTC count to the local wall clock: at UTC+2 a time() of 1000
    // gives 1000 + 7200 = 8200.
    const std::time_t now = std::time(nullptr);
    std::tm tm{};
    localtime_r(&now, &tm);
    return static_cast<std::int64_t>(now) + tm.tm_gmtoff;
}

// Width and height come from the label's own size hint, so the grids cannot squeeze or stretch the
// caption's text.
CLabel* Caption(QWidget* parent, const QString& text) {
    auto* l = new CLabel(parent, text, CLabel::Align::LeftNoWrap);
    l->SetBkColor(skin::kPanel);
    l->SetTextColor(skin::kText);
    l->setMinimumWidth(l->sizeHint().width());
    l->setFixedHeight(l->sizeHint().height());
    return l;
}

}  // namespace

// The engine is wrapped in a port that the dialog owns in m_ownPort.
CDiskDlg::CDiskDlg(CIbpCtrl& engine, CSettingsStore& settings, QWidget* parent)
    : CDiskDlg(std::make_unique<CEnginePanelPort>(engine), nullptr, settings, parent) {}

// The engine is only borrowed: the model keeps a reference to it, so it has to outlive the model,
// which the destructor resets.
CDiskDlg::CDiskDlg(IPanelEngine& engine, CSettingsStore& settings, QWidget* parent)
    : CDiskDlg(nullptr, &engine, settings, parent) {}

CDiskDlg::CDiskDlg(std::unique_ptr<IPanelEngine> ownPort, IPanelEngine* engine, CSettingsStore& settings,
                   QWidget* parent)
    : CVxSkinDialog(parent),
      m_ownPort(std::move(ownPort)),
      m_settings(settings),
      m_model(std::make_unique<CBackupPanelModel>(engine != nullptr ? *engine : *m_ownPort)) {
    // DiskRow and its list are carried by SourceOpened and RowsChanged, and queued connections can
    // pass them only once they are registered.
    qRegisterMetaType<vembra::ui::DiskRow>();
    qRegisterMetaType<QList<vembra::ui::DiskRow>>();
    // Every message goes through m_prompt. A question returns true only on Yes, and an information
    // box always returns true.
    m_prompt = [this](const QString& text, bool question) {
        const QString caption = Tr("Vembra2 Player");
        if (question)
            return QMessageBox::question(this, caption, text, QMessageBox::Yes | QMessageBox::No) ==
                   QMessageBox::Yes;
        QMessageBox::information(this, caption, text);
        return true;
    };
    // The device combos are filled before the first Show, and the dialog stays hidden until then.
    Build();
    RefreshDevices();
    setAcceptDrops(true);
    hide();
}

CDiskDlg::~CDiskDlg() {
    // A report being written is finished, not cut off: a half folder would look like a report.
    JoinReport();
    // The model's worker talks to the port: end it while the port still exists.
    m_model.reset();
}

// ---- Building ------------------------------------------------------------------------------

void CDiskDlg::Build() {
    setWindowTitle(Tr("Playback"));
    setAutoFillBackground(true);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, skin::kPanel);
    setPalette(pal);
    auto* root = new QVBoxLayout(this);
    root->setContentsMargins(12, 10, 12, 12);
    root->setSpacing(8);

    // Source choices.
    auto* sources = new QGridLayout();
    sources->setHorizontalSpacing(8);
    m_removableChoice = new QRadioButton(Tr("Removable Storage"), this);
    m_fileChoice = new QRadioButton(Tr("Backup File"), this);
    m_localChoice = new QRadioButton(Tr("Local Disk"), this);
    m_removable = new QComboBox(this);
    m_local = new QComboBox(this);
    m_deviceLabel = Caption(this, QString());
    m_deviceLabel->setMinimumWidth(200);
    m_filePath = new QLineEdit(this);
    m_filePath->setReadOnly(true);
    m_browse = new QPushButton(Tr("Browse..."), this);
    sources->addWidget(m_removableChoice, 0, 0);
    sources->addWidget(m_removable, 0, 1);
    sources->addWidget(m_deviceLabel, 0, 2);
    sources->addWidget(m_localChoice, 1, 0);
    sources->addWidget(m_local, 1, 1);
    sources->addWidget(m_fileChoice, 2, 0);
    sources->addWidget(m_filePath, 2, 1, 1, 2);
    sources->addWidget(m_browse, 2, 3);
    sources->setColumnStretch(1, 1);
    sources->setColumnStretch(2, 1);
    root->addLayout(sources);
    m_removableChoice->setChecked(true);
    // activated fires only on a user's pick, so RefreshDevices re-selecting an entry by index
    // opens nothing.
    connect(m_removable, qOverload<int>(&QComboBox::activated), this, &CDiskDlg::OnRemovableChosen);
    connect(m_local, qOverload<int>(&QComboBox::activated), this, &CDiskDlg::OnLocalChosen);
    connect(m_browse, &QPushButton::clicked, this, &CDiskDlg::BrowseBackupFile);

    // The record list.
    m_list = new QTreeWidget(this);
    m_list->setRootIsDecorated(false);
    m_list->setUniformRowHeights(true);
    m_list->setAllColumnsShowFocus(true);
    m_list->setSelectionMode(QAbstractItemView::ExtendedSelection);
    m_list->setHeaderLabels(
        {QString(), Tr("RECORD TIME"), Tr("EVENT TYPE"), Tr("TIME END"), Tr("Total Times")});
    // The start and end columns get 30 more pixels: the start column is 120 + 30 = 150.
    const int widths[] = {45, 120, 120, 120, 70};
    for (int c = 0; c < 5; ++c)
        m_list->setColumnWidth(c, widths[c] + (c == kColStart || c == kColEnd ? 30 : 0));
    m_list->header()->setSectionsClickable(true);
    m_list->header()->setStretchLastSection(true);
    m_list->setContextMenuPolicy(Qt::CustomContextMenu);
    m_list->setMinimumSize(560, 220);
    root->addWidget(m_list, 1);
    // Only the event column's header reacts to a click, and it steps the event filter.
    connect(m_list->header(), &QHeaderView::sectionClicked, this, [this](int section) {
        if (section == kColEvent) CycleEventFilter();
    });
    connect(m_list, &QTreeWidget::itemSelectionChanged, this, &CDiskDlg::OnSelectionChanged);
    connect(m_list, &QTreeWidget::itemChanged, this, &CDiskDlg::OnItemChanged);
    connect(m_list, &QTreeWidget::customContextMenuRequested, this, &CDiskDlg::OnContextClick);
    // A double-click leaves that row as the only selection and asks for playback by its stored
    // model row index, not its text.
    connect(m_list, &QTreeWidget::itemDoubleClicked, this, [this](QTreeWidgetItem* item) {
        m_list->clearSelection();
        item->setSelected(true);
        emit PlayRowRequested(item->data(0, kRowRole).toInt());
    });

    // The backup controls (backup mode only).
    m_backupArea = new QWidget(this);
    auto* area = new QGridLayout(m_backupArea);
    area->setContentsMargins(0, 0, 0, 0);
    area->setHorizontalSpacing(8);
    area->setVerticalSpacing(6);
    // Running grid row of the backup area, advanced after each completed row.
    int row = 0;
    auto* channels = new QGridLayout();
    channels->setHorizontalSpacing(10);
    m_channelLabel = Caption(m_backupArea, QString());
    channels->addWidget(Caption(m_backupArea, Tr("Channel")), 0, 0);
    channels->addWidget(m_channelLabel, 0, 1, 1, 8);
    channels->addWidget(Caption(m_backupArea, Tr("Video")), 1, 0);
    channels->addWidget(Caption(m_backupArea, Tr("Audio")), 2, 0);
    // One video and one audio box per channel, in columns 1 to 8. A video toggle goes through
    // OnVideoToggled, which also sets the audio box, and an audio toggle is pushed to the model
    // directly.
    for (int ch = 0; ch < 8; ++ch) {
        const auto i = static_cast<std::size_t>(ch);
        m_videoBox[i] = new QCheckBox(m_backupArea);
        m_audioBox[i] = new QCheckBox(m_backupArea);
        m_videoBox[i]->setToolTip(Tr("Channel") + QString(" %1").arg(ch + 1));
        m_audioBox[i]->setToolTip(Tr("Channel") + QString(" %1").arg(ch + 1));
        m_videoBox[i]->setChecked(true);
        m_audioBox[i]->setChecked(true);
        channels->addWidget(m_videoBox[i], 1, ch + 1);
        channels->addWidget(m_audioBox[i], 2, ch + 1);
        connect(m_videoBox[i], &QCheckBox::toggled, this, [this, ch] { OnVideoToggled(ch); });
        connect(m_audioBox[i], &QCheckBox::toggled, this, &CDiskDlg::ApplyChannelChoice);
    }
    // The empty ninth column takes the spare width, so the boxes stay packed to the left.
    channels->setColumnStretch(9, 1);
    area->addLayout(channels, row++, 0, 1, 4);

    m_format = new QComboBox(m_backupArea);
    m_format->addItem(Tr("RAW Backup File(*.sd)"));
    m_format->addItem(Tr("AVI Backup File(*.avi)"));
    m_naming = new QComboBox(m_backupArea);
    m_naming->addItem(Tr("Backup Name by Record Time"));
    m_naming->addItem(Tr("Backup Name by Backup Time"));
    area->addWidget(m_format, row, 0, 1, 2);
    area->addWidget(m_naming, row++, 2, 1, 2);
    // The format and naming chosen last are chosen again (also at the next start).
    m_format->setCurrentIndex(std::clamp(m_settings.Read(cfg::kBackupFormat), 0, 1));
    m_naming->setCurrentIndex(std::clamp(m_settings.Read(cfg::kBackupNaming), 0, 1));
    // The format choice is saved, then the channel boxes are enabled or disabled to match it.
    connect(m_format, qOverload<int>(&QComboBox::currentIndexChanged), this, [this](int i) {
        m_settings.Write(cfg::kBackupFormat, i);
        OnFormatChanged();
    });
    connect(m_naming, qOverload<int>(&QComboBox::currentIndexChanged), this,
            [this](int i) { m_settings.Write(cfg::kBackupNaming, i); });

    auto makePicker = [this] {
        auto* p = new QDateTimeEdit(m_backupArea);
        // With UTC as the time spec, the stored seconds are shown without any zone shift, and
        // PickerSeconds reads them back unchanged.
        p->setTimeSpec(Qt::UTC);  // the recorder's clock, shown as it stands
        p->setDisplayFormat("yyyy-MM-dd HH:mm:ss");
        p->setCalendarPopup(true);
        // A click or the focus selects the whole field under it (year, minute, ...), so typing
        // replaces it instead of squeezing digits into it.
        p->installEventFilter(this);
        if (auto* edit = p->findChild<QLineEdit*>()) edit->installEventFilter(this);
        return p;
    };
    m_startPicker = makePicker();
    m_endPicker = makePicker();
    area->addWidget(Caption(m_backupArea, Tr("Record start time")), row, 0);
    area->addWidget(m_startPicker, row, 1);
    area->addWidget(Caption(m_backupArea, Tr("Record end time")), row, 2);
    area->addWidget(m_endPicker, row++, 3);

    m_backupPath = new QLineEdit(m_backupArea);
    m_snapshotPath = new QLineEdit(m_backupArea);
    m_backupPathButton = new QPushButton(Tr("Backup Path"), m_backupArea);
    m_snapshotPathButton = new QPushButton(Tr("Snapshot Path"), m_backupArea);
    area->addWidget(m_backupPathButton, row, 0);
    area->addWidget(m_backupPath, row++, 1, 1, 3);
    area->addWidget(m_snapshotPathButton, row, 0);
    area->addWidget(m_snapshotPath, row++, 1, 1, 3);
    connect(m_backupPathButton, &QPushButton::clicked, this, [this] { ChooseFolder(true); });
    connect(m_snapshotPathButton, &QPushButton::clicked, this, [this] { ChooseFolder(false); });
    // A typed path is saved once editing ends, not on every keystroke.
    connect(m_backupPath, &QLineEdit::editingFinished, this,
            [this] { m_settings.Write(cfg::kBackupPath, m_backupPath->text().toStdString()); });
    connect(m_snapshotPath, &QLineEdit::editingFinished, this,
            [this] { m_settings.Write(cfg::kSnapshotPath, m_snapshotPath->text().toStdString()); });

    m_progress = new QProgressBar(m_backupArea);
    m_progress->setRange(0, 100);
    m_progress->setValue(0);
    m_progressLabel = Caption(m_backupArea, QString());
    m_progressLabel->setMinimumWidth(60);
    m_searchButton = new QPushButton(Tr("Search"), m_backupArea);
    m_backupButton = new QPushButton(Tr("Backup"), m_backupArea);
    m_backupButton->setDefault(true);
    auto* bottom = new QHBoxLayout();
    bottom->addWidget(m_progress, 1);
    bottom->addWidget(m_progressLabel);
    bottom->addWidget(m_searchButton);
    bottom->addWidget(m_backupButton);
    m_reportButton = new QPushButton(Tr("Report"), m_backupArea);
    m_reportButton->setToolTip(
        Tr("An evidence report of the chosen time: HTML and PDF with pictures and checksums"));
    bottom->addWidget(m_reportButton);
    m_cancelButton = new QPushButton(Tr("Cancel"), m_backupArea);
    m_cancelButton->hide();
    bottom->addWidget(m_cancelButton);
    // The button is disabled at once, so a second click sends nothing more. A report is stopped
    // through the atomic flag that its progress callback reads on the worker, and a backup through
    // the model.
    connect(m_cancelButton, &QPushButton::clicked, this, [this] {
        m_cancelButton->setEnabled(false);
        if (m_reportRunning) {
            m_reportCancel = true;
        } else {
            m_model->Cancel();
        }
    });
    area->addLayout(bottom, row++, 0, 1, 4);
    area->setColumnStretch(1, 1);
    area->setColumnStretch(3, 1);
    root->addWidget(m_backupArea);
    connect(m_backupButton, &QPushButton::clicked, this, [this] { RunBackup(); });
    connect(m_reportButton, &QPushButton::clicked, this, [this] { RunReport(); });
    connect(m_searchButton, &QPushButton::clicked, this, &CDiskDlg::Search);

    // Start-up values from the settings file.
    std::string backupPath = m_settings.Read(cfg::kBackupPath);
    // Empty stored paths fall back to the default folders.
    if (backupPath.empty()) backupPath = DefaultBackupPath();
    std::string snapshotPath = m_settings.Read(cfg::kSnapshotPath);
    if (snapshotPath.empty()) snapshotPath = DefaultSnapshotPath(ExecutableFolder());
    m_backupPath->setText(QString::fromStdString(backupPath));
    m_snapshotPath->setText(QString::fromStdString(snapshotPath));
    // The Search button is shown only when kShowSearch is nonzero.
    m_searchButton->setVisible(m_settings.Read(cfg::kShowSearch) != 0);
    m_lastFolder = QString::fromStdString(backupPath);

    // m_poll drives PollBackup, and m_reportPoll only copies the worker's atomic percent into the
    // bar, because the report thread never touches widgets.
    m_poll = new QTimer(this);
    m_poll->setInterval(kPollMs);
    connect(m_poll, &QTimer::timeout, this, &CDiskDlg::PollBackup);
    m_reportPoll = new QTimer(this);
    m_reportPoll->setInterval(kPollMs);
    connect(m_reportPoll, &QTimer::timeout, this, [this] { m_progress->setValue(m_reportPercent.load()); });

    // The channel boxes get their first enabled state and visibility, and the backup area stays
    // hidden until Show asks for backup mode.
    OnFormatChanged();
    UpdateChannelBoxes();
    m_backupArea->hide();
}

// ---- Modes ---------------------------------------------------------------------------------

void CDiskDlg::Show(int mode, bool askForFile) {
    // A second request for the mode already showing hides the dialog, so the same command toggles
    // it.
    if (isVisible() && mode == m_mode) {
        hide();
        return;
    }
    m_mode = mode;
    const bool backup = mode == kBackupMode;
    setWindowTitle(Tr(backup ? "Backup" : askForFile ? "Open an existing file" : "Playback"));
    // m_syncing keeps OnItemChanged and OnSelectionChanged from reacting to the flag and check
    // changes made below.
    m_syncing = true;
    m_list->setSelectionMode(backup ? QAbstractItemView::MultiSelection
                                    : QAbstractItemView::ExtendedSelection);
    for (int i = 0; i < m_list->topLevelItemCount(); ++i) {
        QTreeWidgetItem* item = m_list->topLevelItem(i);
        // In backup mode each row gets a check box that mirrors its selection. Other modes clear
        // the selection and remove the box by emptying CheckStateRole.
        if (backup) {
            item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
            item->setCheckState(kColNumber, item->isSelected() ? Qt::Checked : Qt::Unchecked);
        } else {
            item->setSelected(false);
            item->setData(kColNumber, Qt::CheckStateRole, QVariant());
            item->setFlags(item->flags() & ~Qt::ItemIsUserCheckable);
        }
    }
    m_syncing = false;
    m_backupArea->setVisible(backup);
    SizeToMode();
    show();
    raise();
}

// Activating the layout first makes sizeHint count the backup area only when it is visible. The
// width never shrinks, and the height fits the mode.
void CDiskDlg::SizeToMode() {
    // Backup mode ends at the "Backup" button, open mode at the list.
    layout()->activate();
    resize(std::max(width(), sizeHint().width()), sizeHint().height());
}

void CDiskDlg::reject() {
    // While StartPlan runs, Escape does nothing at all. While a report runs, the close waits for
    // FinishReport.
    if (m_startingRun) return;  // a backup being prepared cannot be left
    if (m_reportRunning) {
        // The window goes when the report is whole and its message was shown.
        m_closeAfterReport = true;
        return;
    }
    CVxSkinDialog::reject();
}

void CDiskDlg::closeEvent(QCloseEvent* e) {
    // The same rule applies to the title bar's close, and a close is remembered only when a report
    // is running.
    if (m_startingRun || m_reportRunning) {
        m_closeAfterReport = m_reportRunning;
        e->ignore();
        return;
    }
    CVxSkinDialog::closeEvent(e);
}

void CDiskDlg::dragEnterEvent(QDragEnterEvent* e) {
    // A drag is offered only when it holds URLs and no backup is busy.
    if (e->mimeData()->hasUrls() && !Busy()) e->acceptProposedAction();
}

void CDiskDlg::dropEvent(QDropEvent* e) {
    // The first local file that opens as a ".sd" backup is taken. The drop is accepted only then,
    // and the remaining URLs are ignored.
    for (const QUrl& url : e->mimeData()->urls())
        if (url.isLocalFile() && OpenBackupFile(url.toLocalFile())) {
            e->acceptProposedAction();
            return;
        }
}

// The timer is stopped first so that PollBackup cannot run during teardown. The model's worker is
// cancelled and awaited, then any report thread is joined.
void CDiskDlg::Shutdown() {
    m_poll->stop();
    m_model->Cancel();
    m_model->Wait();
    JoinReport();
}

// Blocks until the report thread returns, then deletes it. Without a thread it does nothing.
void CDiskDlg::JoinReport() {
    if (!m_reportThread) return;
    m_reportThread->wait();
    m_reportThread.reset();
}

// ---- Devices and sources -------------------------------------------------------------------

void CDiskDlg::WatchDevices(CDeviceWatcher& watcher) {
    connect(&watcher, &CDeviceWatcher::DeviceChanged, this, &CDiskDlg::RefreshDevices);
}

// Each combo keeps its entry by text, and an entry that vanished leaves the combo with no current
// item, because findText returns -1. The drive number rides as item data, and the tooltips use the
// entries' labels in the same order as the items.
void CDiskDlg::RefreshDevices() {
    const DeviceLists lists = CurrentDeviceLists();
    auto fill = [](QComboBox* box, const std::vector<DeviceListEntry>& entries) {
        const QString current = box->currentText();
        box->clear();
        for (const auto& e : entries)
            box->addItem(QString::fromStdString(e.path), QVariant::fromValue(e.drive));
        for (int i = 0; i < box->count(); ++i)
            box->setItemData(i, QString::fromStdString(entries[static_cast<std::size_t>(i)].label),
                             Qt::ToolTipRole);
        const int keep = box->findText(current);
        box->setCurrentIndex(keep);
    };
    fill(m_removable, lists.removable);
    fill(m_local, lists.local);
}

void CDiskDlg::OnRemovableChosen(int index) {
    // An index of -1 (nothing chosen) is ignored. A failed open offers to recover recordings,
    // naming the entry.
    if (index < 0) return;
    m_removableChoice->setChecked(true);
    const QString entry = m_removable->itemText(index);
    if (!OpenCard(m_removable->itemData(index).toInt())) OfferSalvage(Tr("open  ") + entry + Tr(" failed"));
}

void CDiskDlg::OnLocalChosen(int index) {
    if (index < 0) return;
    m_localChoice->setChecked(true);
    const QString entry = m_local->itemText(index);
    // The local disk path sets the model's filter to 0 before opening, which the removable path
    // does not do.
    m_model->SetFilter(0);
    if (!OpenCard(m_local->itemData(index).toInt())) OfferSalvage(Tr("open  ") + entry + Tr(" failed"));
}

void CDiskDlg::OfferSalvage(const QString& failure) {
    // Declining the question ends here. Accepting it tries a salvage open and reports when nothing
    // was found.
    if (!Ask(failure + "\n" + Tr("Try to recover recordings") + "?")) return;
    if (!OpenSalvaged()) Tell(Tr("No recordings found"));
}

bool CDiskDlg::OpenCard(int drive) {
    // While a backup is busy, nothing is opened and the label stays as it was.
    if (Busy()) return false;
    const bool ok = m_model->OpenCard(drive);
    const auto info = CDriveTable::Instance().Drive(drive);
    QString what = info ? QString::fromStdString(info->path) : QString::number(drive);
    // The label beside the lists: "%s (%s)" with the medium's name and its device.
    if (info)
        m_deviceLabel->SetWindowText(
            QString("%1 (%2)").arg(QString::fromStdString(info->model.empty() ? "Card" : info->model), what));
    // A drive counts as removable when it is not an image and is either flagged removable or on
    // the "mmc" bus. Images and drives missing from the table fall to the local disk choice.
    const SourceChoice choice = info && !info->isImage && (info->removable || info->bus == "mmc")
                                    ? SourceChoice::Removable
                                    : SourceChoice::LocalDisk;
    AfterOpen(ok, choice, what);
    return ok;
}

bool CDiskDlg::OpenPath(const QString& path) {
    if (Busy() || path.isEmpty()) return false;
    // A ".sd" path is opened as a backup file. Any other path goes to the model, which may resolve
    // it to a card drive.
    if (path.endsWith(".sd")) return OpenBackupFile(path);
    const bool ok = m_model->OpenPath(path.toStdString());
    const int drive = m_model->CardDrive();
    // The combos are refilled before findData looks for the drive in them, and a drive that is not
    // listed leaves the combo with no current item.
    RefreshDevices();
    if (drive >= 0) {
        const auto info = CDriveTable::Instance().Drive(drive);
        const bool removable = info && !info->isImage && (info->removable || info->bus == "mmc");
        QComboBox* box = removable ? m_removable : m_local;
        box->setCurrentIndex(box->findData(drive));
        AfterOpen(ok, removable ? SourceChoice::Removable : SourceChoice::LocalDisk, path);
    } else {
        AfterOpen(ok, SourceChoice::LocalDisk, path);
    }
    return ok;
}

bool CDiskDlg::OpenBackupFile(const QString& path) {
    if (Busy()) return false;
    // Anything but a ".sd" path is refused without a word.
    if (path.isEmpty() || !path.endsWith(".sd")) return false;
    // The file path and the browse folder are set even when the open fails, so the next Browse
    // starts in the same folder.
    const bool ok = m_model->OpenBackupFile(path.toStdString());
    m_filePath->setText(path);
    m_lastFolder = QFileInfo(path).absolutePath();
    AfterOpen(ok, SourceChoice::BackupFile, path);
    return ok;
}

bool CDiskDlg::OpenSalvaged() {
    if (Busy()) return false;
    const bool ok = m_model->OpenSalvaged();
    // A salvage keeps whichever source choice is checked and shows the model's address.
    AfterOpen(ok, Choice(), QString::fromStdString(m_model->Address()));
    return ok;
}

void CDiskDlg::AfterOpen(bool ok, SourceChoice choice, const QString& what) {
    (choice == SourceChoice::BackupFile  ? m_fileChoice
     : choice == SourceChoice::Removable ? m_removableChoice
                                         : m_localChoice)
        ->setChecked(true);
    // The list is rebuilt either way, so a failed open shows the model's rows as they stand
    // afterwards.
    RebuildList();
    if (ok) {
        MirrorRows(true);
    } else {
        if (!m_model->OpenError().empty())
            m_deviceLabel->SetWindowText(what + ": " + QString::fromStdString(m_model->OpenError()));
        // The engine's source was replaced by one that did not open.
        if (m_model->Kind() == 0) emit SourceClosed();
    }
}

void CDiskDlg::MirrorRows(bool opened) {
    // Nothing is mirrored while the model's Kind is 0. Otherwise an open sends SourceOpened with
    // the address, and a change sends only RowsChanged.
    if (m_model->Kind() == 0) return;
    if (opened)
        emit SourceOpened(QString::fromStdString(m_model->Address()), Rows());
    else
        emit RowsChanged(Rows());
}

void CDiskDlg::CloseSource() {
    // While a backup is busy nothing is closed. Index -1 leaves both combos with no entry chosen.
    if (Busy()) return;
    m_model->Close();
    m_removable->setCurrentIndex(-1);
    m_local->setCurrentIndex(-1);
    m_filePath->clear();
    m_deviceLabel->SetWindowText(QString());
    RebuildList();
    emit SourceClosed();
}

SourceChoice CDiskDlg::Choice() const {
    // The file choice is checked first, then the local one, and anything else counts as removable.
    if (m_fileChoice->isChecked()) return SourceChoice::BackupFile;
    if (m_localChoice->isChecked()) return SourceChoice::LocalDisk;
    return SourceChoice::Removable;
}

void CDiskDlg::BrowseBackupFile() {
    // A cancelled dialog returns an empty path, and nothing happens. A file that fails to open
    // offers salvage.
    const QString path = QFileDialog::getOpenFileName(this, Tr("Backup File"), m_lastFolder,
                                                      Tr("RAW Backup File(*.sd)") + ";;");
    if (!path.isEmpty() && !OpenBackupFile(path)) OfferSalvage(Tr("open  ") + path + Tr(" failed"));
}

void CDiskDlg::ChooseFolder(bool backup) {
    QLineEdit* edit = backup ? m_backupPath : m_snapshotPath;
    CFolderDialog dlg(Tr("Selete a folder..."), edit->text(), this,
                      CFolderDialog::kReturnOnlyFsDirs | CFolderDialog::kStatusText);
    // The field and the stored setting change only when the folder dialog ends with OK.
    if (dlg.DoModal() != CFolderDialog::kOk) return;
    edit->setText(dlg.GetPath());
    m_settings.Write(backup ? cfg::kBackupPath : cfg::kSnapshotPath, dlg.GetPath().toStdString());
}

// ---- The list ------------------------------------------------------------------------------

QList<DiskRow> CDiskDlg::Rows() const {
    QList<DiskRow> out;
    // Each model row becomes a DiskRow whose entry is the first of its entries. The offsets are
    // counted from m_dayBase: a base of 86400 and a start of 90000 give a startOffset of 3600.
    for (const PanelRow& r : m_model->Rows()) {
        DiskRow d;
        d.number = r.number;
        d.entry = r.entries.front();
        d.start = r.start;
        d.end = r.end;
        d.startOffset = r.start - m_dayBase;
        d.endOffset = r.end - m_dayBase;
        d.eventCode = r.eventCode;
        d.startText = QString::fromStdString(r.StartText());
        d.endText = QString::fromStdString(r.EndText());
        d.duration = QString::fromStdString(r.DurationText());
        d.eventName = Tr(r.eventName);
        out.push_back(d);
    }
    return out;
}

void CDiskDlg::RebuildList() {
    // m_syncing hides the item changes of the refill from the handlers. kRowRole records each
    // item's index in the model's row order, which double-click and playback rely on.
    m_syncing = true;
    m_list->clear();
    const bool backup = m_mode == kBackupMode;
    m_progress->setValue(0);
    int i = 0;
    for (const PanelRow& r : m_model->Rows()) {
        auto* item = new QTreeWidgetItem(m_list);
        item->setText(kColNumber, QString::number(r.number));
        item->setText(kColStart, QString::fromStdString(r.StartText()));
        item->setText(kColEvent, Tr(r.eventName));
        item->setText(kColEnd, QString::fromStdString(r.EndText()));
        item->setText(kColDuration, QString::fromStdString(r.DurationText()));
        item->setData(0, kRowRole, i++);
        if (backup) {
            item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
            item->setCheckState(kColNumber, Qt::Unchecked);
        }
    }
    // The event column's header names the model's current filter.
    m_list->headerItem()->setText(kColEvent, Tr(EventCodeTitle(m_model->Filter())));
    m_syncing = false;
    UpdateChannelBoxes();
    // The pickers start at the first row's span, and OnSelectionChanged then sets their enabled
    // state for an empty selection.
    if (!m_model->Rows().empty()) {
        SetPicker(m_startPicker, m_model->Rows().front().start);
        SetPicker(m_endPicker, m_model->Rows().front().end);
    }
    OnSelectionChanged();
}

void CDiskDlg::CycleEventFilter() {
    // While a backup is busy the filter is not changed. The new rows go out as RowsChanged, not as
    // a new source.
    if (Busy()) return;
    m_model->CycleFilter();
    RebuildList();
    MirrorRows(false);
}

void CDiskDlg::SelectRow(int row) {
    // An out-of-range row, including -1, is ignored. Outside backup mode the row replaces the
    // selection, and in backup mode it is added to it.
    if (row < 0 || row >= m_list->topLevelItemCount()) return;
    QTreeWidgetItem* item = m_list->topLevelItem(row);
    if (m_mode != kBackupMode) m_list->clearSelection();
    item->setSelected(true);
    m_list->scrollToItem(item);
}

void CDiskDlg::SelectRowAt(qint64 seconds) {
    SelectRow(m_model->RowAt(seconds));
}

void CDiskDlg::OnSelectionChanged() {
    if (m_syncing) return;
    const QList<QTreeWidgetItem*> selected = m_list->selectedItems();
    if (m_mode == kBackupMode) {
        // Checked rows stay selected and selected rows checked.
        m_syncing = true;
        for (int i = 0; i < m_list->topLevelItemCount(); ++i) {
            QTreeWidgetItem* item = m_list->topLevelItem(i);
            item->setCheckState(kColNumber, item->isSelected() ? Qt::Checked : Qt::Unchecked);
        }
        m_syncing = false;
    }
    // The pickers take the span of the topmost selected row, not the one clicked last: with rows 5
    // and 2 selected, row 2's span is used. They are left alone while a backup runs or starts.
    if (!Busy() && !m_startingRun && !selected.isEmpty()) {
        int first = m_list->topLevelItemCount();
        for (auto* item : selected) first = std::min(first, m_list->indexOfTopLevelItem(item));
        const PanelRow& r = m_model->Rows()[static_cast<std::size_t>(first)];
        SetPicker(m_startPicker, r.start);
        SetPicker(m_endPicker, r.end);
    }
    // Two or more selected rows disable the time pickers, and one or none enables them.
    const bool pickers = selected.size() < 2;
    m_startPicker->setEnabled(pickers);
    m_endPicker->setEnabled(pickers);
}

void CDiskDlg::OnItemChanged(QTreeWidgetItem* item, int column) {
    // Only a user's click on a check box in backup mode reaches this. It selects or deselects the
    // row, and OnSelectionChanged then rewrites the same check marks.
    if (m_syncing || column != kColNumber || m_mode != kBackupMode) return;
    item->setSelected(item->checkState(kColNumber) == Qt::Checked);
}

void CDiskDlg::OnContextClick(const QPoint& pos) {
    // Outside backup mode a right-click does nothing. Inside it toggles the row under the cursor.
    if (m_mode != kBackupMode) return;
    if (QTreeWidgetItem* item = m_list->itemAt(pos)) {
        item->setSelected(!item->isSelected());
    } else {
        m_list->clearSelection();  // outside the rows: every check mark goes
    }
}

// ---- Channels and format -------------------------------------------------------------------

void CDiskDlg::OnFormatChanged() {
    // This test assumes the combo's item order (RAW first, AVI second) matches BackupFormat's
    // values. The channel boxes are editable only for AVI, and each audio box also needs its video
    // box checked.
    const bool avi = m_format->currentIndex() == static_cast<int>(BackupFormat::Avi);
    for (int ch = 0; ch < 8; ++ch) {
        const auto i = static_cast<std::size_t>(ch);
        m_videoBox[i]->setEnabled(avi);
        m_audioBox[i]->setEnabled(avi && m_videoBox[i]->isChecked());
    }
}

void CDiskDlg::OnVideoToggled(int channel) {
    const auto i = static_cast<std::size_t>(channel);
    // Audio follows video: turning a channel's video off unchecks its audio and locks it.
    const bool on = m_videoBox[i]->isChecked();
    m_audioBox[i]->setChecked(on);
    m_audioBox[i]->setEnabled(on && m_format->currentIndex() == static_cast<int>(BackupFormat::Avi));
    ApplyChannelChoice();
}

void CDiskDlg::ApplyChannelChoice() {
    // All eight channels are pushed to the model each time, the hidden ones included.
    for (int ch = 0; ch < 8; ++ch) {
        const auto i = static_cast<std::size_t>(ch);
        m_model->SetChannel(ch, m_videoBox[i]->isChecked(), m_audioBox[i]->isChecked());
    }
}

void CDiskDlg::UpdateChannelBoxes() {
    const int n = m_model->RecordingChannels();
    // Channels 1 and 2 show from two recording channels up, channels 3 to 8 from four up, and 5 to
    // 8 are hidden in four-channel form. For example, n = 8 shows eight, n = 3 shows two, and n =
    // 1 shows no box but labels one channel and unchecks the second channel's video.
    const bool four = m_settings.Read(cfg::kOnly4Channel) == 1 || n == 4;
    static const QString kDigits[] = {"１", "２", "３", "４", "５", "６", "７", "８"};
    int shown = 0;
    for (int ch = 0; ch < 8; ++ch) {
        const auto i = static_cast<std::size_t>(ch);
        bool visible = ch < 2 ? n >= 2 : n >= 4;
        if (ch >= 4 && four) visible = false;
        m_videoBox[i]->setVisible(visible);
        m_audioBox[i]->setVisible(visible);
        if (visible) shown = ch + 1;
    }
    if (n == 1) {
        m_videoBox[1]->setChecked(false);
        shown = 1;
    }
    // The label lists the full-width digits of the visible channels, joined by an ideographic
    // space, so n = 0 leaves it empty.
    QStringList digits;
    for (int ch = 0; ch < shown; ++ch) digits << kDigits[ch];
    m_channelLabel->SetWindowText(digits.join(QString::fromUtf8("　")));
    ApplyChannelChoice();
}

// ---- Times ---------------------------------------------------------------------------------

qint64 CDiskDlg::PickerSeconds(const QDateTimeEdit* picker) const {
    // The picker's UTC spec keeps the seconds exactly as they were set.
    return picker->dateTime().toSecsSinceEpoch();
}

void CDiskDlg::SetPicker(QDateTimeEdit* picker, qint64 seconds) {
    // Negative times are clamped to 0 before they are shown.
    picker->setDateTime(QDateTime::fromSecsSinceEpoch(seconds < 0 ? 0 : seconds, Qt::UTC));
}

void CDiskDlg::SetBackupStart(qint64 seconds) {
    SetPicker(m_startPicker, seconds);
}

void CDiskDlg::SetBackupEnd(qint64 seconds) {
    SetPicker(m_endPicker, seconds);
}

void CDiskDlg::SetDayBase(qint64 dayBase) {
    // Kept here for the offsets in Rows, and handed to the model as well.
    m_dayBase = dayBase;
    m_model->SetDayBase(dayBase);
}

void CDiskDlg::SetBackupPath(const QString& path) {
    m_backupPath->setText(path);
    m_settings.Write(cfg::kBackupPath, path.toStdString());
}

QString CDiskDlg::BackupPath() const {
    return m_backupPath->text();
}

QString CDiskDlg::SnapshotPath() const {
    return m_snapshotPath->text();
}

// ---- Backup --------------------------------------------------------------------------------

bool CDiskDlg::RunBackup() {
    // A backup is refused without a message while one runs or starts, or when the folder field is
    // blank.
    if (Busy() || m_startingRun) return false;
    const QString folder = m_backupPath->text().trimmed();
    if (folder.isEmpty()) return false;
    BackupRequest req;
    req.folder = folder.toStdString();
    req.format = static_cast<BackupFormat>(std::max(0, m_format->currentIndex()));
    req.naming = static_cast<NamingRule>(std::max(0, m_naming->currentIndex()));
    // Rows are sent by list index, which matches the model's row order.
    for (int i = 0; i < m_list->topLevelItemCount(); ++i)
        if (m_list->topLevelItem(i)->isSelected()) req.selectedRows.push_back(i);
    req.start = PickerSeconds(m_startPicker);
    req.end = PickerSeconds(m_endPicker);
    // The model gets the current channel boxes before it plans.
    ApplyChannelChoice();

    BackupPlan plan = m_model->Plan(req, LocalNowSeconds());
    if (plan.status == PlanStatus::FilesExist) {
        QString names;
        // Up to four existing names are listed: with six existing files the question shows four
        // names and a "...". The replan allows overwriting, and if it still reports existing
        // files, the backup stops silently.
        for (std::size_t i = 0; i < plan.existing.size() && i < 4; ++i)
            names += "\n" + QString::fromStdString(plan.existing[i]);
        if (plan.existing.size() > 4) names += "\n...";
        if (!Ask(Tr("These files exist already. Replace them?") + names)) return false;
        req.overwrite = true;
        plan = m_model->Plan(req, LocalNowSeconds());
    }
    switch (plan.status) {
        case PlanStatus::Ok:
            break;
        case PlanStatus::NoFolder:
            return false;
        case PlanStatus::InvalidTime:
            Tell(Tr("Please select valid time"));
            return false;
        case PlanStatus::NothingSelected:
        case PlanStatus::NoSource:
            Tell(Tr("Please select valid time, and check some items"));
            return false;
        case PlanStatus::FolderOnSource:
            Tell(Tr("The backup folder is on the card being read. Please choose a folder on another disk."));
            return false;
        case PlanStatus::FilesExist:
            return false;
    }
    // The folder is saved only when the plan is accepted.
    m_settings.Write(cfg::kBackupPath, req.folder);
    return StartPlan(plan);
}

bool CDiskDlg::RunReport() {
    if (Busy() || m_startingRun) return false;
    const QString base = m_backupPath->text().trimmed();
    if (base.isEmpty() || m_model->Address().empty()) {
        Tell(Tr("Please select valid time, and check some items"));
        return false;
    }
    const std::int64_t start = PickerSeconds(m_startPicker), end = PickerSeconds(m_endPicker);
    // A span whose end lies before its start is refused, and a zero-length span is allowed.
    if (end < start) {
        Tell(Tr("Please select valid time"));
        return false;
    }
    ReportRequest request;
    request.given = m_model->Address();
    request.span = SpanBounds{start, end, 0, 0};
    // The report folder's name comes from the start time alone, so two reports from the same start
    // under the same base share a name.
    request.folder =
        (base + "/report-" + QString::fromStdString(FormatUtc(start, "%Y-%m-%d_%H-%M-%S"))).toStdString();
    request.pdf = true;

    JoinReport();  // the last one has ended (its result was taken), only its thread is left
    // From here the dialog is in report state, with Backup and Report disabled until FinishReport.
    m_reportRunning = true;
    m_closeAfterReport = false;
    m_reportBase = base;
    m_report = ReportResult{};
    m_reportButton->setEnabled(false);
    m_backupButton->setEnabled(false);
    m_reportPercent = 0;
    m_reportCancel = false;
    m_progress->setRange(0, 100);
    m_progress->setValue(0);
    m_progressLabel->SetWindowText(Tr("Writing the report..."));
    m_cancelButton->setEnabled(true);
    m_cancelButton->show();
    m_reportPoll->start();
    // Runs on the worker: a share of 0.456 stores 45, and returning false asks the writer to stop.
    request.progress = [this](double share) {
        m_reportPercent = static_cast<int>(share * 100);
        return !m_reportCancel.load();
    };
    // Everything the worker touches is its own: a reader of its own (the panel's engine may be
    // playing the same source), the request by value, and pictures painted into images only.
    const std::string unreadable = Tr("The source cannot be read").toStdString();
    m_reportThread.reset(QThread::create([this, request, unreadable] {
        ReportResult result;
        result.folder = request.folder;
        CStoReader reader;
        CMediumIndex index(reader);
        // A source that fails to load gives a failed result with the index's detail, and no report
        // is written.
        if (index.Load(ClassifySource(request.given)) == nullptr) {
            result.error = unreadable + ": " + index.Result().detail;
        } else {
            ReportOutcome outcome;
            result.ok = WriteEvidenceReport(index, request, outcome, &result.error);
            result.chunks = outcome.chunks;
            result.cancelled = outcome.cancelled;
        }
        // Queued to the window's thread; dropped with the window if it is gone by then (its
        // destructor joins this thread first).
        QMetaObject::invokeMethod(
            this,
            [this, result = std::move(result)] {
                // Runs on the window's thread, after the worker's last step.
                m_report = result;
                FinishReport();
            },
            Qt::QueuedConnection);
    }));
    m_reportThread->start();
    return true;
}

void CDiskDlg::FinishReport() {
    // By now the worker has queued its result as its last step, so the join waits at most for its
    // return.
    JoinReport();
    m_reportRunning = false;
    m_reportPoll->stop();
    m_cancelButton->hide();
    m_progress->setValue(0);
    m_progressLabel->SetWindowText(QString());
    m_reportButton->setEnabled(true);
    // Backup comes back only when the list is enabled and no backup is running.
    m_backupButton->setEnabled(m_list->isEnabled() && !Busy());
    QString folder;
    // The result is checked for a failure, then a cancel, then an empty span, and only a full
    // report saves its base folder and passes a non-empty folder to ReportFinished.
    if (!m_report.ok) {
        Tell(Tr("Report failed") + ": " + QString::fromStdString(m_report.error));
    } else if (m_report.cancelled) {
        Tell(Tr("Report cancelled: nothing was written"));
    } else if (m_report.chunks == 0) {
        Tell(Tr("No recording in the chosen time"));
    } else {
        folder = QString::fromStdString(m_report.folder);
        m_settings.Write(cfg::kBackupPath, m_reportBase.toStdString());
        Tell(Tr("Report") + " \"" + folder + "\" " + Tr("Completed!"));
    }
    emit ReportFinished(folder);
    // A close asked for during the report is carried out now that its message was shown.
    if (m_closeAfterReport) {
        m_closeAfterReport = false;
        hide();
    }
}

bool CDiskDlg::BackUpEachRow(const QString& prefix) {
    if (Busy() || m_startingRun) return false;
    // One file per row, named from the prefix. The question names only the first existing file,
    // and every other refusal except a folder on the source ends silently.
    BackupPlan plan = m_model->PlanPerRowFiles(prefix.toStdString(), false);
    if (plan.status == PlanStatus::FilesExist) {
        if (!Ask(Tr("These files exist already. Replace them?") + "\n" +
                 QString::fromStdString(plan.existing.front())))
            return false;
        plan = m_model->PlanPerRowFiles(prefix.toStdString(), true);
    }
    if (plan.status != PlanStatus::Ok) {
        if (plan.status == PlanStatus::FolderOnSource)
            Tell(Tr("The backup folder is on the card being read. Please choose a folder on another disk."));
        return false;
    }
    return StartPlan(plan);
}

bool CDiskDlg::StartPlan(const BackupPlan& plan) {
    // m_startingRun blocks closing and new runs while the model starts, and playback is asked to
    // stop before the copy begins.
    m_startingRun = true;
    emit StopPlaybackRequested();
    // The target path and the source name are kept for the messages PollBackup shows at the end.
    m_runPath = QString::fromStdString(plan.path);
    m_runSource = SourceName();
    m_backupButton->setEnabled(false);
    m_progress->setValue(0);
    m_progressLabel->SetWindowText(QString());
    const bool started = m_model->Start(plan);
    m_startingRun = false;
    if (!started) {
        // The source refused the copy (a kind it cannot copy, an output it cannot create).
        m_backupButton->setEnabled(true);
        Tell(Tr("Backup failed") + ": " + m_runPath);
        return false;
    }
    // Nothing of the panel may change the source or the choice while the copy runs.
    EnableControls(false);
    m_cancelButton->setEnabled(true);
    m_cancelButton->show();
    emit BackupStarted();
    m_poll->start();
    return true;
}

int CDiskDlg::ProgressValue() const {
    return m_progress->value();
}

void CDiskDlg::ResetProgress() {
    m_progress->setValue(0);
    m_progressLabel->SetWindowText(QString());
}

void CDiskDlg::NoteBackupFinished() {
    // Polls at once instead of waiting up to 100 ms for the timer.
    PollBackup();
}

void CDiskDlg::PollBackup() {
    const BackupResult r = m_model->Result();
    // While the run lasts, the bar shows its percent, and a run of several jobs also shows "job /
    // count", for example "2 / 5".
    if (m_model->Busy()) {
        m_progress->setValue(m_model->Progress());
        if (r.jobCount > 1) m_progressLabel->SetWindowText(QString("%1 / %2").arg(r.job).arg(r.jobCount));
        return;
    }
    // Only the first poll after the run ends finds the timer active, so the ending below runs once
    // even when NoteBackupFinished and the timer both call.
    if (!m_poll->isActive()) return;
    m_poll->stop();
    m_model->Wait();
    m_cancelButton->hide();
    EnableControls(true);
    const bool ok = r.state == RunState::Completed;
    // A card's list is read again: the copy ran through the same reader.
    if (m_model->Kind() == kSourceCard) {
        // The user's marks and times outlive the new list when the rows stayed the same.
        const int rowsBefore = m_list->topLevelItemCount();
        // Marks are restored by index, and only when the row count did not change.
        std::vector<int> marked;
        for (int i = 0; i < rowsBefore; ++i)
            if (m_list->topLevelItem(i)->isSelected()) marked.push_back(i);
        // The pickers are saved here because RebuildList moves them to the first row.
        const qint64 start = PickerSeconds(m_startPicker), end = PickerSeconds(m_endPicker);
        m_model->Rebuild();
        RebuildList();
        if (m_list->topLevelItemCount() == rowsBefore) {
            for (int i : marked) m_list->topLevelItem(i)->setSelected(true);
            SetPicker(m_startPicker, start);
            SetPicker(m_endPicker, end);
        }
        MirrorRows(false);
    }
    m_progress->setValue(ok ? 100 : 0);
    emit BackupFinished(ok);
    // A completed run and a failed run each get a message, and any other end state shows none.
    if (ok) {
        Tell(Tr("Backup") + " \"" + m_runSource + "\" to \"" + m_backupPath->text() + "\" " +
             Tr("Completed!"));
    } else if (r.state == RunState::Failed) {
        Tell(Tr("Backup failed") + ": " +
             QString::fromStdString(r.failedPath.empty() ? m_runPath.toStdString() : r.failedPath) +
             (r.error.empty() ? QString() : " (" + QString::fromStdString(r.error) + ")"));
    }
}

void CDiskDlg::Search() {
    if (Busy()) return;
    // The picked times are read first and set again at the end, because rebuilding the list moves
    // the pickers to its first row.
    const qint64 start = PickerSeconds(m_startPicker);
    const qint64 end = PickerSeconds(m_endPicker);
    const auto found = m_model->Search(m_backupPath->text().toStdString(), start);
    // A found file is opened as the backup file source and mirrored as a new source.
    if (found) {
        m_filePath->setText(QString::fromStdString(*found));
        AfterOpen(true, SourceChoice::BackupFile, QString::fromStdString(*found));
    } else {
        // The source open before was opened again: its rows are new.
        RebuildList();
        if (m_model->Kind() == 0)
            emit SourceClosed();
        else
            MirrorRows(true);
    }
    SetPicker(m_startPicker, start);
    SetPicker(m_endPicker, end);
}

void CDiskDlg::EnableControls(bool on) {
    // The panel's widgets that choose the source, the rows, the format, the paths or search.
    for (QWidget* w :
         std::initializer_list<QWidget*>{m_removableChoice, m_fileChoice, m_localChoice, m_removable, m_local,
                                         m_browse, m_list, m_format, m_naming, m_backupPath, m_snapshotPath,
                                         m_backupPathButton, m_snapshotPathButton, m_searchButton})
        w->setEnabled(on);
    // Backup is enabled again only once the model is idle.
    m_backupButton->setEnabled(on && !Busy());
    // The video boxes are enabled here, and OnFormatChanged below disables them again unless the
    // format is AVI.
    for (int ch = 0; ch < 8; ++ch) m_videoBox[static_cast<std::size_t>(ch)]->setEnabled(on);
    if (on) {
        OnFormatChanged();
        // The pickers keep the range the user chose (a finished backup leaves it as it was).
        const bool pickers = m_list->selectedItems().size() < 2;
        m_startPicker->setEnabled(pickers);
        m_endPicker->setEnabled(pickers);
    } else {
        m_startPicker->setEnabled(false);
        m_endPicker->setEnabled(false);
        for (auto* b : m_audioBox) b->setEnabled(false);
    }
}

QString CDiskDlg::SourceName() const {
    // A card is named by what was opened (its image file or device), not by its drive number.
    if (m_model->Kind() == kSourceCard)
        if (const auto drive = CDriveTable::Instance().Drive(m_model->CardDrive()))
            return QString::fromStdString(drive->path);
    return QString::fromStdString(m_model->Address());
}

bool CDiskDlg::eventFilter(QObject* watched, QEvent* e) {
    if (e->type() == QEvent::FocusIn || e->type() == QEvent::MouseButtonRelease) {
        for (QDateTimeEdit* p : {m_startPicker, m_endPicker}) {
            // Watches each picker and the line edit inside it, and every other object is skipped.
            if (p == nullptr || (watched != p && watched->parent() != p)) continue;
            // After the editor placed its cursor: the field the cursor is in becomes the
            // selection. The fields are the digit runs of "yyyy-MM-dd HH:mm:ss".
            QTimer::singleShot(0, p, [p] {
                // The field index counts the digit-to-separator boundaries before the cursor:
                // inside the month digits only the boundary after the year lies before it, which
                // gives index 1. The min keeps the index within the picker's sections.
                int index = 0;
                if (const auto* edit = p->findChild<QLineEdit*>()) {
                    const QString t = edit->text();
                    for (int i = 1; i < edit->cursorPosition() && i < t.size(); ++i)
                        if (!t[i].isDigit() && t[i - 1].isDigit()) ++index;
                }
                p->setCurrentSectionIndex(std::min(index, p->sectionCount() - 1));
                p->setSelectedSection(p->currentSection());
            });
        }
    }
    // The event is always passed on, so the editor still handles the click or focus itself.
    return CVxSkinDialog::eventFilter(watched, e);
}

void CDiskDlg::Tell(const QString& text) {
    // With no prompt set, nothing is shown.
    if (m_prompt) m_prompt(text, false);
}

bool CDiskDlg::Ask(const QString& text) {
    // With no prompt set, every question counts as No.
    return m_prompt ? m_prompt(text, true) : false;
}

}  // namespace vembra::ui
