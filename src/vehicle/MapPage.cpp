/*
 * Assembles the text of the map page. The built-in page can get a map key put into its tile
 * address, and the Leaflet style sheet and script can be read from files and inlined in place of
 * their references. BuildTrackPage uses that inlined page and appends a script that sets the
 * title, tile fields and default centre, then calls setMap and drawTrack with the whole track as
 * an object literal. Texts pass through JsStringLiteral; numbers are printed with eight decimals.
 */
#include "vehicle/MapPage.h"

#include <cstdio>
#include <fstream>
#include <sstream>

#include "vehicle/MapModel.h"

namespace vembra {
namespace {

constexpr std::string_view kKeyAnchor = "v=3.";
// The anchor counts only with this many bytes from its start on (the rest of the address).
constexpr std::size_t kKeyAnchorTail = 16;
constexpr std::string_view kLeafletStyleRef = R"(<link rel="stylesheet" href="leaflet.css">)";
constexpr std::string_view kLeafletScriptRef = R"(<script src="leaflet.js"></script>)";

// Reads the whole file as bytes. It gives nullopt when the file cannot be opened or a read fails;
// an empty file gives an empty string, not nullopt.
std::optional<std::string> ReadText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    std::ostringstream s;
    s << in.rdbuf();
    if (in.bad()) return std::nullopt;
    return s.str();
}

// Only the first match is replaced; with no match the text is left as it is.
void ReplaceFirst(std::string& text, std::string_view what, const std::string& with) {
    const auto at = text.find(what);
    if (at != std::string::npos) text.replace(at, what.size(), with);
}

// Fixed eight decimals, e.g. 121.5 gives "121.50000000".
std::string Number(double v) {
    char buf[40];
    std::snprintf(buf, sizeof buf, "%.8f", v);
    return buf;
}

}  // namespace

// Generated from resources/map/mapdlg.htm by the build.
extern const char kMapPageText[];
extern const std::size_t kMapPageSize;

std::string_view BuiltInMapPage() {
    return {kMapPageText, kMapPageSize};
}

// "…?v=3.x…" becomes "…?key=K&v=3.x…". The size check requires the anchor plus at least 12 more
// bytes. The key goes in unescaped.
std::optional<std::string> InsertMapKey(std::string_view page, std::string_view key) {
    const auto at = page.find(kKeyAnchor);
    if (at == std::string_view::npos || page.size() - at < kKeyAnchorTail) return std::nullopt;
    std::string out;
    out.reserve(page.size() + key.size() + 5);
    out.append(page.substr(0, at));
    out.append("key=");
    out.append(key);
    out.append("&");
    out.append(page.substr(at));
    return out;
}

// Both files must be readable. A reference that is not found exactly as written stays in the page.
std::string InlineLeaflet(std::string_view page, const std::string& folder) {
    const auto css = ReadText(folder + "/leaflet.css");
    const auto js = ReadText(folder + "/leaflet.js");
    if (!css || !js) return {};
    std::string out(page);
    ReplaceFirst(out, kLeafletStyleRef, "<style>\n" + *css + "\n</style>");
    ReplaceFirst(out, kLeafletScriptRef, "<script>\n" + *js + "\n</script>");
    return out;
}

// A new piece starts at the first point and wherever a point follows the previous one by more than
// gapSeconds. With a gap of 50, times 0, 40, 100 and 120 give [0, 40] and [100, 120]. A step back
// in time never splits. Empty input gives no pieces.
std::vector<std::vector<TrackPagePoint>> SplitTrack(const std::vector<TrackPagePoint>& points,
                                                    std::int64_t gapSeconds) {
    std::vector<std::vector<TrackPagePoint>> pieces;
    for (const TrackPagePoint& p : points) {
        if (pieces.empty() || p.time - pieces.back().back().time > gapSeconds) pieces.emplace_back();
        pieces.back().push_back(p);
    }
    return pieces;
}

std::string BuildTrackPage(const TrackPage& track, const std::string& leafletFolder) {
    std::string page = InlineLeaflet(BuiltInMapPage(), leafletFolder);
    if (page.empty()) return {};
    // Each point becomes [lat,lng,speed,course,time] and each event [lat,lng,time,"text"].
    std::string data = "{arrowSeconds:30,pieces:[";
    for (std::size_t i = 0; i < track.pieces.size(); ++i) {
        data += i ? ",[" : "[";
        for (std::size_t j = 0; j < track.pieces[i].size(); ++j) {
            const TrackPagePoint& p = track.pieces[i][j];
            data += (j ? ",[" : "[") + Number(p.lat) + "," + Number(p.lng) + "," + Number(p.speed) + "," +
                    Number(p.course) + "," + std::to_string(p.time) + "]";
        }
        data += "]";
    }
    data += "],events:[";
    for (std::size_t i = 0; i < track.events.size(); ++i) {
        const TrackPageEvent& e = track.events[i];
        data += (i ? ",[" : "[") + Number(e.lat) + "," + Number(e.lng) + "," + std::to_string(e.time) + "," +
                JsStringLiteral(e.text) + "]";
    }
    data += "]}";
    std::string script = "<script>\n(function(){\n";
    script += "document.title=" + JsStringLiteral(track.title) + ";\n";
    if (!track.tileUrl.empty()) {
        script += "document.getElementById(\"tile_url\").value=" + JsStringLiteral(track.tileUrl) + ";\n";
        script +=
            "document.getElementById(\"tile_attribution\").value=" + JsStringLiteral(track.tileAttribution) +
            ";\n";
    }
    // The default centre is the first point of the first piece; with no points it is 0, 0.
    const auto& first = track.pieces.empty() || track.pieces.front().empty() ? TrackPagePoint{}
                                                                             : track.pieces.front().front();
    script += "document.getElementById(\"default_lat\").value=\"" + Number(first.lat) + "\";\n";
    script += "document.getElementById(\"default_lng\").value=\"" + Number(first.lng) + "\";\n";
    script += "setMap();\ndrawTrack(" + data + ");\n})();\n</script>\n";
    // The script goes before the last "</body>", or at the end when there is none.
    const auto body = page.rfind("</body>");
    page.insert(body == std::string::npos ? page.size() : body, script);
    return page;
}

}  // namespace vembra
