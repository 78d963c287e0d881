/*
 * Draws a row of cells split evenly across the width, each filled with the colour CellColour gives
 * for its value and numbered from the first label; a left release inside the widget selects the
 * cell under the pointer and emits CellClicked with its column.
 */
#include "controls/TimeGrid.h"

#include <QMouseEvent>
#include <QPainter>
#include <cmath>

#include "controls/Skin.h"
#include "storage/DayMap.h"

namespace vembra::ui {

CTimeGrid::CTimeGrid(int controlId, int columns, QWidget* parent)
    : QWidget(parent), m_id(controlId), m_values(static_cast<std::size_t>(columns), 0) {
    setObjectName(QString::number(controlId));
    setMinimumHeight(12);
}

void CTimeGrid::SetValues(const std::vector<int>& values) {
    // Values past the column count are dropped and missing ones become 0, so the column count set
    // at construction never changes.
    for (std::size_t i = 0; i < m_values.size(); ++i) m_values[i] = i < values.size() ? values[i] : 0;
    update();
}

int CTimeGrid::Value(int column) const {
    return column >= 0 && column < ColumnCount() ? m_values[static_cast<std::size_t>(column)] : 0;
}

void CTimeGrid::SetSelected(int column) {
    m_selected = column >= 0 && column < ColumnCount() ? column : -1;
    update();
}

int CTimeGrid::CellLeft(int column) const {
    // Each edge is rounded on its own, so cell widths differ by at most a pixel: width 100 over 12
    // columns gives edges 0, 8, 17, 25, and CellLeft(ColumnCount) is the full width.
    return static_cast<int>(std::lround(column * static_cast<double>(width()) / ColumnCount()));
}

void CTimeGrid::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.fillRect(rect(), skin::kPanel);
    QFont f = font();
    // Height minus 4, held within 8..14 pixels: a 12-pixel-high grid gets 8.
    f.setPixelSize(std::max(8, std::min(height() - 4, 14)));
    p.setFont(f);
    for (int c = 0; c < ColumnCount(); ++c) {
        const int x0 = CellLeft(c), x1 = CellLeft(c + 1);
        const QRect cell(x0, 0, x1 - x0 - 1, height() - 1);
        p.fillRect(cell, ColorFromRef(CellColour(m_values[static_cast<std::size_t>(c)])));
        if (c == m_selected) {
            p.setPen(QPen(Qt::white, 2));
            p.drawRect(cell.adjusted(1, 1, -1, -1));
        }
        // Narrow cells (the minute grids of the small modes) carry a label every fifth cell.
        const int label = m_firstLabel + c;
        if (x1 - x0 >= p.fontMetrics().horizontalAdvance("00") + 2 || label % 5 == 0) {
            p.setPen(QColor(0x10, 0x10, 0x10));
            // The text box reaches 6 pixels past each side of the cell, so a two-digit label can
            // overhang a narrow cell.
            p.drawText(QRect(x0 - 6, 0, x1 - x0 + 12, height()), Qt::AlignCenter, QString::number(label));
        }
    }
}

void CTimeGrid::mouseReleaseEvent(QMouseEvent* e) {
    if (e->button() != Qt::LeftButton || !rect().contains(e->position().toPoint())) return;
    const int x = static_cast<int>(e->position().x());
    for (int c = 0; c < ColumnCount(); ++c)
        if (x >= CellLeft(c) && x < CellLeft(c + 1)) {
            SetSelected(c);
            emit CellClicked(c);
            return;
        }
}

}  // namespace vembra::ui
