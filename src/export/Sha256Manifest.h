#pragma once
// "SHA256SUMS" beside exported and backed-up files, in the format `sha256sum -c` checks,
// so that the files handed on can be shown to be unaltered.

#include <optional>
#include <string>
#include <vector>

namespace vembra {

// Lower-case hex SHA-256 of a file's bytes, or nothing when it cannot be read.
std::optional<std::string> Sha256OfFile(const std::string& path);

// Adds the files (all in one folder) to that folder's "SHA256SUMS": lines of other files
// are kept, lines of these files are replaced. The manifest is written to a temporary name
// and renamed, so a reader never sees half of it. False with a reason when a file could not
// be hashed or the manifest could not be written.
bool UpdateSha256Manifest(const std::vector<std::string>& files, std::string* error = nullptr);

}  // namespace vembra
