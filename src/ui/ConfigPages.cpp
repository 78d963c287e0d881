/*
 * Builds the configuration dialog's shared card handling and four of its pages: camera, beep and
 * voice, driver assistance and lean angle. ConfigContext opens a card by its device path, reads
 * whether its header carries a card id and, when a FAT32 volume is found, loads the card's
 * settings into the one shared record; each page then copies that record into its controls with
 * ShowRecord and back with TakeValues. A page save takes the page's values first, lets the core
 * refuse them, needs the mounted volume, then writes only the page's own files and tells the user.
 * Refusals and the read-only setting stop a save before anything is written, reporting through the
 * context's tell callback and save report.
 */
#include "ui/ConfigPages.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QSlider>
#include <QSpinBox>
#include <QVBoxLayout>

#include "app/SettingsKeys.h"
#include "app/SettingsStore.h"
#include "recorder/CardRoot.h"
#include "recorder/ConfigLists.h"
#include "recorder/EventSettings.h"
#include "storage/DriveTable.h"
#include "ui/Tr.h"

namespace vembra::ui {

using namespace vembra::recorder;

// The page's place in the dialog's tab area; the smallest window size mode (a 1024 x 576
// screen) gets a smaller one so that the whole dialog stays on the screen.
constexpr QSize kPageSize{735, 418};
constexpr QSize kSmallPageSize{600, 380};

// Each refusal is added to the save report under "nothing written" and, when a tell callback is
// set, shown translated with the error icon. The report is not reset here, so entries add to what
// is already there; an empty list adds nothing and returns false, letting the caller go on to
// write.
bool ConfigContext::Refuse(const std::vector<std::string>& refusals) {
    for (const auto& r : refusals) {
        report.failed.emplace_back("nothing written", r);
        if (tell) tell(Tr(r), true);
    }
    return !refusals.empty();
}

std::optional<std::filesystem::path> MountedVolumeOf(const DriveInfo& drive) {
    // An image's volume is mounted only through a loop device the user attached it to.
    return drive.isImage ? FindImageRoot(drive.path) : FindCardRoot(drive.path);
}

// The card and device are reset before the lookup, so a drive no longer in the table leaves no
// earlier card behind: the caller gets false and an empty card with drive -1.
bool ConfigContext::OpenCard(int drive, const ConfigDlgSetup& setup) {
    card = ConfigCard{};
    device.reset();
    const auto info = CDriveTable::Instance().Drive(drive);
    if (!info) return false;
    card.drive = drive;
    card.device = info->path;
    // By path: drive numbers close up when another drive goes.
    device = std::make_unique<CCardConfigDevice>(info->path);
    // The load goes on whether or not the header yields a card id; only the flag records it.
    card.recorderCard = device->HeaderCardId().has_value();
    std::error_code ec;
    // setup.volumeOf, when set, replaces the mount-table lookup. A volume is kept only when the
    // path is non-empty and is an existing directory; the error_code overload keeps is_directory
    // from throwing, so an unreadable path just leaves volume empty.
    if (const auto root = setup.volumeOf ? setup.volumeOf(*info) : MountedVolumeOf(*info);
        root && !root->empty() && std::filesystem::is_directory(*root, ec))
        card.volume = CardPaths{*root};
    // With no volume an empty CardPaths is passed. card.loaded is not set here.
    LoadAll(record, device.get(), card.volume.value_or(CardPaths{}), settings, zones);
    return true;
}

// Any settings value other than 1 lets saves go on. When refusing, the report is reset first, so
// after the call it holds only this one reason.
bool ConfigContext::ReadOnlyRefusal() {
    if (settings.Read(cfg::kReadOnly) != 1) return false;
    report = {};
    report.failed.emplace_back("nothing written", "the player is set to read only");
    if (tell)
        tell(Tr("The player is set to read only (\"ReadOnly\" is 1 in its settings): it saves no "
                "configuration to a card."),
             true);
    return true;
}

CSubtabDialog::CSubtabDialog(ConfigContext& ctx, std::string page, std::string caption, QWidget* parent)
    : QWidget(parent), m_ctx(ctx), m_page(std::move(page)), m_caption(std::move(caption)) {
    setObjectName(QString::fromStdString(m_page) + "Page");
    // Size modes from kSmallSizeMode (2) upwards take the smaller page minimum; lower modes take
    // 735 x 418.
    setMinimumSize(ctx.settings.UIMode() >= kSmallSizeMode ? kSmallPageSize : kPageSize);
}

void CSubtabDialog::TellSaved() {
    if (m_ctx.tell) m_ctx.tell(Tr(m_caption) + " " + Tr("Saved!"), false);
}

// The order matters: the controls go into the shared record first so that the refusal check and
// the write both see the edits. Refusals stop the save before the volume check; a missing volume
// is recorded in the report with no message. Only a successful write tells the user "Saved!".
bool CSubtabDialog::SavePage() {
    TakeValues(m_ctx.record);
    if (m_ctx.Refuse(SaveRefusals(m_ctx.record, {m_page}))) return false;
    if (!m_ctx.card.volume) {
        m_ctx.report.failed.emplace_back(m_page, "the card's FAT32 volume is not mounted");
        return false;
    }
    if (!SavePages(m_ctx.record, *m_ctx.card.volume, {m_page}, nullptr, &m_ctx.report)) return false;
    TellSaved();
    return true;
}

bool CSubtabDialog::LoadPage() {
    // The dialog loads every file of the card at once; the page shows its part.
    ShowRecord(m_ctx.record);
    // The record is shown even when nothing was loaded; the result reports whether the card's
    // settings were.
    return m_ctx.card.loaded;
}

void SelectByData(QComboBox* box, int value) {
    // findData gives -1 for a value no entry holds, which clears the selection.
    box->setCurrentIndex(box->findData(value));
}

void SelectByDataOrFirst(QComboBox* box, int value) {
    const int i = box->findData(value);
    // With a list holding 3, 5 and 7, a value of 4 selects index 0 (showing 3); an empty list gets
    // -1.
    box->setCurrentIndex(i >= 0 ? i : (box->count() > 0 ? 0 : -1));
}

// ---- Camera ------------------------------------------------------------------------------------

namespace {

constexpr int kCameraMin = -20;
constexpr int kCameraMax = 20;
constexpr const char* kCameraNames[] = {"Brightness", "Contrast", "Saturation", "Sharpness"};

// Pointers into the given setting in the order of kCameraNames, so slider i always maps to the
// same field; they are valid only while that setting lives.
std::array<int*, 4> CameraFields(CameraSetting& c) {
    return {&c.brightness, &c.contrast, &c.saturation, &c.sharpness};
}

}  // namespace

CCameraDlg::CCameraDlg(ConfigContext& ctx, QWidget* parent)
    : CSubtabDialog(ctx, "camera", "Camera Configuration", parent) {
    auto* grid = new QGridLayout(this);
    grid->setContentsMargins(24, 24, 24, 24);
    grid->setVerticalSpacing(18);
    for (std::size_t i = 0; i < 4; ++i) {
        auto* slider = new QSlider(Qt::Horizontal, this);
        slider->setObjectName(kCameraNames[i]);
        slider->setRange(kCameraMin, kCameraMax);
        slider->setPageStep(5);
        slider->setTickPosition(QSlider::TicksBelow);
        slider->setTickInterval(5);
        auto* box = new QSpinBox(this);
        box->setObjectName(QString(kCameraNames[i]) + "Value");
        box->setRange(kCameraMin, kCameraMax);
        // The slider and its box are linked both ways; Qt emits valueChanged only when a value
        // actually changes, so the pair settles instead of looping.
        connect(slider, &QSlider::valueChanged, box, &QSpinBox::setValue);
        connect(box, qOverload<int>(&QSpinBox::valueChanged), slider, &QSlider::setValue);
        const int row = static_cast<int>(i);
        grid->addWidget(new QLabel(Tr(kCameraNames[i]), this), row, 0);
        grid->addWidget(slider, row, 1);
        grid->addWidget(box, row, 2);
        m_sliders[i] = slider;
        m_boxes[i] = box;
    }
    grid->setColumnStretch(1, 1);
    // Row 4, below the four control rows, takes the spare height so the rows stay at the top.
    grid->setRowStretch(4, 1);
}

void CCameraDlg::ShowRecord(const CConfigRecord& r) {
    // A copy is taken because CameraFields needs a non-const setting. Only the sliders are set;
    // the connection carries each value to its box. QSlider clamps to -20..20, so a stored 30
    // shows as 20, and TakeValues would then write 20.
    CameraSetting c = r.camera;
    const auto fields = CameraFields(c);
    for (std::size_t i = 0; i < 4; ++i) m_sliders[i]->setValue(*fields[i]);
}

void CCameraDlg::TakeValues(CConfigRecord& r) {
    const auto fields = CameraFields(r.camera);
    for (std::size_t i = 0; i < 4; ++i) *fields[i] = m_sliders[i]->value();
}

// ---- Beep and voice -----------------------------------------------------------------------------

namespace {

// The trigger values with a list, in file order (value 6, the volume, has a slider).
constexpr const char* kBeepValueNames[] = {
    "Rapidly Trigger",           "Brakes Trigger", "Handle Trigger", "Over Speed Call",
    "Over Speed Call(Free Way)", "Idle OverTime"};
constexpr const char* kBeepValueUnits[] = {"km", "km", "g", "km/h", "km/h", "min"};
// The "Handle Trigger" list (unit g) is not filled from BeepValueChoices but from 21 steering
// entries, 0.0 to 2.0 in steps of 0.1.
constexpr int kSteeringIndex = 2;
constexpr int kSteeringEntries = 21;

// first and count index kBeepPromptNames and the switch rows; the three groups cover prompts 0 to
// 3, 4 to 9 and 10 to 16 without gaps.
struct PromptGroup {
    const char* title;
    int first;
    int count;
};
constexpr PromptGroup kPromptGroups[] = {
    {"Initial Setting", 0, 4}, {"Warning Setting", 4, 6}, {"Trigger Setting", 10, 7}};

}  // namespace

CConfigDlg2::CConfigDlg2(ConfigContext& ctx, QWidget* parent)
    : CSubtabDialog(ctx, "beep", "BeepVoice Configuration", parent) {
    // Two columns of groups: the prompts need their names whole.
    auto* root = new QGridLayout(this);
    root->setContentsMargins(8, 4, 8, 4);
    root->setVerticalSpacing(4);
    int at = 0;
    for (const PromptGroup& g : kPromptGroups) {
        auto* box = new QGroupBox(Tr(g.title), this);
        auto* grid = new QGridLayout(box);
        grid->setVerticalSpacing(2);
        grid->addWidget(new QLabel(Tr("Beep"), box), 0, 1);
        grid->addWidget(new QLabel(Tr("Voice"), box), 0, 2);
        for (int p = g.first; p < g.first + g.count; ++p) {
            // Row 0 holds the "Beep" and "Voice" headings, hence the +1.
            const int row = p - g.first + 1;
            grid->addWidget(new QLabel(Tr(kBeepPromptNames[static_cast<std::size_t>(p)]), box), row, 0);
            for (std::size_t k = 0; k < 2; ++k) {
                auto* check = new QCheckBox(box);
                check->setObjectName(QString("Beep_%1_%2").arg(p).arg(k));
                grid->addWidget(check, row, static_cast<int>(k) + 1);
                // Index 0 is the beep switch (column 1), index 1 the voice switch (column 2),
                // matching the record's prompts[p][k].
                m_switches[static_cast<std::size_t>(p)][k] = check;
            }
        }
        grid->setRowStretch(g.count + 1, 1);
        grid->setColumnStretch(0, 1);
        // at / 2 and at % 2 place the three groups at (0,0), (0,1) and (1,0); the trigger-value
        // group fills (1,1) below.
        root->addWidget(box, at / 2, at % 2);
        ++at;
    }
    auto* values = new QGroupBox(Tr("Trigger Value"), this);
    auto* grid = new QGridLayout(values);
    for (int i = 0; i < 6; ++i) {
        auto* list = new QComboBox(values);
        list->setObjectName(QString("BeepValue_%1").arg(i));
        if (i == kSteeringIndex) {
            for (int e = 0; e < kSteeringEntries; ++e)
                list->addItem(QString::asprintf("%0.1f", e / 10.0), SteeringStored(e));
        } else {
            // Every other list shows each choice as its number and stores the same number as item
            // data.
            for (int v : BeepValueChoices(i)) list->addItem(QString::number(v), v);
        }
        grid->addWidget(new QLabel(Tr(kBeepValueNames[i]), values), i, 0);
        grid->addWidget(list, i, 1);
        grid->addWidget(new QLabel(kBeepValueUnits[i], values), i, 2);
        m_values[static_cast<std::size_t>(i)] = list;
    }
    m_volume = new QSlider(Qt::Horizontal, values);
    m_volume->setObjectName("BeepVolume");
    m_volume->setRange(0, 100);
    auto* volumeText = new QLabel(values);
    // The volume text follows the slider through this connection; the value itself comes from the
    // slider in TakeValues.
    connect(m_volume, &QSlider::valueChanged, volumeText, [volumeText](int v) { volumeText->setNum(v); });
    grid->addWidget(new QLabel(Tr("Volume"), values), 6, 0);
    grid->addWidget(m_volume, 6, 1);
    grid->addWidget(volumeText, 6, 2);
    grid->setRowStretch(7, 1);
    grid->setColumnStretch(1, 1);
    root->addWidget(values, 1, 1);
}

QCheckBox* CConfigDlg2::Switch(int prompt, int voice) const {
    return m_switches[static_cast<std::size_t>(prompt)][static_cast<std::size_t>(voice)];
}

void CConfigDlg2::ShowRecord(const CConfigRecord& r) {
    for (std::size_t p = 0; p < m_switches.size(); ++p)
        for (std::size_t k = 0; k < 2; ++k) m_switches[p][k]->setChecked(r.beep.prompts[p][k] != 0);
    for (std::size_t i = 0; i < m_values.size(); ++i) {
        int v = r.beep.values[i];
        // The steering entry whose stored form is the value; 0.0 g when none gives it.
        if (i == kSteeringIndex) v = SteeringStored(SteeringEntry(v));
        // A value no list entry holds shows the list's first entry, and saving then writes that
        // entry's value.
        SelectByDataOrFirst(m_values[i], v);
    }
    // values[6] is the volume; QSlider clamps it to 0..100.
    m_volume->setValue(r.beep.values[6]);
}

void CConfigDlg2::TakeValues(CConfigRecord& r) {
    for (std::size_t p = 0; p < m_switches.size(); ++p)
        for (std::size_t k = 0; k < 2; ++k) r.beep.prompts[p][k] = m_switches[p][k]->isChecked() ? 1 : 0;
    for (std::size_t i = 0; i < m_values.size(); ++i)
        if (m_values[i]->currentIndex() >= 0) r.beep.values[i] = m_values[i]->currentData().toInt();
    r.beep.values[6] = m_volume->value();
}

// ---- Driver assistance --------------------------------------------------------------------------

CConfigDlg3::CConfigDlg3(ConfigContext& ctx, QWidget* parent)
    : CSubtabDialog(ctx, "mobileye", "Mobileye Configuration", parent) {
    auto* grid = new QGridLayout(this);
    grid->setContentsMargins(24, 24, 24, 24);
    grid->setVerticalSpacing(14);
    static constexpr const char* kNames[] = {"Mobileye", "LDW Times", "LDW Second", "HW1 Times",
                                             "HW1 Second"};
    for (std::size_t i = 0; i < 5; ++i) {
        auto* list = new QComboBox(this);
        // Spaces are dropped from the object name: "LDW Times" becomes "LDWTimes".
        list->setObjectName(QString(kNames[i]).remove(' '));
        grid->addWidget(new QLabel(Tr(kNames[i]), this), static_cast<int>(i), 0);
        grid->addWidget(list, static_cast<int>(i), 1);
        m_lists[i] = list;
    }
    m_lists[0]->addItem(Tr("No Connect"), 0);
    m_lists[0]->addItem(Tr("Connect"), 1);
    for (int v : {3, 5, 7}) m_lists[1]->addItem(QString::number(v), v);
    for (int v : {30, 60, 90}) m_lists[2]->addItem(QString::number(v), v);
    // HW1 Times stores 1..9 and shows tenths: a stored 4 shows "0.4".
    for (int v = 1; v <= 9; ++v) m_lists[3]->addItem(QString::asprintf("%0.1f", v / 10.0), v);
    for (int v = 1; v <= 10; ++v) m_lists[4]->addItem(QString::number(v), v);
    grid->setColumnStretch(2, 1);
    grid->setRowStretch(5, 1);
}

void CConfigDlg3::ShowRecord(const CConfigRecord& r) {
    const Mobileye& m = r.mobileye;
    // The array follows the row order of kNames, so list i shows field i.
    const int values[] = {m.isConnect, m.ldwTimes, m.ldwSecond, m.hw1Times, m.hw1Second};
    for (std::size_t i = 0; i < 5; ++i) SelectByDataOrFirst(m_lists[i], values[i]);
}

void CConfigDlg3::TakeValues(CConfigRecord& r) {
    Mobileye& m = r.mobileye;
    int* fields[] = {&m.isConnect, &m.ldwTimes, &m.ldwSecond, &m.hw1Times, &m.hw1Second};
    for (std::size_t i = 0; i < 5; ++i)
        if (m_lists[i]->currentIndex() >= 0) *fields[i] = m_lists[i]->currentData().toInt();
}

// ---- Lean angle ---------------------------------------------------------------------------------

CCornerDlg::CCornerDlg(ConfigContext& ctx, QWidget* parent)
    : CSubtabDialog(ctx, "corner", "Lean Angle Configuration", parent) {
    // The slider ranges come from the player's settings, not from the card.
    const LeanSliderRanges ranges = LeanSliders(ctx.settings);
    auto* grid = new QGridLayout(this);
    grid->setContentsMargins(24, 24, 24, 24);
    grid->setVerticalSpacing(18);
    m_alarm = new QCheckBox(Tr("Lean Angle Alarm"), this);
    m_alarm->setObjectName("LeanAlarm");
    m_angle = new QSlider(Qt::Horizontal, this);
    m_angle->setObjectName("LeanAngle");
    m_angle->setRange(ranges.angleMin, ranges.angleMax);
    // Starts at the integer midpoint of the range, for example 30 for 10..50, until a record is
    // shown.
    m_angle->setValue((ranges.angleMin + ranges.angleMax) / 2);
    m_time = new QSlider(Qt::Horizontal, this);
    m_time->setObjectName("LeanTime");
    m_time->setRange(ranges.timeMin, ranges.timeMax);
    m_time->setPageStep(10);
    m_angleText = new QLabel(this);
    m_timeText = new QLabel(this);
    m_angleText->setMinimumWidth(60);
    connect(m_angle, &QSlider::valueChanged, this,
            [this](int v) { m_angleText->setText(QString::number(v) + "°"); });
    connect(m_time, &QSlider::valueChanged, this,
            [this](int v) { m_timeText->setText(QString::number(v * kLeanTimeStep)); });
    grid->addWidget(m_alarm, 0, 0, 1, 3);
    grid->addWidget(new QLabel(Tr("Lean Angle"), this), 1, 0);
    grid->addWidget(m_angle, 1, 1);
    grid->addWidget(m_angleText, 1, 2);
    grid->addWidget(new QLabel(Tr("Lean Time"), this), 2, 0);
    grid->addWidget(m_time, 2, 1);
    grid->addWidget(m_timeText, 2, 2);
    grid->setColumnStretch(1, 1);
    grid->setRowStretch(3, 1);
}

void CCornerDlg::ShowRecord(const CConfigRecord& r) {
    m_alarm->setChecked(r.lean.on != 0);
    m_angle->setValue(r.lean.angle);
    // Integer division: if the step were 5, a stored 12 would show as position 2 and be saved back
    // as 10.
    m_time->setValue(r.lean.time / kLeanTimeStep);
    // The texts are set directly because setValue emits no valueChanged when a slider already
    // holds the value, which would leave the labels stale.
    m_angleText->setText(QString::number(m_angle->value()) + "°");
    m_timeText->setText(QString::number(m_time->value() * kLeanTimeStep));
}

void CCornerDlg::TakeValues(CConfigRecord& r) {
    r.lean.on = m_alarm->isChecked() ? 1 : 0;
    r.lean.angle = m_angle->value();
    // The time is always written as a whole multiple of kLeanTimeStep.
    r.lean.time = m_time->value() * kLeanTimeStep;
}

}  // namespace vembra::ui
