/*
 * Turns one channel's stream of key, delta, sound and engine-data units into a series of AVI
 * files. WriteFrame waits for a key frame, and StartFile names and creates the file and seeds the
 * assembly area with the kept parameter sets. AddVideo then joins parameter sets and the IDR slice
 * into one key sample. Once the byte count passes m_splitBytes, m_started is cleared and
 * m_splitPending set, so the next key frame closes the file and begins the next one.
 * NoteStreamTime unwraps the 32-bit stream clock so that CloseFile can hand the file's clock span
 * to FixTiming. The public entry points take the context's lock, and CloseFile takes it again from
 * inside them.
 */
#include "backup/CRecordCtx.h"

#include <array>
#include <cstdio>
#include <cstring>
#include <mutex>

namespace vembra {

namespace {

// The low five bits of an H.264 NAL header byte give the unit type: 5 is an IDR slice, 7 an SPS, 8
// a PPS.
constexpr std::uint8_t kNalTypeMask = 0x1F;
constexpr std::uint8_t kNalIdr = 5;
constexpr std::uint8_t kNalSps = 7;
constexpr std::uint8_t kNalPps = 8;

// Whether an Annex B unit holds an IDR slice: as its own NAL unit (00 00 00 01 65), or
// inside an access unit whose NAL units follow 3-byte start codes.
bool ContainsIdrSlice(const std::uint8_t* d, std::size_t size) {
    // Byte 4 is the header that follows a 4-byte start code. The loop then looks for 3-byte start
    // codes, so 00 00 00 01 67 … 00 00 01 65 is found by the scan.
    if (size > 4 && (d[4] & kNalTypeMask) == kNalIdr) return true;
    for (std::size_t i = 4; i + 3 < size; ++i) {
        if (d[i] == 0 && d[i + 1] == 0 && d[i + 2] == 1 && (d[i + 3] & kNalTypeMask) == kNalIdr) return true;
    }
    return false;
}

// Units of 4 bytes or less give 0, which matches none of the types tested.
std::uint8_t NalType(const FrameDesc& unit) {
    return unit.size > 4 ? static_cast<std::uint8_t>(unit.data[4] & kNalTypeMask) : 0;
}

}  // namespace

// Maps codes 0–15 to a row of the table. For example, code 5 gives 720x576 and code 15 gives
// 1280x720.
FrameSize VideoFormatSize(int code) {
    static constexpr std::array<FrameSize, 16> kSizes{{{640, 480},
                                                       {720, 480},
                                                       {720, 240},
                                                       {352, 240},
                                                       {176, 144},
                                                       {720, 576},
                                                       {720, 288},
                                                       {352, 288},
                                                       {176, 144},
                                                       {640, 480},
                                                       {320, 240},
                                                       {640, 480},
                                                       {640, 480},
                                                       {320, 240},
                                                       {640, 480},
                                                       {1280, 720}}};
    // Codes the table lacks get the first row's size rather than no file at all.
    return code >= 0 && code < static_cast<int>(kSizes.size()) ? kSizes[static_cast<std::size_t>(code)]
                                                               : kSizes[0];
}

CRecordCtx::~CRecordCtx() {
    std::lock_guard<CCritSecs> lock(*this);
    CloseFile();
}

void CRecordCtx::Init(int channel, IRecordOwner* owner) {
    m_channel = channel;
    m_owner = owner;
}

// Unwraps the clock by adding the signed difference. With latest 0xFFFFFFF0 and new low
// 0x00000010, the difference is +0x20, so latest becomes 0x100000010. A small step backwards gives
// a negative difference.
void CRecordCtx::NoteStreamTime(std::uint32_t clockLow) {
    std::lock_guard<CCritSecs> lock(*this);
    if (!m_clockSeen) {
        m_latestClock = clockLow;
        m_clockSeen = true;
    } else {
        // Only the low 32 bits travel (they wrap every 71 minutes): follow them by their
        // difference so that long files keep a true span.
        m_latestClock += static_cast<std::int32_t>(clockLow - static_cast<std::uint32_t>(m_latestClock));
    }
    // The clock is followed even with no file open, but the file's span is recorded only while a
    // file is open. The first clock of a file is set once and the last clock on every call.
    if (!IsOpen()) return;
    if (m_firstClock < 0) m_firstClock = m_latestClock;
    m_lastClock = m_latestClock;
}

// Units of other types are dropped. A write failure inside WriteFrame has already been reported
// through ExportWriteFailed, so its result is not needed here.
void CRecordCtx::WriteVideoUnit(const FrameDesc& unit) {
    switch (unit.type) {
        case kFrameKey:
        case kFrameDelta:
            WriteFrame(unit);
            break;
        case kFrameEngineData:
            WriteEngineDataRecord(unit);
            break;
        default:
            break;
    }
}

// Only an SPS or PPS replaces the stored copy of its kind; any other unit leaves both copies
// untouched.
void CRecordCtx::KeepParameterSet(const FrameDesc& unit) {
    const std::uint8_t type = NalType(unit);
    if (type != kNalSps && type != kNalPps) return;
    auto& keep = type == kNalSps ? m_sps : m_pps;
    keep.assign(unit.data, unit.data + unit.size);
}

bool CRecordCtx::WriteFrame(const FrameDesc& h) {
    std::lock_guard<CCritSecs> lock(*this);
    const bool key = h.type == kFrameKey;
    // Parameter sets are kept before the start check, so those arriving before any file begins
    // still reach the next StartFile.
    if (key && m_owner != nullptr && !m_owner->IsDecodingExport()) KeepParameterSet(h);
    if (!m_started) {
        // Delta frames before a start are dropped but still reported as success, so the export
        // goes on.
        if (!key) return true;  // a file begins with a key frame
        // A pending split closes the old file here, right before the key frame that begins the new
        // one.
        if (m_splitPending) CloseFile();
        m_started = true;
    }
    if (!IsOpen() && !StartFile(h)) {
        m_started = false;  // a later key frame tries again
        return false;
    }
    // After a write failure, m_splitPending makes the next key frame close the failed file and
    // begin a new one.
    if (!AddVideo(h)) {
        m_started = false;
        m_splitPending = true;
        if (m_owner != nullptr) m_owner->ExportWriteFailed(m_channel);
        return false;
    }
    // Every delta frame counts as a frame. A key unit counts only if it is larger than 128 bytes,
    // so a 40-byte SPS is not counted but a 5000-byte IDR unit is.
    if (!key || h.size > kParameterSetBytes) ++m_frames;
    // Passing the split size stops writing, and even delta frames are dropped until the next key
    // frame. CloseFile advances the counter, so that key frame begins "N (k)".
    if (m_bytes > m_splitBytes) {
        m_started = false;
        m_splitPending = true;
    }
    return true;
}

bool CRecordCtx::StartFile(const FrameDesc& h) {
    // The assembly area is allocated once and kept across files. If allocation fails, StartFile
    // returns false and a later key frame tries again.
    if (m_assembly.empty()) {
        try {
            m_assembly.resize(kAssemblyBytes);
        } catch (const std::bad_alloc&) {
            return false;
        }
    }
    const bool decoding = m_owner != nullptr && m_owner->IsDecodingExport();
    char name[64];
    // Channel 0 with counter 0 gives "1", and with counter 2 gives "1 (3)". The name is appended
    // to the owner's base path.
    if (m_fileCounter != 0) {
        std::snprintf(name, sizeof name, "%d (%d)", m_channel + 1, m_fileCounter + 1);
    } else {
        std::snprintf(name, sizeof name, "%d", m_channel + 1);
    }
    m_baseName = (m_owner != nullptr ? m_owner->ExportBasePath() : std::string()) + name;
    SetCodec(decoding ? kCodecXvid : kCodecH264);
    FrameSize size{};
    if (decoding) {
        size = {m_owner->ExportWidth(), m_owner->ExportHeight()};
    } else {
        size = VideoFormatSize(m_owner != nullptr ? m_owner->VideoFormatCode(m_channel) : 0);
    }
    // A unit without a rate creates the file with rate 1.
    if (!Create(m_baseName + ".avi", size.width, size.height, h.rate > 0 ? h.rate : 1)) return false;

    m_assemblyLength = 0;
    if (!decoding) {
        // The parameter sets seen last, in case this key frame's own lie before the range.
        for (const auto* ps : {&m_sps, &m_pps}) {
            std::memcpy(m_assembly.data() + m_assemblyLength, ps->data(), ps->size());
            m_assemblyLength += ps->size();
        }
    }
    m_splitPending = false;
    m_bytes = 0;
    m_frames = 0;
    m_firstTime = m_lastTime = h.time;
    // The file's clock starts at the time record in front of its first key frame.
    m_firstClock = m_lastClock = m_clockSeen ? m_latestClock : -1;
    if (m_owner != nullptr && m_owner->WantsEngineDataFiles()) {
        m_dataFiles.Begin(m_baseName, m_firstTime, m_owner->DataSettings());
        EngineValues v;
        // The buffered record is written only when its time equals the key frame's time. It is
        // cleared either way, so an old record never reaches a later file.
        if (!m_recordBefore.empty() && m_recordBeforeTime == h.time &&
            DecodeEngineValues(m_recordBefore.data(), m_recordBefore.size(), m_recordBeforeTime, v))
            m_dataFiles.WriteRecord(v);
    }
    m_recordBefore.clear();
    if (m_owner != nullptr) m_owner->ExportFileNotice(kMsgFileBegun, m_channel, m_baseName);
    return true;
}

// Bytes are counted before the write, even for key data later dropped on overflow. Delta units are
// written straight through as samples without a key flag.
bool CRecordCtx::AddVideo(const FrameDesc& h) {
    m_lastTime = h.time;
    m_lastFrameSize = h.size;
    m_bytes += h.size;
    if (h.type != kFrameKey) return CAviFile::WriteVideo(h.data, h.size, false);

    const bool decoding = m_owner != nullptr && m_owner->IsDecodingExport();
    // A sequence parameter set begins a new access unit: it replaces the copies the file
    // began with, so that they are not repeated.
    if (!decoding && NalType(h) == kNalSps) m_assemblyLength = 0;
    // On overflow the assembled data is dropped and true is returned, so the export continues.
    if (m_assemblyLength + h.size > m_assembly.size()) {
        m_assemblyLength = 0;  // larger than any picture: start over with the next key frame
        return true;
    }
    std::memcpy(m_assembly.data() + m_assemblyLength, h.data, h.size);
    m_assemblyLength += h.size;
    if (!decoding && !ContainsIdrSlice(h.data, h.size)) return true;  // parameter sets wait for their slice
    // In the decoding export, every key unit is written as soon as it is copied.
    const bool ok = CAviFile::WriteVideo(m_assembly.data(), m_assemblyLength, true);
    m_assemblyLength = 0;
    return ok;
}

// Sound is written only while a file is open and sound is enabled. A failed write closes the file
// and reports the failure.
void CRecordCtx::WriteAudio(const std::uint8_t* bytes, std::size_t size, const FrameDesc& stamp) {
    std::lock_guard<CCritSecs> lock(*this);
    if (!IsOpen() || !m_sound) return;
    if (!AddSound(bytes, size, stamp)) {
        CloseFile();
        if (m_owner != nullptr) m_owner->ExportWriteFailed(m_channel);
    }
}

bool CRecordCtx::AddSound(const std::uint8_t* bytes, std::size_t size, const FrameDesc& stamp) {
    // Linear PCM is written as it is.
    m_lastTime = stamp.time;
    // While no file is started, sound is neither counted nor written, though m_lastTime still
    // advances. Masking to an even size keeps whole 16-bit samples: 321 bytes write 320.
    if (!m_started) return true;
    m_bytes += size;
    return CAviFile::WriteAudio(bytes, size & ~std::size_t{1});
}

// With no file being written, only the latest record is kept, for StartFile to use. Otherwise the
// record is decoded and written at once.
void CRecordCtx::WriteEngineDataRecord(const FrameDesc& d) {
    std::lock_guard<CCritSecs> lock(*this);
    if (!IsOpen() || !m_started) {
        m_recordBefore.assign(d.data, d.data + d.size);
        m_recordBeforeTime = d.time;
        return;
    }
    EngineValues v;
    if (DecodeEngineValues(d.data, d.size, d.time, v)) m_dataFiles.WriteRecord(v);
}

// A kept file has its timing fixed, advances the counter and is added to m_finished. A file of 24
// bytes or less is removed with its .srt and .csv, and its name is used again.
void CRecordCtx::CloseFile() {
    std::lock_guard<CCritSecs> lock(*this);
    if (IsOpen()) {
        const std::string path = m_baseName + ".avi";
        const bool closed = Close();
        const bool data = m_dataFiles.Close();
        if (m_bytes > kEmptyFileBytes) {
            if (closed) FixTiming(path, m_firstTime, m_lastTime, m_firstClock, m_lastClock, m_frames);
            ++m_fileCounter;
            m_finished.push_back(path);
        } else {
            std::remove(path.c_str());
            std::remove((m_baseName + ".srt").c_str());
            std::remove((m_baseName + ".csv").c_str());
        }
        // A close failure is reported even when the file is kept.
        if ((!closed || !data) && m_owner != nullptr) m_owner->ExportWriteFailed(m_channel);
        if (m_owner != nullptr) m_owner->ExportFileNotice(kMsgFileFinished, m_channel, m_baseName);
    }
    // Per-file state is cleared even when no file was open. m_splitPending, m_fileCounter and the
    // stream clock survive into the next file.
    m_dataFiles.Close();
    m_firstClock = -1;
    m_lastClock = 0;
    m_firstTime = m_lastTime = 0;
    m_assemblyLength = 0;
    m_bytes = 0;
    m_frames = 0;
    m_lastFrameSize = 0;
    m_started = false;
}

// Beyond CloseFile, this also clears the pending split, the clock and the counter, so the next
// file is named "N" again.
void CRecordCtx::Reset() {
    std::lock_guard<CCritSecs> lock(*this);
    CloseFile();
    m_splitPending = false;
    m_clockSeen = false;
    m_fileCounter = 0;
    m_bytes = 0;
    m_frames = 0;
}

// The clock span a is in microseconds and the time span d in seconds. With frames 300 and d 10,
// this gives 33333 µs per frame and rate 30000, which is frames per second times 1000.
bool CRecordCtx::FixTiming(const std::string& path, std::int64_t firstTime, std::int64_t lastTime,
                           std::int64_t firstClock, std::int64_t lastClock, int frames) {
    const std::int64_t a = lastClock - firstClock;
    const std::int64_t d = lastTime - firstTime;
    // Non-positive spans or no frames leave the file untouched and return false.
    if (a <= 0 || d <= 0 || frames <= 0) return false;
    std::int64_t usPerFrame = d * 1000000 / frames;
    std::int64_t rate = frames * 1000LL / d;
    // Below four hours the clock span is used instead. With a of 10,000,000 and 300 frames, this
    // gives 33333 µs per frame and rate 30000.
    if (d < kStreamClockSpanLimit) {
        usPerFrame = a / frames;
        // A clock span shorter than the frame count gives 0, and returning here avoids dividing by
        // it.
        if (usPerFrame == 0) return false;
        rate = 1000000000LL / usPerFrame;
    }
    std::FILE* f = std::fopen(path.c_str(), "r+b");
    if (f == nullptr) return false;
    // Writes the low 32 bits little-endian at an absolute file offset.
    auto put = [f](long offset, std::int64_t value) {
        const auto v = static_cast<std::uint32_t>(value);
        const std::uint8_t b[4] = {static_cast<std::uint8_t>(v), static_cast<std::uint8_t>(v >> 8),
                                   static_cast<std::uint8_t>(v >> 16), static_cast<std::uint8_t>(v >> 24)};
        return std::fseek(f, offset, SEEK_SET) == 0 && std::fwrite(b, 1, 4, f) == 4;
    };
    const bool ok = put(kMicroSecPerFrameOffset, usPerFrame) && put(kVideoRateOffset, rate);
    // The result of fclose is included, so a buffered write that fails only on close still counts
    // as a failure.
    return std::fclose(f) == 0 && ok;
}

}  // namespace vembra
