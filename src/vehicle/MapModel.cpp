/*
 * Builds the JavaScript that writes the map's fields into its page, keeps the live-position state,
 * turns a trip log's fixes into base-line pushes, and replays fixes on a worker thread.
 * CMapModel::NewPosition fills MapFields from a position text only after Reset's point counter has
 * passed kPointsBeforePath; MapPushScript then serialises those fields. The replay is driven from
 * two threads: Start, Stop, pause, step and jump only set atomics, and Run on its own thread polls
 * them between points and sleeps. Start always calls Stop first, so at most one Run thread exists
 * per CMapReplay.
 */
#include "vehicle/MapModel.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "vehicle/PositionOffset.h"

namespace vembra {
namespace {

using namespace std::chrono_literals;

std::string JsString(std::string_view text) {
    return JsStringLiteral(text);
}

// Non-finite values become "0" so the page never receives nan or inf text; %.10g keeps ten
// significant digits, e.g. 121.5654321 stays "121.5654321" and 0.1 prints "0.1".
std::string JsNumber(double v) {
    if (!std::isfinite(v)) return "0";
    char buf[40];
    std::snprintf(buf, sizeof buf, "%.10g", v);
    return buf;
}

// Empty text gives 0; strtod reads only a leading number, so "1.5abc" gives 1.5 and text with no
// number gives 0.
double NumberOf(const std::string& text) {
    return text.empty() ? 0.0 : std::strtod(text.c_str(), nullptr);
}

}  // namespace

std::string JsStringLiteral(std::string_view text) {
    std::string out = "\"";
    for (const char c : text) {
        const auto u = static_cast<unsigned char>(c);
        if (c == '"' || c == '\\') {
            out += '\\';
            out += c;
        } else if (u < 0x20 || u == 0x7F || c == '<' || c == '>') {
            char buf[8];
            std::snprintf(buf, sizeof buf, "\\u%04x", u);
            out += buf;
        } else {
            out += c;
        }
    }
    return out + "\"";
}

// f sets an element's value only when the page has that element. Every field is sent as a quoted
// string, and all fields are written before the optional function runs, so that function reads the
// new values.
std::string MapPushScript(const MapFields& f, std::string_view function) {
    std::string s = "(function(){var f=function(i,v){var e=document.getElementById(i);if(e)e.value=v;};";
    auto set = [&s](const char* id, const std::string& value) {
        s += "f(\"";
        s += id;
        s += "\",";
        s += value;
        s += ");";
    };
    set("map_lng", JsString(JsNumber(f.lng)));
    set("map_lat", JsString(JsNumber(f.lat)));
    set("offset_lng", JsString(JsNumber(f.offsetLng)));
    set("offset_lat", JsString(JsNumber(f.offsetLat)));
    set("map_status", JsString(f.status));
    set("SpeedBar", JsString(JsNumber(f.speed)));
    set("AngleBar", JsString(JsNumber(f.angle)));
    set("Index", JsString(std::to_string(f.index)));
    set("videoTime", JsString(std::to_string(f.videoTime)));
    if (function.empty()) return s + "return true;})()";
    return s + "return " + MapCallScript(function) + ";})()";
}

// The name is inserted unescaped, so it must be a plain identifier; the expression gives false
// when the page has no such function.
std::string MapCallScript(std::string_view function) {
    const std::string name(function);
    return "(typeof " + name + "===\"function\"?" + name + "():false)";
}

// Unparsable text returns kSkipped and leaves the fields untouched. After Reset, valid points 1 to
// 5 only count and return kCleared; point 6 on fills the fields and returns kDrawn.
CMapModel::Step CMapModel::NewPosition(std::string_view text, const MapOffsetSettings& offsets,
                                       bool keepSpeed) {
    ParsedPosition p;
    if (!ParsePositionStrict(text, p)) return Step::kSkipped;
    if (m_pointsSinceReset < kPointsBeforePath) {
        ++m_pointsSinceReset;
        return Step::kCleared;
    }
    m_fields.lat = p.latitude;
    m_fields.lng = p.longitude;
    if (keepSpeed) m_fields.speed = p.speed;
    m_fields.angle = p.course;
    if (offsets.automatic) {
        // No table cell at this point gives zero offsets.
        const auto cell = PositionOffsetCorrector::Instance().Lookup(p.longitude, p.latitude);
        m_fields.offsetLng = cell ? cell->longitudeOffset : 0;
        m_fields.offsetLat = cell ? cell->latitudeOffset : 0;
    } else {
        // The X key moves latitude, the Y key longitude.
        m_fields.offsetLat = NumberOf(offsets.x);
        m_fields.offsetLng = NumberOf(offsets.y);
    }
    m_fields.status = "running";
    return Step::kDrawn;
}

void CMapModel::Reset() {
    // A new track number makes the page start a new path.
    ++m_fields.index;
    m_fields.offsetLng = m_fields.offsetLat = 0;
    m_fields.speed = m_fields.angle = 0;
    // The page forgets the old path instead of drawing the last point again as a new one.
    m_fields.status = "clear";
    m_pointsSinceReset = 0;
}

// Starts from a copy of current, so index, offsets, speed and angle carry into every push. Invalid
// fixes are skipped and do not update previous. For fixes at 100, 130 and 200 s, 30 ≤ 50 gives no
// break, but 70 > 50 puts a break push before 200. The end push always follows, even when every
// point is invalid.
std::vector<MapFields> BaseLinePushes(const std::vector<PositionFix>& points, const MapFields& current) {
    std::vector<MapFields> out;
    if (points.empty()) return out;
    MapFields f = current;
    bool first = true;
    std::int64_t previous = 0;
    for (const PositionFix& p : points) {
        if (p.invalid) continue;
        if (!first && p.seconds - previous > kBaseLineBreakSeconds) {
            MapFields gap = f;
            gap.lng = kNoPosition;
            gap.status = "BaseLine";
            out.push_back(gap);
        }
        f.lng = p.longitude;
        f.lat = p.latitude;
        f.videoTime = p.seconds;
        f.status = "BaseLine";
        out.push_back(f);
        previous = p.seconds;
        first = false;
    }
    f.status = "BaseLineEnd";
    f.lng = f.lat = kNoPosition;
    f.speed = 0;
    out.push_back(f);
    return out;
}

std::vector<PositionFix> StorePoints(const CPositionStore& store) {
    std::vector<PositionFix> out;
    for (const auto& seg : store.Segments()) out.insert(out.end(), seg.fixes.begin(), seg.fixes.end());
    return out;
}

// ---- Replay ------------------------------------------------------------------------------------

CMapReplay::~CMapReplay() {
    // Run polls m_stop, so setting it lets join return.
    m_stop = true;
    if (m_thread.joinable()) m_thread.join();
}

void CMapReplay::Stop() {
    m_stop = true;
    // A replay that does not answer within about a second is taken as stopped.
    for (int i = 0; i < 100 && m_running; ++i) std::this_thread::sleep_for(10ms);
    if (m_thread.joinable()) m_thread.join();
}

// With points at 10, 20, 30, 40 and 50 s and a window of 20..40: n 0 gives index 1, n 2 gives 3,
// and n 5 gives 3 (the last point in the window). A window of 0..5 gives index 0 (first point
// after it); 60..70 gives 4 (count − 1). Negative n gives −1; empty points give 0.
int ReplayPointInWindow(const std::vector<PositionFix>& points, int n, std::int64_t first,
                        std::int64_t last) {
    if (n < 0 || points.empty()) return n < 0 ? -1 : 0;
    const int count = static_cast<int>(points.size());
    int seen = 0, lastInWindow = -1;
    for (int i = 0; i < count; ++i) {
        const std::int64_t t = points[static_cast<std::size_t>(i)].seconds;
        if (t < first || t > last) continue;
        if (seen++ == n) return i;
        lastInWindow = i;
    }
    if (lastInWindow >= 0) return lastInWindow;  // n beyond the window's points: its last one
    for (int i = 0; i < count; ++i)
        if (points[static_cast<std::size_t>(i)].seconds > last) return i;
    return count - 1;
}

void CMapReplay::Start(std::vector<PositionFix> points, int from, Hooks hooks) {
    Stop();
    std::this_thread::sleep_for(10ms);
    // A remembered start of −1 becomes 0. The clamp keeps from at the last index; empty points
    // give 0, and Run's loop then does nothing.
    if (from < 0) from = std::max(0, m_startPoint.load());
    from = std::clamp(from, 0, std::max(0, static_cast<int>(points.size()) - 1));
    m_stop = false;
    m_paused = false;
    m_step = false;
    m_jump = -1;
    // Set before the thread exists, so a Stop right after Start waits for it.
    m_running = true;
    m_thread = std::thread(&CMapReplay::Run, this, std::move(points), from, std::move(hooks));
}

void CMapReplay::Run(std::vector<PositionFix> points, int from, Hooks hooks) {
    const int count = static_cast<int>(points.size());
    if (hooks.range) hooks.range(count);
    MapFields f;
    // trackMode is asked before every point, so switching it off ends the replay at the next
    // point.
    for (int i = from; i < count && !m_stop && (!hooks.trackMode || hooks.trackMode()); ++i) {
        while (m_paused && !m_stop && !m_step && m_jump < 0) std::this_thread::sleep_for(1ms);
        if (m_stop) break;
        // A step request lets this one point through and pauses again after it.
        if (m_step.exchange(false)) m_paused = true;  // this point, then pause again
        // exchange consumes the jump; an out-of-range jump is dropped. A valid one first sends
        // "clear" with the current fields, then draws the jump's point in this pass.
        const int jump = m_jump.exchange(-1);
        if (jump >= 0 && jump < count) {
            i = jump;
            MapFields clear = f;
            clear.status = "clear";
            if (hooks.push) hooks.push(clear, i);
        }
        const PositionFix& p = points[static_cast<std::size_t>(i)];
        // Invalid points are skipped without waiting.
        if (p.invalid) continue;
        f.lat = p.latitude;
        f.lng = p.longitude;
        f.speed = p.speed;
        f.angle = p.course;
        f.date = std::string(p.DateText());
        f.time = std::string(p.TimeText());
        f.videoTime = p.seconds;
        f.status = "running";
        // Remembers the drawn point so a later Start(-1) resumes there.
        m_startPoint = i;
        if (hooks.push) hooks.push(f, i);
        // 200 ms divided by rate: rate 2 waits 100 ms, 0.5 waits 400 ms; a rate of 0 or below, or
        // no hook, waits 200 ms.
        const double rate = hooks.rate ? hooks.rate() : 1.0;
        const auto wait =
            std::chrono::microseconds(static_cast<long long>(kPointMs * 1000.0 / (rate > 0 ? rate : 1.0)));
        // Sleep in short steps so that stop, step and jump answer at once.
        const auto until = std::chrono::steady_clock::now() + wait;
        // Wakes at most every 5 ms; stop or a pending jump ends the wait early, but a pause takes
        // effect only at the next point.
        while (!m_stop && m_jump < 0 && std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for(std::min<std::chrono::microseconds>(wait, 5ms));
    }
    // Cleared before finished runs, so the hook sees the replay as ended.
    m_startPoint = -1;
    m_step = false;
    m_running = false;
    if (hooks.finished) hooks.finished();
}

}  // namespace vembra
