/*
 * Writes and reads AVI files with one video stream and optionally one 16-bit mono PCM sound
 * stream. Create reserves kMoviOffset zero bytes for headers, followed by the "movi" list header.
 * WriteVideo and WriteAudio append chunks through WriteChunk, which records index entries. Close
 * appends idx1, then seeks back to write the headers and the movi size, since those need final
 * counts and maxima. Open walks the top-level chunks, keeps the first video and first audio
 * stream, and splits idx1 into per-stream entries holding file offsets; ReadVideo and ReadAudio
 * consume these, reusing the write counters as cursors.
 */
#include "export/CAviFile.h"

#include <algorithm>
#include <cstring>

namespace vembra {

namespace {

// Packs little-endian, so the first character is the lowest byte and a U32 write puts the four
// characters in file order.
constexpr std::uint32_t FourCC(const char (&s)[5]) {
    return static_cast<std::uint32_t>(static_cast<unsigned char>(s[0])) |
           static_cast<std::uint32_t>(static_cast<unsigned char>(s[1])) << 8 |
           static_cast<std::uint32_t>(static_cast<unsigned char>(s[2])) << 16 |
           static_cast<std::uint32_t>(static_cast<unsigned char>(s[3])) << 24;
}

constexpr std::uint32_t kRiff = FourCC("RIFF");
constexpr std::uint32_t kList = FourCC("LIST");
constexpr std::uint32_t kVideoChunk = FourCC("00dc");
constexpr std::uint32_t kAudioChunk = FourCC("01wb");
constexpr std::uint32_t kHandlerAvc1 = 0x31435641;  // "AVC1"
constexpr std::uint32_t kCompressionX264 = 0x34363258;
constexpr std::uint32_t kCompressionXvid = 0x64697678;
// Main header flags: has an index, interleaved.
constexpr std::uint32_t kAviHasIndex = 0x10;
constexpr std::uint32_t kAviIsInterleaved = 0x100;
// Sound: 8000 samples of 2 bytes per second, counted in units of scale 2 / rate 16000.
constexpr std::uint32_t kSoundScale = 2;
constexpr std::uint32_t kSoundRate = 16000;
constexpr std::uint32_t kSoundSampleRate = 8000;
// 8000 samples of 2 bytes each.
constexpr std::uint32_t kSoundBytesPerSecond = 16000;
constexpr std::uint16_t kWaveFormatPcm = 1;
// Header sizes (the chunk payloads).
constexpr std::uint32_t kAvihSize = 56;
constexpr std::uint32_t kStrhSize = 56;
constexpr std::uint32_t kBitmapInfoSize = 40;
constexpr std::uint32_t kWaveFormatSize = 18;
// A RIFF size is 32 bits; writes that would take the file past this are refused, leaving
// room for the index.
constexpr std::uint64_t kMaxRiffBytes = 0xF0000000ull;
// Full buffering through a 1 MiB stdio buffer owned by the object.
constexpr std::size_t kIoBufferBytes = 1u << 20;
// Reading: limits that a damaged file's sizes cannot make us allocate past.
constexpr std::uint32_t kMaxHeaderBytes = 1u << 16;
constexpr std::uint32_t kMaxIndexBytes = 256u << 20;

// Builds little-endian byte blocks. PatchU32 overwrites four bytes already written, for sizes
// known only later.
class Bytes {
public:
    void U8(std::uint8_t v) { m_b.push_back(v); }
    void U16(std::uint16_t v) {
        U8(static_cast<std::uint8_t>(v));
        U8(static_cast<std::uint8_t>(v >> 8));
    }
    void U32(std::uint32_t v) {
        U16(static_cast<std::uint16_t>(v));
        U16(static_cast<std::uint16_t>(v >> 16));
    }
    std::size_t Size() const { return m_b.size(); }
    void PatchU32(std::size_t at, std::uint32_t v) {
        for (int i = 0; i < 4; ++i)
            m_b[at + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(v >> (8 * i));
    }
    const std::vector<std::uint8_t>& Data() const { return m_b; }

private:
    std::vector<std::uint8_t> m_b;
};

std::uint32_t LoadU32(const std::uint8_t* p) {
    return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
           static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}

}  // namespace

// Closing an open writing file here also writes its index and headers.
CAviFile::~CAviFile() {
    if (m_file != nullptr) Close();
}

// Does not close m_file, so callers close first. Width, height, frame rate, codec and the I/O
// buffer are left as they were.
void CAviFile::Reset() {
    m_file = nullptr;
    m_writing = false;
    m_failed = false;
    m_hasAudio = false;
    m_videoIndex = m_audioIndex = 0;
    m_maxVideoChunk = m_maxAudioChunk = 0;
    m_moviEnd = 0;
    m_index.clear();
    m_readVideo.clear();
    m_readAudio.clear();
    m_audioReadByte = 0;
}

bool CAviFile::Create(const std::string& path, int width, int height, int frameRate) {
    if (m_file != nullptr) Close();
    Reset();
    // Checked after the previous file is closed, so an invalid call still closes it.
    if (width <= 0 || height <= 0 || frameRate <= 0) return false;
    m_file = std::fopen(path.c_str(), "wb");
    if (m_file == nullptr) return false;
    m_ioBuffer.resize(kIoBufferBytes);
    // setvbuf is set before any I/O on the stream, as stdio requires.
    std::setvbuf(m_file, m_ioBuffer.data(), _IOFBF, m_ioBuffer.size());
    m_writing = true;
    m_width = width;
    m_height = height;
    m_frameRate = frameRate;
    // Room for the headers (written on Close), then the sample list.
    std::vector<std::uint8_t> head(kMoviOffset + 12, 0);
    Bytes movi;
    movi.U32(kList);
    movi.U32(4);
    movi.U32(FourCC("movi"));
    std::memcpy(head.data() + kMoviOffset, movi.Data().data(), 12);
    if (std::fwrite(head.data(), 1, head.size(), m_file) != head.size()) m_failed = true;
    // m_moviEnd is the file position where the next chunk goes.
    m_moviEnd = head.size();
    if (m_failed) {
        std::fclose(m_file);
        // The partial file is removed on failure.
        std::remove(path.c_str());
        Reset();
        return false;
    }
    return true;
}

bool CAviFile::WriteChunk(std::uint32_t id, const std::uint8_t* data, std::size_t size, std::uint32_t flags) {
    if (m_file == nullptr || !m_writing || m_failed) return false;
    // Chunks are padded to even length: 1001 bytes take 1002.
    const std::size_t padded = size + (size & 1);
    // The index must still fit: 16 bytes per entry including this one, plus the 8-byte idx1
    // header. A refusal does not set m_failed, so smaller writes and Close still proceed.
    const std::uint64_t indexBytes = (m_index.size() + 1) * 16 + 8;
    if (m_moviEnd + 8 + padded + indexBytes > kMaxRiffBytes) return false;
    Bytes head;
    head.U32(id);
    // The header holds the unpadded size.
    head.U32(static_cast<std::uint32_t>(size));
    const std::uint8_t zero = 0;
    bool ok = std::fwrite(head.Data().data(), 1, 8, m_file) == 8 &&
              (size == 0 || std::fwrite(data, 1, size, m_file) == size) &&
              (padded == size || std::fwrite(&zero, 1, 1, m_file) == 1);
    if (!ok) {
        m_failed = true;
        return false;
    }
    // Offsets count from the "movi" fourcc at kMoviOffset+8. The first chunk, at kMoviOffset+12,
    // gets offset 4.
    const auto offset = static_cast<std::uint32_t>(m_moviEnd - (kMoviOffset + 8));
    m_index.push_back({id, flags, offset, static_cast<std::uint32_t>(size)});
    m_moviEnd += 8 + padded;
    return true;
}

bool CAviFile::WriteVideo(const std::uint8_t* data, std::size_t size, bool key) {
    if (!WriteChunk(kVideoChunk, data, size, key ? kIndexKeyFrame : 0)) return false;
    m_maxVideoChunk = std::max(m_maxVideoChunk, static_cast<std::uint32_t>(size));
    ++m_videoIndex;
    return true;
}

bool CAviFile::WriteAudio(const std::uint8_t* samples, std::size_t bytes) {
    if (!WriteChunk(kAudioChunk, samples, bytes, kIndexKeyFrame)) return false;
    m_hasAudio = true;
    m_maxAudioChunk = std::max(m_maxAudioChunk, static_cast<std::uint32_t>(bytes));
    // The audio length counts 16-bit samples, so 320 bytes add 160.
    m_audioIndex += static_cast<std::uint32_t>(bytes / 2);
    return true;
}

// The whole header block is built in memory and written at offset 0; its JUNK chunk ends exactly
// at kMoviOffset.
bool CAviFile::WriteHeaders() {
    Bytes h;
    h.U32(kRiff);
    h.U32(0);  // patched below
    h.U32(FourCC("AVI "));
    h.U32(kList);
    const std::size_t hdrlSize = h.Size();
    h.U32(0);
    h.U32(FourCC("hdrl"));

    const std::uint32_t rate = static_cast<std::uint32_t>(m_frameRate);
    h.U32(FourCC("avih"));
    h.U32(kAvihSize);
    // Microseconds per frame: 25 fps gives 40000.
    h.U32(1000000 / rate);  // offset 32
    // Bytes per second are the largest video chunk times the frame rate, plus 16000 with sound,
    // capped at 32 bits: 200000 × 25 + 16000 = 5016000.
    h.U32(static_cast<std::uint32_t>(std::min<std::uint64_t>(
        0xFFFFFFFFu, std::uint64_t{m_maxVideoChunk} * rate + (m_hasAudio ? kSoundBytesPerSecond : 0))));
    h.U32(0);  // padding granularity
    h.U32(kAviHasIndex | kAviIsInterleaved);
    h.U32(m_videoIndex);  // total frames
    h.U32(0);             // initial frames
    // The stream count.
    h.U32(m_hasAudio ? 2 : 1);
    // The suggested buffer is the largest chunk plus its 8-byte header.
    h.U32(std::max(m_maxVideoChunk, m_maxAudioChunk) + 8);
    h.U32(static_cast<std::uint32_t>(m_width));
    h.U32(static_cast<std::uint32_t>(m_height));
    for (int i = 0; i < 4; ++i) h.U32(0);  // reserved

    // Video stream.
    h.U32(kList);
    // 4 for "strl", 8+56 for strh and 8+40 for strf make 116.
    h.U32(4 + 8 + kStrhSize + 8 + kBitmapInfoSize);
    h.U32(FourCC("strl"));
    h.U32(FourCC("strh"));
    h.U32(kStrhSize);
    h.U32(FourCC("vids"));
    h.U32(kHandlerAvc1);
    h.U32(0);            // flags
    h.U16(0);            // priority
    h.U16(0);            // language
    h.U32(0);            // initial frames
    h.U32(1000);         // scale
    // A rate of rate×1000 over a scale of 1000 gives rate frames per second.
    h.U32(rate * 1000);  // rate, offset 132
    h.U32(0);            // start
    h.U32(m_videoIndex);
    h.U32(m_maxVideoChunk);
    h.U32(0xFFFFFFFFu);  // quality: default
    h.U32(0);            // sample size: varies
    h.U16(0);
    h.U16(0);
    h.U16(static_cast<std::uint16_t>(m_width));
    h.U16(static_cast<std::uint16_t>(m_height));
    h.U32(FourCC("strf"));
    h.U32(kBitmapInfoSize);
    h.U32(kBitmapInfoSize);
    h.U32(static_cast<std::uint32_t>(m_width));
    h.U32(static_cast<std::uint32_t>(m_height));
    h.U16(1);   // planes
    h.U16(24);  // bits per pixel
    h.U32(m_codec == kCodecXvid ? kCompressionXvid : kCompressionX264);
    // Rows of 3 bytes per pixel are rounded up to a multiple of 4: width 350 gives 1050, rounded
    // to 1052, times height.
    h.U32(((static_cast<std::uint32_t>(m_width) * 3 + 3) & ~3u) * static_cast<std::uint32_t>(m_height));
    for (int i = 0; i < 4; ++i) h.U32(0);  // resolution, colours

    if (m_hasAudio) {
        h.U32(kList);
        h.U32(4 + 8 + kStrhSize + 8 + kWaveFormatSize);
        h.U32(FourCC("strl"));
        h.U32(FourCC("strh"));
        h.U32(kStrhSize);
        h.U32(FourCC("auds"));
        h.U32(0);  // handler
        h.U32(0);
        h.U16(0);
        h.U16(0);
        h.U32(0);
        // 16000/2 gives 8000 units a second, one per 16-bit sample, matching the bytes/2 count in
        // m_audioIndex.
        h.U32(kSoundScale);
        h.U32(kSoundRate);
        h.U32(0);
        h.U32(m_audioIndex);  // length in samples
        h.U32(m_maxAudioChunk);
        h.U32(0xFFFFFFFFu);
        h.U32(2);  // sample size
        for (int i = 0; i < 4; ++i) h.U16(0);
        h.U32(FourCC("strf"));
        h.U32(kWaveFormatSize);
        h.U16(kWaveFormatPcm);
        h.U16(1);  // mono
        h.U32(kSoundSampleRate);
        h.U32(kSoundBytesPerSecond);
        h.U16(2);   // block alignment
        h.U16(16);  // bits per sample
        h.U16(0);   // no extra format bytes
    }
    // The hdrl size runs from just after its size field to here, including the "hdrl" fourcc.
    h.PatchU32(hdrlSize, static_cast<std::uint32_t>(h.Size() - hdrlSize - 4));
    // Padding up to the sample list.
    h.U32(FourCC("JUNK"));
    // The JUNK payload is the zeros Create wrote; only its header is written here.
    h.U32(static_cast<std::uint32_t>(kMoviOffset - h.Size() - 4));
    // The file ends after the samples, idx1's 8-byte header and 16 bytes per entry. The RIFF size
    // excludes the first 8 bytes.
    const std::uint64_t fileEnd = m_moviEnd + 8 + m_index.size() * 16;
    h.PatchU32(4, static_cast<std::uint32_t>(fileEnd - 8));

    // idx1 is already written, so the file length is final before this seek back to the start.
    if (std::fseek(m_file, 0, SEEK_SET) != 0) return false;
    if (std::fwrite(h.Data().data(), 1, h.Size(), m_file) != h.Size()) return false;
    Bytes moviSize;
    // The movi size counts from the "movi" fourcc, i.e. m_moviEnd - (kMoviOffset + 8).
    moviSize.U32(static_cast<std::uint32_t>(m_moviEnd - kMoviOffset - 8));
    return std::fseek(m_file, static_cast<long>(kMoviOffset + 4), SEEK_SET) == 0 &&
           std::fwrite(moviSize.Data().data(), 1, 4, m_file) == 4;
}

bool CAviFile::Close() {
    if (m_file == nullptr) return false;
    bool ok = true;
    if (m_writing) {
        // A failed file gets no index and no headers; its head stays zero-filled.
        ok = !m_failed;
        if (ok) {
            Bytes idx;
            idx.U32(FourCC("idx1"));
            idx.U32(static_cast<std::uint32_t>(m_index.size() * 16));
            for (const IndexEntry& e : m_index) {
                idx.U32(e.id);
                idx.U32(e.flags);
                idx.U32(e.offset);
                idx.U32(e.size);
            }
            ok = std::fwrite(idx.Data().data(), 1, idx.Size(), m_file) == idx.Size() && WriteHeaders();
        }
        // Flushing is attempted even after a failure; its result is combined with ok.
        ok = std::fflush(m_file) == 0 && ok;
    }
    ok = std::fclose(m_file) == 0 && ok;
    Reset();
    return ok;
}

bool CAviFile::Open(const std::string& path) {
    if (m_file != nullptr) Close();
    Reset();
    m_file = std::fopen(path.c_str(), "rb");
    if (m_file == nullptr) return false;
    // Every parse failure closes the file, resets the object and returns false.
    auto fail = [this] {
        std::fclose(m_file);
        Reset();
        return false;
    };
    std::uint8_t head[12];
    if (std::fread(head, 1, 12, m_file) != 12 || LoadU32(head) != kRiff ||
        LoadU32(head + 8) != FourCC("AVI "))
        return fail();
    // Walk the top-level chunks: the stream headers, the sample list and its index.
    std::uint64_t moviData = 0;
    int streams = 0;
    int videoStream = -1, audioStream = -1;
    std::vector<std::uint8_t> idx;
    // The walk ends at a short read or a failed seek.
    for (;;) {
        std::uint8_t ck[12];
        const long at = std::ftell(m_file);
        if (std::fread(ck, 1, 8, m_file) != 8) break;
        const std::uint32_t id = LoadU32(ck);
        const std::uint32_t size = LoadU32(ck + 4);
        if (id == kList && std::fread(ck + 8, 1, 4, m_file) == 4) {
            const std::uint32_t type = LoadU32(ck + 8);
            // Continuing without a skip reads the hdrl children (avih, strl) as if they were
            // top-level chunks.
            if (type == FourCC("hdrl")) continue;  // descend
            // A list size includes its 4-byte type, so anything under 4 is malformed.
            if (size < 4) return fail();
            if (type == FourCC("strl")) {
                if (size > kMaxHeaderBytes) return fail();
                std::vector<std::uint8_t> body(size - 4);
                if (std::fread(body.data(), 1, body.size(), m_file) != body.size()) return fail();
                // Needs the strh header (8 bytes) and 48 bytes of payload; the stream kind sits at
                // offset 8.
                if (body.size() >= 8 + 8 + 48 && LoadU32(body.data()) == FourCC("strh")) {
                    const std::uint32_t kind = LoadU32(body.data() + 8);
                    if (kind == FourCC("vids") && videoStream < 0) {
                        videoStream = streams;
                    } else if (kind == FourCC("auds") && audioStream < 0) {
                        audioStream = streams;
                    }
                    // strf follows a 56-byte strh and its own 8-byte header. Width, height and
                    // compression are at bitmap offsets 4, 8 and 16.
                    if (kind == FourCC("vids") && body.size() >= 8 + 56 + 8 + 20 && videoStream == streams) {
                        const std::uint8_t* bi = body.data() + 8 + 56 + 8;
                        m_width = static_cast<int>(LoadU32(bi + 4));
                        m_height = static_cast<int>(LoadU32(bi + 8));
                        m_codec = LoadU32(bi + 16) == kCompressionXvid ? kCodecXvid : kCodecH264;
                    }
                }
                // Every strl counts as a stream, with or without strh, so stream numbers follow
                // list order.
                ++streams;
                // The body read ends the list, leaving only a pad byte for odd sizes.
                if (size & 1) std::fseek(m_file, 1, SEEK_CUR);
                continue;
            }
            if (type == FourCC("movi")) moviData = static_cast<std::uint64_t>(at) + 8;
        } else if (id == FourCC("idx1")) {
            if (size > kMaxIndexBytes) return fail();
            idx.resize(size);
            if (std::fread(idx.data(), 1, size, m_file) != size) return fail();
            continue;
        }
        // Skips the chunk's payload and its pad byte.
        if (std::fseek(m_file, at + 8 + static_cast<long>(size + (size & 1)), SEEK_SET) != 0) break;
    }
    if (videoStream < 0 || moviData == 0) return fail();
    // Reads a chunk id's first two characters as decimal digits: "01wb" gives stream 1.
    auto streamOf = [](std::uint32_t ckid) {
        const int hi = (ckid & 0xFF) - '0', lo = ((ckid >> 8) & 0xFF) - '0';
        return hi * 10 + lo;
    };
    // A trailing partial entry is ignored.
    for (std::size_t i = 0; i + 16 <= idx.size(); i += 16) {
        IndexEntry e{LoadU32(&idx[i]), LoadU32(&idx[i + 4]), LoadU32(&idx[i + 8]), LoadU32(&idx[i + 12])};
        // Offsets count from the "movi" fourcc; make them file positions of the sample bytes.
        e.offset = static_cast<std::uint32_t>(moviData + e.offset + 8);
        if (streamOf(e.id) == videoStream) m_readVideo.push_back(e);
        if (streamOf(e.id) == audioStream) m_readAudio.push_back(e);
    }
    m_hasAudio = audioStream >= 0;
    return true;
}

bool CAviFile::ReadVideo(std::uint8_t* buffer, std::size_t& size) {
    // m_videoIndex is reused as the read cursor.
    if (m_file == nullptr || m_writing || m_videoIndex >= m_readVideo.size()) return false;
    const IndexEntry& e = m_readVideo[m_videoIndex];
    // A buffer too small returns false without advancing or changing size, so a bigger buffer can
    // retry. size is capacity on entry and length on return.
    if (e.size > size) return false;
    if (std::fseek(m_file, static_cast<long>(e.offset), SEEK_SET) != 0 ||
        std::fread(buffer, 1, e.size, m_file) != e.size)
        return false;
    size = e.size;
    ++m_videoIndex;
    return true;
}

bool CAviFile::ReadAudio(std::uint8_t* buffer, std::size_t& size) {
    if (m_file == nullptr || m_writing) return false;
    std::size_t done = 0;
    // Rounded down to even so only whole samples are returned.
    const std::size_t want = size & ~std::size_t{1};
    while (done < want && m_audioIndex < m_readAudio.size()) {
        const IndexEntry& e = m_readAudio[m_audioIndex];
        // Reads can span chunks; a chunk read in part is resumed from m_audioReadByte.
        const std::size_t n = std::min<std::size_t>(want - done, e.size - m_audioReadByte);
        if (std::fseek(m_file, static_cast<long>(e.offset + m_audioReadByte), SEEK_SET) != 0 ||
            std::fread(buffer + done, 1, n, m_file) != n)
            return false;
        done += n;
        m_audioReadByte += n;
        if (m_audioReadByte >= e.size) {
            ++m_audioIndex;
            m_audioReadByte = 0;
        }
    }
    size = done;
    // False when the sound is exhausted or when fewer than 2 bytes were asked for.
    return done > 0;
}

}  // namespace vembra
