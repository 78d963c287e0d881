#include "export/CRecordCtx.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <mutex>

#include "pipeline/H264Sps.h"

namespace vembra {

namespace {
// The start code in front of every NAL unit written.
constexpr std::uint8_t kStartCode[] = {0, 0, 0, 1};
}  // namespace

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
    if (!IsOpen()) return;
    // A time record goes before the picture it stamps: the next one to begin.
    if (m_firstClock < 0) {
        m_firstClock = m_latestClock;
        m_firstClockPicture = m_picturesBegun;
    }
    m_lastClock = m_latestClock;
    m_lastClockPicture = m_picturesBegun;
}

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

bool CRecordCtx::WriteFrame(const FrameDesc& h) {
    std::lock_guard<CCritSecs> lock(*this);
    if (m_owner != nullptr && m_owner->IsDecodingExport()) return WriteEncodedPicture(h);
    return AddStreamUnit(h);
}

bool CRecordCtx::WriteEncodedPicture(const FrameDesc& h) {
    const bool key = h.type == kFrameKey;
    if (key && (!m_started || m_splitPending) && !BeginFile(h)) return false;
    if (!m_started) return true;  // a file begins with a key frame
    ++m_picturesBegun;
    return WriteSample(h.data, h.size, key, h.time);
}

bool CRecordCtx::AddStreamUnit(const FrameDesc& unit) {
    bool ok = true;
    // A unit may end one picture and begin the next. Each NAL unit is copied as it is, behind
    // a 4-byte start code: the zero bytes a recorder pads its units with are not part of the
    // picture, and a sample that carries them inside its NAL units decodes wrongly once an
    // MP4 or Matroska writer turns the start codes into lengths.
    for (const NalUnitView& nal : AnnexBNalUnits(unit.data, unit.size)) {
        if (m_pictureHasSlice && nal.BeginsPicture()) ok = FlushPicture() && ok;
        const std::uint8_t type = nal.Type();
        if (type == kNalSps || type == kNalPps) {
            KeepParameterSet(nal);
            (type == kNalSps ? m_pictureHasSps : m_pictureHasPps) = true;
        }
        if (nal.IsSlice() && !m_pictureHasSlice) {
            m_pictureHasSlice = true;
            m_pictureKey = type == kNalIdrSlice;
            m_pictureTime = unit.time;
            ok = BeginPicture(unit) && ok;
        }
        AppendToPicture(kStartCode, sizeof kStartCode);
        AppendToPicture(nal.data, nal.size);
    }
    return ok;
}

void CRecordCtx::AppendToPicture(const std::uint8_t* bytes, std::size_t size) {
    // A picture that is not written (before the first key frame) is not copied either.
    if (size == 0 || m_pictureDropped || (m_pictureHasSlice && !m_pictureWanted)) return;
    if (m_assembly.empty()) {
        try {
            m_assembly.resize(kAssemblyBytes);
        } catch (const std::bad_alloc&) {
        }
    }
    if (m_assemblyLength + size > m_assembly.size()) {
        // Larger than any picture: a broken stream. What waits before a picture is simply
        // forgotten; a picture is dropped, and the ones after it wait for a key frame.
        m_assemblyLength = 0;
        if (m_pictureHasSlice) {
            m_pictureDropped = true;
            if (m_pictureWanted) m_started = false;
            m_pictureWanted = false;
        }
        return;
    }
    std::memcpy(m_assembly.data() + m_assemblyLength, bytes, size);
    m_assemblyLength += size;
}

bool CRecordCtx::BeginPicture(const FrameDesc& unit) {
    m_pictureWanted = false;
    // A key frame begins the export's first file, or the next one after a split, when there
    // are parameter sets to decode it with.
    if (m_pictureKey && (!m_started || m_splitPending) && !m_sps.empty() && !m_pps.empty() &&
        !BeginFile(unit))
        return false;
    m_pictureWanted = m_started;
    if (m_pictureWanted) ++m_picturesBegun;
    return true;
}

