#pragma once
// Position fixes of a run for the track exports: the lenient reading of a data record's
// position text, and GPX and KML files that map tools and gpsbabel open.

#include <string>
#include <vector>

#include "vehicle/export/PositionTrackExport.h"

namespace vembra {

// Reads a position text (recorder date at 0..9, time at 12..19, then a "$GPRMC" or
// "$GNRMC" sentence) with the lenient position parser (offset correction included) into a
// track fix. False when there is no usable position.
bool ParseTrackFix(const char* text, std::size_t size, TrackFix& out);

// Writes a GPX 1.1 track or a KML line string of the fixes (times are the recorder's
// clock). False when the file cannot be written completely.
bool WriteGpx(const std::string& path, const std::string& name, const std::vector<TrackFix>& fixes);
bool WriteKml(const std::string& path, const std::string& name, const std::vector<TrackFix>& fixes);

}  // namespace vembra
