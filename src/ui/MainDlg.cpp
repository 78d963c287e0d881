/*
 * The player's main window. Init picks a size mode whose background fits the screen and builds the
 * skinned controls at positions scaled for that mode. It then creates the playback engine and
 * feeds it the stored time zone, overlay and per-channel settings. Eight channel panels are built
 * once and then only moved, shown or hidden as the layout switches between one cell, four cells in
 * two pages, or eight cells. Build must run before CreateEngine, because the default renderers are
 * pointed at those panels.
 */
#include "ui/MainDlg.h"

#include <QCoreApplication>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QMessageBox>
#include <QTimer>
#include <QTreeWidget>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "app/Language.h"
#include "app/SettingsStore.h"
#include "controls/BitmapSlider.h"
#include "controls/DigiStatic.h"
#include "controls/MonthCalCtrlEx.h"
#include "controls/Skin.h"
#include "controls/SkinMessage.h"
#include "controls/VxSkinButton.h"
#include "controls/VxSkinSldButton.h"
#include "engine/IbpApi.h"
#include "engine/OverlaySettingsFile.h"
#include "eventlog/CEventLog.h"
#include "map/CMapDlg.h"
#include "platform/NullSoundDevice.h"
#include "platform/PulseSoundDevice.h"
#include "platform/qt/QtRenderer.h"
#include "recorder/TimeZoneTable.h"
#include "ui/DeviceWatcher.h"
#include "ui/DiskDlg.h"
#include "ui/EngineEvents.h"
#include "ui/PanelDlg.h"
#include "ui/SizeModes.h"
#include "ui/Tr.h"

