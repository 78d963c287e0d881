// vembra2 snapshot: the pictures of all channels at one moment as BMP or JPEG files, taken
// from the playback engine's back buffers, so they carry the overlay the player shows;
// optionally stamped with the position and speed of that moment.

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <thread>

#include "app/SettingsStore.h"
#include "backup/Snapshot.h"
#include "cli/Args.h"
#include "cli/Command.h"
#include "cli/Json.h"
#include "cli/RecorderTimeArg.h"
#include "cli/SourceOpen.h"
#include "engine/IbpApi.h"
#include "engine/OverlaySettingsFile.h"
#include "export/AviExportChannels.h"
#include "export/Sha256Manifest.h"
#include "platform/HeadlessRenderer.h"
#include "platform/NullSoundDevice.h"
#include "platform/qt/QtTextPainter.h"
#include "vehicle/export/TrackFiles.h"

namespace vembra::cli {
namespace {

constexpr std::string_view kUsage =
    "usage: vembra2 snapshot SOURCE --at T --out PREFIX [--jpg] [--stamp] [--json]\n\n"
    "Plays the recording to time T and saves the picture every channel shows there as\n"
    "PREFIX<c>.bmp (or .jpg with --jpg), creating the folders of PREFIX. The pictures carry the\n"
    "overlay of the settings file (\"ShowEDR\" and its keys, units, \"ShowOSDTime\", \"ShowOSDMusic\").\n"
    "--stamp writes latitude, longitude and speed of that moment into the bottom of each\n"
    "picture (in red), when the recording has a position there.\n"
    "  T  \"YYYY-MM-DD HH:MM:SS\" on the recorder's clock, or recorder seconds\n"
    "Example: vembra2 snapshot trip.sd --at \"2026-03-05 08:09:10\" --out shots/img-2026-03-05_08-09-10_Ch\n";

// Stamp colour: red (0x00BBGGRR).
constexpr std::uint32_t kStampColour = 255;
constexpr int kExitNoPicture = 7;
constexpr auto kPollStep = std::chrono::milliseconds(10);
// Longest wait for the first picture at the moment (the seek, a key frame, the start).
constexpr auto kFirstPictureLimit = std::chrono::seconds(15);
// Once one channel shows the moment, the others get this long to show theirs (the recorder
// writes its channels' chunks in turn, so they follow within a fraction of a second).
constexpr auto kOtherChannelsLimit = std::chrono::milliseconds(1500);
// Playing starts this long before the moment.
constexpr std::int64_t kLeadSeconds = 2;
// The decoders finish the picture in hand before they pause.
constexpr auto kPauseSettle = std::chrono::milliseconds(100);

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
    std::uint32_t sequence = 0;
    std::int64_t seekTo = when;
    for (const ListedEntry& e : source->index->Entries()) {
        const auto a = e.entry->Seconds(entry_off::kStartTime), b = e.entry->Seconds(entry_off::kEndTime);
        if (a && b && *a <= when && when <= *b) {
            sequence = e.entry->Sequence();
            // A little earlier, so that decoding has begun at a key frame when the moment comes.
            seekTo = std::max(*a, when - kLeadSeconds);
        }
    }
    if (sequence == 0) throw CommandError("no pictures at that moment", kExitNoPicture);

    // The channels recorded at that moment: the wait is for their pictures only.
    const std::uint8_t present = ChannelsInRange(*source->index, when, 0);
    InstallQtTextPainter();
    HeadlessRendererFactory renderers;
    NullSoundDeviceFactory sounds;
    std::unique_ptr<CIbpCtrl> engine(IbpCreate(&renderers, &sounds));
    if (!engine) throw CommandError("not enough memory for the playback engine");
    CIbpCtrl* e = engine.get();
    ApplyOverlaySettings(e, CSettingsStore::Instance());
    if (!IsPlayableKind(IbpSetSourceAddress(e, source->address.address.c_str())))
        throw CommandError(source->given + " cannot be played", kExitCannotOpen);
    const ListedEntry* entry = IbpFirstEntry(e);
    while (entry != nullptr && entry->entry->Sequence() != sequence) entry = IbpNextEntry(e, entry);
    if (entry == nullptr)
        throw CommandError("cannot read the recordings of " + source->given, kExitUnreadable);
    for (int ch = 0; ch < kChannelCount; ++ch) {
        IbpSetVideoEnable(e, ch, true);
        IbpSetAudioEnable(e, ch, false);
    }

    // Play from the moment until every channel with pictures there has shown one.
    if (!IbpPlay(e, entry, 0)) throw CommandError("playback did not start", kExitUnreadable);
    IbpSeek(e, static_cast<int>(seekTo));
    PlaybackState& st = e->State();
    const auto begun = std::chrono::steady_clock::now();
    while (st.seekTarget.load() != 0 && std::chrono::steady_clock::now() - begun < kFirstPictureLimit)
        std::this_thread::sleep_for(kPollStep);
    std::array<int, kChannelCount> shownBefore{};
    for (int ch = 0; ch < kChannelCount; ++ch) shownBefore[ch] = e->Video(ch)->GetStats().shown;
    auto showsMoment = [&](int ch) {
        const CVideoCtx* v = e->Video(ch);
        return v->GetStats().shown > shownBefore[ch] && st.presentationTime[ch].load() >= when;
    };
    std::optional<std::chrono::steady_clock::time_point> firstShown;
    for (;;) {
        int showing = 0, quiet = 0;
        for (int ch = 0; ch < kChannelCount; ++ch)
            if ((present >> ch & 1) != 0) (showsMoment(ch) ? showing : quiet) += 1;
        const auto now = std::chrono::steady_clock::now();
        if (showing > 0 && !firstShown) firstShown = now;
        if (quiet == 0 || (firstShown && now - *firstShown > kOtherChannelsLimit)) break;
        if (!firstShown && now - begun > kFirstPictureLimit) break;
        std::this_thread::sleep_for(kPollStep);
    }
    IbpPause(e, true);
    std::this_thread::sleep_for(kPauseSettle);

    std::optional<std::array<std::string, 3>> stamp;
    if (args.Flag("--stamp")) {
        std::array<std::uint8_t, kRecordSize> record{};
        TrackFix fix;
        const char* text = reinterpret_cast<const char*>(record.data() + trailer_off::kPositionText);
        if (IbpCurrentDataRecord(e, record.data()) &&
            ParseTrackFix(text, trailer_off::kPositionTextSize, fix) && fix.latitude != 0)
            stamp = StampTexts(fix.latitude, fix.longitude, fix.speedKmh);
        else
            std::fprintf(stderr, "no position at that moment: the pictures are not stamped\n");
    }
    // The engine's take-snapshots operation (as the player's snapshot command uses it).
    std::vector<std::string> files;
    const bool taken = e->TakeSnapshots(jpeg, 0, kStampColour, *prefix, stamp ? &*stamp : nullptr, &files);
    IbpStop(e);
    if (!taken) throw CommandError("cannot create the folders of " + *prefix);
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
    {"snapshot", "save the pictures of all channels at one moment (BMP or JPEG, overlay, optional stamp)",
     kUsage, RunSnapshot}};

}  // namespace
}  // namespace vembra::cli
