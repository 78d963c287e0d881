/*
 * Reads and rewrites an initialisation-format text file line by line. ParseLine sorts each trimmed
 * line into blank, section header, key=value pair or other, and ForEachLine hands every line with
 * its byte range to a visitor that can stop the walk. Read and ReadSection load the whole file
 * through Load on each call and track whether the walk is before, inside or past the section.
 * Write walks the file to find the key's line or the place after its section's last non-blank
 * line, edits the text in memory and passes it to ReplaceFileAtomically.
 */
#include "app/IniFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <fstream>
#include <system_error>

namespace vembra {
namespace {

// Line feeds are not blanks because ForEachLine has already cut at them; '\r' is a blank, so the
// tail of a CRLF line is trimmed away.
constexpr std::string_view kBlanks = " \t\r\f\v";

std::string_view Trim(std::string_view s) {
    const auto first = s.find_first_not_of(kBlanks);
    if (first == std::string_view::npos) return {};
    const auto last = s.find_last_not_of(kBlanks);
    return s.substr(first, last - first + 1);
}

// Quotes are removed only when both ends carry one, and only one pair: a lone '"' (size 1) stays
// as it is.
std::string_view Unquote(std::string_view v) {
    if (v.size() >= 2 && v.front() == '"' && v.back() == '"') return v.substr(1, v.size() - 2);
    return v;
}

enum class LineKind { Blank, Section, Pair, Other };

struct ParsedLine {
    LineKind kind = LineKind::Blank;
    std::string_view name;   // section or key name
    std::string_view value;  // value of a pair
};

ParsedLine ParseLine(std::string_view raw) {
    const std::string_view line = Trim(raw);
    if (line.empty()) return {};
    // A '[' line is a header even if it holds '='; its name runs to the first ']', or to the
    // line's end when there is none, so "[a]x" names section a.
    if (line.front() == '[') {
        const auto close = line.find(']');
        const auto inner = close == std::string_view::npos ? line.substr(1) : line.substr(1, close - 1);
        return {LineKind::Section, Trim(inner), {}};
    }
    if (line.front() == ';') return {LineKind::Other, {}, {}};
    const auto eq = line.find('=');
    if (eq == std::string_view::npos) return {LineKind::Other, {}, {}};
    // Key and value are trimmed separately, so 'k = "v" ' gives key k and value v; a line starting
    // with '=' gives a pair with an empty key.
    return {LineKind::Pair, Trim(line.substr(0, eq)), Unquote(Trim(line.substr(eq + 1)))};
}

// Calls visit(lineStart, lineEnd, parsed) for each line of text; lines end at "\n".
template <typename Visit>
void ForEachLine(std::string_view text, Visit&& visit) {
    std::size_t pos = 0;
    while (pos < text.size()) {
        auto nl = text.find('\n', pos);
        // end includes the '\n', so consecutive ranges cover the text with no gap, while content
        // leaves it out; a last line without a break ends at text.size().
        const std::size_t end = nl == std::string_view::npos ? text.size() : nl + 1;
        const std::string_view content =
            text.substr(pos, (nl == std::string_view::npos ? text.size() : nl) - pos);
        if (!visit(pos, end, ParseLine(content))) return;
        pos = end;
    }
}

// A key starting with '[' or ';' would read back as a header or a comment, and '=' or a line break
// would split the written line.
bool ValidKey(std::string_view key) {
    const auto k = Trim(key);
    return !k.empty() && k.front() != '[' && k.front() != ';' &&
           k.find_first_of("=\r\n") == std::string_view::npos;
}

// ']' would close the header early and a line break would split it; an empty section name passes.
bool ValidSection(std::string_view section) {
    return section.find_first_of("]\r\n") == std::string_view::npos;
}

std::string OneLine(std::string_view value) {
    std::string out(value);
    for (char& c : out)
        if (c == '\r' || c == '\n') c = ' ';
    return out;
}

// Writes data to a temporary file beside target, flushes it to disk and renames it over
// target, keeping the permission bits of an existing target.
bool ReplaceFileAtomically(const std::filesystem::path& target, std::string_view data) {
    std::error_code ec;
    const auto folder = target.parent_path();
    if (!folder.empty()) std::filesystem::create_directories(folder, ec);
    std::string tmpl =
        (folder.empty() ? std::string(".") : folder.string()) + "/." + target.filename().string() + ".XXXXXX";
    // mkstemp fills in the XXXXXX in tmpl and opens the file; creating it in the target's folder
    // keeps the rename within one file system.
    const int fd = ::mkstemp(tmpl.data());
    if (fd < 0) return false;
    struct stat st {};
    // mkstemp creates the file with owner-only permissions, so the target's bits, or 0644 for a
    // new file, are set before the rename makes it visible.
    const mode_t mode = ::stat(target.c_str(), &st) == 0 ? (st.st_mode & 07777) : 0644;
    bool ok = ::fchmod(fd, mode) == 0;
    std::size_t done = 0;
    while (ok && done < data.size()) {
        const ssize_t n = ::write(fd, data.data() + done, data.size() - done);
        // A write interrupted by a signal is retried; a write of zero bytes ends the loop as a
        // failure instead of spinning.
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0)
            ok = false;
        else
            done += static_cast<std::size_t>(n);
    }
    ok = ok && ::fsync(fd) == 0;
    // close is evaluated before ok, so the descriptor is closed on every path, including after a
    // failed write or fsync.
    ok = (::close(fd) == 0) && ok;
    ok = ok && ::rename(tmpl.c_str(), target.c_str()) == 0;
    if (!ok) ::unlink(tmpl.c_str());
    return ok;
}

}  // namespace

