#pragma once
// The pages of the configuration dialog and what they share. Every page edits the one current
// record of the dialog (ConfigContext::record) through four operations:
//   SavePage    writes the page's files to the current card (success)
//   LoadPage    shows what was loaded from the card
//   ShowRecord  shows the values of a record (a profile, or the card's)
//   TakeValues  copies the controls into a record
// The pages hold no file or card rule: the lists, limits, refusals and writes are the core's
// (recorder/ConfigRecord.h, ConfigLists.h, EventSettings.h, NetworkFiles.h).
#include <QString>
#include <QWidget>
#include <array>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "platform/DeviceLists.h"
#include "recorder/ConfigDevice.h"
#include "recorder/ConfigRecord.h"
#include "recorder/TimeZoneTable.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QSlider;
class QSpinBox;

namespace vembra {
class CSettingsStore;
}

namespace vembra::ui {

// The card a configuration works on.
struct ConfigCard {
    int drive = -1;
    std::string device;                         // the card's block device or image file
    std::optional<recorder::CardPaths> volume;  // its FAT32 volume; none when not mounted
    bool recorderCard = false;                  // its card header reads
    bool loaded = false;                        // its settings were loaded (and the login allowed)
};

// How the configuration dialogs reach the machine; tests hand in their own.
struct ConfigDlgSetup {
    // The drives offered (the source panel's device lists by default).
    std::function<DeviceLists()> lists;
    // The mounted FAT32 volume of a drive (by default found in the mount table: a block
    // device's partition, or the partition of the loop device an image file is attached to).
    std::function<std::optional<std::filesystem::path>(const DriveInfo&)> volumeOf;
    // The card login check (the login dialog by default).
    std::function<bool(const recorder::CConfigSector&)> login;
    // Messages to the user (a message box by default); error: with the error icon.
    std::function<void(const QString& text, bool error)> tell;
    // The card the main window has open (drive number), chosen at start; -1 for none.
    int currentDrive = -1;
    // Where the language files are (the program's by default): the plate prefixes live there.
    std::filesystem::path languageFolder;
};

// The mount-table lookup of ConfigDlgSetup::volumeOf.
std::optional<std::filesystem::path> MountedVolumeOf(const DriveInfo& drive);

// What the dialog and its pages share; owned by the dialog.
struct ConfigContext {
    ConfigContext(CSettingsStore& s, recorder::CTimeZoneTable z) : settings(s), zones(z) {}
    CSettingsStore& settings;
    recorder::CTimeZoneTable zones;
    recorder::CConfigRecord record;  // the current record
    ConfigCard card;
    std::filesystem::path languageFolder;
    std::unique_ptr<recorder::IConfigDevice> device;  // of the current card
    recorder::SaveReport report;                      // of the last save
    // A message to the user; error: a failure (error icon).
    std::function<void(const QString& text, bool error)> tell;
    // Refusals before anything is written: shown one by one, true when there were any.
    bool Refuse(const std::vector<std::string>& refusals);
    // Makes drive the current card and loads its settings into record (the sector only when
    // its volume is not mounted); false when the drive is not in the drive table.
    bool OpenCard(int drive, const ConfigDlgSetup& setup);
    // "ReadOnly" is 1: every save is refused, with a message.
    bool ReadOnlyRefusal();
};

class CSubtabDialog : public QWidget {
    Q_OBJECT
public:
    // page: the core's name of the page's files ("base", "beep", "mobileye", "corner",
    // "camera", "3g", "wifi"); caption: the tab's text before translation.
    CSubtabDialog(ConfigContext& ctx, std::string page, std::string caption, QWidget* parent);

    // The optional pages write their own file (SavePages); the base page overrides.
    virtual bool SavePage();
    virtual bool LoadPage();
    virtual void ShowRecord(const recorder::CConfigRecord& r) = 0;
    virtual void TakeValues(recorder::CConfigRecord& r) = 0;

    const std::string& Page() const { return m_page; }
    const std::string& Caption() const { return m_caption; }

protected:
    ConfigContext& m_ctx;
    // "<caption> Saved!"
    void TellSaved();

private:
    std::string m_page;
    std::string m_caption;
};

// The window size mode from which the dialogs take their compact layout (1024 x 576).
inline constexpr int kSmallSizeMode = 2;

// Selects the entry whose item data is value; -1 (no selection) when none has it.
void SelectByData(QComboBox* box, int value);
// The same, the first entry when none has it (lists that show their first choice).
void SelectByDataOrFirst(QComboBox* box, int value);

// "Camera Configuration": four sliders -20..20, each with its value in a box beside it.
class CCameraDlg : public CSubtabDialog {
    Q_OBJECT
public:
    CCameraDlg(ConfigContext& ctx, QWidget* parent);
    void ShowRecord(const recorder::CConfigRecord& r) override;
    void TakeValues(recorder::CConfigRecord& r) override;
    QSlider* Slider(int i) const { return m_sliders[static_cast<std::size_t>(i)]; }
    QSpinBox* ValueBox(int i) const { return m_boxes[static_cast<std::size_t>(i)]; }

private:
    std::array<QSlider*, 4> m_sliders{};
    std::array<QSpinBox*, 4> m_boxes{};
};

// "BeepVoice Configuration": a beep and a voice switch per prompt, the trigger values and
// the prompt volume.
class CConfigDlg2 : public CSubtabDialog {
    Q_OBJECT
public:
    CConfigDlg2(ConfigContext& ctx, QWidget* parent);
    void ShowRecord(const recorder::CConfigRecord& r) override;
    void TakeValues(recorder::CConfigRecord& r) override;
    QCheckBox* Switch(int prompt, int voice) const;
    QComboBox* ValueList(int index) const { return m_values[static_cast<std::size_t>(index)]; }
    QSlider* Volume() const { return m_volume; }

private:
    std::array<std::array<QCheckBox*, 2>, recorder::kBeepPrompts> m_switches{};
    std::array<QComboBox*, 6> m_values{};
    QSlider* m_volume = nullptr;
};

// "Mobileye Configuration": the driver-assistance link.
class CConfigDlg3 : public CSubtabDialog {
    Q_OBJECT
public:
    CConfigDlg3(ConfigContext& ctx, QWidget* parent);
    void ShowRecord(const recorder::CConfigRecord& r) override;
    void TakeValues(recorder::CConfigRecord& r) override;
    QComboBox* List(int i) const { return m_lists[static_cast<std::size_t>(i)]; }

private:
    std::array<QComboBox*, 5> m_lists{};
};

// "Lean Angle Configuration": the lean alarm, its angle and its time.
class CCornerDlg : public CSubtabDialog {
    Q_OBJECT
public:
    CCornerDlg(ConfigContext& ctx, QWidget* parent);
    void ShowRecord(const recorder::CConfigRecord& r) override;
    void TakeValues(recorder::CConfigRecord& r) override;
    QCheckBox* Alarm() const { return m_alarm; }
    QSlider* Angle() const { return m_angle; }
    QSlider* Time() const { return m_time; }

private:
    QCheckBox* m_alarm = nullptr;
    QSlider* m_angle = nullptr;
    QSlider* m_time = nullptr;
    QLabel* m_angleText = nullptr;
    QLabel* m_timeText = nullptr;
};

}  // namespace vembra::ui
