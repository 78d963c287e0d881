#include "ui/MainDlg.h"

#include <algorithm>

#include "app/Language.h"
#include "app/SettingsStore.h"
#include "controls/BitmapSlider.h"
#include "controls/DigiStatic.h"
#include "controls/MonthCalCtrlEx.h"
#include "controls/Skin.h"
#include "controls/SkinMessage.h"
#include "controls/VxSkinButton.h"
#include "controls/VxSkinSldButton.h"
#include "ui/SizeModes.h"

namespace vembra::ui {
namespace {

// Slider numbers carried by the slider messages.
constexpr int kSliderPosition = 1;
constexpr int kSliderSpeed = 3;
constexpr int kSliderVolume = 4;
constexpr int kSliderMarks = 5;

int Scaled(int v, int mode) {
    static constexpr double k[] = {1.0, 0.75, 0.5334};
    return static_cast<int>(v * k[mode]);
}

}  // namespace

int ChooseSizeMode(int configured, QSize screen) {
    if (configured < 0 || configured >= kSizeModeCount) configured = 0;
    int mode = configured;
    for (; mode < kSizeModeCount; ++mode) {
        const QSize bg = SkinLibrary::Instance().Bitmap(kMainSkins[mode].background).size();
        if (bg.width() <= screen.width() && bg.height() <= screen.height()) return mode;
    }
    return kSizeModeCount - 1;
}

CMainDlg::CMainDlg(CSettingsStore& settings, QSize screen, QWidget* parent)
    : CVxSkinDialog(parent), m_settings(settings) {
    setWindowFlags(Qt::Dialog | Qt::FramelessWindowHint);
    setWindowTitle(QString::fromStdString(Translate("Vembra2 Player")));
    m_mode = ChooseSizeMode(m_settings.Read(cfg::kUIMode), screen);
    m_settings.SetUIMode(m_mode);
    const MainSkin& s = kMainSkins[m_mode];
    SetBackground(m_settings.Read(cfg::kIsNoMark) ? s.backgroundNoMark : s.background);
    Build();
    setFixedSize(BackgroundSize());
}

CVxSkinButton* CMainDlg::AddButton(int id, const char* name, int bitmap, QPoint at) {
    auto* b = new CVxSkinButton(this);
    b->setObjectName(QString::number(id));
    b->SetSkin(bitmap);
    b->setToolTip(QString::fromStdString(Translate(name)));
    b->setGeometry(QRect(at, b->sizeHint()));
    return b;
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
        if (b.id == 1225 || b.id == 1226) continue;
        AddButton(b.id, b.name, b.bitmaps[m], QPoint(x, s.transportY + s.buttonH + s.buttonH / 4));
        x += s.buttonW;
    }
    const int right = BackgroundSize().width();
    auto* mini = AddButton(kWindowButtons[0].id, kWindowButtons[0].name, kWindowButtons[0].bitmaps[m],
                           QPoint(right - Scaled(99, m), Scaled(17, m)));
    auto* close = AddButton(kWindowButtons[1].id, kWindowButtons[1].name, kWindowButtons[1].bitmaps[m],
                            QPoint(right - Scaled(55, m), Scaled(17, m)));
    connect(mini, &QAbstractButton::clicked, this, &QWidget::showMinimized);
    connect(close, &QAbstractButton::clicked, this, &QDialog::accept);

    m_position = new CVxSkinSldButton(this);
    m_position->SetSkin(kPositionTrack[m]);
    m_position->SetThumb(kSliderThumb[m]);
    m_position->setToolTip(QString::fromStdString(Translate("Position")));
    m_position->SetDrawingRect(Scaled(70, m), Scaled(940, m), Scaled(350, m), Scaled(20, m));
    m_position->SetSliderNumber(kSliderPosition);
    m_position->SetRange(0, 100);
    m_position->SetValue(0);

