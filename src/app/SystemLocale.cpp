#include "app/SystemLocale.h"

#include <cstdlib>
#include <utility>

namespace vembra {

EnvLookup ProcessEnvironment() {
    return [](std::string_view name) {
        const char* v = std::getenv(std::string(name).c_str());
        return v ? std::string(v) : std::string();
    };
}

std::string LocaleCode(const EnvLookup& env, std::string_view category) {
    std::string value;
    for (std::string_view var : {std::string_view("LC_ALL"), category, std::string_view("LANG")}) {
        value = env(var);
        if (!value.empty()) break;
    }
    // Strip ".codeset" and "@modifier".
    const auto cut = value.find_first_of(".@");
    if (cut != std::string::npos) value.resize(cut);
    if (value == "C" || value == "POSIX") return {};
    return value;
}

std::string SystemLocaleCode(const EnvLookup& env) {
    return LocaleCode(env, "LC_CTYPE");
}

std::string UiLanguageFileCode(const EnvLookup& env) {
    // The system languages the player recognises, and the language file each one picks.
    // Note the player's own codes "cz_CZ" and "jp_JP" for Czech and Japanese.
    static constexpr std::pair<std::string_view, std::string_view> kKnown[] = {
        {"zh_TW", "zh_TW"}, {"cs_CZ", "cz_CZ"}, {"el_GR", "el_GR"}, {"es_ES", "es_ES"},
        {"es_CR", "es_ES"}, {"hu_HU", "hu_HU"}, {"it_IT", "it_IT"}, {"ja_JP", "jp_JP"},
        {"ru_RU", "ru_RU"}, {"th_TH", "th_TH"}, {"lt_LT", "lt_LT"}, {"zh_CN", "zh_CN"},
    };
    const std::string code = LocaleCode(env, "LC_MESSAGES");
    for (const auto& [system, file] : kKnown)
        if (code == system) return std::string(file);
    return "en_US";
}

}  // namespace vembra