bool CRecordCtx::FlushPicture() {
    bool ok = true;
    if (m_pictureWanted && m_started && IsOpen()) {
        // The first picture of a file must decode on its own.
        if (m_frames == 0 && !(m_pictureHasSps && m_pictureHasPps)) PrependParameterSets();
        ok = WriteSample(m_assembly.data(), m_assemblyLength, m_pictureKey, m_pictureTime);
    }
    ClearPicture();
    return ok;
}

void CRecordCtx::ClearPicture() {
    m_assemblyLength = 0;
    m_pictureHasSlice = m_pictureKey = false;
    m_pictureHasSps = m_pictureHasPps = false;
    m_pictureWanted = m_pictureDropped = false;
}

void CRecordCtx::PrependParameterSets() {
    // The latest sets seen: the picture's own when it carries one of them, so that the pair
    // is whole; repeating a parameter set does no harm.
    const std::size_t extra = m_sps.size() + m_pps.size();
    if (extra == 0 || m_assemblyLength + extra > m_assembly.size()) return;
    std::memmove(m_assembly.data() + extra, m_assembly.data(), m_assemblyLength);
    std::size_t at = 0;
    for (const auto* ps : {&m_sps, &m_pps}) {
        if (ps->empty()) continue;
        std::memcpy(m_assembly.data() + at, ps->data(), ps->size());
        at += ps->size();
    }
    m_assemblyLength += extra;
}

void CRecordCtx::KeepParameterSet(const NalUnitView& nal) {
    auto& keep = nal.Type() == kNalSps ? m_sps : m_pps;
    keep.assign(std::begin(kStartCode), std::end(kStartCode));
    keep.insert(keep.end(), nal.data, nal.data + nal.size);
}

bool CRecordCtx::BeginFile(const FrameDesc& h) {
    if (m_splitPending && IsOpen()) FinishFile();
    if (!IsOpen() && !StartFile(h)) {
        m_started = false;  // a later key frame tries again
        return false;
    }
    m_started = true;
    return true;
}

bool CRecordCtx::StartFile(const FrameDesc& h) {
    const bool decoding = m_owner != nullptr && m_owner->IsDecodingExport();
    char name[64];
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
        // The data records' format table ends at 1280x720 (a 1920x1080 camera writes that
        // code too): the stream's own parameter set says what the pictures really are.
        constexpr std::size_t kStartCodeSize = sizeof kStartCode;
        if (m_sps.size() > kStartCodeSize) {
            if (const auto sps =
                    ParseSpsPictureSize(m_sps.data() + kStartCodeSize, m_sps.size() - kStartCodeSize))
                size = {sps->width, sps->height};
        }
    }
    if (!Create(m_baseName + ".avi", size.width, size.height, h.rate > 0 ? h.rate : 1)) return false;

    m_splitPending = false;
    m_bytes = 0;
    m_frames = 0;
    m_firstTime = m_lastTime = h.time;
    // The file's clock starts at the time record in front of its first key frame.
    m_firstClock = m_lastClock = m_clockSeen ? m_latestClock : -1;
    m_picturesBegun = m_firstClockPicture = m_lastClockPicture = 0;
    if (m_owner != nullptr && m_owner->WantsEngineDataFiles()) {
        m_dataFiles.Begin(m_baseName, m_firstTime, m_owner->DataSettings());
        EngineValues v;
        if (!m_recordBefore.empty() && m_recordBeforeTime == h.time &&
            DecodeEngineValues(m_recordBefore.data(), m_recordBefore.size(), m_recordBeforeTime, v))
            m_dataFiles.WriteRecord(v);
    }
    m_recordBefore.clear();
    if (m_owner != nullptr) m_owner->ExportFileNotice(kMsgFileBegun, m_channel, m_baseName);
    return true;
}