    m_markBar = new CVxSkinSldButton2(this);
    m_markBar->SetSkin(kMarkTrack[m]);
    m_markBar->SetThumb(0, kMarkHandleIn);
    m_markBar->SetThumb(1, kMarkHandleOut);
    m_markBar->setToolTip(QString::fromStdString(Translate("MarkBar")));
    m_markBar->SetDrawingRect(Scaled(70, m), Scaled(966, m), Scaled(350, m), Scaled(20, m));
    m_markBar->SetSliderNumber(kSliderMarks);
    m_markBar->SetRange(0, 1);

    m_speed = new CVxSkinSldButton(this);
    m_speed->SetSkin(kSpeedTrack[m]);
    m_speed->SetThumb(kSliderThumb[m]);
    m_speed->setToolTip(QString::fromStdString(Translate("Speed")));
    m_speed->SetDrawingRect(Scaled(106, m), Scaled(1008, m), Scaled(315, m), Scaled(20, m));
    m_speed->SetSliderNumber(kSliderSpeed);
    m_speed->SetRange(0, 12);
    m_speed->SetValue(6);

    const int volumeY = Scaled(1002, m);
    AddButton(1225, "Min", kToolButtons[13].bitmaps[m], QPoint(Scaled(470, m), volumeY));
    m_volume = new CVxSkinSldButton(this);
    m_volume->SetSkin(kVolumeTrack[m]);
    m_volume->SetThumb(kSliderThumb[m]);
    m_volume->setToolTip(QString::fromStdString(Translate("Volume")));
    m_volume->SetDrawingRect(Scaled(510, m), volumeY + Scaled(6, m), Scaled(150, m), Scaled(20, m));
    m_volume->SetSliderNumber(kSliderVolume);
    m_volume->SetRange(0, 100);
    m_volume->SetValue(100);
    AddButton(1226, "Max", kToolButtons[14].bitmaps[m], QPoint(Scaled(668, m), volumeY));

    m_level = new CBitmapSlider(this, 1601);
    m_level->SetChannel(kLevelChannel[m], kLevelActive[m]);
    const QPixmap channel = SkinLibrary::Instance().Bitmap(kLevelChannel[m]);
    m_level->setGeometry(Scaled(720, m), volumeY + Scaled(4, m), channel.width() / 4, channel.height());
    m_level->SetRange(0, 27);
    m_level->SetPos(27);
    m_level->DrawFocusRect(false);

    const double scale = s.listScale;
    m_speedDigits = new CDigiStatic(this);
    m_speedDigits->SetTransparent(true);
    m_speedDigits->ModifyDigiStyle(0, CDigiStatic::kFourteenDigits | CDigiStatic::kHideUnlit);
    m_speedDigits->SetColours(0x101018, 0x00FF00);
    m_speedDigits->SetText("000");
    m_speedDigits->setGeometry(int(10 * scale), Scaled(371, m), int(160 * scale), int(50 * scale));

    m_calendar = new CMonthCalCtrlEx(this, 1000);
    // The calendar keeps a readable size in the small modes.
    const QSize calendarSize(std::max(280, Scaled(320, m)), std::max(200, Scaled(240, m)));
    m_calendar->setGeometry(QRect(QPoint(BackgroundSize().width() - calendarSize.width() - Scaled(40, m),
                                         BackgroundSize().height() - calendarSize.height() - Scaled(40, m)),
                                  calendarSize));
}

bool CMainDlg::event(QEvent* e) {
    if (e->type() == VxMessageEvent::EventType()) {
        // Slider and calendar messages are handled with playback; until then the speed slider
        // keeps its index in range and the level slider moves the volume slider.
        const auto* msgEvent = static_cast<VxMessageEvent*>(e);
        if (msgEvent->Message() == msg::kLevelDragged) m_volume->SetValue(int(msgEvent->LParam() * 100 / 27));
        return true;
    }
    return CVxSkinDialog::event(e);
}

}  // namespace vembra::ui
