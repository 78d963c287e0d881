#pragma once
// Source addresses and their kinds: one text names everything the player can play, a file
// path or a scheme-prefixed address such as "car2://1". The kind decides the medium layout,
// whether the engine plays it and which backups it allows. Comparisons are case-sensitive.

#include <string>
#include <string_view>

namespace vembra {

enum SourceKind : int {
    kSourceNone = 0,  // empty, or a scheme that is not listed
    kSourceFile = 1,  // a path with none of the extensions below
    kSourceAvi = 2,
    kSourceUdp = 3,
    kSourceHttp = 4,
    kSourceStream = 5,
    kSourceMcast = 6,
    kSourceRmtp = 7,
    kSourceMjpgScheme = 8,
    kSourceMjpgFile = 9,
    kSourceRec = 10,
    kSourceCard = 11,        // "car2://N": recorder card, raw disk
    kSourceBackup = 12,      // ".sd"
    kSourceStreamFile = 13,  // ".ts"
    kSourceIndexFile = 14,   // ".idx" with its part files
};

struct SourceAddress {
    std::string address;  // trimmed
    int kind = kSourceNone;
    std::string host;  // for "://" addresses: up to ':' before any '/', else '/', at most 259 chars
    // For kind 11: the host's first character minus '0' (outside 0-9 when not a digit); else -1.
    int drive = -1;
    // Read through the salvage load (damaged header or index): never set by classifying,
    // only by a caller that asks for it explicitly.
    bool salvage = false;
};

// Removes leading and trailing white space and classifies the address.
SourceAddress ClassifySource(std::string_view address);
bool IsPlayableKind(int kind);
// Backup of a time range accepts 11, 12 and 13; backup of selected entries 11 and 12.
bool AllowsRangeBackup(int kind);
bool AllowsEntryBackup(int kind);

}  // namespace vembra
