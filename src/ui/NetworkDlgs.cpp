/*
 * Builds and runs the WiFi and 3G settings pages and the standalone WiFi dialog that wraps the
 * WiFi page. Each page copies a CConfigRecord into its widgets with ShowRecord and copies the
 * widgets back with TakeValues, and the record is shared through a ConfigContext. The 3G page
 * reads its file from the card root in LoadPage and, in SavePage, writes either a password change
 * or the link settings to the root and then to the normal page save. The standalone dialog opens
 * the chosen card into its own context, logs in once per card, and writes only through the WiFi
 * page's SavePage.
 */
#include "ui/NetworkDlgs.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

#include "app/SettingsKeys.h"
#include "app/SettingsStore.h"
#include "recorder/CardLogin.h"
#include "recorder/NetworkFiles.h"
#include "ui/CardChooser.h"
#include "ui/ConfirmDlg.h"
#include "ui/Tr.h"

namespace vembra::ui {

using namespace vembra::recorder;

namespace {

// The order of each array is the button id of its radio and the index TakeValues reads back, so
// index 2 is "WPA2PSK" and index 1 is "AES" where the constructor fixes them.
constexpr const char* kAuthModes[] = {"OPEN", "WPAPSK", "WPA2PSK"};
constexpr const char* kEncryptions[] = {"TKIP", "AES"};

// Qt reads the bytes as UTF-8, which matches the toStdString calls that write the record back.
QString FromUtf8(const std::string& s) {
    return QString::fromStdString(s);
}

// Puts the label in column 0 and the edit in column 1 of the given row; a maxLength of 0 or less
// leaves Qt's default limit in place.
QLineEdit* AddEdit(QGridLayout* grid, QWidget* parent, int row, const char* label, const char* name,
                   int maxLength = 0) {
    auto* edit = new QLineEdit(parent);
    edit->setObjectName(name);
    if (maxLength > 0) edit->setMaxLength(maxLength);
    grid->addWidget(new QLabel(Tr(label), parent), row, 0);
    grid->addWidget(edit, row, 1);
    return edit;
}

// Each radio's id is its index in names, which lets a stored mode be checked through IndexOf and
// read back through checkedId; the trailing stretch keeps the radios packed to the left.
QButtonGroup* AddRadios(QWidget* parent, QHBoxLayout* row, const char* const* names, int count,
                        const char* name) {
    auto* group = new QButtonGroup(parent);
    group->setObjectName(name);
    for (int i = 0; i < count; ++i) {
        auto* radio = new QRadioButton(names[i], parent);
        group->addButton(radio, i);
        row->addWidget(radio);
    }
    row->addStretch(1);
    return group;
}

// Exact, case-sensitive match; a value not in the list gives -1, and QButtonGroup::button(-1)
// returns null, so callers then check nothing.
int IndexOf(const char* const* names, int count, const std::string& value) {
    for (int i = 0; i < count; ++i)
        if (value == names[i]) return i;
    return -1;
}

}  // namespace

// ---- WiFi ------------------------------------------------------------------------------------

CWiFiConfigDlg::CWiFiConfigDlg(ConfigContext& ctx, QWidget* parent)
    : CSubtabDialog(ctx, "wifi", "WiFi Configuration", parent) {
    // When this setting is 0, the Security box and the Server row are hidden and authentication
    // stays fixed.
    m_usesAuth = ctx.settings.Read(cfg::kWiFiUsesAuth) != 0;
    auto* root = new QVBoxLayout(this);
    root->setContentsMargins(16, 12, 16, 12);
    auto* grid = new QGridLayout();
    m_server = AddEdit(grid, this, 0, "Server", "WifiServer");
    m_ssid = AddEdit(grid, this, 1, "SSID", "WifiSsid");
    m_password = AddEdit(grid, this, 2, "Password", "WifiPassword");
    root->addLayout(grid);

    m_authBox = new QGroupBox(Tr("Security"), this);
    auto* authGrid = new QVBoxLayout(m_authBox);
    auto* authRow = new QHBoxLayout();
    m_auth = AddRadios(m_authBox, authRow, kAuthModes, 3, "AuthMode");
    auto* encRow = new QHBoxLayout();
    m_encrypt = AddRadios(m_authBox, encRow, kEncryptions, 2, "Encrypt");
    authGrid->addLayout(authRow);
    authGrid->addLayout(encRow);
    root->addWidget(m_authBox);
    // Checked before the usesAuth branch, so with authentication shown some encryption is always
    // checked even if a file's value matches no radio.
    m_encrypt->button(0)->setChecked(true);  // "TKIP" until a card's file says otherwise
    if (!m_usesAuth) {
        // Only the network name and key: the recorder joins with WPA2 and AES.
        m_auth->button(2)->setChecked(true);
        m_encrypt->button(1)->setChecked(true);
        m_authBox->hide();
        m_server->hide();
        // The Server label sits at row 0, column 0 of the grid, the cell AddEdit gave it; hiding
        // only the edit would leave its label showing.
        grid->itemAtPosition(0, 0)->widget()->hide();
    }

    m_static = new QCheckBox(Tr("Static IP"), this);
    m_static->setObjectName("StaticIp");
    root->addWidget(m_static);
    m_staticBox = new QGroupBox(this);
    auto* addresses = new QGridLayout(m_staticBox);
    static constexpr const char* kAddressNames[] = {"IP", "SubnetMask", "Gateway", "DNS"};
    for (std::size_t i = 0; i < 4; ++i)
        m_address[i] =
            AddEdit(addresses, m_staticBox, static_cast<int>(i), kAddressNames[i], kAddressNames[i]);
    root->addWidget(m_staticBox);
    connect(m_static, &QCheckBox::toggled, m_staticBox, &QWidget::setEnabled);
    m_staticBox->setEnabled(false);
    // The static-address controls stay hidden when this setting is 0, but TakeValues still copies
    // the tick state and the hidden address edits into the record.
    if (ctx.settings.Read(cfg::kWiFiUsesStaticIp) == 0) {
        m_static->hide();
        m_staticBox->hide();
    }
    root->addStretch(1);
}

void CWiFiConfigDlg::ShowRecord(const CConfigRecord& r) {
    const WifiSettings& w = r.wifi;
    m_server->setText(FromUtf8(w.server));
    m_ssid->setText(FromUtf8(w.ssid));
    m_password->setText(FromUtf8(w.password));
    if (m_usesAuth) {
        // Only when the choice is shown; otherwise the fixed WPA2PSK and AES checked in the
        // constructor stay as they are, and TakeValues writes them.
        if (auto* b = m_auth->button(IndexOf(kAuthModes, 3, w.authMode))) b->setChecked(true);
        if (auto* b = m_encrypt->button(IndexOf(kEncryptions, 2, w.encrypt))) b->setChecked(true);
    }
    m_static->setChecked(w.useStaticIp == 1);
    // Set explicitly as well, because setChecked emits no toggled signal when the state does not
    // change, so the box could stay disabled or enabled from before.
    m_staticBox->setEnabled(w.useStaticIp == 1);
    const std::string* addresses[] = {&w.ip, &w.subnetMask, &w.gateway, &w.dns};
    for (std::size_t i = 0; i < 4; ++i) m_address[i]->setText(FromUtf8(*addresses[i]));
}

void CWiFiConfigDlg::TakeValues(CConfigRecord& r) {
    WifiSettings& w = r.wifi;
    w.server = m_server->text().toStdString();
    w.ssid = m_ssid->text().toStdString();
    w.password = m_password->text().toStdString();
    // checkedId is -1 while no radio is checked, and then the record keeps the mode it had.
    if (m_auth->checkedId() >= 0) w.authMode = kAuthModes[m_auth->checkedId()];
    if (m_encrypt->checkedId() >= 0) w.encrypt = kEncryptions[m_encrypt->checkedId()];
    w.useStaticIp = m_static->isChecked() ? 1 : 0;
    std::string* addresses[] = {&w.ip, &w.subnetMask, &w.gateway, &w.dns};
    for (std::size_t i = 0; i < 4; ++i) *addresses[i] = m_address[i]->text().toStdString();
}

// ---- 3G ----------------------------------------------------------------------------------------

CMy3GConfigDlg::CMy3GConfigDlg(ConfigContext& ctx, QWidget* parent)
    : CSubtabDialog(ctx, "3g", "3G Configuration", parent) {
    auto* root = new QVBoxLayout(this);
    root->setContentsMargins(16, 12, 16, 12);
    // Its text is set by SetStatus, which adds the current read or write status to the caption.
    m_netChoice = new QRadioButton(this);
    m_netChoice->setObjectName("NetChoice");
    m_passwordChoice = new QRadioButton(Tr("Change System Password"), this);
    m_passwordChoice->setObjectName("PasswordChoice");
    m_netChoice->setChecked(true);
    SetStatus("");

    auto* net = new QGroupBox(this);
    auto* grid = new QGridLayout(net);
    // The max values bound what can be typed; for example, the port edit takes at most 5
    // characters, so 65535 fits.
    static constexpr struct {
        const char* label;
        const char* name;
        int max;
    } kFields[] = {{"UserName", "NetUser", 30},
                   {"Password", "NetPassword", 16},
                   {"APN", "Apn", 64},
                   {"Server Address", "ServerAddress", 64},
                   {"Server Port", "ServerPort", 5},
                   {"Dial-up Number", "DialUpNumber", 16},
                   {"Device Password", "DevicePassword", 20}};
    // Row i of the grid is kFields[i] and m_fields[i], the order ShowRecord and TakeValues use;
    // the Enable check box takes the row after the last field.
    for (std::size_t i = 0; i < m_fields.size(); ++i)
        m_fields[i] =
            AddEdit(grid, net, static_cast<int>(i), kFields[i].label, kFields[i].name, kFields[i].max);
    m_enable = new QCheckBox(Tr("Enable 3G"), net);
    m_enable->setObjectName("Enable3G");
    grid->addWidget(m_enable, static_cast<int>(m_fields.size()), 1);

    auto* change = new QGroupBox(this);
    auto* changeGrid = new QGridLayout(change);
    static constexpr const char* kSystem[] = {"Old Password", "New Password", "Confirm Password"};
    for (std::size_t i = 0; i < 3; ++i) {
        m_system[i] = AddEdit(changeGrid, change, static_cast<int>(i), kSystem[i],
                              i == 0   ? "OldSystemPW"
                              : i == 1 ? "NewSystemPW"
                                       : "ConfirmSystemPW",
                              20);
        m_system[i]->setEchoMode(QLineEdit::Password);
    }
    // The two radios are exclusive: choosing the password change enables its box and disables the
    // link settings, and the reverse.
    change->setEnabled(false);
    connect(m_passwordChoice, &QRadioButton::toggled, change, &QWidget::setEnabled);
    connect(m_passwordChoice, &QRadioButton::toggled, net, [net](bool on) { net->setEnabled(!on); });

    auto* columns = new QHBoxLayout();
    auto* left = new QVBoxLayout();
    left->addWidget(m_netChoice);
    left->addWidget(net);
    left->addStretch(1);
    auto* right = new QVBoxLayout();
    right->addWidget(m_passwordChoice);
    right->addWidget(change);
    right->addStretch(1);
    columns->addLayout(left, 3);
    columns->addLayout(right, 2);
    root->addLayout(columns);
}

void CMy3GConfigDlg::SetStatus(const std::string& status) {
    // Stores the translated status so that Status() returns the same text the radio shows.
    m_status = Tr(status);
    m_netChoice->setText(Tr("3G Net Configuration - ") + m_status);
}

// Reads the file only when a volume is mounted; if read.loaded is false the record keeps its
// previous link settings, which are shown anyway. The return value is whether the card is loaded,
// not whether the file was read.
bool CMy3GConfigDlg::LoadPage() {
    // The link settings the card carries in its root, where the recorder's tool leaves them.
    if (!m_ctx.card.volume) {
        SetStatus("No device!");
    } else {
        const Net3gRead read = ReadNet3g(m_ctx.card.volume->root, Net3gDefaults(m_ctx.settings));
        SetStatus(read.status);
        if (read.loaded) m_ctx.record.net3g = read.values;
    }
    ShowRecord(m_ctx.record);
    return m_ctx.card.loaded;
}

void CMy3GConfigDlg::ShowRecord(const CConfigRecord& r) {
    const Net3gSettings& n = r.net3g;
    // A port of 0 is shown as "0", not as an empty edit.
    const std::string port = std::to_string(n.serverPort);
    const std::string* texts[] = {&n.userName, &n.password,     &n.apn,           &n.serverAddress,
                                  &port,       &n.dialUpNumber, &n.devicePassword};
    for (std::size_t i = 0; i < m_fields.size(); ++i) m_fields[i]->setText(FromUtf8(*texts[i]));
    m_enable->setChecked(n.enable != 0);
    const std::string* system[] = {&r.oldSystemPW, &r.newSystemPW, &r.rnewSystemPW};
    for (std::size_t i = 0; i < 3; ++i) m_system[i]->setText(FromUtf8(*system[i]));
}

void CMy3GConfigDlg::TakeValues(CConfigRecord& r) {
    Net3gSettings& n = r.net3g;
    // The null entry is the port edit, index 4, which is parsed as a number below rather than
    // copied as text.
    std::string* texts[] = {&n.userName, &n.password,     &n.apn,           &n.serverAddress,
                            nullptr,     &n.dialUpNumber, &n.devicePassword};
    for (std::size_t i = 0; i < m_fields.size(); ++i)
        if (texts[i]) *texts[i] = m_fields[i]->text().toStdString();
    bool number = false;
    const int port = m_fields[4]->text().toInt(&number);
    // Not a number is no port: the check before saving says so.
    n.serverPort = number ? port : 0;
    n.enable = m_enable->isChecked() ? 1 : 0;
    std::string* system[] = {&r.oldSystemPW, &r.newSystemPW, &r.rnewSystemPW};
    for (std::size_t i = 0; i < 3; ++i) *system[i] = m_system[i]->text().toStdString();
}

bool CMy3GConfigDlg::SavePage() {
    // Taken first so that the refusal check and both writes see what is on screen.
    TakeValues(m_ctx.record);
    // Refusals for the "3g" page come before any check of the volume, so a refused record is never
    // written.
    if (m_ctx.Refuse(SaveRefusals(m_ctx.record, {"3g"}))) return false;
    if (!m_ctx.card.volume) {
        m_ctx.report.failed.emplace_back(std::string(kNet3gFileName),
                                         "the card's FAT32 volume is not mounted");
        return false;
    }
    const auto& root = m_ctx.card.volume->root;
    // The password change replaces the link save: when it succeeds, neither WriteNet3g nor
    // SavePages runs.
    if (m_passwordChoice->isChecked()) {
        if (!WritePasswordChange(root, m_ctx.record.oldSystemPW, m_ctx.record.newSystemPW)) {
            m_ctx.report.failed.emplace_back("net3g.ncf, code.dat (card root)", "Create Failed!");
            SetStatus("Create Failed!");
            return false;
        }
        m_ctx.report.written.emplace_back("net3g.ncf, code.dat (card root)");
        if (m_ctx.tell) m_ctx.tell(Tr("3G Net Configuration") + Tr("Password Saved!"), false);
        return true;
    }
    // The card root, where the recorder's tool reads it, and "car_set" as the whole save does.
    std::string status;
    // The status text is shown on the radio whether or not the write succeeded.
    const bool rootOk = WriteNet3g(root, m_ctx.record.net3g, &status);
    if (rootOk)
        m_ctx.report.written.emplace_back(std::string(kNet3gFileName) + " (card root)");
    else
        m_ctx.report.failed.emplace_back(std::string(kNet3gFileName) + " (card root)", status);
    SetStatus(status);
    // A failed root write stops the save before SavePages, so the two copies are written in order
    // and the second is never written alone.
    if (!rootOk || !SavePages(m_ctx.record, *m_ctx.card.volume, {"3g"}, nullptr, &m_ctx.report)) return false;
    if (m_ctx.tell) m_ctx.tell(Tr("3G Net Configuration - ") + Tr("Saved!"), false);
    return true;
}

// ---- The standalone WiFi dialog ----------------------------------------------------------------

CWiFiDlg::CWiFiDlg(CSettingsStore& settings, const ConfigDlgSetup& setup, QWidget* parent)
    : QDialog(parent),
      m_ctx(std::make_unique<ConfigContext>(settings, CTimeZoneTable::FromSystem())),
      m_login(setup.login),
      m_volumeOf(setup.volumeOf) {
    setWindowTitle(Tr("Wi-Fi-Config"));
    setObjectName("WiFiDlg");
    // A caller's tell is used as given; otherwise errors open a critical box and other messages an
    // information box, both titled with this dialog's title.
    m_ctx->tell = setup.tell ? setup.tell : [this](const QString& text, bool error) {
        if (error)
            QMessageBox::critical(this, windowTitle(), text);
        else
            QMessageBox::information(this, windowTitle(), text);
    };
    // Without a login from the setup, the card login check runs with this dialog as parent and
    // shows its messages as errors.
    if (!m_login)
        m_login = [this](const CConfigSector& sector) {
            return RunCardLoginCheck(sector, this, [this](const QString& t) { m_ctx->tell(t, true); });
        };
    auto* root = new QVBoxLayout(this);
    m_chooser = new CCardChooser(this, setup.lists);
    root->addWidget(m_chooser);
    m_page = new CWiFiConfigDlg(*m_ctx, this);
    m_page->setMinimumSize(420, 300);
    root->addWidget(m_page);
    auto* buttons = new QHBoxLayout();
    m_ok = new QPushButton(Tr("OK"), this);
    m_apply = new QPushButton(Tr("Apply"), this);
    auto* cancel = new QPushButton(Tr("Cancel"), this);
    buttons->addStretch(1);
    buttons->addWidget(m_ok);
    buttons->addWidget(m_apply);
    buttons->addWidget(cancel);
    root->addLayout(buttons);
    // Both stay disabled until OnCardChosen finds a usable card and again after the choice is
    // cleared.
    m_ok->setEnabled(false);
    m_apply->setEnabled(false);
    connect(m_chooser, &CCardChooser::CardChosen, this, &CWiFiDlg::OnCardChosen);
    connect(m_chooser, &CCardChooser::ChoiceCleared, this, [this] {
        m_ok->setEnabled(false);
        m_apply->setEnabled(false);
    });
    connect(m_apply, &QPushButton::clicked, this, [this] { Apply(); });
    connect(m_ok, &QPushButton::clicked, this, [this] {
        // The dialog closes only when the save succeeded; a failed OK leaves it open.
        if (Apply()) accept();
    });
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    // A negative drive means no card is chosen at start.
    if (setup.currentDrive >= 0) ChooseCard(setup.currentDrive);
}

CWiFiDlg::~CWiFiDlg() = default;

bool CWiFiDlg::ChooseCard(int drive) {
    return m_chooser->Choose(drive);
}

void CWiFiDlg::OnCardChosen(int drive) {
    // A fresh setup carrying only the volume lookup, so opening the card takes nothing else from
    // the dialog's own setup.
    ConfigDlgSetup setup;
    setup.volumeOf = m_volumeOf;
    // Each newly chosen card needs its own login before the first Apply.
    m_loggedIn = false;
    const bool open = m_ctx->OpenCard(drive, setup);
    // A card whose volume is not mounted has no file to read or write.
    const bool usable = open && m_ctx->card.volume.has_value();
    if (open && !usable)
        m_ctx->tell(
            Tr("The card's FAT32 volume is not mounted: its WiFi settings cannot be read or written."), true);
    // Overwrites the loaded flag that OpenCard set, so a card without a mounted volume counts as
    // not loaded and Apply refuses it.
    m_ctx->card.loaded = usable;
    m_page->ShowRecord(m_ctx->record);
    m_ok->setEnabled(usable);
    m_apply->setEnabled(usable);
}

bool CWiFiDlg::Apply() {
    if (!m_ctx->card.loaded || m_ctx->ReadOnlyRefusal()) return false;
    if (!m_loggedIn) {
        // The login is asked for once per card; a failed login leaves m_loggedIn false, so the
        // next Apply asks again.
        if (!m_login(m_ctx->record.sector)) return false;
        m_loggedIn = true;
    }
    // Cleared before each save so that the report holds only this save's written and failed files.
    m_ctx->report = {};
    return m_page->SavePage();
}

}  // namespace vembra::ui
