// The main window: opening sources, the record and recorder-settings lists, the password
// check, dropped files and the seams of the source panel and device watcher.
#include <QFileInfo>
#include <QLabel>
#include <QTreeWidget>

#include "app/Language.h"
#include "app/SettingsStore.h"
#include "engine/IbpApi.h"
#include "recorder/ConfigDevice.h"
#include "recorder/TimeZoneTable.h"
#include "storage/DriveTable.h"
#include "storage/RecordList.h"
#include "ui/ConfirmDlg.h"
#include "ui/MainDlg.h"

namespace vembra::ui {
namespace {

QString Tr(const char* text) {
    return QString::fromStdString(Translate(text));
}

QString Suffix(const QString& path) {
    return QFileInfo(path).suffix().toLower();
}

}  // namespace

bool CMainDlg::OpenSourcePath(const QString& path) {
    if (path.isEmpty()) return false;
    const QString ext = Suffix(path);
    if (ext == "sd" || ext == "ts" || ext == "idx") {
        if (!QFileInfo(path).isFile()) {
            ShowMessage(Tr("Cannot open") + " \"" + path + "\": " + Tr("no such file"));
            return false;
        }
        m_cardDrive = -1;
        return OpenAddress(QFileInfo(path).absoluteFilePath().toStdString(), path, false);
    }
    // Anything else is taken for a card image (or a card's block device).
    return OpenCardImage(path);
}

bool CMainDlg::OpenCardImage(const QString& path) {
    if (!QFileInfo::exists(path)) {
        ShowMessage(Tr("Cannot open") + " \"" + path + "\": " + Tr("no such file"));
        return false;
    }
    const int drive = CDriveTable::Instance().Attach(QFileInfo(path).absoluteFilePath().toStdString());
    if (drive < 0) {
        ShowMessage(Tr("Cannot open") + " \"" + path + "\": " + Tr("every drive number is taken"));
        return false;
    }
    const bool ok = OpenAddress("car2://" + std::to_string(drive), path, false);
    m_cardDrive = ok ? drive : -1;
    return ok;
}

bool CMainDlg::OpenAddress(const std::string& address, const QString& shownPath, bool quiet) {
    if (!m_engine) return false;
    ResetToStopped(true);
    m_rows.clear();
    m_selectedRow = -1;
    m_recordList->clear();
    const int kind = IbpSetSourceAddress(m_engine, address.c_str());
    const ListedEntry* first = IsPlayableKind(kind) ? IbpFirstEntry(m_engine) : nullptr;
    if (first == nullptr) {
        if (!quiet) {
            const std::string detail = IsPlayableKind(kind) ? m_engine->Source().LoadResult().detail : "";
            ShowMessage(Tr("Cannot open") + " \"" + shownPath + "\"" +
                        (detail.empty() ? QString() : ": " + QString::fromStdString(detail)));
        }
        m_sourceText->clear();
        return false;
    }
    m_address = address;
    m_sourcePath = shownPath;
    m_dayBase = 0;
    m_rows = MakePlayRows(BuildRecordList(m_engine->Source().Index()), m_dayBase);
    // The recorder's settings come from the card's configuration sector; backup files carry
    // none, and then the defaults hold (no password).
    ReadRecorderSettings(kind == kSourceCard ? ClassifySource(address).drive : -1);
    m_passwordPassed = false;
    ApplyTimeZone();
    FillRecordList();
    FillSettingsList();
    m_sourceText->setText(QFileInfo(shownPath).fileName() + "  (" + QString::number(m_rows.size()) + " " +
                          Tr("records") + ")");
    if (m_rows.empty()) {
        if (!quiet) ShowMessage(Tr("No recordings on") + " \"" + shownPath + "\"");
        return false;
    }
    m_passwordPassed = PasswordCheck();
    return true;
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
    // Sound recording and the G-sensor level live in the card's setting files, which the
    // configuration dialog reads; the list shows what the configuration sector holds.
    add("Audio Recording", none);
    add("G-sensor Sensitivity", none);
    const int carType = m_settings.Read(cfg::kCarType);
    add("Car Type", carType >= 0 && carType < 3 ? Tr(kCarTypes[carType]) : QString::number(carType));
    add("Video Frame Rate", have ? QString::number(rate) : none);
    add("Video Quality", have && quality >= 0 && quality < 3 ? Tr(kQualities[quality]) : none);
}

bool CMainDlg::PasswordCheck() {
    return RunCardLoginCheck(m_sector, this, [this](const QString& text) { ShowMessage(text); });
}

void CMainDlg::ShowSourcePanel(int mode) {
    ShowMessage(
        (mode == 1 ? Tr("Backup") : Tr("Playback")) + ": " +
        Tr("the source and backup panel is not available in this version yet.") + "\n" +
        Tr("Open a card image or a backup file from the record list's menu, or drop a .sd, .ts or .idx "
           "file on the window."));
}

void CMainDlg::OnDeviceChange() {
    if (!m_engine) return;
    CDriveTable::Instance().Refresh();
    // A removed card is forgotten.
    if (m_cardDrive >= 0 && !CDriveTable::Instance().Drive(m_cardDrive)) {
        m_cardDrive = -1;
        m_sourcePath.clear();
    }
    if (m_cardDrive >= 0 || m_settings.Read(cfg::kAutoPlay) != 1) return;
    // The first removable drive that holds recordings becomes the card and plays its row 0.
    for (const DriveInfo& d : CDriveTable::Instance().Drives()) {
        if (d.isImage || !d.removable) continue;
        if (IbpProbeOlderCard(m_engine, d.number)) {
            OnOlderGeneration();
            continue;
        }
        if (!OpenAddress("car2://" + std::to_string(d.number), QString::fromStdString(d.path), true))
            continue;
        m_cardDrive = d.number;
        PlayRowAt(0);
        return;
    }
}

void CMainDlg::DropFile(const QString& path) {
    if (path.isEmpty()) return;
    if (path.right(4).compare(".log", Qt::CaseInsensitive) == 0) {
        ShowMessage(Tr("Trip logs (.log) cannot be opened in this version yet.") + "\n\"" + path + "\"");
        return;
    }
    if (OpenSourcePath(path) && m_settings.Read(cfg::kAutoPlayFirstRecord) == 1) PlayRowAt(0);
}

void CMainDlg::RunCommandLine(const QStringList& args) {
    bool opened = false, tried = false;
    int playRow = -1;
    for (int i = 0; i < args.size(); ++i) {
        const QString& a = args[i];
        if (!a.startsWith('-')) continue;
        tried = true;
        if ((a == "-f" || a == "-F") && i + 1 < args.size()) {
            opened = OpenSourcePath(args[++i]) || opened;
        } else if (a == "--image" && i + 1 < args.size()) {
            opened = OpenCardImage(args[++i]) || opened;
        } else if (a == "--play" && i + 1 < args.size()) {
            playRow = args[++i].toInt();
        }
    }
    if (opened) {
        if (playRow >= 0)
            PlayRowAt(playRow);
        else if (m_settings.Read(cfg::kAutoPlayFirstRecord) == 1 && !m_rows.empty())
            PlayRowAt(0);
        return;
    }
    // Nothing named: a card already in a drive plays as if it had just been inserted.
    if (!tried || !opened) OnDeviceChange();
}

}  // namespace vembra::ui
