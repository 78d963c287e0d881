/*
 * Builds a window of sample skinned controls so the look of each size mode can be checked. The
 * constructor stacks one page per requested mode, and BuildMode fills a page top to bottom. First
 * comes a heading, then a grid of every main button in each of the four drawn states. Then a row
 * of panel buttons, radios and a check box, then sliders, a level meter, digit displays, a compass
 * dial and the G-sensor grid picture, and finally a calendar with labels. The panel row and the
 * calendar appear on the mode 0 page only. The unnamed helpers create, skin and fix the size of
 * single controls, and CCompassView paints a dial with a turned needle.
 */
#include "ui/Gallery.h"

#include <QCoreApplication>
#include <QDate>
#include <QEnterEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QScrollArea>
#include <QVBoxLayout>

#include "controls/BitmapSlider.h"
#include "controls/DigiStatic.h"
#include "controls/Label.h"
#include "controls/MonthCalCtrlEx.h"
#include "controls/Skin.h"
#include "controls/VxSkinButton.h"
#include "controls/VxSkinSldButton.h"
#include "ui/SizeModes.h"

namespace vembra::ui {
namespace {

// Indexed by the same state number ShowState takes: 0 normal, 1 pointer over, 2 pressed, 3
// disabled. BuildMode also uses it as the grid row.
constexpr const char* kStateNames[] = {"normal", "pointer over", "pressed", "disabled"};

// A heading is drawn in the accent colour, bold and two points larger than the label's font.
// Fixing the height to the size hint and setting the minimum width stops layouts from squeezing or
// stretching the caption.
CLabel* Caption(QWidget* parent, const QString& text, bool heading = false) {
    auto* l = new CLabel(parent, text, CLabel::Align::LeftNoWrap);
    l->SetBkColor(skin::kPanel);
    l->SetTextColor(heading ? skin::kAccent : skin::kText);
    QFont f = l->font();
    if (heading) {
        f.setBold(true);
        f.setPointSize(f.pointSize() + 2);
    }
    l->setFont(f);
    // The font is set first because sizeHint follows the font, so the fixed sizes match the final
    // text.
    l->setFixedHeight(l->sizeHint().height());
    l->setMinimumWidth(l->sizeHint().width());
    return l;
}

// Puts a button into one of the four drawn states.
void ShowState(CVxSkinButton* b, int state) {
    // State 0 leaves the button as built. State 1 sends an enter event straight to the button, so
    // it draws its pointer-over look without a real pointer, even offscreen. State 2 uses setDown,
    // which shows the pressed look without clicking.
    if (state == 1) {
        QEnterEvent enter(QPointF(1, 1), QPointF(1, 1), QPointF(1, 1));
        QCoreApplication::sendEvent(b, &enter);
    } else if (state == 2) {
        b->setDown(true);
    } else if (state == 3) {
        b->setEnabled(false);
    }
}

// The size is fixed from the hint after the skin is set, and the state is applied last, so a
// disabled or pressed button keeps the same size as a normal one.
CVxSkinButton* Button(QWidget* parent, int bitmap, const char* name, int state) {
    auto* b = new CVxSkinButton(parent);
    b->SetSkin(bitmap);
    b->setToolTip(QString::fromUtf8(name));
    b->setFixedSize(b->sizeHint());
    ShowState(b, state);
    return b;
}

// The caller passes a size already scaled for the mode; the digit text and colours are fixed per
// call in BuildMode.
CDigiStatic* Digits(QWidget* parent, const QString& text, std::uint32_t add, std::uint32_t lit, QSize size) {
    auto* d = new CDigiStatic(parent);
    d->SetTransparent(true);
    d->ModifyDigiStyle(0, add);
    d->SetColours(0x101018, lit);
    d->SetText(text);
    d->setFixedSize(size);
    return d;
}

// The label is fixed to the bitmap's own size, so layouts show the picture unscaled.
QLabel* Picture(QWidget* parent, int bitmap) {
    auto* l = new QLabel(parent);
    l->setPixmap(SkinLibrary::Instance().Bitmap(bitmap));
    l->setFixedSize(l->pixmap().size());
    return l;
}

// mode must be 0, 1 or 2, since it indexes the three factors directly. The result is truncated,
// e.g. Scale(110, 1) = 82 and Scale(110, 2) = 58 (110 × 0.5334 = 58.67).
int Scale(int v, int mode) {
    static constexpr double k[] = {1.0, 0.75, 0.5334};
    return static_cast<int>(v * k[mode]);
}

}  // namespace

// The widget takes the dial bitmap's size for its mode, so the needle in paintEvent scales with
// the dial.
CCompassView::CCompassView(int mode, double heading, QWidget* parent)
    : QWidget(parent), m_mode(mode), m_heading(heading) {
    const QPixmap dial = SkinLibrary::Instance().Bitmap(kGauge[mode]);
    setFixedSize(dial.size());
}

void CCompassView::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    p.drawPixmap(0, 0, SkinLibrary::Instance().Bitmap(kGauge[m_mode]));
    const QPixmap needle = SkinLibrary::Instance().Bitmap(kCompassNeedle);
    // The needle is 80% of the widget height and keeps its bitmap's aspect ratio. For example,
    // with a 100-pixel dial and a 10×40 needle, len = 80 and w = 20.
    const double len = height() * 0.8;
    const double w = len * needle.width() / needle.height();
    // The origin moves to the centre before rotating, and the needle rectangle is centred on that
    // origin, so the needle turns about its middle by m_heading degrees.
    p.translate(width() / 2.0, height() / 2.0);
    p.rotate(m_heading);
    p.drawPixmap(QRectF(-w / 2, -len / 2, w, len), needle, needle.rect());
}

