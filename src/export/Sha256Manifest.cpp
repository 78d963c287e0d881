#include "export/Sha256Manifest.h"

#include <openssl/evp.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>

namespace vembra {

namespace fs = std::filesystem;

namespace {
constexpr const char* kManifestName = "SHA256SUMS";
constexpr std::size_t kReadBytes = 1u << 20;
}  // namespace

std::optional<std::string> Sha256OfFile(const std::string& path) {
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> f(std::fopen(path.c_str(), "rb"), std::fclose);
    if (!f) return std::nullopt;
    std::unique_ptr<EVP_MD_CTX, void (*)(EVP_MD_CTX*)> ctx(EVP_MD_CTX_new(), EVP_MD_CTX_free);
    if (!ctx || EVP_DigestInit_ex(ctx.get(), EVP_sha256(), nullptr) != 1) return std::nullopt;
    std::vector<unsigned char> buffer(kReadBytes);
    for (;;) {
        const std::size_t n = std::fread(buffer.data(), 1, buffer.size(), f.get());
        if (n > 0 && EVP_DigestUpdate(ctx.get(), buffer.data(), n) != 1) return std::nullopt;
        if (n < buffer.size()) {
            if (std::ferror(f.get())) return std::nullopt;
            break;
        }
    }
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (EVP_DigestFinal_ex(ctx.get(), digest, &length) != 1) return std::nullopt;
    static constexpr char kHex[] = "0123456789abcdef";
    std::string hex;
    for (unsigned int i = 0; i < length; ++i) {
        hex += kHex[digest[i] >> 4];
        hex += kHex[digest[i] & 15];
    }
    return hex;
}

bool UpdateSha256Manifest(const std::vector<std::string>& files, std::string* error) {
    auto fail = [error](const std::string& why) {
        if (error != nullptr) *error = why;
        return false;
    };
    if (files.empty()) return true;
    const fs::path folder = fs::path(files.front()).parent_path();
    const fs::path manifest = folder / kManifestName;
    // Existing lines, by file name, in their order.
    std::vector<std::string> order;
    std::map<std::string, std::string> lines;
    if (std::ifstream in(manifest); in) {
        std::string line;
        while (std::getline(in, line)) {
            if (line.size() < 67 || line[64] != ' ') continue;
            const std::string name = line.substr(66);
            if (lines.emplace(name, line).second) order.push_back(name);
        }
    }
    for (const std::string& file : files) {
        const auto hash = Sha256OfFile(file);
        if (!hash) return fail("cannot read " + file + " to hash it");
        const std::string name = fs::path(file).filename().string();
        if (lines.find(name) == lines.end()) order.push_back(name);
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
