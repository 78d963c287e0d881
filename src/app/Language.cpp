/*
 * Finds which language files exist, picks the current language at start and translates texts
 * through those files. LoadLanguages scans the folder once and records the current and selected
 * language in the settings store; Translate then reads the current row's file anew on each call
 * through CIniFile and falls back to the English text. ChooserEntries lists the rows the user may
 * pick.
 */
#include "app/Language.h"

#include <system_error>

#include "app/IniFile.h"

namespace vembra {

CLanguages::CLanguages(CSettingsStore& store, std::filesystem::path languageFolder)
    : m_store(store), m_folder(std::move(languageFolder)) {}

CLanguages& CLanguages::Instance() {
    // The folder is worked out once, from the program folder the settings store knows at first
    // use.
    static CLanguages languages(CSettingsStore::Instance(),
                                LanguageFolder(CSettingsStore::Instance().ProgramFolder()));
    return languages;
}

std::filesystem::path LanguageFolder(const std::string& programFolder) {
    const std::filesystem::path beside = std::filesystem::path(programFolder) / "Language";
    std::error_code ec;
    if (std::filesystem::is_directory(beside, ec)) return beside;
    return DataFolder(programFolder) / "Language";
}

void CLanguages::LoadLanguages() {
    std::string configured = m_store.Read(cfg::kLanguageFile);
    // Without a configured file the system's interface language code is used.
    if (configured.empty()) configured = UiLanguageFileCode(m_store.Environment());

    // A stored value past the end row is pulled back to it; IsAvailable refuses the end row, so
    // Translate then returns texts unchanged.
    if (m_store.CurrentLanguage() > kEndLanguageRow) m_store.SetCurrentLanguage(kEndLanguageRow);
    m_available.fill(false);

    std::error_code ec;
    for (std::filesystem::directory_iterator it(m_folder, ec), end; !ec && it != end; it.increment(ec)) {
        std::error_code typeEc;
        if (it->is_directory(typeEc)) continue;
        const std::string name = it->path().filename().string();
        // Only names ending in ".ini" are compared with the table, and the match is exact, so
        // "EN_US.ini" marks no row.
        if (name.size() < 4 || name.compare(name.size() - 4, 4, ".ini") != 0) continue;
        const auto& rows = LanguageTable();
        for (int row = 0; row < kLanguageCount; ++row) {
            const auto& r = rows[static_cast<std::size_t>(row)];
            if (std::string(r.code) + ".ini" != name) continue;  // exact, case-sensitive
            m_available[static_cast<std::size_t>(row)] = true;
            // The configured code is applied only while the current language is still row 0.
            if (m_store.CurrentLanguage() == 0 && r.code == configured) m_store.SetCurrentLanguage(row);
            break;
        }
    }
    m_store.SetSelectedLanguage(m_store.CurrentLanguage());
}

bool CLanguages::IsAvailable(int row) const {
    return row >= 0 && row <= kEndLanguageRow && m_available[static_cast<std::size_t>(row)];
}

std::filesystem::path CLanguages::FileOf(int row) const {
    return m_folder / (std::string(LanguageCode(row)) + ".ini");
}

std::string CLanguages::Translate(std::string_view text) const {
    const int row = m_store.CurrentLanguage();
    if (!IsAvailable(row) || text.empty()) return std::string(text);
    const auto found = CIniFile(FileOf(row)).Read(kLanguageStringSection, text);
    // An empty translation would blank a button or a message, so it counts as missing.
    return found && !found->empty() ? *found : std::string(text);
}

std::vector<LanguageChoice> CLanguages::ChooserEntries() const {
    std::vector<LanguageChoice> entries;
    const auto& rows = LanguageTable();
    for (int row = 0; row < kLanguageCount; ++row) {
        const auto& r = rows[static_cast<std::size_t>(row)];
        // Row 0 is listed even when its file is absent; the hidden language is matched by id, not
        // by row.
        if (row != 0 && (!IsAvailable(row) || r.id == kChooserHiddenLanguageId)) continue;
        entries.push_back({row, r.nativeName});
    }
    return entries;
}

std::string Translate(std::string_view text) {
    return CLanguages::Instance().Translate(text);
}

}  // namespace vembra
