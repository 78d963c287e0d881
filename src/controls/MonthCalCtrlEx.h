#pragma once
// A self-drawn month calendar: six weeks of seven days, Sunday first, with a year list, a
// month list, arrows for the previous and next month, and days that can be marked (days that
// hold recordings). Every date change by the user sends the owner a notification (0x004E,
// control id, -101).
#include <QDate>
#include <QFont>
#include <QWidget>
#include <array>
#include <vector>

class QComboBox;

namespace vembra::ui {

class CMonthCalCtrlEx : public QWidget {
    Q_OBJECT
public:
    struct Cell {
        QString text;
        QDate date;
        int monthFlag = 0;  // -1 previous month, 0 this month, 1 next month
        unsigned int textColour = 0xFFFFFF;
        bool marked = false;
    };
    static constexpr int kColumns = 7;
    static constexpr int kRows = 6;
    static constexpr int kCells = kColumns * kRows;
    static constexpr int kTitleHeight = 28;
    static constexpr int kWeekdayHeight = 15;
    static constexpr int kSeparatorHeight = 1;
    // The height that shows all six weeks whole (a day row is at least this high).
    static constexpr int kMinimumCellHeight = 14;
    static constexpr int kMinimumHeight =
        kTitleHeight + kWeekdayHeight + kSeparatorHeight + kRows * kMinimumCellHeight;
    static constexpr int kYearListId = 10001;
    static constexpr int kMonthListId = 10002;

    // startAtToday false: the calendar opens on 1 January 1970.
    explicit CMonthCalCtrlEx(QWidget* parent = nullptr, int controlId = 1000, bool startAtToday = true);

    void SetDate(const QDate& date, bool redraw = true);
    QDate GetDate() const { return m_date; }
    void ClearMarks();
    void MarkDate(const QDate& date);
    const std::vector<QDate>& MarkedDates() const { return m_marked; }
    void SetShowOtherMonthDays(bool show);

    const std::array<Cell, kCells>& Cells() const { return m_cells; }
    int SelectedCell() const { return m_selected; }
    int PressedCell() const { return m_pressed; }
    int HotArrow() const { return m_hotArrow; }
    int CellWidth() const;
    int CellHeight() const;
    QRect CellRect(int cell) const;
    QComboBox* YearList() const { return m_yearList; }
    QComboBox* MonthList() const { return m_monthList; }
    int ControlId() const { return m_controlId; }

    // The same day in another month, lowered to that month's last day when it is shorter.
    static QDate MoveMonths(const QDate& date, int months);

signals:
    // The pressed cell changed under a press: the owner's day map is out of date.
    void PressedCellChanged(int cell);

protected:
    void paintEvent(QPaintEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;
    void mousePressEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;
    void leaveEvent(QEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;

private:
    void Notify();
    int CellAt(QPointF pos) const;
    int ArrowAt(QPointF pos) const;
    QPolygon Arrow(int which) const;
    void FillYearList(int year);
    void OnYearChosen(int index);
    void OnMonthChosen(int index);
    void PlaceLists();

    int m_controlId;
    QDate m_date;
    std::array<Cell, kCells> m_cells{};
    std::vector<QDate> m_marked;
    int m_selected = -1;
    int m_pressed = -1;
    int m_hotArrow = -1;
    bool m_leftDown = false;
    bool m_showOtherMonth = true;
    int m_lastFilledYear = 0;
    bool m_updatingLists = false;
    QFont m_font;
    QComboBox* m_yearList = nullptr;
    QComboBox* m_monthList = nullptr;
};

}  // namespace vembra::ui
