/*
 * Draws and drives a month calendar of 42 day cells under a title band that holds two month arrows
 * and a year and a month combo box. SetDate is the only place that rebuilds the cells, the
 * selection and the combo boxes from a date; user actions through the mouse handlers and the
 * combo-box slots call it and then post the date-changed notification to the parent. m_pressed
 * tracks the cell under a held left button, m_hotArrow the arrow under the pointer, and m_marked
 * the marked dates that each rebuild copies into the cells' marked flags.
 */
#include "controls/MonthCalCtrlEx.h"

#include <QComboBox>
#include <QMouseEvent>
#include <QPainter>
#include <algorithm>

#include "controls/Skin.h"
#include "controls/SkinMessage.h"

namespace vembra::ui {
namespace {

// Colours are packed the way ColorFromRef reads them, with red in the low byte, so kSelectedText
// is red and kSelectedFill is yellow.
constexpr unsigned int kBackground = 0x303030;
constexpr unsigned int kTitleBand = 0x191919;
constexpr unsigned int kSeparator = 0xFFFFFF;
constexpr unsigned int kArrowFill = 0x1E97E4;
constexpr unsigned int kArrowOutline = 0x380601;
constexpr unsigned int kOtherMonthText = 0xB3B885;
constexpr unsigned int kSelectedText = 0x0000FF;
constexpr unsigned int kSelectedFill = 0x00FFFF;
constexpr unsigned int kMarkFrame = 0x0000FF;

struct Weekday {
    const char* name;
    unsigned int colour;
};
// Sunday comes first to match the grid's Sunday-first columns; through ColorFromRef, Sunday is
// painted red and Saturday blue.
const Weekday kWeekdays[7] = {{"Sun", 0x0000FF}, {"Mon", 0xFFFFFF}, {"Tue", 0xFFFFFF}, {"Wen", 0xFFFFFF},
                              {"Thu", 0xFFFFFF}, {"Fri", 0xFFFFFF}, {"Sat", 0xFF0000}};

}  // namespace

// QDate::addMonths keeps the day where it fits and otherwise lowers it to the target month's last
// day, e.g. 31 January 2024 plus one month gives 29 February 2024.
QDate CMonthCalCtrlEx::MoveMonths(const QDate& date, int months) {
    return date.addMonths(months);
}

CMonthCalCtrlEx::CMonthCalCtrlEx(QWidget* parent, int controlId, bool startAtToday)
    : QWidget(parent), m_controlId(controlId) {
    setMouseTracking(true);
    m_font = font();
    m_font.setPointSize(9);
    // Placeholder cells, filled by the SetDate call below.
    for (auto& c : m_cells) c = Cell{QString(), QDate(1970, 1, 1), 0, 0xFFFFFF, false};

    m_yearList = new QComboBox(this);
    // Each combo box carries its id as its object name.
    m_yearList->setObjectName(QString::number(kYearListId));
    m_yearList->setFont(m_font);
    m_monthList = new QComboBox(this);
    m_monthList->setObjectName(QString::number(kMonthListId));
    m_monthList->setFont(m_font);
    for (int m = 1; m <= 12; ++m) m_monthList->addItem(QString::number(m));
    // Both combo boxes report every index change, including the ones SetDate causes; the slots
    // drop those through m_updatingLists.
    connect(m_yearList, &QComboBox::currentIndexChanged, this, &CMonthCalCtrlEx::OnYearChosen);
    connect(m_monthList, &QComboBox::currentIndexChanged, this, &CMonthCalCtrlEx::OnMonthChosen);

    // No redraw here; the resize that follows sets the first size.
    SetDate(startAtToday ? QDate::currentDate() : QDate(1970, 1, 1), false);
    resize(280, 200);
}

void CMonthCalCtrlEx::SetDate(const QDate& requested, bool redraw) {
    const QDate date = requested;  // may refer to one of the cells rebuilt below
    if (!date.isValid()) return;
    const int days = date.daysInMonth();
    const QDate first(date.year(), date.month(), 1);
    const QDate previousMonth = first.addMonths(-1);
    const int previous = previousMonth.daysInMonth();
    const int dow = first.dayOfWeek();  // Monday 1 .. Sunday 7
    // lead is the number of previous-month cells before day 1 in a Sunday-first row: a Monday (1)
    // gives one cell, a Saturday (6) gives six. A month that starts on a Sunday gets a full week
    // of the previous month when other-month days are shown, and none when they are hidden, so day
    // 1 then sits in cell 0.
    const int lead = dow == 7 ? (m_showOtherMonth ? 7 : 0) : dow;

    for (int i = 0; i < kCells; ++i) {
        Cell& c = m_cells[i];
        c.textColour = 0xFFFFFF;
        if (i < lead) {
            // k counts back from the cell just before day 1, so cell lead-1 gets the previous
            // month's last day: with lead 3 and a 30-day previous month, cells 0 to 2 read 28, 29
            // and 30.
            const int k = lead - 1 - i;
            c.date = first.addDays(-(k + 1));
            c.text = QString::number(previous - k);
            c.monthFlag = -1;
        } else if (i < lead + days) {
            c.date = first.addDays(i - lead);
            c.text = QString::number(i - lead + 1);
            c.monthFlag = 0;
        } else {
            // Next-month numbering restarts at 1 right after the last day: with lead 3 and 31
            // days, cell 34 reads 1.
            c.date = first.addDays(i - lead);
            c.text = QString::number(i - lead - days + 1);
            c.monthFlag = 1;
        }
        // Marks are kept by date in m_marked, so they survive rebuilds and reappear whenever their
        // day is back in the grid.
        c.marked = std::find(m_marked.begin(), m_marked.end(), c.date) != m_marked.end();
    }
    // The selected cell is the date's own day in the current month: with lead 3, the 10th lands in
    // cell 12.
    m_selected = lead + date.day() - 1;
    m_date = date;

    // Guards the slots against the index changes that the next two lines trigger, which would
    // otherwise call SetDate again.
    m_updatingLists = true;
    // The year list is refilled, centred on the new year, only when the year differs from the one
    // it was last filled for; m_lastFilledYear starts at 0, so the first call always fills it.
    if (date.year() != m_lastFilledYear) FillYearList(date.year());
    if (m_monthList->currentIndex() != date.month() - 1) m_monthList->setCurrentIndex(date.month() - 1);
    m_updatingLists = false;
    if (redraw) update();
}

void CMonthCalCtrlEx::FillYearList(int year) {
    m_yearList->clear();
    for (int y = year - 5; y <= year + 5; ++y) m_yearList->addItem(QString::number(y));
    // Index 5 is the middle of the eleven years, which is the given year itself.
    m_yearList->setCurrentIndex(5);
    m_lastFilledYear = year;
}

void CMonthCalCtrlEx::ClearMarks() {
    m_marked.clear();
    for (auto& c : m_cells) c.marked = false;
    update();
}

void CMonthCalCtrlEx::MarkDate(const QDate& date) {
    // Duplicate dates are ignored; a marked date outside the current grid shows only after a later
    // rebuild brings it in.
    if (std::find(m_marked.begin(), m_marked.end(), date) != m_marked.end()) return;
    m_marked.push_back(date);
    for (int i = 0; i < kCells; ++i)
        if (m_cells[i].date == date) {
            m_cells[i].marked = true;
            // Only the matching cell is repainted; 42 consecutive days hold any date at most once.
            update(CellRect(i));
        }
}

void CMonthCalCtrlEx::SetShowOtherMonthDays(bool show) {
    m_showOtherMonth = show;
    // A rebuild is needed because, for months that start on a Sunday, lead depends on this flag.
    SetDate(m_date, true);
}

int CMonthCalCtrlEx::CellWidth() const {
    // Cells stay at least 20 by 12 pixels, so on a small widget the grid can run past its edges.
    return std::max(20, width() / kColumns);
}

int CMonthCalCtrlEx::CellHeight() const {
    return std::max(12, (height() - kTitleHeight - kWeekdayHeight - kSeparatorHeight) / kRows);
}

QRect CMonthCalCtrlEx::CellRect(int cell) const {
    // Cells run row by row: cell 9 is in row 1, column 2.
    const int col = cell % kColumns, row = cell / kColumns;
    return QRect(col * CellWidth(), kTitleHeight + kWeekdayHeight + kSeparatorHeight + row * CellHeight(),
                 CellWidth(), CellHeight());
}

QPolygon CMonthCalCtrlEx::Arrow(int which) const {
    // Both arrows are triangles in the title band, 7 pixels in from its top and bottom; arrow 0
    // points left with its tip at x 10, and arrow 1 points right with its tip 10 pixels from the
    // right edge.
    const int t = 0, b = t + kTitleHeight, m = t + kTitleHeight / 2;
    const int l = 0, r = width();
    if (which == 0) return QPolygon({QPoint(l + 24, t + 7), QPoint(l + 24, b - 7), QPoint(l + 10, m)});
    return QPolygon({QPoint(r - 24, t + 7), QPoint(r - 24, b - 7), QPoint(r - 10, m)});
}

int CMonthCalCtrlEx::ArrowAt(QPointF pos) const {
    for (int a = 0; a < 2; ++a)
        if (QPolygonF(Arrow(a)).containsPoint(pos, Qt::OddEvenFill)) return a;
    return -1;
}

int CMonthCalCtrlEx::CellAt(QPointF pos) const {
    const int top = kTitleHeight + kWeekdayHeight + kSeparatorHeight;
    // Points left of or above the grid hit no cell; without the x check, truncation toward zero
    // would map small negative x values to column 0.
    if (pos.x() < 0 || pos.y() < top) return -1;
    const int col = static_cast<int>(pos.x()) / CellWidth();
    const int row = (static_cast<int>(pos.y()) - top) / CellHeight();
    // Points right of or below the 42 cells also hit none.
    if (col >= kColumns || row >= kRows) return -1;
    const int cell = row * kColumns + col;
    // Hidden other-month cells cannot be pressed.
    if (!m_showOtherMonth && m_cells[cell].monthFlag != 0) return -1;
    return cell;
}

void CMonthCalCtrlEx::Notify() {
    // The parent receives the control id and the date-changed code.
    PostVxMessage(parentWidget(), msg::kNotify, m_controlId, msg::kNotifyDateChanged);
}

void CMonthCalCtrlEx::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setFont(m_font);
    const int w = width();
    p.fillRect(rect(), ColorFromRef(kBackground));
    p.fillRect(0, 0, w, kTitleHeight, ColorFromRef(kTitleBand));
    p.fillRect(0, kTitleHeight, w, kWeekdayHeight, ColorFromRef(kBackground));
    p.fillRect(0, kTitleHeight + kWeekdayHeight, w, kSeparatorHeight, ColorFromRef(kSeparator));
    // Only the arrows are antialiased.
    p.setRenderHint(QPainter::Antialiasing);
    for (int a = 0; a < 2; ++a) {
        // The arrow under the pointer gets a white outline.
        p.setPen(a == m_hotArrow ? QColor(Qt::white) : ColorFromRef(kArrowOutline));
        p.setBrush(ColorFromRef(kArrowFill));
        p.drawPolygon(Arrow(a));
    }
    p.setRenderHint(QPainter::Antialiasing, false);
    for (int c = 0; c < kColumns; ++c) {
        p.setPen(ColorFromRef(kWeekdays[c].colour));
        p.drawText(QRect(c * CellWidth(), kTitleHeight, CellWidth(), kWeekdayHeight), Qt::AlignCenter,
                   kWeekdays[c].name);
    }
    for (int i = 0; i < kCells; ++i) {
        const Cell& c = m_cells[i];
        const QRect r = CellRect(i);
        // The pressed frame shows only while the left button is held.
        if (i == m_pressed && m_leftDown) {
            p.setPen(palette().color(QPalette::Shadow));
            p.setBrush(Qt::white);
            p.drawRect(r.adjusted(0, 0, -1, -1));
        }
        if (c.marked) {
            p.setPen(ColorFromRef(kMarkFrame));
            p.setBrush(Qt::NoBrush);
            p.drawRect(QRect(QPoint(r.left() + 1, r.top() + 1), QPoint(r.right() - 1, r.bottom() - 1)));
        }
        // The selection fill is painted over any pressed or mark frame drawn before it.
        if (i == m_selected) p.fillRect(r.adjusted(1, 1, 0, 0), ColorFromRef(kSelectedFill));
        // Hidden other-month cells keep their background but show no number.
        if (c.monthFlag != 0 && !m_showOtherMonth) continue;
        unsigned int colour = c.textColour;
        // The selection colour takes precedence over the other-month colour.
        if (i == m_selected)
            colour = kSelectedText;
        else if (c.monthFlag != 0)
            colour = kOtherMonthText;
        p.setPen(ColorFromRef(colour));
        p.drawText(r, Qt::AlignCenter | Qt::TextSingleLine, c.text);
    }
    p.setPen(Qt::black);
    p.setBrush(Qt::NoBrush);
    p.drawRect(rect().adjusted(0, 0, -1, -1));
}

