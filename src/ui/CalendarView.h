#pragma once
// The calendar with its hour and minute grids: the month calendar (1000) marks the days that
// hold recordings; the hour grids (1501: 0-11, 1502: 12-23) and minute grids (1503: 0-29,
// 1504: 30-59) show, for the chosen day and hour, when recordings exist. Choosing a covered
// minute asks the owner to play from there. The main window holds one, the calendar panel a
// copy; both are fed the same rows.
#include <QWidget>
#include <array>
#include <cstdint>
#include <vector>

#include "storage/DayMap.h"

namespace vembra::ui {

class CMonthCalCtrlEx;
class CTimeGrid;

class CCalendarView : public QWidget {
    Q_OBJECT
public:
    explicit CCalendarView(QWidget* parent = nullptr);
    // The height at which the calendar still shows its six weeks whole above the four grids.
    static int MinimumHeight();

    CMonthCalCtrlEx* Calendar() const { return m_calendar; }
    CTimeGrid* Grid(int id) const;  // 1501..1504
    const DayMap& Map() const { return m_map; }

    // The rows in shown seconds (row n = spans[n]): marks every day they touch and rebuilds
    // the shown day.
    void SetRows(const std::vector<DaySpan>& spans);
    // Selects the day and rebuilds its map (the hour and minute stay).
    void ShowDay(std::int64_t day);
    // Playback is at shown second t: follows it into another day (or when an update is due)
    // and selects its hour and minute.
    void Follow(std::int64_t t);
    void RequestUpdate() { m_map.update = true; }
    // What a click on a cell does.
    void ChooseHour(int hour);
    void ChooseMinute(int minute);

signals:
    // A covered minute was chosen: play from this shown second.
    void MinuteChosen(std::int64_t t);
    // The user chose another day: the owner's day view is out of date.
    void DayChanged(std::int64_t day);

protected:
    bool event(QEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;

private:
    static constexpr int kMinimumGridHeight = 14;
    static constexpr int kGridGap = 3;
    void Recolour();
    CMonthCalCtrlEx* m_calendar = nullptr;
    std::array<CTimeGrid*, 4> m_grids{};
    std::vector<DaySpan> m_spans;
    DayMap m_map;
    std::int64_t m_shownDay = -1;
};

}  // namespace vembra::ui
