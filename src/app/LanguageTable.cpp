/*
 * Holds the fixed table of interface languages as one constexpr array returned by reference, with
 * lookups from code to row and from row to code. Each row gives an id, the code that names its
 * language file, and English, native and short names. The final all-empty row marks the end, and
 * both lookups stop before it.
 */
#include "app/LanguageTable.h"

namespace vembra {

const std::array<LanguageRow, kLanguageCount + 1>& LanguageTable() {
    // Row index and id differ: the entry at row 0 has id 1, so a stored language number is a row
    // index and must never be taken for an id.
    static constexpr std::array<LanguageRow, kLanguageCount + 1> kRows{{
        {1, "en_US", "English", "English", "English"},
        {2, "zh_CN", "Chinese (P.R.C.)", "简体中文", "Chinese"},
        {3, "ar_AE", "Arabic (UAE)", "العربية", "Arabic"},
        {4, "ba_BA", "Basque", "Euskal", "Basque"},
        {5, "bg_BG", "Bulgarian", "Български", "Bulgarian"},
        {6, "ca_ES", "Catalan", "Català", "Catalan"},
        {7, "cz_CZ", "Czech", "Česky", "Czech"},
        {8, "da_DK", "Danish", "Dansk", "Danish"},
        {9, "de_DE", "German (Germany)", "Deutsch", "German"},
        {10, "el_GR", "Greek", "Ελληνικά", "Greek"},
        {11, "es_ES", "Spanish (Castilian)", "Español Genérico", "Spanish"},
        {12, "es_AS", "Asturian", "asturianu", "Asturian"},
        {13, "et_EE", "Estonian", "eesti keel", "Estonian"},
        {14, "fi_FI", "Finnish", "Suomi", "Finnish"},
        {15, "fr_FR", "French (France)", "le français", "French"},
        {16, "fr_BR", "French (Breton)", "Brezhoneg", "Breton"},
        {17, "gl_ES", "Galician", "galego", "Galician"},
        {18, "he_IL", "Hebrew", "עִבְרִית Ivrit", "Hebrew"},
        {19, "hu_HU", "Hungarian", "magyar", "Hungarian"},
        {20, "it_IT", "Italian (Italy)", "Italiano", "Italian"},
        {21, "jp_JP", "Japanese", "日本語", "Japanese"},
        {22, "ko_KR", "Korean", "한국어", "Korean"},
        {23, "lt_LT", "Lithuanian", "lietuvių kalba", "Lithuanian"},
        {24, "lv_LV", "Latvian", "latviešu valoda", "Latvian"},
        {25, "mt_MT", "Maltese", "Lingwa malta", "Maltese"},
        {26, "nb_NO", "Norwegian (Bokmal)", "bokmål", "Norwegian"},
        {27, "nn_NO", "Norwegian (Nynorsk)", "nynorsk", "Nynorsk"},
        {28, "nl_NL", "Dutch (Netherlands)", "Nederlands", "Dutch"},
        {29, "pl_PL", "Polish", "język polski", "Polish"},
        {30, "pt_BR", "Portuguese (Brazil)", "Português-Brasil", "Portuguese"},
        {31, "pt_PT", "Portuguese (Portugal)", "Português", "Portuguese"},
        {32, "ro_RO", "Rumanisch", "limba română", "Romanian"},
        {33, "ru_RU", "Russian", "русский язык", "Russian"},
        {34, "sl_SI", "Slovenian", "slovenščina", "Slovenian"},
        {35, "sq_AL", "Albanian (Albania)", "Gjuha shqipe", "Albanian"},
        {36, "sv_SE", "Swedish", "svenska", "Swedish"},
        {37, "tr_TR", "Turkish", "Türkçe", "Turkish"},
        {38, "ua_UA", "Ukrainian", "українська мова", "Ukrainian"},
        {39, "zh_TW", "Chinese (Taiwan)", "繁體中文", "Chinese"},
        {40, "vi_VN", "Vietnamese", "tiếng Việt", "Vietnamese"},
        {41, "th_TH", "Thailand", "ไทย", "Thai"},
        {0, "", "", "", ""},
    }};
    // A function-local static makes the table available on the first call, so callers in other
    // files need no initialisation order.
    return kRows;
}

int FindLanguageRow(std::string_view code) {
    const auto& rows = LanguageTable();
    // The search stops before the end row, so an empty code gives -1 rather than the end row.
    for (int row = 0; row < kLanguageCount; ++row)
        if (rows[static_cast<std::size_t>(row)].code == code) return row;
    return -1;
}

std::string_view LanguageCode(int row) {
    // Row kLanguageCount is the end row, so it gives an empty code, as do negative rows.
    if (row < 0 || row >= kLanguageCount) return {};
    return LanguageTable()[static_cast<std::size_t>(row)].code;
}

}  // namespace vembra
