/*
 * Picks the time span a command works on, either from a numbered row of the record list or from
 * --from and --to times. Exactly one of the two forms is allowed.
 */
#include "cli/SpanArg.h"

#include <algorithm>
#include <utility>

#include "cli/Args.h"
#include "cli/Command.h"
#include "cli/RecorderTimeArg.h"
#include "cli/SourceOpen.h"
#include "storage/RecordList.h"

namespace vembra::cli {

SpanArg ParseSpanArg(const Args& args, const CMediumIndex& index, const std::string& given) {
    const bool byRow = args.Option("--row").has_value();
    const bool byRange = args.Option("--from") || args.Option("--to");
    if (byRow == byRange) throw UsageError("choose --row N or --from T --to T");
    SpanArg span;
    if (byRow) {
        const auto rows = BuildRecordList(index);
        if (rows.empty()) throw CommandError("no recordings on " + given, kExitNoRecordings);
        // Rows are numbered from 1, so with five rows "--row 3" reads rows[2], and any number
        // outside 1..5 is a UsageError.
        const auto n = args.IntOption("--row", 1, static_cast<long long>(rows.size())).value_or(1);
        const RecordRow& r = rows[static_cast<std::size_t>(n - 1)];
        if (!r.start || !r.end)
            throw CommandError("row " + std::to_string(n) + " has no time", kExitUnreadable);
        span.from = *r.start;
        span.to = *r.end;
        span.row = static_cast<int>(n);
        // Starting at the largest 32-bit value lets the min below pick the smallest first chunk
        // among the row's entries.
        span.firstChunk = 0xFFFFFFFF;
        for (const ListedEntry* e : r.entries) {
            span.firstChunk = std::min(span.firstChunk, e->entry->FirstChunk());
            // An entry still open has no last chunk yet: its block is walked to its end.
            span.lastChunk =
                std::max(span.lastChunk, e->entry->LastChunk() ? e->entry->LastChunk() : 0xFFFFFFFF);
        }
        // Row times are put in order here, while a reversed --from and --to pair is refused as a
        // usage error.
        if (span.to < span.from) std::swap(span.from, span.to);
        return span;
    }
    if (!(args.Option("--from") && args.Option("--to"))) throw UsageError("--from and --to go together");
    span.from = ParseRecorderTimeArg(*args.Option("--from"), "--from");
    span.to = ParseRecorderTimeArg(*args.Option("--to"), "--to");
    if (span.to < span.from) throw UsageError("--to lies before --from");
    return span;
}

}  // namespace vembra::cli
