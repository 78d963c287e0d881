/*
 * Implements the record helpers, the lock-guarded vehicle data store and the engine-data decoder.
 * Process runs once per chunk: it carries the last position text forward, copies the record into
 * the next ring slot and appends its G-sensor samples. The slot and sample index it returns are
 * later passed to Present, which rebuilds the record with the processed samples and makes it the
 * current record that CopyCurrent hands out. Every store method takes the same recursive mutex, so
 * a caller may also hold it around a chunk. DecodeEngineData reads fixed-width hexadecimal fields
 * from an engine-data unit.
 */
#include "vehicle/VehicleDataStore.h"

#include <algorithm>
#include <cstring>

namespace vembra {

const char* EventTypeName(int type) {
    switch (type) {
        case kEventGsensor:
            return "G-sensor";
        case kEventPushButton:
            return "Push button";
        case kEventAlarm:
            return "Alarm";
        case kEventLeanAngle:
            return "Lean angle";
        case kEventFalsePositive:
            return "False positive";
        default:
            return "Event";
    }
}

bool CarriesPosition(const std::uint8_t* record) {
    // Checks only the first byte of each half of the position text.
    return record[trailer_off::kPositionText] != 0 || record[record_off::kPositionAlt] != 0;
}

int SampleCount(const std::uint8_t* record) {
    // A count byte above 50, for example 200, is capped at 50 so that reads stay inside the sample
    // area.
    return std::min<int>(record[record_off::kSampleCount], static_cast<int>(kMaxGsensorSamples));
}

GsensorSample RecordSample(const std::uint8_t* record, int i) {
    // Samples sit 6 bytes apart from the G-sensor offset. Each 16-bit value is read as signed, so
    // 0xFFFF gives -1.
    const std::uint8_t* p = record + trailer_off::kGsensor + static_cast<std::size_t>(i) * 6;
    return {static_cast<std::int16_t>(LoadU16(p)), static_cast<std::int16_t>(LoadU16(p + 2)),
            static_cast<std::int16_t>(LoadU16(p + 4))};
}

bool RecordMagicOk(const std::uint8_t* record) {
    return std::memcmp(record, kTrailerMagicBytes, 4) == 0;
}

// The ring is sized once here and never resized in this code, so slot pointers returned by Process
// stay valid.
CVehicleDataStore::CVehicleDataStore() : m_ring(kRingSlots) {}

void CVehicleDataStore::ResetRun() {
    std::lock_guard lock(m_mutex);
    m_ringIndex = 0;
    // Zeroing the count makes the next Process clear the latest record and the carried position.
    m_processed = 0;
    m_samples.clear();
    m_lastSampleIndex = 0;
}

void CVehicleDataStore::ClearSamples() {
    std::lock_guard lock(m_mutex);
    m_samples.clear();
    m_lastSampleIndex = 0;
}

CVehicleDataStore::Processed CVehicleDataStore::Process(ChunkTrailer& record) {
    std::lock_guard lock(m_mutex);
    // Counts the record and detects the first one of the run in one step.
    if (m_processed++ == 0) {
        // A new run carries no position over from the previous one.
        m_latest = ChunkTrailer{};
        m_latestPosition.fill(0);
    }
    std::uint8_t* text = record.data() + trailer_off::kPositionText;
    if (CarriesPosition(record.data())) {
        std::memcpy(m_latestPosition.data(), text, m_latestPosition.size());
    } else {
        // Every record carries the last known position.
        std::memcpy(text, m_latestPosition.data(), m_latestPosition.size());
    }
    m_latest = record;
    // The index moves before the write, so after ResetRun the first record goes to slot 1, and
    // slot 0 is first written by the 4096th record.
    m_ringIndex = (m_ringIndex + 1) % kRingSlots;
    std::uint8_t* slot = m_ring[m_ringIndex].data();
    std::memcpy(slot, record.data(), kRecordSize);

    // The sample index is the vector size before appending: with 150 samples stored, this record's
    // samples start at 150.
    const int index = static_cast<int>(m_samples.size());
    m_lastSampleIndex = index;
    const int n = SampleCount(record.data());
    for (int i = 0; i < n; ++i) {
        const GsensorSample s = RecordSample(record.data(), i);
        // Three zeros mean the sensor delivered nothing new: repeat the previous sample.
        if (s == GsensorSample{} && !m_samples.empty()) {
            // A zero sample at the very start has nothing to repeat, so it is stored as zeros.
            m_samples.push_back(m_samples.back());
        } else {
            m_samples.push_back(s);
        }
    }
    return {slot, index};
}

void CVehicleDataStore::StoreLatest(const ChunkTrailer& record) {
    std::lock_guard lock(m_mutex);
    // Counting here as well means a later Process does not treat its record as the first of a run.
    ++m_processed;
    m_latest = record;
}

void CVehicleDataStore::Present(const std::uint8_t* slot, int sampleIndex, std::uint8_t* out) {
    std::lock_guard lock(m_mutex);
    // Works on a copy taken under the lock, so the ring slot itself stays untouched.
    ChunkTrailer copy;
    std::memcpy(copy.data(), slot, kRecordSize);
    const int n = SampleCount(copy.data());
    // For example, sampleIndex 150 with 50 samples needs at least 200 stored samples. After
    // ClearSamples, older indexes fall outside and the slot's own samples are kept.
    if (sampleIndex >= 0 &&
        static_cast<std::size_t>(sampleIndex) + static_cast<std::size_t>(n) <= m_samples.size()) {
        for (int i = 0; i < n; ++i) {
            const GsensorSample& s = m_samples[static_cast<std::size_t>(sampleIndex + i)];
            std::uint8_t* p = copy.data() + trailer_off::kGsensor + static_cast<std::size_t>(i) * 6;
            // Writes each component back as its low 16 bits, the reverse of RecordSample's signed
            // reading.
            StoreU16(p, static_cast<std::uint16_t>(s.x));
            StoreU16(p + 2, static_cast<std::uint16_t>(s.y));
            StoreU16(p + 4, static_cast<std::uint16_t>(s.z));
        }
    }
    if (!RecordMagicOk(copy.data())) return;  // never shown as a record
    m_current = copy;
    // out is left untouched when the magic check above fails.
    if (out) std::memcpy(out, copy.data(), kRecordSize);
}

void CVehicleDataStore::SetCurrent(const std::uint8_t* record) {
    std::lock_guard lock(m_mutex);
    // Copied without a magic check; CopyCurrent reports whether the magic is there.
    std::memcpy(m_current.data(), record, kRecordSize);
}

bool CVehicleDataStore::CopyCurrent(std::uint8_t* out) const {
    std::lock_guard lock(m_mutex);
    std::memcpy(out, m_current.data(), kRecordSize);
    return RecordMagicOk(out);
}

void CVehicleDataStore::InvalidateCurrent() {
    std::lock_guard lock(m_mutex);
    // Only the four magic bytes are zeroed. CopyCurrent then reports false until Present or
    // SetCurrent stores a record with the magic.
    std::memset(m_current.data(), 0, 4);
}

std::vector<GsensorSample> CVehicleDataStore::Samples() const {
    std::lock_guard lock(m_mutex);
    return m_samples;
}

int CVehicleDataStore::LastSampleIndex() const {
    std::lock_guard lock(m_mutex);
    return m_lastSampleIndex;
}

ChunkTrailer CVehicleDataStore::Latest() const {
    std::lock_guard lock(m_mutex);
    return m_latest;
}

std::size_t CVehicleDataStore::RingIndex() const {
    std::lock_guard lock(m_mutex);
    return m_ringIndex;
}

// ---- Engine data --------------------------------------------------------------------------

namespace {

// A digit's value: code - 48 up to '9', else code - 55 ('A' = 10). Positions past the end of
// the unit read as 0.
int HexField(const std::uint8_t* unit, std::size_t size, std::size_t pos, std::size_t digits) {
    int v = 0;
    for (std::size_t i = 0; i < digits; ++i) {
        const std::size_t at = pos + i;
        // For example, "1A" reads as 1 * 16 + 10 = 26; a position at or past size counts as '0'.
        const int c = at < size ? unit[at] : '0';
        v = v * 16 + (c <= '9' ? c - 48 : c - 55);
    }
    return v;
}

}  // namespace

void DecodeEngineData(const std::uint8_t* unit, std::size_t size, std::int64_t frameTime, EngineData& out) {
    out.frameTime = frameTime;
    out.speed = HexField(unit, size, 4, 2);
    out.engineSpeed = HexField(unit, size, 6, 4);
    out.engineLoad = HexField(unit, size, 10, 2);
    // For example, a raw 40 gives (40 + 100) / 10 = 14.0 volts.
    out.batteryVolts = (HexField(unit, size, 12, 2) + 100) / 10.0;
    // A raw 90 gives 50 degrees Celsius.
    out.temperature = HexField(unit, size, 14, 2) - 40;
    out.throttle = HexField(unit, size, 16, 2);
    out.status = HexField(unit, size, 18, 2);
    // The longer record of newer recorders carries three more fields.
    if (size > 20) {
        // Units of 21 bytes or more take this branch; below 28 bytes, the missing digits read as
        // 0.
        out.airMassFlow = 3 * HexField(unit, size, 20, 2);
        out.distance = HexField(unit, size, 22, 4);
        out.fuelEconomy = HexField(unit, size, 26, 2) / 10.0;
    } else {
        // These are reset explicitly so that a reused out keeps no values from an earlier long
        // unit.
        out.airMassFlow = 0;
        out.distance = 0;
        out.fuelEconomy = 0;
    }
}

}  // namespace vembra
