#pragma once
// Access to one initialisation-format text file with the semantics of the classic
// profile functions: "[section]" headers, "key=value" lines, section and key names
// compared without regard to (ASCII) case, the first matching section and key win,
// lines without "=" and lines starting with ";" are ignored.
//
// Nothing is cached: every read parses the file as it is on disk now, so a value
// written anywhere is seen by the next read anywhere. Writes rewrite the whole file
// through a temporary file and a rename, so a crash never leaves half a file.

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace vembra {

// Values are read into a 260-character buffer that holds the terminating zero, so at
// most 259 characters (Unicode code points of the UTF-8 text) come back.
inline constexpr std::size_t kIniValueBufferChars = 260;
inline constexpr std::size_t kIniMaxValueChars = kIniValueBufferChars - 1;

// A settings or language file larger than this is treated as unreadable: reads give
// their defaults and writes are refused, so a runaway file can neither hang the player
// nor be truncated by a rewrite.
inline constexpr std::uintmax_t kIniMaxFileBytes = 16u * 1024u * 1024u;

class CIniFile {
public:
    explicit CIniFile(std::filesystem::path path) : m_path(std::move(path)) {}

    const std::filesystem::path& Path() const { return m_path; }

    // The stored value (trimmed, one pair of enclosing double quotes removed, cut to
    // kIniMaxValueChars), or nothing when the file, section or key is missing.
    std::optional<std::string> Read(std::string_view section, std::string_view key) const;

    // All "key=value" pairs of the first matching section, in file order, values cut as by Read.
    std::vector<std::pair<std::string, std::string>> ReadSection(std::string_view section) const;

    // Replaces the key's value in place, or appends the key to its section, or appends
    // the section. Creates the file and its folder when missing. Line breaks in the value
    // are replaced by spaces; a key that is empty or holds "=", "[" at its start or a
    // line break is refused. Returns false when nothing was written.
    bool Write(std::string_view section, std::string_view key, std::string_view value);

private:
    std::optional<std::string> Load() const;

    std::filesystem::path m_path;
};

// Case-insensitive ASCII comparison as used for section and key names.
bool IniNamesEqual(std::string_view a, std::string_view b);

// Cuts UTF-8 text to at most maxChars code points, never inside a code point.
std::string CutToChars(std::string_view text, std::size_t maxChars);

}  // namespace vembra
