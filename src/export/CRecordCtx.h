#pragma once
// The AVI recording context of one channel: receives the channel's units during a
// stream-copy export (the splitter calls it through IAviUnitSink on the reader thread) and
// writes them into "<base><channel>.avi" files:
//   - every video sample is one whole picture: the units the splitter hands over are
//     gathered, NAL unit by NAL unit, until the next picture begins, so that SEI, parameter
//     sets and delimiters go with the slices after them and the slices of one picture stay
//     together; a sample is a key frame when it holds an IDR slice;
//   - each file begins with a key frame that carries its parameter sets (the latest ones
//     seen are put in front when the picture lacks them); nothing is written before;
//   - sound frames (8 kHz mono 16-bit PCM) are copied as they are;
//   - once a file holds more than the split size, the next key frame begins
//     "<base><channel> (2).avi", and so on; the pictures up to it stay in the file before;
//   - a finished file gets its frame timing from the stream clock (FixTiming), and a file
//     that received 24 bytes or less is deleted;
//   - the channel's engine-data records go to ".srt" and ".csv" files beside each AVI.
// The decoding export hands over whole encoded pictures, written as they come.
// WriteFrame, WriteAudio and Reset hold the context's lock: the reader thread writes while
// the user-interface thread may close.

#include <cstdint>
#include <string>
#include <vector>

#include "export/CAviFile.h"
#include "pipeline/CCritSecs.h"
#include "pipeline/EngineTypes.h"
#include "pipeline/NalUnit.h"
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
    // Video format code of the channel's current chunk trailer (picks the frame size when
    // the stream's parameter set cannot be read).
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
    // The picture assembly area: a picture larger than this is dropped (with the pictures
    // after it up to the next key frame).
    static constexpr std::size_t kAssemblyBytes = 8u << 20;
    // A file with no more data than this is deleted when closed.
    static constexpr std::uint64_t kEmptyFileBytes = 24;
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

    // A video unit (key type 17 or delta type 18, start code included): in the stream copy
    // one or more H.264 NAL units, gathered into pictures; in the decoding export one whole
    // encoded picture. False when a file could not be begun or a write failed (the export is
    // then stopped).
    bool WriteFrame(const FrameDesc& h);
    // An engine-data record of the channel (subtitle cue and table line).
    void WriteEngineDataRecord(const FrameDesc& d);
    // Writes the picture being assembled and finishes the current file (if any).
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
    // rate at offset 132) from its recording times, stream clock span and the frames that span
    // covers.
    static bool FixTiming(const std::string& path, std::int64_t firstTime, std::int64_t lastTime,
                          std::int64_t firstClock, std::int64_t lastClock, int frames);

private:
    // Stream copy: adds a unit's NAL units to the picture being assembled, writing it when the
    // next picture begins.
    bool AddStreamUnit(const FrameDesc& unit);
    void AppendToPicture(const std::uint8_t* bytes, std::size_t size);
    // The assembled picture got its first slice: decides whether it is written, and begins
    // its file when it is a key frame that starts one.
    bool BeginPicture(const FrameDesc& unit);
    bool FlushPicture();
    void ClearPicture();
    void PrependParameterSets();
    void KeepParameterSet(const NalUnitView& nal);
    // Decoding export: one encoded picture.
    bool WriteEncodedPicture(const FrameDesc& h);
    // A key frame begins a file: the current one is finished first when a split is pending.
    bool BeginFile(const FrameDesc& h);
    bool StartFile(const FrameDesc& h);
    // One video sample of the current file.
    bool WriteSample(const std::uint8_t* data, std::size_t size, bool key, std::int32_t time);
    bool AddSound(const std::uint8_t* bytes, std::size_t size, const FrameDesc& stamp);
    // Finishes the current file; the picture being assembled is left alone.
    void FinishFile();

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
    // Pictures of the file begun so far, and how many had begun when the first and the last
    // time record of the file arrived (the span between them covers the pictures between).
    int m_picturesBegun = 0, m_firstClockPicture = 0, m_lastClockPicture = 0;
    bool m_clockSeen = false;
    std::int64_t m_latestClock = 0;        // latest time record, unwrapped from its low 32 bits
    std::vector<std::uint8_t> m_assembly;  // the picture being assembled; allocated on first use
    std::size_t m_assemblyLength = 0;
    bool m_pictureHasSlice = false;  // the assembly holds slices (else only what goes before them)
    bool m_pictureKey = false;       // its slices are IDR slices
    bool m_pictureHasSps = false, m_pictureHasPps = false;
    bool m_pictureWanted = false;   // written once complete
    bool m_pictureDropped = false;  // too large: the rest of it is ignored
    std::int32_t m_pictureTime = 0;
    std::uint32_t m_lastFrameSize = 0;
    bool m_started = false;  // a file has been begun with a key frame; pictures are written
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
