/*
 * Supplies the little-endian word access, XOR-checksum framing and POSIX file I/O that the
 * recorder's setting files are built on. A file image is created by NewFramed, filled through the
 * Put helpers and closed by SealFramed. Reading goes through ReadFileBytes and FramedValid, which
 * ReadFramed combines. PutText and GetText handle fixed-width zero-padded text fields, and
 * WriteTwin stores one image under two names.
 */
#include "recorder/SettingFile.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>

namespace vembra::recorder {

std::uint32_t GetLE32(const std::uint8_t* p) {
    return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
           static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}

std::int16_t GetLE16s(const std::uint8_t* p) {
    // The bytes are combined in int, then cast to uint16 and to int16, so bytes FF FF read as -1.
    return static_cast<std::int16_t>(static_cast<std::uint16_t>(p[0] | p[1] << 8));
}

void PutLE32(std::uint8_t* p, std::uint32_t v) {
    p[0] = static_cast<std::uint8_t>(v);
    p[1] = static_cast<std::uint8_t>(v >> 8);
    p[2] = static_cast<std::uint8_t>(v >> 16);
    p[3] = static_cast<std::uint8_t>(v >> 24);
}

void PutLE16(std::uint8_t* p, std::uint16_t v) {
    p[0] = static_cast<std::uint8_t>(v);
    p[1] = static_cast<std::uint8_t>(v >> 8);
}

std::uint32_t XorWords(const std::uint8_t* data, std::size_t words) {
    std::uint32_t x = 0;
    // Words are read little-endian at offsets 0, 4, 8 and so on. XOR makes the result independent
    // of word order.
    for (std::size_t i = 0; i < words; ++i) x ^= GetLE32(data + 4 * i);
    return x;
}

Bytes NewFramed(std::size_t size, std::uint32_t magic) {
    Bytes b(size, 0);
    PutLE32(b.data(), magic);
    return b;
}

void SealFramed(Bytes& file) {
    const std::size_t words = file.size() / 4;
    // For a 12-byte image, words is 3 and the word at 8 becomes word0 ^ word1. Call it after every
    // field is in place, because any later change invalidates the checksum.
    PutLE32(file.data() + 4 * (words - 1), XorWords(file.data(), words - 1));
}

bool FramedValid(const Bytes& file, std::size_t size, std::uint32_t magic) {
    // The size tests come first, so the word arithmetic stays inside the buffer. Below 8 bytes
    // there is no room for both the magic and the checksum.
    if (file.size() != size || size < 8 || size % 4 != 0) return false;
    const std::size_t words = size / 4;
    return GetLE32(file.data()) == magic &&
           GetLE32(file.data() + 4 * (words - 1)) == XorWords(file.data(), words - 1);
}

std::optional<Bytes> ReadFileBytes(const std::filesystem::path& path, std::size_t maxBytes) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return std::nullopt;
    // Asking for one byte beyond maxBytes lets a longer file come back with size maxBytes + 1,
    // which the callers' size checks reject, without reading the whole file.
    Bytes out(maxBytes + 1);
    std::size_t got = 0;
    while (got < out.size()) {
        const ssize_t n = ::read(fd, out.data() + got, out.size() - got);
        // EINTR is retried; end of file or any other error stops the loop and keeps what was read
        // so far.
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        got += static_cast<std::size_t>(n);
    }
    ::close(fd);
    out.resize(got);
    return out;
}

bool WriteFileBytes(const std::filesystem::path& path, const void* data, std::size_t size) {
    // Never through a link: a prepared card folder could otherwise send the bytes anywhere.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0644);
    if (fd < 0) return false;
    const auto* p = static_cast<const std::uint8_t*>(data);
    std::size_t done = 0;
    bool ok = true;
    while (done < size) {
        const ssize_t n = ::write(fd, p + done, size - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            ok = false;
            break;
        }
        done += static_cast<std::size_t>(n);
    }
    // A card is often pulled right after saving: make the bytes reach it.
    if (ok && ::fsync(fd) != 0 && errno != EINVAL) ok = false;
    // A failed close also makes the write fail, since buffered data may not have been stored.
    if (::close(fd) != 0) ok = false;
    return ok;
}

std::optional<Bytes> ReadFramed(const std::filesystem::path& path, std::size_t size, std::uint32_t magic) {
    auto bytes = ReadFileBytes(path, size);
    if (!bytes || !FramedValid(*bytes, size, magic)) return std::nullopt;
    return bytes;
}

std::filesystem::path TwinPath(const std::filesystem::path& path) {
    auto twin = path;
    // The "2" is appended to the file name itself: "a/b.cfg" becomes "a/b.cfg2".
    twin += "2";
    return twin;
}

bool WriteTwin(const std::filesystem::path& path, const Bytes& bytes) {
    // The twin is written even when the first write fails, so the recorder's fallback copy can
    // still be current.
    const bool first = WriteFileBytes(path, bytes);
    const bool second = WriteFileBytes(TwinPath(path), bytes);
    return first && second;
}

void PutText(std::uint8_t* field, std::size_t width, std::string_view text, std::size_t maxBytes) {
    std::memset(field, 0, width);
    // The copy is limited by the text, the cut and the field width alike. After the memset the
    // rest of the field stays zero.
    const std::size_t n = std::min({text.size(), maxBytes, width});
    std::memcpy(field, text.data(), n);
}

std::string GetText(const std::uint8_t* field, std::size_t width) {
    // With no zero byte in the field, the whole width is taken as text.
    const auto* end = static_cast<const std::uint8_t*>(std::memchr(field, 0, width));
    return std::string(reinterpret_cast<const char*>(field),
                       end ? static_cast<std::size_t>(end - field) : width);
}

}  // namespace vembra::recorder
