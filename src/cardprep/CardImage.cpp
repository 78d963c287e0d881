#include "cardprep/CardImage.h"

#include <algorithm>
#include <cstring>

namespace vembra::cardprep {
namespace {

constexpr std::size_t kSector = 512;

void Le16(std::uint8_t* p, std::uint16_t v) {
    p[0] = static_cast<std::uint8_t>(v);
    p[1] = static_cast<std::uint8_t>(v >> 8);
}
void Le32(std::uint8_t* p, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = static_cast<std::uint8_t>(v >> (8 * i));
}
// Texts in these records have their field's width and no terminating zero.
template <std::size_t N>
void Text(std::uint8_t* p, const char (&text)[N]) {
    std::copy_n(text, N - 1, p);
}
void Signature(std::uint8_t* sector) {
    sector[510] = 0x55;
    sector[511] = 0xAA;
}

std::vector<std::uint8_t> Build() {
    std::vector<std::uint8_t> img(kImageSize, 0);

    // Sector 0: MBR without boot code, disk signature 0, one FAT32 partition.
    std::uint8_t* mbr = img.data();
    static constexpr std::uint8_t kEntry[8] = {0x00, 0x01, 0x01, 0x00, kPartitionTypeFat32, 0x79, 0x3E, 0x15};
    std::memcpy(mbr + kPartitionTableOffset, kEntry, sizeof kEntry);
    Le32(mbr + kPartitionTableOffset + 8, kPartitionStart);
    Le32(mbr + kPartitionTableOffset + 12, kPartitionSectors);
    Signature(mbr);

    // Sector 62: the FAT32 boot sector.
    std::uint8_t* bs = img.data() + kPartitionStart * kSector;
    bs[0] = 0xEB;
    bs[1] = 0x58;
    bs[2] = 0x90;
    Text(bs + 3, "MSDOS5.0");
    Le16(bs + 11, kSector);
    bs[13] = kSectorsPerCluster;
    Le16(bs + 14, kReservedSectors);
    bs[16] = 2;          // FATs
    Le16(bs + 17, 0);    // root entries (FAT32: none)
    Le16(bs + 19, 0);    // 16-bit total
    bs[21] = 0xF8;       // fixed disk
    Le16(bs + 22, 0);    // 16-bit FAT size
    Le16(bs + 24, 63);   // sectors per track
    Le16(bs + 26, 255);  // heads
    Le32(bs + 28, kPartitionStart);
    Le32(bs + 32, kPartitionSectors);
    Le32(bs + 36, kFatSectors);
    Le16(bs + 40, 0);  // flags
    Le16(bs + 42, 0);  // version
    Le32(bs + 44, 2);  // root directory cluster
    Le16(bs + 48, 1);  // FSInfo sector
    Le16(bs + 50, 6);  // backup boot sector
    bs[64] = 0;        // drive number
    bs[66] = 0x29;     // extended boot signature
    Le32(bs + 67, kVolumeId);
    Text(bs + 71, "NO NAME    ");
    Text(bs + 82, "FAT32   ");
    Signature(bs);

    // Sector 63: FSInfo, free count unknown, next free cluster 2.
    std::uint8_t* fsi = bs + kSector;
    Text(fsi, "RRaA");
    Text(fsi + 484, "rrAa");
    Le32(fsi + 488, 0xFFFFFFFF);
    Le32(fsi + 492, 2);
    fsi[510] = 0x55;
    fsi[511] = 0xAA;

    // Sector 64: the third boot sector, only its signature.
    Signature(bs + 2 * kSector);

    // Sectors 68-70: backup of 62-64.
    std::memcpy(bs + 6 * kSector, bs, 3 * kSector);

    // Both FATs: media entry, end-of-chain for cluster 1 and the root directory's cluster 2.
    static constexpr std::uint8_t kFatStart[12] = {0xF8, 0xFF, 0xFF, 0x0F, 0xFF, 0xFF,
                                                   0xFF, 0x0F, 0xFF, 0xFF, 0xFF, 0x0F};
    for (std::uint32_t fat = 0; fat < 2; ++fat) {
        const std::size_t sector = kPartitionStart + kReservedSectors + fat * kFatSectors;
        std::memcpy(img.data() + sector * kSector, kFatStart, sizeof kFatStart);
    }
    // The root directory at cluster 2 (sector 1390) stays empty: zeros.
    return img;
}

}  // namespace

const std::vector<std::uint8_t>& CardImage() {
    static const std::vector<std::uint8_t> image = Build();
    return image;
}

}  // namespace vembra::cardprep
