#pragma once
// The span a report-style command covers: "--row N" (a row of "vembra2 list") or
// "--from T --to T" on the recorder's clock. One of the two is required.

#include <cstdint>
#include <string>

namespace vembra {
class CMediumIndex;
}

namespace vembra::cli {

class Args;

struct SpanArg {
    std::int64_t from = 0;  // recorder seconds
    std::int64_t to = 0;
    int row = 0;  // 0 when given by times
    // A row: the chunk sequences of its entries (its times may not be in order when the
    // recorder's clock went back).
    std::uint32_t firstChunk = 0, lastChunk = 0;
};

// The options --row, --from and --to must be declared by the command. UsageError for a wrong
// combination; CommandError when the row does not exist or has no time.
SpanArg ParseSpanArg(const Args& args, const CMediumIndex& index, const std::string& given);

}  // namespace vembra::cli
