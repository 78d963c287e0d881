#pragma once
// A timeline as the --json output of "vembra2 timeline".

#include "cli/Json.h"
#include "evidence/Timeline.h"

namespace vembra::cli {

Json TimelineJson(const Timeline& timeline);

}  // namespace vembra::cli
