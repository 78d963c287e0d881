/*
 * Builds the File Pad window: a read-only folder line, a vehicle chooser filled from the folder's
 * vehicle folders, begin and end dates, and a five-column record list. Search finds the chosen
 * vehicle's backup files within the date range and opens each in turn, through the opener or else
 * the panel. It then copies the panel's rows into the list and tags each item with its file and
 * its row index. A double-click hands that pair to PlayItem, which plays it and hides the pad on
 * success.
 */
#include "ui/FilePad.h"

#include <QComboBox>
#include <QDateEdit>
#include <QDir>
#include <QGridLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTreeWidget>
#include <algorithm>

#include "app/SettingsKeys.h"
#include "app/SettingsStore.h"
#include "backup/BackupPanelModel.h"
#include "backup/FilePadSearch.h"
#include "storage/CivilTime.h"
#include "ui/Tr.h"

namespace vembra::ui {
namespace {

// Item data kept on column 0: the file's path and the row's index within that file, read back by
// PlayItem.
constexpr int kFileRole = Qt::UserRole;
constexpr int kRowRole = Qt::UserRole + 1;
// The record list's dark red rows, on a light list so they stay readable in the dark theme.
const QColor kRowText(0x80, 0x00, 0x00);
const QColor kListBase(0xE8, 0xE8, 0xE8);

// Gives the start of the given day in UTC seconds; a date that UtcSeconds gives no value for
// becomes 0.
std::int64_t DaySeconds(const QDate& d) {
    return UtcSeconds(d.year(), d.month(), d.day(), 0, 0, 0).value_or(0);
}

}  // namespace

CFilePad::CFilePad(CBackupPanelModel& panel, CSettingsStore& settings, QWidget* parent)
    : QDialog(parent), m_panel(panel) {
    setWindowTitle(Tr("File Pad"));
    auto* grid = new QGridLayout(this);
    m_folder = new QLineEdit(this);
    m_folder->setObjectName("1217");
    m_folder->setReadOnly(true);
    m_vehicles = new QComboBox(this);
    m_vehicles->setObjectName("1216");
    m_begin = new QDateEdit(QDate::currentDate(), this);
    m_begin->setObjectName("1218");
    m_end = new QDateEdit(QDate::currentDate(), this);
    m_end->setObjectName("1118");
    for (QDateEdit* d : {m_begin, m_end}) {
        d->setCalendarPopup(true);
        d->setDisplayFormat("yyyy-MM-dd");
    }
    m_search = new QPushButton(Tr("Search"), this);
    m_search->setObjectName("1219");
    m_list = new QTreeWidget(this);
    m_list->setRootIsDecorated(false);
    QPalette palette = m_list->palette();
    palette.setColor(QPalette::Base, kListBase);
    palette.setColor(QPalette::Text, kRowText);
    m_list->setPalette(palette);
    m_list->setHeaderLabels(
        {Tr("ID"), Tr("RECORD TIME"), Tr("EVENT TYPE"), Tr("TIME END"), Tr("Total Times")});
    const int widths[] = {45, 120, 120, 120, 70};
    for (int c = 0; c < 5; ++c) m_list->setColumnWidth(c, widths[c]);
    grid->addWidget(new QLabel(Tr("Backup folder"), this), 0, 0);
    grid->addWidget(m_folder, 0, 1, 1, 3);
    grid->addWidget(new QLabel(Tr("Vehicle"), this), 1, 0);
    grid->addWidget(m_vehicles, 1, 1, 1, 3);
    grid->addWidget(new QLabel(Tr("Begin"), this), 2, 0);
    grid->addWidget(m_begin, 2, 1);
    grid->addWidget(new QLabel(Tr("End"), this), 2, 2);
    grid->addWidget(m_end, 2, 3);
    grid->addWidget(m_search, 3, 3);
    grid->addWidget(m_list, 4, 0, 1, 4);
    grid->setColumnStretch(1, 1);
    grid->setColumnStretch(3, 1);
    connect(m_search, &QPushButton::clicked, this, [this] { Search(); });
    connect(m_list, &QTreeWidget::itemDoubleClicked, this,
            [this](QTreeWidgetItem* item) { OnDoubleClick(item); });
    resize(560, 460);

    // SetFolder uses the line and the chooser made above, so it runs last; an empty setting falls
    // back to DefaultBackupPath.
    std::string folder = settings.Read(cfg::kBackFilePath);
    if (folder.empty()) folder = DefaultBackupPath();
    SetFolder(QString::fromStdString(folder));
}

void CFilePad::SetFolder(const QString& folder) {
    m_folder->setText(folder);
    // The old vehicles are removed first; with no vehicle folders the chooser stays at index -1,
    // and Search then lists nothing and returns 0.
    m_vehicles->clear();
    for (const std::string& v : VehicleFolders(folder.toStdString()))
        m_vehicles->addItem(QString::fromStdString(v));
    if (m_vehicles->count() > 0) m_vehicles->setCurrentIndex(0);
}

QString CFilePad::Folder() const {
    return m_folder->text();
}

int CFilePad::Search() {
    m_list->clear();
    if (m_vehicles->currentIndex() < 0) return 0;
    const QString vehicle = QDir(m_folder->text()).filePath(m_vehicles->currentText());
    // Both ends are day starts; how much of the end day is included is left to MakePadRange.
    const PadRange range = MakePadRange(DaySeconds(m_begin->date()), DaySeconds(m_end->date()));
    int number = 0;
    for (const std::string& file : FilePadFiles(vehicle.toStdString(), range)) {
        const QString path = QString::fromStdString(file);
        // A file that fails to open is skipped and adds no rows; the rows below are read right
        // after a successful open and are taken as this file's rows.
        const bool opened = m_open ? m_open(path) : m_panel.OpenBackupFile(file);
        if (!opened) continue;
        const std::vector<PanelRow>& rows = m_panel.Rows();
        for (std::size_t r = 0; r < rows.size(); ++r) {
            auto* item = new QTreeWidgetItem(m_list);
            // Numbering runs on across all files from 1, so the ID column differs from the stored
            // row index, which restarts at 0 for each file.
            item->setText(0, QString::asprintf("%d", ++number));
            item->setText(1, QString::fromStdString(rows[r].StartText()));
            item->setText(2, Tr(rows[r].eventName));
            item->setText(3, QString::fromStdString(rows[r].EndText()));
            item->setText(4, QString::fromStdString(rows[r].DurationText()));
            for (int c = 0; c < 5; ++c) item->setForeground(c, kRowText);
            item->setData(0, kFileRole, path);
            item->setData(0, kRowRole, static_cast<int>(r));
        }
    }
    // The columns start at the list's widths and grow to what the rows show.
    for (int c = 0; c < m_list->columnCount(); ++c) {
        const int listed = m_list->columnWidth(c);
        m_list->resizeColumnToContents(c);
        // For example, a column set to 120 whose content needs 90 keeps 120, while one whose
        // content needs 150 becomes 158.
        m_list->setColumnWidth(c, std::max(listed, m_list->columnWidth(c) + 8));
    }
    return number;
}

bool CFilePad::PlayItem(int i) {
    // An index outside the list gives a null item, and then false.
    QTreeWidgetItem* item = m_list->topLevelItem(i);
    if (item == nullptr) return false;
    const QString file = item->data(0, kFileRole).toString();
    const int row = item->data(0, kRowRole).toInt();
    bool ok = false;
    if (m_play) {
        ok = m_play(file, row);
    } else {
        // Without a player only the file is opened; the stored row index is not used.
        ok = m_panel.OpenBackupFile(file.toStdString());
    }
    // Only a successful play hides the pad; after a failure it stays shown for another choice.
    if (ok) hide();
    return ok;
}

void CFilePad::OnDoubleClick(QTreeWidgetItem* item) {
    PlayItem(m_list->indexOfTopLevelItem(item));
}

}  // namespace vembra::ui
