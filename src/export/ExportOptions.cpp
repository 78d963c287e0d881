/*
 * Recognises AVI export paths by their last four characters, compared case-blind, so "clip.AVI"
 * counts and a path shorter than four characters never does.
 */
#include "export/ExportOptions.h"

#include <algorithm>
#include <cctype>

namespace vembra {

bool IsAviExportPath(const std::string& path) {
    if (path.size() < 4) return false;
    std::string ext = path.substr(path.size() - 4);
    std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return std::tolower(c); });
    return ext == ".avi";
}

}  // namespace vembra
