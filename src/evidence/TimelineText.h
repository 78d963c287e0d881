#pragma once
// A timeline as lines of text for people: the command line prints it, reports quote it.

#include <string>
#include <vector>

#include "evidence/Timeline.h"

namespace vembra {

// "08:12:31 .. 08:12:33  damaged chunks (1 chunk, 63)" style line of one gap, without channel.
std::string GapLine(const TimelineGap& gap);
// One line about the GPS clock: offset, zone, drift and disagreements; or that there is none.
std::string GpsClockLine(const GpsClockSummary& gps);
// Seconds with a sign and up to three decimals, trailing zeros dropped: "+7203", "-0.25".
std::string SignedSeconds(double seconds);
// Whole report of the timeline, several lines, each ending in a line feed.
std::string TimelineText(const Timeline& timeline);

}  // namespace vembra
