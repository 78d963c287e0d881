#pragma once
// CStoReader: one operating-system handle on a medium (an image file, a backup or index
// file, or a whole-disk block device) with file-pointer semantics: seek, then read or write
// an exact number of bytes. Raw devices want whole sectors at sector-aligned offsets into
// page-aligned buffers; every caller in storage/ keeps to that, so the same code runs on a
// block device and on an image file. No operation throws; failures return false and leave
// the system error in LastError().

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace vembra {

enum class StoAccess { Read, ReadWrite };
enum class StoOrigin { Begin, Current };

// Opens a card's device or image file (open(2) flags, close-on-exec added); -1 with errno
// set on failure. Every open of a medium goes through here, so that a way to reach a disk
// without root (a desktop's disk service handing out a descriptor) is added in one place.
int OpenMedium(const std::string& path, int flags, unsigned mode = 0);

// The second way to open a medium, asked only when open(2) is refused for lack of permission
// (EACCES, EPERM) and never to create or truncate: returns a descriptor, or -1 and puts in
// problem, in words for the user, why that way did not work either (left empty when the
// medium is not one that way knows, so the refusal stands on its own). The platform layer
// installs the desktop's disk service here; storage alone knows none.
using MediumOpenFallback = std::function<int(const std::string& path, int flags, std::string& problem)>;
void SetMediumOpenFallback(MediumOpenFallback fallback);
// Why the last refused OpenMedium of this thread could not open through the fallback either;
// empty when the fallback was not asked (none installed, or the refusal was not about
// permission), did not know the medium, or succeeded.
const std::string& LastMediumFallbackProblem();

class CStoReader {
public:
    CStoReader() = default;
    virtual ~CStoReader();
    CStoReader(const CStoReader&) = delete;
    CStoReader& operator=(const CStoReader&) = delete;

    // With ReadWrite a missing file is created; with Read it must exist.
    bool OpenFile(const std::string& path, StoAccess access);
    // Entry n (0-9) of the drive table: a block device or an attached image file. Must exist.
    bool OpenPhysicalDrive(int drive, StoAccess access);
    bool IsOpen() const { return m_fd >= 0; }
    // Moves the file pointer; fails only when the system reports an error (a position past
    // the end is allowed, the next read then fails).
    bool Seek(std::int64_t offset, StoOrigin origin = StoOrigin::Begin, std::uint64_t* newPosition = nullptr);
    // Succeed only when exactly count bytes were transferred.
    bool Read(void* buffer, std::size_t count);
    bool Write(const void* buffer, std::size_t count);
    // Reads exactly count bytes at offset without moving the file pointer (one pread).
    bool ReadAt(std::uint64_t offset, void* buffer, std::size_t count);
    // Tells the system the medium will be read front to back, so that it reads ahead in
    // large pieces while the caller takes small ones.
    void AdviseSequential();
    // Cuts or extends the file to size bytes (output files only).
    bool Truncate(std::uint64_t size);
    // Flushes written data to the medium (fsync); false when the system reports an error.
    bool Sync();
    // Closing a closed reader does nothing.
    void Close();

    // Size in bytes: BLKGETSIZE64 on a block device, else the file size; 0 when unknown.
    std::uint64_t DiskSize() const;
    bool IsBlockDevice() const;
    int LastError() const { return m_lastError; }
    const std::string& Path() const { return m_path; }

private:
    int m_fd = -1;
    int m_lastError = 0;
    std::string m_path;
};

// A page-aligned, zero-initialised byte buffer (raw-device reads need aligned memory).
class AlignedBuffer {
public:
    AlignedBuffer() = default;
    explicit AlignedBuffer(std::size_t size) { Resize(size); }
    // Reallocates (zeroed) when the size changes and keeps the contents otherwise; false when
    // the memory is refused.
    bool Resize(std::size_t size);
    std::uint8_t* data() { return m_data.get(); }
    const std::uint8_t* data() const { return m_data.get(); }
    std::size_t size() const { return m_size; }

private:
    struct Free {
        void operator()(std::uint8_t* p) const;
    };
    std::unique_ptr<std::uint8_t, Free> m_data;
    std::size_t m_size = 0;
};

inline constexpr std::size_t kPageSize = 4096;

}  // namespace vembra
