// vembra2 export: a time range of a recording as AVI files, one per channel, with the
// H.264 copied unchanged, PCM sound, subtitles and a table of the engine values, and a
// SHA256SUMS manifest beside them.

#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <filesystem>

#include "backup/ReaderExport.h"
#include "backup/StreamCopyExport.h"
#include "cli/Args.h"
#include "cli/Command.h"
#include "cli/Json.h"
#include "cli/RecorderTimeArg.h"
#include "cli/SourceOpen.h"
#include "export/ContainerRemux.h"
#include "export/Sha256Manifest.h"

namespace vembra::cli {
namespace {

constexpr std::string_view kUsage =
    "usage: vembra2 export SOURCE OUT-Cam.avi [--from T] [--to T] [--channels 1,2] [--no-audio]\n"
    "                      [--mosaic | --single]\n"
    "                      [--no-data] [--split-kib N] [--container avi|mp4|mkv] [--force] [--json]\n"
    "                      [--salvage]\n\n"
    "Copies the H.264 of each channel unchanged into OUT-Cam<c>.avi, with its 8 kHz PCM sound,\n"
    "and writes OUT-Cam<c>.srt (subtitles) and OUT-Cam<c>.csv (table) when the recording carries\n"
    "engine data. Files larger than the split size (500 MiB) continue in \"OUT-Cam<c> (2).avi\".\n"
    "A SHA256SUMS file beside them lists the hash of every file written.\n\n"
    "  T           \"YYYY-MM-DD HH:MM:SS\" on the recorder's clock, or recorder seconds\n"
    "  --channels  channels to export, 1..8 (default all)\n"
    "  --no-data   no .srt and .csv files\n"
    "  --mosaic    decode channels 1-4 into one picture (2 x 2), re-encoded as MPEG-4 into OUT-Cam1.avi\n"
    "  --single    channel 1 alone, re-encoded as MPEG-4\n"
    "  --split-kib split size in KiB (default 512000)\n"
    "  --force     replace files of an earlier export of the same name\n"
    "  --container mp4 or mkv rewrites each file without re-encoding the pictures (OUT may then end\n"
    "              in .mp4/.mkv); MP4 carries the sound as lossless ALAC, Matroska as PCM\n"
    "  --salvage   the recordings the salvage load finds (see 'vembra2 list --help')\n"
    "Progress goes to stderr. Exit codes: 0 every file was written, 2 wrong arguments, 3 cannot\n"
    "open, 4 not a recorder card, 5 unreadable, 6 no recordings, 7 nothing exported (no key frame\n"
    "of the chosen channels lies in the range; no file is written), 130 interrupted (the files\n"
    "begun are removed), 1 any other failure.\n";

// Exit codes beyond the shared ones: 7 when no file was written, 130 when the run was stopped by a
// signal.
constexpr int kExitNothingExported = 7;
constexpr int kExitInterrupted = 130;

// Set by the signal handler and read by the progress callback. sig_atomic_t and volatile make that
// write from a handler well defined.
volatile std::sig_atomic_t g_exportInterrupted = 0;

// Only sets the flag. The export notices it at its next progress call instead of stopping inside
// the handler.
extern "C" void OnExportInterrupt(int) {
    g_exportInterrupted = 1;
}

// Ctrl-C or a termination request stops the export at the next chunk; the files it began
// are removed, so that no shortened export is taken for a whole one.
struct ExportInterruptGuard {
    // Clears any earlier interruption, so a stale flag cannot cancel this export. It keeps the
    // handlers it replaces.
    ExportInterruptGuard() {
        g_exportInterrupted = 0;
        m_int = std::signal(SIGINT, OnExportInterrupt);
        m_term = std::signal(SIGTERM, OnExportInterrupt);
    }
    // Puts the earlier handlers back when the guard leaves scope, including when a CommandError is
    // thrown.
    ~ExportInterruptGuard() {
        std::signal(SIGINT, m_int);
        std::signal(SIGTERM, m_term);
    }
    void (*m_int)(int);
    void (*m_term)(int);
};

// Turns a comma-separated list into a bit mask where channel c sets bit c - 1, so "1,3" gives
// 0b101 = 5. A repeated channel sets the same bit again. Because the loop runs while at <= size,
// the empty word after a trailing comma is also passed to ParseIntArg.
std::uint8_t ParseChannels(const std::string& text) {
    std::uint8_t mask = 0;
    std::size_t at = 0;
    while (at <= text.size()) {
        const std::size_t comma = text.find(',', at);
        const std::string word = text.substr(at, comma == std::string::npos ? std::string::npos : comma - at);
        mask |= static_cast<std::uint8_t>(1u << (ParseIntArg(word, "--channels", 1, 8) - 1));
        if (comma == std::string::npos) break;
        at = comma + 1;
    }
    return mask;
}

int RunExport(const std::vector<std::string>& argv) {
    const Args args(argv,
                    {{"--json", "--no-audio", "--no-data", "--mosaic", "--single", "--force", kSalvageFlag},
                     {"--from", "--to", "--channels", "--split-kib", "--container"},
                     2,
                     2});
    // AVI is the default.
    const std::string container = args.Option("--container").value_or("avi");
    if (container != "avi" && container != "mp4" && container != "mkv")
        throw UsageError("--container: '" + container + "' is not avi, mp4 or mkv");
    // For mp4 or mkv, a name ending in that suffix is rewritten to end in ".avi", because the
    // export writes AVI files first and rewrites them afterwards: "trip-Cam.mp4" becomes
    // "trip-Cam.avi".
    std::string out = args.Positional()[1];
    const std::string suffix = "." + container;
    if (container != "avi" && out.size() > suffix.size() &&
        out.compare(out.size() - suffix.size(), suffix.size(), suffix) == 0)
        out = out.substr(0, out.size() - suffix.size()) + ".avi";
    // The check runs on the AVI form, so with --container the error names the suffix the user
    // should type.
    if (!IsAviExportPath(out))
        throw UsageError("the output path must end in " + suffix + " (e.g. name-Cam" + suffix + ")");
    // absolute() lets a bare file name resolve to the current directory before its folder is
    // checked.
    const std::filesystem::path folder = std::filesystem::absolute(out).parent_path();
    if (!std::filesystem::is_directory(folder)) throw CommandError("no such folder: " + folder.string());

    StreamCopyOptions o;
    o.outputPath = out;
    if (auto v = args.Option("--from")) o.from = ParseRecorderTimeArg(*v, "--from");
    if (auto v = args.Option("--to")) o.to = ParseRecorderTimeArg(*v, "--to");
    // Zero means an option was not given, so the order is only checked when both ends are set.
    if (o.from != 0 && o.to != 0 && o.to < o.from) throw UsageError("--to lies before --from");
    if (auto v = args.Option("--channels")) o.channels = ParseChannels(*v);
    // The size is given in KiB, from 64 to 3500 MiB, and shifted by 10 to bytes: the default
    // 512000 is 524288000 bytes, or 500 MiB.
    if (auto v = args.IntOption("--split-kib", 64, 3500ll << 10))
        o.splitBytes = static_cast<std::uint64_t>(*v) << 10;
    o.sound = !args.Flag("--no-audio");
    if (args.Flag("--mosaic") && args.Flag("--single"))
        throw UsageError("--mosaic and --single exclude each other");
    if (args.Flag("--mosaic")) o.form = AviExportForm::Mosaic;
    if (args.Flag("--single")) o.form = AviExportForm::Single;
    o.dataFiles = !args.Flag("--no-data");
    // The files carry the recorder's own clock, the one the pictures show.
    o.data.hostLocalTime = false;
    const bool json = args.Flag("--json");
    // An earlier export of the same name is never replaced unasked.
    if (!args.Flag("--force")) {
        // Drops the four characters of ".avi", then adds each channel number and the final suffix.
        // "trip-Cam.avi" with mp4 is checked as trip-Cam1.mp4 through trip-Cam8.mp4. Split
        // continuations are not checked here.
        const std::string base = out.substr(0, out.size() - 4);
        for (int c = 1; c <= 8; ++c) {
            const std::string existing = base + std::to_string(c) + suffix;
            if (std::filesystem::exists(existing))
                throw CommandError(existing + " exists; choose another name or add --force");
        }
    }
    // On a terminal, "\r" keeps rewriting one progress line. Otherwise each new percentage gets
    // its own line, which suits log files.
    const bool tty = isatty(STDERR_FILENO) != 0;
    int lastPercent = -1;
    // Prints only when the whole percentage changes. Returning false once the interrupt flag is
    // set asks the export to stop at its next chunk.
    o.progress = [&](double f) {
        const int percent = static_cast<int>(f * 100);
        if (percent != lastPercent) {
            lastPercent = percent;
            std::fprintf(stderr, tty ? "\rexporting: %3d%%" : "exporting: %3d%%\n", percent);
        }
        return g_exportInterrupted == 0;
    };
    // The guard is in place before the source is opened. It stays in place until RunExport returns
    // or throws.
    const ExportInterruptGuard interruptGuard;

    auto source = OpenRecordingSource(args.Positional()[0], false, args.Flag(kSalvageFlag));
    // The player's reader thread runs the range where it can (cards, backup and stream
    // files); index files are read chunk by chunk on this thread.
    const StreamCopyResult r = ReaderExportSupports(source->address.kind)
                                   ? RunReaderExport(source->address, o, source->index.get())
                                   : RunStreamCopyExport(*source->index, o);
    // Ends the "\r" progress line so the messages that follow start on a fresh line.
    if (tty && lastPercent >= 0) std::fprintf(stderr, "\n");
    // A cancelled export deletes every file it reported, so a partial export cannot be mistaken
    // for a complete one. It then exits with 130.
    if (r.cancelled) {
        for (const auto& f : r.files) std::filesystem::remove(f);
        throw CommandError("interrupted: the files begun were removed", kExitInterrupted);
    }
    if (!r.ok) throw CommandError("export failed: " + r.error);
    std::vector<std::string> files = r.files;
    // Each AVI is rewritten to the chosen container and then deleted, and the list keeps the new
    // name. Files that are not AVI, such as subtitles and tables, stay as they are. If one file
    // fails, the files converted before it stay converted.
    if (container != "avi") {
        for (std::string& f : files) {
            if (!IsAviExportPath(f)) continue;
            const std::string target = f.substr(0, f.size() - 4) + suffix;
            std::string error;
            if (!RemuxAviFile(f, target, &error))
                throw CommandError("the AVI files are written, but " + target + " is not: " + error);
            std::filesystem::remove(f);
            f = target;
        }
    }
    std::string manifestError;
    // With no files the manifest step is skipped. That way the run ends with the "nothing
    // exported" error and exit code 7, not a manifest error.
    const bool manifest = files.empty() || UpdateSha256Manifest(files, &manifestError);
    if (!manifest) throw CommandError("export written, but " + manifestError);
    if (files.empty())
        throw CommandError("nothing exported: no key frame of the chosen channels lies in the range",
                           kExitNothingExported);
    if (json) {
        Json list = Json::MakeArray();
        for (const auto& f : files) list.Push(f);
        // The manifest is reported as SHA256SUMS in the output folder, beside the exported files
        // as the usage text states.
        std::printf("%s\n", Json(Json::Object{{"files", list},
                                              {"chunks", static_cast<unsigned long long>(r.chunks)},
                                              {"manifest", (folder / "SHA256SUMS").string()}})
                                .Dump()
                                .c_str());
    } else {
        for (const auto& f : files) std::printf("%s\n", f.c_str());
    }
    return 0;
}

const CommandRegistration kExport{
    {"export", "copy a time range into AVI files per channel (with sound, subtitles, table)", kUsage,
     RunExport}};

}  // namespace
}  // namespace vembra::cli
