/*
 * Finds the directory where a card's volume is mounted on Linux, starting from a block device node
 * or from an image file attached to a loop device. FindCardRoot identifies the node with stat,
 * while FindImageRoot finds the loop device through sysfs. Both then read /proc/self/mountinfo and
 * pass the text to FindMountPoint, which parses it with ParseMountinfo and Unescape. No state is
 * kept, so every lookup rereads the mount table.
 */
#include "recorder/CardRoot.h"

#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <cctype>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <vector>

namespace vembra::recorder {
namespace {

// mountinfo escapes blanks, tabs, newlines and backslashes as \ooo.
std::string Unescape(std::string_view s) {
    std::string out;
    for (std::size_t i = 0; i < s.size(); ++i) {
        // Only a backslash followed by three octal digits is decoded, e.g. \040 becomes a blank;
        // any other backslash is copied as it stands.
        if (s[i] == '\\' && i + 3 < s.size()) {
            const std::string oct(s.substr(i + 1, 3));
            if (oct.find_first_not_of("01234567") == std::string::npos) {
                out.push_back(static_cast<char>(std::stoi(oct, nullptr, 8)));
                i += 3;
                continue;
            }
        }
        out.push_back(s[i]);
    }
    return out;
}

struct MountLine {
    unsigned major = 0;
    unsigned minor = 0;
    std::string mountPoint;
    std::string source;
};

std::vector<MountLine> ParseMountinfo(std::string_view text) {
    std::vector<MountLine> lines;
    std::istringstream in{std::string(text)};
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream f(line);
        std::string id, parent, majmin, root, mountPoint;
        // A line with fewer than five leading fields, or whose third field is not major:minor, is
        // skipped rather than ending the parse.
        if (!(f >> id >> parent >> majmin >> root >> mountPoint)) continue;
        MountLine m;
        if (std::sscanf(majmin.c_str(), "%u:%u", &m.major, &m.minor) != 2) continue;
        m.mountPoint = Unescape(mountPoint);
        // After the optional fields comes " - fstype source options".
        const auto dash = line.find(" - ");
        if (dash != std::string::npos) {
            std::istringstream tail(line.substr(dash + 3));
            std::string fstype;
            tail >> fstype >> m.source;
            // Without the separator the source stays empty, so that line can then match only by
            // device number.
            m.source = Unescape(m.source);
        }
        lines.push_back(std::move(m));
    }
    return lines;
}

}  // namespace

std::optional<BlockDeviceId> IdentifyBlockDevice(const std::filesystem::path& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0 || !S_ISBLK(st.st_mode)) return std::nullopt;
    std::error_code ec;
    const auto real = std::filesystem::canonical(path, ec);
    // Resolving symlinks first names a node reached through a link by the node it points to, such
    // as sdb; if resolving fails, the given file name is used.
    return BlockDeviceId{::major(st.st_rdev), ::minor(st.st_rdev), (ec ? path : real).filename().string()};
}

std::optional<std::filesystem::path> FindMountPoint(const BlockDeviceId& device, std::string_view mountinfo) {
    const std::string& base = device.name;
    std::optional<std::filesystem::path> first;
    for (const MountLine& m : ParseMountinfo(mountinfo)) {
        bool match = m.major == device.major && m.minor == device.minor;
        // The name test runs only when the numbers differ and only for sources under /dev/, so a
        // partition such as sdb1, which has its own minor number, is still found from its disk
        // sdb.
        if (!match && !base.empty() && m.source.rfind("/dev/", 0) == 0) {
            const std::string name = std::filesystem::path(m.source).filename().string();
            // Partitions are named after their disk: sdb -> sdb1, mmcblk0 -> mmcblk0p1; a disk
            // whose name ends in a digit puts "p" between (loop3p1), so loop31 is another disk.
            const bool needsP = std::isdigit(static_cast<unsigned char>(base.back())) != 0;
            // With base mmcblk0, the name mmcblk0p1 passes here and below, because only p and
            // digits follow the prefix and it ends in a digit; mmcblk01 is skipped here because
            // its eighth character is not p.
            if (needsP && name.size() > base.size() && name[base.size()] != 'p') continue;
            match =
                name == base || (name.size() > base.size() && name.compare(0, base.size(), base) == 0 &&
                                 name.find_first_not_of("p0123456789", base.size()) == std::string::npos &&
                                 std::isdigit(static_cast<unsigned char>(name.back())));
        }
        if (!match) continue;
        std::error_code ec;
        // A lookup error counts as no car_set, so that mount is kept only as the fallback.
        if (std::filesystem::is_directory(std::filesystem::path(m.mountPoint) / "car_set", ec))
            return m.mountPoint;
        if (!first) first = m.mountPoint;
    }
    return first;
}

