#pragma once
// The folder chooser: a modal folder browser over QFileDialog.
#include <QString>

class QWidget;

namespace vembra::ui {

class CFolderDialog {
public:
    static constexpr int kOk = 1;
    static constexpr int kCancel = 2;
    static constexpr int kNoFileSystemPath = -1;
    // Browse flag: only folders of the file system can be chosen.
    static constexpr unsigned kReturnOnlyFsDirs = 0x0001;
    // Browse flag: show the selected folder's path as a status text.
    static constexpr unsigned kStatusText = 0x0004;

    CFolderDialog(const QString& title, const QString& initialFolder, QWidget* owner, unsigned flags);

    // 1 with the chosen path, 2 when the user cancels, -1 when the chosen item has no path in
    // the file system.
    int DoModal();
    QString GetPath() const { return m_path; }

private:
    QString m_title;
    QString m_initialFolder;
    QWidget* m_owner;
    unsigned m_flags;
    QString m_path;
};

}  // namespace vembra::ui
