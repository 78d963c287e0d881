// vembra2 mkimage: an empty, formatted card image for trying the player.

#include <cctype>

#include "cardprep/FormatTool.h"
#include "cli/Args.h"
#include "cli/CardPrepRun.h"
#include "cli/Command.h"

namespace vembra::cli {
namespace {

constexpr std::string_view kUsage =
    "usage: vembra2 mkimage OUT.img --size SIZE [--dry-run]\n\n"
    "Creates OUT.img (which must not exist) as a sparse card image of SIZE bytes and formats\n"
    "it as the recorder would find a new card. SIZE takes K, M, G or T (powers of 1024), e.g.\n"
    "8G; a card needs more than 128 data blocks (about 2.6 GB).\n";

// Reads 1 to 15 leading decimal digits and then a unit of at most three letters, folded to upper
// case. For example "8GiB" gives digits 8 and unit "GIB", which becomes "GI" and then "G"; that is
// position 2 in "KMGT", so the value is multiplied by 1024 three times, giving 8589934592.
std::uint64_t ParseSize(const std::string& text) {
    std::size_t digits = 0;
    while (digits < text.size() && std::isdigit(static_cast<unsigned char>(text[digits]))) ++digits;
    std::string unit = text.substr(digits);
    if (digits == 0 || digits > 15 || unit.size() > 3)
        throw UsageError("--size '" + text + "' is not a size like 8G");
    for (auto& c : unit) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    if (unit.size() > 1 && unit.back() == 'B') unit.pop_back();
    if (unit.size() > 1 && unit.back() == 'I') unit.pop_back();
    std::uint64_t v = std::stoull(text.substr(0, digits));
    const std::string units = "KMGT";
    if (unit.empty() || unit == "B") return v;
    const auto pos = units.find(unit);
    if (unit.size() != 1 || pos == std::string::npos) throw UsageError("--size '" + text + "': unknown unit");
    for (std::size_t i = 0; i <= pos; ++i) {
        // The check comes before each multiplication. A value up to 2^53 times 1024 still fits in
        // 64 bits, at most 2^63.
        if (v > (std::uint64_t{1} << 53)) throw UsageError("--size '" + text + "' is too large");
        v *= 1024;
    }
    return v;
}

int RunMkimage(const std::vector<std::string>& args) {
    const Args parsed(args, {{"--dry-run"}, {"--size"}, 1, 1});
    const auto size = parsed.Option("--size");
    if (!size) throw UsageError("mkimage needs --size, e.g. --size 8G");
    const bool dryRun = parsed.Flag("--dry-run");
    // dryRun goes to both MakeCardImage and FinishCardPrep.
    return FinishCardPrep(
        cardprep::MakeCardImage(parsed.Positional()[0], ParseSize(*size), dryRun, CliCallbacks(parsed, "")),
        dryRun);
}

const CommandRegistration kMkimage{
    {"mkimage", "create an empty, formatted card image to try the player with", kUsage, RunMkimage}};

}  // namespace
}  // namespace vembra::cli
