#pragma once
// What the benchmarks that run the command-line tool share: running it, reading numbers out of
// its JSON reports, and finding it.

#include <array>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace vembra::bench {

// Runs a command and returns what it printed.
inline std::string Capture(const std::string& cmd) {
    std::string out;
    if (FILE* p = popen(cmd.c_str(), "r")) {
        std::array<char, 4096> buf{};
        std::size_t n;
        while ((n = std::fread(buf.data(), 1, buf.size(), p)) > 0) out.append(buf.data(), n);
        pclose(p);
    }
    return out;
}

// Every number that follows "key": in a JSON text (the play report is flat enough).
inline std::vector<double> Numbers(const std::string& json, const std::string& key) {
    std::vector<double> v;
    const std::string tag = "\"" + key + "\":";
    for (std::size_t at = json.find(tag); at != std::string::npos; at = json.find(tag, at + 1)) {
        const char* p = json.c_str() + at + tag.size();
        char* end = nullptr;
        const double x = std::strtod(p, &end);
        if (end != p) v.push_back(x);
    }
    return v;
}

inline double First(const std::string& json, const std::string& key) {
    const auto v = Numbers(json, key);
    return v.empty() ? -1 : v.front();
}

// vembra2 beside this program (both are built into the same folder).
inline std::string Vembra2() {
    const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe");
    return (self.parent_path() / "vembra2").string();
}

}  // namespace vembra::bench
