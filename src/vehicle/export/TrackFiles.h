#pragma once
// Position fixes of a run for the track exports: the lenient reading of a data record's
// position text, and GPX and KML files that map tools and gpsbabel open.

#include <string>
#include <vector>

#include "vehicle/export/PositionTrackExport.h"

namespace vembra {

// Text for XML and HTML: "&", "<", ">" and '"' as their entities.
std::string MarkupEscape(const std::string& text);

// Reads a position text (recorder date at 0..9, time at 12..19, then a "$GPRMC" or
// "$GNRMC" sentence) with the lenient position parser (offset correction included) into a
// track fix. False when there is no usable position.
bool ParseTrackFix(const char* text, std::size_t size, TrackFix& out);

// Writes a GPX 1.1 track or a KML line string of the fixes, each fix once (a recorder may
// repeat the last sentence in every data record). Times are the sentences' UTC with "Z"; a
// GPX point keeps the recorder's clock in an extension element, and a fix without a UTC
// date and time has no <time> (a time without a zone would be read as UTC). The KML line
// carries the UTC span it covers. False when the file cannot be written completely.
bool WriteGpx(const std::string& path, const std::string& name, const std::vector<TrackFix>& fixes);
bool WriteKml(const std::string& path, const std::string& name, const std::vector<TrackFix>& fixes);

// The fixes with repeats of the same sentence left out (same UTC time; without one, same
// recorder time and place).
std::vector<TrackFix> DistinctFixes(const std::vector<TrackFix>& fixes);

}  // namespace vembra
