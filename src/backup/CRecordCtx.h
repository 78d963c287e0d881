#pragma once
// The AVI recording context of one channel: receives the channel's units during a
// stream-copy export (the splitter calls it through IAviUnitSink on the reader thread) and
// writes them into "<base><channel>.avi" files:
//   - nothing is written before the first key frame of the export (or of a split);
//   - parameter sets and the IDR slice of a key frame are assembled into one sample
//     flagged as key frame; delta frames are samples without flags;
//   - sound frames (8 kHz mono 16-bit PCM) are copied as they are;
//   - once a file holds more than the split size, the next key frame begins
//     "<base><channel> (2).avi", and so on;
//   - a finished file gets its frame timing from the stream clock (FixTiming), and a file
//     that received 24 bytes or less is deleted;
//   - the channel's engine-data records go to ".srt" and ".csv" files beside each AVI.
// WriteFrame, WriteAudio and Reset hold the context's lock: the reader thread writes while
// the user-interface thread may close.

#include <cstdint>
#include <string>
#include <vector>

#include "backup/CAviFile.h"
#include "engine/SplitterHost.h"
#include "pipeline/CCritSecs.h"
#include "vehicle/export/EngineDataExport.h"

namespace vembra {

// What a recording context needs from the engine that runs the export.
class IRecordOwner {
public:
    virtual ~IRecordOwner() = default;
    // The export path without ".avi" (e.g. ".../name-Cam"); the channel number follows it.
    virtual std::string ExportBasePath() const = 0;
    // The decoding export writes encoded mosaic pictures through channel 1's context.
    virtual bool IsDecodingExport() const = 0;
    // Picture size of the decoding export.
    virtual int ExportWidth() const = 0;
    virtual int ExportHeight() const = 0;
    // Video format code of the channel's current chunk trailer (picks the frame size).
    virtual int VideoFormatCode(int channel) const = 0;
    // Whether the channel's engine-data records are written as subtitles and a table.
    virtual bool WantsEngineDataFiles() const { return true; }
    virtual DataExportSettings DataSettings() const { return {}; }
    // A write failed: the export stops (the engine clears its export-open flag).
    virtual void ExportWriteFailed(int channel) = 0;
    // message 0x59A: a file was begun; 0x59B: a file was finished (or deleted as empty).
    virtual void ExportFileNotice(int message, int channel, const std::string& baseName) = 0;
};

// The frame size of a stream-copied channel by the video format code of its data records.
struct FrameSize {
    int width;
    int height;
};
FrameSize VideoFormatSize(int code);

class CRecordCtx : public CCritSecs, public CAviFile, public IAviUnitSink {
public:
    // A new file is begun at the next key frame once a file holds more than this (500 MiB).
    static constexpr std::uint64_t kSplitBytes = 0x1F400000;
    // The key-frame assembly area.
    static constexpr std::size_t kAssemblyBytes = 8u << 20;
    // A file with no more data than this is deleted when closed.
    static constexpr std::uint32_t kEmptyFileBytes = 24;
    // Key-frame units no larger than this (parameter sets) are not counted as frames.
    static constexpr std::uint32_t kParameterSetBytes = 128;
    // FixTiming trusts the stream clock for files shorter than this (four hours).
    static constexpr std::int64_t kStreamClockSpanLimit = 14400;
    static constexpr int kMsgFileBegun = 0x59A;
    static constexpr int kMsgFileFinished = 0x59B;

    CRecordCtx() = default;
    ~CRecordCtx() override;

    void Init(int channel, IRecordOwner* owner);
    void SetSplitBytes(std::uint64_t bytes) { m_splitBytes = bytes; }
    // The channel's sound goes into its files (kept only while its video is exported).
    void SetSoundEnabled(bool on) { m_sound = on; }

    // IAviUnitSink (reader thread).
    void NoteStreamTime(std::uint32_t clockLow) override;
    void WriteVideoUnit(const FrameDesc& unit) override;
    void WriteAudio(const std::uint8_t* bytes, std::size_t size, const FrameDesc& stamp) override;
    using CAviFile::WriteAudio;

    // A video frame: key (type 17) or delta (type 18) unit, start code included. False
    // when writing failed (the export is then stopped).
    bool WriteFrame(const FrameDesc& h);
    // An engine-data record of the channel (subtitle cue and table line).
    void WriteEngineDataRecord(const FrameDesc& d);
    // Finishes the current file (if any).
    void CloseFile();
    // Ends the export for this channel: the file is finished, counters start again.
    void Reset();

    int Channel() const { return m_channel; }
    int FileCounter() const { return m_fileCounter; }
    int FramesCounted() const { return m_frames; }
    const std::string& BaseName() const { return m_baseName; }
    // Paths of the finished AVI files of this export, in order.
    const std::vector<std::string>& FinishedFiles() const { return m_finished; }

    // Rewrites the frame timing of a finished file (microseconds per frame at offset 32,
    // rate at offset 132) from its recording times, stream clock span and frame count.
    static bool FixTiming(const std::string& path, std::int64_t firstTime, std::int64_t lastTime,
                          std::int64_t firstClock, std::int64_t lastClock, int frames);

private:
    bool StartFile(const FrameDesc& h);
    bool AddVideo(const FrameDesc& h);
    bool AddSound(const std::uint8_t* bytes, std::size_t size, const FrameDesc& stamp);
    void KeepParameterSet(const FrameDesc& unit);

    int m_channel = 0;
    IRecordOwner* m_owner = nullptr;
    std::uint64_t m_splitBytes = kSplitBytes;
    bool m_sound = true;

    // The following fields are protected by the context's lock.
    bool m_splitPending = false;
    int m_fileCounter = 0;
    std::string m_baseName;
    std::uint64_t m_bytes = 0;  // video and sound bytes of the current file
    int m_frames = 0;
    CEngineDataFiles m_dataFiles;
    std::int64_t m_firstTime = 0, m_lastTime = 0;     // recording time, seconds
    std::int64_t m_firstClock = -1, m_lastClock = 0;  // stream clock of the file, microseconds
    bool m_clockSeen = false;
    std::int64_t m_latestClock = 0;        // latest time record, unwrapped from its low 32 bits
    std::vector<std::uint8_t> m_assembly;  // allocated on first use
    std::size_t m_assemblyLength = 0;
    std::uint32_t m_lastFrameSize = 0;
    bool m_started = false;
    // The latest sequence and picture parameter sets of the channel: a key frame whose
    // parameter sets lie before the export range still gets them.
    std::vector<std::uint8_t> m_sps, m_pps;
    std::vector<std::string> m_finished;
    // The channel's latest engine-data record while no file is being written: a recorder
    // writes a second's record before that second's pictures, so the record of a file's
    // first second arrives just before its key frame.
    std::vector<std::uint8_t> m_recordBefore;
    std::int32_t m_recordBeforeTime = 0;
};

}  // namespace vembra
