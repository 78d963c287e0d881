// vembra2 settings: read and write the player's "Config.ini" the way the player does.

#include <cstdint>
#include <cstdio>

#include "app/SettingsStore.h"
#include "cli/Args.h"
#include "cli/Command.h"

namespace vembra::cli {
namespace {

constexpr std::string_view kUsage =
    "usage: vembra2 settings path\n"
    "       vembra2 settings get SECTION KEY [--default VALUE] [--int]\n"
    "       vembra2 settings set SECTION KEY VALUE\n\n"
    "Reads and writes the player's settings file. Section and key names are matched\n"
    "without regard to case; a missing key gives --default (empty if not given).\n"
    "--int reads the value as the player reads a number (default 0 unless --default).\n"
    "The file is $VEMBRA2_CONFIG, else Config.ini beside the program when it is writable,\n"
    "else $XDG_CONFIG_HOME/vembra2/Config.ini.\n";

int RunSettings(const std::vector<std::string>& args) {
    // Allows one to four positionals: the verb plus at most SECTION, KEY and VALUE. Each verb
    // checks its exact count below.
    const Args parsed(args, {{"--int"}, {"--default"}, 1, 4});
    const auto& pos = parsed.Positional();
    auto& store = CSettingsStore::Instance();
    const std::string& verb = pos[0];
    if (verb == "path") {
        if (pos.size() != 1) throw UsageError("'path' takes no arguments");
        std::printf("%s\n", store.IniPath().c_str());
        return 0;
    }
    if (verb == "get") {
        if (pos.size() != 3) throw UsageError("'get' needs SECTION and KEY");
        const std::string def = parsed.Option("--default").value_or("");
        if (parsed.Flag("--int")) {
            // With --int, an empty default means 0. Otherwise the default is parsed within the
            // 32-bit int range, and ParseIntArg rejects text outside it.
            const int intDefault =
                def.empty() ? 0 : static_cast<int>(ParseIntArg(def, "--default", INT32_MIN, INT32_MAX));
            std::printf("%d\n", store.ReadInt(pos[1], pos[2], intDefault));
        } else {
            std::printf("%s\n", store.ReadString(pos[1], pos[2], def).c_str());
        }
        return 0;
    }
    if (verb == "set") {
        if (pos.size() != 4) throw UsageError("'set' needs SECTION, KEY and VALUE");
        // Rejects key names that would not survive the INI line form: an empty key, one containing
        // '=' (the key/value separator) or a line break, or one beginning with '[' (a section
        // header).
        if (pos[2].empty() || pos[2].find_first_of("=\r\n") != std::string::npos || pos[2][0] == '[')
            throw UsageError("'" + pos[2] + "' cannot be a key name");
        store.WriteString(pos[1], pos[2], pos[3]);
        // The store drops failed writes silently; here the user asked, so check.
        const auto stored = CIniFile(store.IniPath()).Read(pos[1], pos[2]);
        if (!stored) throw CommandError("could not write " + store.IniPath().string());
        return 0;
    }
    // Any verb other than path, get or set is a usage error.
    throw UsageError("unknown action '" + verb + "'");
}

const CommandRegistration kSettings{
    {"settings", "read or write the player's settings file", kUsage, RunSettings}};

}  // namespace
}  // namespace vembra::cli
