#pragma once
// The framing shared by the recorder's binary setting files in "car_set": a little-endian
// u32 magic, the payload, and the XOR of every preceding 32-bit word as the last word.
// All numbers in these files are little-endian whatever the computer.
//
// Reading never fails loudly: a file that is missing, of another size, magic or checksum
// gives nothing and the caller applies that file's read rule.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vembra::recorder {

using Bytes = std::vector<std::uint8_t>;

// The folder on the card's FAT32 volume that holds the setting files.
inline constexpr std::string_view kCarSetFolder = "car_set";

std::uint32_t GetLE32(const std::uint8_t* p);
std::int16_t GetLE16s(const std::uint8_t* p);
void PutLE32(std::uint8_t* p, std::uint32_t v);
void PutLE16(std::uint8_t* p, std::uint16_t v);

// XOR of the first `words` little-endian 32-bit words of data.
std::uint32_t XorWords(const std::uint8_t* data, std::size_t words);

// A zeroed file image of `size` bytes (a multiple of 4) with the magic at 0.
Bytes NewFramed(std::size_t size, std::uint32_t magic);
// Stores the XOR of all words before the last one into the last word.
void SealFramed(Bytes& file);
// Whether a file image has the size, the magic and a matching last-word checksum.
bool FramedValid(const Bytes& file, std::size_t size, std::uint32_t magic);

// Reads at most maxBytes + 1 bytes of a file (so that a longer file is seen as such);
// nothing when it cannot be opened.
std::optional<Bytes> ReadFileBytes(const std::filesystem::path& path, std::size_t maxBytes);
// Creates or truncates the file and writes exactly these bytes; false on any failure,
// and for a symbolic link (which is never followed).
bool WriteFileBytes(const std::filesystem::path& path, const void* data, std::size_t size);
inline bool WriteFileBytes(const std::filesystem::path& path, const Bytes& bytes) {
    return WriteFileBytes(path, bytes.data(), bytes.size());
}
inline bool WriteFileText(const std::filesystem::path& path, std::string_view text) {
    return WriteFileBytes(path, text.data(), text.size());
}

// Reads a framed file: the bytes when size, magic and checksum match, else nothing.
std::optional<Bytes> ReadFramed(const std::filesystem::path& path, std::size_t size, std::uint32_t magic);

// Writes the same bytes to name and to name + "2" (the twin the recorder falls back to).
// True only when both were written.
bool WriteTwin(const std::filesystem::path& path, const Bytes& bytes);
std::filesystem::path TwinPath(const std::filesystem::path& path);

// Copies text into a zero-padded field of `width` bytes, cut to at most `maxBytes`.
void PutText(std::uint8_t* field, std::size_t width, std::string_view text, std::size_t maxBytes);
// The text of a zero-padded field up to its first zero byte.
std::string GetText(const std::uint8_t* field, std::size_t width);

}  // namespace vembra::recorder
