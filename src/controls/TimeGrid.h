#pragma once
// One row of coloured cells (the calendar's hour and minute grids): each cell shows a value
// as grey (0), green (1 or 2) or red (anything else); a click chooses a cell.
#include <QWidget>
#include <vector>

namespace vembra::ui {

class CTimeGrid : public QWidget {
    Q_OBJECT
public:
    CTimeGrid(int controlId, int columns, QWidget* parent = nullptr);

    int ControlId() const { return m_id; }
    int ColumnCount() const { return static_cast<int>(m_values.size()); }
    // Missing values count as 0.
    void SetValues(const std::vector<int>& values);
    int Value(int column) const;
    void SetSelected(int column);  // -1: none
    int Selected() const { return m_selected; }
    // Left and right edge of a cell: the width split in floating point, each edge rounded.
    int CellLeft(int column) const;
    // The text of cell n is its first value plus n (hours 0..11, minutes 30..59, ...).
    void SetFirstLabel(int first) { m_firstLabel = first; }

signals:
    void CellClicked(int column);

protected:
    void paintEvent(QPaintEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;

private:
    int m_id;
    std::vector<int> m_values;
    int m_selected = -1;
    int m_firstLabel = 0;
};

}  // namespace vembra::ui
