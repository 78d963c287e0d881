// The main window: the format tool. Nothing may read a card while it is written, so every
// source activity stops before the tool opens; afterwards the drives are listed again, since
// a formatted card looks different to the system (and must be inserted again).
#include "controls/VxSkinSldButton.h"
#include "storage/DriveTable.h"
#include "ui/DiskDlg.h"
#include "ui/FormatDlg.h"
#include "ui/MainDlg.h"
#include "ui/Tr.h"

namespace vembra::ui {

void CMainDlg::OnFormat() {
    if (m_formatOpen || !m_panel) return;
    if (BackupRunning()) {
        ShowMessage(Tr("A backup is running. The format tool opens when it has ended."));
        return;
    }
    m_formatOpen = true;
    OnStop();
    // Stop every source activity: the panel lets go of the source (its rows, its drive
    // choice; the engine's source is released), the window forgets the card and the marks.
    m_panel->CloseSource();
    m_markIn = m_markOut = 0;
    m_markBar->SetHandleValue(0, 0);
    m_markBar->SetHandleValue(1, 0);
    m_panel->hide();

    CFormatDlg dlg(m_settings, this);
    // Where the window's own messages go, the tool's go too (scripts, tests).
    if (m_messages || m_questions) {
        dlg.SetPrompt([this](const QString& text, bool question) {
            if (question) return Ask(text);
            ShowMessage(text);
            return true;
        });
    }
    if (m_formatHook) m_formatHook(dlg);
    dlg.exec();
    m_formatOpen = false;

    // A card written, or a card given back to ordinary use: the drives are not what they were.
    if (!dlg.WrittenDevices().isEmpty()) {
        CDriveTable::Instance().Refresh();
        m_panel->RefreshDevices();
    }
}

}  // namespace vembra::ui
