// The main window's commands without a button of their own, and the small panels and the side
// panel they open: reached by the right-click menu, by keys and by the panels' buttons.
#include <QKeyEvent>
#include <QMenu>
#include <QScreen>
#include <functional>

#include "app/SettingsKeys.h"
#include "app/SettingsStore.h"
#include "controls/VxSkinButton.h"
#include "controls/VxSkinSldButton.h"
#include "engine/CIbpCtrl.h"
#include "engine/IbpApi.h"
#include "map/CMapDlg.h"
#include "pipeline/CVideoCtx.h"
#include "recorder/ConfigRecord.h"
#include "ui/CalendarPanel.h"
#include "ui/DiskDlg.h"
#include "ui/GsensorPanel.h"
#include "ui/MainDlg.h"
#include "ui/PanelDlg.h"
#include "ui/SmallPanels.h"
#include "ui/Tr.h"
#include "vehicle/VehicleDataStore.h"

namespace vembra::ui {
namespace {

// Passing a negative show flips the widget's visibility, 0 hides it and any other value shows it.
// A widget that ends up visible is also raised above its siblings.
void Toggle(QWidget* w, int show) {
    const bool visible = show < 0 ? !w->isVisible() : show != 0;
    w->setVisible(visible);
    if (visible) w->raise();
}

// Keys of the panel commands: key, command, what the key list says.
struct PanelKey {
    int key;
    int command;
    const char* keyText;
    const char* help;
};
// HandlePanelKey and PanelKeyHelp both read this one table, so the keys that work and the key list
// shown to the user cannot drift apart. Each key runs its command through RunCommand, the same
// path the menu and buttons take.
constexpr PanelKey kPanelKeys[] = {
    {Qt::Key_Tab, 1744, "Tab", "side panel"},
    {Qt::Key_G, 1049, "G", "G-sensor panel"},
    {Qt::Key_C, 1788, "C", "calendar panel"},
    {Qt::Key_K, 1780, "K", "compass panel"},
    {Qt::Key_I, 1539, "I", "IO panel"},
    {Qt::Key_S, 1079, "S", "speed panel"},
    {Qt::Key_V, 1080, "V", "volume panel"},
    {Qt::Key_F5, 1627, "F5", "file pad"},
    {Qt::Key_F6, 1626, "F6", "file manager"},
    {Qt::Key_X, 1081, "X", "swap channel windows 1 and 2"},
    {Qt::Key_P, 1083, "P", "picture in picture (channel 1 small)"},
    {Qt::Key_O, 1084, "O", "picture in picture (channel 2 small)"},
    {Qt::Key_R, 1564, "R", "resume at the position slider"},
};

// Stops a press of a button that would write to a card while the window refuses card writes:
// the press never reaches the button, so nothing connected to it runs.
class CCardWriteGuard : public QObject {
public:
    // refuse is asked on every press; when it returns true, the event is swallowed before the
    // button sees it.
    CCardWriteGuard(std::function<bool()> refuse, QObject* parent)
        : QObject(parent), m_refuse(std::move(refuse)) {}

protected:
    // Returning true stops the event here, so the watched button never reacts to it.
    bool eventFilter(QObject*, QEvent* e) override {
        switch (e->type()) {
            case QEvent::MouseButtonPress:
            case QEvent::MouseButtonDblClick:
                // The answer is kept so that the matching release can be swallowed as well.
                m_refusing = m_refuse();
                return m_refusing;
            case QEvent::MouseButtonRelease: {
                // The release of a refused press must not click either.
                const bool eat = m_refusing;
                // Cleared on every release, so the next press is judged afresh.
                m_refusing = false;
                return eat;
            }
            case QEvent::KeyPress: {
                const int key = static_cast<QKeyEvent*>(e)->key();
                // Keys have no paired release state here: each Space, Return or Enter press asks
                // refuse again and is swallowed only when it refuses.
                return (key == Qt::Key_Space || key == Qt::Key_Return || key == Qt::Key_Enter) && m_refuse();
            }
            default:
                return false;
        }
    }

private:
    // Asked at the moment of the press, not when the guard is installed, so a setting changed
    // later still takes effect.
    std::function<bool()> m_refuse;
    // True only between a refused press and its release.
    bool m_refusing = false;
};

}  // namespace

// The guard is parented to the button, so it is deleted together with the button.
void CMainDlg::GuardCardWrites() {
    // "Format" rewrites the card.
    if (CVxSkinButton* format = Button(1034))
        format->installEventFilter(new CCardWriteGuard([this] { return RefuseCardWrite(); }, format));
}

// The panel is created on first use and starts hidden; RunCommand shows it. Later calls return the
// same panel.
CVolumeDlg* CMainDlg::VolumePanel() {
    if (!m_volumePanel) {
        m_volumePanel = new CVolumeDlg(*this);
        m_volumePanel->hide();
    }
    return m_volumePanel;
}

// It is created with the window's size mode and current speed index, so it shows the right step
// when first opened.
CSpeedDlg* CMainDlg::SpeedPanel() {
    if (!m_speedPanel) {
        m_speedPanel = new CSpeedDlg(*this, m_mode);
        m_speedPanel->SetSpeedIndex(m_speedIndex);
        m_speedPanel->hide();
    }
    return m_speedPanel;
}

CClosePanel* CMainDlg::ClosePanel() {
    if (!m_closePanel) {
        m_closePanel = new CClosePanel(*this);
        m_closePanel->hide();
    }
    return m_closePanel;
}

// PanelsOnTick runs after m_ioPanel is set, because it returns early while m_ioPanel is null. The
// new panel therefore gets the vehicle text and engine speed at once instead of on the next tick.
CIOdlg* CMainDlg::IoPanel() {
    if (!m_ioPanel) {
        m_ioPanel = new CIOdlg(this);
        m_ioPanel->hide();
        PanelsOnTick();
    }
    return m_ioPanel;
}

CCtrlPanel* CMainDlg::ControlBar() {
    if (!m_ctrlBar) {
        // The bar's buttons call back into RunCommand, so they behave exactly like keys and menu
        // items.
        m_ctrlBar = new CCtrlPanel([this](int id) { RunCommand(id); }, this);
        m_ctrlBar->hide();
    }
    return m_ctrlBar;
}

CVideoCtrlPanel* CMainDlg::SidePanel() {
    if (!m_sidePanel) {
        m_sidePanel = new CVideoCtrlPanel(*this, [this](int id) { RunCommand(id); });
        m_sidePanel->hide();
        // The window's sliders show on the panel's larger ones from now on.
        m_sidePanel->Position()->SetRange(m_position->GetMin(), m_position->GetMax());
        m_sidePanel->Position()->SetValue(m_position->GetValue());
        m_position->Link(m_sidePanel->Position());
        m_markBar->Link(m_sidePanel->MarkBar());
        m_sidePanel->SetSpeedIndex(m_speedIndex);
        m_sidePanel->SetUnitImage(SpeedUnitBitmap());
        m_sidePanel->SyncLevel();
        // Choosing a side on the panel comes back through SetSidePanelSide, which moves the open
        // panel.
        connect(m_sidePanel, &CVideoCtrlPanel::SideChosen, this, &CMainDlg::SetSidePanelSide);
    }
    return m_sidePanel;
}

void CMainDlg::SetSidePanelSide(bool right) {
    m_sideRight = right;
    // ShowSidePanel does nothing for a panel that is already visible, so the panel is hidden first
    // to make it lay itself out again on the new side. A hidden panel just remembers the side for
    // next time.
    if (m_sidePanel && m_sidePanel->isVisible()) {
        m_sidePanel->hide();
        ShowSidePanel(1);
    }
}

void CMainDlg::ShowSidePanel(int show) {
    CVideoCtrlPanel* side = SidePanel();
    CCtrlPanel* bar = ControlBar();
    // show follows Toggle's rule: negative flips, 0 closes, anything else opens. Closing always
    // hides the control bar together with the side panel.
    const bool open = show < 0 ? !side->isVisible() : show != 0;
    if (!open) {
        side->hide();
        bar->hide();
        return;
    }
    if (side->isVisible()) return;
    const QRect r = geometry();
    // Worked example for a window 800 wide opened on the left: w = 480 + 3 = 483, the side panel
    // is 480 wide at left + 3, and the bar starts at left + 483 with width 800 + 3 − 483 + 1 =
    // 321. A window narrower than 501, say 400, gives a side panel 379 wide.
    int w = r.width() >= 501 ? 480 : r.width() - 21;
    w += 3;
    side->setGeometry(m_sideRight ? r.right() - 480 + 3 : r.left() + 3, r.top() + 3, w - 3, r.height() - 5);
    // The mask cuts 4 pixels off every edge, so only the inner rectangle is drawn and takes
    // clicks. The bar gets the same inset below.
    side->setMask(QRegion(side->rect().adjusted(4, 4, -4, -4)));
    side->LayOut(minimumHeight());
    const int barH = bar->height();
    // Opened on the right, the bar starts at the window's left edge. Opened on the left, it starts
    // just after the side panel. Either way it sits along the bottom.
    bar->setGeometry(m_sideRight ? r.left() : r.left() + w, r.top() + r.height() - 5 + 3 - barH,
                     r.width() + 3 - w + 1, barH);
    bar->setMask(QRegion(bar->rect().adjusted(4, 4, -4, -4)));
    // A window with no minimum width set spreads the bar as if it were 1024 wide.
    bar->Spread(minimumWidth() > 0 ? minimumWidth() : 1024);
    side->show();
    bar->show();
    side->raise();
    bar->raise();
    // A map reaching below the bar's top moves up by the overlap, so the bar hides none of it.
    if (m_map && m_map->isVisible()) {
        const int mapBottom = m_map->mapToGlobal(QPoint(0, m_map->height())).y();
        const int barTop = bar->mapToGlobal(QPoint(0, 0)).y();
        // Example: a map ending at screen y 700 with the bar's top at y 650 moves up 50 pixels. No
        // overlap leaves the map where it is.
        if (const int overlap = mapBottom - barTop; overlap > 0)
            m_map->move(m_map->x(), m_map->y() - overlap);
    }
}

bool CMainDlg::RefuseCardWrite() {
    // Only a stored value of exactly 1 refuses. Any other value lets the write go ahead with no
    // message.
    if (m_settings.Read(cfg::kReadOnly) != 1) return false;
    ShowMessage(Tr("Read only: nothing is written to the card (\"ReadOnly\" is 1 in Config.ini)"));
    return true;
}

void CMainDlg::RunCommand(int id) {
    switch (id) {
        case 1034:  // "Format" writes to a card
            if (RefuseCardWrite()) return;
            // The button's own guard has passed it already: do not ask twice.
            if (CVxSkinButton* b = Button(id); b != nullptr && b->isEnabled()) emit b->clicked();
            return;
        case 1049:
            ShowGsensorPanel(-1);
            return;
        case 1788:
            ShowCalendarPanel(-1);
            return;
        case 1780:
            CompassCommand();
            return;
        case 1539:
            Toggle(IoPanel(), -1);
            return;
        case 1626:
            ShowFileManager(1);
            return;
        case 1627:
            ShowFilePad(1);
            return;
        case 1079:
            // The speed and volume panels exclude each other: opening one hides the other if it
            // exists.
            if (m_volumePanel) m_volumePanel->hide();
            SpeedPanel()->SetSpeedIndex(m_speedIndex);
            // The panel is centred horizontally, with its top at the window's vertical middle.
            // Example: a window 800 wide and a panel 200 wide gives local x 300.
            SpeedPanel()->move(mapToGlobal(QPoint(width() / 2 - SpeedPanel()->width() / 2, height() / 2)));
            Toggle(SpeedPanel(), 1);
            // With mouse tracking on, the next pointer move reaches eventFilter, and
            // PanelsOnPointerMove hides the panel again and switches tracking off.
            setMouseTracking(true);
            return;
        case 1080:
            if (m_speedPanel) m_speedPanel->hide();
            VolumePanel()->Sync();
            VolumePanel()->move(mapToGlobal(QPoint(width() / 2 - VolumePanel()->width() / 2, height() / 2)));
            Toggle(VolumePanel(), 1);
            setMouseTracking(true);
            return;
        case 1081:
        case 1082:
            SwapChannelWindows();
            return;
        case 1083:
        case 1084:
            PictureInPicture(id == 1083 ? 0 : 1);
            return;
        case 1085:
            // The value cycles 0, 1, 2, 0, so a stored 2 becomes 0.
            m_settings.Write(cfg::kCarType, (m_settings.Read(cfg::kCarType) + 1) % 3);
            RedrawGauges();
            return;
        case 1103:
            // Any value other than 1, including one never written, becomes 1; 1 becomes 0. The
            // Modes menu shows the same test as its check mark.
            m_settings.Write(cfg::kBrakesMode, m_settings.Read(cfg::kBrakesMode) == 1 ? 0 : 1);
            return;
        case 1104:
            m_settings.Write(cfg::kPassengerMode, m_settings.Read(cfg::kPassengerMode) == 1 ? 0 : 1);
            return;
        case 1564:
            // Ends any drag first, so that OnTick moves the slider again after the commit.
            m_dragging = false;
            if (m_paused) OnPause();
            // If nothing is playing but a row is selected, that row starts before the slider's
            // value is committed to it.
            if (CurrentRow() < 0 && m_selectedRow >= 0) PlayRowAt(m_selectedRow);
            m_gsBar.ResetProgress();
            CommitPosition(m_position->GetValue());
            return;
        case 1744:
            ShowSidePanel(-1);
            return;
        case 1790:
            OnQuickBackup();
            return;
        case 1050:
            ShowSourcePanel(0);
            return;
        default:
            break;
    }
    // A command with a button of its own runs as the button does (when it may run now).
    if (CVxSkinButton* b = Button(id); b != nullptr && b->isEnabled()) b->click();
}

void CMainDlg::SwapChannelWindows() {
    CPanelDlg* a = m_channels[0];
    CPanelDlg* b = m_channels[1];
    // a's rectangle is saved before it is overwritten, so the two windows trade places exactly.
    const QRect ra = a->geometry();
    a->setGeometry(b->geometry());
    b->setGeometry(ra);
}

void CMainDlg::PictureInPicture(int small) {
    // The other of channels 1 and 2 fills the video area; the small one sits in its corner.
    CPanelDlg* big = m_channels[static_cast<std::size_t>(1 - small)];
    CPanelDlg* little = m_channels[static_cast<std::size_t>(small)];
    const QRect area = VideoArea();
    // Every channel window other than the first two is hidden while this layout is shown.
    for (CPanelDlg* w : m_channels)
        if (w != big && w != little) w->hide();
    big->setGeometry(area);
    // Example for an area 800×600 at the origin: the small window is 200×150 at x = 799 − 200 − 8
    // = 591, y = 8, which is 8 pixels inside the top-right corner.
    little->setGeometry(area.right() - area.width() / 4 - 8, area.top() + 8, area.width() / 4,
                        area.height() / 4);
    big->show();
    little->show();
    little->raise();
}

void CMainDlg::PanelsOnSpeed() {
    // Each PanelsOn* method touches only panels that already exist; panels created later read the
    // current state when they are built.
    if (m_speedPanel) m_speedPanel->SetSpeedIndex(m_speedIndex);
    if (m_sidePanel) m_sidePanel->SetSpeedIndex(m_speedIndex);
}

void CMainDlg::PanelsOnVolume() {
    if (m_volumePanel) m_volumePanel->Sync();
    if (m_sidePanel) m_sidePanel->SyncLevel();
}

void CMainDlg::PanelsOnPlay() {
    // A progress reset on the source panel is skipped while the panel is busy.
    if (m_panel && !m_panel->Busy()) m_panel->ResetProgress();
}

void CMainDlg::PanelsOnPointerMove() {
    if (m_speedPanel) m_speedPanel->hide();
    if (m_volumePanel) m_volumePanel->hide();
    // Both transient panels close on any pointer move, and tracking goes off until the next speed
    // or volume command turns it on again.
    setMouseTracking(false);
}

void CMainDlg::PanelsOnTick() {
    // The side panel's unit image is refreshed whether or not the IO panel exists.
    if (m_sidePanel) m_sidePanel->SetUnitImage(SpeedUnitBitmap());
    if (!m_ioPanel) return;
    // The vehicle is the recorder's car information; the engine speed comes with the pictures.
    if (m_sectorValid) {
        const std::string car =
            recorder::DecodePlate(m_sector.Text(recorder::sec::kPlate, recorder::sec::kPlateBytes));
        // An empty decoded plate leaves the previously shown text in place.
        if (!car.empty()) m_ioPanel->SetVehicleText(QString::fromStdString(car));
    }
    // Only while playing. The first channel whose engine data is non-empty with a non-zero time
    // supplies the engine speed, and the loop stops there.
    for (int ch = 0; m_engine && m_playing && ch < 8; ++ch) {
        const CVideoCtx* v = m_engine->Video(ch);
        int time = 0;
        const std::string unit = v ? v->EngineData(&time) : std::string();
        if (unit.empty() || time == 0) continue;
        EngineData data;
        DecodeEngineData(reinterpret_cast<const std::uint8_t*>(unit.data()), unit.size(), time, data);
        m_ioPanel->SetEngineSpeed(data.engineSpeed);
        break;
    }
}

bool CMainDlg::HandlePanelKey(QKeyEvent* e) {
    // Keys held with Ctrl or Alt are left to other handlers.
    if (e->modifiers() & (Qt::ControlModifier | Qt::AltModifier)) return false;
    for (const PanelKey& k : kPanelKeys) {
        if (e->key() != k.key) continue;
        // An auto-repeated key is still consumed but does nothing, so holding a key does not
        // flicker a panel open and shut.
        if (!e->isAutoRepeat()) RunCommand(k.command);
        return true;
    }
    return false;
}

QString CMainDlg::PanelKeyHelp() const {
    QString text;
    // One line per table entry: the key, two spaces, then the translated description.
    for (const PanelKey& k : kPanelKeys) text += QString::fromLatin1(k.keyText) + "  " + Tr(k.help) + "\n";
    return text;
}

void CMainDlg::AddPanelCommands(QMenu& menu) {
    menu.addSeparator();
    QMenu* panels = menu.addMenu(Tr("Panels"));
    const struct {
        const char* text;
        int command;
    } items[] = {{"Side panel", 1744},      {"File Manager", 1626},   {"File Pad", 1627},
                 {"IO panel", 1539},        {"Gsensor Button", 1049}, {"Compass Button", 1780},
                 {"Calendar Button", 1788}, {"Video Speed", 1079},    {"Volume", 1080}};
    // Each item goes through RunCommand, so the menu, keys and buttons share one path. The id is
    // captured by value for every action.
    for (const auto& i : items)
        panels->addAction(Tr(i.text), this, [this, id = i.command] { RunCommand(id); });
    QMenu* channels = menu.addMenu(Tr("Channels"));
    channels->addAction(Tr("Swap channel windows 1 and 2"), this, [this] { RunCommand(1081); });
    channels->addAction(Tr("Picture in picture, channel 1 small"), this, [this] { RunCommand(1083); });
    channels->addAction(Tr("Picture in picture, channel 2 small"), this, [this] { RunCommand(1084); });
    menu.addAction(Tr("Resume at the position slider"), this, [this] { RunCommand(1564); });
    QMenu* modes = menu.addMenu(Tr("Modes"));
    QAction* brakes = modes->addAction(Tr("BrakesMode"), this, [this] { RunCommand(1103); });
    brakes->setCheckable(true);
    // The check marks reflect the settings at the time the menu is built. The menu is rebuilt on
    // each right-click, so they stay current.
    brakes->setChecked(m_settings.Read(cfg::kBrakesMode) == 1);
    QAction* passenger = modes->addAction(Tr("PassengerMode"), this, [this] { RunCommand(1104); });
    passenger->setCheckable(true);
    passenger->setChecked(m_settings.Read(cfg::kPassengerMode) == 1);
    modes->addAction(Tr("Next vehicle type"), this, [this] { RunCommand(1085); });
}

}  // namespace vembra::ui
