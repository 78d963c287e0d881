#pragma once
// What the player keeps of the map and sends to its page: the page's hidden fields, the
// counting of points after a reset, the offsets, a trip log's whole track (base line) and the
// replay of a trip log point by point. Plain data and a worker thread; the map window turns
// the fields into page calls on the GUI thread.
//
// The page (resources/map/mapdlg.htm) draws what refreshMap() finds in its fields:
//   "running"      a point of the live path (Start, Car and the red segments);
//   "clear"        removes the live path;
//   "BaseLine"     a point of the trip log's track; longitude -360 breaks the line there;
//   "BaseLineEnd"  the track is complete;
//   anything else  ends the live path with an End marker.

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "vehicle/PositionSentence.h"

namespace vembra {

struct MapFields {
    double lng = 0;
    double lat = 0;
    double offsetLng = 0;
    double offsetLat = 0;
    std::string status = "stopped";
    double speed = 0;  // km/h
    double angle = 0;  // heading, degrees clockwise from north
    int index = 0;     // track number: a new one starts a new path
    std::int64_t videoTime = 0;
    // The date and time texts of a replayed trip-log point.
    std::string date;
    std::string time;
};

// Two trip-log points further apart than this (seconds) are not joined by the base line.
inline constexpr std::int64_t kBaseLineBreakSeconds = 50;
// The live path begins only after this many points since a reset (they only clear the map).
inline constexpr int kPointsBeforePath = 5;

// A JavaScript string literal of any 8-bit text (texts from a card included): quotes,
// backslashes, control characters and angle brackets escaped, so it is safe inside a script
// element too; other bytes (UTF-8 of translated texts) pass unchanged.
std::string JsStringLiteral(std::string_view text);

// JavaScript that writes the fields into the page and then calls function (none when empty).
std::string MapPushScript(const MapFields& fields, std::string_view function);
// JavaScript that calls one page function when the page has it.
std::string MapCallScript(std::string_view function);

// How a point's offsets are found: "GPS_Offset_Auto" 1 asks the offset table; otherwise
// "GPS_Offset_X" applies to latitude and "GPS_Offset_Y" to longitude.
struct MapOffsetSettings {
    bool automatic = true;
    std::string x;
    std::string y;
};

class CMapModel {
public:
    enum class Step {
        kSkipped,  // the text holds no position
        kCleared,  // one of the first points after a reset: the page only clears
        kDrawn,    // the fields hold the point: push it with "refreshMap"
    };
    // A position text of a data record. keepSpeed false (a trip log is shown) leaves the speed
    // as it was.
    Step NewPosition(std::string_view text, const MapOffsetSettings& offsets, bool keepSpeed = true);
    // New track number, offsets, speed and heading 0, and the counting starts again.
    void Reset();
    void SetTimeStamp(std::int64_t seconds) { m_fields.videoTime = seconds; }

    MapFields& Fields() { return m_fields; }
    const MapFields& Fields() const { return m_fields; }
    int PointsSinceReset() const { return m_pointsSinceReset; }

private:
    MapFields m_fields;
    int m_pointsSinceReset = 0;
};

// The pushes that send a trip log's whole track: each point as "BaseLine" (a break of
// longitude -360 first where it follows the previous point by more than 50 s), then
// "BaseLineEnd". Nothing for an empty store.
std::vector<MapFields> BaseLinePushes(const std::vector<PositionFix>& points, const MapFields& current);
// Every fix of a store, in order.
std::vector<PositionFix> StorePoints(const CPositionStore& store);

// The store index where a replay from point n begins: the n-th point (from 0) whose time lies
// in the window first..last (seconds, both included), clamped to the store; n = -1 stays -1
// (the remembered start point). Without any point in the window, the first point after it
// (or the last one) takes its place, so a slider position never lands before the window.
int ReplayPointInWindow(const std::vector<PositionFix>& points, int n, std::int64_t first, std::int64_t last);

// The replay of a trip log's points on the map (track mode). Runs on its own thread; every
// callback is made from that thread, so the window posts them to its own.
class CMapReplay {
public:
    struct Hooks {
        std::function<void(int count)> range;                   // the position slider: 0..count
        std::function<void(const MapFields&, int point)> push;  // a point (or "clear") to draw
        std::function<bool()> trackMode;                        // false ends the replay
        std::function<double()> rate;                           // the speed table's current rate
        std::function<void()> finished;
    };
    // Milliseconds one point lasts at rate 1.
    static constexpr int kPointMs = 200;

    ~CMapReplay();
    // Stops a running replay (waiting for it) and starts one over points from point from
    // (clamped); -1 starts at the remembered start point.
    void Start(std::vector<PositionFix> points, int from, Hooks hooks);
    // Asks the replay to stop and waits until it has (at most about a second).
    void Stop();
    void SetPaused(bool paused) { m_paused = paused; }
    void RequestStep() { m_step = true; }
    // Moves a running replay to point n (it clears the path first).
    void JumpTo(int point) { m_jump = point; }
    // Where the next Start(-1) begins.
    void SetStartPoint(int point) { m_startPoint = point; }
    bool Running() const { return m_running; }
    bool Paused() const { return m_paused; }
    int StartPoint() const { return m_startPoint; }

private:
    void Run(std::vector<PositionFix> points, int from, Hooks hooks);

    std::thread m_thread;
    // Set by the GUI thread, polled by the replay.
    std::atomic<bool> m_stop{false};
    std::atomic<bool> m_paused{false};
    std::atomic<bool> m_step{false};
    std::atomic<int> m_jump{-1};
    std::atomic<bool> m_running{false};
    std::atomic<int> m_startPoint{-1};
};

}  // namespace vembra
