#pragma once
// "Base Configuration": the recorder's main settings (video, G-sensor, time zone, parking,
// car plate, the two card accounts, the recorder clock, speed unit, daylight saving) and the
// player's own window size. Its save writes every setting file and the configuration sector.
#include <QDateTime>

#include "ui/ConfigPages.h"

class QButtonGroup;
class QDateTimeEdit;
class QLineEdit;

namespace vembra::ui {

class BaseConfigDlg : public CSubtabDialog {
    Q_OBJECT
public:
    BaseConfigDlg(ConfigContext& ctx, QWidget* parent);

    bool SavePage() override;
    void ShowRecord(const recorder::CConfigRecord& r) override;
    void TakeValues(recorder::CConfigRecord& r) override;

    // The speed unit given by the last successful save (the main window takes it afterwards).
    std::optional<int> SavedSpeedUnit() const { return m_savedUnit; }
    // Plate-list mode: the plate's first character comes from the prefix list.
    bool PlateListMode() const { return m_provinces != nullptr; }

    // ---- Controls, for the dialog and tests
    QComboBox* VideoFormat() const { return m_format; }
    QComboBox* VideoQuality() const { return m_quality; }
    QComboBox* FrameRate() const { return m_rate; }
    QComboBox* ParkingRate() const { return m_parkingRate; }
    QComboBox* ParkingMode() const { return m_parking; }
    QComboBox* TimeZone() const { return m_zone; }
    QComboBox* CarMode() const { return m_carMode; }
    QComboBox* Level() const { return m_level; }
    QComboBox* UiMode() const { return m_uiMode; }
    QComboBox* Provinces() const { return m_provinces; }
    QCheckBox* PlateBox() const { return m_plateBox; }
    QLineEdit* Plate() const { return m_plate; }
    QLabel* PlateCounter() const { return m_plateCount; }
    QLineEdit* UserName(int i) const { return m_user[static_cast<std::size_t>(i)]; }
    QLineEdit* Password(int i) const { return m_password[static_cast<std::size_t>(i)]; }
    QCheckBox* TimeSetting() const { return m_setClock; }
    QDateTimeEdit* Clock() const { return m_clock; }
    QButtonGroup* SpeedUnit() const { return m_unit; }
    QButtonGroup* Dst() const { return m_dst; }

private:
    void FillFormatLists(int format);
    void OnFormatChanged(int format);
    void OnPlateEdited(const QString& text);
    void OnUiMode(int index);

    std::optional<int> m_savedUnit;
    QComboBox* m_format = nullptr;
    QComboBox* m_quality = nullptr;
    QComboBox* m_rate = nullptr;
    QComboBox* m_parkingRate = nullptr;
    QComboBox* m_parking = nullptr;
    QComboBox* m_zone = nullptr;
    QComboBox* m_carMode = nullptr;
    QComboBox* m_level = nullptr;
    QComboBox* m_uiMode = nullptr;
    QLabel* m_uiModeLabel = nullptr;
    QComboBox* m_provinces = nullptr;
    QCheckBox* m_plateBox = nullptr;
    QLineEdit* m_plate = nullptr;
    QLabel* m_plateCount = nullptr;
    std::array<QLineEdit*, 2> m_user{};
    std::array<QLineEdit*, 2> m_password{};
    QCheckBox* m_setClock = nullptr;
    QDateTimeEdit* m_clock = nullptr;
    QButtonGroup* m_unit = nullptr;
    QButtonGroup* m_dst = nullptr;
};

}  // namespace vembra::ui
