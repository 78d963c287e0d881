// The main window's panels that open on a command: the file pad and the file manager.
#include <QTimer>

#include "controls/VxSkinSldButton.h"
#include "engine/IbpApi.h"
#include "ui/DiskDlg.h"
#include "ui/FileManager.h"
#include "ui/FilePad.h"
#include "ui/MainDlg.h"
#include "ui/SmallPanels.h"

namespace vembra::ui {
namespace {

void Toggle(QWidget* w, int show) {
    const bool visible = show < 0 ? !w->isVisible() : show != 0;
    w->setVisible(visible);
    if (visible) w->raise();
}

}  // namespace

CFilePad* CMainDlg::FilePad() {
    if (!m_filePad && m_panel) {
        m_filePad = new CFilePad(m_panel->Model(), m_settings, this);
        m_filePad->setWindowFlag(Qt::Tool);
        // Each file opens through the source panel, so the window lists its rows as well.
        m_filePad->SetOpener([this](const QString& file) { return m_panel->OpenBackupFile(file); });
        m_filePad->SetPlayer([this](const QString& file, int row) {
            return (m_sourcePath == file || m_panel->OpenBackupFile(file)) && PlayRowAt(row);
        });
    }
    return m_filePad;
}

CFileManager* CMainDlg::FileManager() {
    if (!m_fileManager && m_panel) {
        m_fileManager = new CFileManager(m_panel->Model(), m_settings, this);
        m_fileManager->setWindowFlag(Qt::Tool);
        m_fileManager->SetMessageReceiver([this](const QString& text) { ShowMessage(text); });
        CFileManagerModel& model = m_fileManager->Model();
        // A card opens through the source panel, so the window lists its rows.
        model.SetOpener([this](int drive) { return m_panel->OpenCard(drive); });
        // The copies read through the engine: playback stops and the transport stays off it.
        model.SetStarter([this](const BackupPlan& plan) {
            m_resumeRow = -1;
            OnStop();
            SetBackupRunning(true);
            const bool started = m_panel->Model().Start(plan);
            if (!started) SetBackupRunning(false);
            return started;
        });
        connect(m_fileManager, &CFileManager::RunFinished, this, [this] { SetBackupRunning(false); });
        connect(m_fileManager, &CFileManager::FolderChanged, this, [this](const QString& folder) {
            if (m_filePad) m_filePad->SetFolder(folder);
        });
    }
    return m_fileManager;
}

void CMainDlg::ShowFilePad(int show) {
    if (CFilePad* pad = FilePad()) Toggle(pad, show);
}

void CMainDlg::ShowFileManager(int show) {
    if (CFileManager* manager = FileManager()) Toggle(manager, show);
}

QWidget* CMainDlg::ShowNamedPanel(const QString& name) {
    if (name == "filepad") {
        ShowFilePad(1);
        return m_filePad;
    }
    if (name == "filemanager") {
        ShowFileManager(1);
        return m_fileManager;
    }
    if (name == "side") {
        // Opens at its own place along the window's edge, with its button bar.
        ShowSidePanel(1);
        return m_sidePanel;
    }
    QWidget* panel = name == "volume"  ? static_cast<QWidget*>(VolumePanel())
                     : name == "speed" ? static_cast<QWidget*>(SpeedPanel())
                     : name == "close" ? static_cast<QWidget*>(ClosePanel())
                     : name == "io"    ? static_cast<QWidget*>(IoPanel())
                                       : nullptr;
    if (panel) Toggle(panel, 1);
    return panel;
}

void CMainDlg::DestroyPanels() {
    // Unlinked first: the window's sliders must not reach into a deleted panel.
    if (m_sidePanel) {
        m_position->Link(nullptr);
        m_markBar->Link(nullptr);
    }
    // The manager's backup runs through the source panel and the engine.
    delete m_fileManager;
    m_fileManager = nullptr;
    delete m_filePad;
    m_filePad = nullptr;
    delete m_sidePanel;
    m_sidePanel = nullptr;
}

}  // namespace vembra::ui
