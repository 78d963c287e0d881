#pragma once
// A sparse card image with a valid card header pair, as the format tool leaves it, so that
// the configuration sector can be read and written at its real offset.

#include <fcntl.h>
#include <unistd.h>

#include <array>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <stdexcept>

#include "recorder/ConfigDevice.h"
#include "recorder/ConfigSector.h"

namespace vembra::test {

inline void PutBE32(std::uint8_t* p, std::uint32_t v) {
    p[0] = static_cast<std::uint8_t>(v >> 24);
    p[1] = static_cast<std::uint8_t>(v >> 16);
    p[2] = static_cast<std::uint8_t>(v >> 8);
    p[3] = static_cast<std::uint8_t>(v);
}

inline void WriteAt(const std::filesystem::path& image, std::uint64_t offset, const std::uint8_t* data,
                    std::size_t size) {
    const int fd = ::open(image.c_str(), O_RDWR | O_CREAT, 0644);
    if (fd < 0 || ::pwrite(fd, data, size, static_cast<off_t>(offset)) != static_cast<ssize_t>(size))
        throw std::runtime_error("cannot write test image");
    ::close(fd);
}

inline std::array<std::uint8_t, 512> ReadAt(const std::filesystem::path& image, std::uint64_t offset) {
    std::array<std::uint8_t, 512> s{};
    const int fd = ::open(image.c_str(), O_RDONLY);
    if (fd < 0 || ::pread(fd, s.data(), s.size(), static_cast<off_t>(offset)) != 512)
        throw std::runtime_error("cannot read test image");
    ::close(fd);
    return s;
}

// Writes both header copies carrying cardId; the image is sized to hold the configuration sector.
inline void MakeCardImage(const std::filesystem::path& image, std::uint32_t cardId) {
    std::array<std::uint8_t, 512> h{};
    PutBE32(h.data(), recorder::kCardHeaderMagic);
    PutBE32(h.data() + 504, cardId);
    const std::uint32_t x = recorder::RawXor(h.data(), 0, 127);
    std::memcpy(h.data() + 508, &x, 4);
    WriteAt(image, recorder::kCardHeaderA, h.data(), h.size());
    WriteAt(image, recorder::kCardHeaderB, h.data(), h.size());
    std::filesystem::resize_file(image, recorder::kConfigSectorOffset + 0x100000);
}

}  // namespace vembra::test