namespace vembra::ui {
namespace {

// Multiplies by the mode's factor and truncates, so mode must be 0 to 2. For example, Scaled(10,
// 1) gives 7, and Scaled(450, 2) gives 240.
int Scaled(int v, int mode) {
    static constexpr double k[] = {1.0, 0.75, 0.5334};
    return static_cast<int>(v * k[mode]);
}

// Sound goes to the sound server when one is there; a machine without one (a server, a
// test run, "VEMBRA2_SOUND=null") plays silently in real time so the clock still runs.
bool SoundServerReachable() {
    // A set VEMBRA2_SOUND decides alone: any value other than "null" counts as reachable.
    if (const char* forced = std::getenv("VEMBRA2_SOUND")) return std::string(forced) != "null";
    if (std::getenv("PULSE_SERVER")) return true;
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    std::error_code ec;
    // Without PULSE_SERVER, looks for the server's native socket under the runtime directory. The
    // error_code keeps exists from throwing, and a missing XDG_RUNTIME_DIR gives false.
    return runtime && std::filesystem::exists(std::filesystem::path(runtime) / "pulse" / "native", ec);
}

}  // namespace

// An out-of-range configured mode becomes 0. The walk goes toward the higher-numbered, smaller
// modes only, and when no background fits, the last mode is used anyway.
int ChooseSizeMode(int configured, QSize screen) {
    if (configured < 0 || configured >= kSizeModeCount) configured = 0;
    int mode = configured;
    for (; mode < kSizeModeCount; ++mode) {
        const QSize bg = SkinLibrary::Instance().Bitmap(kMainSkins[mode].background).size();
        if (bg.width() <= screen.width() && bg.height() <= screen.height()) return mode;
    }
    return kSizeModeCount - 1;
}

// Passes no renderer or sound factories and no arguments, so CreateEngine builds its own.
CMainDlg::CMainDlg(CSettingsStore& settings, QSize screen, QWidget* parent)
    : CMainDlg(settings, MainDlgSetup{screen, nullptr, nullptr, {}}, parent) {}

CMainDlg::CMainDlg(CSettingsStore& settings, const MainDlgSetup& setup, QWidget* parent)
    : CVxSkinDialog(parent), m_settings(settings) {
    Init(setup);
}

// The event filter goes first so no key reaches a window being torn down, and the timers stop so
// none of their slots runs mid-teardown. The snapshot thread is joined before any member it might
// use is destroyed.
CMainDlg::~CMainDlg() {
    qApp->removeEventFilter(this);
    if (m_tick) m_tick->stop();
    if (m_repeat) m_repeat->stop();
    if (m_channelCheck) m_channelCheck->stop();
    if (m_watcher) m_watcher->Stop();
    if (m_snapshotWorker.joinable()) m_snapshotWorker.join();
    DestroyPanels();
    // The map's replay posts to this window: it ends before anything goes.
    if (m_map) m_map->Replay().Stop();
    // The panel's backup runs through the engine's source: it ends first.
    if (m_panel) {
        m_panel->Shutdown();
        delete m_panel;
        m_panel = nullptr;
    }
    // The engine ends every worker before the windows they present into go.
    if (m_engine) {
        IbpStop(m_engine);
        IbpDestroy(m_engine);
        m_engine = nullptr;
    }
    if (m_gsensorDebug) std::fclose(m_gsensorDebug);
}

void CMainDlg::CreateEngine(const MainDlgSetup& setup) {
    IRendererFactory* renderers = setup.renderers;
    // Owned factories live in members, which are destroyed only after this destructor's body has
    // already destroyed the engine.
    if (!renderers) {
        // Each channel's pictures go to its channel window.
        auto qt = std::make_unique<CQtRendererFactory>();
        // Needs m_channels filled, which Build does before Init calls this.
        for (int ch = 0; ch < 8; ++ch) qt->SetWindow(ch, m_channels[static_cast<std::size_t>(ch)]);
        renderers = qt.get();
        m_ownRenderers = std::move(qt);
    }
    ISoundDeviceFactory* sounds = setup.sounds;
    if (!sounds) {
        if (SoundServerReachable())
            m_ownSounds = std::make_unique<PulseSoundDeviceFactory>();
        else
            m_ownSounds = std::make_unique<NullSoundDeviceFactory>();
        sounds = m_ownSounds.get();
    }
    m_engine = IbpCreate(renderers, sounds);
    // On failure m_engine stays null, and every later engine call in this window is guarded by
    // that check.
    if (!m_engine) return;
    auto sink = std::make_unique<CQtNotifySink>();
    connect(sink.get(), &CQtNotifySink::EngineMessage, this, &CMainDlg::OnEngineMessage);
    // The engine gets a raw pointer while m_sink keeps ownership; the sink's messages arrive
    // through the Qt signal connected above.
    IbpSetNotifySink(m_engine, sink.get());
    m_sink = std::move(sink);
}

void CMainDlg::Init(const MainDlgSetup& setup) {
    // A frameless skinned window; its title is also the caption of every message box.
    setWindowFlags(Qt::Dialog | Qt::FramelessWindowHint | Qt::WindowMinimizeButtonHint);
    setAcceptDrops(true);
    setWindowTitle(Tr("Vembra2 Player"));
    // The size mode: the configured one, or the next smaller whose background fits the screen.
    m_mode = ChooseSizeMode(m_settings.Read(cfg::kUIMode), setup.screen);
    m_settings.SetUIMode(m_mode);
    const MainSkin& s = kMainSkins[m_mode];
    SetBackground(m_settings.Read(cfg::kIsNoMark) ? s.backgroundNoMark : s.background);
    Build();
    GuardCardWrites();
    // The fixed size comes from the background set above, after Build has placed every control
    // within it.
    setFixedSize(BackgroundSize());
    BuildMap();

    // Without an engine the window still shows its controls, but nothing can play.
    CreateEngine(setup);
    // The one-second tick for the clock and the time texts.
    m_tick = new QTimer(this);
    m_tick->setInterval(1000);
    connect(m_tick, &QTimer::timeout, this, &CMainDlg::OnTick);
    m_tick->start();
    m_repeat = new QTimer(this);
    // The 10 ms repeat timer and the single-shot channel check are only connected here, not
    // started.
    m_repeat->setInterval(10);
    connect(m_repeat, &QTimer::timeout, this, &CMainDlg::OnRepeatTimer);
    m_channelCheck = new QTimer(this);
    m_channelCheck->setSingleShot(true);
    connect(m_channelCheck, &QTimer::timeout, this, &CMainDlg::RunChannelCheck);

    // The default sector must exist before ApplyTimeZone asks it for a zone offset.
    m_sector = recorder::CConfigSector::Defaults(kFallbackCardId, recorder::CTimeZoneTable::FromSystem());
    if (m_engine) {
        ApplyTimeZone();
        // The overlay as "Config.ini" sets it, the same way the command line applies it.
        vembra::ApplyOverlaySettings(m_engine, m_settings);
        CreateSourcePanel();
        ApplyChannelSettings();
        ApplyVolume(VolumeOfLevel(m_volumeLevel));
    }
    // The 4/8 layout buttons only when the recorder is not limited to four channels.
    const bool only4 = m_settings.Read(cfg::kOnly4Channel) != 0;
    Button(1553)->setVisible(!only4);
    Button(1554)->setVisible(!only4);
    // A layout of 0 matches none of 1, 4 or 8, so the SetChannelLayout call below never takes its
    // "same layout" early return and always places the channels.
    m_layout = 0;
    // A four-channel recorder always gets 4; otherwise a stored 4 gives 4, and any other stored
    // value gives 8.
    SetChannelLayout(only4 ? 4 : (m_settings.Read(cfg::kChannel84) == 4 ? 4 : 8));
    if (m_engine) IbpSetKeepProportion(m_engine, m_settings.Read(cfg::kDisplayInProportion) != 0);
    // The optional G-sensor trace for recorder developers.
    if (m_settings.Read(cfg::kDebugOutputGsensor) != 0)
        m_gsensorDebug = std::fopen("output_gsensor.csv", "w");
    SetSpeedIndex(kSpeedIndexNormal);
    // Keys reach the window whichever of its controls has the focus.
    qApp->installEventFilter(this);
    // The command line once the event loop runs, so that its messages have a window.
    if (m_engine) {
        const QStringList args = setup.arguments;
        // The arguments are copied into the lambda. Because this window is the context object, the
        // call is dropped if the window is destroyed before the loop runs it.
        QTimer::singleShot(0, this, [this, args] { RunCommandLine(args); });
    }
}

// The object name is the command id, which is how Button and Connect find the button later.
CVxSkinButton* CMainDlg::AddButton(int id, const char* name, int bitmap, QPoint at) {
    auto* b = new CVxSkinButton(this);
    b->setObjectName(QString::number(id));
    b->SetSkin(bitmap);
    b->setToolTip(Tr(name));
    b->setAccessibleName(QString::fromLatin1(name));
    b->setGeometry(QRect(at, b->sizeHint()));
    return b;
}

CVxSkinButton* CMainDlg::Button(int id) const {
    // Returns nullptr when no direct child carries that id.
    return findChild<CVxSkinButton*>(QString::number(id), Qt::FindDirectChildrenOnly);
}

// The slot is a member-function pointer called on this window; an id with no button is skipped
// silently.
void CMainDlg::Connect(int id, void (CMainDlg::*slot)()) {
    if (CVxSkinButton* b = Button(id))
        connect(b, &QAbstractButton::clicked, this, [this, slot] { (this->*slot)(); });
}

QRect CMainDlg::VideoArea() const {
    const int m = m_mode;
    const MainSkin& s = kMainSkins[m];
    // The video area's top lies below both button rows, the quarter-button gap between them, and a
    // scaled margin; its bottom is the scaled 925. In mode 0 it spans from x 450 to 10 pixels
    // short of the right edge.
    const int top = s.transportY + 2 * s.buttonH + s.buttonH / 4 + Scaled(10, m);
    const int left = Scaled(450, m);
    return QRect(left, top, BackgroundSize().width() - left - Scaled(10, m), Scaled(925, m) - top);
}

void CMainDlg::Build() {
    const int m = m_mode;
    const MainSkin& s = kMainSkins[m];
    int x = s.transportX;
    for (const auto& b : kTransportButtons) {
        AddButton(b.id, b.name, b.bitmaps[m], QPoint(x, s.transportY));
        x += s.buttonW;
    }
    // Tool buttons in a second row under the transport.
    x = s.transportX;
    for (const auto& b : kToolButtons) {
        // These two are placed later, as Min and Max beside the volume slider, with the bitmaps of
        // tool entries 13 and 14.
        if (b.id == 1225 || b.id == 1226) continue;
        AddButton(b.id, b.name, b.bitmaps[m], QPoint(x, s.transportY + s.buttonH + s.buttonH / 4));
        x += s.buttonW;
    }
    const int right = BackgroundSize().width();
    // The two window buttons are anchored to the right edge, so they follow the background's width
    // in each mode.
    AddButton(kWindowButtons[0].id, kWindowButtons[0].name, kWindowButtons[0].bitmaps[m],
              QPoint(right - Scaled(99, m), Scaled(17, m)));
    AddButton(kWindowButtons[1].id, kWindowButtons[1].name, kWindowButtons[1].bitmaps[m],
              QPoint(right - Scaled(55, m), Scaled(17, m)));

    m_position = new CVxSkinSldButton(this);
    m_position->SetSkin(kPositionTrack[m]);
    m_position->SetThumb(kSliderThumb[m]);
    m_position->setToolTip(Tr("Position"));
    m_position->SetDrawingRect(Scaled(70, m), Scaled(940, m), Scaled(350, m), Scaled(20, m));
    m_position->SetSliderNumber(kSliderPosition);
    m_position->SetRange(0, 100);
    m_position->SetValue(0);

    m_markBar = new CVxSkinSldButton2(this);
    m_markBar->SetSkin(kMarkTrack[m]);
    m_markBar->SetThumb(0, kMarkHandleIn);
    m_markBar->SetThumb(1, kMarkHandleOut);
    m_markBar->setToolTip(Tr("MarkBar"));
    m_markBar->SetDrawingRect(Scaled(70, m), Scaled(966, m), Scaled(350, m), Scaled(20, m));
    m_markBar->SetSliderNumber(kSliderMarks);
    // Two thumbs on one track: thumb 0 uses the mark-in handle, and thumb 1 the mark-out handle.
    m_markBar->SetRange(0, 1);

    m_speed = new CVxSkinSldButton(this);
    m_speed->SetSkin(kSpeedTrack[m]);
    m_speed->SetThumb(kSliderThumb[m]);
    m_speed->setToolTip(Tr("Speed"));
    m_speed->SetDrawingRect(Scaled(106, m), Scaled(1008, m), Scaled(315, m), Scaled(20, m));
    m_speed->SetSliderNumber(kSliderSpeed);
    m_speed->SetRange(0, kSpeedIndexMax);
    m_speed->SetValue(kSpeedIndexNormal);
    // "<<" and ">>" at the ends of the speed slider.
    auto addSmall = [&](int id, const char* text, QPoint at) {
        auto* b = new CVxSkinButton(this);
        b->setObjectName(QString::number(id));
        b->setText(QString::fromLatin1(text));
        b->setToolTip(QString::fromLatin1(text));
        b->setGeometry(QRect(at, QSize(Scaled(30, m), Scaled(24, m))));
        return b;
    };
    addSmall(1040, "<<", QPoint(Scaled(70, m), Scaled(1002, m)));
    addSmall(1041, ">>", QPoint(Scaled(425, m), Scaled(1002, m)));

    const int volumeY = Scaled(1002, m);
    AddButton(1225, "Min", kToolButtons[13].bitmaps[m], QPoint(Scaled(470, m), volumeY));
    m_volume = new CVxSkinSldButton(this);
    m_volume->SetSkin(kVolumeTrack[m]);
    m_volume->SetThumb(kSliderThumb[m]);
    m_volume->setToolTip(Tr("Volume"));
    m_volume->SetDrawingRect(Scaled(510, m), volumeY + Scaled(6, m), Scaled(150, m), Scaled(20, m));
    m_volume->SetSliderNumber(kSliderVolume);
    // Whole decibels below full volume: 0 at the left is full volume.
    m_volume->SetRange(0, 43);
    m_volume->SetValue(0);
    AddButton(1226, "Max", kToolButtons[14].bitmaps[m], QPoint(Scaled(668, m), volumeY));

    m_level = new CBitmapSlider(this, 1601);
    m_level->setObjectName("1601");
    m_level->SetChannel(kLevelChannel[m], kLevelActive[m]);
    const QPixmap channel = SkinLibrary::Instance().Bitmap(kLevelChannel[m]);
    m_level->setGeometry(Scaled(720, m), volumeY + Scaled(4, m), channel.width() / 4, channel.height());
    m_level->SetRange(0, kVolumeLevelMax);
    // The level slider starts at its maximum.
    m_level->SetPos(kVolumeLevelMax);
    m_level->DrawFocusRect(false);

    const double scale = s.listScale;
    m_speedDigits = new CDigiStatic(this);
    m_speedDigits->SetTransparent(true);
    m_speedDigits->ModifyDigiStyle(0, CDigiStatic::kFourteenDigits | CDigiStatic::kHideUnlit);
    m_speedDigits->SetColours(0x101018, 0x00FF00);
    m_speedDigits->SetText("000");
    // The digits are placed with the list scale for their size and with Scaled only for the y.
    m_speedDigits->setGeometry(int(10 * scale), Scaled(371, m), int(160 * scale), int(50 * scale));
    auto* unit = new QLabel(this);
    unit->setObjectName("SpeedUnit");
    unit->setPixmap(SkinLibrary::Instance().Bitmap(UnitImage(2, m)));
    // The unit sits just right of the digits: 165 × scale against their width of 160 × scale.
    unit->move(int(10 * scale) + int(165 * scale), Scaled(371, m) + Scaled(20, m));

    m_positionText = new QLabel(Tr("Position"), this);
    m_positionText->setObjectName("PositionText");
    m_positionText->setGeometry(Scaled(440, m), Scaled(936, m), Scaled(400, m), Scaled(26, m));
    m_clockText = new QLabel(this);
    m_clockText->setObjectName("ClockText");
    m_clockText->setGeometry(Scaled(850, m), Scaled(936, m), Scaled(300, m), Scaled(60, m));
    m_sourceText = new QLabel(this);
    m_sourceText->setObjectName("SourceText");
    m_sourceText->setGeometry(Scaled(1160, m), Scaled(936, m), Scaled(720, m), Scaled(26, m));
    for (QLabel* l : {m_positionText, m_clockText, m_sourceText}) l->setStyleSheet("color: #d8d8d8");
    // The transport's state beside the transport buttons, large enough to read at a glance.
    m_stateText = new QLabel(this);
    m_stateText->setObjectName("TransportState");
    // Starts past eight button widths, the eight transport commands 1020 to 1027 connected below.
    m_stateText->setGeometry(s.transportX + 8 * s.buttonW + Scaled(24, m), s.transportY, Scaled(260, m),
                             s.buttonH);
    QFont stateFont = m_stateText->font();
    // Two-thirds of the button height, but never below 12 pixels; for example, a 30-pixel button
    // gives 20.
    stateFont.setPixelSize(std::max(12, s.buttonH * 2 / 3));
    stateFont.setBold(true);
    m_stateText->setFont(stateFont);
    m_stateText->setStyleSheet("color: #ffb24a");

    // The lists must exist before the calendar, because placing the calendar may shrink the record
    // list.
    BuildLists();

    m_calendar = new CMonthCalCtrlEx(this, 1000);
    // The calendar keeps a readable size in the small modes, all six weeks whole: where the
    // space below the record list is too small, the list gives way.
    const QRect area = VideoArea();
    // For example, an area bottom of 900 in mode 0 gives 900 − 712 = 188. A smaller result is
    // raised to the calendar's minimum, which moves its top upward.
    const int calHeight = std::max(area.bottom() - Scaled(712, m), CMonthCalCtrlEx::kMinimumHeight);
    const int calTop = area.bottom() - calHeight;
    m_calendar->setGeometry(QRect(Scaled(10, m), calTop, area.left() - Scaled(20, m), calHeight));
    const QRect list = m_recordList->geometry();
    // When the list would reach into the calendar, it ends a scaled 10 pixels above it.
    if (list.bottom() >= calTop - Scaled(10, m))
        m_recordList->setGeometry(list.left(), list.top(), list.width(), calTop - Scaled(10, m) - list.top());

    for (int ch = 0; ch < 8; ++ch) {
        auto* w = new CPanelDlg(ch, this);
        w->hide();
        // Only a stored value of exactly 1 turns ratio keeping on.
        w->SetKeepRatio(m_settings.Read(cfg::kKeepRatio) == 1);
        connect(w, &CPanelDlg::RepaintRequested, this, [this] {
            if (m_engine) IbpRepaintAll(m_engine);
        });
        connect(w, &CPanelDlg::FullScreenToggleRequested, w, &CPanelDlg::ToggleFullScreen);
        m_channels[static_cast<std::size_t>(ch)] = w;
    }

    // Commands.
    Connect(1020, &CMainDlg::OnPrevFile);
    Connect(1021, &CMainDlg::OnPrevFrame);
    Connect(1022, &CMainDlg::OnBackwardPlay);
    Connect(1023, &CMainDlg::OnPause);
    Connect(1024, &CMainDlg::OnStop);
    Connect(1025, &CMainDlg::OnPlay);
    Connect(1026, &CMainDlg::OnNextFrame);
    Connect(1027, &CMainDlg::OnNextFile);
    Connect(1040, &CMainDlg::OnSpeedDown);
    Connect(1041, &CMainDlg::OnSpeedUp);
    Connect(1225, &CMainDlg::OnVolumeMin);
    Connect(1226, &CMainDlg::OnVolumeMax);
    Connect(1401, &CMainDlg::OnMarkIn);
    Connect(1412, &CMainDlg::OnMarkOut);
    connect(Button(1099), &QAbstractButton::clicked, this, [this] { OnSnapShot(); });
    connect(Button(1553), &QAbstractButton::clicked, this, [this] { SetChannelLayout(4); });
    connect(Button(1554), &QAbstractButton::clicked, this, [this] { SetChannelLayout(8); });
    connect(Button(1030), &QAbstractButton::clicked, this, [this] { ShowSourcePanel(1); });
    connect(Button(1033), &QAbstractButton::clicked, this, [this] { ShowSourcePanel(0); });
    connect(Button(1031), &QAbstractButton::clicked, this, [this] { OnConfiguration(); });
    connect(Button(1034), &QAbstractButton::clicked, this, &CMainDlg::OnFormat);
    connect(Button(1032), &QAbstractButton::clicked, this, &CMainDlg::OnMapButton);
    connect(Button(2156), &QAbstractButton::clicked, this, &CMainDlg::OnMapKey);
    connect(Button(1035), &QAbstractButton::clicked, this, [this] { OnWifiSetting(); });
    connect(Button(1048), &QAbstractButton::clicked, this, &CMainDlg::OnDitMap);
    connect(Button(1028), &QAbstractButton::clicked, this, &QWidget::showMinimized);
    // accept runs through the overridden done, so the close button obeys the backup, format and
    // configuration guards.
    connect(Button(1029), &QAbstractButton::clicked, this, &QDialog::accept);
    BuildInstruments();
}

void CMainDlg::BuildLists() {
    const int m = m_mode;
    const double scale = kMainSkins[m].listScale;
    // The lists' text shrinks with the window so every row and column stays readable whole.
    static constexpr int kListPixels[] = {13, 11, 9};
    auto style = [m](QTreeWidget* t) {
        QFont f = t->font();
        f.setPixelSize(kListPixels[m]);
        t->setFont(f);
        t->header()->setFont(f);
        t->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        t->setRootIsDecorated(false);
        t->setUniformRowHeights(true);
        t->setAlternatingRowColors(true);
        t->setSelectionMode(QAbstractItemView::SingleSelection);
        t->setEditTriggers(QAbstractItemView::NoEditTriggers);
        t->setStyleSheet(
            "QTreeWidget { background: #1d1f22; alternate-background-color: #24272b; color: #e0e0e0;"
            " border: 1px solid #3a3d42; } QHeaderView::section { background: #2c2f34; color: #c8c8c8;"
            " border: 0; padding: 2px; }");
    };
    m_settingsList = new QTreeWidget(this);
    m_settingsList->setObjectName("1006");
    style(m_settingsList);
    m_settingsList->setHeaderLabels({Tr("Setting"), Tr("Value")});
    m_settingsList->setColumnWidth(0, int(190 * scale));
    m_settingsList->setGeometry(Scaled(10, m), VideoArea().top(), Scaled(420, m),
                                Scaled(360, m) - VideoArea().top());
    m_settingsList->setFocusPolicy(Qt::NoFocus);

    m_recordList = new QTreeWidget(this);
    m_recordList->setObjectName("1005");
    style(m_recordList);
    m_recordList->setHeaderLabels({Tr("RECORD TIME"), Tr("TIME END"), Tr("Total Times")});
    // The start shows date and time; the other two only a time.
    const int listW = Scaled(420, m);
    // For example, with listW 420, the columns are 210 and 100 pixels wide (420 × 24 / 100 =
    // 100.8, truncated); the third column's width is not set here.
    m_recordList->setColumnWidth(0, listW * 50 / 100);
    m_recordList->setColumnWidth(1, listW * 24 / 100);
    (void)scale;
    m_recordList->setGeometry(Scaled(10, m), Scaled(430, m), Scaled(420, m), Scaled(272, m));
    connect(m_recordList, &QTreeWidget::itemDoubleClicked, this,
            [this](QTreeWidgetItem* item) { PlayRowAt(m_recordList->indexOfTopLevelItem(item)); });
    FillSettingsList();
}

void CMainDlg::ApplyTimeZone() {
    const recorder::CTimeZoneTable zones = recorder::CTimeZoneTable::FromSystem();
    int row = -1;
    if (m_sector.HasZoneOffset()) {
        // 0 is what a settings file that never stored a zone holds: read as an offset it
        // would move every time shown by twelve hours, so it counts as "use TimeZone".
        const int ex = m_settings.Read(cfg::kTimeZoneEx);
        // A RowOfOffset result below 0 falls through to the stored TimeZone row.
        if (ex != -1 && ex != 0) row = zones.RowOfOffset(ex);
    }
    if (row < 0) row = m_settings.Read(cfg::kTimeZone);
    if (!zones.ValidRow(row)) row = 0;
    // Row 0 is this computer's own zone: recorder times are its wall clock already.
    m_zoneOffset = row == 0 ? 0 : zones.Row(row).offsetSeconds - zones.Row(0).offsetSeconds;
    if (m_engine) IbpSetTimeZone(m_engine, m_zoneOffset / 60);
}

// Called only with an engine present. Settings sections are numbered from 1, while engine channels
// are numbered from 0.
void CMainDlg::ApplyChannelSettings() {
    for (int ch = 0; ch < 8; ++ch) {
        const std::string section = ChannelSection(ch + 1);
        IbpSetChannelWindow(m_engine, ch, m_channels[static_cast<std::size_t>(ch)]);
        IbpSetAudioEnable(
            m_engine, ch,
            m_settings.ReadInt(section, chan::kEnableAudio, chan::ChannelAudioDefault(ch + 1)) != 0);
        IbpSetVideoEnable(m_engine, ch,
                          m_settings.ReadInt(section, chan::kEnableVideo, chan::kEnableVideoDefault) != 0);
        IbpSetHardwareDecoding(
            m_engine, ch, m_settings.ReadInt(section, chan::kEnableDxva2, chan::kEnableDxva2Default) != 0);
        IbpSetCropMargins(m_engine, ch, m_settings.ReadInt(section, chan::kCutLeft, 0),
                          m_settings.ReadInt(section, chan::kCutTop, 0),
                          m_settings.ReadInt(section, chan::kCutRight, 0),
                          m_settings.ReadInt(section, chan::kCutBottom, 0));
    }
}

void CMainDlg::SetChannelLayout(int layout, bool remember) {
    if (m_trackMode) return;  // the map has the picture area
    // Any value other than 1 or 4, including 0 or 2, is treated as 8.
    if (layout != 1 && layout != 4) layout = 8;
    if (layout == m_layout) {
        // "change to 4CH" once more: the other four channels of a recording with more.
        if (layout == 4 && m_recordingChannels > 4) {
            // Flips the page between 0 (channels 0 to 3) and 1 (channels 4 to 7).
            m_page = 1 - m_page;
            PlaceChannels();
            if (m_playing) StartChannelCheck(false);
        }
        return;
    }
    m_layout = layout;
    m_page = 0;
    // Only 4 or 8 are remembered; a single-cell layout never overwrites the stored choice.
    if (remember && (layout == 4 || layout == 8)) m_settings.Write(cfg::kChannel84, layout);
    PlaceChannels();
    if (m_playing) StartChannelCheck(false);
    update();
}

void CMainDlg::FitLayoutToRecording(int channels) {
    // The recording's channels and no empty cells: one channel alone, up to four in four
    // cells; more in the chosen layout of four (paged) or eight.
    m_recordingChannels = channels > 0 ? channels : 8;
    if (m_settings.Read(cfg::kOnly4Channel) != 0)
        SetChannelLayout(4, false);
    else if (m_recordingChannels <= 1)
        SetChannelLayout(1, false);
    else if (m_recordingChannels <= 4)
        SetChannelLayout(4, false);
    else
        SetChannelLayout(m_settings.Read(cfg::kChannel84) == 4 ? 4 : 8, false);
    // Needed when the layout was already 4: SetChannelLayout then either returns without resetting
    // the page, or flips it for a recording of more than four channels.
    if (m_layout == 4 && m_page != 0) {
        m_page = 0;
        PlaceChannels();
    }
}

bool CMainDlg::InLayout(int ch) const {
    // In the four-cell layout, page 0 holds channels 0 to 3 and page 1 holds channels 4 to 7.
    // Otherwise a layout of 1 holds only channel 0, and a layout of 8 holds every channel.
    return m_layout == 4 ? ch / 4 == m_page : ch < m_layout;
}

void CMainDlg::PlaceChannels() {
    const QRect area = VideoArea();
    const std::vector<CellRect> cells = LayoutCells(m_layout, area.width(), area.height());
    // Taken before the loop hides anything, so panels are shown again only if some panel was
    // visible and playback is running.
    const bool anyVisible =
        std::any_of(m_channels.begin(), m_channels.end(), [](const CPanelDlg* w) { return w->isVisible(); });
    for (int ch = 0; ch < 8; ++ch) {
        CPanelDlg* w = m_channels[static_cast<std::size_t>(ch)];
        w->SetDisplayState(0);
        // In the four-cell layout, channels 4 to 7 reuse cells 0 to 3.
        const auto cell = static_cast<std::size_t>(m_layout == 4 ? ch % 4 : ch);
        if (InLayout(ch) && cell < cells.size()) {
            const CellRect& c = cells[cell];
            // A one-pixel seam between neighbours.
            w->SetDockRect(QRect(area.left() + c.x + 1, area.top() + c.y + 1, c.w - 2, c.h - 2));
            if (anyVisible && m_playing) w->show();
        } else {
            w->hide();
        }
    }
    PlaceMap();
}

QWidget* CMainDlg::ChannelWidget(int channel) const {
    return channel >= 0 && channel < 8 ? m_channels[static_cast<std::size_t>(channel)] : nullptr;
}

void CMainDlg::ShowMessage(const QString& text) {
    // A set message callback replaces the message box entirely.
    if (m_messages) {
        m_messages(text);
        return;
    }
    QMessageBox::information(this, windowTitle(), text);
}

bool CMainDlg::event(QEvent* e) {
    if (e->type() == VxMessageEvent::EventType()) {
        const auto* m = static_cast<VxMessageEvent*>(e);
        // Every message of this event type is treated as a slider message, and the event is
        // consumed.
        HandleSliderMessage(m->Message(), static_cast<int>(m->WParam()), static_cast<int>(m->LParam()));
        return true;
    }
    return CVxSkinDialog::event(e);
}

bool CMainDlg::Ask(const QString& question) {
    if (m_questions) return m_questions(question);
    // The default answer is No, so dismissing the box declines.
    return QMessageBox::question(this, windowTitle(), question, QMessageBox::Yes | QMessageBox::No,
                                 QMessageBox::No) == QMessageBox::Yes;
}

void CMainDlg::done(int result) {
    // A backup runs through the engine: closing ends it, and a half-done backup is lost.
    // The format tool writes a card: the window stays until it is closed.
    if (m_formatOpen || m_configOpen) return;
    if (BackupRunning() && !Ask(Tr("A backup is running. Stop it and close the player?"))) return;
    // Playback stops before the dialog actually closes.
    OnStop();
    CVxSkinDialog::done(result);
}

void CMainDlg::keyPressEvent(QKeyEvent* e) {
    // Escape must never close the window (a dialog's habit): it only brings channels back.
    if (e->key() == Qt::Key_Escape) {
        // The key is accepted here, so the dialog's default handling of Escape never runs.
        OnEscape();
        e->accept();
        return;
    }
    CVxSkinDialog::keyPressEvent(e);
}

}  // namespace vembra::ui
