// vembra2 snapshot: the pictures of all channels at one moment as BMP or JPEG files,
// optionally stamped with the position and speed of that moment.

#include <cstdio>

#include "backup/Sha256Manifest.h"
#include "backup/Snapshot.h"
#include "cli/Args.h"
#include "cli/Command.h"
#include "cli/Json.h"
#include "cli/RecorderTimeArg.h"
#include "cli/SourceOpen.h"
#include "vehicle/export/TrackFiles.h"

namespace vembra::cli {
namespace {

constexpr std::string_view kUsage =
    "usage: vembra2 snapshot SOURCE --at T --out PREFIX [--jpg] [--stamp] [--json]\n\n"
    "Saves the picture of every channel at time T as PREFIX<c>.bmp (or .jpg with --jpg), creating\n"
    "the folders of PREFIX. --stamp writes latitude, longitude and speed of that moment into the\n"
    "bottom of each picture (in red), when the recording has a position there.\n"
    "  T  \"YYYY-MM-DD HH:MM:SS\" on the recorder's clock, or recorder seconds\n"
    "Example: vembra2 snapshot trip.sd --at \"2026-03-05 08:09:10\" --out shots/img-2026-03-05_08-09-10_Ch\n";

// Stamp colour: red (0x00BBGGRR).
constexpr std::uint32_t kStampColour = 255;
constexpr int kExitNoPicture = 7;

int RunSnapshot(const std::vector<std::string>& argv) {
    const Args args(argv, {{"--json", "--jpg", "--stamp"}, {"--at", "--out"}, 1, 1});
    const auto at = args.Option("--at");
    const auto prefix = args.Option("--out");
    if (!at) throw UsageError("--at T is required");
    if (!prefix || prefix->empty()) throw UsageError("--out PREFIX is required");
    const std::int64_t when = ParseRecorderTimeArg(*at, "--at");
    const bool jpeg = args.Flag("--jpg");
    if (!CreatePrefixFolders(*prefix)) throw CommandError("cannot create the folders of " + *prefix);

    auto source = OpenRecordingSource(args.Positional()[0], false);
    SnapshotMoment moment = GrabPictures(*source->index, when, 0xFF);
    std::optional<std::array<std::string, 3>> stamp;
    if (args.Flag("--stamp")) {
        TrackFix fix;
        if (ParseTrackFix(moment.positionText.c_str(), moment.positionText.size() + 1, fix) &&
            fix.latitude != 0)
            stamp = StampTexts(fix.latitude, fix.longitude, fix.speedKmh);
        else
            std::fprintf(stderr, "no position at that moment: the pictures are not stamped\n");
    }
    std::vector<std::string> files;
    for (int c = 0; c < 8; ++c) {
        auto& picture = moment.pictures[static_cast<std::size_t>(c)];
        if (!picture) continue;
        if (stamp) {
            const StampPlacement p = StampPositions(picture->width, picture->height);
            for (int i = 0; i < 3; ++i)
                DrawStampText(*picture, p.x[static_cast<std::size_t>(i)], p.y,
                              (*stamp)[static_cast<std::size_t>(i)], kStampColour);
        }
        const std::string path = SnapshotFileName(*prefix, c, jpeg);
        if (!(jpeg ? SaveJpeg(path, *picture) : SaveBmp(path, *picture)))
            throw CommandError("cannot write " + path);
        files.push_back(path);
    }
    if (files.empty()) throw CommandError("no pictures at that moment", kExitNoPicture);
    std::string error;
    if (!UpdateSha256Manifest(files, &error)) throw CommandError("snapshots written, but " + error);
    if (args.Flag("--json")) {
        Json list = Json::MakeArray();
        for (const auto& f : files) list.Push(f);
        std::printf("%s\n", Json(Json::Object{{"files", list}}).Dump().c_str());
    } else {
        for (const auto& f : files) std::printf("%s\n", f.c_str());
    }
    return 0;
}

const CommandRegistration kSnapshot{
    {"snapshot", "save the pictures of all channels at one moment (BMP or JPEG, optional stamp)", kUsage,
     RunSnapshot}};

}  // namespace
}  // namespace vembra::cli
