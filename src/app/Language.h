#pragma once
// The language lookup: every text the user sees is written in English in the program and
// passed through Translate, which finds its translation in "Language/<code>.ini", section
// "Language String", key = the English text. The current and selected language live in
// the settings store; this object knows which language files exist.

#include <array>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "app/LanguageTable.h"
#include "app/SettingsStore.h"

namespace vembra {

struct LanguageChoice {
    int row;
    std::string_view nativeName;
};

class CLanguages {
public:
    CLanguages(CSettingsStore& store, std::filesystem::path languageFolder);

    // The process-wide lookup over CSettingsStore::Instance() and LanguageFolder().
    static CLanguages& Instance();

    // Chooses the current language from "Language File" (or the system's interface
    // language) and marks the rows whose file exists. Call once at start.
    void LoadLanguages();

    std::string Translate(std::string_view text) const;

    bool IsAvailable(int row) const;
    // Row 0 and every available row except the hidden one, in table order.
    std::vector<LanguageChoice> ChooserEntries() const;

    const std::filesystem::path& Folder() const { return m_folder; }
    std::filesystem::path FileOf(int row) const;

private:
    CSettingsStore& m_store;
    std::filesystem::path m_folder;
    std::array<bool, kLanguageCount + 1> m_available{};
};

// "Language" beside the executable, else the installed data folder.
std::filesystem::path LanguageFolder(const std::string& programFolder);

// Shorthand for CLanguages::Instance().Translate(text).
std::string Translate(std::string_view text);

inline constexpr std::string_view kLanguageStringSection = "Language String";

}  // namespace vembra