void CMonthCalCtrlEx::mouseMoveEvent(QMouseEvent* e) {
    // Only the left button held alone counts as held; with another button also down, dragging does
    // not move the pressed cell.
    m_leftDown = e->buttons() == Qt::LeftButton;
    const int hot = ArrowAt(e->position());
    if (hot != m_hotArrow) {
        m_hotArrow = hot;
        update(0, 0, width(), kTitleHeight);
    }
    const int cell = CellAt(e->position());
    // Dragging moves the pressed cell and repaints only the old and new cells; only a press, not a
    // drag, emits PressedCellChanged.
    if (m_leftDown && cell != m_pressed) {
        const int old = m_pressed;
        m_pressed = cell;
        if (old >= 0) update(CellRect(old));
        if (cell >= 0) update(CellRect(cell));
    }
}

void CMonthCalCtrlEx::mousePressEvent(QMouseEvent* e) {
    m_leftDown = e->buttons() == Qt::LeftButton;
    const int cell = CellAt(e->position());
    // A press on no cell sets m_pressed to -1, so the release that follows selects nothing.
    if (m_leftDown && cell != m_pressed) {
        const int old = m_pressed;
        m_pressed = cell;
        emit PressedCellChanged(cell);
        if (old >= 0) update(CellRect(old));
        if (cell >= 0) update(CellRect(cell));
    }
}

