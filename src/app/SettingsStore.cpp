/*
 * Reads go to the ini file on every call with no cache: integers are parsed leniently and bad or
 * missing values fall back to the caller's default, while writes take a mutex and drop failures.
 * Instance() builds the one shared store lazily from the executable's folder and the process
 * environment. The free helpers find the executable folder, the data folder and the path of
 * Config.ini.
 */
#include "app/SettingsStore.h"

#include <unistd.h>

#include <charconv>
#include <climits>

#include "app/LanguageTable.h"

namespace vembra {

CSettingsStore::CSettingsStore(std::filesystem::path iniPath, std::string programFolder, EnvLookup env)
    : m_ini(std::move(iniPath)), m_programFolder(std::move(programFolder)), m_env(std::move(env)) {
    // Ensures a trailing slash so callers can append names directly, e.g. "/opt/v/bin" becomes
    // "/opt/v/bin/"; an empty folder stays empty.
    if (!m_programFolder.empty() && m_programFolder.back() != '/') m_programFolder += '/';
}

CSettingsStore& CSettingsStore::Instance() {
    // A function-local static is built once, on first call, and that initialisation is thread-safe
    // in C++11.
    static CSettingsStore store = [] {
        const std::string folder = ExecutableFolder();
        const EnvLookup env = ProcessEnvironment();
        return CSettingsStore(LocateConfigFile(folder, env), folder, env);
    }();
    return store;
}

std::optional<int> ParseSettingsInt(std::string_view text) {
    std::size_t i = text.find_first_not_of(" \t");
    if (i == std::string_view::npos) return std::nullopt;
    // Only '+' is skipped here; from_chars handles '-' itself, so "+-5" fails and gives nothing.
    if (text[i] == '+') ++i;
    long long value = 0;
    const char* begin = text.data() + i;
    const char* end = text.data() + text.size();
    // Parsing into long long lets the range check below reject values beyond int; text beyond long
    // long already fails with an error here.
    const auto [ptr, ec] = std::from_chars(begin, end, value);
    if (ec != std::errc() || ptr == begin) return std::nullopt;
    if (value < INT_MIN || value > INT_MAX) return std::nullopt;
    return static_cast<int>(value);
}

int CSettingsStore::ReadInt(std::string_view section, std::string_view key, int def) const {
    const auto text = m_ini.Read(section, key);
    if (!text) return def;
    // Text without digits also yields def rather than 0.
    return ParseSettingsInt(*text).value_or(def);
}

void CSettingsStore::WriteInt(std::string_view section, std::string_view key, int value) {
    WriteString(section, key, std::to_string(value));
}

std::string CSettingsStore::ReadString(std::string_view section, std::string_view key,
                                       std::string_view def) const {
    const std::string text = m_ini.Read(section, key).value_or(std::string());
    // "None" is tested before the empty check, so def never applies to it.
    if (text == "None") {
        const std::string locale = SystemLocaleCode(m_env);
        return FindLanguageRow(locale) >= 0 ? locale : std::string("en_US");
    }
    if (text.empty()) return std::string(def);
    return text;
}

void CSettingsStore::WriteString(std::string_view section, std::string_view key, std::string_view text) {
    // Only writers lock; reads go to the file without this lock.
    std::lock_guard lock(m_writeLock);
    (void)m_ini.Write(section, key, text);  // a failed write is dropped by design
}

int CSettingsStore::ReadProfileInt(std::string_view key, int profile, int def) const {
    return ReadInt(ProfileSection(profile), key, def);
}
void CSettingsStore::WriteProfileInt(std::string_view key, int profile, int value) {
    WriteInt(ProfileSection(profile), key, value);
}
std::string CSettingsStore::ReadProfileString(std::string_view key, int profile, std::string_view def) const {
    return ReadString(ProfileSection(profile), key, def);
}
void CSettingsStore::WriteProfileString(std::string_view key, int profile, std::string_view text) {
    WriteString(ProfileSection(profile), key, text);
}

std::vector<std::pair<std::string, std::string>> CSettingsStore::ReadSection(std::string_view section) const {
    return m_ini.ReadSection(section);
}

void CSettingsStore::SaveUIMode() {
    Write(cfg::kUIMode, m_uiMode);
}

void CSettingsStore::SaveLanguage() {
    // Uses load() because the member is atomic.
    if (m_selectedLanguage != m_currentLanguage) m_currentLanguage = m_selectedLanguage.load();
    Write(cfg::kLanguageFile, LanguageCode(m_currentLanguage));
}

std::string ExecutableFolder() {
    std::error_code ec;
    // Depends on Linux /proc; if the link cannot be read, it falls back to "./".
    const auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (ec) return "./";
    return exe.parent_path().string() + "/";
}

std::filesystem::path DataFolder(const std::string& programFolder) {
    std::error_code ec;
    const std::filesystem::path relative =
        (std::filesystem::path(programFolder) / VEMBRA_DATA_RELDIR).lexically_normal();
    if (std::filesystem::is_directory(relative, ec)) return relative;
    return VEMBRA_DATA_DIR;
}

std::filesystem::path LocateConfigFile(const std::string& programFolder, const EnvLookup& env) {
    if (const std::string forced = env("VEMBRA2_CONFIG"); !forced.empty()) return forced;
    const std::filesystem::path portable = std::filesystem::path(programFolder) / "Config.ini";
    // access() fails for a missing file too, so only an existing, writable portable file is
    // chosen.
    if (::access(portable.c_str(), W_OK) == 0) return portable;
    std::string base = env("XDG_CONFIG_HOME");
    // A relative XDG_CONFIG_HOME is ignored, e.g. "cfg" gives way to $HOME/.config.
    if (base.empty() || base.front() != '/') base = env("HOME") + "/.config";
    return std::filesystem::path(base) / "vembra2" / "Config.ini";
}

}  // namespace vembra
