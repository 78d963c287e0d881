#pragma once
// The G-sensor time strip: the envelope of the acceleration samples of a span (a played
// recording or a loaded trip log) squeezed into one column per pixel, with a progress column
// and a cursor. Plain data and arithmetic: the window that shows it draws the line pieces
// Lines() returns, so the same strip serves the main window, the G-sensor panel and the
// command line's plot.
//
// Also the main window's live curve arithmetic (one sample per pixel).

#include <array>
#include <cstdint>
#include <vector>

namespace vembra {

// A sample is three signed axes in the recorder's raw units (full scale about +-512).
struct GsensorTriple {
    int x = 0, y = 0, z = 0;
    bool operator==(const GsensorTriple&) const = default;
};

struct GsensorColumn {
    int x = 0, y = 0, z = 0;   // pixels above the centre line (negative: below)
    std::int64_t second = -1;  // last second of the span the column covers; -1 = no samples
    GsensorTriple min, max;    // raw envelope of the column's samples
    std::int64_t firstSecond = 0;
    bool Empty() const { return second < 0; }
};

// One straight piece of an axis line, in the strip's window coordinates.
struct GsensorLine {
    int axis = 0;  // 0 x, 1 y, 2 z
    int x0 = 0, y0 = 0, x1 = 0, y1 = 0;
};

struct GsensorMark {
    int column = 0;
    std::uint32_t colour = 0;  // 0x00BBGGRR
};

class GsensorBar {
public:
    static constexpr int kLeftMargin = 32;
    static constexpr int kRightMargin = 42;
    static constexpr std::int64_t kMaxSpan = 3800;
    static constexpr int kSampleLimit = 1024;
    // Pens of the three axes, 0x00BBGGRR.
    static constexpr std::array<std::uint32_t, 3> kPens = {0x0000FF, 0x00FF00, 0xFF4000};
    // Colours of the marks (events of a trip log), by event kind.
    static constexpr std::array<std::uint32_t, 12> kMarkColours = {0x0000FF, 0x00A5FF, 0x00FFFF, 0x00FF00,
                                                                   0xFFFF00, 0xFF0000, 0xFF00FF, 0x808080,
                                                                   0x0080FF, 0x80FF80, 0xFF8080, 0xFFFFFF};

    // The strip's rectangle in its window; offsets move the drawing; scale -1 = height / 10.
    void SetGeometry(int left, int top, int right, int bottom, int offsetX = 0, int offsetY = 0,
                     int scale = -1);
    // A new span: clears the samples, the columns, the marks and the progress.
    void SetSpan(std::int64_t start, std::int64_t length);
    // Skipped while a trip log is shown.
    void AddSample(int x, int y, int z, std::int64_t t);
    void AddSecondValue(int value, std::int64_t t);
    void AddMark(std::int64_t t, int colourIndex);
    void BuildColumns();
    // The line pieces of the three axes up to the progress column; pairs with an empty column
    // are left out, so the line breaks there. A trip log is drawn whole.
    std::vector<GsensorLine> Lines();
    std::vector<GsensorMark> Marks() const;
    void SetTripLog(bool on);
    void SetPaused(bool paused);
    void SetRate(double rate);
    // Playback reached this second (absolute, as the span's start).
    void SetProgress(std::int64_t second);
    void ResetProgress();
    // A mouse x in the strip's window: the cursor moves to the column under it.
    void SetCursor(int x);
    // A second strip that receives every call as well (the panel's copy of the main one).
    void Link(GsensorBar* other) { m_linked = other; }

    int Columns() const { return m_k; }
    int Bin() const { return m_bin; }
    bool Sparse() const { return m_sparse; }
    std::int64_t Start() const { return m_start; }
    std::int64_t Length() const { return m_length; }
    int Progress() const { return m_progress; }
    int Cursor() const { return m_cursor; }
    bool TripLog() const { return m_tripLog; }
    bool Paused() const { return m_paused; }
    double Rate() const { return m_rate; }
    int Scale() const { return m_scale; }
    int CentreY() const { return (m_top + m_bottom) / 2; }
    int ColumnX(int column) const { return column + m_left + kLeftMargin + m_offsetX; }
    // Progress column of playback at second (the span's start counts from 0).
    int ColumnOfSecond(std::int64_t second) const;
    // The first column that holds the samples of time t.
    int ColumnOfTime(std::int64_t t) const;
    const std::vector<GsensorColumn>& ColumnData() const { return m_columns; }
    const std::vector<GsensorTriple>& Overflow() const { return m_overflow; }
    int SecondValueOfColumn(int column) const;

private:
    struct Slot {
        GsensorTriple v;
        bool empty = true;
    };
    void ResetSlots();

    int m_left = 0, m_top = 0, m_right = 0, m_bottom = 0, m_offsetX = 0, m_offsetY = 0;
    int m_scale = 0;
    int m_k = 0;
    std::int64_t m_start = 0, m_length = 1;
    int m_bin = 4;
    bool m_sparse = false;
    std::vector<Slot> m_slots;  // 2 per second: minimum, maximum
    std::vector<int> m_secondValues;
    std::vector<GsensorColumn> m_columns;
    std::vector<GsensorTriple> m_overflow;
    std::vector<std::pair<std::int64_t, int>> m_marks;
    bool m_built = false;
    int m_progress = 0;
    int m_cursor = 0;
    bool m_tripLog = false;
    bool m_paused = false;
    double m_rate = 1;
    GsensorBar* m_linked = nullptr;
};

// The mark colour (index into kMarkColours) of a data record's event type.
inline int GsensorEventColour(int code) {
    switch (code) {
        case 1:
            return 0;  // G-sensor: red
        case 2:
            return 1;  // push button: orange
        case 8:
            return 2;  // alarm: yellow
        case 32:
            return 3;  // lean angle: green
        case 64:
            return 4;  // false positive: cyan
        default:
            return 7;
    }
}

// Seconds of the position slider's range under a click at x in the panel's strip window:
// x less the client left and the left margin, scaled over the strip's width, clamped.
std::int64_t StripClickTime(int x, int clientLeft, int clientWidth, std::int64_t min, std::int64_t max);

// ---- The main window's live curve: one sample per pixel from the left margin.
// y of a sample's axis value in a curve area of height h (k = h / 3.5 whole pixels).
inline int GsensorCurveY(int value, int height) {
    const int k = static_cast<int>(height / 3.5);
    return height / 2 - value * k / 512;
}
// How many of the newest samples fit: one per pixel right of the margin.
inline std::size_t GsensorCurveSamples(int width, int margin) {
    return width > margin ? static_cast<std::size_t>(width - margin) : 0;
}

}  // namespace vembra