void CMonthCalCtrlEx::mouseReleaseEvent(QMouseEvent* e) {
    m_leftDown = false;
    const int arrow = ArrowAt(e->position());
    if (arrow >= 0) {
        m_hotArrow = arrow;
        // The month step starts from the selected cell's date, or from m_date when no cell is
        // selected.
        const QDate base = m_selected >= 0 ? m_cells[m_selected].date : m_date;
        const QDate target = MoveMonths(base, arrow == 0 ? -1 : 1);
        if (target != m_date) {
            SetDate(target, true);
            Notify();
        }
        return;
    }
    // A release selects the cell last pressed, not the one under the pointer, and notifies the
    // parent even when the date stays the same.
    if (m_pressed >= 0) {
        const int cell = m_pressed;
        const int old = m_selected;
        m_selected = cell;
        m_pressed = -1;
        if (old >= 0) update(CellRect(old));
        update(CellRect(cell));
        // Copies: setting the date rebuilds the cells.
        const QDate date = m_cells[cell].date;
        const bool otherMonth = m_cells[cell].monthFlag != 0;
        // A day of this month needs no full redraw because only the two cells updated above
        // change; a day of another month changes the whole grid.
        if (date != m_date) SetDate(date, otherMonth);
        Notify();
    }
}

void CMonthCalCtrlEx::leaveEvent(QEvent*) {
    // Leaving the widget cancels a press, so a release outside it selects nothing.
    m_pressed = -1;
    m_hotArrow = -1;
    update();
}

