/*
 * Builds the main window's small skinned pop-ups and its tall side panel, all as frameless tool
 * windows. Buttons come from SkinButton, which names each one by its control id and sizes it to
 * its picture, and read-outs come from Digits. Slider and level messages arrive as VxMessageEvent
 * in each event override. Each message is either applied through the owner's setters or forwarded
 * unchanged with Pass. Speed and volume follow a round trip: a panel asks the owner to change the
 * index or level, then reads the owner's value back, so the owner's limits decide what is shown.
 */
#include "ui/SmallPanels.h"

#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QRegion>
#include <QTimer>
#include <algorithm>
#include <cmath>

#include "controls/BitmapSlider.h"
#include "controls/DigiStatic.h"
#include "controls/Skin.h"
#include "controls/SkinMessage.h"
#include "controls/VxSkinButton.h"
#include "controls/VxSkinSldButton.h"
#include "ui/MainDlg.h"
#include "ui/MainDlgLogic.h"
#include "ui/SizeModes.h"
#include "ui/Tr.h"

namespace vembra::ui {
namespace {

// A null tip leaves both the tool tip and the accessible name unset. The tip is translated for the
// tool tip but kept untranslated as the accessible name. The size comes from sizeHint, so a
// caller's later setGeometry replaces it.
CVxSkinButton* SkinButton(QWidget* parent, int id, int bitmap, const char* tip) {
    auto* b = new CVxSkinButton(parent);
    b->setObjectName(QString::number(id));
    b->SetSkin(bitmap);
    if (tip != nullptr) {
        b->setToolTip(Tr(tip));
        b->setAccessibleName(QString::fromLatin1(tip));
    }
    b->resize(b->sizeHint());
    return b;
}

// Every read-out gets the same fixed first colour 0x101018, paired with the caller's lit colour, a
// transparent background and the fourteen-digit proportional style.
CDigiStatic* Digits(QWidget* parent, int id, const QString& text, std::uint32_t lit) {
    auto* d = new CDigiStatic(parent);
    d->setObjectName(QString::number(id));
    d->SetTransparent(true);
    d->ModifyDigiStyle(0, CDigiStatic::kFourteenDigits | CDigiStatic::kKeepProportion);
    d->SetColours(0x101018, lit);
    d->SetText(text);
    return d;
}

// Forwards a control message to another object with its message, wParam and lParam unchanged.
void Pass(QObject* to, const VxMessageEvent* m) {
    PostVxMessage(to, m->Message(), m->WParam(), m->LParam());
}

// Fixed side-panel size. LayOut measures free height against kSidePanelHeight and places the shift
// strips from kSidePanelWidth.
constexpr int kSidePanelWidth = 480;
constexpr int kSidePanelHeight = 1080;

}  // namespace

QString RateText(double rate) {
    // Rates of 1 or more are truncated toward zero and right-aligned in three places, so 2.5 gives
    // "  2 ".
    if (rate >= 1) return QString::asprintf("%3d ", static_cast<int>(rate));
    const struct {
        double rate;
        const char* text;
    } slow[] = {
        {1.0 / 2, "1/2 "}, {1.0 / 4, "1/4 "}, {1.0 / 8, "1/8 "}, {1.0 / 16, "1/16"}, {1.0 / 32, "1/32"}};
    // The 1e-9 tolerance lets a computed rate equal to 1.0/8 up to rounding still match. A rate
    // below 1 that matches none, such as 0 or 1/3, returns an empty string.
    for (const auto& s : slow)
        if (std::fabs(rate - s.rate) < 1e-9) return s.text;
    return {};
}

QString RpmText(double rpm) {
    // The value is rounded to whole RPM and zero-padded to four characters: 850.6 gives "0851
    // RPM", while 12345 keeps all five digits.
    return QString::asprintf("%04.0lf RPM", rpm);
}

// The mask is taken from the current rect, so call this after the size is fixed; Qt does not
// update a mask on a later resize. The rounded path is flattened to an integer polygon, so the
// corners are made of short straight segments.
void RoundWindow(QWidget* w, int radius) {
    QPainterPath path;
    path.addRoundedRect(QRectF(w->rect()), radius, radius);
    w->setMask(QRegion(path.toFillPolygon().toPolygon()));
}

// ---- VolumeDlg

CVolumeDlg::CVolumeDlg(CMainDlg& owner) : CVxSkinDialog(&owner), m_owner(owner) {
    setWindowFlags(Qt::Tool | Qt::FramelessWindowHint);
    setWindowTitle(Tr("Volume"));
    SetBackground(2058);
    // If the background reports an empty size, the dialog falls back to 200 x 100 so it still has
    // an area.
    setFixedSize(BackgroundSize().isEmpty() ? QSize(200, 100) : BackgroundSize());
    m_level = new CBitmapSlider(this, 1601);
    m_level->SetChannel(2133, 2130);
    const QPixmap channel = SkinLibrary::Instance().Bitmap(2133);
    // The slider is a quarter of the channel bitmap's width and its full height, with 1 pixel as
    // the minimum. A missing bitmap therefore gives a 1 x 1 slider.
    m_level->setGeometry(18, 50, std::max(1, channel.width() / 4), std::max(1, channel.height()));
    m_level->SetRange(0, kVolumeLevelMax);
    // The slider starts at the top of the range until Sync reads the owner's level.
    m_level->SetPos(kVolumeLevelMax);
    RoundWindow(this, 6);
}

void CVolumeDlg::Sync() {
    // Call this after the owner's level changes elsewhere, because the dialog has no connection
    // that tells it.
    m_level->SetPos(m_owner.VolumeLevel());
}

bool CVolumeDlg::event(QEvent* e) {
    if (e->type() == VxMessageEvent::EventType()) {
        const auto* m = static_cast<VxMessageEvent*>(e);
        // Both drag and release set the owner's level from lParam, so the volume follows the wedge
        // while it is dragged.
        if (m->Message() == msg::kLevelDragged || m->Message() == msg::kLevelReleased)
            m_owner.SetVolumeLevel(static_cast<int>(m->LParam()));
        else
            Pass(&m_owner, m);
        // Every VxMessageEvent is reported as handled, so none of them reaches the base class.
        return true;
    }
    return CVxSkinDialog::event(e);
}

// ---- SpeedDlg

CSpeedDlg::CSpeedDlg(CMainDlg& owner, int mode) : CVxSkinDialog(&owner), m_owner(owner) {
    setWindowFlags(Qt::Tool | Qt::FramelessWindowHint);
    setWindowTitle(Tr("Video Speed"));
    // Modes outside 0..2 are clamped: -1 uses the first mode's skins and 5 uses the last mode's.
    const int m = std::clamp(mode, 0, 2);
    // The controls sit at fixed places on a 250 x 120 body in every size mode.
    const QSize body(250, 120);
    const QPixmap bg = SkinLibrary::Instance().Bitmap(2061 + m);
    // The per-mode background 2061 + m is stretched to the body, ignoring its aspect ratio. If it
    // is missing, no background is set.
    if (!bg.isNull()) SetBackground(bg.scaled(body, Qt::IgnoreAspectRatio, Qt::SmoothTransformation));
    setFixedSize(body);
    m_slider = new CVxSkinSldButton(this);
    m_slider->setObjectName("1043");
    m_slider->SetSkin(kSpeedTrack[m]);
    m_slider->SetThumb(kSliderThumb[m]);
    m_slider->SetSliderNumber(kSliderSpeed);
    const QPixmap track = SkinLibrary::Instance().Bitmap(kSpeedTrack[m]);
    // The track width is a quarter of the track bitmap's width, or 210 when that quarter is 0,
    // capped at the width minus 40. For a 1000-pixel track, min(210, 250) = 210.
    m_slider->SetDrawingRect(20, 4, std::min(width() - 40, track.width() / 4 > 0 ? track.width() / 4 : 210),
                             40);
    m_slider->SetRange(0, kSpeedIndexMax);
    // m_index starts at 6, so the slider opens there before SetSpeedIndex below also sets the
    // text.
    m_slider->SetValue(m_index);
    auto* plus = SkinButton(this, 1756, 1759, "Increase Video Speed");
    plus->setGeometry(191, 60, 52, 52);
    auto* minus = SkinButton(this, 1758, 1760, "Decrement Video Speed");
    minus->setGeometry(7, 60, 50, 52);
    m_rate = Digits(this, 1703, "X  1", 0xA7632E);
    m_rate->setGeometry(60, 60, 128, 52);
    connect(plus, &QAbstractButton::clicked, this, &CSpeedDlg::OnPlus);
    connect(minus, &QAbstractButton::clicked, this, &CSpeedDlg::OnMinus);
    RoundWindow(this, 6);
    SetSpeedIndex(m_index);
}

// The index is clamped by ClampSpeedIndex before it indexes kSpeedTable. The slider and the text
// change together, but the owner is not told.
void CSpeedDlg::SetSpeedIndex(int index) {
    m_index = ClampSpeedIndex(index);
    m_slider->SetValue(m_index);
    m_rate->SetText(RateText(kSpeedTable[static_cast<std::size_t>(m_index)]));
}

QString CSpeedDlg::RateShown() const {
    return RateText(kSpeedTable[static_cast<std::size_t>(m_index)]);
}

void CSpeedDlg::OnPlus() {
    // This asks the owner for one step up, then shows whatever index the owner kept, so the
    // owner's limit decides at the ends. OnMinus works the same way downwards.
    m_owner.SetSpeedIndex(m_index + 1);
    SetSpeedIndex(m_owner.SpeedIndex());
}

void CSpeedDlg::OnMinus() {
    m_owner.SetSpeedIndex(m_index - 1);
    SetSpeedIndex(m_owner.SpeedIndex());
}

bool CSpeedDlg::event(QEvent* e) {
    if (e->type() == VxMessageEvent::EventType()) {
        const auto* m = static_cast<VxMessageEvent*>(e);
        if (m->Message() == msg::kSliderReleased) {
            // The slider reports values past its ends; the main window gets the clamped one.
            const int v = std::clamp(static_cast<int>(m->LParam()), m_slider->GetMin(), m_slider->GetMax());
            m_slider->SetValue(v);
            // The reposted message keeps wParam but carries the clamped value. For example, a
            // release at -3 on the range 0..kSpeedIndexMax is sent as 0.
            PostVxMessage(&m_owner, m->Message(), m->WParam(), v);
        } else if (m->Message() == msg::kSliderPressed || m->Message() == msg::kSliderMoved) {
            // Press and move messages go to the owner unchanged; any other message is swallowed.
            Pass(&m_owner, m);
        }
        return true;
    }
    return CVxSkinDialog::event(e);
}

// ---- CClosePanel

CClosePanel::CClosePanel(CMainDlg& owner) : CVxSkinDialog(&owner) {
    setWindowFlags(Qt::Tool | Qt::FramelessWindowHint);
    // Three 37-pixel buttons sit at a 41-pixel pitch after a 4-pixel margin. That makes the panel
    // 3 x 41 + 4 = 127 high and 4 + 37 + 4 = 45 wide.
    QPixmap body(45, 3 * 41 + 4);
    body.fill(skin::kPanel);
    SetBackground(body);
    setFixedSize(body.size());
    auto* close = SkinButton(this, 1029, 136, "Close");
    auto* max = SkinButton(this, 1776, 1777, "Max");
    auto* menu = SkinButton(this, 1744, 1745, "Menu");
    int y = 4;
    for (CVxSkinButton* b : {close, max, menu}) {
        b->setGeometry(4, y, 37, 37);
        y += 41;
    }
    // Close accepts the owner dialog and Menu minimises it. The Max button gets no connection
    // here.
    connect(close, &QAbstractButton::clicked, &owner, &QDialog::accept);
    connect(menu, &QAbstractButton::clicked, &owner, &QWidget::showMinimized);
}

// ---- IOdlg

CIOdlg::CIOdlg(QWidget* parent) : CVxSkinDialog(parent), m_vehicle(Tr("測試車號")) {
    setWindowFlags(Qt::Tool | Qt::FramelessWindowHint);
    setWindowTitle(Tr("IO"));
    setFixedSize(585, 170);
    auto* close = SkinButton(this, 1541, 1782, "Close");
    // The close button sits 8 pixels from the right edge of the 585-wide panel, at x = 540, and it
    // only hides the panel.
    close->setGeometry(width() - 45, 8, 37, 37);
    connect(close, &QAbstractButton::clicked, this, &QWidget::hide);
    m_timer = new QTimer(this);
    m_timer->setInterval(1000);
    // qOverload picks the no-argument update among QWidget's overloads. The one-second repaint
    // runs regardless of the setters, which call update themselves.
    connect(m_timer, &QTimer::timeout, this, qOverload<>(&QWidget::update));
    m_timer->start();
}

void CIOdlg::SetVehicleText(const QString& text) {
    m_vehicle = text;
    update();
}

void CIOdlg::SetEngineSpeed(double rpm) {
    m_rpm = rpm;
    update();
}

// Bitmap 1540 is stretched over the whole rect, with a plain panel fill when it is missing. Both
// lines are drawn as green 20-pixel text centred between x 45 and 540: the vehicle in 70..100 and
// the RPM in 100..130.
void CIOdlg::paintEvent(QPaintEvent*) {
    QPainter p(this);
    const QPixmap bg = SkinLibrary::Instance().Bitmap(1540);
    if (bg.isNull())
        p.fillRect(rect(), skin::kPanel);
    else
        p.drawPixmap(rect(), bg);
    QFont f = font();
    f.setPixelSize(20);
    p.setFont(f);
    p.setPen(QColor(0x00, 0xFF, 0x00));
    p.drawText(QRect(QPoint(45, 70), QPoint(540, 100)), Qt::AlignCenter, m_vehicle);
    p.drawText(QRect(QPoint(45, 100), QPoint(540, 130)), Qt::AlignCenter, RpmText(m_rpm));
}

// ---- CCtrlPanel

CCtrlPanel::CCtrlPanel(std::function<void(int)> run, QWidget* parent)
    : CVxSkinDialog(parent), m_run(std::move(run)) {
    setWindowFlags(Qt::Tool | Qt::FramelessWindowHint);
    setWindowTitle(Tr("Control"));
    QPixmap body(900, 140);
    body.fill(skin::kPanel);
    SetBackground(body);
    // The bar is mostly see-through over the pictures.
    setWindowOpacity(100.0 / 255.0);
    const struct {
        int command;
        int bitmap;
        const char* tip;
    } buttons[] = {{1030, 153, "Backup"}, {1099, 188, "SnapShot"},         {1031, 151, "Configuration"},
                   {1034, 154, "Format"}, {1788, 2126, "Calendar Button"}, {1049, 1761, "Gsensor Button"},
                   {1032, 1549, "Map"},   {1780, 1781, "Compass Button"}};
    // m_buttons has 8 slots, which matches the eight table rows. Each button captures its own
    // command id by value and passes it to m_run.
    for (std::size_t i = 0; i < m_buttons.size(); ++i) {
        auto* b = SkinButton(this, buttons[i].command, buttons[i].bitmap, buttons[i].tip);
        // These first positions are 100 pixels apart from x = 20; Spread replaces them later.
        b->setGeometry(20 + static_cast<int>(i) * 100, 20, 100, 80);
        const int command = buttons[i].command;
        connect(b, &QAbstractButton::clicked, this, [this, command] { m_run(command); });
        m_buttons[i] = b;
    }
    // Playback is built hidden and kept outside m_buttons, so Spread never places it, but a click
    // still runs 1033.
    auto* playback = SkinButton(this, 1033, 150, "Playback");
    playback->hide();
    connect(playback, &QAbstractButton::clicked, this, [this] { m_run(1033); });
    resize(body.size());
}

void CCtrlPanel::Spread(int minWidth) {
    // The gap grows with the bar's width beyond what the window's minimum width leaves.
    const double base = minWidth - 480;
    // With minWidth 1000, base is 520. A bar 986 wide then gives g = (986 - 520) / (1453 - 520) x
    // 100 ≈ 49.9, so each step is at least 65 + 49 = 114. A bar narrower than base gives g = 0.
    const double g = std::max(0.0, (width() - base) / (1453 - base) * 100);
    int x = 20;
    for (CVxSkinButton* b : m_buttons) {
        // Buttons keep the size of their pictures (a smaller one would cut them).
        const QSize size = b->sizeHint();
        // Each button is centred vertically, but never placed above the top edge.
        b->setGeometry(x, std::max(0, (height() - size.height()) / 2), size.width(), size.height());
        // The step is the larger of the picture's width plus 8 and 65 + g, so wide pictures never
        // overlap.
        x += std::max(size.width() + 8, 65 + static_cast<int>(g));
    }
}

void CCtrlPanel::mousePressEvent(QMouseEvent* e) {
    // A click on the bar gives activation back to its parent window before normal handling.
    if (parentWidget()) parentWidget()->activateWindow();
    CVxSkinDialog::mousePressEvent(e);
}

// ---- VideoCtrlPanel

CVideoCtrlPanel::CVideoCtrlPanel(CMainDlg& owner, std::function<void(int)> run)
    : CVxSkinDialog(&owner), m_owner(owner), m_run(std::move(run)) {
    setWindowFlags(Qt::Tool | Qt::FramelessWindowHint);
    setWindowTitle(Tr("Playback control"));
    SetBackground(1702);
    // 230 / 255 gives an opacity of about 0.9.
    setWindowOpacity(230.0 / 255.0);
    resize(kSidePanelWidth, kSidePanelHeight);

    const struct {
        int id, bitmap;
        const char* tip;
    } transport[] = {{1020, 141, "PrevFile"},  {1021, 143, "PrevFrame"}, {1022, 145, "BackWardPlay"},
                     {1023, 147, "Pause"},     {1024, 148, "Stop"},      {1025, 146, "Play"},
                     {1026, 144, "NextFrame"}, {1027, 142, "NextFile"}};
    // Each of the eight transport buttons runs its own id through m_run.
    for (std::size_t i = 0; i < m_transport.size(); ++i) {
        m_transport[i] = Add(transport[i].id, transport[i].bitmap, transport[i].tip);
        const int id = transport[i].id;
        connect(m_transport[i], &QAbstractButton::clicked, this, [this, id] { m_run(id); });
    }
    m_plus = Add(1756, 1759, "Increase Video Speed");
    m_minus = Add(1758, 1760, "Decrement Video Speed");
    connect(m_plus, &QAbstractButton::clicked, this,
            [this] { SetSpeedIndex((m_owner.SetSpeedIndex(m_index + 1), m_owner.SpeedIndex())); });
    connect(m_minus, &QAbstractButton::clicked, this,
            [this] { SetSpeedIndex((m_owner.SetSpeedIndex(m_index - 1), m_owner.SpeedIndex())); });
    const struct {
        int id, bitmap;
        const char* tip;
    } sound[] = {{1733, 1735, "Sound On"},
                 {1766, 1770, "Sound On"},
                 {1734, 1736, "Sound Off"},
                 {1767, 1771, "Sound Off"}};
    // All four sound buttons toggle mute. The two off buttons start hidden, and LayOut places them
    // on top of the two on buttons.
    for (std::size_t i = 0; i < m_sound.size(); ++i) {
        m_sound[i] = Add(sound[i].id, sound[i].bitmap, sound[i].tip);
        connect(m_sound[i], &QAbstractButton::clicked, this, &CVideoCtrlPanel::ToggleMute);
    }
    m_sound[2]->hide();
    m_sound[3]->hide();
    m_min = Add(1225, 239, "min");
    m_max = Add(1226, 240, "max");
    connect(m_min, &QAbstractButton::clicked, this, &CVideoCtrlPanel::OnMin);
    connect(m_max, &QAbstractButton::clicked, this, &CVideoCtrlPanel::OnMax);
    m_markSave = Add(1790, 2008, "Mark Save");
    connect(m_markSave, &QAbstractButton::clicked, this, [this] { m_run(1790); });
    const struct {
        int id, bitmap;
        const char* tip;
    } units[] = {{1741, 1712, "KM"}, {1742, 1710, "knot"}, {1743, 1711, "Mile"}};
    // The labels show pictures 1712, 1710 and 1711 in every size mode; SetUnitImage decides which
    // single one is visible.
    for (std::size_t i = 0; i < m_units.size(); ++i) {
        m_units[i] = new QLabel(this);
        m_units[i]->setObjectName(QString::number(units[i].id));
        m_units[i]->setPixmap(SkinLibrary::Instance().Bitmap(units[i].bitmap));
        m_units[i]->setToolTip(Tr(units[i].tip));
    }
    m_shiftRight = Add(1757, 1806, "Shift Right");
    m_shiftLeft = Add(1759, 1807, "Shift Left");
    // Both shift strips only emit SideChosen; the panel itself does not move.
    connect(m_shiftRight, &QAbstractButton::clicked, this, [this] { emit SideChosen(true); });
    connect(m_shiftLeft, &QAbstractButton::clicked, this, [this] { emit SideChosen(false); });

    m_level = new CBitmapSlider(this, 1601);
    m_level->SetChannel(2133, 2130);
    // No starting position is set here; SyncLevel later gives the wedge the owner's level.
    m_level->SetRange(0, kVolumeLevelMax);
    m_position = new CVxSkinSldButton(this);
    m_position->setObjectName("1045");
    // The position and mark bars always use the first size mode's skins.
    m_position->SetSkin(kPositionTrack[0]);
    m_position->SetThumb(kSliderThumb[0]);
    m_position->setToolTip(Tr("Position"));
    m_position->SetSliderNumber(kSliderPosition);
    m_marks = new CVxSkinSldButton2(this);
    m_marks->setObjectName("1575");
    m_marks->SetSkin(kMarkTrack[0]);
    m_marks->SetThumb(0, kMarkHandleIn);
    m_marks->SetThumb(1, kMarkHandleOut);
    m_marks->setToolTip(Tr("MarkBar"));
    m_marks->SetSliderNumber(kSliderMarks);
    m_speed = Digits(this, 1140, "  0", 0x00FF00);
    m_rate = Digits(this, 1703, "X  1 ", 0x00FF00);
    SetUnitImage(m_unit);
    SetSpeedIndex(m_index);
    // LayOut(0) gives h0 = 0, so b = height / 1080, which is 1 at the panel's initial height.
    LayOut(0);
}

CVxSkinButton* CVideoCtrlPanel::Add(int id, int bitmap, const char* tip) {
    return SkinButton(this, id, bitmap, tip);
}

void CVideoCtrlPanel::LayOut(int minHeight) {
    // h0 is capped one below the panel height, so the divisor kSidePanelHeight - h0 is never 0.
    const double h0 = std::min(minHeight, kSidePanelHeight - 1);
    // b is the share of free height. With minHeight 600 and height 840, b = (840 - 600) / 480 =
    // 0.5. A panel shorter than minHeight gives b = 0.
    const double b = std::max(0.0, (height() - h0) / (kSidePanelHeight - h0));
    // top adds b x free plus a 10-pixel margin, so at b = 0.5, top(280, 160) = 370.
    auto top = [b](int base, int free) { return base + static_cast<int>(b * free) + 10; };
    // The speed read-out moves with b but does not get the 10-pixel margin.
    m_speed->setGeometry(95, 10 + static_cast<int>(60 * b), 299, 32);
    m_rate->setGeometry(170, top(44, 40), 141, 18);
    // Two rows of four: i % 4 picks the column, 100 pixels apart, and i / 4 picks the row, 90
    // pixels down.
    for (std::size_t i = 0; i < m_transport.size(); ++i)
        m_transport[i]->setGeometry(60 + static_cast<int>(i % 4) * 100,
                                    top(80 + static_cast<int>(i / 4) * 90, 120), 78, 78);
    m_position->SetDrawingRect(62, top(280, 160), 362, 22);
    m_marks->SetDrawingRect(62, top(314, 160), 347, 20);
    m_markSave->setGeometry(62, top(350, 180), 78, 42);
    m_minus->setGeometry(60, top(420, 220), 52, 52);
    m_rate->raise();
    m_plus->setGeometry(360, top(420, 220), 52, 52);
    const int soundY = top(500, 260);
    // Each on and off pair shares one spot, since only one of the pair is visible at a time.
    m_sound[0]->setGeometry(60, soundY, 40, 40);
    m_sound[2]->setGeometry(60, soundY, 40, 40);
    m_min->setGeometry(110, soundY + 4, 32, 32);
    m_level->setGeometry(150, soundY + 8, 120, 24);
    m_max->setGeometry(280, soundY + 4, 32, 32);
    m_sound[1]->setGeometry(360, soundY, 40, 40);
    m_sound[3]->setGeometry(360, soundY, 40, 40);
    // All three unit labels share one spot for the same reason.
    for (std::size_t i = 0; i < m_units.size(); ++i) m_units[i]->setGeometry(210, top(570, 300), 60, 24);
    // Each strip is up to 768 pixels tall and centred vertically, so at height 1080 it runs from
    // 156 to 924.
    const int shiftH = std::min(768, height() - 20);
    m_shiftRight->setGeometry(kSidePanelWidth - 21, (height() - shiftH) / 2, 10, shiftH);
    m_shiftLeft->setGeometry(3, (height() - shiftH) / 2, 10, shiftH);
}

void CVideoCtrlPanel::ToggleMute() {
    // Muting saves the owner's level and sets it to 0, and unmuting restores the saved level. The
    // button pairs then swap visibility, and the wedge reads the level back.
    const int level = m_mute.Toggle(m_owner.VolumeLevel());
    m_owner.SetVolumeLevel(level);
    m_sound[0]->setVisible(!m_mute.muted);
    m_sound[1]->setVisible(!m_mute.muted);
    m_sound[2]->setVisible(m_mute.muted);
    m_sound[3]->setVisible(m_mute.muted);
    SyncLevel();
}

void CVideoCtrlPanel::OnMin() {
    // A muted panel is unmuted first, so the saved level is restored before the owner changes it.
    if (m_mute.muted) ToggleMute();
    m_owner.OnVolumeMin();
    SyncLevel();
}

void CVideoCtrlPanel::OnMax() {
    if (m_mute.muted) ToggleMute();
    m_owner.OnVolumeMax();
    SyncLevel();
}

void CVideoCtrlPanel::SyncLevel() {
    m_level->SetPos(m_owner.VolumeLevel());
}

void CVideoCtrlPanel::SetSpeedIndex(int index) {
    // This panel has no speed slider, so only the rate text follows the index.
    m_index = ClampSpeedIndex(index);
    m_rate->SetText(RateShown());
}

QString CVideoCtrlPanel::RateShown() const {
    return RateText(kSpeedTable[static_cast<std::size_t>(m_index)]);
}

void CVideoCtrlPanel::SetSpeedText(const QString& text) {
    m_speed->SetText(text);
}

void CVideoCtrlPanel::SetUnitImage(int image) {
    m_unit = image;
    // Image number modulo 10: 2 km/h, 0 knots, 1 miles.
    const int shown = image % 10 == 2 ? 0 : image % 10 == 0 ? 1 : 2;
    for (std::size_t i = 0; i < m_units.size(); ++i) m_units[i]->setVisible(static_cast<int>(i) == shown);
}

int CVideoCtrlPanel::ShownUnit() const {
    // isHidden checks the explicit hide flag, so this works before the panel is shown. It returns
    // -1 when every label is hidden.
    for (std::size_t i = 0; i < m_units.size(); ++i)
        if (!m_units[i]->isHidden()) return static_cast<int>(i);
    return -1;
}

bool CVideoCtrlPanel::event(QEvent* e) {
    if (e->type() == VxMessageEvent::EventType()) {
        const auto* m = static_cast<VxMessageEvent*>(e);
        if (m->Message() == msg::kLevelDragged || m->Message() == msg::kLevelReleased) {
            // Dragging the wedge while muted first unmutes, so a later unmute cannot overwrite the
            // dragged level with the saved one.
            if (m_mute.muted) ToggleMute();
            m_owner.SetVolumeLevel(static_cast<int>(m->LParam()));
        } else if (m->Message() == msg::kSliderPressed || m->Message() == msg::kSliderReleased) {
            // Tracking is left to the release, where the main window seeks.
            Pass(&m_owner, m);
            update();
        }
        // Slider move messages and all other messages are dropped, but still reported as handled.
        return true;
    }
    return CVxSkinDialog::event(e);
}

void CVideoCtrlPanel::mousePressEvent(QMouseEvent* e) {
    // A click on the panel activates the main window before normal handling.
    m_owner.activateWindow();
    CVxSkinDialog::mousePressEvent(e);
}

void CVideoCtrlPanel::mouseDoubleClickEvent(QMouseEvent* e) {
    // Double-clicks are sent synchronously to the owner and not handled here.
    QCoreApplication::sendEvent(&m_owner, e);
}

}  // namespace vembra::ui
