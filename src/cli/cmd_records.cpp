// vembra2 records: the vehicle data records of a source, as the player processes them.

#include <atomic>
#include <chrono>
#include <cstdio>
#include <optional>
#include <thread>

#include "cli/Args.h"
#include "cli/Command.h"
#include "cli/Json.h"
#include "cli/RecorderTimeArg.h"
#include "cli/SourceOpen.h"
#include "engine/CSourceBoxCtx.h"
#include "vehicle/PositionSentence.h"

namespace vembra::cli {
namespace {

constexpr std::string_view kUsage =
    "usage: vembra2 records SOURCE [--from T --to T] [--channel N] [--json] [--salvage]\n\n"
    "Reads the recordings from the first one (or the one holding --from) to the end and prints\n"
    "the data record of every chunk in reading order: chunk sequence, time, channel (1-8), event\n"
    "type, protect flag, the G-sensor samples [x, y, z] (a sample of three zeros repeats the one\n"
    "before it) and the position (the last one received when the chunk carries none).\n"
    "T is recorder seconds or \"YYYY-MM-DD HH:MM:SS\" on the recorder's clock.\n";

// A reader context whose OnRecordProcessed hook filters each record by --from, --to and channel,
// then prints it as a text line or as one element of a JSON array. The hook runs on the reader
// thread. m_pastEnd is how RunRecords learns that --to has been passed.
class RecordPrinter : public CSourceBoxCtx {
public:
    RecordPrinter(ISourceHost& host, bool json, std::optional<std::int64_t> from,
                  std::optional<std::int64_t> to, int channel)
        : CSourceBoxCtx(host), m_json(json), m_from(from), m_to(to), m_channel(channel) {}
    ~RecordPrinter() override { Stop(-1); }

    bool PastTheEnd() const { return m_pastEnd.load(); }
    std::uint64_t Printed() const { return m_printed; }

protected:
    // Runs once per processed record. A record without a readable time counts as time 0.
    void OnRecordProcessed(const ChunkTrailer& rec, const std::uint8_t* slot, int sampleIndex) override {
        const std::int64_t t = rec.Seconds(trailer_off::kTime).value_or(0);
        // A record past --to sets the flag and prints nothing. Records still processed before the
        // reader stops are filtered the same way.
        if (m_to && t > *m_to) {
            m_pastEnd = true;
            return;
        }
        if (m_from && t < *m_from) return;
        // m_channel is 0-based, and -1 accepts every channel.
        if (m_channel >= 0 && rec.Channel() != m_channel) return;
        // The record as the decoder presents it: samples after the zero-sample rule.
        ChunkTrailer shown;
        // A copy of the record is filled from the data store, with samples after the zero-sample
        // rule, so the output shows what the decoder presents rather than the raw trailer.
        DataStore().Present(slot, sampleIndex, shown.data());
        const int n = SampleCount(shown.data());
        ParsedPosition pos;
        // The position text is a fixed-size field in the trailer and is parsed leniently. Without
        // a position, JSON gets null and text output leaves the columns out.
        const std::string_view text(reinterpret_cast<const char*>(shown.data() + trailer_off::kPositionText),
                                    trailer_off::kPositionTextSize);
        const bool hasPosition = ParsePositionLenient(text, pos);
        if (m_json) {
            Json samples = Json::MakeArray();
            for (int i = 0; i < n; ++i) {
                const GsensorSample s = RecordSample(shown.data(), i);
                samples.Push(Json::Array{s.x, s.y, s.z});
            }
            Json position = hasPosition ? Json(Json::Object{{"lat", pos.latitude},
                                                            {"lon", pos.longitude},
                                                            {"speed", pos.speed},
                                                            {"course", pos.course}})
                                        : Json();
            const Json obj(Json::Object{{"chunk", rec.Sequence()},
                                        {"time", static_cast<long long>(t)},
                                        {"channel", static_cast<int>(rec.Channel()) + 1},
                                        {"event_type", static_cast<unsigned>(rec.EventType())},
                                        {"protect", static_cast<unsigned>(rec.ProtectFlag())},
                                        {"samples", samples},
                                        {"position", position}});
            // A separator comes before every element except the first. Together with the brackets
            // printed in RunRecords, the output is one valid JSON array.
            std::printf("%s  %s", m_printed ? ",\n" : "", obj.Dump(0).c_str());
        } else {
            std::printf("%10u  %s  %d  %5u  %u  %3d", rec.Sequence(), FormatRecorderTime(t).c_str(),
                        rec.Channel() + 1, rec.EventType(), rec.ProtectFlag(), n);
            if (hasPosition)
                std::printf("  %.6f %.6f %.1f km/h %.1f", pos.latitude, pos.longitude, pos.speed, pos.course);
            std::printf("\n");
        }
        ++m_printed;
    }

private:
    bool m_json;
    std::optional<std::int64_t> m_from, m_to;
    int m_channel;
    std::atomic<bool> m_pastEnd{false};
    std::uint64_t m_printed = 0;  // reader thread only until it ends
};

int RunRecords(const std::vector<std::string>& args) {
    const Args parsed(args, {{"--json", kSalvageFlag}, {"--from", "--to", "--channel"}, 1, 1});
    std::optional<std::int64_t> from, to;
    if (const auto f = parsed.Option("--from")) from = ParseRecorderTimeArg(*f, "--from");
    if (const auto t = parsed.Option("--to")) to = ParseRecorderTimeArg(*t, "--to");
    // Equal --from and --to are allowed, which selects a single second.
    if (from && to && *from > *to) throw UsageError("--from must not be later than --to");
    const auto channel = parsed.IntOption("--channel", 1, 8);
    const bool json = parsed.Flag("--json");

    const auto src = OpenRecordingSource(parsed.Positional()[0], false, parsed.Flag(kSalvageFlag));
    CSourceHostBase host;
    // The 1-based --channel becomes the 0-based index that RecordPrinter compares against, or -1
    // when --channel is not given.
    RecordPrinter ctx(host, json, from, to, channel ? static_cast<int>(*channel) - 1 : -1);
    ctx.SetSource(src->address);
    if (!ctx.FirstEntry()) throw CommandError("card unreadable: " + src->given, kExitUnreadable);
    // Start at the entry that holds --from (the first one that ends at or after it).
    const ListedEntry* start = nullptr;
    // Reading starts at the first entry ending at or after --from, or at the first entry when
    // --from is not given. An entry without an end time counts as ending at 0, so it is skipped
    // whenever --from is given.
    for (const ListedEntry& e : ctx.AllEntries()) {
        if (!from || e.entry->Seconds(entry_off::kEndTime).value_or(0) >= *from) {
            start = &e;
            break;
        }
    }
    // The opening bracket is printed even when no entry qualifies, so the JSON stays well formed
    // and holds an empty array.
    if (json) std::printf("{\"records\": [\n");
    if (start) {
        host.playing = true;
        if (!ctx.Play(start, 0)) throw CommandError("cannot read " + src->given, kExitUnreadable);
        // Polls every 5 ms until the reader thread is gone, the end of the recordings is reached,
        // or a record past --to has been seen.
        while (ctx.HasLiveThread() && !ctx.AtEnd() && !ctx.PastTheEnd())
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        host.playing = false;
        ctx.Stop(-1);
    }
    // The closing line adds a newline only after at least one record, which matches the separator
    // scheme in OnRecordProcessed.
    if (json) std::printf("%s]}\n", ctx.Printed() ? "\n" : "");
    return 0;
}

const CommandRegistration kRecords{
    {"records", "print the vehicle data records of a source in reading order", kUsage, RunRecords}};

}  // namespace
}  // namespace vembra::cli
