#pragma once
// The vehicle data store of one source: the data records (chunk trailers) on their way from
// the reader thread to the decoders and the main window.
//
//   reader thread   Process(trailer)        -> latest record, record ring slot, sample vectors
//   decoder         Present(slot, index)    -> current data record (with processed samples)
//   main window     CopyCurrent(out)        <- current data record
//
// The record ring keeps the 4096 most recent records so that a type-99 frame can point at
// its record while it waits in a video queue (a slot is overwritten only 4096 chunks, 64 MiB
// of stream, later: far more than any queue holds). The sample vectors collect the G-sensor
// samples of every processed record, a sample of three zeros standing for "same as before".
//
// Every operation takes the store's lock; the reader thread holds it across a whole chunk's
// processing with Lock()/Unlock() (recursive).

#include <array>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <vector>

#include "storage/CardLayout.h"

namespace vembra {

// Data record fields beyond those of the chunk trailer.
namespace record_off {
inline constexpr std::size_t kSampleCount = 17;   // byte: valid G-sensor samples, 0..50
inline constexpr std::size_t kVideoFormat = 19;   // byte: 0..15, for the AVI export
inline constexpr std::size_t kFrameRate = 20;     // byte: frames per second
inline constexpr std::size_t kNoVideo = 24;       // byte: non-zero = no picture in this chunk
inline constexpr std::size_t kPositionAlt = 424;  // second half of the position text
}  // namespace record_off

inline constexpr std::size_t kMaxGsensorSamples = 50;

// Event type codes (trailer +22 and the event slots of index entries).
enum EventTypeCode : std::uint16_t {
    kEventGsensor = 1,
    kEventPushButton = 2,
    kEventAlarm = 8,
    kEventLeanAngle = 32,
    kEventFalsePositive = 64,
};
// "G-sensor", "Push button", ...; "Event" for a code without a name.
const char* EventTypeName(int type);

struct GsensorSample {
    std::int32_t x = 0, y = 0, z = 0;
    bool operator==(const GsensorSample&) const = default;
};

// Whether a record (host order) carries position text: byte 344 or byte 424 non-zero.
bool CarriesPosition(const std::uint8_t* record);
// The number of valid samples a record announces, capped at the 50 that fit.
int SampleCount(const std::uint8_t* record);
// Sample i of a record in host order (signed 16-bit components).
GsensorSample RecordSample(const std::uint8_t* record, int i);
// Whether a record starts with the record magic 00 00 01 A5.
bool RecordMagicOk(const std::uint8_t* record);

class CVehicleDataStore {
public:
    static constexpr std::size_t kRingSlots = 4096;

    CVehicleDataStore();

    // A run starts: no record processed yet, ring index 0, sample vectors empty.
    void ResetRun();
    // Playback moved to another entry (or was reset): the sample vectors are emptied.
    void ClearSamples();

    struct Processed {
        std::uint8_t* slot = nullptr;  // the record's ring slot (what the type-99 frame points at)
        int sampleIndex = 0;           // samples in the vectors before this record
    };
    // Full processing of a record in host order (the reader thread, for every chunk in
    // sequence): position carry-over (a record without position text gets the latest one),
    // latest record, next ring slot, sample index, samples appended with the zero-sample rule.
    // The record itself is updated with the carried position text.
    Processed Process(ChunkTrailer& record);
    // During a backup only the latest record is kept (no ring, no samples).
    void StoreLatest(const ChunkTrailer& record);

    // The decoder presents a type-99 frame: the slot's record with its samples replaced by
    // the processed ones (when sampleIndex + n lies within the vectors) becomes the current
    // data record. The processed record is also copied to out when given.
    void Present(const std::uint8_t* slot, int sampleIndex, std::uint8_t* out = nullptr);
    // Makes a record the current data record as it stands (backup runs).
    void SetCurrent(const std::uint8_t* record);
    // Copies the current data record; true when it starts with the record magic.
    bool CopyCurrent(std::uint8_t* out) const;
    // Clears the current data record's magic (no reader any more).
    void InvalidateCurrent();

    // Copies of the state (tests, the command line, the G-sensor panel).
    std::vector<GsensorSample> Samples() const;
    int LastSampleIndex() const;
    ChunkTrailer Latest() const;
    std::size_t RingIndex() const;

    // Held by the reader thread around a chunk's processing.
    void Lock() const { m_mutex.lock(); }
    void Unlock() const { m_mutex.unlock(); }
    void lock() const { Lock(); }
    void unlock() const { Unlock(); }

private:
    mutable std::recursive_mutex m_mutex;
    // --- The following fields are guarded by m_mutex.
    std::vector<std::array<std::uint8_t, kRecordSize>> m_ring;  // kRingSlots records
    std::size_t m_ringIndex = 0;                                // slot written last
    std::uint64_t m_processed = 0;                              // records processed in this run
    ChunkTrailer m_latest;
    std::array<std::uint8_t, trailer_off::kPositionTextSize> m_latestPosition{};
    std::vector<GsensorSample> m_samples;
    int m_lastSampleIndex = 0;
    ChunkTrailer m_current;
};

// ---- Engine data (stream unit 00 00 00 04, frame type 22) -------------------------------------
struct EngineData {
    std::int64_t frameTime = 0;  // seconds; 0 = nothing received yet
    int speed = 0;               // km/h
    int engineSpeed = 0;         // revolutions per minute
    int engineLoad = 0;          // percent
    double batteryVolts = 0;     // (value + 100) / 10
    int temperature = 0;         // degrees Celsius (value - 40)
    int throttle = 0;            // percent
    int status = 0;              // flag bits below
    int airMassFlow = 0;         // 3 x value; 0 in short units
    int distance = 0;            // km; 0 in short units
    double fuelEconomy = 0;      // km/L (value / 10); 0 in short units
};

namespace engine_status {
inline constexpr int kTroubleCode = 0x01;
inline constexpr int kCruiseReported = 0x02;
inline constexpr int kClutchReported = 0x04;
inline constexpr int kBrakeReported = 0x08;
inline constexpr int kCruiseOn = 0x10;
inline constexpr int kClutchPressed = 0x20;
inline constexpr int kBrakePressed = 0x40;
inline constexpr int kEmergencyBraking = 0x80;
}  // namespace engine_status

// Decodes an engine-data unit (start code included, `size` bytes). The text is upper-case
// hexadecimal from position 4; the three trailing fields only exist in units longer than 20
// bytes. Characters that are not hexadecimal decode to meaningless values, as the recorder's
// own tools do; nothing is read beyond `size`.
void DecodeEngineData(const std::uint8_t* unit, std::size_t size, std::int64_t frameTime, EngineData& out);

}  // namespace vembra
