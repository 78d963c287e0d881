/*
 * Hashes files with CSha256 in 1 MiB reads and keeps a sha256sum-style list per folder.
 * UpdateSha256Manifest reads the existing list, replaces or appends the lines of the given files,
 * writes the whole list to a ".part" file and renames it over the old one.
 */
#include "export/Sha256Manifest.h"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>

#include "export/Sha256.h"

namespace vembra {

namespace fs = std::filesystem;

namespace {
constexpr const char* kManifestName = "SHA256SUMS";
constexpr std::size_t kReadBytes = 1u << 20;
}  // namespace

std::optional<std::string> Sha256OfFile(const std::string& path) {
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> f(std::fopen(path.c_str(), "rb"), std::fclose);
    if (!f) return std::nullopt;
    CSha256 sha;
    std::vector<std::uint8_t> buffer(kReadBytes);
    for (;;) {
        const std::size_t n = std::fread(buffer.data(), 1, buffer.size(), f.get());
        sha.Update(buffer.data(), n);
        // A short read ends the loop, and ferror tells a read error from end of file; an empty
        // file hashes zero bytes.
        if (n < buffer.size()) {
            if (std::ferror(f.get())) return std::nullopt;
            break;
        }
    }
    std::string hex = sha.Hex();
    if (hex.empty()) return std::nullopt;
    return hex;
}

bool UpdateSha256Manifest(const std::vector<std::string>& files, std::string* error) {
    auto fail = [error](const std::string& why) {
        if (error != nullptr) *error = why;
        return false;
    };
    if (files.empty()) return true;
    // The folder comes from the first file alone, and lines are keyed by file name only.
    const fs::path folder = fs::path(files.front()).parent_path();
    const fs::path manifest = folder / kManifestName;
    // Existing lines, by file name, in their order.
    std::vector<std::string> order;
    std::map<std::string, std::string> lines;
    if (std::ifstream in(manifest); in) {
        std::string line;
        while (std::getline(in, line)) {
            // Only lines of a 64-character hash, a space at index 64 and a name from index 66 on
            // are kept. For example, 64 hex digits, two spaces and "a.avi" give the name "a.avi";
            // any other line is lost when the list is rewritten.
            if (line.size() < 67 || line[64] != ' ') continue;
            const std::string name = line.substr(66);
            // When a name appears twice, the first line for it wins.
            if (lines.emplace(name, line).second) order.push_back(name);
        }
    }
    for (const std::string& file : files) {
        const auto hash = Sha256OfFile(file);
        if (!hash) return fail("cannot read " + file + " to hash it");
        const std::string name = fs::path(file).filename().string();
        if (lines.find(name) == lines.end()) order.push_back(name);
        // The hash, two spaces and the name, as sha256sum writes them.
        lines[name] = *hash + "  " + name;
    }
    const fs::path temporary = folder / (std::string(kManifestName) + ".part");
    {
        std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
        for (const std::string& name : order) out << lines[name] << '\n';
        out.flush();
        if (!out) {
            std::error_code ec;
            fs::remove(temporary, ec);
            return fail("cannot write " + manifest.string());
        }
    }
    std::error_code ec;
    fs::rename(temporary, manifest, ec);
    if (ec) return fail("cannot write " + manifest.string() + ": " + ec.message());
    return true;
}

}  // namespace vembra
