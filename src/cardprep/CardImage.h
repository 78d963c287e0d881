#pragma once
// The card image: the first 1 MiB of a prepared card, generated here rather than shipped as
// a blob. It holds an MBR with one FAT32 partition of 166346 sectors at sector 62 and an
// empty FAT32 file system in it (boot sector, FSInfo, backup boot sectors, both FATs, empty
// root directory at cluster 2). The image is the same whatever the card size: the volume
// ends at sector 166408 (81.25 MiB), below the card header at 96 MiB. No boot code: the
// recorder never boots from the card.

#include <cstdint>
#include <vector>

namespace vembra::cardprep {

inline constexpr std::size_t kImageSize = 1048576;
inline constexpr std::uint32_t kPartitionStart = 62;        // sectors
inline constexpr std::uint32_t kPartitionSectors = 166346;  // sectors
inline constexpr std::uint8_t kPartitionTypeFat32 = 0x0B;
// Where the MBR's partition table and signature lie; a card whose bytes here equal the
// image's already carries the image.
inline constexpr std::size_t kPartitionTableOffset = 446;
inline constexpr std::size_t kPartitionTableBytes = 66;

// FAT32 geometry of the volume.
inline constexpr std::uint16_t kSectorsPerCluster = 2;
inline constexpr std::uint16_t kReservedSectors = 38;
inline constexpr std::uint32_t kFatSectors = 645;
inline constexpr std::uint32_t kVolumeId = 0x14DB19C6;

// The 1,048,576 bytes of the image.
const std::vector<std::uint8_t>& CardImage();

}  // namespace vembra::cardprep
