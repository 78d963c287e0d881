#pragma once
// "File Pad": finds backup files by vehicle and date in the backup folder and lists their
// recordings; a double-click plays one. The files are read through the source and backup
// panel (each becomes the source in turn), so the rows are the panel's rows.
#include <QDialog>
#include <functional>

class QComboBox;
class QDateEdit;
class QLineEdit;
class QPushButton;
class QTreeWidget;
class QTreeWidgetItem;

namespace vembra {
class CBackupPanelModel;
class CSettingsStore;
}  // namespace vembra

namespace vembra::ui {

class CFilePad : public QDialog {
    Q_OBJECT
public:
    CFilePad(CBackupPanelModel& panel, CSettingsStore& settings, QWidget* parent = nullptr);

    // How a file becomes the source (default: the panel's backup-file choice) and how a row
    // of it is played (false: the pad stays shown).
    void SetOpener(std::function<bool(const QString&)> opener) { m_open = std::move(opener); }
    void SetPlayer(std::function<bool(const QString& file, int row)> player) { m_play = std::move(player); }

    // Reads "BackFilePath" (or takes the given folder) and lists its vehicle folders.
    void SetFolder(const QString& folder);
    QString Folder() const;
    QComboBox* Vehicles() const { return m_vehicles; }
    QDateEdit* BeginDate() const { return m_begin; }
    QDateEdit* EndDate() const { return m_end; }
    QTreeWidget* List() const { return m_list; }
    // "Search": the number of rows listed.
    int Search();
    // A double-click on row i of the list.
    bool PlayItem(int i);

private:
    void OnDoubleClick(QTreeWidgetItem* item);

    CBackupPanelModel& m_panel;
    QLineEdit* m_folder = nullptr;
    QComboBox* m_vehicles = nullptr;
    QDateEdit* m_begin = nullptr;
    QDateEdit* m_end = nullptr;
    QPushButton* m_search = nullptr;
    QTreeWidget* m_list = nullptr;
    std::function<bool(const QString&)> m_open;
    std::function<bool(const QString&, int)> m_play;
};

}  // namespace vembra::ui
