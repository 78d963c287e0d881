#pragma once
// The map page: our own HTML over Leaflet (Debian's libjs-leaflet, read from the installed
// files: the page never loads a script from the network). The page text is built into the
// program from resources/map/mapdlg.htm; a page file "mapdlg.htm" written by the key import
// takes its place.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vembra {

inline constexpr const char* kMapPageFileName = "mapdlg.htm";
inline constexpr const char* kLeafletFolder = "/usr/share/javascript/leaflet";

// The page built into the program.
std::string_view BuiltInMapPage();

// The page with "key=", the key and "&" put in front of its first "v=3." (the tile address's
// query), so the key becomes the query's first parameter. None when the page has no "v=3."
// with at least 16 bytes after its start.
std::optional<std::string> InsertMapKey(std::string_view page, std::string_view key);

// The page with Leaflet's script and style sheet put inline in place of its references to
// "leaflet.js" and "leaflet.css", read from folder. Empty when either file cannot be read.
std::string InlineLeaflet(std::string_view page, const std::string& folder = kLeafletFolder);

// A track for the saved track page: pieces of points (a piece ends where the track breaks)
// and events.
struct TrackPagePoint {
    double lat = 0, lng = 0;
    double speed = 0, course = 0;
    std::int64_t time = 0;  // recorder seconds
};
struct TrackPageEvent {
    double lat = 0, lng = 0;
    std::int64_t time = 0;
    std::string text;
};
struct TrackPage {
    std::string title;
    std::vector<std::vector<TrackPagePoint>> pieces;
    std::vector<TrackPageEvent> events;
    std::string tileUrl;          // empty: the page's default
    std::string tileAttribution;  // with tileUrl
};

// Splits points (in time order) into pieces where two points lie more than gapSeconds apart.
std::vector<std::vector<TrackPagePoint>> SplitTrack(const std::vector<TrackPagePoint>& points,
                                                    std::int64_t gapSeconds);

// One self-contained page (Leaflet and our page inline) that draws the track when opened.
// Empty when Leaflet cannot be read.
std::string BuildTrackPage(const TrackPage& track, const std::string& leafletFolder = kLeafletFolder);

}  // namespace vembra
