#pragma once
// The player's settings file "Config.ini": one process-wide store with typed reads that
// carry their default and writes that are seen by the very next read (no cache). It also
// carries the language state and the window size mode, written back when the player ends.
//
// Failures never surface: an unreadable file, section or key gives the caller's default,
// and a write that fails is dropped.

#include <atomic>
#include <filesystem>
#include <mutex>
#include <string>
#include <string_view>

#include "app/IniFile.h"
#include "app/SettingsKeys.h"
#include "app/SystemLocale.h"

namespace vembra {

class CSettingsStore {
public:
    // iniPath: the settings file; programFolder: the executable's folder, ending in "/".
    CSettingsStore(std::filesystem::path iniPath, std::string programFolder,
                   EnvLookup env = ProcessEnvironment());

    // The process-wide store, located by LocateConfigFile on first use.
    static CSettingsStore& Instance();

    int ReadInt(std::string_view section, std::string_view key, int def) const;
    void WriteInt(std::string_view section, std::string_view key, int value);
    // Stored "None" -> the system locale's code when it is a row of the language table,
    // else "en_US"; stored empty or missing -> def.
    std::string ReadString(std::string_view section, std::string_view key, std::string_view def) const;
    void WriteString(std::string_view section, std::string_view key, std::string_view text);

    int ReadConfigInt(std::string_view key, int def) const { return ReadInt(kSectionConfig, key, def); }
    void WriteConfigInt(std::string_view key, int value) { WriteInt(kSectionConfig, key, value); }
    std::string ReadConfigString(std::string_view key, std::string_view def) const {
        return ReadString(kSectionConfig, key, def);
    }
    void WriteConfigString(std::string_view key, std::string_view text) {
        WriteString(kSectionConfig, key, text);
    }
    int ReadDefaultInt(std::string_view key, int def) const { return ReadInt(kSectionDefault, key, def); }

    int ReadProfileInt(std::string_view key, int profile, int def) const;
    void WriteProfileInt(std::string_view key, int profile, int value);
    std::string ReadProfileString(std::string_view key, int profile, std::string_view def) const;
    void WriteProfileString(std::string_view key, int profile, std::string_view text);

    // Keys from the shared key table, with the table's default.
    int Read(const IntKey& k) const { return ReadInt(k.section, k.key, k.def); }
    void Write(const IntKey& k, int value) { WriteInt(k.section, k.key, value); }
    std::string Read(const StringKey& k) const { return ReadString(k.section, k.key, k.def); }
    void Write(const StringKey& k, std::string_view text) { WriteString(k.section, k.key, text); }

    // All pairs of one section (for tables such as "Provinces" of a language file).
    std::vector<std::pair<std::string, std::string>> ReadSection(std::string_view section) const;

    // Writes "UIMode" from the window size mode.
    void SaveUIMode();
    // Copies the selected language into the current one and writes its code as "Language File".
    void SaveLanguage();

    const std::string& ProgramFolder() const { return m_programFolder; }
    const std::filesystem::path& IniPath() const { return m_ini.Path(); }
    const EnvLookup& Environment() const { return m_env; }

    int CurrentLanguage() const { return m_currentLanguage; }
    void SetCurrentLanguage(int row) { m_currentLanguage = row; }
    int SelectedLanguage() const { return m_selectedLanguage; }
    void SetSelectedLanguage(int row) { m_selectedLanguage = row; }
    int UIMode() const { return m_uiMode; }
    void SetUIMode(int mode) { m_uiMode = mode; }

private:
    // Serialises writers: a read-modify-write of the file must not interleave with another.
    mutable std::mutex m_writeLock;
    CIniFile m_ini;
    std::string m_programFolder;
    EnvLookup m_env;
    std::atomic<int> m_currentLanguage{0};
    std::atomic<int> m_selectedLanguage{0};
    std::atomic<int> m_uiMode{0};
};

// The folder of the running executable, ending in "/".
std::string ExecutableFolder();

// The folder of the files the programs load at run time ("Language", the map page): found
// from the program's own folder as the install laid it out ("../share/vembra2" beside
// "bin"), so that an installed tree runs wherever it was unpacked; else the folder the build
// was configured to install into.
std::filesystem::path DataFolder(const std::string& programFolder);

// Where "Config.ini" lives: $VEMBRA2_CONFIG when set; else "Config.ini" in the program
// folder when it exists and is writable (a portable copy, e.g. on a card); else
// $XDG_CONFIG_HOME/vembra2/Config.ini (XDG_CONFIG_HOME defaulting to ~/.config).
std::filesystem::path LocateConfigFile(const std::string& programFolder, const EnvLookup& env);

// Parses the integer text of a settings value: optional blanks, optional sign, decimal
// digits (anything after them is ignored). Nothing when there are no digits or the
// number does not fit.
std::optional<int> ParseSettingsInt(std::string_view text);

}  // namespace vembra