CGalleryDlg::CGalleryDlg(int mode, QWidget* parent) : CVxSkinDialog(parent) {
    setWindowTitle("Vembra2 Player - controls");
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(16, 12, 16, 16);
    layout->setSpacing(14);
    // A mode outside 0..kSizeModeCount-1, such as the default -1, stacks a page for every mode.
    // The final stretch keeps the pages packed at the top.
    if (mode >= 0 && mode < kSizeModeCount) {
        layout->addWidget(BuildMode(mode));
    } else {
        for (int m = 0; m < kSizeModeCount; ++m) layout->addWidget(BuildMode(m));
    }
    layout->addStretch(1);
}

QWidget* CGalleryDlg::BuildMode(int mode) {
    auto* page = new QWidget(this);
    auto* v = new QVBoxLayout(page);
    v->setContentsMargins(0, 0, 0, 0);
    v->setSpacing(8);
    v->addWidget(Caption(page, QString("Size mode %1 (%2)").arg(mode).arg(kSizeModeNames[mode]), true));

    // Every button strip of the mode in each state, one row per state.
    auto* grid = new QGridLayout();
    grid->setHorizontalSpacing(6);
    grid->setVerticalSpacing(6);
    // The transport, tool and window buttons are joined in that order. Each entry gives its bitmap
    // for this mode and its name, which becomes the tooltip.
    std::vector<MainButton> buttons(std::begin(kTransportButtons), std::end(kTransportButtons));
    buttons.insert(buttons.end(), std::begin(kToolButtons), std::end(kToolButtons));
    buttons.insert(buttons.end(), std::begin(kWindowButtons), std::end(kWindowButtons));
    // Column 0 holds the state caption, and button columns start at 1.
    for (int state = 0; state < 4; ++state) {
        grid->addWidget(Caption(page, kStateNames[state]), state, 0);
        int col = 1;
        for (const auto& b : buttons)
            grid->addWidget(Button(page, b.bitmaps[mode], b.name, state), state, col++);
    }
    // The stretch goes on the column after the last button, e.g. column 11 for ten buttons, so
    // spare width gathers there and the buttons stay packed to the left.
    grid->setColumnStretch(static_cast<int>(buttons.size()) + 1, 1);
    v->addLayout(grid);

    // Panel buttons (one size for every mode) and a radio group and a check box.
    if (mode == 0) {
        auto* row = new QHBoxLayout();
        row->setSpacing(6);
        row->addWidget(Caption(page, "panels"));
        const int panelButtons[] = {1759, 1760, 1735, 1736, 2008, 1797, 1798, 1764,
                                    1765, 1782, 1777, 1745, 2126, 1761, 1781};
        for (int id : panelButtons) row->addWidget(Button(page, id, "", 0));
        // The radios and the check box are built directly instead of through Button because they
        // need their Kind. Only r2 is checked, so both the checked and unchecked radio looks
        // appear.
        auto* r1 = new CVxSkinButton(page, CVxSkinButton::Kind::Radio);
        auto* r2 = new CVxSkinButton(page, CVxSkinButton::Kind::Radio);
        auto* check = new CVxSkinButton(page, CVxSkinButton::Kind::CheckBox);
        r1->SetSkin(1543);
        r2->SetSkin(1544);
        check->SetSkin(1736);
        for (auto* b : {r1, r2, check}) {
            b->setFixedSize(b->sizeHint());
            row->addWidget(b);
        }
        r2->SetCheck(true);
        check->SetCheck(true);
        row->addWidget(Caption(page, "radio 4/8, check (checked)"));
        row->addStretch(1);
        v->addLayout(row);
    }

    // Sliders, level, digits, gauges.
    auto* sliders = new QHBoxLayout();
    sliders->setSpacing(14);
    auto* sliderColumn = new QVBoxLayout();
    sliderColumn->setSpacing(6);
    // The lambda captures page, mode and sliderColumn by reference, so it is only valid inside
    // BuildMode. It returns the slider so a caller can change it further, as the disabled row
    // does. The caption width Scale(110, mode) + 40 is shared by every row, e.g. 122 in mode 1, so
    // all the sliders start at the same x.
    auto addSlider = [&](const QString& caption, int track, int value, int lo, int hi,
                         bool vertical = false) {
        auto* s = new CVxSkinSldButton(page);
        s->SetSkin(track);
        s->SetThumb(kSliderThumb[mode]);
        s->setFixedSize(s->sizeHint());
        s->SetRange(lo, hi);
        s->SetVertical(vertical);
        s->SetValue(value);
        auto* row = new QHBoxLayout();
        auto* c = Caption(page, caption);
        c->setFixedWidth(Scale(110, mode) + 40);
        row->addWidget(c);
        row->addWidget(s);
        row->addStretch(1);
        sliderColumn->addLayout(row);
        return s;
    };
    addSlider("Position 30%", kPositionTrack[mode], 30, 0, 100);
    addSlider("Speed index 6", kSpeedTrack[mode], 6, 0, 12);
    addSlider("Volume 80", kVolumeTrack[mode], 80, 0, 100);
    addSlider("Position, disabled", kPositionTrack[mode], 60, 0, 100)->setEnabled(false);
    {
        // The two-handle bar shows the in handle at 20 and the out handle at 70 on a 0..100 range,
        // matching its caption.
        auto* bar = new CVxSkinSldButton2(page);
        bar->SetSkin(kMarkTrack[mode]);
        bar->SetThumb(0, kMarkHandleIn);
        bar->SetThumb(1, kMarkHandleOut);
        bar->setFixedSize(bar->sizeHint());
        bar->SetRange(0, 100);
        bar->SetHandleValue(0, 20);
        bar->SetHandleValue(1, 70);
        auto* row = new QHBoxLayout();
        auto* c = Caption(page, "MarkBar 20..70");
        c->setFixedWidth(Scale(110, mode) + 40);
        row->addWidget(c);
        row->addWidget(bar);
        row->addStretch(1);
        sliderColumn->addLayout(row);
    }
    {
        auto* row = new QHBoxLayout();
        auto* c = Caption(page, "Level 18 / 27");
        c->setFixedWidth(Scale(110, mode) + 40);
        row->addWidget(c);
        // The level is set to 18 on a 0..27 range to match the "Level 18 / 27" caption. Its fixed
        // width is a quarter of the channel bitmap's width, at the bitmap's full height.
        auto* level = new CBitmapSlider(page, 1601);
        level->SetChannel(kLevelChannel[mode], kLevelActive[mode]);
        const QPixmap channel = SkinLibrary::Instance().Bitmap(kLevelChannel[mode]);
        level->setFixedSize(channel.width() / 4, channel.height());
        level->SetRange(0, 27);
        level->SetPos(18);
        level->DrawFocusRect(false);
        row->addWidget(level);
        for (int unit = 0; unit < 3; ++unit) row->addWidget(Picture(page, UnitImage(unit, mode)));
        row->addStretch(1);
        sliderColumn->addLayout(row);
    }
    sliders->addLayout(sliderColumn);
    // An upright slider (the speed panel's kind).
    {
        // The upright slider gets a thumb but no track skin. Filling its background with the
        // panel-light palette colour gives it a visible ground. Its size follows Scale, e.g. mode
        // 2: 12 + 6 = 18 wide by 80 tall.
        auto* upright = new CVxSkinSldButton(page);
        upright->SetThumb(kSliderThumb[mode]);
        upright->setFixedSize(Scale(24, mode) + 6, Scale(150, mode));
        upright->SetVertical(true);
        upright->SetRange(0, 12);
        upright->SetValue(8);
        upright->setAutoFillBackground(true);
        QPalette pal = upright->palette();
        pal.setColor(QPalette::Window, skin::kPanelLight);
        upright->setPalette(pal);
        sliders->addWidget(upright, 0, Qt::AlignTop);
    }

    auto* digits = new QVBoxLayout();
    digits->setSpacing(6);
    // The digits use only two factors, unlike Scale: mode 0 is full size, while modes 1 and 2 both
    // use 0.75. For example, 160×50 becomes 120×37.
    const double k = mode == 0 ? 1.0 : 0.75;
    digits->addWidget(Digits(page, "000", 0x02 | 0x08, 0x00FF00, QSize(int(160 * k), int(50 * k))));
    digits->addWidget(Digits(page, "X  1", 0x02 | 0x04, 0x00FF00, QSize(int(141 * k), int(40 * k))));
    digits->addWidget(Digits(page, "12:5.", 0x04, 0x00FF00, QSize(int(180 * k), int(44 * k))));
    digits->addWidget(Digits(page, "ABC-XYZ", 0x04, 0xA7632E, QSize(int(240 * k), int(40 * k))));
    sliders->addLayout(digits);

    sliders->addWidget(new CCompassView(mode, 35, page));
    auto* grid2 = Picture(page, kGsensorGrid[mode]);
    sliders->addWidget(grid2, 0, Qt::AlignTop);

    // The calendar's dates are fixed so the page looks the same on every run. One of the marked
    // days falls in the following month.
    if (mode == 0) {
        auto* cal = new CMonthCalCtrlEx(page, 1000, false);
        cal->SetDate(QDate(2016, 2, 17), false);
        cal->MarkDate(QDate(2016, 2, 3));
        cal->MarkDate(QDate(2016, 2, 29));
        cal->MarkDate(QDate(2016, 3, 2));
        cal->setFixedSize(280, 200);
        auto* column = new QVBoxLayout();
        column->setSpacing(6);
        column->addWidget(cal);
        // Labels in their alignments.
        const std::pair<CLabel::Align, const char*> labels[] = {{CLabel::Align::Left, "Left"},
                                                                {CLabel::Align::Center, "Centre"},
                                                                {CLabel::Align::Right, "Right"}};
        auto* labelRow = new QHBoxLayout();
        // The labels are given a fixed 90×22 box, so the difference between left, centre and right
        // alignment is visible.
        for (const auto& [align, text] : labels) {
            auto* l = new CLabel(page, text, align);
            l->SetBkColor(skin::kPanelLight);
            l->SetTextColor(skin::kText);
            l->setFixedSize(90, 22);
            labelRow->addWidget(l);
        }
        column->addLayout(labelRow);
        sliders->addLayout(column);
    }

    sliders->addStretch(1);
    v->addLayout(sliders);
    return page;
}

}  // namespace vembra::ui
