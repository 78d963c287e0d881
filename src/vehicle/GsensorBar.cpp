/*
 * Draws G-sensor samples over a span of seconds as lines across m_k pixel columns. SetGeometry
 * fixes the column count and SetSpan sizes the per-second storage; only then can AddSample keep
 * each second's minimum and maximum per axis. BuildColumns folds those seconds into one value per
 * column, and Lines, which rebuilds the columns whenever a sample has arrived since the last
 * build, turns neighbouring columns into segments up to the progress column. A linked bar receives
 * every setter and every sample as well.
 */
#include "vehicle/GsensorBar.h"

#include <algorithm>
#include <cstdlib>

namespace vembra {

void GsensorBar::SetGeometry(int left, int top, int right, int bottom, int offsetX, int offsetY, int scale) {
    m_left = left;
    m_top = top;
    m_right = right;
    m_bottom = bottom;
    m_offsetX = offsetX;
    m_offsetY = offsetY;
    // A scale of -1 takes a tenth of the height: 200 pixels high gives 20.
    m_scale = scale == -1 ? (bottom - top) / 10 : scale;
    // The column count is the width less both margins, never below zero.
    m_k = std::max(0, right - left - kLeftMargin - kRightMargin);
    m_columns.assign(static_cast<std::size_t>(m_k), GsensorColumn{});
    m_built = false;
    if (m_linked) m_linked->SetGeometry(left, top, right, bottom, offsetX, offsetY, scale);
}

void GsensorBar::ResetSlots() {
    // Two slots per second: index 2i holds the minimum and 2i+1 the maximum.
    m_slots.assign(static_cast<std::size_t>(2 * m_length), Slot{});
    m_secondValues.assign(static_cast<std::size_t>(m_length), 0);
    m_columns.assign(static_cast<std::size_t>(m_k), GsensorColumn{});
    m_overflow.clear();
    m_marks.clear();
    m_built = false;
}

void GsensorBar::SetSpan(std::int64_t start, std::int64_t length) {
    m_start = start;
    // The length is kept in 1..kMaxSpan, so the divisions by m_length below never divide by zero.
    m_length = std::clamp<std::int64_t>(length, 1, kMaxSpan);
    const std::int64_t quotient = m_k > 0 ? m_length / m_k : 0;
    // Seconds per column, but a quotient below 5 becomes 4: 3600 seconds over 300 columns gives
    // 12, and 600 over 300 gives 2, which becomes 4.
    m_bin = quotient < 5 ? 4 : static_cast<int>(quotient);
    // Sparse means fewer seconds than columns; such spans move progress only through SetProgress.
    m_sparse = m_length < m_k;
    m_progress = 0;
    m_cursor = 0;
    ResetSlots();
    if (m_linked) m_linked->SetSpan(start, length);
}

int GsensorBar::ColumnOfSecond(std::int64_t second) const {
    if (m_k <= 0) return 0;
    // With m_start 100, length 600 and 300 columns, second 400 gives 300 * 300 / 600 = 150; the
    // result may reach m_k itself.
    const std::int64_t c = (second - m_start) * m_k / m_length;
    return static_cast<int>(std::clamp<std::int64_t>(c, 0, m_k));
}

int GsensorBar::ColumnOfTime(std::int64_t t) const {
    if (m_k <= 0) return 0;
    // A time is one past its index: m_start + 1 falls in index 0. The column is capped at m_k - 1.
    const std::int64_t i = std::clamp<std::int64_t>(t - m_start - 1, 0, m_length - 1);
    return static_cast<int>(std::min<std::int64_t>(i * m_k / m_length, m_k - 1));
}

void GsensorBar::AddSample(int x, int y, int z, std::int64_t t) {
    if (m_linked) m_linked->AddSample(x, y, z, t);
    if (m_tripLog) return;
    // One axis beyond the limit zeroes all three axes of that sample.
    if (std::abs(x) > kSampleLimit || std::abs(y) > kSampleLimit || std::abs(z) > kSampleLimit) x = y = z = 0;
    const std::int64_t i = t - m_start - 1;
    // Samples outside the span are kept in m_overflow and not drawn.
    if (i < 0 || i >= m_length) {
        m_overflow.push_back({x, y, z});
        return;
    }
    Slot& lo = m_slots[static_cast<std::size_t>(2 * i)];
    Slot& hi = m_slots[static_cast<std::size_t>(2 * i + 1)];
    // The starting values 512 and -512 lie beyond the other bound, so the first sample replaces
    // both.
    if (lo.empty) lo.v = {512, 512, 512};
    if (hi.empty) hi.v = {-512, -512, -512};
    lo.v = {std::min(lo.v.x, x), std::min(lo.v.y, y), std::min(lo.v.z, z)};
    hi.v = {std::max(hi.v.x, x), std::max(hi.v.y, y), std::max(hi.v.z, z)};
    lo.empty = hi.empty = false;
    m_built = false;
    if (!m_sparse && m_k > 0) {
        // Uses t - m_start rather than the index, so the column can reach m_k.
        const int column = static_cast<int>(std::min<std::int64_t>((t - m_start) * m_k / m_length, m_k));
        m_progress = std::max(m_progress, column);
        m_cursor = column;
    }
}

// Keeps the largest value of each second; values below the starting 0 never lower it.
void GsensorBar::AddSecondValue(int value, std::int64_t t) {
    if (m_linked) m_linked->AddSecondValue(value, t);
    const std::int64_t i = t - m_start - 1;
    if (i < 0 || i >= m_length) return;
    int& v = m_secondValues[static_cast<std::size_t>(i)];
    v = std::max(v, value);
}

int GsensorBar::SecondValueOfColumn(int column) const {
    if (column < 0 || column >= m_k || m_columns.empty()) return 0;
    const GsensorColumn& c = m_columns[static_cast<std::size_t>(column)];
    int best = 0;
    // A negative second scans only firstSecond.
    const std::int64_t last = std::max(c.firstSecond, c.second < 0 ? c.firstSecond : c.second);
    for (std::int64_t s = c.firstSecond; s <= last && s < m_length; ++s)
        best = std::max(best, m_secondValues[static_cast<std::size_t>(s)]);
    return best;
}

void GsensorBar::AddMark(std::int64_t t, int colourIndex) {
    if (m_linked) m_linked->AddMark(t, colourIndex);
    // Every channel's record of an event carries it: one mark is enough.
    if (!m_marks.empty() && m_marks.back() == std::pair{t, colourIndex}) return;
    m_marks.emplace_back(t, colourIndex);
}

std::vector<GsensorMark> GsensorBar::Marks() const {
    std::vector<GsensorMark> out;
    for (const auto& [t, colour] : m_marks)
        out.push_back({ColumnOfTime(t), kMarkColours[static_cast<std::size_t>(std::abs(colour) % 12)]});
    return out;
}

void GsensorBar::BuildColumns() {
    if (m_linked) m_linked->BuildColumns();
    m_columns.assign(static_cast<std::size_t>(m_k), GsensorColumn{});
    std::int64_t previousLast = -1;
    for (int j = 0; j < m_k; ++j) {
        // The column's last second: the last whose share of the span falls in this column.
        const std::int64_t last = std::min(((j + 1) * m_length - 1) / m_k, m_length - 1);
        // Every second since the previous column's last one, so no sample is left out; a
        // sparse span gives several columns the same second.
        const std::int64_t first = std::min(previousLast + 1, last);
        previousLast = std::max(previousLast, last);
        GsensorTriple lo{512, 512, 512}, hi{-512, -512, -512};
        bool any = false;
        // Only the maximum slot is tested, since AddSample always fills both slots of a second
        // together.
        for (std::int64_t s = last; s >= first; --s) {
            const Slot& mn = m_slots[static_cast<std::size_t>(2 * s)];
            const Slot& mx = m_slots[static_cast<std::size_t>(2 * s + 1)];
            if (mx.empty) continue;
            any = true;
            hi = {std::max(hi.x, mx.v.x), std::max(hi.y, mx.v.y), std::max(hi.z, mx.v.z)};
            lo = {std::min(lo.x, mn.v.x), std::min(lo.y, mn.v.y), std::min(lo.z, mn.v.z)};
        }
        GsensorColumn& c = m_columns[static_cast<std::size_t>(j)];
        c.firstSecond = first;
        // An empty column keeps only firstSecond, and Lines skips it.
        if (!any) continue;
        // The spread between minimum and maximum, signed like the larger magnitude, scaled so 1024
        // becomes twice m_scale: min -100, max 300, scale 20 gives 400 * 40 / 1024 = 15; min -300,
        // max 100 gives -15.
        auto value = [this](int mn, int mx) {
            int v = mx - mn;
            if (std::abs(mn) > std::abs(mx)) v = -v;
            return v * m_scale * 2 / 1024;
        };
        c.x = value(lo.x, hi.x);
        c.y = value(lo.y, hi.y);
        c.z = value(lo.z, hi.z);
        c.second = last;
        c.min = lo;
        c.max = hi;
    }
    m_built = true;
}

std::vector<GsensorLine> GsensorBar::Lines() {
    std::vector<GsensorLine> lines;
    // Fewer than two columns give no segment.
    if (m_k < 2) return lines;
    if (!m_built) BuildColumns();
    // A trip log is drawn across the whole width.
    if (m_tripLog) m_progress = m_k;
    const int last = std::min(m_progress, m_k - 1);
    const int centre = CentreY() + m_offsetY;
    for (int axis = 0; axis < 3; ++axis) {
        auto val = [axis](const GsensorColumn& c) { return axis == 0 ? c.x : axis == 1 ? c.y : c.z; };
        for (int j = 1; j <= last; ++j) {
            const GsensorColumn& a = m_columns[static_cast<std::size_t>(j - 1)];
            const GsensorColumn& b = m_columns[static_cast<std::size_t>(j)];
            if (a.Empty() || b.Empty()) continue;
            // Subtracting from the centre draws positive values upward, since y grows downward.
            lines.push_back({axis, ColumnX(j - 1), centre - val(a), ColumnX(j), centre - val(b)});
        }
    }
    return lines;
}

void GsensorBar::SetTripLog(bool on) {
    m_tripLog = on;
    if (on) m_progress = m_k;
    if (m_linked) m_linked->SetTripLog(on);
}

void GsensorBar::SetPaused(bool paused) {
    m_paused = paused;
    if (m_linked) m_linked->SetPaused(paused);
}

void GsensorBar::SetRate(double rate) {
    m_rate = rate;
    if (m_linked) m_linked->SetRate(rate);
}

void GsensorBar::SetProgress(std::int64_t second) {
    if (m_linked) m_linked->SetProgress(second);
    if (m_k <= 0) return;
    const int column = ColumnOfSecond(second);
    // Progress never moves back here; only ResetProgress and SetSpan return it to 0.
    m_progress = std::max(m_progress, column);
    m_cursor = std::min(column, m_k - 1);
}

void GsensorBar::ResetProgress() {
    m_progress = 0;
    m_cursor = 0;
    if (m_linked) m_linked->ResetProgress();
}

void GsensorBar::SetCursor(int x) {
    // The pixel x becomes a column index within 0..m_k - 1.
    m_cursor = std::clamp(x - m_left - kLeftMargin - m_offsetX, 0, std::max(0, m_k - 1));
    if (m_linked) m_linked->SetCursor(x);
}

std::int64_t StripClickTime(int x, int clientLeft, int clientWidth, std::int64_t min, std::int64_t max) {
    const int width = clientWidth - GsensorBar::kLeftMargin - GsensorBar::kRightMargin + 2;
    // Returns min when the strip has no width or the range is empty; otherwise x is scaled
    // linearly across min..max and clamped.
    if (width <= 0 || max <= min) return min;
    const std::int64_t t =
        static_cast<std::int64_t>(x - clientLeft - GsensorBar::kLeftMargin) * (max - min) / width + min;
    return std::clamp(t, min, max);
}

}  // namespace vembra
