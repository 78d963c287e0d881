#pragma once
// What the operating system says about the user's language, read from the POSIX locale
// environment (LC_ALL, then the category variable, then LANG), as a recorder player on
// another platform would ask its system for locale and user-interface language.

#include <functional>
#include <string>
#include <string_view>

namespace vembra {

// Looks up an environment variable; tests pass their own.
using EnvLookup = std::function<std::string(std::string_view name)>;
EnvLookup ProcessEnvironment();

// "ll_CC" of the effective locale for a category ("LC_CTYPE", "LC_MESSAGES"), e.g.
// "de_DE.UTF-8@euro" -> "de_DE"; "" for "C", "POSIX" or nothing set.
std::string LocaleCode(const EnvLookup& env, std::string_view category);

// The system locale code for the "None" rule of the settings store (category LC_CTYPE).
std::string SystemLocaleCode(const EnvLookup& env);

// The language-file code chosen from the system's user-interface language (LC_MESSAGES):
// only the languages the player knows by their system identifier map to a code, every
// other language gives "en_US".
std::string UiLanguageFileCode(const EnvLookup& env);

}  // namespace vembra