bool IniNamesEqual(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        // Only A-Z are folded; bytes of 0x80 and above must match exactly.
        auto lower = [](unsigned char c) { return (c >= 'A' && c <= 'Z') ? c + ('a' - 'A') : c; };
        if (lower(static_cast<unsigned char>(a[i])) != lower(static_cast<unsigned char>(b[i]))) return false;
    }
    return true;
}

std::string CutToChars(std::string_view text, std::size_t maxChars) {
    std::size_t chars = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        // Continuation bytes have the form 10xxxxxx; every other byte starts a code point.
        // Example: "hé!" with maxChars 2 counts h and é's lead byte, skips é's second byte and at
        // '!' returns the three bytes of "hé".
        const bool continuation = (static_cast<unsigned char>(text[i]) & 0xC0) == 0x80;
        if (!continuation) {
            if (chars == maxChars) return std::string(text.substr(0, i));
            ++chars;
        }
    }
    return std::string(text);
}

std::optional<std::string> CIniFile::Load() const {
    std::error_code ec;
    const auto size = std::filesystem::file_size(m_path, ec);
    if (ec || size > kIniMaxFileBytes) return std::nullopt;
    std::ifstream in(m_path, std::ios::binary);
    if (!in) return std::nullopt;
    std::string data(static_cast<std::size_t>(size), '\0');
    in.read(data.data(), static_cast<std::streamsize>(data.size()));
    // gcount shrinks the buffer if the file got shorter between file_size and read; an empty file
    // gives an empty string, not nothing.
    data.resize(static_cast<std::size_t>(in.gcount()));
    return data;
}

std::optional<std::string> CIniFile::Read(std::string_view section, std::string_view key) const {
    const auto text = Load();
    if (!text) return std::nullopt;
    std::optional<std::string> found;
    // The walk stops once state 2 is reached, so a later section with the same name is never read
    // and the first matching key wins.
    int sectionState = 0;  // 0 before the section, 1 inside it, 2 past it
    ForEachLine(*text, [&](std::size_t, std::size_t, const ParsedLine& line) {
        if (line.kind == LineKind::Section) {
            if (sectionState == 1)
                sectionState = 2;
            else if (sectionState == 0 && IniNamesEqual(line.name, section))
                sectionState = 1;
        } else if (sectionState == 1 && line.kind == LineKind::Pair && IniNamesEqual(line.name, key)) {
            found = CutToChars(line.value, kIniMaxValueChars);
            return false;
        }
        return sectionState != 2;
    });
    return found;
}

