/*
 * Shows a Qt folder browser as a modal dialog and returns the chosen folder as a local path, with
 * separate result codes for cancel and for a choice that is not in the file system.
 */
#include "controls/FolderDialog.h"

#include <QFileDialog>
#include <QFileInfo>
#include <QUrl>

namespace vembra::ui {

CFolderDialog::CFolderDialog(const QString& title, const QString& initialFolder, QWidget* owner,
                             unsigned flags)
    : m_title(title), m_initialFolder(initialFolder.left(260)), m_owner(owner), m_flags(flags) {}

int CFolderDialog::DoModal() {
    QFileDialog dialog(m_owner, m_title);
    dialog.setFileMode(QFileDialog::Directory);
    dialog.setOption(QFileDialog::ShowDirsOnly, true);
    // Qt's own dialog behaves the same with and without a desktop portal.
    dialog.setOption(QFileDialog::DontUseNativeDialog, true);
    if (!m_initialFolder.isEmpty()) dialog.setDirectory(m_initialFolder);
    if (m_flags & kStatusText)
        QObject::connect(&dialog, &QFileDialog::currentChanged, &dialog,
                         [&dialog](const QString& path) { dialog.setLabelText(QFileDialog::LookIn, path); });
    // On cancel or any other non-accepted end, m_path keeps its previous value.
    if (dialog.exec() != QDialog::Accepted) return kCancel;
    const QList<QUrl> urls = dialog.selectedUrls();
    if (urls.isEmpty() || !urls.front().isLocalFile()) return kNoFileSystemPath;
    m_path = urls.front().toLocalFile();
    return kOk;
}

}  // namespace vembra::ui
