/*
 * Reads and writes single 512-byte sectors of an image file or device by byte offset, opening the
 * file afresh for each call and closing it before returning. Each transfer goes through a
 * page-aligned buffer one sector long. HeaderCardId reads both header copies, checks each with
 * HeaderValid, and takes the card id from the big-endian word at offset 504.
 */
#include "recorder/ConfigDevice.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>

namespace vembra::recorder {
namespace {

constexpr std::size_t kSector = 512;
constexpr std::size_t kPage = 4096;

struct AlignedFree {
    void operator()(void* p) const { std::free(p); }
};
using AlignedBuffer = std::unique_ptr<std::uint8_t, AlignedFree>;

// Raw devices want sector-aligned offsets into page-aligned buffers.
AlignedBuffer NewPageBuffer() {
    void* p = nullptr;
    // When allocation fails, the callers leave their byte count at its failing value and return
    // false.
    if (::posix_memalign(&p, kPage, kSector) != 0) return nullptr;
    return AlignedBuffer(static_cast<std::uint8_t*>(p));
}

std::uint32_t BE32(const std::uint8_t* p) {
    return static_cast<std::uint32_t>(p[0]) << 24 | static_cast<std::uint32_t>(p[1]) << 16 |
           static_cast<std::uint32_t>(p[2]) << 8 | p[3];
}

bool HeaderValid(const std::array<std::uint8_t, 512>& h) {
    std::uint32_t x = 0;
    // The checksum XORs the first 127 four-byte words in host order and must equal the last word,
    // read the same way; the magic at offset 0 is read big-endian.
    for (std::size_t i = 0; i < 127; ++i) {
        std::uint32_t w;
        std::memcpy(&w, h.data() + 4 * i, 4);
        x ^= w;
    }
    std::uint32_t stored;
    std::memcpy(&stored, h.data() + 508, 4);
    return BE32(h.data()) == kCardHeaderMagic && stored == x;
}

}  // namespace

bool CImageConfigDevice::ReadSector(std::uint64_t offset, std::array<std::uint8_t, 512>& out) {
    if (offset % kSector != 0) return false;
    const int fd = ::open(m_path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    auto buf = NewPageBuffer();
    ssize_t n = -1;
    if (buf) {
        do {
            n = ::pread(fd, buf.get(), kSector, static_cast<off_t>(offset));
        } while (n < 0 && errno == EINTR);
    }
    ::close(fd);
    // A short read, e.g. past the end of a smaller image, counts as failure.
    if (n != static_cast<ssize_t>(kSector)) return false;
    std::memcpy(out.data(), buf.get(), kSector);
    return true;
}

bool CImageConfigDevice::WriteSector(std::uint64_t offset, const std::array<std::uint8_t, 512>& data) {
    if (offset % kSector != 0) return false;
    // Never create or grow anything: the sector must already exist on the medium.
    const int fd = ::open(m_path.c_str(), O_RDWR | O_CLOEXEC);
    if (fd < 0) return false;
    bool ok = false;
    const off_t end = ::lseek(fd, 0, SEEK_END);
    auto buf = NewPageBuffer();
    // For a 1024-byte image, offset 512 passes and offset 1024 fails, since offset plus 512 must
    // not pass the end.
    if (buf && end >= 0 && static_cast<std::uint64_t>(end) >= offset + kSector) {
        std::memcpy(buf.get(), data.data(), kSector);
        ssize_t n;
        do {
            n = ::pwrite(fd, buf.get(), kSector, static_cast<off_t>(offset));
        } while (n < 0 && errno == EINTR);
        // Success needs the whole sector written and flushed to the medium; a failed close below
        // also turns it into failure.
        ok = n == static_cast<ssize_t>(kSector) && ::fsync(fd) == 0;
    }
    if (::close(fd) != 0) ok = false;
    return ok;
}

std::optional<std::uint32_t> CImageConfigDevice::HeaderCardId() {
    std::array<std::uint8_t, 512> a{};
    std::array<std::uint8_t, 512> b{};
    if (!ReadSector(kCardHeaderA, a) || !HeaderValid(a)) return std::nullopt;
    if (!ReadSector(kCardHeaderB, b) || !HeaderValid(b)) return std::nullopt;
    // Copy A counts unless the two disagree, then copy B is taken whole.
    const std::uint32_t idA = BE32(a.data() + 504);
    const std::uint32_t idB = BE32(b.data() + 504);
    return idA == idB ? idA : idB;
}

}  // namespace vembra::recorder
