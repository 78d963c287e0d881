#pragma once
// A small AVI (RIFF) writer and reader for the exports: one video stream (H.264 copied as it
// is, or MPEG-4 from the mosaic encoder) and, once sound arrives, one 8 kHz mono 16-bit PCM
// stream.
//
// Layout of a written file (what outside tools and FixTiming rely on):
//   0     RIFF size "AVI "
//   12    LIST size "hdrl"
//   24    "avih" 56        32: microseconds per frame (patched after closing)
//   88    LIST size "strl" (video): "strh" 56 at 100 (132: rate, scale 1000), "strf" 40
//   212   LIST size "strl" (sound, when the file has sound): "strh" 56, "strf" 18
//         "JUNK" up to kMoviOffset
//   kMoviOffset  LIST size "movi": "00dc" video samples, "01wb" sound samples
//         "idx1": one entry per sample, key frames flagged 0x10
// The headers are written last (on Close), into the room reserved in front of "movi", so a
// sound stream can still be added after the first video samples.
//
// Not thread-safe: the recording context that owns it holds its lock around every call.

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace vembra {

class CAviFile {
public:
    // Codec flag values.
    static constexpr int kCodecH264 = 0;
    static constexpr int kCodecXvid = 1;
    // File offsets of the two header fields that are rewritten after closing.
    static constexpr long kMicroSecPerFrameOffset = 32;
    static constexpr long kVideoRateOffset = 132;
    // Where the "movi" list begins; everything before it is headers and padding.
    static constexpr std::uint32_t kMoviOffset = 2036;
    // AVI index flag of a key frame.
    static constexpr std::uint32_t kIndexKeyFrame = 0x10;

    CAviFile() = default;
    virtual ~CAviFile();
    CAviFile(const CAviFile&) = delete;
    CAviFile& operator=(const CAviFile&) = delete;

    // Creates (replaces) the file for writing; sample indexes start at 0.
    virtual bool Create(const std::string& path, int width, int height, int frameRate);
    // Opens a file for reading its video stream 0 and sound stream 0 (if any).
    virtual bool Open(const std::string& path);
    // Writing: index and headers are completed. False when any write of the file failed,
    // so that a damaged file is never reported as finished.
    virtual bool Close();
    virtual bool IsOpen() const { return m_file != nullptr; }
    // One video sample at the next video index; key frames carry index flag 0x10.
    virtual bool WriteVideo(const std::uint8_t* data, std::size_t size, bool key);
    // bytes / 2 sound samples at the next audio index, flagged 0x10; the sound stream is
    // created on first use.
    virtual bool WriteAudio(const std::uint8_t* samples, std::size_t bytes);
    // Reading: the sample at the next video index. size: buffer room in, sample bytes out.
    virtual bool ReadVideo(std::uint8_t* buffer, std::size_t& size);
    // Reading: up to size / 2 samples of sound from the next audio index.
    virtual bool ReadAudio(std::uint8_t* buffer, std::size_t& size);

    void SetCodec(int codec) { m_codec = codec; }
    int Codec() const { return m_codec; }
    std::uint32_t VideoSamples() const { return m_videoIndex; }
    std::uint32_t AudioSamples() const { return m_audioIndex; }
    bool HasAudio() const { return m_hasAudio; }
    int Width() const { return m_width; }
    int Height() const { return m_height; }
    // Bytes the file holds so far (headers, samples; the index is added on closing).
    std::uint64_t FileBytes() const { return m_moviEnd; }

private:
    struct IndexEntry {
        std::uint32_t id;
        std::uint32_t flags;
        std::uint32_t offset;  // from the "movi" fourcc
        std::uint32_t size;
    };
    bool WriteChunk(std::uint32_t id, const std::uint8_t* data, std::size_t size, std::uint32_t flags);
    bool WriteHeaders();
    void Reset();

    std::FILE* m_file = nullptr;
    bool m_writing = false;
    bool m_failed = false;  // a write of the current file failed
    int m_codec = kCodecH264;
    int m_width = 0;
    int m_height = 0;
    int m_frameRate = 0;
    bool m_hasAudio = false;
    std::uint32_t m_videoIndex = 0;  // next video sample
    std::uint32_t m_audioIndex = 0;  // next sound sample (2 bytes each)
    std::uint32_t m_maxVideoChunk = 0;
    std::uint32_t m_maxAudioChunk = 0;
    std::uint64_t m_moviEnd = 0;  // file offset after the last sample
    std::vector<IndexEntry> m_index;
    std::vector<char> m_ioBuffer;
    // Reading: positions of the samples of each stream.
    std::vector<IndexEntry> m_readVideo, m_readAudio;
    std::size_t m_audioReadByte = 0;  // bytes of the current sound sample already read
};

}  // namespace vembra