std::vector<std::pair<std::string, std::string>> CIniFile::ReadSection(std::string_view section) const {
    std::vector<std::pair<std::string, std::string>> pairs;
    const auto text = Load();
    if (!text) return pairs;
    int sectionState = 0;
    ForEachLine(*text, [&](std::size_t, std::size_t, const ParsedLine& line) {
        if (line.kind == LineKind::Section) {
            if (sectionState == 1)
                sectionState = 2;
            else if (sectionState == 0 && IniNamesEqual(line.name, section))
                sectionState = 1;
        } else if (sectionState == 1 && line.kind == LineKind::Pair) {
            // Here duplicate keys are all returned, in file order.
            pairs.emplace_back(std::string(line.name), CutToChars(line.value, kIniMaxValueChars));
        }
        return sectionState != 2;
    });
    return pairs;
}

bool CIniFile::Write(std::string_view section, std::string_view key, std::string_view value) {
    if (!ValidKey(key) || !ValidSection(section)) return false;
    std::string text;
    std::error_code ec;
    if (std::filesystem::exists(m_path, ec)) {
        auto loaded = Load();
        if (!loaded) return false;  // unreadable or oversized: never replace what we cannot read
        text = std::move(*loaded);
    }
    // One CRLF anywhere in the file makes the written line end in CRLF.
    const std::string eol = text.find("\r\n") != std::string::npos ? "\r\n" : "\n";
    const std::string newLine = std::string(Trim(key)) + "=" + OneLine(value) + eol;

    // Where the key's line is, or where a new key line goes (after the section's last
    // non-blank line).
    bool inSection = false, sectionSeen = false, done = false;
    std::size_t replaceBegin = 0, replaceEnd = 0, insertAt = std::string::npos;
    std::string existingKey;  // a replaced key keeps the spelling the file gave it
    ForEachLine(text, [&](std::size_t begin, std::size_t end, const ParsedLine& line) {
        if (line.kind == LineKind::Section) {
            // The next header ends the section; a repeated header of the same section is ignored
            // because sectionSeen is already set.
            if (inSection) return false;
            if (!sectionSeen && IniNamesEqual(line.name, section)) {
                inSection = sectionSeen = true;
                // insertAt starts right after the header, so a key added to a section with no
                // lines goes directly below it.
                insertAt = end;
            }
        } else if (inSection) {
            if (line.kind == LineKind::Pair && IniNamesEqual(line.name, key)) {
                replaceBegin = begin;
                replaceEnd = end;
                existingKey = line.name;
                done = true;
                return false;
            }
            // Comment lines move insertAt too but blank lines do not, so "[a]\nx=1\n\n[b]\n" with
            // key y becomes "[a]\nx=1\ny=...\n\n[b]\n", the blank line staying before [b].
            if (line.kind != LineKind::Blank) insertAt = end;
        }
        return true;
    });

    auto endWithNewline = [&](std::string& s, std::size_t at) {
        // A last line without its line break gets one before anything follows it.
        if (at > 0 && at == s.size() && s.back() != '\n') {
            s += eol;
            return s.size();
        }
        return at;
    };
    if (done) {
        // replaceEnd includes the old line's break and the new line brings its own eol, so the
        // rest of the file is unchanged.
        std::string keep = text.substr(replaceEnd);
        text.resize(replaceBegin);
        text += existingKey + "=" + OneLine(value) + eol + keep;
    } else if (sectionSeen) {
        // Needed when the section ends the file on a line without a break: insertAt is then
        // text.size().
        insertAt = endWithNewline(text, insertAt);
        text.insert(insertAt, newLine);
    } else {
        endWithNewline(text, text.size());
        // A blank line separates the appended section from the existing text.
        if (!text.empty()) text += eol;
        text += "[" + std::string(section) + "]" + eol + newLine;
    }
    return ReplaceFileAtomically(m_path, text);
}

}  // namespace vembra
