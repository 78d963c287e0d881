// vembra2 config: the recorder configuration of a card (setting files in "car_set" on its
// FAT32 volume and the configuration sector of its raw area), and the saved profiles.

#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <set>

#include "app/SettingsStore.h"
#include "cli/Args.h"
#include "cli/Command.h"
#include "cli/Json.h"
#include "cli/SourceOpen.h"
#include "recorder/CardLogin.h"
#include "recorder/CardRoot.h"
#include "recorder/ConfigDevice.h"
#include "recorder/ConfigRecord.h"
#include "recorder/TimeZoneTable.h"
#include "storage/DriveTable.h"
#include "storage/SourceAddress.h"

namespace vembra::cli {
namespace {

using namespace vembra::recorder;

constexpr std::string_view kUsage =
    "usage: vembra2 config show SOURCE [--root DIR] [--user U --password P] [--json]\n"
    "       vembra2 config set SOURCE [--root DIR] KEY=VALUE... [--set-clock] [--user U --password P]\n"
    "       vembra2 config defaults SOURCE [--root DIR] [--user U --password P]\n"
    "       vembra2 config profile save N SOURCE [--root DIR] [--user U --password P]\n"
    "       vembra2 config profile load N [SOURCE [--root DIR] [--user U --password P]] [--json]\n\n"
    "SOURCE is a card image file, a card's block device (/dev/sdX) or car2://N (see 'vembra2\n"
    "drives'). DIR is the card's FAT32 volume, the folder that holds \"car_set\"; for a block\n"
    "device it is found in the mount table when not given.\n\n"
    "show      every setting with its value and where it came from (file, sector, default)\n"
    "set       change settings and write all setting files and the configuration sector\n"
    "          (KEY as listed by show, e.g. VideoQualityFront=1 TimeZone=10 DST=1 wifi_SSID=car)\n"
    "defaults  restore the recorder's default setting files and configuration sector\n"
    "profile   save a card's settings as profile N (0-2) of the player settings, or show\n"
    "          profile N, or write it to a card\n\n"
    "A card that carries accounts asks for one of them with --user and --password.\n";

// A card opened for configuration: the device that reads and writes the configuration sector, and
// the paths under the card's FAT32 folder.
struct Card {
    std::unique_ptr<CCardConfigDevice> device;
    CardPaths paths;
};

Card OpenCard(const std::string& source, const std::optional<std::string>& root) {
    Card card;
    std::string devicePath;  // the block device whose mounted volume is the card folder
    bool isImage = false;
    if (source.rfind("car2://", 0) == 0) {
        const SourceAddress address = ClassifySource(source);
        const auto info = address.kind == kSourceCard ? CDriveTable::Instance().Drive(address.drive)
                                                      : std::optional<DriveInfo>{};
        if (!info)
            throw CommandError("cannot open " + source + ": there is no such drive (see 'vembra2 drives')",
                               kExitCannotOpen);
        card.device = std::make_unique<CCardConfigDevice>(address.drive);
        devicePath = info->path;
        isImage = info->isImage;
    } else {
        struct stat st {};
        if (::stat(source.c_str(), &st) != 0)
            throw CommandError("cannot open '" + source + "'", kExitCannotOpen);
        if (!S_ISREG(st.st_mode) && !S_ISBLK(st.st_mode))
            throw CommandError("'" + source + "' is neither a card image file nor a block device");
        card.device = std::make_unique<CCardConfigDevice>(source);
        devicePath = source;
        // A path counts as an image only when it is a regular file; that decides below whether
        // --root is required.
        isImage = S_ISREG(st.st_mode);
    }
    if (root) {
        card.paths.root = *root;
    } else if (!isImage) {
        const auto found = FindCardRoot(devicePath);
        if (!found) throw CommandError("no mounted FAT32 volume of '" + source + "' found; give --root DIR");
        card.paths.root = *found;
    } else {
        throw CommandError("'" + source + "' is an image file: give its FAT32 volume with --root DIR");
    }
    std::error_code ec;
    // The error_code overload turns a missing or unreadable folder into this CommandError instead
    // of a filesystem exception.
    if (!std::filesystem::is_directory(card.paths.root, ec))
        throw CommandError("card folder '" + card.paths.root.string() + "' does not exist");
    return card;
}

// The card login check; a refused or missing login ends the command.
void Login(IConfigDevice& device, const CTimeZoneTable& zones, const Args& parsed) {
    // A card whose sector asks for no login passes straight through; otherwise both options are
    // needed and only Allowed lets the command go on.
    const SectorReadResult s = ReadConfigSector(device, zones);
    if (!LoginRequired(s.sector)) return;
    const auto user = parsed.Option("--user");
    const auto password = parsed.Option("--password");
    if (!user || !password)
        throw CommandError("the card is protected by an account: give --user and --password");
    if (CheckCardLogin(s.sector, *user, *password) != LoginResult::Allowed)
        throw CommandError(std::string(kLoginRefusedMessage));
}

// Numeric fields print their number; every other field is expected to carry text.
std::string ValueText(const FieldRef& f) {
    return f.number ? std::to_string(*f.number) : *f.text;
}

// With --json, copies head and adds a "settings" array of key, value and origin; otherwise prints
// aligned key, value and origin columns.
void PrintRecord(CConfigRecord& r, const Json& head, bool json) {
    if (json) {
        Json out = head;
        Json list = Json::MakeArray();
        for (const FieldRef& f : RecordFields(r)) {
            list.Push(Json::Object{{"key", f.key},
                                   {"value", f.number ? Json(*f.number) : Json(*f.text)},
                                   {"origin", r.origin[f.key]}});
        }
        out.Set("settings", list);
        std::printf("%s\n", out.Dump().c_str());
        return;
    }
    for (const FieldRef& f : RecordFields(r))
        std::printf("%-24s %-24s %s\n", f.key.c_str(), ValueText(f).c_str(), r.origin[f.key].c_str());
}

void Warn(const std::vector<std::string>& warnings) {
    for (const auto& w : warnings) std::fprintf(stderr, "warning: %s\n", w.c_str());
}

// Save all, then the pages that are switched on or whose settings were given.
void SaveToCard(CConfigRecord& r, Card& card, CSettingsStore& settings, const CTimeZoneTable& zones,
                const std::set<std::string>& touchedPages) {
    // Text warnings are printed first. A false SaveAll fails with its last reported failure; a
    // true SaveAll that still reported failures fails too and names them all.
    Warn(TextWarnings(r));
    std::vector<std::string> failures;
    if (!SaveAll(r, *card.device, card.paths, settings, zones, &failures)) {
        std::string what = "Save Disk Configuration Failed";
        if (!failures.empty()) what += " (" + failures.back() + ")";
        throw CommandError(what);
    }
    // The recorder reads every file, not only the sector: a file left stale is a failed save.
    if (!failures.empty()) {
        std::string list;
        for (const auto& f : failures) list += (list.empty() ? "" : ", ") + f;
        throw CommandError("Save Disk Configuration Failed (could not write " + list + ")");
    }
    // Pages switched on in the player settings, plus the pages of the keys given, skipping "base"
    // and duplicates.
    auto pages = EnabledPages(settings);
    for (const auto& p : touchedPages)
        if (p != "base" && std::find(pages.begin(), pages.end(), p) == pages.end()) pages.push_back(p);
    std::vector<std::string> warnings;
    if (!SavePages(r, card.paths, pages, &warnings)) throw CommandError("Save Disk Configuration Failed");
    Warn(warnings);
    // The recorder's 3G tool reads the link settings from the card root; keep that copy current.
    std::string status;
    // Written only when the 3g page is among the pages saved.
    if (std::find(pages.begin(), pages.end(), "3g") != pages.end() &&
        !WriteNet3g(card.paths.root, r.net3g, &status))
        throw CommandError("3G Net Configuration - " + status);
}

// The JSON head: source, folder, and the sector's validity flags with its card id.
Json Head(const std::string& source, const Card& card, const SectorReadResult& s) {
    return Json::Object{{"source", source},
                        {"root", card.paths.root.string()},
                        {"sector", Json::Object{{"valid", s.valid},
                                                {"header_read", s.headerRead},
                                                {"block_cleared", s.blockCleared},
                                                {"card_id", static_cast<long long>(s.sector.CardId())}}}};
}

int RunConfig(const std::vector<std::string>& args) {
    // Two flags, three value options and 1 to 256 positionals: the verb, then its own arguments.
    const Args parsed(args, {{"--json", "--set-clock"}, {"--root", "--user", "--password"}, 1, 256});
    const auto& pos = parsed.Positional();
    auto& settings = CSettingsStore::Instance();
    const CTimeZoneTable zones = CTimeZoneTable::FromSystem();
    const std::string& verb = pos[0];

    if (verb == "show") {
        if (pos.size() != 2) throw UsageError("'show' needs SOURCE");
        Card card = OpenCard(pos[1], parsed.Option("--root"));
        // Login comes before any setting is read.
        Login(*card.device, zones, parsed);
        CConfigRecord r;
        LoadAll(r, card.device.get(), card.paths, settings, zones);
        // Read again only for the header line and the JSON sector object.
        const SectorReadResult s = ReadConfigSector(*card.device, zones);
        if (!parsed.Flag("--json")) {
            std::printf("card %s, folder %s, card id %u, configuration sector %s%s\n", pos[1].c_str(),
                        card.paths.root.c_str(), s.sector.CardId(),
                        s.valid ? "valid" : "invalid (defaults shown)",
                        s.blockCleared ? ", settings block damaged" : "");
        }
        PrintRecord(r, Head(pos[1], card, s), parsed.Flag("--json"));
        return 0;
    }
    if (verb == "set") {
        // --set-clock alone lets 'set' run with no KEY=VALUE.
        if (pos.size() < 2 || (pos.size() < 3 && !parsed.Flag("--set-clock")))
            throw UsageError("'set' needs SOURCE and at least one KEY=VALUE");
        Card card = OpenCard(pos[1], parsed.Option("--root"));
        Login(*card.device, zones, parsed);
        CConfigRecord r;
        // Loads the card's current values first, so keys not given keep them when everything is
        // written back.
        LoadAll(r, card.device.get(), card.paths, settings, zones);
        std::set<std::string> pages;
        for (std::size_t i = 2; i < pos.size(); ++i) {
            const auto eq = pos[i].find('=');
            // A missing '=' or an empty key, as in "=1", is refused.
            if (eq == std::string::npos || eq == 0) throw UsageError("'" + pos[i] + "' is not KEY=VALUE");
            std::string error;
            if (!SetField(r, pos[i].substr(0, eq), pos[i].substr(eq + 1), &error)) throw UsageError(error);
            // Collects the page of every field whose key matches under IniNamesEqual, so
            // SaveToCard also writes pages that are switched off.
            for (const FieldRef& f : RecordFields(r))
                if (IniNamesEqual(f.key, pos[i].substr(0, eq))) pages.insert(f.page);
        }
        r.setClock = parsed.Flag("--set-clock");
        // A change is requested when either new-password field is set; a mismatch stops before
        // anything is written.
        const bool passwordChange = !r.newSystemPW.empty() || !r.rnewSystemPW.empty();
        if (passwordChange && r.newSystemPW != r.rnewSystemPW)
            throw CommandError("The passwords you entered do not match.");
        SaveToCard(r, card, settings, zones, pages);
        // The password file is written only after the settings were saved.
        if (passwordChange && !WritePasswordChange(card.paths.root, r.oldSystemPW, r.newSystemPW))
            throw CommandError("Create Failed!");
        std::printf("Saved!\n");
        return 0;
    }
    if (verb == "defaults") {
        if (pos.size() != 2) throw UsageError("'defaults' needs SOURCE");
        Card card = OpenCard(pos[1], parsed.Option("--root"));
        Login(*card.device, zones, parsed);
        CConfigRecord r;
        // Starts from a fresh record, so none of the card's current settings are carried over by
        // this code.
        if (!WriteDefaults(r, *card.device, card.paths, settings, zones))
            throw CommandError("Save Disk Configuration Failed");
        std::printf("Saved!\n");
        return 0;
    }
    if (verb == "profile") {
        if (pos.size() < 3) throw UsageError("'profile' needs save or load and N");
        // Profile numbers are limited to 0 to 2.
        const int n = static_cast<int>(ParseIntArg(pos[2], "profile", 0, 2));
        CConfigRecord r;
        if (pos[1] == "save") {
            if (pos.size() != 4) throw UsageError("'profile save' needs N and SOURCE");
            Card card = OpenCard(pos[3], parsed.Option("--root"));
            Login(*card.device, zones, parsed);
            LoadAll(r, card.device.get(), card.paths, settings, zones);
            // Stores what the card holds as profile N of the player settings; the card is only
            // read.
            SaveProfile(r, settings, n);
            std::printf("Config Data Saved!\n");
            return 0;
        }
        if (pos[1] == "load") {
            if (pos.size() > 4) throw UsageError("'profile load' takes N and an optional SOURCE");
            LoadProfile(r, settings, zones, n);
            // With only N, the profile is printed and no card is touched.
            if (pos.size() == 3) {
                PrintRecord(r, Json::Object{{"profile", n}}, parsed.Flag("--json"));
                return 0;
            }
            Card card = OpenCard(pos[3], parsed.Option("--root"));
            Login(*card.device, zones, parsed);
            // The card keeps its own id and the fields a profile does not carry.
            CConfigRecord onCard;
            LoadAll(onCard, card.device.get(), card.paths, settings, zones);
            // Saved with no touched pages, so beyond SaveAll only the switched-on pages are
            // written.
            AdoptCardFields(r, onCard);
            SaveToCard(r, card, settings, zones, {});
            std::printf("Saved!\n");
            return 0;
        }
        throw UsageError("unknown profile action '" + pos[1] + "'");
    }
    // Any other verb is a usage error.
    throw UsageError("unknown action '" + verb + "'");
}

const CommandRegistration kConfig{
    {"config", "show or change a card's recorder configuration", kUsage, RunConfig}};

}  // namespace
}  // namespace vembra::cli
