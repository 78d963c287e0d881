// Data records, engine-data units and position texts come straight off a card: any bytes must
// parse to a value or to "no position" without reading outside what was given.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>
#include <vector>

#include "vehicle/GpsClock.h"
#include "vehicle/PositionSentence.h"
#include "vehicle/VehicleDataStore.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    vembra::ParsedPosition p;
    (void)vembra::ParsePositionStrict(text, p);
    (void)vembra::ParsePositionLenient(text, p);
    vembra::CPositionStore store;
    (void)store.ParseAndAppend(text);
    // The GPS clock of the same text (the timeline and the snapshots' EXIF read it).
    if (const auto clock = vembra::ReadGpsClock(text))
        (void)vembra::ZoneMinutesFor(clock->recorderSeconds - clock->utcSeconds);

    // The same bytes as an engine-data unit (exactly as long as given) and as data records.
    std::vector<std::uint8_t> unit(data, data + size);
    vembra::EngineData engine;
    vembra::DecodeEngineData(unit.data(), unit.size(), 1, engine);

    static vembra::CVehicleDataStore records;
    records.ResetRun();
    for (std::size_t off = 0; off < size; off += vembra::kRecordSize) {
        vembra::ChunkTrailer r;
        std::memcpy(r.data(), data + off, std::min(vembra::kRecordSize, size - off));
        const auto done = records.Process(r);
        std::uint8_t shown[vembra::kRecordSize];
        records.Present(done.slot, done.sampleIndex, shown);
        records.Present(done.slot, done.sampleIndex + 7, shown);
    }
    return 0;
}
