/*
 * Tests the month calendar control and the folder dialog. The calendar lays a month out as a grid
 * of 42 cells. Weeks start on Sunday, and by default the gaps are padded with grey days from the
 * months before and after. Changing the date by setter, by the year or month list, by the arrow or
 * by clicking a cell rebuilds the grid and moves the selection. The last three of these send the
 * parent the date notification, while the tests' SetDate calls add none to the counts they check.
 * Marks are kept by date, so they survive a month change.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QDir>
#include <QTest>
#include <QTimer>

#include "MessageLog.h"
#include "controls/FolderDialog.h"
#include "controls/MonthCalCtrlEx.h"

namespace vembra::ui {
namespace {

using test::Message;
using test::MessageLog;

// The message the tests expect from control id 1000 each time the user changes the date.
const Message kDateNotify{0x004E, 1000, -101};

struct CalendarFixture : ::testing::Test {
    MessageLog parent;
    CMonthCalCtrlEx cal{&parent, 1000, false};
    CalendarFixture() { cal.setGeometry(0, 0, 280, 200); }
    // Presses and releases at the centre of a grid cell, so no drag happens between them.
    void Click(int cell) {
        const QPoint at = cal.CellRect(cell).center();
        QTest::mousePress(&cal, Qt::LeftButton, {}, at);
        QTest::mouseRelease(&cal, Qt::LeftButton, {}, at);
    }
};

// 1 February 2016 is a Monday, so one Sunday from January leads the grid. The 29 February days
// fill cells 1 to 29, and cells 30 to 41 are 1 to 12 March.
TEST_F(CalendarFixture, February2016GridStartsWithOneDayOfJanuary) {
    cal.SetDate(QDate(2016, 2, 10));
    const auto& c = cal.Cells();
    EXPECT_EQ(c[0].text, "31");
    EXPECT_EQ(c[0].monthFlag, -1);
    EXPECT_EQ(c[0].date, QDate(2016, 1, 31));
    for (int i = 1; i <= 29; ++i) {
        EXPECT_EQ(c[i].text, QString::number(i));
        EXPECT_EQ(c[i].monthFlag, 0);
    }
    for (int i = 30; i < 42; ++i) {
        EXPECT_EQ(c[i].text, QString::number(i - 29));
        EXPECT_EQ(c[i].monthFlag, 1);
        EXPECT_EQ(c[i].date, QDate(2016, 3, i - 29));
    }
    // The selected cell is lead 1 + day 10 − 1 = 10.
    EXPECT_EQ(cal.SelectedCell(), 10);
    EXPECT_EQ(cal.YearList()->currentText(), "2016");
    EXPECT_EQ(cal.YearList()->count(), 11);
    EXPECT_EQ(cal.MonthList()->currentText(), "2");
}

TEST_F(CalendarFixture, AMonthStartingOnSundayLeadsWithAFullWeek) {
    cal.SetDate(QDate(2016, 5, 1));  // a Sunday
    EXPECT_EQ(cal.Cells()[0].date, QDate(2016, 4, 24));
    EXPECT_EQ(cal.Cells()[7].date, QDate(2016, 5, 1));
    EXPECT_EQ(cal.SelectedCell(), 7);
    // Without other-month days there is no lead, so 1 May moves to cell 0.
    cal.SetShowOtherMonthDays(false);
    EXPECT_EQ(cal.Cells()[0].date, QDate(2016, 5, 1));
    EXPECT_EQ(cal.SelectedCell(), 0);
}

TEST_F(CalendarFixture, MarkingTwiceKeepsOneEntryAndClearingRemovesAll) {
    cal.SetDate(QDate(2016, 2, 10));
    cal.MarkDate(QDate(2016, 2, 3));
    cal.MarkDate(QDate(2016, 2, 3));
    // 2 March falls in cell 29 + 2 = 31 of the February grid, so it is marked there as a grey day.
    cal.MarkDate(QDate(2016, 3, 2));  // shown as a grey day of the next month
    // Marking 3 February twice keeps one entry, so two dates are marked.
    EXPECT_EQ(cal.MarkedDates().size(), 2u);
    EXPECT_TRUE(cal.Cells()[3].marked);
    EXPECT_TRUE(cal.Cells()[31].marked);
    cal.SetDate(QDate(2016, 3, 5));              // marks survive a month change
    EXPECT_TRUE(cal.Cells()[2 + 2 - 1].marked);  // March 2016 starts on Tuesday: lead 2
    cal.ClearMarks();
    EXPECT_TRUE(cal.MarkedDates().empty());
    for (const auto& c : cal.Cells()) EXPECT_FALSE(c.marked);
}

TEST_F(CalendarFixture, MonthChangesLowerTheDayAndNotify) {
    cal.SetDate(QDate(2016, 1, 31));
    // 31 January has no match in February: the day drops to 29 in leap year 2016 and to 28 in
    // 2015.
    cal.MonthList()->setCurrentIndex(1);  // "2"
    EXPECT_EQ(cal.GetDate(), QDate(2016, 2, 29));
    cal.SetDate(QDate(2015, 1, 31));
    cal.MonthList()->setCurrentIndex(1);
    EXPECT_EQ(cal.GetDate(), QDate(2015, 2, 28));
    const std::vector<Message> twice = {kDateNotify, kDateNotify};
    EXPECT_EQ(parent.Take(), twice);

    // The previous-month arrow from 31 March 2016.
    cal.SetDate(QDate(2016, 3, 31));
    // The click lands on the previous-month arrow; 31 March drops to 29 February.
    QTest::mouseClick(&cal, Qt::LeftButton, {}, QPoint(16, 14));
    EXPECT_EQ(cal.GetDate(), QDate(2016, 2, 29));
    // The year list keeps month and day, lowered for 29 February in a common year.
    cal.YearList()->setCurrentText("2015");
    cal.YearList()->setCurrentIndex(cal.YearList()->findText("2015"));
    EXPECT_EQ(cal.GetDate(), QDate(2015, 2, 28));
    // The date changes after the first Take add four more notifications.
    EXPECT_EQ(parent.Take().size(), 4u);
}

TEST_F(CalendarFixture, ClickingDaysSelectsThemAndAlwaysNotifies) {
    cal.SetDate(QDate(2016, 2, 10));
    // In the February grid, cell 35 is 35 − 29 = 6 March. Clicking it changes the month, so the
    // grid is rebuilt with Sunday 28 February first.
    Click(35);  // grey 6 March
    EXPECT_EQ(cal.GetDate(), QDate(2016, 3, 6));
    EXPECT_EQ(cal.Cells()[0].date, QDate(2016, 2, 28));  // the grid moved to March
    const int selected = cal.SelectedCell();
    // Clicking the day already selected changes nothing but still sends the notification.
    Click(selected);  // the same day again: no change, still a notification
    EXPECT_EQ(cal.GetDate(), QDate(2016, 3, 6));
    const std::vector<Message> twice = {kDateNotify, kDateNotify};
    EXPECT_EQ(parent.Take(), twice);
}

TEST(FolderDialog, CancelGivesTwoAndNoPath) {
    CFolderDialog dialog("", QDir::tempPath(), nullptr, CFolderDialog::kReturnOnlyFsDirs);
    QTimer closer;
    // The timer rejects whatever modal dialog is active every 20 milliseconds, so DoModal returns
    // without a user.
    QObject::connect(&closer, &QTimer::timeout, [] {
        if (auto* w = QApplication::activeModalWidget()) static_cast<QDialog*>(w)->reject();
    });
    closer.start(20);
    // Cancelling returns kCancel and leaves the path empty.
    EXPECT_EQ(dialog.DoModal(), CFolderDialog::kCancel);
    EXPECT_TRUE(dialog.GetPath().isEmpty());
}

}  // namespace
}  // namespace vembra::ui