bool CRecordCtx::WriteSample(const std::uint8_t* data, std::size_t size, bool key, std::int32_t time) {
    // Sound may have moved the time on while the picture was being assembled.
    m_lastTime = std::max<std::int64_t>(m_lastTime, time);
    m_lastFrameSize = static_cast<std::uint32_t>(size);
    m_bytes += size;
    if (!CAviFile::WriteVideo(data, size, key)) {
        m_started = false;
        m_splitPending = true;
        if (m_owner != nullptr) m_owner->ExportWriteFailed(m_channel);
        return false;
    }
    ++m_frames;
    // The file goes on up to the next key frame, which begins the next file.
    if (m_bytes > m_splitBytes) m_splitPending = true;
    return true;
}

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
    if (!m_started) return true;
    m_bytes += size;
    return CAviFile::WriteAudio(bytes, size & ~std::size_t{1});
}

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

void CRecordCtx::CloseFile() {
    std::lock_guard<CCritSecs> lock(*this);
    if (m_pictureHasSlice) FlushPicture();
    ClearPicture();
    FinishFile();
}

void CRecordCtx::FinishFile() {
    if (IsOpen()) {
        const std::string path = m_baseName + ".avi";
        const bool closed = Close();
        const bool data = m_dataFiles.Close();
        if (m_bytes > kEmptyFileBytes) {
            // The clock span runs from the first time record to the last: over the pictures
            // between them, which is one less than all of them when every picture has one.
            const int covered = m_lastClockPicture - m_firstClockPicture;
            if (closed)
                FixTiming(path, m_firstTime, m_lastTime, m_firstClock, m_lastClock,
                          covered > 0 ? covered : m_frames);
            ++m_fileCounter;
            m_finished.push_back(path);
        } else {
            std::remove(path.c_str());
            std::remove((m_baseName + ".srt").c_str());
            std::remove((m_baseName + ".csv").c_str());
        }
        if ((!closed || !data) && m_owner != nullptr) m_owner->ExportWriteFailed(m_channel);
        if (m_owner != nullptr) m_owner->ExportFileNotice(kMsgFileFinished, m_channel, m_baseName);
    }
    m_dataFiles.Close();
    m_firstClock = -1;
    m_lastClock = 0;
    m_firstTime = m_lastTime = 0;
    m_bytes = 0;
    m_frames = 0;
    m_lastFrameSize = 0;
    m_started = false;
}

void CRecordCtx::Reset() {
    std::lock_guard<CCritSecs> lock(*this);
    CloseFile();
    m_splitPending = false;
    m_clockSeen = false;
    m_fileCounter = 0;
    m_bytes = 0;
    m_frames = 0;
}

bool CRecordCtx::FixTiming(const std::string& path, std::int64_t firstTime, std::int64_t lastTime,
                           std::int64_t firstClock, std::int64_t lastClock, int frames) {
    const std::int64_t a = lastClock - firstClock;
    const std::int64_t d = lastTime - firstTime;
    if (a <= 0 || d <= 0 || frames <= 0) return false;
    std::int64_t usPerFrame = d * 1000000 / frames;
    std::int64_t rate = frames * 1000LL / d;
    if (d < kStreamClockSpanLimit) {
        usPerFrame = a / frames;
        if (usPerFrame == 0) return false;
        rate = 1000000000LL / usPerFrame;
    }
    std::FILE* f = std::fopen(path.c_str(), "r+b");
    if (f == nullptr) return false;
    auto put = [f](long offset, std::int64_t value) {
        const auto v = static_cast<std::uint32_t>(value);
        const std::uint8_t b[4] = {static_cast<std::uint8_t>(v), static_cast<std::uint8_t>(v >> 8),
                                   static_cast<std::uint8_t>(v >> 16), static_cast<std::uint8_t>(v >> 24)};
        return std::fseek(f, offset, SEEK_SET) == 0 && std::fwrite(b, 1, 4, f) == 4;
    };
    const bool ok = put(kMicroSecPerFrameOffset, usPerFrame) && put(kVideoRateOffset, rate);
    return std::fclose(f) == 0 && ok;
}

}  // namespace vembra
