/*
 * Edits a recorder card's configuration. Choosing a card in the chooser opens it through the
 * shared ConfigContext, runs the login check and fills every page from the context's record. Each
 * page reads its values from that one record and writes its values back into it, and the same
 * context collects the report of the last save, which the dialog turns into the text on the left.
 * Every save passes MaySave first, which needs a recorder card with an open device, no read-only
 * refusal and a passed login, and which then clears the report. m_cardRecord keeps the card's
 * settings as loaded, so a profile shown in their place still carries the card's own sector and
 * accounts.
 */
#include "ui/TabConfigDlg.h"

#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QVBoxLayout>
#include <algorithm>

#include "app/Language.h"
#include "app/SettingsKeys.h"
#include "app/SettingsStore.h"
#include "controls/Skin.h"
#include "recorder/CardLogin.h"
#include "ui/BaseConfigDlg.h"
#include "ui/CardChooser.h"
#include "ui/ConfirmDlg.h"
#include "ui/NetworkDlgs.h"
#include "ui/Tr.h"

namespace vembra::ui {

using namespace vembra::recorder;

namespace {

// The failure name that marks a refusal: an entry under this name means the save was stopped
// before anything was written, not that one item failed to write.
constexpr std::string_view kNothingWritten = "nothing written";

// True when any failed entry is a refusal; an empty failed list gives false. It decides between
// "Nothing was written" and a failure message.
bool Refused(const SaveReport& report) {
    return std::any_of(report.failed.begin(), report.failed.end(),
                       [](const auto& f) { return f.first == kNothingWritten; });
}

}  // namespace

// The context is owned here and built with the system's time zone table; the setup is copied so
// that its login callback can be filled in below without touching the caller's.
TabConfigDlg::TabConfigDlg(CSettingsStore& settings, const ConfigDlgSetup& setup, QWidget* parent)
    : QDialog(parent),
      m_ctx(std::make_unique<ConfigContext>(settings, CTimeZoneTable::FromSystem())),
      m_setup(setup) {
    setObjectName("TabConfigDlg");
    // An empty language folder in the setup falls back to the folder the language singleton
    // reports.
    m_ctx->languageFolder =
        setup.languageFolder.empty() ? CLanguages::Instance().Folder() : setup.languageFolder;
    // A tell callback given in the setup wins; otherwise messages go to a modal box titled like
    // the dialog, critical for errors and informational otherwise.
    m_ctx->tell = setup.tell ? setup.tell : [this](const QString& text, bool error) {
        if (error)
            QMessageBox::critical(this, windowTitle(), text);
        else
            QMessageBox::information(this, windowTitle(), text);
    };
    // The default login checks the given sector's accounts and reports its errors through tell.
    // Both lambdas capture this, so they are usable only while the dialog exists.
    if (!m_setup.login)
        m_setup.login = [this](const CConfigSector& sector) {
            return RunCardLoginCheck(sector, this, [this](const QString& t) { m_ctx->tell(t, true); });
        };
    // Each profile slot carries its own index 0..2, matching the combo box items that Build adds
    // with the same indices as data.
    for (int n = 0; n < 3; ++n) m_profileRecords[static_cast<std::size_t>(n)].profile = n;
    // Build must come first: UpdateTitle, EnableButtons and ChooseCard all use the widgets and
    // connections it creates.
    Build();
    UpdateTitle();
    EnableButtons();
    // A negative currentDrive leaves the dialog with no card, every page disabled and the save
    // buttons off.
    if (setup.currentDrive >= 0) ChooseCard(setup.currentDrive);
    // Tab 0 is always the base page, because Build adds it before any other.
    m_tabs->setCurrentIndex(0);
}

TabConfigDlg::~TabConfigDlg() = default;

void TabConfigDlg::Build() {
    auto* root = new QHBoxLayout(this);
    root->setContentsMargins(8, 8, 8, 8);
    root->setSpacing(10);

    auto* left = new QVBoxLayout();
    left->setSpacing(6);
    m_chooser = new CCardChooser(this, m_setup.lists);
    left->addWidget(m_chooser);
    // Small size modes narrow the left column from 360 to 300 pixels and let each card list shrink
    // to 150 pixels.
    const bool compact = m_ctx->settings.UIMode() >= kSmallSizeMode;
    const int leftWidth = compact ? 300 : 360;
    if (compact) {
        m_chooser->LocalList()->setMinimumWidth(150);
        m_chooser->RemovableList()->setMinimumWidth(150);
    }
    m_chooser->setMaximumWidth(leftWidth);
    m_status = new QLabel(this);
    m_status->setObjectName("CardStatus");
    m_status->setWordWrap(true);
    m_status->setMaximumWidth(leftWidth);
    left->addWidget(m_status);

    auto* profileRow = new QHBoxLayout();
    auto* profileLabel = new QLabel(Tr("Config Data"), this);
    QFont arial("Arial");
    profileLabel->setFont(arial);
    m_profiles = new QComboBox(this);
    m_profiles->setObjectName("ConfigData");
    // The item data is the profile index, so item n always stands for profile n.
    for (int n = 0; n < 3; ++n)
        m_profiles->addItem(Tr(QString::asprintf("setting %d", n + 1).toStdString()), n);
    // No profile is selected at first: the pages show the card, and OnConfigSave does nothing
    // while the index is -1.
    m_profiles->setCurrentIndex(-1);
    m_configSave = new QPushButton(Tr("Config Save"), this);
    profileRow->addWidget(profileLabel);
    profileRow->addWidget(m_profiles, 1);
    profileRow->addWidget(m_configSave);
    left->addLayout(profileRow);

    auto* report = new QLabel(Tr("Last save"), this);
    left->addWidget(report);
    m_report = new QPlainTextEdit(this);
    m_report->setObjectName("SaveReport");
    m_report->setReadOnly(true);
    m_report->setMaximumWidth(leftWidth);
    left->addWidget(m_report, 1);

    auto* buttons = new QHBoxLayout();
    m_save = new QPushButton(Tr("Save"), this);
    m_saveAll = new QPushButton(Tr("Save All"), this);
    m_cancel = new QPushButton(Tr("Cancel"), this);
    buttons->addWidget(m_save);
    buttons->addWidget(m_saveAll);
    buttons->addStretch(1);
    buttons->addWidget(m_cancel);
    left->addLayout(buttons);
    root->addLayout(left);

    m_tabs = new QTabWidget(this);
    m_tabs->setObjectName("ConfigTabs");
    // The base page is always created and comes first; the other pages follow in the fixed order
    // below, each only when its key is switched on.
    m_base = new BaseConfigDlg(*m_ctx, m_tabs);
    m_pages.push_back(m_base);
    const CSettingsStore& settings = m_ctx->settings;
    // Adds a page only when its settings key reads non-zero; the captureless lambdas passed below
    // convert to the plain function pointer this takes.
    auto addIf = [&](const IntKey& key, CSubtabDialog* (*make)(ConfigContext&, QWidget*)) {
        if (settings.Read(key) != 0) m_pages.push_back(make(*m_ctx, m_tabs));
    };
    addIf(cfg::kCornerConfiguration,
          [](ConfigContext& c, QWidget* p) -> CSubtabDialog* { return new CCornerDlg(c, p); });
    addIf(cfg::kCameraConfiguration,
          [](ConfigContext& c, QWidget* p) -> CSubtabDialog* { return new CCameraDlg(c, p); });
    addIf(cfg::kBeepVoiceConfiguration,
          [](ConfigContext& c, QWidget* p) -> CSubtabDialog* { return new CConfigDlg2(c, p); });
    addIf(cfg::kMobileyeConfiguration,
          [](ConfigContext& c, QWidget* p) -> CSubtabDialog* { return new CConfigDlg3(c, p); });
    addIf(cfg::k3GConfiguration,
          [](ConfigContext& c, QWidget* p) -> CSubtabDialog* { return new CMy3GConfigDlg(c, p); });
    addIf(cfg::kWiFiConfiguration,
          [](ConfigContext& c, QWidget* p) -> CSubtabDialog* { return new CWiFiConfigDlg(c, p); });
    // Every page starts disabled, showing the context's initial record; only LoadCard enables
    // them, and only for a loaded card.
    for (CSubtabDialog* page : m_pages) {
        m_tabs->addTab(page, Tr(page->Caption()));
        page->ShowRecord(m_ctx->record);
        page->setEnabled(false);
    }
    root->addWidget(m_tabs, 1);

    // Enter in an edit must not press a button that writes to the card.
    for (QPushButton* b : {m_configSave, m_save, m_saveAll, m_cancel}) b->setAutoDefault(false);
    connect(m_chooser, &CCardChooser::CardChosen, this, &TabConfigDlg::OnCardChosen);
    connect(m_chooser, &CCardChooser::ChoiceCleared, this, &TabConfigDlg::OnChoiceCleared);
    connect(m_save, &QPushButton::clicked, this, [this] { OnSave(); });
    connect(m_saveAll, &QPushButton::clicked, this, [this] { OnSaveAll(); });
    connect(m_configSave, &QPushButton::clicked, this, [this] { OnConfigSave(); });
    // activated is sent for the user's choice only, so the setCurrentIndex calls in ChooseProfile
    // and LoadCard do not call ChooseProfile again.
    connect(m_profiles, qOverload<int>(&QComboBox::activated), this, [this](int i) { ChooseProfile(i); });
    // Cancel only closes the dialog; whatever was already written to the card stays written.
    connect(m_cancel, &QPushButton::clicked, this, &QDialog::reject);
}

// Linear search by page name; nullptr when that page was not created because its settings key was
// off.
CSubtabDialog* TabConfigDlg::PageOf(const std::string& page) const {
    for (CSubtabDialog* p : m_pages)
        if (p->Page() == page) return p;
    return nullptr;
}

// Nothing until a save wrote something; the unit is read from the record as it stands now.
std::optional<int> TabConfigDlg::SavedSpeedUnit() const {
    return m_saved ? std::optional<int>(m_ctx->record.unitSpeed) : std::nullopt;
}

bool TabConfigDlg::ChooseCard(int drive) {
    return m_chooser->Choose(drive);
}

void TabConfigDlg::OnChoiceCleared() {
    // The list was opened again: no card until one is picked, and no login.
    m_ctx->card = ConfigCard{};
    // Dropping the device makes MaySave refuse every save until a card is chosen again.
    m_ctx->device.reset();
    m_loggedIn = false;
    for (CSubtabDialog* page : m_pages) page->setEnabled(false);
    m_status->clear();
    UpdateTitle();
    EnableButtons();
}

void TabConfigDlg::OnCardChosen(int drive) {
    LoadCard(drive, true);
}

// askLogin is false only when LoginGate calls this after a passed login, so that result is kept
// instead of being reset and asked for again.
void TabConfigDlg::LoadCard(int drive, bool askLogin) {
    if (askLogin) m_loggedIn = false;
    m_ran = false;
    m_ctx->report = {};
    m_report->clear();
    // On failure the pages and the record are left as they were; only the status text and the
    // buttons change.
    if (!m_ctx->OpenCard(drive, m_setup)) {
        m_status->setText(Tr("This drive is gone. Please choose another one."));
        EnableButtons();
        return;
    }
    // Taken before the reset below, so m_cardRecord keeps the card's sector and accounts even when
    // the pages will show defaults.
    m_cardRecord = m_ctx->record;
    const ConfigCard& card = m_ctx->card;
    if (!card.recorderCard) {
        m_status->setText(
            Tr("Not a recorder card (no card header): nothing is read from it or saved to it."));
    } else if (!card.volume) {
        m_status->setText(
            Tr("The card's FAT32 volume is not mounted: only the settings of its configuration "
               "sector are shown and saved. Mount the card and choose it again to edit the rest."));
    } else {
        m_status->setText(Tr("Card folder") + ": " + QString::fromStdString(card.volume->root.string()));
    }
    // The login is asked for only on a recorder card; with askLogin false the earlier result
    // stands.
    if (card.recorderCard && askLogin) m_loggedIn = m_setup.login(m_ctx->record.sector);
    // Settings are shown only to someone allowed to change them.
    m_ctx->card.loaded = card.recorderCard && m_loggedIn;
    // Without a loaded card the record is reset to defaults from the settings and zones, keeping
    // only the card id, so no page shows anything the card holds.
    if (!m_ctx->card.loaded)
        m_ctx->record.Reset(m_ctx->settings, m_ctx->zones, m_ctx->record.sector.CardId());
    for (CSubtabDialog* page : m_pages) {
        page->LoadPage();
        page->setEnabled(m_ctx->card.loaded);
    }
    // Any profile shown before is dropped from the combo box: the pages now show the card.
    m_profiles->setCurrentIndex(-1);
    UpdateTitle();
    EnableButtons();
}

// The title names the volume's root path when mounted, otherwise the device; with no drive chosen
// (drive below zero) it is just the plain caption.
void TabConfigDlg::UpdateTitle() {
    QString title = Tr("Configuration");
    const ConfigCard& card = m_ctx->card;
    if (card.drive >= 0) {
        const std::string where = card.volume ? card.volume->root.string() : card.device;
        title += " - [" + QString::fromStdString(where) + "]";
    }
    setWindowTitle(title);
}

// Save and Save All need a loaded card and a login; the profile choice and Config Save need only a
// loaded card, since they touch the settings and not the card.
void TabConfigDlg::EnableButtons() {
    const bool open = m_ctx->card.loaded;
    m_save->setEnabled(open && m_loggedIn);
    m_saveAll->setEnabled(open && m_loggedIn);
    m_profiles->setEnabled(open);
    m_configSave->setEnabled(open);
}

// Checks against m_cardRecord's sector, because the record on the pages may be a profile or
// defaults that carry nothing of the card.
bool TabConfigDlg::LoginGate() {
    if (m_loggedIn) return true;
    // The card's own accounts: the record shown may be a profile, or nothing of the card.
    m_loggedIn = m_setup.login(m_cardRecord.sector);
    // A login that passes while the pages show defaults reloads the card without asking again,
    // then returns false so this save does not run; the user sees the card's values and saves once
    // more.
    if (m_loggedIn && !m_ctx->card.loaded) {
        // The pages showed nothing of this card: they show it now, and this save does not run
        // (it would write what the card never held).
        LoadCard(m_ctx->card.drive, false);
        return false;
    }
    EnableButtons();
    return m_loggedIn;
}

// The order matters: no device is reported first, a read-only refusal shows its report, the login
// is asked for last, and only then is the report cleared so that it holds this save alone.
bool TabConfigDlg::MaySave() {
    if (!m_ctx->card.recorderCard || !m_ctx->device) {
        m_ctx->tell(Tr("Please Select a Device"), true);
        return false;
    }
    if (m_ctx->ReadOnlyRefusal()) {
        ShowReport();
        return false;
    }
    if (!LoginGate()) return false;
    m_ctx->report = {};
    return true;
}

bool TabConfigDlg::OnSave() {
    if (!MaySave()) return false;
    // The cast holds because every tab was added from m_pages, which holds only CSubtabDialog
    // pages.
    auto* page = static_cast<CSubtabDialog*>(m_tabs->currentWidget());
    // Success needs both a true result from the page and no failed entry; a page that returns true
    // while one file failed counts as a failure.
    const bool ok = page->SavePage() && m_ctx->report.failed.empty();
    m_lastOk = ok;
    // Any written item marks the card as changed, even when the save failed as a whole, and
    // records which drive it was.
    if (!m_ctx->report.written.empty()) {
        m_saved = true;
        m_savedDrive = m_ctx->card.drive;
    }
    ShowReport();
    // A refusal is already spelled out in the report, so no failure box is added for it.
    if (!ok && !Refused(m_ctx->report)) m_ctx->tell(Tr("Save Disk Configuration Failed"), true);
    return ok;
}

bool TabConfigDlg::OnSaveAll() {
    if (!MaySave()) return false;
    // Every page's values are collected into the one record first, so the checks and writes below
    // see all pages together.
    for (CSubtabDialog* page : m_pages) page->TakeValues(m_ctx->record);
    std::vector<std::string> pages = EnabledPages(m_ctx->settings);
    // Without the volume only the sector is written: the pages' files cannot be refused.
    std::vector<std::string> checked = m_ctx->card.volume ? pages : std::vector<std::string>{};
    checked.insert(checked.begin(), "base");
    // When the checks refuse anything, nothing is written at all and the report shows the
    // refusals.
    if (m_ctx->Refuse(SaveRefusals(m_ctx->record, checked))) {
        m_lastOk = false;
        ShowReport();
        return false;
    }
    bool ok = false;
    // The sector and base settings go first; thanks to && the pages' files are not written when
    // that step fails.
    if (m_ctx->card.volume) {
        ok = SaveAll(m_ctx->record, *m_ctx->device, *m_ctx->card.volume, m_ctx->settings, m_ctx->zones,
                     nullptr, &m_ctx->report) &&
             SavePages(m_ctx->record, *m_ctx->card.volume, pages, nullptr, &m_ctx->report);
    } else {
        ok = SaveSectorOnly(m_ctx->record, *m_ctx->device, m_ctx->settings, m_ctx->zones, &m_ctx->report);
        // This warning is added even when the sector was written without error.
        m_ctx->report.warnings.emplace_back(
            "The card's FAT32 volume is not mounted: only the configuration sector was saved.");
    }
    ok = ok && m_ctx->report.failed.empty();
    m_lastOk = ok;
    if (!m_ctx->report.written.empty()) {
        m_saved = true;
        m_savedDrive = m_ctx->card.drive;
    }
    ShowReport();
    if (!ok) m_ctx->tell(Tr("Save Disk Configuration Failed"), true);
    return ok;
}

// Ignored for an index outside 0..2 or when no card is loaded. The profile is read again from the
// settings each time, replacing the slot's earlier content.
void TabConfigDlg::ChooseProfile(int n) {
    if (n < 0 || n > 2 || !m_ctx->card.loaded) return;
    CConfigRecord& profile = m_profileRecords[static_cast<std::size_t>(n)];
    LoadProfile(profile, m_ctx->settings, m_ctx->zones, n);
    // The card keeps its id, its sector and the settings a profile does not carry.
    AdoptCardFields(profile, m_cardRecord);
    // From here the pages show the profile, and a Save writes it to the card.
    m_ctx->record = profile;
    m_profiles->setCurrentIndex(n);
    for (CSubtabDialog* page : m_pages) page->ShowRecord(m_ctx->record);
}

// Stores the values on the pages as the selected profile in the settings only; the card is not
// written, so no login is needed. With no profile selected (index -1) it returns false.
bool TabConfigDlg::OnConfigSave() {
    const int n = m_profiles->currentIndex();
    if (n < 0 || n > 2) return false;
    for (CSubtabDialog* page : m_pages) page->TakeValues(m_ctx->record);
    CConfigRecord& profile = m_profileRecords[static_cast<std::size_t>(n)];
    profile = m_ctx->record;
    // The record may have come from the card or from another profile, so the index is set to n.
    profile.profile = n;
    SaveProfile(profile, m_ctx->settings, n);
    m_ctx->tell(Tr("Config Data Saved!"), false);
    return true;
}

QString TabConfigDlg::StatusText() const {
    return m_status->text();
}

QString TabConfigDlg::ReportText() const {
    return m_report->toPlainText();
}

// The first line is the outcome, then the written names joined by commas, then each refusal or
// failed item with its reason, then the warnings.
void TabConfigDlg::ShowReport() {
    const SaveReport& r = m_ctx->report;
    QStringList lines;
    // A refusal is checked before m_lastOk, so a refused save never reads as a plain failure.
    lines << (Refused(r) ? Tr("Nothing was written.")
              : m_lastOk ? Tr("Saved.")
                         : Tr("Save Disk Configuration Failed"));
    if (!r.written.empty()) {
        QStringList names;
        for (const auto& w : r.written) names << QString::fromStdString(w);
        lines << Tr("Written") + ": " + names.join(", ");
    }
    for (const auto& [name, reason] : r.failed) {
        if (name == kNothingWritten)
            lines << Tr("Refused") + ": " + Tr(reason);
        else
            lines << Tr("Not written") + ": " + QString::fromStdString(name) + " (" +
                         QString::fromStdString(reason) + ")";
    }
    for (const auto& w : r.warnings) lines << Tr("Warning") + ": " + Tr(w);
    m_report->setPlainText(lines.join("\n"));
}

}  // namespace vembra::ui
