// vembra2 language: the interface languages, the lookup and the language choice.

#include <cstdio>

#include "app/Language.h"
#include "cli/Args.h"
#include "cli/Command.h"
#include "cli/Json.h"

namespace vembra::cli {
namespace {

constexpr std::string_view kUsage =
    "usage: vembra2 language list [--json]\n"
    "       vembra2 language translate TEXT...\n"
    "       vembra2 language set CODE\n\n"
    "list       the language table: code, names, whether its file is installed, the current one\n"
    "translate  each TEXT through the current language's file (English when there is none)\n"
    "set        choose the language the player uses from its next start (e.g. de_DE)\n";

int RunLanguage(const std::vector<std::string>& args) {
    // --json is the only flag; the verb comes first, followed by up to 63 more words such as TEXTs
    // or a CODE.
    const Args parsed(args, {{"--json"}, {}, 1, 64});
    const auto& pos = parsed.Positional();
    auto& store = CSettingsStore::Instance();
    auto& languages = CLanguages::Instance();
    // The language files are loaded before any verb runs, because list, translate and set all
    // query languages afterwards.
    languages.LoadLanguages();
    const std::string& verb = pos[0];
    const auto& rows = LanguageTable();

    if (verb == "list") {
        if (parsed.Flag("--json")) {
            Json list = Json::MakeArray();
            // Rows run from 0 to kLanguageCount-1, and a row number is the same index that
            // IsAvailable, CurrentLanguage and FindLanguageRow use.
            for (int row = 0; row < kLanguageCount; ++row) {
                const auto& r = rows[static_cast<std::size_t>(row)];
                list.Push(Json::Object{{"row", row},
                                       {"id", r.id},
                                       {"code", r.code},
                                       {"english_name", r.englishName},
                                       {"native_name", r.nativeName},
                                       {"available", languages.IsAvailable(row)},
                                       {"current", store.CurrentLanguage() == row}});
            }
            std::printf("%s\n",
                        Json(Json::Object{{"folder", languages.Folder().string()}, {"languages", list}})
                            .Dump()
                            .c_str());
            return 0;
        }
        std::printf("language files: %s\n", languages.Folder().c_str());
        for (int row = 0; row < kLanguageCount; ++row) {
            const auto& r = rows[static_cast<std::size_t>(row)];
            // '*' marks the current row; the code is printed at its own width and the English name
            // is padded to 22 columns.
            std::printf("%c %2d  %.*s  %-22.*s %s\n", store.CurrentLanguage() == row ? '*' : ' ', row,
                        static_cast<int>(r.code.size()), r.code.data(),
                        static_cast<int>(r.englishName.size()), r.englishName.data(),
                        languages.IsAvailable(row) ? "installed" : "-");
        }
        return 0;
    }
    if (verb == "translate") {
        if (pos.size() < 2) throw UsageError("'translate' needs TEXT");
        // Each TEXT after the verb is translated and printed on its own line, in the order given.
        for (std::size_t i = 1; i < pos.size(); ++i) std::printf("%s\n", languages.Translate(pos[i]).c_str());
        return 0;
    }
    if (verb == "set") {
        if (pos.size() != 2) throw UsageError("'set' needs one CODE");
        const int row = FindLanguageRow(pos[1]);
        if (row < 0)
            throw UsageError("'" + pos[1] + "' is not a language code (see 'vembra2 language list')");
        // English needs no file, so it can be chosen even when it is not installed; any other
        // uninstalled language fails and names the path FileOf gives for it.
        if (!languages.IsAvailable(row) && row != kEnglishRow)
            throw CommandError("no language file " + languages.FileOf(row).string());
        // The choice is stored and then saved; the printed message asks for a restart before it
        // applies.
        store.SetSelectedLanguage(row);
        store.SaveLanguage();
        std::printf("%s\n",
                    languages.Translate("After change language settings please restart program").c_str());
        return 0;
    }
    // Any verb other than list, translate or set is a usage error.
    throw UsageError("unknown action '" + verb + "'");
}

const CommandRegistration kLanguage{
    {"language", "list, look up or choose the interface language", kUsage, RunLanguage}};

}  // namespace
}  // namespace vembra::cli
