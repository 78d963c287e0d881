// vembra2 gps: the position track of a time range as the fleet tools' 93-byte record file,
// and optionally as GPX or KML for map tools.

#include <cstdio>
#include <filesystem>

#include "cli/Args.h"
#include "cli/Command.h"
#include "cli/Json.h"
#include "cli/RecorderTimeArg.h"
#include "cli/SourceOpen.h"
#include "export/Sha256Manifest.h"
#include "storage/ChunkRange.h"
#include "vehicle/export/PositionTrackExport.h"
#include "vehicle/export/TrackFiles.h"

namespace vembra::cli {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kUsage =
    "usage: vembra2 gps SOURCE OUT --name NAME [--mode 0|1|2] [--from T] [--to T] [--gpx | --kml] "
    "[--json]\n\n"
    "Writes one 93-byte record per position fix of the range (the name's first 8 characters, date,\n"
    "time, longitude, latitude, speed, course). Where the file goes, by --mode:\n"
    "  0  (default) OUT is a folder or a path in it: <NAME padded with _ to 8><fix date>_<HH-MM>.txt\n"
    "  1  as 0, named after the current time: <NAME padded><YYYY-MM-DD_HH-MM-SS>.txt\n"
    "  2  OUT is the track file itself; records are appended to it\n"
    "--gpx / --kml also write the fixes as a GPX track or KML line beside the track file, each fix\n"
    "once, timed by the UTC of its sentence (\"...Z\"); a GPX point keeps the recorder's clock in\n"
    "<vembra:recorder_time>. The 93-byte records keep the recorder's clock.\n"
    "  T  \"YYYY-MM-DD HH:MM:SS\" on the recorder's clock, or recorder seconds\n";

// Takes exactly two positional arguments (the source and OUT) and requires a non-empty --name.
int RunGps(const std::vector<std::string>& argv) {
    const Args args(argv, {{"--json", "--gpx", "--kml"}, {"--name", "--mode", "--from", "--to"}, 2, 2});
    const auto name = args.Option("--name");
    if (!name || name->empty())
        throw UsageError("--name NAME is required (the first 8 characters start each record)");
    // --mode accepts 0 to 2 and defaults to 0.
    const int mode = static_cast<int>(args.IntOption("--mode", 0, 2).value_or(0));
    if (args.Flag("--gpx") && args.Flag("--kml")) throw UsageError("--gpx and --kml exclude each other");
    std::int64_t from = 0, to = 0;
    if (auto v = args.Option("--from")) from = ParseRecorderTimeArg(*v, "--from");
    if (auto v = args.Option("--to")) to = ParseRecorderTimeArg(*v, "--to");
    // Zero means an option was not given, so the order is only checked when both --from and --to
    // are set.
    if (from != 0 && to != 0 && to < from) throw UsageError("--to lies before --from");

    std::string out = args.Positional()[1];
    // In modes 0 and 1, an existing folder given without a trailing slash gets one, so it is taken
    // as the folder itself. "tracks" becomes "tracks/". Mode 2 always uses the parent folder,
    // because OUT there is the file.
    if (mode != 2 && fs::is_directory(out) && out.back() != '/') out += '/';
    const fs::path folder =
        mode != 2 && out.back() == '/' ? fs::absolute(out) : fs::absolute(out).parent_path();
    if (!fs::is_directory(folder)) throw CommandError("no such folder: " + folder.string());

    auto source = OpenRecordingSource(args.Positional()[0], false);
    CPositionTrackExport track;
    track.Configure(*name, mode, out);
    std::vector<TrackFix> fixes;
    bool writeFailed = false;
    // Each chunk's trailer holds a position text. An empty text, or one that ParseTrackFix
    // rejects, is skipped. A failed write stops the walk by returning false.
    ForEachChunkInRange(*source->index, from, to, [&](const ChunkVisit& v) {
        const auto* text = reinterpret_cast<const char*>(v.trailer->data() + trailer_off::kPositionText);
        if (text[0] == '\0') return true;  // no new fix in this chunk
        TrackFix fix;
        if (!ParseTrackFix(text, trailer_off::kPositionTextSize, fix)) return true;
        if (!track.WriteFix(fix)) {
            writeFailed = true;
            return false;
        }
        // Only fixes that reached the track file are kept for GPX or KML, so the files agree.
        fixes.push_back(fix);
        return true;
    });
    // Close runs before writeFailed is checked, so the file is closed on both paths before the
    // error is raised.
    if (!track.Close() || writeFailed) throw CommandError("cannot write the track file " + track.Path());
    // Exit code 7 matches the "nothing exported" code of the export command.
    if (fixes.empty()) throw CommandError("no position fixes in the range", 7);

    std::vector<std::string> files{track.Path()};
    // Removing the extension lets the .gpx or .kml file share the track file's name and folder.
    const fs::path stem = fs::path(track.Path()).replace_extension();
    if (args.Flag("--gpx") || args.Flag("--kml")) {
        const std::string geo = stem.string() + (args.Flag("--gpx") ? ".gpx" : ".kml");
        const bool ok = args.Flag("--gpx") ? WriteGpx(geo, *name, fixes) : WriteKml(geo, *name, fixes);
        if (!ok) throw CommandError("cannot write " + geo);
        files.push_back(geo);
    }
    std::string error;
    // The manifest covers the track file and the GPX or KML file when one was written.
    if (!UpdateSha256Manifest(files, &error)) throw CommandError("track written, but " + error);
    if (args.Flag("--json")) {
        Json list = Json::MakeArray();
        for (const auto& f : files) list.Push(f);
        std::printf("%s\n",
                    Json(Json::Object{{"files", list}, {"fixes", static_cast<long long>(fixes.size())}})
                        .Dump()
                        .c_str());
    } else {
        for (const auto& f : files) std::printf("%s\n", f.c_str());
    }
    return 0;
}

const CommandRegistration kGps{
    {"gps", "write the position track of a time range (93-byte records, GPX, KML)", kUsage, RunGps}};

}  // namespace
}  // namespace vembra::cli