void CMonthCalCtrlEx::OnYearChosen(int index) {
    // An index of -1 comes from clearing the list in FillYearList.
    if (m_updatingLists || index < 0) return;
    bool ok = false;
    const int year = m_yearList->itemText(index).toInt(&ok);
    if (!ok) return;
    const QDate first(year, m_date.month(), 1);
    // The day is lowered to the last day of the month when needed: 29 February 2024 moved to 2023
    // becomes 28 February 2023.
    const QDate target(year, m_date.month(), std::min(m_date.day(), first.daysInMonth()));
    if (target != m_date) {
        SetDate(target, true);
        Notify();
    }
}

void CMonthCalCtrlEx::OnMonthChosen(int index) {
    // The month list holds 1 to 12 in order, so the index plus one is the month.
    if (m_updatingLists || index < 0) return;
    const int month = index + 1;
    const QDate first(m_date.year(), month, 1);
    const QDate target(m_date.year(), month, std::min(m_date.day(), first.daysInMonth()));
    if (target != m_date) {
        SetDate(target, true);
        Notify();
    }
}

void CMonthCalCtrlEx::PlaceLists() {
    const int w = width();
    // The year list ends at the centre and the month list starts 20 pixels right of it, both inset
    // 4 pixels inside the title band.
    m_yearList->setGeometry(w / 2 - 70, 4, 70, kTitleHeight - 8);
    m_monthList->setGeometry(w / 2 + 20, 4, 50, kTitleHeight - 8);
}

void CMonthCalCtrlEx::resizeEvent(QResizeEvent* e) {
    PlaceLists();
    QWidget::resizeEvent(e);
}

}  // namespace vembra::ui
