/*
 * Lists the whole-disk devices under a sysfs block directory with their size, model, removability
 * and bus. Attached image files are kept behind them, and both lists are numbered 0-9 in that
 * order. Every public call except the constructor and Instance takes the mutex. Lookups enumerate
 * on first use, while Refresh scans before locking and then swaps the result in. Renumbering after
 * each change gives numbers to the first ten entries and -1 to the rest, so a drive's number can
 * change when devices or images come and go.
 */
#include "storage/DriveTable.h"

#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <fstream>

namespace vembra {
namespace fs = std::filesystem;

namespace {

// Reads the first line of a sysfs attribute without trailing blanks; a file that cannot be opened
// gives an empty string.
std::string ReadLine(const fs::path& p) {
    std::ifstream in(p);
    std::string line;
    std::getline(in, line);
    while (!line.empty() && (line.back() == ' ' || line.back() == '\n' || line.back() == '\r'))
        line.pop_back();
    return line;
}

// A name counts as a drive unless it starts with one of these prefixes.
bool IsDriveName(const std::string& name) {
    for (const char* skip : {"loop", "ram", "zram", "dm-", "md", "sr", "fd", "nbd", "zd"})
        if (name.rfind(skip, 0) == 0) return false;
    return true;
}

// Resolves the sysfs link to the real device path and returns the first bus from the list that
// appears in it, checked in list order. A path with a "/host" component but none of those buses is
// "scsi".
std::string BusOf(const fs::path& entry) {
    std::error_code ec;
    const std::string real = fs::canonical(entry, ec).string();
    for (const char* bus : {"usb", "mmc", "nvme", "virtio", "ata"})
        if (real.find(std::string("/") + bus) != std::string::npos) return bus;
    if (real.find("/host") != std::string::npos) return "scsi";
    return "other";
}

}  // namespace

CDriveTable::CDriveTable(std::string sysBlockDir) : m_sysBlockDir(std::move(sysBlockDir)) {}

CDriveTable& CDriveTable::Instance() {
    static CDriveTable table;
    return table;
}

namespace {

std::vector<DriveInfo> Enumerate(const std::string& sysBlockDir) {
    std::vector<DriveInfo> found;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(sysBlockDir, ec)) {
        const std::string name = e.path().filename().string();
        if (!IsDriveName(name)) continue;
        DriveInfo d;
        d.path = "/dev/" + name;
        d.removable = ReadLine(e.path() / "removable") == "1";
        try {
            // The size attribute counts 512-byte sectors; missing or non-numeric text gives 0.
            d.size = std::stoull(ReadLine(e.path() / "size")) * 512;
        } catch (...) {
            d.size = 0;
        }
        d.model = ReadLine(e.path() / "device" / "model");
        d.bus = BusOf(e.path());
        found.push_back(std::move(d));
    }
    std::sort(found.begin(), found.end(),
              [](const DriveInfo& a, const DriveInfo& b) { return a.path < b.path; });
    return found;
}

}  // namespace

void CDriveTable::Refresh() {
    // Enumerating before taking the lock keeps slow sysfs reads from blocking other callers.
    std::vector<DriveInfo> found = Enumerate(m_sysBlockDir);
    std::lock_guard lock(m_lock);
    m_devices = std::move(found);
    m_enumerated = true;
    Renumber();
}

void CDriveTable::EnsureEnumerated() const {
    if (m_enumerated) return;
    m_devices = Enumerate(m_sysBlockDir);
    m_enumerated = true;
    Renumber();
}

void CDriveTable::Renumber() const {
    int n = 0;
    // Devices are numbered before images; once ten numbers are given out, every further entry gets
    // -1.
    for (auto& d : m_devices) d.number = n < kMaxDrives ? n++ : -1;
    for (auto& d : m_images) d.number = n < kMaxDrives ? n++ : -1;
}

int CDriveTable::Attach(const std::string& path) {
    std::error_code ec;
    // The path is made absolute and normalised so that different spellings of the same file
    // compare equal.
    const std::string abs = fs::absolute(path, ec).lexically_normal().string();
    std::lock_guard lock(m_lock);
    EnsureEnumerated();
    // A path already listed returns its current number, which may be -1 for a device beyond the
    // tenth.
    for (const auto& d : m_devices)
        if (d.path == abs) return d.number;
    for (const auto& d : m_images)
        if (d.path == abs) return d.number;
    DriveInfo d;
    d.path = abs;
    d.isImage = true;
    d.bus = "image";
    struct stat st {};
    // An image that stat cannot read keeps size 0 but is still attached.
    if (::stat(abs.c_str(), &st) == 0) d.size = static_cast<std::uint64_t>(st.st_size);
    m_images.push_back(d);
    Renumber();
    const int number = m_images.back().number;
    // A new image left without a number is removed again, so Attach returns -1 and the table keeps
    // its earlier contents.
    if (number < 0) m_images.pop_back();
    return number;
}

void CDriveTable::Detach(int number) {
    std::lock_guard lock(m_lock);
    // Only images are removed, all those with the given number. Renumbering then moves each later
    // image down one.
    std::erase_if(m_images, [number](const DriveInfo& d) { return d.number == number; });
    Renumber();
}

std::optional<DriveInfo> CDriveTable::Drive(int number) const {
    // Numbers outside 0-9 are rejected before locking.
    if (number < 0 || number >= kMaxDrives) return std::nullopt;
    std::lock_guard lock(m_lock);
    EnsureEnumerated();
    for (const auto& d : m_devices)
        if (d.number == number) return d;
    for (const auto& d : m_images)
        if (d.number == number) return d;
    return std::nullopt;
}

std::vector<DriveInfo> CDriveTable::Drives() const {
    std::lock_guard lock(m_lock);
    EnsureEnumerated();
    std::vector<DriveInfo> all = m_devices;
    all.insert(all.end(), m_images.begin(), m_images.end());
    // Entries left without a number are not reported.
    std::erase_if(all, [](const DriveInfo& d) { return d.number < 0; });
    return all;
}

}  // namespace vembra
