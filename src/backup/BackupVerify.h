#pragma once
// Checking a raw backup file against the medium it was copied from: every chunk the file
// holds is read back and its SHA-256 compared with that of the same chunk read from the
// source. A chunk the copy skipped (a zero hole) is accepted only when the source chunk does
// not pass the trailer check either, so a copy that lost good data never counts as done.

#include <cstdint>
#include <string>

namespace vembra {

struct BackupCheck {
    bool ok = false;
    std::uint32_t entries = 0;  // index entries of the backup file
    std::uint64_t chunks = 0;   // chunks read back and matched
    std::uint64_t holes = 0;    // chunk positions skipped by the copy (invalid on the source too)
    std::string error;          // the first difference, one line
};

// backupFile: a ".sd" file; source: the address or path it was copied from ("car2://N", an
// image or another ".sd"). Reads both, writes nothing.
BackupCheck VerifyBackup(const std::string& backupFile, const std::string& source);

}  // namespace vembra
