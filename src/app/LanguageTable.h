#pragma once
// The fixed table of interface languages. The row index is the language number used
// everywhere (settings, chooser, "current language").

#include <array>
#include <string_view>

namespace vembra {

struct LanguageRow {
    int id;
    std::string_view code;  // also the language file's name without ".ini"
    std::string_view englishName;
    std::string_view nativeName;  // UTF-8
    std::string_view shortName;   // 8-bit short name
};

inline constexpr int kLanguageCount = 41;  // rows 0-40; row 41 is the empty end row
inline constexpr int kEndLanguageRow = kLanguageCount;
inline constexpr int kEnglishRow = 0;
// The chooser leaves this language out.
inline constexpr int kChooserHiddenLanguageId = 29;

// Rows 0-40 and the empty end row 41.
const std::array<LanguageRow, kLanguageCount + 1>& LanguageTable();

// Row index of the language whose code equals code exactly, or -1.
int FindLanguageRow(std::string_view code);

// Code of a row, or "" for the end row and rows out of range.
std::string_view LanguageCode(int row);

}  // namespace vembra
