/*
 * Builds the base configuration page: a left grid of drop-down lists (video, G-sensor, time zone,
 * parking, window size) and a right column with the car plate, two card accounts, the recorder
 * clock, speed unit and daylight saving. ShowRecord loads a CConfigRecord into the controls, and
 * TakeValues copies them back; most lists carry the stored value as item data, so loading goes
 * through SelectByData and taking goes through currentData. The frame-rate and parking-rate lists
 * depend on the video format and are refilled by FillFormatLists, so the format must be selected
 * before either rate. SavePage takes the values into the context's shared record, stops if a
 * refusal is raised, then writes to the device and remembers the speed unit for the main window.
 */
#include "ui/BaseConfigDlg.h"

#include <QAbstractItemView>
#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QDateTimeEdit>
#include <QFontMetrics>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>
#include <QVBoxLayout>

#include "app/Language.h"
#include "app/LanguageTable.h"
#include "app/SettingsKeys.h"
#include "app/SettingsStore.h"
#include "controls/Skin.h"
#include "recorder/ConfigLists.h"
#include "ui/SizeModes.h"
#include "ui/Tr.h"

namespace vembra::ui {

using namespace vembra::recorder;

namespace {

// The account edits allow one character fewer than kAccountBytes; since Latin1 stores one byte per
// character, the text stays below that byte count.
constexpr int kAccountChars = static_cast<int>(kAccountBytes) - 1;

// Puts a translated label in column 0 and an empty combo box in column 1 of the given grid row,
// and returns the box so the caller can fill it and keep it as a member.
QComboBox* AddList(QGridLayout* grid, QWidget* parent, int row, const char* label, const char* name) {
    auto* box = new QComboBox(parent);
    box->setObjectName(name);
    grid->addWidget(new QLabel(Tr(label), parent), row, 0);
    grid->addWidget(box, row, 1);
    return box;
}

// Each item's data is its position in names, so item data and index always agree; for example
// "Normal" in the quality list is index 1 and data 1.
void FillTranslated(QComboBox* box, const std::vector<std::string>& names) {
    box->clear();
    for (std::size_t i = 0; i < names.size(); ++i) box->addItem(Tr(names[i]), static_cast<int>(i));
}

// 8-bit text as the recorder stores it; what Latin-1 cannot hold becomes "?".
std::string Latin1(const QString& text) {
    return text.toLatin1().toStdString();
}

// Button ids run from 0 in caption order, so a stored value maps directly to a button id and back
// through checkedId; the trailing stretch keeps the radios packed to the left.
QButtonGroup* Radios(QWidget* parent, QHBoxLayout* row, std::initializer_list<const char*> captions,
                     const char* name) {
    auto* group = new QButtonGroup(parent);
    group->setObjectName(name);
    int id = 0;
    for (const char* c : captions) {
        auto* radio = new QRadioButton(Tr(c), parent);
        group->addButton(radio, id++);
        row->addWidget(radio);
    }
    row->addStretch(1);
    return group;
}

}  // namespace

BaseConfigDlg::BaseConfigDlg(ConfigContext& ctx, QWidget* parent)
    : CSubtabDialog(ctx, "base", "Base Configuration", parent) {
    CSettingsStore& settings = ctx.settings;
    // Two columns of equal stretch; each row below is added in order through row++, which fixes
    // the layout's row indices.
    auto* root = new QHBoxLayout(this);
    root->setContentsMargins(8, 8, 8, 8);
    root->setSpacing(12);

    // Left column: the recorder's lists.
    auto* lists = new QGridLayout();
    lists->setVerticalSpacing(6);
    int row = 0;
    m_format = AddList(lists, this, row++, "Video Format", "VideoFormat");
    // The format names depend on a stored default set, and FillTranslated gives each its index as
    // data, so the index passed by activated equals the format value that OnFormatChanged expects.
    FillTranslated(m_format, VideoFormatNames(settings.Read(dflt::kVideoFormatDfSet)));
    m_quality = AddList(lists, this, row++, "Video Quality", "VideoQuality");
    FillTranslated(m_quality, {"High", "Normal", "Low"});
    m_rate = AddList(lists, this, row++, "Video Frame Rate", "VideoFrameRate");
    // The frame-rate list is left empty here; FillFormatLists fills it for the chosen format.
    m_carMode = AddList(lists, this, row++, "G-sensor Sensitivity", "CarMode");
    FillTranslated(m_carMode, VehicleModeNames(settings.Read(dflt::kCarModeDfSet)));
    // The level box has no label of its own and sits in column 1 directly under the G-sensor
    // sensitivity row.
    m_level = new QComboBox(this);
    m_level->setObjectName("GsensorLevel");
    FillTranslated(m_level, GsensorLevelNames());
    lists->addWidget(m_level, row++, 1);
    m_zone = AddList(lists, this, row++, "Time Zone", "TimeZone");
    int widest = 0;
    for (int z = 0; z < kTimeZoneRows; ++z) {
        const QString name = Tr(ctx.zones.Row(z).name);
        m_zone->addItem(name, z);
        widest = std::max(widest, QFontMetrics(m_zone->font()).horizontalAdvance(name));
    }
    // The drop-down as wide as the longest name; the box itself keeps the column's width.
    m_zone->view()->setMinimumWidth(widest + 40);
    // The box's width follows an 18-character minimum rather than its longest entry, so a long
    // zone name widens only the pop-up, not the column.
    m_zone->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    m_zone->setMinimumContentsLength(18);
    m_parking = AddList(lists, this, row++, "Parking Mode", "ParkingMode");
    // The range runs from 0 up to and including kParkingNeverOff, with each mode number as item
    // data.
    for (int e = 0; e <= kParkingNeverOff; ++e) m_parking->addItem(Tr(ParkingModeName(e)), e);
    m_parkingRate = AddList(lists, this, row++, "Parking FrameRate", "ParkingFrameRate");
    m_uiMode = new QComboBox(this);
    m_uiMode->setObjectName("UIMode");
    m_uiModeLabel = new QLabel(Tr("UIMode"), this);
    lists->addWidget(m_uiModeLabel, row, 0);
    lists->addWidget(m_uiMode, row++, 1);
    // Only size modes whose skin background bitmap loads with a non-empty size are offered, each
    // shown as width*height and carrying its mode number as data.
    for (int m = 0; m < kSizeModeCount; ++m) {
        const QSize bg =
            SkinLibrary::Instance().Bitmap(kMainSkins[static_cast<std::size_t>(m)].background).size();
        if (bg.isEmpty()) continue;
        m_uiMode->addItem(QString("%1*%2").arg(bg.width()).arg(bg.height()), m);
    }
    SelectByData(m_uiMode, settings.UIMode());
    // With fewer than two usable sizes there is nothing to choose, so the label and the list are
    // both hidden.
    m_uiModeLabel->setVisible(m_uiMode->count() >= 2);
    m_uiMode->setVisible(m_uiMode->count() >= 2);
    // The stretch goes in the row after the last list, so the lists stay packed at the top.
    lists->setRowStretch(row, 1);
    // Until ShowRecord runs, the rate lists hold the entries for format 0.
    FillFormatLists(0);
    // activated fires only on a user choice, so the programmatic selections in ShowRecord do not
    // reach OnFormatChanged or OnUiMode.
    connect(m_format, qOverload<int>(&QComboBox::activated), this, &BaseConfigDlg::OnFormatChanged);
    connect(m_uiMode, qOverload<int>(&QComboBox::activated), this, &BaseConfigDlg::OnUiMode);
    root->addLayout(lists, 1);

    // Right column: plate, accounts, clock, unit, daylight saving.
    auto* right = new QVBoxLayout();
    right->setSpacing(6);
    auto* plateRow = new QHBoxLayout();
    // Plate-list mode: the language of the prefix list is the current one.
    if (settings.CurrentLanguage() == kPlateListLanguageRow) {
        const auto prefixes =
            PlatePrefixes(ctx.languageFolder / (std::string(LanguageCode(kPlateListLanguageRow)) + ".ini"));
        if (!prefixes.empty()) {
            m_provinces = new QComboBox(this);
            m_provinces->setObjectName("Provinces");
            for (const auto& p : prefixes) m_provinces->addItem(QString::fromStdString(p));
        }
    }
    // In plate-list mode the check box has no caption, because the prefix list next to it takes
    // the caption's place.
    m_plateBox = new QCheckBox(m_provinces ? QString() : Tr("Car Plate"), this);
    m_plateBox->setObjectName("CarPlateBox");
    m_plate = new QLineEdit(this);
    m_plate->setObjectName("CarPlate");
    m_plate->setMaxLength(static_cast<int>(kCarPlateChars));
    m_plateCount = new QLabel(QString("0/%1").arg(kCarPlateChars), this);
    m_plateCount->setObjectName("CarPlateCount");
    plateRow->addWidget(m_plateBox);
    if (m_provinces) plateRow->addWidget(m_provinces);
    plateRow->addWidget(m_plate, 1);
    plateRow->addWidget(m_plateCount);
    right->addLayout(plateRow);
    auto* note = new QLabel(Tr("Please enter charactors in one string"), this);
    note->setStyleSheet(QString("color: %1;").arg(skin::kAccent.name()));
    right->addWidget(note);
    connect(m_plate, &QLineEdit::textChanged, this, &BaseConfigDlg::OnPlateEdited);
    // Unchecking the box empties the plate and disables the plate edit and, when present, the
    // prefix list; checking only re-enables them.
    connect(m_plateBox, &QCheckBox::toggled, this, [this](bool on) {
        if (!on) m_plate->clear();
        m_plate->setEnabled(on);
        if (m_provinces) m_provinces->setEnabled(on);
    });

    auto* accounts = new QHBoxLayout();
    // Two accounts, with object names suffixed 0 and 1 and the password text masked.
    for (std::size_t i = 0; i < 2; ++i) {
        auto* group = new QGroupBox(Tr(i == 0 ? "User1" : "User2"), this);
        auto* form = new QGridLayout(group);
        m_user[i] = new QLineEdit(group);
        m_user[i]->setObjectName(QString("UserName%1").arg(i));
        m_user[i]->setMaxLength(kAccountChars);
        m_password[i] = new QLineEdit(group);
        m_password[i]->setObjectName(QString("Password%1").arg(i));
        m_password[i]->setMaxLength(kAccountChars);
        m_password[i]->setEchoMode(QLineEdit::Password);
        form->addWidget(new QLabel(Tr("UserName"), group), 0, 0);
        form->addWidget(m_user[i], 0, 1);
        form->addWidget(new QLabel(Tr("Password"), group), 1, 0);
        form->addWidget(m_password[i], 1, 1);
        accounts->addWidget(group);
    }
    right->addLayout(accounts);

    auto* clockRow = new QHBoxLayout();
    m_setClock = new QCheckBox(Tr("Time Setting"), this);
    m_setClock->setObjectName("TimeSetting");
    m_clock = new QDateTimeEdit(QDateTime::currentDateTime(), this);
    m_clock->setObjectName("Clock");
    m_clock->setDisplayFormat("yyyy-MM-dd HH:mm:ss");
    m_clock->setEnabled(false);
    // The clock can be edited only while Time Setting is checked; it starts disabled to match the
    // unchecked box.
    connect(m_setClock, &QCheckBox::toggled, m_clock, &QWidget::setEnabled);
    clockRow->addWidget(m_setClock);
    clockRow->addWidget(m_clock, 1);
    right->addLayout(clockRow);

    auto* unitBox = new QGroupBox(Tr("Unit Of Speed"), this);
    auto* unitRow = new QHBoxLayout(unitBox);
    // Ids 0, 1 and 2 are the values read from and written to unitSpeed.
    m_unit = Radios(unitBox, unitRow, {"Km/h", "Mile/h", "Knot"}, "UnitOfSpeed");
    right->addWidget(unitBox);
    auto* dstBox = new QGroupBox(Tr("Daylight saving time"), this);
    auto* dstRow = new QHBoxLayout(dstBox);
    // Id 0 is Off and id 1 is On, the values written to dst.
    m_dst = Radios(dstBox, dstRow, {"Off", "On"}, "DaylightSaving");
    right->addWidget(dstBox);
    right->addStretch(1);
    root->addLayout(right, 1);
}

// Refills both rate lists for a format; the main rate is left unselected for the caller to choose,
// while the parking rate keeps its position when it can.
void BaseConfigDlg::FillFormatLists(int format) {
    m_rate->clear();
    const auto rates = FrameRatesFor(m_ctx.settings, format);
    const auto names = FrameRateNames(m_ctx.settings, format);
    // rates and names are parallel: the text is the translated name and the data is the rate
    // value.
    for (std::size_t i = 0; i < rates.size(); ++i) m_rate->addItem(Tr(names[i]), rates[i]);
    // The index is read before clear() because clearing the box resets its selection.
    const int parkingAt = m_parkingRate->currentIndex();
    m_parkingRate->clear();
    for (int r : ParkingFrameRatesFor(format)) m_parkingRate->addItem(QString::number(r), r);
    // The parking rate keeps its place when the new list has it.
    m_parkingRate->setCurrentIndex(parkingAt < m_parkingRate->count() ? parkingAt : -1);
}

void BaseConfigDlg::OnFormatChanged(int format) {
    // The list is refilled first, so the index chosen for the new format refers to the new
    // entries.
    FillFormatLists(format);
    const FrameRateChoice choice = OnVideoFormatChange(m_ctx.settings, format);
    m_rate->setCurrentIndex(choice.selected);
}

void BaseConfigDlg::OnPlateEdited(const QString& text) {
    // The cut works on UTF-8 bytes, and its result is turned back into a QString for comparison.
    const QByteArray bytes = text.toUtf8();
    const std::string kept = CutCountedText(
        std::string_view(bytes.constData(), static_cast<std::size_t>(bytes.size())), kCarPlateChars);
    const QString shown = QString::fromStdString(kept);
    // The text is rewritten only when the cut changed it, and signals are blocked so setText does
    // not call this slot again.
    if (shown != text) {
        const QSignalBlocker block(m_plate);
        m_plate->setText(shown);
    }
    // The counter shows the kept text's QString length against kCarPlateChars.
    m_plateCount->setText(QString("%1/%2").arg(shown.size()).arg(kCarPlateChars));
}

void BaseConfigDlg::OnUiMode(int index) {
    const int mode = m_uiMode->itemData(index).toInt();
    // Choosing the mode already in effect does nothing and raises no message.
    if (mode == m_ctx.settings.UIMode()) return;
    // Written at exit with the window's other settings; the new size shows at the next start.
    m_ctx.settings.SetUIMode(mode);
    // tell is optional; without it the change is stored but the user is not told.
    if (m_ctx.tell) m_ctx.tell(Tr("UI has been modified, please restart the program."), false);
}

void BaseConfigDlg::ShowRecord(const CConfigRecord& r) {
    SelectByData(m_format, r.videoFormat);
    // The format goes first so the rate list matches it before the rate is selected; when no
    // format matched, the lists for format 0 are used.
    FillFormatLists(std::max(0, m_format->currentIndex()));
    SelectByData(m_quality, r.videoQualityFront);
    SelectByData(m_rate, r.videoFrameRateFront);
    // The parking rate by its position in the list (rate / 5), as the recorder counts it.
    const int parkingAt = ParkingRatePosition(r.parkingFrameRate);
    // A position outside the new list leaves the parking rate unselected.
    m_parkingRate->setCurrentIndex(parkingAt >= 0 && parkingAt < m_parkingRate->count() ? parkingAt : -1);
    SelectByData(m_carMode, r.gsensorCarMode);
    SelectByData(m_level, r.gsensorCarLevel);
    SelectByData(m_zone, r.timeZone);
    SelectByData(m_parking, r.powerMode);

    const std::string storedPlate = r.sector.Text(sec::kPlate, sec::kPlateBytes);
    // The plate counts as enabled if the record says so or the sector already holds a plate.
    m_plateBox->setChecked(r.enableCarInfo != 0 || !storedPlate.empty());
    // setChecked emits toggled only when the state changes, so the edit's enabled state is set
    // here explicitly as well; this also runs before setText, so the clear from unchecking cannot
    // wipe the loaded plate.
    m_plate->setEnabled(m_plateBox->isChecked());
    if (m_provinces) {
        // The first stored byte, less 128, is the prefix index; for example, byte 130 selects
        // prefix 2, while an empty plate or an out-of-range index falls back to prefix 0.
        const int prefix = storedPlate.empty() ? -1 : static_cast<unsigned char>(storedPlate[0]) - 128;
        m_provinces->setCurrentIndex(prefix >= 0 && prefix < m_provinces->count() ? prefix : 0);
        m_plate->setText(QString::fromLatin1(r.carInfo.data(), static_cast<int>(r.carInfo.size())));
    } else {
        // carInfo takes precedence; only when it is empty is the plate decoded from the sector
        // bytes.
        const std::string shown = !r.carInfo.empty() ? r.carInfo : DecodePlate(storedPlate);
        m_plate->setText(QString::fromLatin1(shown.data(), static_cast<int>(shown.size())));
    }
    for (std::size_t i = 0; i < 2; ++i) {
        m_user[i]->setText(QString::fromLatin1(r.userName[i].c_str()));
        m_password[i]->setText(QString::fromLatin1(r.password[i].c_str()));
    }
    m_setClock->setChecked(r.setClock);
    // The clock is shown as the current time shifted by clockDelta seconds; for example, 3600
    // shows one hour ahead. TakeValues turns the edited time back into a delta.
    m_clock->setDateTime(QDateTime::currentDateTime().addSecs(r.clockDelta));
    // button() returns null for an id without a button, so an out-of-range unit leaves the radios
    // as they are.
    if (auto* b = m_unit->button(r.unitSpeed)) b->setChecked(true);
    if (auto* b = m_dst->button(r.dst ? 1 : 0)) b->setChecked(true);
}

void BaseConfigDlg::TakeValues(CConfigRecord& r) {
    // A list with no selection (index -1) leaves the record's field unchanged.
    auto take = [](QComboBox* box, int& field) {
        if (box->currentIndex() >= 0) field = box->currentData().toInt();
    };
    take(m_format, r.videoFormat);
    take(m_quality, r.videoQualityFront);
    take(m_rate, r.videoFrameRateFront);
    if (m_plateBox->isChecked()) {
        r.enableCarInfo = 1;
        r.carInfo = Latin1(m_plate->text());
        // In plate-list mode the prefix index is stored, or 0 if none is selected; without a
        // prefix list the index is -1.
        r.plateListIndex = m_provinces ? std::max(0, m_provinces->currentIndex()) : -1;
    } else {
        r.enableCarInfo = 0;
        r.carInfo.clear();
        r.plateListIndex = -1;
    }
    for (std::size_t i = 0; i < 2; ++i) {
        r.userName[i] = Latin1(m_user[i]->text());
        r.password[i] = Latin1(m_password[i]->text());
    }
    take(m_zone, r.timeZone);
    r.setClock = m_setClock->isChecked();
    // The delta is recomputed only while Time Setting is checked; otherwise the record keeps its
    // earlier clockDelta.
    if (r.setClock) r.clockDelta = QDateTime::currentDateTime().secsTo(m_clock->dateTime());
    if (m_unit->checkedId() >= 0) r.unitSpeed = m_unit->checkedId();
    take(m_parking, r.powerMode);
    take(m_parkingRate, r.parkingFrameRate);
    take(m_carMode, r.gsensorCarMode);
    take(m_level, r.gsensorCarLevel);
    if (m_dst->checkedId() >= 0) r.dst = m_dst->checkedId();
    // The recorder shows only half-size letters and digits; the values are taken all the same.
    for (const auto& w : TextWarnings(r))
        if (m_ctx.tell) m_ctx.tell(Tr(w), false);
}

bool BaseConfigDlg::SavePage() {
    TakeValues(m_ctx.record);
    // A refusal stops the save before anything is written to settings, the device or the card.
    if (m_ctx.Refuse(SaveRefusals(m_ctx.record, {"base"}))) return false;
    // The time zone goes to the settings before the device write, whatever that write's outcome.
    m_ctx.settings.Write(cfg::kTimeZone, m_ctx.record.timeZone);
    bool ok = false;
    // With the card's volume mounted, every setting file and the sector are written; otherwise
    // only the configuration sector is, and a success carries a warning saying so.
    if (m_ctx.card.volume) {
        ok = SaveAll(m_ctx.record, *m_ctx.device, *m_ctx.card.volume, m_ctx.settings, m_ctx.zones, nullptr,
                     &m_ctx.report);
    } else {
        ok = SaveSectorOnly(m_ctx.record, *m_ctx.device, m_ctx.settings, m_ctx.zones, &m_ctx.report);
        if (ok)
            m_ctx.report.warnings.emplace_back(
                "The card's FAT32 volume is not mounted: only the configuration sector was saved.");
    }
    if (!ok) return false;
    // The speed unit is recorded only after a successful save, and it is what SavedSpeedUnit then
    // returns.
    m_savedUnit = m_ctx.record.unitSpeed;
    TellSaved();
    return true;
}

}  // namespace vembra::ui
