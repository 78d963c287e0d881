/*
 * Classifies a trimmed address text into a source kind. Texts without "://" go by their file
 * extension, and others go by the scheme before "://". For scheme addresses, a host is cut from
 * the remainder. Ranges of kind numbers then decide what may be played or backed up.
 */
#include "storage/SourceAddress.h"

namespace vembra {

namespace {

bool EndsWith(std::string_view s, std::string_view tail) {
    return s.size() >= tail.size() && s.substr(s.size() - tail.size()) == tail;
}

bool IsSpace(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f';
}

constexpr std::size_t kMaxHostLength = 259;

}  // namespace

SourceAddress ClassifySource(std::string_view text) {
    while (!text.empty() && IsSpace(text.front())) text.remove_prefix(1);
    while (!text.empty() && IsSpace(text.back())) text.remove_suffix(1);
    SourceAddress out;
    out.address = std::string(text);
    const std::size_t sep = text.find("://");
    // Without a scheme the extension decides: "a.sd" is Backup, an empty text is None, and
    // anything unmatched is a plain file.
    if (sep == std::string_view::npos) {
        if (EndsWith(text, ".avi"))
            out.kind = kSourceAvi;
        else if (EndsWith(text, ".mjpg"))
            out.kind = kSourceMjpgFile;
        else if (EndsWith(text, ".rec"))
            out.kind = kSourceRec;
        else if (text.empty())
            out.kind = kSourceNone;
        else if (EndsWith(text, ".sd"))
            out.kind = kSourceBackup;
        else if (EndsWith(text, ".ts"))
            out.kind = kSourceStreamFile;
        else if (EndsWith(text, ".idx"))
            out.kind = kSourceIndexFile;
        else
            out.kind = kSourceFile;
        return out;
    }
    const std::string_view scheme = text.substr(0, sep);
    // An unlisted scheme gives None, but its host is still extracted below.
    if (scheme == "http")
        out.kind = kSourceHttp;
    else if (scheme == "udp")
        out.kind = kSourceUdp;
    else if (scheme == "rmtp")
        out.kind = kSourceRmtp;
    else if (scheme == "mcast")
        out.kind = kSourceMcast;
    else if (scheme == "stream")
        out.kind = kSourceStream;
    else if (scheme == "mjpg")
        out.kind = kSourceMjpgScheme;
    else if (scheme == "car2")
        out.kind = kSourceCard;
    else
        out.kind = kSourceNone;

    std::string_view rest = text.substr(sep + 3);
    const std::size_t slash = rest.find('/');
    const std::size_t colon = rest.find(':');
    std::size_t end = rest.size();
    if (colon != std::string_view::npos && (slash == std::string_view::npos || colon < slash))
        end = colon;
    else if (slash != std::string_view::npos)
        end = slash;
    out.host = std::string(rest.substr(0, std::min(end, kMaxHostLength)));
    if (out.kind == kSourceCard) out.drive = out.host.empty() ? -1 : out.host[0] - '0';
    return out;
}

bool IsPlayableKind(int kind) {
    // These checks rely on the enum's numeric order 11 to 14, so renumbering the kinds changes
    // what they accept.
    return kind >= kSourceCard && kind <= kSourceIndexFile;
}
bool AllowsRangeBackup(int kind) {
    return kind >= kSourceCard && kind <= kSourceStreamFile;
}
bool AllowsEntryBackup(int kind) {
    return kind == kSourceCard || kind == kSourceBackup;
}

}  // namespace vembra
