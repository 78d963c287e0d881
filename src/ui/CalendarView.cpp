/*
 * Links a month calendar to two hour grids and two minute grids through a DayMap, which is built
 * for the shown day from the spans passed to SetRows. Days are counted from 1970-01-01 by
 * DateOfDay and DayOfDate. An hour click selects the hour. A minute click selects the minute and,
 * when that minute is covered, emits MinuteChosen. Follow moves the day and selection along with
 * playback. A date change on the calendar arrives as a message event; event() then rebuilds the
 * map and emits DayChanged. Setting m_map.update makes the next Follow rebuild the map even on the
 * same day.
 */
#include "ui/CalendarView.h"

#include <QDate>
#include <QEvent>

#include "controls/MonthCalCtrlEx.h"
#include "controls/SkinMessage.h"
#include "controls/TimeGrid.h"

namespace vembra::ui {
namespace {

QDate DateOfDay(std::int64_t day) {
    return QDate(1970, 1, 1).addDays(day);
}
std::int64_t DayOfDate(const QDate& d) {
    return QDate(1970, 1, 1).daysTo(d);
}

}  // namespace

CCalendarView::CCalendarView(QWidget* parent) : QWidget(parent) {
    m_calendar = new CMonthCalCtrlEx(this, 1000);
    // Grids 1501 and 1502 have 12 hour columns labelled from 0 and 12, and grids 1503 and 1504
    // have 30 minute columns labelled from 0 and 30; for example, column 5 of 1502 is hour 17, and
    // column 4 of 1504 is minute 34.
    static constexpr int kIds[4] = {1501, 1502, 1503, 1504};
    static constexpr int kCols[4] = {12, 12, 30, 30};
    static constexpr int kFirst[4] = {0, 12, 0, 30};
    for (int i = 0; i < 4; ++i) {
        auto* g = new CTimeGrid(kIds[i], kCols[i], this);
        g->SetFirstLabel(kFirst[i]);
        m_grids[static_cast<std::size_t>(i)] = g;
        connect(g, &CTimeGrid::CellClicked, this, [this, i](int column) {
            if (i < 2)
                ChooseHour(column + (i == 1 ? 12 : 0));
            else
                ChooseMinute(column + (i == 3 ? 30 : 0));
        });
    }
    // A pressed day makes the shown day map stale; the calendar's notification (0x004E, -101)
    // arrives as a date change.
    connect(m_calendar, &CMonthCalCtrlEx::PressedCellChanged, this, [this] {
        m_map.Clear();
        // With no hour selected, Recolour leaves every grid without a selection.
        m_map.selectedHour = -1;
    });
    m_map.Clear();
}

CTimeGrid* CCalendarView::Grid(int id) const {
    // Ids outside 1501..1504 return null.
    return id >= 1501 && id <= 1504 ? m_grids[static_cast<std::size_t>(id - 1501)] : nullptr;
}

bool CCalendarView::event(QEvent* e) {
    if (e->type() == VxMessageEvent::EventType()) {
        const auto* m = static_cast<VxMessageEvent*>(e);
        if (m->Message() == msg::kNotify && m->LParam() == msg::kNotifyDateChanged) {
            const std::int64_t day = DayOfDate(m_calendar->GetDate());
            ShowDay(day);
            emit DayChanged(day);
        }
        // Every message event is consumed here, including those other than the date notification.
        return true;
    }
    return QWidget::event(e);
}

int CCalendarView::MinimumHeight() {
    return CMonthCalCtrlEx::kMinimumHeight + 4 * (kMinimumGridHeight + kGridGap);
}

void CCalendarView::resizeEvent(QResizeEvent*) {
    const int w = width(), h = height();
    // Each grid is a fourteenth of the height, but at least 14 pixels high, and the calendar takes
    // the rest; for example, h = 700 gives gridH = 50 and calH = 700 - 4*53 = 488.
    const int gridH = std::max(kMinimumGridHeight, h / 14), gap = kGridGap;
    const int calH = h - 4 * (gridH + gap);
    m_calendar->setGeometry(0, 0, w, calH);
    for (int i = 0; i < 4; ++i)
        m_grids[static_cast<std::size_t>(i)]->setGeometry(0, calH + gap + i * (gridH + gap), w, gridH);
}

void CCalendarView::SetRows(const std::vector<DaySpan>& spans) {
    m_spans = spans;
    m_calendar->ClearMarks();
    for (std::int64_t day : CalendarDays(spans)) m_calendar->MarkDate(DateOfDay(day));
    // The day already shown is kept; before any day has been shown, the calendar's current date is
    // used.
    ShowDay(m_shownDay >= 0 ? m_shownDay : DayOfDate(m_calendar->GetDate()));
}

void CCalendarView::ShowDay(std::int64_t day) {
    m_shownDay = day;
    if (m_calendar->GetDate() != DateOfDay(day)) m_calendar->SetDate(DateOfDay(day));
    m_map.Build(day, m_spans);
    // A fresh build means no update is pending any more.
    m_map.update = false;
    Recolour();
}

void CCalendarView::Recolour() {
    const auto& hours = m_map.Hours();
    // The first 12 hour values go to 1501 and the rest to 1502; the selected hour's minutes are
    // split the same way at 30.
    m_grids[0]->SetValues(std::vector<int>(hours.begin(), hours.begin() + 12));
    m_grids[1]->SetValues(std::vector<int>(hours.begin() + 12, hours.end()));
    const auto minutes = m_map.MinutesOfHour(m_map.selectedHour);
    m_grids[2]->SetValues(std::vector<int>(minutes.begin(), minutes.begin() + 30));
    m_grids[3]->SetValues(std::vector<int>(minutes.begin() + 30, minutes.end()));
    const int hr = m_map.selectedHour, mn = m_map.selectedMinute;
    m_grids[0]->SetSelected(hr >= 0 && hr < 12 ? hr : -1);
    m_grids[1]->SetSelected(hr >= 12 ? hr - 12 : -1);
    // Minute selections are shown only while an hour is selected.
    m_grids[2]->SetSelected(hr >= 0 && mn < 30 ? mn : -1);
    m_grids[3]->SetSelected(hr >= 0 && mn >= 30 ? mn - 30 : -1);
}

void CCalendarView::ChooseHour(int hour) {
    // A different hour marks the map for an update, so the next Follow rebuilds it.
    if (hour != m_map.selectedHour) m_map.update = true;
    m_map.selectedHour = hour;
    // The day of the calendar may have moved since the map was built (a day click).
    const std::int64_t day = DayOfDate(m_calendar->GetDate());
    if (day != m_shownDay) {
        const int minute = m_map.selectedMinute;
        // ShowDay rebuilds the map for the new day, so the chosen hour and the earlier minute are
        // put back afterwards.
        ShowDay(day);
        m_map.selectedHour = hour;
        m_map.selectedMinute = minute;
    }
    Recolour();
}

void CCalendarView::ChooseMinute(int minute) {
    m_map.selectedMinute = minute;
    const int hour = m_map.selectedHour;
    Recolour();
    if (hour < 0) return;
    // A grey minute only selects; a covered one plays from there.
    if (m_map.MinuteFlag(hour, minute) == kCellEmpty) return;
    // For example, hour 2 and minute 5 give DayStart() + 7500.
    emit MinuteChosen(m_map.DayStart() + hour * 3600 + minute * 60);
}

void CCalendarView::Follow(std::int64_t t) {
    const std::int64_t day = DayOf(t);
    if (day != m_shownDay || m_map.update) ShowDay(day);
    // s is the second within the day; for example, s = 45300 selects hour 12 and minute 35.
    const std::int64_t s = t - day * kSecondsPerDay;
    m_map.selectedHour = static_cast<int>(s / 3600);
    m_map.selectedMinute = static_cast<int>(s / 60 % 60);
    Recolour();
}

}  // namespace vembra::ui
