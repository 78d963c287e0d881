#pragma once
// Snapshots read straight from a medium: the picture of every channel at one moment
// (saved with export/SnapshotFile.h).

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "export/SnapshotFile.h"

namespace vembra {

class CMediumIndex;

// The pictures of the channels at a recorder time: for each channel in the mask, the first
// picture decoded from a unit of that second or later (decoding starts at the key frame
// before it). Also the latest position text up to that time. Channels without a picture
// there stay empty.
struct SnapshotMoment {
    std::array<std::optional<SnapshotPicture>, 8> pictures;
    std::string positionText;  // latest non-empty position text of a data record up to the time
};
SnapshotMoment GrabPictures(CMediumIndex& index, std::int64_t at, std::uint8_t channels);

}  // namespace vembra