std::optional<std::filesystem::path> FindCardRoot(const std::filesystem::path& device) {
    const auto id = IdentifyBlockDevice(device);
    if (!id) return std::nullopt;
    std::ifstream in("/proc/self/mountinfo");
    std::stringstream text;
    text << in.rdbuf();
    return FindMountPoint(*id, text.str());
}

std::optional<BlockDeviceId> LoopDeviceOf(const std::filesystem::path& image,
                                          const std::filesystem::path& sysBlockDir) {
    namespace fs = std::filesystem;
    std::error_code ec;
    // Both this path and each backing_file are made weakly canonical, so relative or symlinked
    // image paths still compare equal.
    const fs::path wanted = fs::weakly_canonical(image, ec);
    if (ec) return std::nullopt;
    // The first loop device backed by the image wins; if the directory cannot be listed, the loop
    // does not run and nothing is returned.
    for (const auto& entry : fs::directory_iterator(sysBlockDir, ec)) {
        const std::string name = entry.path().filename().string();
        if (name.rfind("loop", 0) != 0) continue;
        std::ifstream backing(entry.path() / "loop" / "backing_file");
        std::string file;
        if (!std::getline(backing, file) || file.empty()) continue;
        std::error_code ec2;
        if (fs::weakly_canonical(file, ec2) != wanted || ec2) continue;
        std::ifstream dev(entry.path() / "dev");
        BlockDeviceId id;
        char colon = 0;
        // The dev file holds major:minor, e.g. 7:3; anything else skips this entry.
        if (!(dev >> id.major >> colon >> id.minor) || colon != ':') continue;
        id.name = name;
        return id;
    }
    return std::nullopt;
}

std::optional<std::filesystem::path> FindImageRoot(const std::filesystem::path& image) {
    const auto loop = LoopDeviceOf(image);
    if (!loop) return std::nullopt;
    std::ifstream in("/proc/self/mountinfo");
    std::stringstream text;
    text << in.rdbuf();
    // Loop names end in a digit, so FindMountPoint accepts only the device itself or partitions
    // named loopNpM.
    return FindMountPoint(*loop, text.str());
}

std::string SafeFolderName(std::string_view text) {
    std::string out;
    for (char c : text) {
        const auto u = static_cast<unsigned char>(c);
        // Example: "..a:b. " becomes "a_b": the colon is replaced here, then the leading dots and
        // the trailing dot and blank are dropped.
        if (u < 0x20 || u == 0x7F || std::string_view("/\\:*?\"<>|").find(c) != std::string_view::npos) {
            out.push_back('_');
        } else {
            out.push_back(c);
        }
    }
    while (!out.empty() && out.front() == '.') out.erase(out.begin());
    while (!out.empty() && (out.back() == '.' || out.back() == ' ')) out.pop_back();
    if (out.size() > 64) out.resize(64);
    if (out.empty()) out = "_";
    return out;
}

bool PathInside(const std::filesystem::path& folder, const std::filesystem::path& path) {
    const auto f = folder.lexically_normal();
    const auto p = path.lexically_normal();
    const auto rel = p.lexically_relative(f);
    // rel is empty when no relative path can be formed. The folder itself gives "." and counts as
    // inside; /a and /a/b/../../c give ../c and do not.
    return !rel.empty() && *rel.begin() != "..";
}

}  // namespace vembra::recorder
